// SPDX-License-Identifier: MIT
// Texts the firmware supplies never break a printed line: what -dump and -rf
// print reads back through -wf as the settings it shows, and nothing more.
#include <string.h>

#include <sstream>

#include <gtest/gtest.h>

#include "catalogue_fixture.h"
#include "cli_harness.h"
#include "KelCfg/firmware_text.h"
#include "uefi_fixture.h"

using namespace kelcfg_test;
using nlohmann::json;

namespace {

// A line that a text must not become.
const char kInjected[] = "BootTimeout = 9;";

// The demo server (BootTimeout 5) with a line end in every kind of text the
// firmware supplies: a boot option's description, an item's text, an option
// string and the offered language codes.
json HostileDemo() {
  json Demo = TestMachine::FromProfile("demo").State();
  for (json &V : Demo["variables"]) {
    // Before the hidden and inactive options, which a written order keeps
    // behind the ones it names.
    if (V["name"] == "BootOrder") V["uint16"] = {0, 1, 2, 3, 4, 0x15, 5, 6};
    if (V["name"] == "PlatformLangCodes") V["ascii"] = std::string("en-US;zh-CN;fr-FR\n") + kInjected;
  }
  Demo["variables"].push_back(
      {{"name", "Boot0015"},
       {"loadOption", {{"attributes", 1}, {"description", std::string("Evil USB\n") + kInjected}}}});
  for (json &I : Demo["items"]) {
    if (I["name"] == "ProcessorTurboMode") {
      I["text"] = std::string("Turbo Mode\r\n") + kInjected;
      I["options"][1]["text"] = std::string("Enabled\n") + kInjected;
    }
  }
  return Demo;
}

bool HasLine(const std::string &Text, const std::string &Line) {
  std::istringstream Lines(Text);
  for (std::string L; std::getline(Lines, L);)
    if (L == Line) return true;
  return false;
}

TEST(CliFirmwareText, ADumpOrBatchReadFedBackChangesNothing) {
  TestMachine M = TestMachine::FromJson(HostileDemo());
  json Before = M.State();
  ASSERT_EQ(ItemValue(Before, "BootTimeout"), 5);

  CliResult Dump = M.Run({"-dump"});
  ASSERT_EQ(Dump.status, 0) << Dump.out;
  EXPECT_FALSE(HasLine(Dump.out, kInjected)) << Dump.out;
  EXPECT_TRUE(HasLine(Dump.out, ";Boot0015 = Evil USB BootTimeout = 9;")) << Dump.out;
  EXPECT_TRUE(HasLine(Dump.out, "ProcessorTurboMode = 0x1; ( 0x0 = Disabled 0x1 = Enabled BootTimeout = 9; ) "
                                "Turbo Mode  BootTimeout = 9;"))
      << Dump.out;
  EXPECT_TRUE(HasLine(Dump.out, "PlatformLang = en-US;(en-US;zh-CN;fr-FR BootTimeout = 9;)")) << Dump.out;
  WriteFile(M.File("dump.cfg"), Dump.out);

  // The batch read of every name the dump holds, items and special lines.
  CliResult Read = M.Run({"-rf", M.File("dump.cfg"), "-o", M.File("read.cfg")});
  ASSERT_EQ(Read.status, 0) << Read.out;
  EXPECT_FALSE(HasLine(ReadFile(M.File("read.cfg")), kInjected));

  for (const char *File : {"dump.cfg", "read.cfg"}) {
    CliResult Write = M.Run({"-wf", M.File(File)});
    EXPECT_EQ(Write.status, 0) << File << "\n" << Write.out;
    json After = M.State();
    EXPECT_EQ(ItemValue(After, "BootTimeout"), 5) << File;
    EXPECT_EQ(After["items"], Before["items"]) << File;
    for (const char *Variable : {"BootOrder", "PlatformLang", "UefiBootGroupOrder", "LegacyBootGroupOrder"})
      EXPECT_EQ(StoredVariable(After, Variable), StoredVariable(Before, Variable)) << File << " " << Variable;
  }
}

// Every byte that is no printable character, and no other, has the
// stand-in; a NUL stays, ending the text where it did.
TEST(FirmwareText, ControlBytesAndNothingElseHaveTheStandIn) {
  char Text[256];
  for (int C = 0; C < 256; C++) Text[C] = (char)C;
  OneLineText(Text, sizeof Text);
  for (int C = 0; C < 256; C++) {
    char Expected = C == 0 ? '\0' : (C < 0x20 || C == 0x7F) ? FIRMWARE_TEXT_STAND_IN : (char)C;
    EXPECT_EQ(Text[C], Expected) << "byte " << C;
  }
}

} // namespace
