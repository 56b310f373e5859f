// SPDX-License-Identifier: MIT
// The boot group names are one table (lines/boot_groups.h). The tool, which
// links nothing of that library, keeps its own copy: it must print and take
// the same names in the same order. The Ansible module lists them too.
#include <regex>

#include "cli_harness.h"
#include "lines/boot_groups.h"
#include "uefi_fixture.h"

using namespace kelcfg_test;
using nlohmann::json;

namespace {

json Order(const char *Name, unsigned First, bool Reversed) {
  json Codes = json::array();
  for (unsigned K = 0; K < kellines::kBootGroupCount; K++)
    Codes.push_back(First + (Reversed ? kellines::kBootGroupCount - 1 - K : K));
  return {{"name", Name}, {"guid", "kel"}, {"uint8", Codes}};
}

std::string Names(bool Reversed) {
  std::string Text;
  for (size_t K = 0; K < kellines::kBootGroupCount; K++)
    Text += std::string(" ") + kellines::kBootGroupNames[Reversed ? kellines::kBootGroupCount - 1 - K : K];
  return Text;
}

// The tool prints the code at each position with the table's name there,
// and writes the table's name as the code at its position.
TEST(CliBootGroups, TheToolNamesEveryGroupAsTheTableDoes) {
  TestMachine M = TestMachine::FromJson(VariableMachine(
      json::array({Order("UefiBootGroupOrder", 0, false), Order("LegacyBootGroupOrder", 128, false)})));
  CliResult Read = M.Run({"-r", "UefiBootGroupOrder", "LegacyBootGroupOrder"});
  EXPECT_EQ(Read.out, "Start Get value\nUefiBootGroupOrder =" + Names(false) +
                          ";\nLegacyBootGroupOrder =" + Names(false) + ";\n");
  EXPECT_EQ(Read.status, 0);

  std::vector<std::string> Args = {"-w", "UefiBootGroupOrder:" + std::string(kellines::kBootGroupNames[5])};
  for (size_t K = 1; K < kellines::kBootGroupCount; K++)
    Args.push_back(kellines::kBootGroupNames[kellines::kBootGroupCount - 1 - K]);
  CliResult Write = M.Run(Args);
  EXPECT_EQ(Write.out, "Set UefiBootGroupOrder :" + Names(true) + "\n");
  EXPECT_EQ(Write.status, 0);
  json Stored, State = M.State();
  for (const json &V : State["variables"])
    if (V["name"] == "UefiBootGroupOrder") Stored = V["uint8"];
  EXPECT_EQ(Stored, Order("UefiBootGroupOrder", 0, true)["uint8"]);
}

std::vector<std::string> ListWords(const std::string &List) {
  std::vector<std::string> Out;
  static const std::regex Word("[A-Za-z_]+");
  for (auto It = std::sregex_iterator(List.begin(), List.end(), Word); It != std::sregex_iterator(); ++It)
    Out.push_back(It->str());
  return Out;
}

// The module's documentation gives each group order option the names as
// its choices, and its argument_spec takes them from GROUP_NAMES: both are
// the table's names in the table's order.
TEST(BootGroups, TheAnsibleModuleListsTheTablesNames) {
  std::string Module = ReadFile(std::string(SOURCE_DIR) +
                                "/ansible/ansible_collections/kelvane/kelcfg/plugins/modules/kelcfg_settings.py");
  std::vector<std::string> Table(std::begin(kellines::kBootGroupNames), std::end(kellines::kBootGroupNames));
  static const std::regex Choices("\n  ([a-z_]+_boot_group_order):\n(    [^\n]*\n)*?    choices: \\[([^\\]\n]*)\\]");
  std::vector<std::string> Options;
  for (auto It = std::sregex_iterator(Module.begin(), Module.end(), Choices); It != std::sregex_iterator(); ++It) {
    Options.push_back((*It)[1]);
    EXPECT_EQ(ListWords((*It)[3]), Table) << (*It)[1];
  }
  EXPECT_EQ(Options, (std::vector<std::string>{"uefi_boot_group_order", "legacy_boot_group_order"}));
  std::smatch Names;
  ASSERT_TRUE(std::regex_search(Module, Names, std::regex("\nGROUP_NAMES = \\[([^\\]\n]*)\\]")));
  EXPECT_EQ(ListWords(Names[1]), Table);
}

TEST(BootGroups, PositionsAndTexts) {
  for (size_t K = 0; K < kellines::kBootGroupCount; K++)
    EXPECT_EQ(kellines::BootGroupPosition(kellines::kBootGroupNames[K]), K);
  for (const char *Other : {"hdd", "", "HDD ", "FLOPPY"})
    EXPECT_EQ(kellines::BootGroupPosition(Other), kellines::kBootGroupCount) << Other;
  EXPECT_EQ(kellines::BootGroupNamesText(" "), "HDD ODD USB_DISK USB_ODD PXE OTHERS");
  EXPECT_EQ(kellines::BootGroupNamesText(", ", " or "), "HDD, ODD, USB_DISK, USB_ODD, PXE or OTHERS");
}

} // namespace
