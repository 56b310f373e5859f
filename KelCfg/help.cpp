// SPDX-License-Identifier: MIT
// Banner, help text and version line.
#include "help.h"

#include <stdio.h>
#include <string.h>

#include "channel.h"

// Prints the banner, the option list and the version line to standard output. PrintHelp starts
// with ShowCopyRight, which puts two centred lines between two rows of stars. The lock options are
// listed according to gVendorType, so it must be set before PrintHelp is called.
#define BANNER_WIDTH 62

// Text may have at most BANNER_WIDTH - 2 = 60 characters, the room between the two stars; the
// length is not checked here.
static void BannerLine(const char *Text) {
  char Line[BANNER_WIDTH + 1];
  size_t Length = strlen(Text);
  // A text of 53 characters gets (60 - 53) / 2 = 3 spaces on its left and 4 on its right.
  size_t Left = (BANNER_WIDTH - 2 - Length) / 2;
  memset(Line, ' ', BANNER_WIDTH);
  Line[0] = '*';
  Line[BANNER_WIDTH - 1] = '*';
  memcpy(Line + 1 + Left, Text, Length);
  Line[BANNER_WIDTH] = '\0';
  puts(Line);
}

void ShowCopyRight(void) {
  static const char Frame[] = "**************************************************************";
  // Ties the literal to BANNER_WIDTH, less its terminator, so that changing one alone stops the
  // build.
  static_assert(sizeof Frame - 1 == BANNER_WIDTH, "banner frame");
  puts(Frame);
  BannerLine("Kelvane KelCfg Utility - firmware setup configuration");
  BannerLine("Copyright (c) Kelvane Corporation. All rights reserved.");
  puts(Frame);
}

void PrintHelp(void) {
  static const char *const Lines[] = {
      "Usage: ",
      "  KelCfg  [options]",
      "  Options:",
      "\t-r VariableName                       Read out VariableName's value ",
      "\t-r VariableName1 VariableName2 ...    Read Multiple VariableName's values",
      "\t-rf setup.cfg -o Out.cfg              Read setup.cfg variable value and output to Out.cfg",
      "\t-w VariableName:Value                 Set VariableName",
      "\t-w VariableName1:Value1 VariableName2:Value2 ...    Set multiple Variables value",
      "\t-wf Setup.cfg                         Set variable value from Setup.cfg",
      "\t-dump                                 Display all setup variable name",
      "\t-setdefault                           Set all setup variable value to default",
      "\t-v                                    Print version information",
      "\t-h                                    Print help information",
  };
  ShowCopyRight();
  for (const char *Line : Lines) {
    puts(Line);
  }
  if (gVendorType != VENDOR_TYPE_WITHOUT_LOCK) {
    puts("\t-lock                                 Lock all flash region");
    puts("\t-unlock                               Unlock all flash region");
  }
}

void PrintVerion(void) { printf("Kelvane KelCfg Utility V%d.%d\n", KELCFG_VERSION_MAJOR, KELCFG_VERSION_MINOR); }
