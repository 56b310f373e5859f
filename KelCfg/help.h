// SPDX-License-Identifier: MIT
// Banner, help text and version line.
#ifndef KELCFG_HELP_H
#define KELCFG_HELP_H

void ShowCopyRight(void);
void PrintHelp(void);
void PrintVerion(void);

#endif
