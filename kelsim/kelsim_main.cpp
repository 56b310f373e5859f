// SPDX-License-Identifier: MIT
#include "commands.h"

// Hands the arguments to KelsimMain, whose result becomes the exit status.
int main(int argc, char **argv) { return kelsim::KelsimMain(argc, argv); }
