// SPDX-License-Identifier: MIT
// The machine file as a user writes it: every error names the file, the JSON
// path and the problem; every data form gives the bytes the firmware serves;
// a saved machine loads back to the same state.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emulator/machine_file.h"
#include "emulator/machine_items.h"
#include "emulator/machine_save.h"
#include "profiles/profiles.h"
#include "emulator/password_hash.h"
#include "cli_harness.h"

namespace {

using kelsim::Machine;
using nlohmann::json;

// json::parse throws on text that is not JSON, so Text must be well formed here; tests of syntax
// errors go through a file instead. "t.json" is just the origin that the messages start with, and
// no such file is opened.
bool ParseText(const std::string &Text, Machine &M, std::string &Error) {
  return kelsim::ParseMachine(json::parse(Text), "t.json", M, Error);
}

// For text that must be refused. The check does not stop the test, so when Text loads after all,
// the message comes back as it stands and the caller's comparison runs too.
std::string ParseError(const std::string &Text) {
  Machine M;
  std::string Error;
  EXPECT_FALSE(ParseText(Text, M, Error)) << Text;
  return Error;
}

// EXPECT is used because the fatal ASSERT macros of GoogleTest need a function returning void.
// After a failure the caller still gets M, so tests that index into its lists assert the sizes
// first.
Machine Parse(const std::string &Text) {
  Machine M;
  std::string Error;
  EXPECT_TRUE(ParseText(Text, M, Error)) << Error;
  return M;
}

// Body is a list of members without the outer braces. An empty Body adds no comma, which keeps the
// result valid JSON: {"format": 1}.
std::string WithFormat(const std::string &Body) { return "{\"format\": 1" + (Body.empty() ? "" : ", " + Body) + "}"; }

// The names in directory Dir, "." and ".." aside.
std::vector<std::string> Entries(const std::string &Dir) {
  // readdir gives names in no fixed order, so a caller that expects more than one name has to sort
  // them. A directory that cannot be opened gives an empty list, because the loop and closedir
  // both test D.
  std::vector<std::string> Names;
  DIR *D = opendir(Dir.c_str());
  for (dirent *E; D && (E = readdir(D));)
    if (strcmp(E->d_name, ".") != 0 && strcmp(E->d_name, "..") != 0) Names.push_back(E->d_name);
  if (D) closedir(D);
  return Names;
}

// The error is the complete message, with the "t.json: " in front, since the test compares the two
// for equality.
struct InvalidCase {
  const char *body; // inside {"format": 1, ...}, or a whole document when it starts with '{'
  const char *error;
};

// Ranges in the messages include their last byte. A mailbox at 0xFFFFF000 with the default size of
// 4124 (0x101C) bytes ends at 0xFFFFF000 + 0x101C - 1 = 0x10000001B, past 4 GiB. The one from
// 0x7F000000 to 0xFFFF0000 leaves 0xFFFF bytes above it, one too few for the 64 KiB SMBIOS region.
// An item without a width is one byte wide, which is why 256 is too large for its options.
const InvalidCase kInvalid[] = {
    {"{}", "t.json: format: missing: a machine file starts with \"format\": 1"},
    {"{\"format\": 2}", "t.json: format: version 2 is not supported (this kelsim reads 1)"},
    {"{\"format\": \"1x\"}", "t.json: format: \"1x\" is not a number (write it as 31, 0x1F or 037)"},
    {"\"colour\": 1", "t.json: colour: unknown key"},
    {"\"importedFrom\": 1",
     "t.json: importedFrom: must be a string (the dump) or an object naming dump, efivars and smbios"},
    {"\"importedFrom\": {\"dump\": \"d\", \"tar\": \"t\"}", "t.json: importedFrom.tar: unknown key"},
    {"\"smbios\": {\"structures\": \"7F0400FF00\"}",
     "t.json: smbios.structures: the structure at byte 0 (type 127) has strings without their terminator"},
    {"\"smbios\": {\"structures\": \"7F0400000000\"}",
     "t.json: smbios.structures: hold no tool table; say so with firmware.toolTable false"},
    {"\"smbios\": {\"structures\": \"7F040000000001\"}",
     "t.json: smbios.structures: holds 1 bytes after the end-of-table structure"},
    {"\"smbios\": {\"table\": \"\"}", "t.json: smbios.table: unknown key"},
    {"\"firmware\": {\"vendorType\": 16}", "t.json: firmware.vendorType: 0x10 is above the largest allowed value 0xF"},
    {"\"firmware\": {\"swSmiPort\": -1}", "t.json: firmware.swSmiPort: negative numbers are not allowed"},
    {"\"firmware\": {\"mailboxSize\": 4.5}", "t.json: firmware.mailboxSize: must be a whole number"},
    {"\"firmware\": {\"smbiosEntry\": \"efi\"}",
     "t.json: firmware.smbiosEntry: must be systab, proc-systab, legacy, legacy64, dmi or none"},
    {"\"firmware\": {\"port\": 1}", "t.json: firmware.port: unknown key"},
    {"\"firmware\": {\"mailboxSize\": 4294967295}",
     "t.json: firmware.mailboxSize: the mailbox (0x7E000000 to 0x17DFFFFFE) runs past the end of physical memory at 4 GiB"},
    {"\"firmware\": {\"mailboxAddress\": \"0xFFFFF000\"}",
     "t.json: firmware.mailboxAddress: the mailbox (0xFFFFF000 to 0x10000001B) runs past the end of physical memory at 4 GiB"},
    // One byte past the mailbox that ends at 4 GiB, which is taken.
    {"\"firmware\": {\"mailboxAddress\": \"0xFFFFE001\", \"mailboxSize\": \"0x2000\"}",
     "t.json: firmware.mailboxSize: the mailbox (0xFFFFE001 to 0x100000000) runs past the end of physical memory at 4 GiB"},
    {"\"firmware\": {\"smbiosEntry\": \"legacy\", \"mailboxAddress\": \"0xFF000\"}",
     "t.json: firmware.mailboxAddress: the mailbox (0xFF000 to 0x10001B) overlaps the legacy BIOS area (0xF0000 to "
     "0xFFFFF) that holds the SMBIOS entry point"},
    {"\"firmware\": {\"mailboxAddress\": \"0x7F000000\", \"mailboxSize\": \"0x80FF0001\"}",
     "t.json: firmware.mailboxAddress: the mailbox (0x7F000000 to 0xFFFF0000) overlaps the SMBIOS region (0x7F000000, "
     "64 KiB) and leaves no room for it below 4 GiB"},
    {"\"items\": [{\"name\": \"A\"}, {\"name\": \"B\", \"width\": 3}]",
     "t.json: items[1].width: must be 1, 2, 4 or 8"},
    {"\"items\": [{\"name\": \"0123456789012345678901234567890123456789012345678901234567890123\"}]",
     "t.json: items[0].name: is longer than 63 bytes"},
    {"\"items\": [{\"kind\": \"radio\"}]",
     "t.json: items[0].kind: must be oneof, checkbox, numeric, orderedlist or an opcode number"},
    {"\"items\": [{\"kind\": 256}]", "t.json: items[0].kind: 0x100 is above the largest allowed value 0xFF"},
    {"\"items\": [{\"options\": [{\"value\": 0}, {\"value\": 256}]}]",
     "t.json: items[0].options[1].value: 0x100 is above the largest allowed value 0xFF"},
    {"\"items\": [{\"options\": [{\"value\": 1, \"txt\": \"On\"}]}]", "t.json: items[0].options[0].txt: unknown key"},
    {"\"items\": [{\"kind\": \"numeric\", \"options\": [1]}]",
     "t.json: items[0].options: a numeric item takes min and max, not options"},
    {"\"items\": [{\"kind\": \"oneof\", \"max\": 1}]", "t.json: items[0].max: only a numeric item has min and max"},
    {"\"items\": [{\"kind\": \"numeric\", \"width\": 2, \"max\": \"0x10000\"}]",
     "t.json: items[0].max: 0x10000 is above the largest allowed value 0xFFFF"},
    {"\"items\": [{\"kind\": \"oneof\", \"record\": {}}]",
     "t.json: items[0].kind: cannot be combined with \"record\""},
    {"\"items\": [{\"record\": {\"opcode\": 5, \"count\": 2}}]", "t.json: items[0].record.count: unknown key"},
    {"\"items\": [{\"kind\": \"orderedlist\", \"options\": [{\"value\": 1}, {\"value\": 2}], \"value\": [1]}]",
     "t.json: items[0].value: must list 2 elements, one per option"},
    {"\"items\": [{\"kind\": \"numeric\", \"width\": 8, \"max\": 9007199254740993}]",
     "t.json: items[0].max: numbers above 2^53 must be written as strings, such as \"0x20000000000001\""},
    {"\"items\": [{\"default\": \"0x1G\"}]",
     "t.json: items[0].default: \"0x1G\" is not a number (write it as 31, 0x1F or 037)"},
    {"\"items\": [{\"default\": \"-1\"}]",
     "t.json: items[0].default: \"-1\" is not a number (write it as 31, 0x1F or 037)"},
    {"\"items\": [{\"width\": 8, \"default\": \"0x10000000000000000\"}]",
     "t.json: items[0].default: \"0x10000000000000000\" does not fit in 64 bits"},
    {"\"items\": {}", "t.json: items: must be a list"},
    {"\"areas\": {\"names\": \"41 00\"}", "t.json: areas.names: hexadecimal bytes need an even number of digits"},
    {"\"areas\": {\"texts\": \"4G\"}", "t.json: areas.texts: not a hexadecimal digit at character 2"},
    {"\"areas\": {\"strings\": \"\"}", "t.json: areas.strings: unknown key"},
    {"\"variables\": [{\"hex\": \"00\"}]", "t.json: variables[0].name: missing: every variable needs a name"},
    {"\"variables\": [{\"name\": \"A\", \"hex\": \"123\"}]",
     "t.json: variables[0].hex: hexadecimal bytes need an even number of digits"},
    {"\"variables\": [{\"name\": \"A\", \"hex\": \"00\", \"ascii\": \"x\"}]",
     "t.json: variables[0].ascii: cannot be combined with \"hex\""},
    {"\"variables\": [{\"name\": \"A\"}]",
     "t.json: variables[0]: needs its data as one of hex, ascii, uint16, uint8 or loadOption"},
    {"\"variables\": [{\"name\": \"A\", \"hex\": \"\"}]",
     "t.json: variables[0]: holds no data; a variable holds at least one byte"},
    {"\"variables\": [{\"name\": \"A\", \"uint16\": [65536]}]",
     "t.json: variables[0].uint16[0]: 0x10000 is above the largest allowed value 0xFFFF"},
    {"\"variables\": [{\"name\": \"A\", \"guid\": \"8BE4DF61-93CA-11D2-AA0D-00E098032B8\", \"hex\": \"00\"}]",
     "t.json: variables[0].guid: must be global, kel or a GUID such as 8BE4DF61-93CA-11D2-AA0D-00E098032B8C"},
    {"\"variables\": [{\"name\": \"ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJK\", \"hex\": \"00\"}]",
     "t.json: variables[0].name: is longer than 40 characters"},
    {"\"variables\": [{\"name\": \"A\", \"hex\": \"00\"}, {\"name\": \"A\", \"guid\": \"global\", \"uint8\": [1]}]",
     "t.json: variables[1].name: \"A\" is already variables[0]"},
    {"\"variables\": [{\"name\": \"Boot0001\", \"loadOption\": {\"description\": \"\xF0\x9F\x98\x80\"}}]",
     "t.json: variables[0].loadOption.description: must be text without NUL and without characters above U+FFFF"},
    {"\"variables\": [{\"name\": \"Boot0001\", \"loadOption\": {\"path\": \"\"}}]",
     "t.json: variables[0].loadOption.path: unknown key"},
    {"\"variables\": [{\"name\": \"Boot0001\", \"loadOption\": {\"devicePath\": \"\"}}]",
     "t.json: variables[0].loadOption.devicePath: is empty; a load option needs a device path (\"7FFF0400\" ends one), "
     "or give the variable as hex"},
    {"\"passwords\": {\"admin\": {}}", "t.json: passwords.admin: needs exactly one of \"plain\" and \"hash\""},
    {"\"passwords\": {\"poweron\": {\"hash\": \"abc\"}}",
     "t.json: passwords.poweron.hash: is not a crypt(3) hash such as \"$y$...\" or \"$6$...\""},
    {"\"passwords\": {\"admin\": {\"plain\": \"\"}}",
     "t.json: passwords.admin.plain: must not be empty; write null for no password"},
    {"\"passwords\": {\"user\": null}", "t.json: passwords.user: unknown key"},
    {"\"flash\": {\"query\": \"maybe\"}", "t.json: flash.query: must be supported or unsupported"},
    {"\"flash\": {\"locked\": 1}", "t.json: flash.locked: must be true or false"},
    {"\"platform\": {\"failIoperm\": \"yes\"}", "t.json: platform.failIoperm: must be true or false"},
    {"\"platform\": {\"lockWaitSeconds\": 61}",
     "t.json: platform.lockWaitSeconds: must be from 0 to 60 (the wait on real hardware)"},
    {"\"platform\": {\"lockWaitSeconds\": -1}", "t.json: platform.lockWaitSeconds: negative numbers are not allowed"},
    {"\"faults\": [{\"sub\": 2}]", "t.json: faults[0]: needs \"rc\" or \"answer\""},
    {"\"faults\": [{\"sub\": 2, \"nth\": 0, \"rc\": \"0x1\"}]", "t.json: faults[0].nth: requests are counted from 1"},
    {"\"faults\": [{\"rc\": \"0x1\"}]", "t.json: faults[0].sub: missing: a fault names its sub-function"},
    {"\"faults\": [{\"sub\": 71, \"answer\": {\"len\": 1}}]", "t.json: faults[0].answer.len: unknown key"},
};

// A changed word, path or number in a message fails its row here, so a message and its row have to
// change together.
TEST(MachineFile, InvalidFilesGiveOneLineNamingFileAndPath) {
  for (const InvalidCase &C : kInvalid) {
    std::string Text = C.body[0] == '{' ? C.body : WithFormat(C.body);
    EXPECT_EQ(ParseError(Text), C.error) << Text;
  }
}

// The counted bounds at their limit and one past: options of an item, values
// of a raw record, the bytes of an item's name, the characters of a
// variable's name, the lock wait.
TEST(MachineFile, CountedBoundsAtTheLimitAndOnePast) {
  // The option values run from 0 to N - 1. Even 255 options end at value 254, which fits the
  // default width of one byte, so the refusal comes from the count and not from a value.
  auto Options = [](size_t N) {
    json O = json::array();
    for (size_t K = 0; K < N; K++) O.push_back({{"value", K}, {"text", "T"}});
    return json{{"items", {{{"name", "A"}, {"kind", "oneof"}, {"options", O}}}}};
  };
  // A raw record gives its values as they are, so 255 of them are the limit. The 254 options above
  // meet the same limit, because the item's default takes the first place in its values: 1 + 254 =
  // 255.
  auto Values = [](size_t N) {
    return json{
        {"items", {{{"name", "A"}, {"record", {{"opcode", 0x1C}, {"values", json(std::vector<int>(N, 1))}}}}}}};
  };
  // In nlohmann/json's brace lists a list of pairs that start with a string becomes an object. The
  // extra braces around it make the list of one item that "items" needs.
  auto ItemName = [](size_t N) { return json{{"items", {{{"name", std::string(N, 'n')}}}}}; };
  auto VariableName = [](size_t N) { return json{{"variables", {{{"name", std::string(N, 'V')}, {"hex", "00"}}}}}; };
  const struct {
    json Body;
    const char *Error; // "" where it is taken
  } Cases[] = {
      {Options(254), ""},
      {Options(255), "t.json: items[0].options: an item has at most 254 options"},
      {Values(255), ""},
      {Values(256), "t.json: items[0].record.values: a record holds at most 255 values"},
      {ItemName(63), ""},
      {ItemName(64), "t.json: items[0].name: is longer than 63 bytes"},
      {VariableName(40), ""},
      {VariableName(41), "t.json: variables[0].name: is longer than 40 characters"},
      {{{"platform", {{"lockWaitSeconds", 60}}}}, ""},
      {{{"platform", {{"lockWaitSeconds", 61}}}},
       "t.json: platform.lockWaitSeconds: must be from 0 to 60 (the wait on real hardware)"},
  };
  for (const auto &C : Cases) {
    json Doc = C.Body;
    // The builders above leave the format out. Without it the document would be refused for that
    // before the bound under test could matter.
    Doc["format"] = 1;
    Machine M;
    std::string Error;
    // An empty Error in the row means the document must load, and the next check then also
    // requires that a successful parse leaves no message behind.
    EXPECT_EQ(kelsim::ParseMachine(Doc, "t.json", M, Error), C.Error[0] == '\0') << Doc.dump().substr(0, 200);
    EXPECT_EQ(Error, C.Error) << Doc.dump().substr(0, 200);
  }
}

TEST(MachineFile, UnreadableOrMalformedFileNamesTheFile) {
  kelcfg_test::ScopedTempDir Dir;
  Machine M;
  std::string Error;
  EXPECT_FALSE(kelsim::LoadMachineFile(Dir.File("absent.json"), M, Error));
  EXPECT_EQ(Error, Dir.File("absent.json") + ": cannot open: No such file or directory");
  std::string Path = Dir.File("bad.json");
  FILE *F = fopen(Path.c_str(), "w");
  fputs("{\"format\": 1,\n \"items\": [}", F);
  fclose(F);
  EXPECT_FALSE(kelsim::LoadMachineFile(Path, M, Error));
  // rfind with position 0 can match only at the start of the string, so this is a prefix check.
  // The rest of the JSON library's wording is left open.
  EXPECT_EQ(Error.rfind(Path + ": not valid JSON: parse error at line 2", 0), 0u) << Error;
}

// A twin's structures are checked against the firmware part whichever of
// the two the file gives first.
TEST(MachineFile, TwinStructuresAgreeWithTheFirmwareInEitherOrder) {
  // The six bytes are one complete structure: type 0x7F, length 4, a two-byte handle and the two
  // NUL bytes that end its empty set of strings. It is the end-of-table structure, so there is no
  // tool table in it.
  const std::string Table = R"("smbios": {"structures": "7F0400000000"})",
                    NoTool = R"("firmware": {"toolTable": false})";
  // In the first round the structures stand before the toolTable false that permits them. A check
  // made as soon as the structures are read would refuse this order.
  for (const std::string &Body : {Table + ", " + NoTool, NoTool + ", " + Table}) {
    Machine M = Parse(WithFormat(Body));
    EXPECT_EQ(M.smbiosStructures, (std::vector<uint8_t>{0x7F, 0x04, 0x00, 0x00, 0x00, 0x00})) << Body;
  }
  // An explicit true is refused with the same message as a file that leaves toolTable out, since
  // true is the default.
  EXPECT_EQ(ParseError(WithFormat(Table + R"(, "firmware": {"toolTable": true})")),
            "t.json: smbios.structures: hold no tool table; say so with firmware.toolTable false");
}

// Strings follow C: 0x or 0X for hexadecimal and a leading 0 for octal, so "037" is 3 * 8 + 7 =
// 31. A plain JSON number is taken up to 2^53, and larger ones need a string.
TEST(MachineFile, NumbersInCNotation) {
  const struct {
    const char *text;
    uint64_t value;
  } kCases[] = {{"31", 31},
                {"\"31\"", 31},
                {"\"0x1F\"", 31},
                {"\"0X1f\"", 31},
                {"\"037\"", 31},
                {"\"0\"", 0},
                {"9007199254740992", 1ULL << 53},
                {"\"0xFFFFFFFFFFFFFFFF\"", ~0ULL}};
  for (const auto &C : kCases) {
    // The number under test is the max of an item 8 bytes wide, so that even the largest 64-bit
    // value is within the item's range.
    Machine M =
        Parse(WithFormat(std::string("\"items\": [{\"kind\": \"numeric\", \"width\": 8, \"max\": ") + C.text + "}]"));
    ASSERT_EQ(M.items.size(), 1u) << C.text;
    // A numeric item holds default, min and max in this order; the two left out are 0.
    EXPECT_EQ(M.items[0].values, (std::vector<uint64_t>{0, 0, C.value})) << C.text;
  }
}

// An empty item is a one-byte oneof with no options, so its values hold just the default. A
// numeric item's max defaults to the largest value of its width, 0xFFFF for two bytes, and an
// ordered list starts out in the order of its options.
TEST(MachineFile, DefaultsOfLeftOutKeys) {
  Machine M = Parse(WithFormat("\"items\": [{}, {\"kind\": \"numeric\", \"width\": 2}, {\"kind\": \"orderedlist\", "
                               "\"options\": [{\"value\": 3}, {\"value\": 1}]}]"));
  EXPECT_EQ(M.firmware.swSmiPort, 0xB2u);
  EXPECT_EQ(M.firmware.mailboxAddress, 0x7E000000u);
  EXPECT_EQ(M.firmware.mailboxSize, 4124u);
  EXPECT_TRUE(M.firmware.toolTable);
  EXPECT_FALSE(M.flash.locked);
  EXPECT_TRUE(M.flash.querySupported);
  EXPECT_FALSE(M.passwords.admin.set);
  ASSERT_EQ(M.items.size(), 3u);
  EXPECT_EQ(M.items[0].opcode, 0x05);
  EXPECT_EQ(M.items[0].dataType, 0);
  EXPECT_EQ(M.items[0].values, std::vector<uint64_t>{0});
  EXPECT_EQ(M.items[1].values, (std::vector<uint64_t>{0, 0, 0xFFFF})); // default, min, max
  EXPECT_EQ(M.items[2].values, (std::vector<uint64_t>{0, 3, 1}));
  EXPECT_EQ(M.items[2].value, (std::vector<uint64_t>{3, 1})); // options in order
  // An ordered list keeps one string for each option even where the file gives no text, so the
  // strings stay in step with the options. The checkbox without texts in the next test has no
  // strings at all.
  EXPECT_EQ(M.items[2].optionStrings, (std::vector<std::string>{"", ""}));
}

// The first entry of values is the default and the options follow in file order. The width is held
// as dataType: 1 byte is 0, 2 bytes is 1 and 4 bytes is 2.
TEST(MachineFile, ItemKindsGiveTheirOptionRecords) {
  Machine M = Parse(WithFormat(R"("items": [
    {"name": "Ht", "text": "Hyper-Threading", "kind": "oneof", "default": 1,
     "options": [{"value": 0, "text": "Off"}, {"value": 1, "text": "On"}]},
    {"name": "Cb", "kind": "checkbox", "width": 4, "default": 1, "options": [0, {"value": "0x1"}], "value": 0},
    {"name": "Order", "kind": "orderedlist", "width": 2, "options": [{"value": 2, "text": "B"}, {"value": 1, "text": "A"}],
     "value": [1, 2]},
    {"name": "Raw", "record": {"opcode": "0x1C", "dataType": 5, "values": [1, 2]}, "value": 7}
  ])"));
  ASSERT_EQ(M.items.size(), 4u);
  const kelsim::Item &Ht = M.items[0];
  EXPECT_EQ(Ht.name, "Ht");
  EXPECT_EQ(Ht.text, "Hyper-Threading");
  EXPECT_EQ(Ht.values, (std::vector<uint64_t>{1, 0, 1}));
  EXPECT_EQ(Ht.optionStrings, (std::vector<std::string>{"Off", "On"}));
  // The file gives no value for this item, so it starts at its default of 1.
  EXPECT_EQ(Ht.value, std::vector<uint64_t>{1});
  EXPECT_EQ(M.items[1].opcode, 0x06);
  EXPECT_EQ(M.items[1].dataType, 2);
  EXPECT_EQ(M.items[1].values, (std::vector<uint64_t>{1, 0, 1}));
  EXPECT_TRUE(M.items[1].optionStrings.empty());
  EXPECT_EQ(M.items[1].value, std::vector<uint64_t>{0});
  EXPECT_EQ(M.items[2].opcode, 0x23);
  EXPECT_EQ(M.items[2].dataType, 1);
  EXPECT_EQ(M.items[2].values, (std::vector<uint64_t>{0, 2, 1}));
  // The current order of the list is separate from the order of its options, which stays 2, 1 in
  // values.
  EXPECT_EQ(M.items[2].value, (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(M.items[3].opcode, 0x1C);
  EXPECT_EQ(M.items[3].dataType, 5);
  // A raw record gets no default put in front, and the item's value of 7 is taken although the
  // record's values are 1 and 2.
  EXPECT_EQ(M.items[3].values, (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(M.items[3].value, std::vector<uint64_t>{7});
}

// The three ways to write an area mean different things: hex digits replace its bytes, an empty
// string replaces them with none, and null sets failSize. An area that is left out is not marked
// present.
TEST(MachineFile, AreaOverrides) {
  Machine M = Parse(WithFormat(R"("areas": {"names": "410042", "options": "", "texts": null})"));
  EXPECT_TRUE(M.areas.names.present);
  EXPECT_EQ(M.areas.names.bytes, (std::vector<uint8_t>{0x41, 0x00, 0x42}));
  EXPECT_TRUE(M.areas.options.present);
  EXPECT_FALSE(M.areas.options.failSize);
  EXPECT_TRUE(M.areas.options.bytes.empty());
  EXPECT_TRUE(M.areas.texts.failSize);
  EXPECT_FALSE(M.areas.optionStrings.present);
}

// The ascii form adds a NUL at the end, and uint16 puts the low byte first, so 0x1234 becomes 34
// 12. In a load option the two bytes after the attributes count the device path alone: 4 for the
// default end node, 2 for "0102". The optional data after the path is not counted.
TEST(MachineFile, VariableDataForms) {
  const struct {
    const char *variable;
    std::vector<uint8_t> data;
  } kCases[] = {
      {R"("hex": "00A1ff")", {0x00, 0xA1, 0xFF}},
      {R"("ascii": "en-US")", {'e', 'n', '-', 'U', 'S', 0}},
      {R"("uint16": [1, "0x1234"])", {0x01, 0x00, 0x34, 0x12}},
      {R"("uint8": [0, 133])", {0x00, 0x85}},
      // Attributes, FilePathListLength, "Ab" and its terminator, the end-of-path node.
      {R"("loadOption": {"attributes": 1, "description": "Ab"})",
       {1, 0, 0, 0, 4, 0, 'A', 0, 'b', 0, 0, 0, 0x7F, 0xFF, 0x04, 0x00}},
      {R"("loadOption": {"attributes": "0x9", "description": "é", "devicePath": "0102", "optionalData": "FFEE"})",
       {9, 0, 0, 0, 2, 0, 0xE9, 0, 0, 0, 0x01, 0x02, 0xFF, 0xEE}},
  };
  for (const auto &C : kCases) {
    Machine M = Parse(WithFormat(std::string("\"variables\": [{\"name\": \"V\", ") + C.variable + "}]"));
    ASSERT_EQ(M.variables.size(), 1u) << C.variable;
    EXPECT_EQ(M.variables[0].data, C.data) << C.variable;
  }
}

// The three variables share the name "A" and are accepted because their GUIDs differ; a name
// counts as taken only together with its GUID. Where the file is silent the GUID is the global one
// and the attributes are 7.
TEST(MachineFile, VariableGuidsAttributesAndReadOnly) {
  Machine M = Parse(WithFormat(R"("variables": [
    {"name": "A", "hex": "00"},
    {"name": "A", "guid": "kel", "attributes": 3, "readOnly": true, "hex": "00"},
    {"name": "A", "guid": "0123abcd-4567-89AB-cdef-0123456789ab", "hex": "00"}])"));
  ASSERT_EQ(M.variables.size(), 3u);
  const uint8_t kGlobal[16] = {0x61, 0xDF, 0xE4, 0x8B, 0xCA, 0x93, 0xD2, 0x11,
                               0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C};
  const uint8_t kKel[16] = {0x21, 0x9E, 0x3A, 0x5C, 0x44, 0x7B, 0x0E, 0x4D,
                            0xA1, 0xF6, 0x2E, 0x8D, 0x0B, 0x7C, 0x4A, 0x93};
  // The first three fields of a GUID are stored low byte first and the last eight bytes as
  // written, so 0123abcd becomes CD AB 23 01 while cdef stays CD EF. Upper and lower case digits
  // may be mixed.
  const uint8_t kOther[16] = {0xCD, 0xAB, 0x23, 0x01, 0x67, 0x45, 0xAB, 0x89,
                              0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB};
  EXPECT_EQ(memcmp(&M.variables[0].guid, kGlobal, 16), 0);
  EXPECT_EQ(M.variables[0].attributes, 7u);
  EXPECT_FALSE(M.variables[0].readOnly);
  EXPECT_EQ(memcmp(&M.variables[1].guid, kKel, 16), 0);
  EXPECT_EQ(M.variables[1].attributes, 3u);
  EXPECT_TRUE(M.variables[1].readOnly);
  EXPECT_EQ(memcmp(&M.variables[2].guid, kOther, 16), 0);
  // Comparing addresses shows that FindVariable returns the entry inside M and not a copy, and
  // that it picks the one with the right GUID among three of the same name. The name is matched
  // with its case.
  EXPECT_EQ(kelsim::FindVariable(M, "A", kelsim::kKelVariableGuid), &M.variables[1]);
  EXPECT_EQ(kelsim::FindVariable(M, "a", kelsim::kKelVariableGuid), nullptr);
}

// The saved form is chosen from a variable's name, GUID and bytes, not from the form the file
// used: BootOrder comes in as hex and goes out as uint16, while BootNext does the opposite. Data
// that does not fit the readable form stays hex, so that no byte is lost.
TEST(MachineFile, SavedVariableForms) {
  Machine M = Parse(WithFormat(R"("variables": [
    {"name": "Boot0001", "loadOption": {"attributes": 9, "description": "PXE", "devicePath": "7FFF0400", "optionalData": "AB"}},
    {"name": "Boot0002", "hex": "0100000004"},
    {"name": "Boot0003", "guid": "kel", "loadOption": {}},
    {"name": "BootOrder", "hex": "01000200"},
    {"name": "BootNext", "uint16": [1]},
    {"name": "UefiBootGroupOrder", "guid": "kel", "hex": "0001"},
    {"name": "PlatformLang", "hex": "656E00"},
    {"name": "PlatformLangCodes", "hex": "610062"},
    {"name": "Custom", "guid": "0123ABCD-4567-89AB-CDEF-0123456789AB", "ascii": "x"}])"));
  json V = kelsim::MachineToJson(M)["variables"];
  ASSERT_EQ(V.size(), 9u);
  EXPECT_EQ(V[0], json::parse(R"({"name": "Boot0001", "guid": "global", "attributes": 7,
      "loadOption": {"attributes": 9, "description": "PXE", "devicePath": "7FFF0400", "optionalData": "AB"}})"));
  EXPECT_EQ(V[1]["hex"], "0100000004");               // cut short: not a load option
  // An empty loadOption becomes attributes 1, path length 4, the two-byte terminator of an empty
  // description and the end node: 01000000 0400 0000 7FFF0400.
  EXPECT_EQ(V[2]["hex"], "01000000040000007FFF0400"); // not the global GUID
  EXPECT_EQ(V[2]["guid"], "kel");
  EXPECT_EQ(V[3]["uint16"], json::parse("[1, 2]"));
  EXPECT_EQ(V[4]["hex"], "0100");
  EXPECT_EQ(V[5]["uint8"], json::parse("[0, 1]"));
  // The final NUL is left out of the text, as reading the ascii form adds it again.
  EXPECT_EQ(V[6]["ascii"], "en");
  EXPECT_EQ(V[7]["hex"], "610062"); // two texts
  EXPECT_EQ(V[8]["guid"], "0123ABCD-4567-89AB-CDEF-0123456789AB");
  // Outside the known names the ascii form is not remembered: "x" and its NUL come back as 7800.
  EXPECT_EQ(V[8]["hex"], "7800");
}

// The plain text is turned into a hash while the file is loaded, so from then on the machine and
// what is saved from it carry the hash. The null for poweron means that no password is set.
TEST(MachineFile, PlainPasswordIsHashedAndNeverWrittenBack) {
  kelcfg_test::ScopedTempDir Dir;
  std::string Profile = Dir.File("profile.json");
  FILE *F = fopen(Profile.c_str(), "w");
  fputs(R"({"format": 1, "passwords": {"admin": {"plain": "Secret-Pw1"}, "poweron": null}})", F);
  fclose(F);
  Machine M;
  std::string Error;
  ASSERT_TRUE(kelsim::LoadMachineFile(Profile, M, Error)) << Error;
  ASSERT_TRUE(M.passwords.admin.set);
  EXPECT_FALSE(M.passwords.poweron.set);
  EXPECT_EQ(M.passwords.admin.hash[0], '$');
  // The hash is tested through CheckPasswordHash and not against a fixed string. The second check
  // shows that a different password is turned down, which a function that accepts everything would
  // fail.
  EXPECT_TRUE(kelsim::CheckPasswordHash("Secret-Pw1", M.passwords.admin.hash));
  EXPECT_FALSE(kelsim::CheckPasswordHash("Secret-Pw2", M.passwords.admin.hash));

  std::string Saved = Dir.File("machine.json");
  ASSERT_TRUE(kelsim::SaveMachineFile(Saved, M, Error)) << Error;
  std::string Text = kelcfg_test::ReadFile(Saved);
  // The search covers the saved text as a whole, so the password would be found under an
  // unexpected key as well.
  EXPECT_EQ(Text.find("Secret-Pw1"), std::string::npos);
  EXPECT_EQ(Text.find("plain"), std::string::npos);
  json Passwords = json::parse(Text)["passwords"];
  // The password that is not set is written as an explicit null and not left out.
  EXPECT_EQ(Passwords, (json{{"admin", {{"hash", M.passwords.admin.hash}}}, {"poweron", nullptr}}));
}

// The function returns void so that the ASSERT macros can leave it. They end just this function,
// which is enough because the tests that call it do nothing afterwards.
void ExpectRoundTrip(const std::string &Profile) {
  json Doc;
  std::string Error;
  ASSERT_TRUE(kelsim::BuiltinProfile(Profile, Doc, Error)) << Error;
  Machine First;
  ASSERT_TRUE(kelsim::ParseMachine(Doc, Profile, First, Error)) << Error;
  // A value the firmware changed must come back too.
  for (kelsim::Item &I : First.items) {
    // Swapping two elements keeps the list the same length with the same elements, so the changed
    // machine is still one that loads.
    if (I.opcode == 0x23 && I.value.size() > 1) std::swap(I.value[0], I.value[1]);
    // For a numeric item values[2] is its max, the largest value that the loader accepts for it.
    if (I.opcode == 0x07) I.value[0] = I.values[2];
  }
  kelcfg_test::ScopedTempDir Dir;
  std::string Path = Dir.File("machine.json");
  ASSERT_TRUE(kelsim::SaveMachineFile(Path, First, Error)) << Error;
  Machine Second;
  ASSERT_TRUE(kelsim::LoadMachineFile(Path, Second, Error)) << Error;
  // A field that MachineToJson dropped would be absent on both sides and pass here. The loops
  // below therefore compare the items and variables themselves.
  EXPECT_EQ(kelsim::MachineToJson(First), kelsim::MachineToJson(Second));
  ASSERT_EQ(First.items.size(), Second.items.size());
  for (size_t K = 0; K < First.items.size(); K++) {
    EXPECT_EQ(First.items[K].values, Second.items[K].values) << K;
    EXPECT_EQ(First.items[K].value, Second.items[K].value) << K;
    EXPECT_EQ(First.items[K].optionStrings, Second.items[K].optionStrings) << K;
  }
  ASSERT_EQ(First.variables.size(), Second.variables.size());
  for (size_t K = 0; K < First.variables.size(); K++) {
    EXPECT_EQ(First.variables[K].data, Second.variables[K].data) << First.variables[K].name;
    EXPECT_EQ(First.variables[K].attributes, Second.variables[K].attributes) << First.variables[K].name;
  }
}

TEST(MachineFile, SaveLoadRoundTripOfDemo) { ExpectRoundTrip("demo"); }
TEST(MachineFile, SaveLoadRoundTripOfSynthetic) { ExpectRoundTrip("synthetic:1000"); }

// Saving has to keep the spelling too: "0xB2" and "nth": "2" stay strings. Zeros that were given,
// such as count and lockWaitSeconds, must not vanish as if they were defaults. The rc lies above
// 2^53 and can be written only as a string.
TEST(MachineFile, RoundTripKeepsFirmwareFaultsAndPlatformAsWritten) {
  const std::string Text = WithFormat(R"("importedFrom": "server.dump",
    "firmware": {"swSmiPort": "0xB2", "smbiosEntry": "legacy64", "systabText": "SMBIOS={SMBIOS}\n"},
    "areas": {"names": "4100", "texts": null},
    "flash": {"locked": true, "query": "unsupported"},
    "platform": {"failMmap": 2, "failIoperm": true, "lockWaitSeconds": 0},
    "faults": [{"sub": 71, "nth": "2", "count": 0, "rc": "0x8000000000000005"}, {"sub": 2, "answer": {"areaSize": 4097}}])");
  Machine First = Parse(Text);
  json Saved = kelsim::MachineToJson(First);
  EXPECT_EQ(Saved["firmware"], json::parse(Text)["firmware"]);
  EXPECT_EQ(Saved["faults"], json::parse(Text)["faults"]);
  EXPECT_EQ(Saved["importedFrom"], "server.dump");
  // Parsing the saved text and saving again must give the same document, so one save already
  // reaches the final form. The field checks below then show that the values were understood and
  // not merely copied through.
  Machine Second = Parse(Saved.dump());
  EXPECT_EQ(kelsim::MachineToJson(Second), Saved);
  EXPECT_EQ(Second.firmware.smbiosEntry, kelsim::SmbiosEntry::Legacy64);
  EXPECT_TRUE(Second.flash.locked);
  EXPECT_FALSE(Second.flash.querySupported);
  EXPECT_EQ(Second.platform.failMmap, 2u);
  EXPECT_TRUE(Second.platform.failIoperm);
  EXPECT_EQ(Second.platform.lockWaitSeconds, 0u);
  EXPECT_EQ(Saved["platform"], json::parse(Text)["platform"]);
  ASSERT_EQ(Second.faults.size(), 2u);
  EXPECT_EQ(Second.faults[0].nth, 2u);
  EXPECT_EQ(Second.faults[0].count, 0u);
  EXPECT_EQ(Second.faults[0].rc, 0x8000000000000005ULL);
  EXPECT_EQ(Second.faults[1].answerAreaSize, 4097u);
  EXPECT_TRUE(Second.areas.texts.failSize);
  EXPECT_EQ(Second.areas.names.bytes, (std::vector<uint8_t>{0x41, 0x00}));
}

// A save writes a temporary file beside the target and renames it into place. The directory
// listing is compared as a whole, so a leftover under any name would show.
TEST(MachineFile, AtomicSaveReplacesTheFileAndLeavesNoTemporary) {
  kelcfg_test::ScopedTempDir Dir;
  std::string Path = Dir.File("machine.json");
  std::string Error;
  Machine M = Parse(WithFormat("\"items\": [{\"name\": \"First\"}]"));
  ASSERT_TRUE(kelsim::SaveMachineFile(Path, M, Error)) << Error;
  // The changed value tells the second save from the first; with equal contents a save that did
  // nothing would pass.
  M.items[0].value[0] = 1;
  ASSERT_TRUE(kelsim::SaveMachineFile(Path, M, Error)) << Error;
  EXPECT_EQ(Entries(Dir.path()), std::vector<std::string>{"machine.json"});
  EXPECT_EQ(json::parse(kelcfg_test::ReadFile(Path))["items"][0]["value"], 1);

  std::string Missing = Dir.File("no/machine.json");
  // The temporary file is made in the target's own directory, so a directory that does not exist
  // already fails there, before anything is written. The message names the target, not the
  // temporary file.
  EXPECT_FALSE(kelsim::SaveMachineFile(Missing, M, Error));
  EXPECT_EQ(Error, Missing + ": cannot create a temporary file beside it: No such file or directory");
  // The failed save leaves the directory with the earlier file and nothing else.
  EXPECT_EQ(Entries(Dir.path()), std::vector<std::string>{"machine.json"});
}

// A save killed before its rename leaves its temporary file; the next save
// of the machine removes it, and nothing else: not a live save's file (its
// flock held), not a link, a directory or another machine's file, not a name
// that only looks like the pattern.
TEST(MachineFile, ASaveRemovesTheLeftoversOfKilledSavesOnly) {
  kelcfg_test::ScopedTempDir Dir;
  std::string Path = Dir.File("machine.json"), Error;
  Machine M = Parse(WithFormat("\"items\": [{\"name\": \"First\"}]"));
  ASSERT_TRUE(kelsim::SaveMachineFile(Path, M, Error)) << Error;
  // A leftover's name is the machine file's name, ".tmp." and exactly six letters or digits. Three
  // or seven characters do not match, nor do '-' and '_', nor an X where the dot belongs. The
  // first two names are true leftovers and are the ones that must go.
  for (const char *Name :
       {"machine.json.tmp.a1B2c3", "machine.json.tmp.ZZZZZZ", "machine.json.tmp.live00", "machine.json.tmp.abc",
        "machine.json.tmp.abcdefg", "machine.json.tmp.ab-d_f", "other.json.tmp.a1B2c3", "machine.jsonXtmp.a1B2c3"})
    kelcfg_test::WriteFile(Dir.File(Name), "{\"format\": 1}");
  // The link's name fits the pattern and it points at another machine's file, so both the link and
  // the file behind it have to be there at the end.
  ASSERT_EQ(symlink(Dir.File("other.json.tmp.a1B2c3").c_str(), Dir.File("machine.json.tmp.link00").c_str()), 0);
  ASSERT_EQ(mkdir(Dir.File("machine.json.tmp.dir000").c_str(), 0700), 0);
  int Live = open(Dir.File("machine.json.tmp.live00").c_str(), O_RDONLY);
  ASSERT_GE(Live, 0);
  // A flock lock belongs to the open file description, so a second open of the same file meets it
  // even within one process. That lets the test play the live save itself.
  ASSERT_EQ(flock(Live, LOCK_EX), 0);

  M.items[0].value[0] = 1;
  ASSERT_TRUE(kelsim::SaveMachineFile(Path, M, Error)) << Error;
  // The lock has to last until the save has returned. Closed earlier, live00 would be a leftover
  // like the others and be removed.
  close(Live);
  const std::vector<std::string> Kept = {"machine.json",
                                         "machine.json.tmp.ab-d_f",
                                         "machine.json.tmp.abc",
                                         "machine.json.tmp.abcdefg",
                                         "machine.json.tmp.dir000",
                                         "machine.json.tmp.link00",
                                         "machine.json.tmp.live00",
                                         "machine.jsonXtmp.a1B2c3",
                                         "other.json.tmp.a1B2c3"};
  std::vector<std::string> Found = Entries(Dir.path());
  // Kept is written in byte order, so the names found are sorted before the comparison.
  std::sort(Found.begin(), Found.end());
  EXPECT_EQ(Found, Kept);
  EXPECT_EQ(kelcfg_test::ReadFile(Dir.File("other.json.tmp.a1B2c3")), "{\"format\": 1}");
}

} // namespace

namespace {

// What the JSON library makes of Text, read as a tree and then as a machine:
// the reference the file reader, which never builds that tree, must match.
std::string TreeReading(const std::string &Text, const std::string &Origin, json &Saved) {
  // Saved is set only when Text loads. Otherwise the result is the message that the file reader is
  // expected to give, and an empty result means success.
  json Doc;
  try {
    Doc = json::parse(Text);
  } catch (const json::exception &E) {
    std::string What = E.what();
    // The library puts a tag in square brackets in front of its message. Skipping the "] " and the
    // two characters it takes leaves the plain text that kelsim's message carries.
    return Origin + ": not valid JSON: " + What.substr(What.find("] ") + 2);
  }
  Machine M;
  std::string Error;
  if (!kelsim::ParseMachine(Doc, Origin, M, Error)) return Error;
  Saved = kelsim::MachineToJson(M);
  return "";
}

} // namespace

TEST(MachineFile, FileIsReadAsTheJsonLibraryReadsIt) {
  // The 3000 nested lists sit under an unknown key. They still have to be read to their end, since
  // a syntax error behind them would come first.
  const std::string Deep = std::string(3000, '[') + std::string(3000, ']');
  // The text is a std::string because one row holds a NUL byte and gives its length, 23,
  // explicitly. Whole numbers outside the 64-bit range, such as 18446744073709551616, become
  // floating point in the library and so fail as "must be a whole number", while
  // -9223372036854775808 still fits and is refused for its sign.
  const struct {
    std::string text;
    const char *error; // after "PATH: "; "" when the file loads; "syntax" for the library's own message
  } kCases[] = {
      // A key given twice counts as its last mention, in an item and at the top.
      {R"({"format": 1, "items": [{"name": "A", "name": "B", "value": 1, "value": 0}]})", ""},
      {R"({"format": 1, "items": [{"width": 3}], "items": [{"name": "B"}]})", ""},
      {R"({"format": 1, "items": [{"name": "B"}], "items": [{"width": 3}]})", "items[0].width: must be 1, 2, 4 or 8"},
      {R"({"format": 1, "items": [{"name": "B"}], "items": {}})", "items: must be a list"},
      // Of several problems: unknown keys first, the first in byte order; then
      // the parts in their order, whatever the file's.
      {R"({"zeta": 1, "format": 1, "alpha": 2, "items": [{"width": 3}]})", "alpha: unknown key"},
      {R"({"faults": [{"sub": 2}], "format": 1, "variables": [{"hex": "00"}], "items": [{"width": 3}]})",
       "items[0].width: must be 1, 2, 4 or 8"},
      {R"({"faults": [{"sub": 2}], "variables": [{"hex": "00"}]})",
       "format: missing: a machine file starts with \"format\": 1"},
      {R"({"format": 1, "items": [{"width": 3}, {"name": 7}]})", "items[0].width: must be 1, 2, 4 or 8"},
      {"[1, 2]", "must be an object"},
      // A syntax error anywhere comes before any other problem.
      {R"({"format": 1, "items": [{"width": 3}], "zz": tru})", "syntax"},
      {R"({"format": 1, "items": [{"name": "A"},]})", "syntax"},
      {R"({"format": 01})", "syntax"},
      {"", "syntax"},
      {"{\"format\": 1,\n \"items\": [{\"name\": \"\xC3\x28\"}]}", "syntax"},   // not UTF-8
      {"{\"format\": 1, \"items\": [{\"name\": \"\xE0\x80\xAF\"}]}", "syntax"}, // overlong
      {"{\"format\": 1, \"items\": [{\"name\": \"\xED\xA0\x80\"}]}", "syntax"}, // a surrogate
      {R"({"format": 1, "items": [{"name": "\ud83d"}]})", "syntax"},            // a high surrogate alone
      {R"({"format": 1, "items": [{"name": "\ude00x"}]})", "syntax"},           // a low surrogate alone
      {"{\"format\": 1, \"items\": [{\"name\": \"a\tb\"}]}", "syntax"},         // a raw control character
      {"{\"format\": 1, \"x\": " + Deep + "}", "x: unknown key"},               // nested deep, read all the same
      {"\xEF\xBB\xBF{\"format\": 1}", ""},                                      // a byte order mark
      {"\xEF\xBB{\"format\": 1}", "syntax"},
      {std::string("{\"format\": 1}\n\0trailing", 23), ""}, // a NUL byte ends the text
      {R"({"format": 1, "items": [{"name": "A\u00e9\ud83d\ude00\"\\\/\b\f\n\r\t", "text": "\u0001"}]})", ""},
      {R"({"format": 1, "items": [{"name": "A\u0000"}]})", "items[0].name: must not hold a NUL character"},
      {" \t\r\n{ \"format\" : 1 , \"items\" : [ { \"name\" : \"A\" } , { } ] } \n", ""},
      {R"({"format": -0})", "format: version 0 is not supported (this kelsim reads 1)"},
      {R"({"format": 1e0})", "format: must be a whole number"},
      {R"({"format": 18446744073709551616})", "format: must be a whole number"},
      {R"({"format": -9223372036854775808})", "format: negative numbers are not allowed"},
      {R"({"format": -9223372036854775809})", "format: must be a whole number"},
      {R"({"format": 1, "x": -2e400})", "not valid JSON: number overflow parsing '-2e400'"},
      {R"({"format": 1, "items": [{"width": 8, "default": 9999999999999999999}]})",
       "items[0].default: numbers above 2^53 must be written as strings, such as \"0x8AC7230489E7FFFF\""},
      {R"({"format": 1, "it\u0065ms": [{"name": "Escaped"}], "\u00e9": 1})", "\xC3\xA9: unknown key"},
  };
  kelcfg_test::ScopedTempDir Dir;
  const std::string Path = Dir.File("m.json");
  for (const auto &C : kCases) {
    kelcfg_test::WriteFile(Path, C.text);
    json Reference;
    // There are two steps: the table is checked against the library's reading, then the file
    // reader against that reading. A failure in the first means the table or the library has
    // changed, not the reader.
    std::string Expected = TreeReading(C.text, Path, Reference);
    if (std::string(C.error) == "syntax")
      EXPECT_EQ(Expected.rfind(Path + ": not valid JSON: parse error at ", 0), 0u) << C.text << "\n" << Expected;
    else
      EXPECT_EQ(Expected, *C.error ? Path + ": " + C.error : "") << C.text;
    Machine M;
    std::string Error;
    bool Loaded = kelsim::LoadMachineFile(Path, M, Error);
    EXPECT_EQ(Loaded, Expected.empty()) << C.text;
    // The whole message is compared, also for the rows marked "syntax", so the file reader has to
    // give the library's wording and position exactly.
    EXPECT_EQ(Loaded ? "" : Error, Expected) << C.text;
    if (Loaded) {
      EXPECT_EQ(kelsim::MachineToJson(M), Reference) << C.text;
    }
  }
}

// The first save fixes the form, and loading and saving again must not change a byte. The numbers,
// key order and layout that the saver writes are therefore also what it writes for an item it has
// read.
TEST(MachineFile, FileKelsimWroteIsWrittenBackByteForByte) {
  kelcfg_test::ScopedTempDir Dir;
  for (const char *Profile : {"demo", "synthetic:300"}) {
    Machine M;
    std::string Error;
    ASSERT_TRUE(kelsim::LoadProfile(Profile, M, Error)) << Error;
    const std::string First = Dir.File("first.json"), Second = Dir.File("second.json");
    ASSERT_TRUE(kelsim::SaveMachineFile(First, M, Error)) << Error;
    Machine Loaded;
    ASSERT_TRUE(kelsim::LoadMachineFile(First, Loaded, Error)) << Error;
    ASSERT_TRUE(kelsim::SaveMachineFile(Second, Loaded, Error)) << Error;
    const std::string Text = kelcfg_test::ReadFile(First);
    EXPECT_EQ(kelcfg_test::ReadFile(Second), Text) << Profile;

    // A value the firmware changed changes that item's line and no other byte.
    kelsim::Item &Changed = Loaded.items[1];
    // The steps below change value[0] as the item's one value, so the second item of both profiles
    // has to be something other than an ordered list.
    ASSERT_FALSE(kelsim::IsOrderedList(Changed)) << Profile;
    // The line is taken before the value changes, because it is what will be searched for in the
    // old text.
    std::string Line = kelsim::MachineToJson(Loaded)["items"][1].dump();
    // XOR with 1 gives a different value whatever the old one was: 0 becomes 1 and 1 becomes 0.
    Changed.value[0] ^= 1;
    std::string NewLine = kelsim::MachineToJson(Loaded)["items"][1].dump();
    ASSERT_TRUE(kelsim::SaveMachineFile(Second, Loaded, Error)) << Error;
    std::string Expected = Text;
    // An item stands on a line of its own as compact JSON after four blanks. The comma is there
    // because item 1 is not the last one.
    ASSERT_NE(Expected.find("\n    " + Line + ",\n"), std::string::npos) << Profile << ": " << Line;
    // The 5 skips the line break and the four blanks, so that just the item's own text is
    // replaced.
    Expected.replace(Expected.find("\n    " + Line + ",\n") + 5, Line.size(), NewLine);
    EXPECT_EQ(kelcfg_test::ReadFile(Second), Expected) << Profile;
  }
}

// An item written by hand keeps the keys and spellings it came with, such as "kind": 7 and "max":
// "0x10", and defaults for other keys are not filled in. The layout becomes kelsim's own: one
// line, no blanks, keys in sorted order, and a value added where there was none.
TEST(MachineFile, ItemWrittenByHandIsSavedInItsOwnForm) {
  kelcfg_test::ScopedTempDir Dir;
  const std::string Path = Dir.File("m.json"), Saved = Dir.File("saved.json");
  kelcfg_test::WriteFile(Path, R"({"format": 1, "items": [
    {"name": "Hand", "kind": 7, "width": 8, "max": "0x10", "value": "0x3"},
    {"name": "Box", "kind": "checkbox", "options": [{"value": 0, "text": "Off"}, 1]},
    {"value":0,"name":"Unsorted"}]})");
  Machine M;
  std::string Error;
  ASSERT_TRUE(kelsim::LoadMachineFile(Path, M, Error)) << Error;
  // The new value is written as the plain number 4, although the file had a string there.
  M.items[0].value[0] = 4;
  ASSERT_TRUE(kelsim::SaveMachineFile(Saved, M, Error)) << Error;
  std::string Text = kelcfg_test::ReadFile(Saved);
  EXPECT_NE(Text.find("\n    {\"kind\":7,\"max\":\"0x10\",\"name\":\"Hand\",\"value\":4,\"width\":8},\n"),
            std::string::npos)
      << Text;
  EXPECT_NE(Text.find("\n    {\"kind\":\"checkbox\",\"name\":\"Box\",\"options\":[{\"text\":\"Off\",\"value\":0},1],"
                      "\"value\":0}"),
            std::string::npos)
      << Text;
  // This is the last item, so its line ends without a comma.
  EXPECT_NE(Text.find("\n    {\"name\":\"Unsorted\",\"value\":0}\n"), std::string::npos) << Text;
}

// With a callback the items are handed over one by one and not collected in the machine, so a
// large file need not be held as a whole. Everything else still ends up in Rest.
TEST(MachineFile, ItemsCanBeReadOneAtATime) {
  kelcfg_test::ScopedTempDir Dir;
  Machine Whole;
  std::string Error;
  ASSERT_TRUE(kelsim::LoadProfile("demo", Whole, Error)) << Error;
  const std::string Path = Dir.File("m.json");
  ASSERT_TRUE(kelsim::SaveMachineFile(Path, Whole, Error)) << Error;
  // Whole is read back from the file so that both sides of the comparison come from the same text.
  // The load replaces what the machine held before, as the equal item counts below show.
  ASSERT_TRUE(kelsim::LoadMachineFile(Path, Whole, Error)) << Error;
  Machine Rest;
  std::vector<kelsim::Item> Items;
  ASSERT_TRUE(kelsim::LoadMachineFile(Path, Rest, Error, [&](kelsim::Item &&I) { Items.push_back(std::move(I)); }))
      << Error;
  EXPECT_TRUE(Rest.items.empty());
  ASSERT_EQ(Items.size(), Whole.items.size());
  for (size_t K = 0; K < Items.size(); K++) {
    EXPECT_EQ(Items[K].name, Whole.items[K].name);
    EXPECT_EQ(Items[K].values, Whole.items[K].values) << Items[K].name;
    EXPECT_EQ(Items[K].value, Whole.items[K].value) << Items[K].name;
    EXPECT_EQ(Items[K].optionStrings, Whole.items[K].optionStrings) << Items[K].name;
  }
  // With its items removed, Whole has to equal what the streaming load put in Rest.
  Whole.items.clear();
  EXPECT_EQ(kelsim::MachineToJson(Rest), kelsim::MachineToJson(Whole));

  // Items past a problem are not given; the problem is the file's.
  kelcfg_test::WriteFile(Path, R"({"format": 1, "items": [{"name": "A"}, {"width": 3}, {"name": "C"}]})");
  // The callback appends, so the items of the first load have to go before the count is checked
  // again.
  Items.clear();
  EXPECT_FALSE(kelsim::LoadMachineFile(Path, Rest, Error, [&](kelsim::Item &&I) { Items.push_back(std::move(I)); }));
  EXPECT_EQ(Error, Path + ": items[1].width: must be 1, 2, 4 or 8");
  // The item before the problem was already handed over when the load failed. A caller has to wait
  // for the result before it relies on what it was given.
  ASSERT_EQ(Items.size(), 1u);
  EXPECT_EQ(Items[0].name, "A");
}

// An item in the form kelsim writes is read straight from the stream; it
// must come out as the element parser makes it, refusals included, and be
// written back byte for byte when its text was kelsim's own.
TEST(MachineFile, ItemsInKelsimsFormReadAsTheElementParserReadsThem) {
  // 64 bytes are one more than an item's name may have.
  const std::string Long(64, 'N');
  std::string Many = R"({"kind":"checkbox","options":[)";
  // This makes 255 options, one past the limit. K % 200 keeps the values within one byte, so the
  // count is what gets refused; from K = 200 on they repeat, starting at 0.
  for (int K = 0; K < 255; K++) Many += (K ? "," : "") + std::to_string(K % 200);
  Many += R"(],"value":0})";
  // The rows pair the form kelsim writes with near misses: keys out of order or given twice, a
  // blank after a comma, and hexadecimal strings with leading zeros, lower-case digits or a value
  // small enough for a plain number. These load like the rest. The "café" row is put together from
  // three literals because a raw string takes no escapes.
  const struct {
    std::string text;
    const char *error; // after "PATH: items[0]."; "" when the item loads
  } kCases[] = {
      {R"({"default":1,"kind":"oneof","name":"Mode","options":[{"text":"Off","value":0},{"text":"On","value":1}],"text":"A mode","value":1,"width":1})",
       ""},
      {R"({"default":16,"kind":"numeric","max":4096,"min":16,"name":"Size","text":"Size","value":512,"width":2})", ""},
      {R"({"kind":"numeric","max":9,"name":"OnlyMax","value":3})", ""},
      {R"({"kind":"numeric","min":2,"value":3,"width":8})", ""},
      {R"({"kind":"orderedlist","name":"Order","options":[{"text":"A","value":1},{"text":"B","value":2}],"value":[2,1],"width":1})",
       ""},
      {R"({"kind":"orderedlist","options":[],"value":[]})", ""},
      {R"({"default":0,"kind":"checkbox","name":"Box","options":[0,1],"value":1})", ""},
      {R"({"kind":"numeric","max":9007199254740992,"value":9007199254740992,"width":8})", ""},
      {R"({"kind":"numeric","max":"0x20000000000001","value":3,"width":8})", ""},
      {R"({"default":"0xFFFFFFFFFFFFFFFF","kind":"numeric","max":"0xFFFFFFFFFFFFFFFF","value":"0x1234567890ABCDEF","width":8})",
       ""},
      {R"({"kind":"numeric","max":"0x10","value":3,"width":8})", ""},
      {R"({"kind":"numeric","max":"0x0020000000000001","value":3,"width":8})", ""},
      {R"({"kind":"numeric","max":"0x2000000000000a","value":3,"width":8})", ""},
      {R"({"kind":"numeric","max":"0x20000000000001","value":3,"width":4})",
       "max: 0x20000000000001 is above the largest allowed value 0xFFFFFFFF"},
      {R"({"kind":"oneof","text":"~ \u007f","value":0})", ""},
      {R"({"kind":"oneof","text":"caf)"
       "\xC3\xA9"
       R"(","value":0})",
       ""},
      {R"({"kind":"oneof","text":"tab\tx","value":0})", ""},
      {R"({"kind":"oneof","value":0,"name":"Late"})", ""},
      {R"({"kind":"oneof","name":"Twice","name":"Again","value":0})", ""},
      {R"({"kind":"oneof", "value":0})", ""},
      {R"({"kind":"oneof"})", ""},
      {R"({"default":3,"kind":"oneof","name":"NoValue","options":[{"text":"A","value":3}],"width":2})", ""},
      {R"({"kind":"orderedlist","options":[{"text":"A","value":2},{"text":"B","value":1}]})", ""},
      {R"({"default":7,"kind":"numeric","max":5})", ""},
      {R"({"kind":5,"value":0})", ""},
      {R"({"kind":"checkbox","options":[{"text":"Off","value":0}],"value":0})", ""},
      {R"({"kind":"oneof","value":1.0})", "value: must be a whole number"},
      {R"({"kind":"oneof","value":0,"width":3})", "width: must be 1, 2, 4 or 8"},
      {R"({"default":256,"kind":"oneof","value":0,"width":1})",
       "default: 0x100 is above the largest allowed value 0xFF"},
      {R"({"kind":"oneof","options":[{"text":"Big","value":256}],"value":0})",
       "options[0].value: 0x100 is above the largest allowed value 0xFF"},
      {R"({"kind":"checkbox","options":[0,65536],"value":0,"width":2})",
       "options[1]: 0x10000 is above the largest allowed value 0xFFFF"},
      {R"({"kind":"numeric","max":256,"value":0})", "max: 0x100 is above the largest allowed value 0xFF"},
      {R"({"kind":"numeric","value":256})", "value: 0x100 is above the largest allowed value 0xFF"},
      {R"({"kind":"orderedlist","options":[{"text":"A","value":1}],"value":[1,2]})",
       "value: must list 1 elements, one per option"},
      {R"({"kind":"orderedlist","options":[{"text":"A","value":1}],"value":[300]})",
       "value[0]: 0x12C is above the largest allowed value 0xFF"},
      {R"({"kind":"numeric","options":[1],"value":0})", "options: a numeric item takes min and max, not options"},
      {R"({"kind":"oneof","min":1,"value":0})", "min: only a numeric item has min and max"},
      {R"({"kind":"oneof","name":")" + Long + R"(","value":0})", "name: is longer than 63 bytes"},
      {R"({"kind":"oneof","options":[1],"value":0})", "options[0]: must be an object"},
      {R"({"kind":"bogus","value":0})", "kind: must be oneof, checkbox, numeric, orderedlist or an opcode number"},
      {R"({"kind":"oneof","value":0,"zeta":1})", "zeta: unknown key"},
      {Many, "options: an item has at most 254 options"},
  };
  kelcfg_test::ScopedTempDir Dir;
  const std::string Path = Dir.File("m.json"), Saved = Dir.File("saved.json");
  for (const auto &C : kCases) {
    // The item is placed as a saved file has it, on its own line after four blanks.
    kelcfg_test::WriteFile(Path, "{\"format\":1,\"items\":[\n    " + C.text + "\n  ]}");
    kelsim::JsonDoc Tree;
    kelsim::Item Expected;
    std::string ExpectedError;
    // The element parser gets the same text, index 0 and the same path, so its messages can be
    // compared with the loader's word for word.
    bool Parsed = kelsim::ParseItemElement(C.text, 0, Path, Tree, Expected, ExpectedError);
    EXPECT_EQ(Parsed ? "" : ExpectedError, *C.error ? Path + ": items[0]." + C.error : "") << C.text;
    Machine M;
    std::string Error;
    bool Loaded = kelsim::LoadMachineFile(Path, M, Error);
    EXPECT_EQ(Loaded, Parsed) << C.text;
    EXPECT_EQ(Loaded ? "" : Error, Parsed ? "" : ExpectedError) << C.text;
    // After a refusal there is no item to compare, and the messages have been checked above.
    if (!Loaded || !Parsed) continue;
    ASSERT_EQ(M.items.size(), 1u) << C.text;
    const kelsim::Item &I = M.items[0];
    EXPECT_EQ(I.name, Expected.name) << C.text;
    EXPECT_EQ(I.text, Expected.text) << C.text;
    EXPECT_EQ(I.opcode, Expected.opcode) << C.text;
    EXPECT_EQ(I.dataType, Expected.dataType) << C.text;
    EXPECT_EQ(I.values, Expected.values) << C.text;
    EXPECT_EQ(I.optionStrings, Expected.optionStrings) << C.text;
    EXPECT_EQ(I.value, Expected.value) << C.text;
    ASSERT_TRUE(kelsim::SaveMachineFile(Saved, M, Error)) << Error;
    std::string Line, ExpectedLine;
    kelsim::PutItemText(I, Line);
    kelsim::PutItemText(Expected, ExpectedLine);
    // Both items are turned back into text, which also covers the source that an item keeps of how
    // it was written, beyond the fields compared above.
    EXPECT_EQ(Line, ExpectedLine) << C.text;
    // The line ends without a comma because it is the sole item in the file.
    EXPECT_NE(kelcfg_test::ReadFile(Saved).find("\n    " + Line + "\n"), std::string::npos) << C.text;
    // An item the element parser finds in kelsim's form keeps only its keys
    // either way (one without its value keeps them here too).
    if (Expected.source.is_number()) {
      EXPECT_EQ(I.source, Expected.source) << C.text;
    }
  }
}
