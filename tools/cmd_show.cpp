// kelsim show: the firmware state of a machine, for a person.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "kelsim.h"
#include "show.h"

namespace kelsim {

int CmdShow(int argc, char **argv) {
  std::string Path;
  for (int I = 0; I < argc; I++) {
    std::string Arg = argv[I];
    if (Arg == "--machine" && I + 1 < argc) {
      Path = argv[++I];
    } else if (Arg.compare(0, 10, "--machine=") == 0) {
      Path = Arg.substr(10);
    } else {
      return KelsimError("show: unknown or incomplete argument '" + Arg + "'; usage: kelsim show [--machine MACHINE]");
    }
  }
  MachineLock L;
  std::string Error;
  if (!L.Open(Path, Error)) return KelsimError(Error);
  std::string Text = ShowMachine(L.machine());
  fwrite(Text.data(), 1, Text.size(), stdout);
  return fflush(stdout) == 0 ? 0 : KelsimError(std::string("show: cannot write: ") + strerror(errno));
}

} // namespace kelsim
