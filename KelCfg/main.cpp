// SPDX-License-Identifier: MIT
#include "dispatcher.h"

// Hands the command line to KelCfgMain, whose result becomes the exit status.
int main(int argc, char **argv) { return KelCfgMain(argc, argv); }
