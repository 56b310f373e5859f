// SPDX-License-Identifier: MIT
// -dump and -setdefault through the command line, and the request array
// that both build from the catalogue's names.
#include <stdio.h>
#include <string.h>

#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "KelCfg/catalogue.h"
#include "catalogue_fixture.h"
#include "KelCfg/channel.h"
#include "cli_harness.h"
#include "KelCfg/dump_defaults.h"
#include "emulated_machine.h"

using namespace kelcfg_test;
using nlohmann::json;

namespace {

// Builds machines as JSON, runs the tool on them and compares the printed text, exit status,
// traced firmware requests and the state left behind. The helpers first make items and variables:
// AllKindsMachine fits one array request, SpreadMachine is sized to need two.
// TestMachine::FromJson turns such a document into a machine, Run returns a CliResult whose trace
// the helpers filter by request number, and State shows what is stored. Runs on one TestMachine
// share its state, so a dump after a reset sees the reset values. The RequestArray tests at the
// end call NameToUpdateValuePar directly on a catalogue loaded in the test process.
json Option(uint64_t Value, const char *Text) { return {{"value", Value}, {"text", Text}}; }

// Form is the key the data is stored under, so it also says how the data is written: "uint16" with
// {1, 0} gives the member "uint16": [1, 0], "ascii" takes a string.
json Variable(const char *Name, const char *Guid, const char *Form, const json &Data) {
  return {{"name", Name}, {"guid", Guid}, {Form, Data}};
}

// Attributes 1 is the UEFI flag for an active load option.
json BootOption(const char *Name, const char *Description) {
  return {{"name", Name}, {"loadOption", {{"attributes", 1}, {"description", Description}}}};
}

// The boot order and the UEFI group order are not in ascending order, so output that sorted them
// would not match. The order of the entries matters too: tests compare the names left over in this
// order, and FailingWritesAndResets drops PlatformLangCodes by erasing the last entry.
json BootVariables() {
  return {
      Variable("BootOrder", "global", "uint16", {1, 0}),
      BootOption("Boot0000", "Disk"),
      BootOption("Boot0001", "Network"),
      Variable("UefiBootGroupOrder", "kel", "uint8", {1, 0, 2, 3, 4, 5}),
      Variable("LegacyBootGroupOrder", "kel", "uint8", {128, 129, 130, 131, 132, 133}),
      Variable("PlatformLang", "global", "ascii", "fr-FR"),
      Variable("PlatformLangCodes", "global", "ascii", "en-US;fr-FR"),
  };
}

// Every kind, an ordered list in the middle, an item of an unknown kind, and
// current values that differ from the defaults.
json AllKindsItems() {
  // Eight records in all: three for Order's elements and one for each of the other five items.
  // Level's default 0x30 lies outside its range 0x10 to 0x20, so that -setdefault has a default to
  // refuse. Tag is given as a raw record, whose one value 0x42 acts as its default. Wide needs all
  // 64 bits, so its large numbers are written as strings.
  return {
      {{"name", "Mode"},
       {"text", "Operating mode"},
       {"kind", "oneof"},
       {"default", 0},
       {"options", {Option(0, "Off"), Option(1, "On")}},
       {"value", 1}},
      {{"name", "Order"},
       {"text", "Boot order"},
       {"kind", "orderedlist"},
       {"default", 3},
       {"options", {Option(1, "One"), Option(2, "Two"), Option(3, "Three")}},
       {"value", {2, 1, 3}}},
      {{"name", "Flag"},
       {"text", "A flag"},
       {"kind", "checkbox"},
       {"width", 2},
       {"default", 0},
       {"options", {0, 1}},
       {"value", 1}},
      {{"name", "Level"},
       {"text", "Level of things"},
       {"kind", "numeric"},
       {"width", 4},
       {"default", "0x30"},
       {"min", "0x10"},
       {"max", "0x20"},
       {"value", "0x1A"}},
      {{"name", "Tag"},
       {"text", "Asset tag"},
       {"record", {{"opcode", 0x1C}, {"dataType", 1}, {"values", {0x42}}}},
       {"value", 0x43}},
      {{"name", "Wide"},
       {"text", "Wide flag"},
       {"kind", "checkbox"},
       {"width", 8},
       {"default", "0xFFFFFFFFFFFFFFFF"},
       {"options", {"0", "0xFFFFFFFFFFFFFFFF"}},
       {"value", 0}},
  };
}

// A fault picks a request by its number in sub, and one occurrence of it by nth; rc is the status
// the firmware then returns.
json AllKindsMachine(const json &Faults = json::array()) {
  return {{"format", 1}, {"items", AllKindsItems()}, {"variables", BootVariables()}, {"faults", Faults}};
}

// 53 checkboxes and then an ordered list of four elements: 57 records, the
// list's elements spread over the two requests.
json SpreadMachine(const json &Faults = json::array()) {
  // With 56 records to a request, the first one takes the 53 checkboxes and three elements of
  // List, and the fourth element goes alone into the second. Adding or removing a checkbox moves
  // that split and the sizes the tests expect.
  json Items = json::array();
  for (int K = 0; K < 53; K++) {
    char Name[8];
    snprintf(Name, sizeof Name, "C%02d", K);
    Items.push_back({{"name", Name},
                     {"text", "Check " + std::to_string(K)},
                     {"kind", "checkbox"},
                     {"default", 0},
                     {"options", {0, 1}},
                     {"value", K % 2}});
  }
  // The current order is the reverse of the options' order, so a dump shows 04 03 02 01 and a
  // reset to 1 2 3 4 can be told from no change.
  Items.push_back({{"name", "List"},
                   {"text", "Spread list"},
                   {"kind", "orderedlist"},
                   {"options", {Option(1, "A"), Option(2, "B"), Option(3, "C"), Option(4, "D")}},
                   {"value", {4, 3, 2, 1}}});
  return {{"format", 1},
          {"items", Items},
          {"variables", {Variable("PlatformLangCodes", "global", "ascii", "en-US;fr-FR")}},
          {"faults", Faults}};
}

// Must stay in step with SpreadMachine: names are padded to two digits but the texts are not, so K
// = 7 gives "C07 = 0x1; ( 0x0 0x1 ) Check 7". The comment lines of List follow its current order,
// not that of its options.
std::string SpreadItemLines() {
  std::string Out;
  for (int K = 0; K < 53; K++) {
    char Line[64];
    snprintf(Line, sizeof Line, "C%02d = 0x%X; ( 0x0 0x1 ) Check %d\n", K, K % 2, K);
    Out += Line;
  }
  return Out + "List = 04 03 02 01;Spread list\n;List04 = D;\n;List03 = C;\n;List02 = B;\n;List01 = A;\n";
}

// The array requests of a trace as "offset size records".
std::vector<std::string> ArrayRequests(const CliResult &R, int Sub) {
  // A field that a trace entry lacks is written as "null", so the comparison fails with readable
  // text where a plain lookup would throw.
  std::vector<std::string> Out;
  for (const json &E : R.trace)
    if (E.value("sub", 0) == Sub)
      Out.push_back(E.value("offset", json()).dump() + " " + E.value("size", json()).dump() + " " +
                    E.value("records", json()).dump());
  return Out;
}

bool Requested(const CliResult &R, int Sub) {
  for (const json &E : R.trace)
    if (E.value("sub", 0) == Sub) return true;
  return false;
}

// The variable writes of a trace as "name len".
std::vector<std::string> VariableWrites(const CliResult &R) {
  std::vector<std::string> Out;
  for (const json &E : R.trace)
    if (E.value("sub", 0) == 72) Out.push_back(E.value("variable", "?") + " " + E.value("len", json()).dump());
  return Out;
}

json StoredItem(const json &State, const std::string &Name) {
  for (const json &I : State["items"])
    if (I["name"] == Name) return I;
  // An item that is not there comes back as JSON null. Looking up "value" in it gives null again,
  // so the caller's comparison fails without a crash.
  return nullptr;
}

std::vector<std::string> VariableNames(const json &State) {
  std::vector<std::string> Out;
  for (const json &V : State["variables"]) Out.push_back(V["name"]);
  return Out;
}

// What a dump prints for BootVariables. BootOrder {1, 0} becomes "0001 0000" with the descriptions
// in that same order. Group numbers count from 0 for HDD in the UEFI list and from 128 in the
// legacy one, so {1, 0, ...} begins with ODD HDD and {128, 129, ...} with HDD ODD.
const char kBootLines[] = "BootOrder = 0001 0000\n"
                          ";Boot0001 = Network\n"
                          ";Boot0000 = Disk\n"
                          "UefiBootGroupOrder = ODD HDD USB_DISK USB_ODD PXE OTHERS;\n"
                          "LegacyBootGroupOrder = HDD ODD USB_DISK USB_ODD PXE OTHERS;\n";

TEST(CliDump, EveryKindInCatalogueOrderThenBootOrderGroupOrdersAndLanguage) {
  TestMachine M = TestMachine::FromJson(AllKindsMachine());
  CliResult R = M.Run({"-dump"});
  EXPECT_EQ(R.out, std::string("Mode = 0x1; ( 0x0 = Off 0x1 = On ) Operating mode\n"
                               "Order = 02 01 03;Boot order\n"
                               ";Order02 = Two;\n"
                               ";Order01 = One;\n"
                               ";Order03 = Three;\n"
                               "Flag = 0x1; ( 0x0 0x1 ) A flag\n"
                               "Level = 0x1A; ( 0x10 ~ 0x20 ) Level of things\n"
                               "Tag = 0x43; ( ) Asset tag\n"
                               "Wide = 0x0; ( 0x0 0xFFFFFFFFFFFFFFFF ) Wide flag\n") +
                       kBootLines + "PlatformLang = fr-FR;(en-US;fr-FR)\n");
  EXPECT_EQ(R.err, "");
  EXPECT_EQ(R.status, 0);
  // Eight records of 72 bytes make 576 bytes, which fit in one request at offset 0.
  EXPECT_EQ(ArrayRequests(R, 52), std::vector<std::string>({"0 576 8"}));
  // A dump must not write a variable.
  EXPECT_EQ(VariableWrites(R), std::vector<std::string>());
}

// An ordered list without elements takes no record: its line shows an empty
// value, and the items around it are read and reset as ever.
TEST(CliDump, AnOrderedListWithNoElementsTakesNoRecord) {
  // Empty stands between two items that do have a record. If it took one by mistake, Level would
  // be read from the wrong place.
  json Items = {{{"name", "Mode"},
                 {"text", "Mode"},
                 {"kind", "oneof"},
                 {"default", 0},
                 {"options", {Option(0, "Off"), Option(1, "On")}},
                 {"value", 1}},
                {{"name", "Empty"}, {"text", "Nothing to order"}, {"kind", "orderedlist"}, {"options", json::array()}},
                {{"name", "Level"},
                 {"text", "Level"},
                 {"kind", "numeric"},
                 {"default", 3},
                 {"min", 0},
                 {"max", 9},
                 {"value", 5}}};
  TestMachine M = TestMachine::FromJson(json{{"format", 1}, {"items", Items}, {"variables", BootVariables()}});
  CliResult R = M.Run({"-dump"});
  const std::string Tail = "BootOrder = 0001 0000\n;Boot0001 = Network\n;Boot0000 = Disk\n"
                           "UefiBootGroupOrder = ODD HDD USB_DISK USB_ODD PXE OTHERS;\n"
                           "LegacyBootGroupOrder = HDD ODD USB_DISK USB_ODD PXE OTHERS;\n"
                           "PlatformLang = fr-FR;(en-US;fr-FR)\n";
  EXPECT_EQ(R.out, "Mode = 0x1; ( 0x0 = Off 0x1 = On ) Mode\nEmpty =;Nothing to order\n"
                   "Level = 0x5; ( 0x0 ~ 0x9 ) Level\n" +
                       Tail);
  EXPECT_EQ(R.status, 0);
  // Two records of 72 bytes, for Mode and Level.
  EXPECT_EQ(ArrayRequests(R, 52), std::vector<std::string>{"0 144 2"});

  // The reset runs on the same machine and must skip the empty list in the same way, or Level's
  // default would land in the wrong record.
  R = M.Run({"-setdefault"});
  EXPECT_EQ(R.out, "Set value Success\n");
  EXPECT_EQ(R.status, 0);
  EXPECT_EQ(ArrayRequests(R, 51), std::vector<std::string>{"0 144 2"});
  EXPECT_EQ(StoredItem(M.State(), "Mode")["value"], 0);
  EXPECT_EQ(StoredItem(M.State(), "Level")["value"], 3);
}

TEST(CliDump, FiftySevenRecordsInTwoRequests) {
  TestMachine M = TestMachine::FromJson(SpreadMachine());
  CliResult R = M.Run({"-dump"});
  // Without PlatformLang the language line holds the offered codes alone.
  EXPECT_EQ(R.out, SpreadItemLines() + "en-US;fr-FR)\n");
  EXPECT_EQ(R.status, 0);
  // The first request carries 56 * 72 = 4032 bytes. The second has offset 1, which counts requests
  // and not bytes or records.
  EXPECT_EQ(ArrayRequests(R, 52), std::vector<std::string>({"0 4032 56", "1 72 1"}));
}

// A boot order the firmware will not read fails the dump, which still shows
// everything else; one that is absent does not (FiftySevenRecordsInTwoRequests).
TEST(CliDump, ASpecialTextThatCannotBeReadFailsTheDump) {
  TestMachine M = TestMachine::FromJson(AllKindsMachine());
  // The output of a healthy machine serves as the model: the faulty run must differ from it only
  // between the boot order and the group orders, and by the failure line at the end.
  std::string Whole = M.Run({"-dump"}).out;
  size_t Boot = Whole.find("BootOrder =");
  size_t Groups = Whole.find("UefiBootGroupOrder =");
  // substr throws when its start is npos, so the test stops here if the group order line is
  // missing.
  ASSERT_NE(Groups, std::string::npos);
  TestMachine Faulty =
      TestMachine::FromJson(AllKindsMachine({{{"sub", 71}, {"nth", 1}, {"rc", "0x8000000000000007"}}}));
  CliResult R = Faulty.Run({"-dump"});
  EXPECT_EQ(R.out, Whole.substr(0, Boot) + "BootOrder cannot be read: the firmware refused to read it\n" +
                       Whole.substr(Groups) + kFailureLine);
  EXPECT_EQ(R.status, 1);
}

// In the second case the first request has already brought 56 good records, and still no item line
// may appear: the values are printed only once the whole answer has been checked. Record 56,
// counted from 0, is the last element of List, hence the name in the message.
TEST(CliDump, FailingReadsPrintNoItem) {
  const struct {
    const char *Name;
    json Faults;
    std::string Out;
  } Cases[] = {
      {"the firmware refuses the read",
       {{{"sub", 52}, {"rc", "0x8000000000000002"}}},
       "Get setup variable value failed\n"},
      // The second piece answers no record at all: the walk must not take the
      // empty rest of the answer for items.
      {"the firmware answers fewer records than asked",
       {{{"sub", 52}, {"nth", 2}, {"answer", {{"size", 0}}}}},
       "The firmware answered record 56 with setup item \"\" instead of \"List\"\n"
       "Get setup variable value failed\n"},
  };
  for (const auto &C : Cases) {
    TestMachine M = TestMachine::FromJson(SpreadMachine(C.Faults));
    CliResult R = M.Run({"-dump"});
    EXPECT_EQ(R.out, C.Out + kFailureLine) << C.Name;
    EXPECT_EQ(R.status, 0x15) << C.Name;
  }
}

// The first allocation failure that leaves the catalogue loaded is the
// dump's own: its request array, then its answer buffer.
TEST(CliAllocDump, BuffersThatCannotBeHad) {
  TestMachine M = TestMachine::FromJson(AllKindsMachine());
  int First = 0;
  // Fails the Nth allocation of a fresh run, for N = 1, 2 and so on, until the catalogue survives.
  // Searching for N keeps the test independent of how many allocations loading takes, as long as
  // it is fewer than 199.
  for (int N = 1; N < 200 && First == 0; N++) {
    CliResult R = M.Run({"-dump"}, "", {"--fail-alloc", std::to_string(N)});
    // Request 73 alone is no proof of a loaded catalogue, since an allocation can still fail after
    // it; the output must also be free of "Init failed".
    bool Loaded = Requested(R, 73) && R.out.find("Init failed") == std::string::npos;
    if (Loaded) First = N;
  }
  ASSERT_NE(First, 0);
  for (int N : {First, First + 1}) {
    CliResult R = M.Run({"-dump"}, "", {"--fail-alloc", std::to_string(N)});
    EXPECT_EQ(R.out, std::string("Allocate buffer fail\n") + kFailureLine) << N;
    EXPECT_EQ(R.status, 7) << N;
    // Both buffers are needed before the values are asked for, so request 52 must not have been
    // sent.
    EXPECT_FALSE(Requested(R, 52)) << N;
  }
}

TEST(CliDump, DemoMachineWhole) {
  TestMachine M = TestMachine::FromProfile("demo");
  CliResult R = M.Run({"-dump"});
  ASSERT_EQ(R.status, 0) << R.out;
  EXPECT_EQ(R.err, "");
  // One value line per item in catalogue order, then the boot order, group
  // orders and language.
  std::istringstream Lines(R.out);
  std::string Line;
  // The stored items give the expected names and kinds, so the loop follows the demo profile if
  // items are added to it. Only the boot lines below are fixed text.
  json State = M.State();
  for (const json &Item : State["items"]) {
    std::string Name = Item["name"];
    // Stops the test when the output runs out; going on would compare the previous line again for
    // the items that remain.
    ASSERT_TRUE(std::getline(Lines, Line)) << Name;
    if (Item.contains("record")) {
      // A kind the tool does not know shows its value and text, no options.
      EXPECT_EQ(Line, Name + " = 0x42; ( ) " + Item["text"].get<std::string>());
      continue;
    }
    // Compares up to the equals sign only, as the values of the demo items are not fixed here.
    EXPECT_EQ(Line.compare(0, Name.size() + 2, Name + " ="), 0) << Line;
    // An ordered list is followed by one comment line for each option, which must be read here or
    // the next item would be compared with it.
    if (Item["kind"] == "orderedlist")
      for (size_t K = 0; K < Item["options"].size(); K++) {
        ASSERT_TRUE(std::getline(Lines, Line));
        EXPECT_EQ(Line.compare(0, Name.size() + 1, ";" + Name), 0) << Line;
      }
  }
  // Takes all that is left, line ends included, so an extra item line would show up in the
  // comparison below.
  std::string Rest((std::istreambuf_iterator<char>(Lines)), std::istreambuf_iterator<char>());
  EXPECT_EQ(Rest, "BootOrder = 0000 0001 0002 0003 0004\n"
                  ";Boot0000 = UEFI OS (NVMe SSD, M.2 Slot 1)\n"
                  ";Boot0001 = UEFI PXE IPv4: Onboard LAN Port 1\n"
                  ";Boot0002 = UEFI USB: USB Flash Drive\n"
                  ";Boot0003 = UEFI SATA: Optical Drive\n"
                  ";Boot0004 = UEFI Shell\n"
                  "UefiBootGroupOrder = HDD ODD USB_DISK USB_ODD PXE OTHERS;\n"
                  "LegacyBootGroupOrder = HDD ODD USB_DISK USB_ODD PXE OTHERS;\n"
                  "PlatformLang = en-US;(en-US;zh-CN;fr-FR)\n");
}

// Two refused defaults do not make the command fail: the status stays 0, and 0x30 and 0x42 are
// found in the stored items afterwards.
TEST(CliSetDefault, WritesEveryDefaultThenResetsBootOrderGroupOrdersAndLanguage) {
  TestMachine M = TestMachine::FromJson(AllKindsMachine());
  CliResult R = M.Run({"-setdefault"});
  // Refused defaults are reported and written all the same; the unknown
  // kind's refusal shows no options, and its line ends.
  EXPECT_EQ(R.out, "Set Level = 0x30 failed;The value should be optional:( 0x10 ~ 0x20 ) Level of things\n"
                   "Set Tag = 0x42 failed;The value should be optional:( ) Asset tag\n"
                   "Set value Success\n");
  EXPECT_EQ(R.err, "");
  EXPECT_EQ(R.status, 0);
  ASSERT_FALSE(R.trace.empty());
  // Request 18 comes before everything else; LockedFlashStopsBeforeTheCatalogue shows the run that
  // ends there.
  EXPECT_EQ(R.trace[0]["sub"], 18);
  EXPECT_EQ(ArrayRequests(R, 51), std::vector<std::string>({"0 576 8"}));
  // A write of length 0 deletes the variable. The boot options go in the order BootOrder lists
  // them, and BootOrder itself after them. PlatformLang is set to en-US, the first offered code:
  // five characters and the closing NUL make 6 bytes.
  EXPECT_EQ(VariableWrites(R),
            std::vector<std::string>({"Boot0001 0", "Boot0000 0", "BootOrder 0", "UefiBootGroupOrder 0",
                                      "LegacyBootGroupOrder 0", "PlatformLang 6"}));
  json State = M.State();
  EXPECT_EQ(StoredItem(State, "Mode")["value"], 0);
  // Order's "default": 3 plays no part in the result; the list goes back to the order of its
  // options.
  EXPECT_EQ(StoredItem(State, "Order")["value"], json({1, 2, 3}));
  EXPECT_EQ(StoredItem(State, "Flag")["value"], 0);
  EXPECT_EQ(StoredItem(State, "Level")["value"], 0x30);
  EXPECT_EQ(StoredItem(State, "Tag")["value"], 0x42);
  // The state writes a number this large as a string, unlike the small values above.
  EXPECT_EQ(StoredItem(State, "Wide")["value"], "0xFFFFFFFFFFFFFFFF");
  // The deleted variables stay deleted until the machine boots again.
  EXPECT_EQ(VariableNames(State), std::vector<std::string>({"PlatformLang", "PlatformLangCodes"}));
  // Index 0 is PlatformLang, as the comparison of names just above has shown.
  EXPECT_EQ(State["variables"][0]["ascii"], "en-US");
  CliResult Again = M.Run({"-dump"});
  // The language line follows Wide directly: deleted boot and group orders leave no line and no
  // error.
  EXPECT_EQ(Again.out.substr(Again.out.find("Wide =")), "Wide = 0xFFFFFFFFFFFFFFFF; ( 0x0 0xFFFFFFFFFFFFFFFF ) "
                                                        "Wide flag\nPlatformLang = en-US;(en-US;fr-FR)\n");
}

// A probe the firmware refuses is no proof that there is no boot order to
// reset: the reset fails, and the order and its options stay.
TEST(CliSetDefault, AnOrderThatCannotBeProbedFailsTheReset) {
  TestMachine M = TestMachine::FromJson(AllKindsMachine({{{"sub", 71}, {"nth", 1}, {"rc", "0x8000000000000007"}}}));
  CliResult R = M.Run({"-setdefault"});
  // Skips the two lines about refused defaults that come first, which the test before this one
  // covers.
  EXPECT_EQ(R.out.substr(R.out.find("Set value Success")), std::string("Set value Success\n") + kFailureLine);
  EXPECT_EQ(R.status, 2);
  // The group orders are gone although the boot order could not be reset, so one failed reset does
  // not stop the ones after it.
  EXPECT_EQ(VariableNames(M.State()),
            std::vector<std::string>({"BootOrder", "Boot0000", "Boot0001", "PlatformLang", "PlatformLangCodes"}));
}

TEST(CliSetDefault, FiftySevenRecordsInTwoRequests) {
  TestMachine M = TestMachine::FromJson(SpreadMachine());
  CliResult R = M.Run({"-setdefault"});
  EXPECT_EQ(R.out, "Set value Success\n");
  EXPECT_EQ(R.status, 0);
  // The first request is sent with the full 4096 bytes, although its 56 records fill 4032 of them;
  // the 64 bytes left over are too few for another record of 72. A dump asks for 4032 here.
  EXPECT_EQ(ArrayRequests(R, 51), std::vector<std::string>({"0 4096 56", "1 72 1"}));
  json State = M.State();
  EXPECT_EQ(StoredItem(State, "C01")["value"], 0);
  EXPECT_EQ(StoredItem(State, "List")["value"], json({1, 2, 3, 4}));
}

// Each case makes one step fail, the last one two, and lists the variables that must remain. A
// failed reset gives status 2 and a failed array write 0x15; when both fail, the status is 2 while
// the text still says that the array write failed.
TEST(CliSetDefault, FailingWritesAndResets) {
  // Variables is taken by value, so each case marks its own copy.
  auto ReadOnly = [](json Variables, const std::string &Name) {
    for (json &V : Variables)
      if (V["name"] == Name) V["readOnly"] = true;
    return Variables;
  };
  json WithoutCodes = BootVariables();
  // Removes PlatformLangCodes, which BootVariables puts last.
  WithoutCodes.erase(WithoutCodes.size() - 1);
  const struct {
    const char *Name;
    json Variables;
    json Faults;
    std::string Out;
    int Status;
    std::vector<std::string> Left;
  } Cases[] = {
      {"boot order",
       ReadOnly(BootVariables(), "BootOrder"),
       json::array(),
       "Set value Success\n",
       2,
       {"BootOrder", "PlatformLang", "PlatformLangCodes"}},
      // A boot option that stays fails the reset, after every other went.
      {"boot option",
       ReadOnly(BootVariables(), "Boot0001"),
       json::array(),
       "Set value Success\n",
       2,
       {"Boot0001", "PlatformLang", "PlatformLangCodes"}},
      {"UEFI group order",
       ReadOnly(BootVariables(), "UefiBootGroupOrder"),
       json::array(),
       "Set value Success\n",
       2,
       {"UefiBootGroupOrder", "PlatformLang", "PlatformLangCodes"}},
      {"legacy group order",
       ReadOnly(BootVariables(), "LegacyBootGroupOrder"),
       json::array(),
       "Set value Success\n",
       2,
       {"LegacyBootGroupOrder", "PlatformLang", "PlatformLangCodes"}},
      {"language",
       ReadOnly(BootVariables(), "PlatformLang"),
       json::array(),
       "Set value Success\n",
       2,
       {"PlatformLang", "PlatformLangCodes"}},
      {"no offered languages",
       WithoutCodes,
       json::array(),
       "Set value Success\nget PlatformLangCodes failed\n",
       2,
       {"PlatformLang"}},
      // A refused array write does not stop the resets.
      {"array write",
       BootVariables(),
       {{{"sub", 51}, {"rc", "0x8000000000000002"}}},
       "Set value failed\n",
       0x15,
       {"PlatformLang", "PlatformLangCodes"}},
      {"array write and a reset",
       ReadOnly(BootVariables(), "LegacyBootGroupOrder"),
       {{{"sub", 51}, {"rc", "0x8000000000000002"}}},
       "Set value failed\n",
       2,
       {"LegacyBootGroupOrder", "PlatformLang", "PlatformLangCodes"}},
  };
  for (const auto &C : Cases) {
    // Only Mode and Order are used, because the defaults of Level and Tag are refused and would
    // add lines to the output of every case.
    json Machine = {{"format", 1},
                    {"items", {AllKindsItems()[0], AllKindsItems()[1]}},
                    {"variables", C.Variables},
                    {"faults", C.Faults}};
    TestMachine M = TestMachine::FromJson(Machine);
    CliResult R = M.Run({"-setdefault"});
    EXPECT_EQ(R.out, C.Out + kFailureLine) << C.Name;
    EXPECT_EQ(R.status, C.Status) << C.Name;
    EXPECT_EQ(VariableNames(M.State()), C.Left) << C.Name;
  }
}

TEST(CliSetDefault, LockedFlashStopsBeforeTheCatalogue) {
  json Machine = AllKindsMachine();
  Machine["flash"] = {{"locked", true}};
  TestMachine M = TestMachine::FromJson(Machine);
  json Before = M.State();
  CliResult R = M.Run({"-setdefault"});
  EXPECT_EQ(R.out, std::string("Flash is locked, please unlock first\n") + kFailureLine);
  EXPECT_EQ(R.status, 0x15);
  // One request and an unchanged state: neither the catalogue nor a variable has been touched.
  ASSERT_EQ(R.trace.size(), 1u);
  EXPECT_EQ(R.trace[0]["sub"], 18);
  EXPECT_EQ(M.State(), Before);
}

// The request array, built in-process over a loaded catalogue.
class RequestArray : public testing::Test {
protected:
  // Runs before each test, as the build reads the names from globals that the catalogue must have
  // filled. The items need 1 + 4 + 1 = 6 records. A failed ASSERT here keeps the test body from
  // running on an empty catalogue.
  void SetUp() override {
    json Items = {AllKindsItems()[0],
                  {{"name", "Four"},
                   {"kind", "orderedlist"},
                   {"options", {Option(1, "A"), Option(2, "B"), Option(3, "C"), Option(4, "D")}}},
                  AllKindsItems()[2]};
    ASSERT_EQ(catalogue_.Load({{"format", 1}, {"items", Items}}), 0);
  }
  // Size goes in as the room in bytes and comes out as the bytes used when the build succeeds.
  // Printed receives what the build wrote to standard output.
  EFI_STATUS Build(UINT32 *Size, std::string *Printed) {
    // The build takes the address of a pointer, which an array cannot give, so a local pointer
    // stands in for records_.
    UPDATE_VALUE_PARAMETER *Records = records_;
    // Fills the array with a byte other than zero, so that a record the build did not clear fails
    // the memcmp in the test.
    memset(records_, 0xA5, sizeof records_);
    // Text still buffered from before would otherwise end up in the captured output.
    fflush(stdout);
    testing::internal::CaptureStdout();
    EFI_STATUS Status = NameToUpdateValuePar(mSetupName, mSetupNameSize, &Records, Size);
    fflush(stdout);
    *Printed = testing::internal::GetCapturedStdout();
    return Status;
  }
  kelcfg_test::LoadedCatalogue catalogue_;
  // Room for eight records, two more than the catalogue needs.
  UPDATE_VALUE_PARAMETER records_[8];
};

TEST_F(RequestArray, OneRecordPerItemAndOnePerListElement) {
  UINT32 Size = sizeof records_;
  std::string Printed;
  EXPECT_EQ(Build(&Size, &Printed), EFI_SUCCESS);
  EXPECT_EQ(Printed, "");
  // Six records of 72 bytes.
  EXPECT_EQ(Size, 432u);
  const char *Names[] = {"Mode", "Four", "Four", "Four", "Four", "Flag"};
  for (int K = 0; K < 6; K++) {
    // Compares whole records: the name at the start and zeros in every other byte, the tail of the
    // name field included.
    UPDATE_VALUE_PARAMETER Expected;
    memset(&Expected, 0, sizeof Expected);
    memcpy(Expected.NameString, Names[K], strlen(Names[K]));
    EXPECT_EQ(memcmp(&records_[K], &Expected, sizeof Expected), 0) << K;
  }
}

TEST_F(RequestArray, AnArrayThatDoesNotFitIsRefused) {
  // Room for five records but not six: 5 * 72 = 360 and 6 * 72 = 432. The message prints both
  // numbers in hexadecimal, so 168 is the 360 bytes already filled and 190 is the 400 given here.
  UINT32 Size = 400;
  std::string Printed;
  EXPECT_EQ(Build(&Size, &Printed), EFI_ABORTED);
  EXPECT_EQ(Printed, "UserBufferSize = 168, Size = 190\nUpdate Value Parameter buffer is small\n");
  // A refusal leaves the caller's size as it was.
  EXPECT_EQ(Size, 400u);
}

} // namespace
