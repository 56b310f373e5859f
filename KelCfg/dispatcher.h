// SPDX-License-Identifier: MIT
#ifndef KELCFG_DISPATCHER_H
#define KELCFG_DISPATCHER_H

// The tool's entry point: serves one command and returns the run's status
// narrowed to int (the process exit status is its low eight bits).
int KelCfgMain(int argc, char **argv);

#endif
