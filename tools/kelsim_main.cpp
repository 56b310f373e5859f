#include <string.h>

#include "kelsim.h"

int main(int argc, char **argv) {
  using namespace kelsim;
  if (argc < 2) {
    CmdHelp();
    return kKelsimError;
  }
  const char *Command = argv[1];
  int Rest = argc - 2;
  char **RestArgs = argv + 2;
  if (strcmp(Command, "new") == 0) return CmdNew(Rest, RestArgs);
  if (strcmp(Command, "run") == 0) return CmdRun(Rest, RestArgs);
  if (strcmp(Command, "exec") == 0) return CmdExec(Rest, RestArgs);
  if (strcmp(Command, "show") == 0) return CmdShow(Rest, RestArgs);
  if (strcmp(Command, "boot") == 0) return CmdBoot(Rest, RestArgs);
  if (strcmp(Command, "help") == 0 || strcmp(Command, "--help") == 0 || strcmp(Command, "-h") == 0) return CmdHelp();
  return KelsimError(std::string("unknown command '") + Command + "'; try 'kelsim help'");
}
