// kelsim help: every command, its options and where the default machine is.
#include <stdio.h>

#include "kelsim.h"

namespace kelsim {

static const char kHelp[] =
    "kelsim: an emulated machine for KelCfg\n"
    "\n"
    "usage:\n"
    "  kelsim new [--profile NAME|FILE] [--force] MACHINE\n"
    "      Write the machine file MACHINE from a built-in profile or a profile file\n"
    "      (a machine file). Built-in profiles: demo (the default: a two-socket\n"
    "      server), minimal (two items, no variables), synthetic:N (N items, N from\n"
    "      1 to 1000000). An existing MACHINE is replaced only with --force.\n"
    "  kelsim run [--machine MACHINE] [--trace FILE] [--fail-alloc N] -- [KelCfg arguments...]\n"
    "      Run KelCfg inside kelsim against MACHINE; the exit status is KelCfg's.\n"
    "      --trace FILE appends one JSON line per SMI; --fail-alloc N makes the\n"
    "      N-th buffer allocation of the tool fail.\n"
    "  kelsim exec [--machine MACHINE] [--trace FILE] -- PROGRAM [arguments...]\n"
    "      Run an unmodified KelCfg binary under ptrace against MACHINE.\n"
    "  kelsim show [--machine MACHINE]\n"
    "      Print the setup items, boot order, boot options, group orders,\n"
    "      languages, password state and flash lock of MACHINE.\n"
    "  kelsim boot [--machine MACHINE] [--profile NAME|FILE]\n"
    "      Start MACHINE again: its firmware rebuilds a deleted BootOrder from the\n"
    "      boot options, deleted group orders in their standard order, and a missing\n"
    "      PlatformLang as the first offered code. --profile also finds again the\n"
    "      boot options of that profile that the machine lacks (its boot devices).\n"
    "  kelsim help\n"
    "      Print this text.\n"
    "\n"
    "Without --machine, run, exec, show and boot use the default machine,\n"
    "created from the demo profile on first use:\n"
    "  %s\n"
    "\n"
    "Errors of kelsim itself print one line on standard error and exit with 125.\n";

int CmdHelp() {
  printf(kHelp, DefaultMachinePath().c_str());
  return 0;
}

} // namespace kelsim
