// Placeholder until kelsim exec lands.
#include "kelsim.h"

namespace kelsim {

int CmdExec(int, char **) { return KelsimError("exec is not available in this build yet"); }

} // namespace kelsim
