// SPDX-License-Identifier: MIT
// kelsim import: a twin made from a dump gives the same dump again; each
// kind of dump line becomes the item or variable it shows; a line that
// cannot be read is refused with its number, and nothing is written.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_harness.h"
#include "kelsim/dump_import.h"
#include "kelsim/twin_check.h"
#include "emulator/machine_file.h"
#include "emulator/machine_items.h"
#include "emulator/machine_save.h"

namespace {

using namespace kelcfg_test;
using nlohmann::json;

std::string Dump(const std::string &Machine) {
  ProcessResult R = Kelsim({"run", "--machine", Machine, "--", "-dump"});
  EXPECT_EQ(R.status, 0) << R.err;
  return R.out;
}

// Everything an item holds, its source included, as one comparable text.
std::string ItemFacts(const kelsim::Item &I) {
  json J = {{"name", I.name},         {"text", I.text},     {"opcode", I.opcode},
            {"dataType", I.dataType}, {"values", I.values}, {"optionStrings", I.optionStrings},
            {"value", I.value},       {"source", I.source}};
  return J.dump(-1, ' ', false, json::error_handler_t::replace);
}

// What one reading of a dump gives: the document without its items, the
// problems, each item typed, and the lines kept from the variable lines on.
struct Reading {
  json doc;
  std::string problems;
  std::vector<std::string> items;
  std::string kept;
  size_t keptLine = 0;
};

// Each item the dump's readers make must be what the machine file's reader
// makes of the text kelsim writes for it, fields and source alike: then the
// saved twin is the file the text's way would have written.
Reading Read(kelsim::DumpText &Dump) {
  Reading R;
  std::vector<kelsim::DumpProblem> Found;
  kelsim::JsonDoc Tree;
  kelsim::ImportDump(Dump, "server.dump", R.doc, Found, [&](kelsim::Item &&I) {
    std::string Text, Error;
    kelsim::PutItemText(I, Text);
    kelsim::Item Parsed;
    EXPECT_TRUE(kelsim::ParseItemElement(Text, R.items.size(), "twin", Tree, Parsed, Error)) << Error;
    EXPECT_EQ(ItemFacts(Parsed), ItemFacts(I)) << Text;
    R.items.push_back(ItemFacts(I));
  });
  for (const kelsim::DumpProblem &P : Found) R.problems += std::to_string(P.line) + ": " + P.problem + "\n";
  R.kept = Dump.kept();
  R.keptLine = Dump.keptLine();
  return R;
}

Reading ReadWhole(const std::string &Text) {
  kelsim::DumpText Whole(Text);
  return Read(Whole);
}

// Read from a file a few bytes at a time, so that lines, ordered lists
// with their comments and the kept lines span reads and the buffer grows
// while readers hold views of it, the dump reads as it does whole.
void ExpectTheSameInChunks(const std::string &Text) {
  Reading Whole = ReadWhole(Text);
  ScopedTempDir Dir;
  const std::string Path = Dir.File("server.dump");
  WriteFile(Path, Text);
  for (size_t ReadBytes : {1, 5, 64, 4096}) {
    int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(Fd, 0);
    kelsim::DumpText Chunks(Fd, Path, Text.size(), ReadBytes);
    Reading Part = Read(Chunks);
    EXPECT_EQ(Chunks.error(), "");
    EXPECT_EQ(Part.doc, Whole.doc) << ReadBytes;
    EXPECT_EQ(Part.problems, Whole.problems) << ReadBytes;
    EXPECT_EQ(Part.items, Whole.items) << ReadBytes;
    EXPECT_EQ(Part.kept, Whole.kept) << ReadBytes;
    EXPECT_EQ(Part.keptLine, Whole.keptLine) << ReadBytes;
  }
}

// The twin's machine file as kelsim saves it, or the problems as text.
json Imported(const std::string &Text, std::string &Problems) {
  ExpectTheSameInChunks(Text);
  json Doc;
  std::vector<kelsim::DumpProblem> Found;
  Problems.clear();
  if (!kelsim::ImportDump(Text, "server.dump", Doc, Found)) {
    for (const kelsim::DumpProblem &P : Found) Problems += std::to_string(P.line) + ": " + P.problem + "\n";
    return nullptr;
  }
  kelsim::Machine M;
  std::string Error;
  EXPECT_TRUE(kelsim::ParseOwnedMachine(Doc, "twin", M, Error)) << Error;
  return kelsim::MachineToJson(M);
}

json DiffJson(const std::string &A, const std::string &B) {
  ProcessResult R = Kelsim({"diff", "--json", A, B});
  EXPECT_EQ(R.err, "");
  return json::parse(R.out)["changes"];
}

// What a dump cannot show, and so a twin cannot have: the defaults (the
// twin's are the values the dump showed), widths beyond what the values
// need, one-of items without option texts (checkboxes in the twin), the
// catalogue order of an ordered list's options, the kind of an item the tool
// shows no values for (a text entry in the twin), boot options that are
// hidden or inactive and their BootOrder entries, device paths, variable
// attributes, passwords and the flash lock. Everything the dump shows comes
// back byte for byte.
TEST(TwinImport, TheTwinsDumpIsTheServersDump) {
  ScopedTempDir Dir;
  const std::string Server = Dir.File("server.json"), Saved = Dir.File("server.dump"), Twin = Dir.File("twin.json");
  ASSERT_EQ(Kelsim({"new", Server}).status, 0);
  // Values away from the defaults, so that the twin's defaults show where
  // they came from.
  ProcessResult Set = Kelsim({"run", "--machine", Server, "--", "-w", "ProcessorHyperThreading:0",
                              "MemoryChannelInterleave:3", "2", "1", "0", "PlatformLang:fr-FR",
                              "UefiBootGroupOrder:PXE", "HDD", "ODD", "USB_DISK", "USB_ODD", "OTHERS"});
  ASSERT_EQ(Set.status, 0) << Set.out;
  std::string ServerDump = Dump(Server);
  WriteFile(Saved, ServerDump);
  ProcessResult Import = Kelsim({"import", Saved, Twin});
  ASSERT_EQ(Import.status, 0) << Import.err;
  EXPECT_EQ(Import.out + Import.err, "");
  EXPECT_EQ(Dump(Twin), ServerDump);

  json Changes = DiffJson(Server, Twin);
  std::vector<std::string> Variables;
  for (const json &C : Changes) {
    if (C["kind"] != "item") {
      std::string Note = C.contains("note") ? " (" + C["note"].get<std::string>() + ")" : "";
      Variables.push_back(C["name"].get<std::string>() + Note);
      continue;
    }
    // No value differs; only how an item is defined.
    EXPECT_EQ(C["before"], C["after"]) << C.dump();
    EXPECT_EQ(C.value("note", ""), "defined differently") << C.dump();
  }
  const std::vector<std::string> Expected = {
      "BootOrder",
      "Boot0000 (another device path or optional data)",
      "Boot0001 (another device path or optional data)",
      "Boot0002 (another device path or optional data)",
      "Boot0003 (another device path or optional data)",
      "Boot0004 (another device path or optional data)",
      "Boot0005",
      "Boot0006",
      "PlatformLangCodes (attributes 0x6 -> 0x7)",
      // The dump holds only the variables the tool reads.
      "Timeout (global)",
      "SecureBoot (global)",
      "SetupMode (global)",
      "OsIndicationsSupported (global)",
  };
  EXPECT_EQ(Variables, Expected);
  json State = json::parse(ReadFile(Twin));
  EXPECT_EQ(State["importedFrom"], Saved);
  for (const json &I : State["items"]) {
    if (I["name"] == "ProcessorHyperThreading") {
      EXPECT_EQ(I["default"], 0) << I.dump();
    }
    if (I["name"] == "SystemAssetTag") {
      EXPECT_EQ(I["kind"], 28) << I.dump();
    }
  }
  ProcessResult Show = Kelsim({"show", "--machine", Twin});
  EXPECT_EQ(Show.out.rfind("Imported from the dump " + Saved +
                               ": every default is the value the dump showed (a dump does not show defaults)\n\n",
                           0),
            0u)
      << Show.out;
}

TEST(TwinImport, ASyntheticServersTwinIsTheServer) {
  ScopedTempDir Dir;
  const std::string Server = Dir.File("server.json"), Saved = Dir.File("server.dump"), Twin = Dir.File("twin.json");
  ASSERT_EQ(Kelsim({"new", "--profile", "synthetic:2000", Server}).status, 0);
  std::string ServerDump = Dump(Server);
  WriteFile(Saved, ServerDump);
  // Standard input serves as well as a file.
  ProcessResult Import = RunProcess({KelsimPath(), "import", "-", Twin}, ServerDump);
  ASSERT_EQ(Import.status, 0) << Import.err;
  EXPECT_EQ(Dump(Twin), ServerDump);
}

// Each kind of line, as the items (and variables) of the saved twin.
TEST(TwinImport, EachLineBecomesWhatItShows) {
  const struct {
    const char *dump;
    const char *items;
  } kCases[] = {
      {"A = 0x1; ( 0x0 = Off 0x1 = On ) Switch A\n",
       R"([{"default":1,"kind":"oneof","name":"A","options":[{"text":"Off","value":0},{"text":"On","value":1}],)"
       R"("text":"Switch A","value":1,"width":1}])"},
      {"B = 0x0; ( 0x0 0x1 ) Box\n",
       R"([{"default":0,"kind":"checkbox","name":"B","options":[0,1],"text":"Box","value":0,"width":1}])"},
      // The width is the smallest that holds every value shown.
      {"C = 0x5; ( 0x0 ~ 0x1F4 ) Watts (0 = none)\n",
       R"J([{"default":5,"kind":"numeric","max":500,"min":0,"name":"C","text":"Watts (0 = none)","value":5,)J"
       R"J("width":2}])J"},
      // Each width at its largest value and one past it.
      {"N = 0x0; ( 0x0 ~ 0xFF ) N\n",
       R"([{"default":0,"kind":"numeric","max":255,"min":0,"name":"N","text":"N","value":0,"width":1}])"},
      {"N = 0x0; ( 0x0 ~ 0x100 ) N\n",
       R"([{"default":0,"kind":"numeric","max":256,"min":0,"name":"N","text":"N","value":0,"width":2}])"},
      {"N = 0x0; ( 0x0 ~ 0xFFFF ) N\n",
       R"([{"default":0,"kind":"numeric","max":65535,"min":0,"name":"N","text":"N","value":0,"width":2}])"},
      {"N = 0x0; ( 0x0 ~ 0x10000 ) N\n",
       R"([{"default":0,"kind":"numeric","max":65536,"min":0,"name":"N","text":"N","value":0,"width":4}])"},
      {"N = 0x0; ( 0x0 ~ 0xFFFFFFFF ) N\n",
       R"([{"default":0,"kind":"numeric","max":4294967295,"min":0,"name":"N","text":"N","value":0,"width":4}])"},
      {"N = 0x0; ( 0x0 ~ 0x100000000 ) N\n",
       R"([{"default":0,"kind":"numeric","max":4294967296,"min":0,"name":"N","text":"N","value":0,"width":8}])"},
      {"D = 0x20000000000; ( 0x4000000000 = 256G 0x20000000000 = 2T ) Base\n",
       R"([{"default":2199023255552,"kind":"oneof","name":"D","options":[{"text":"256G","value":274877906944},)"
       R"({"text":"2T","value":2199023255552}],"text":"Base","value":2199023255552,"width":8}])"},
      // Texts with blanks and parentheses, an empty option text, no item text.
      {"E = 0x2; ( 0x0 = C0 (none) 0x1 =  0x2 = C6 (non retention) state )\n",
       R"J([{"default":2,"kind":"oneof","name":"E","options":[{"text":"C0 (none)","value":0},{"text":"","value":1},)J"
       R"J({"text":"C6 (non retention) state","value":2}],"text":"","value":2,"width":1}])J"},
      // An ordered list: its current order becomes its options' order.
      {"F = 0302 0101;Port Order\n;F0302 = Slot 3;\n;F0101 = Onboard;\n",
       R"([{"kind":"orderedlist","name":"F","options":[{"text":"Slot 3","value":770},{"text":"Onboard","value":257}],)"
       R"("text":"Port Order","value":[770,257],"width":2}])"},
      // A text entry: ended by ") TEXT", or, from earlier versions of the
      // tool, its head alone with the next line joined to it.
      {"G = 0x42; ( H = 0x1; ( 0x0 0x1 ) Box H\n",
       R"([{"default":66,"kind":28,"name":"G","text":"","value":66,"width":1},)"
       R"({"default":1,"kind":"checkbox","name":"H","options":[0,1],"text":"Box H","value":1,"width":1}])"},
      {"G = 0x142; ( ) Asset Tag\n",
       R"([{"default":322,"kind":28,"name":"G","text":"Asset Tag","value":322,"width":2}])"},
      {"G = 0x42; ( ", R"([{"default":66,"kind":28,"name":"G","text":"","value":66,"width":1}])"},
  };
  for (const auto &C : kCases) {
    std::string Problems;
    json Twin = Imported(C.dump, Problems);
    EXPECT_EQ(Problems, "") << C.dump;
    EXPECT_EQ(Twin["items"], json::parse(C.items)) << C.dump;
    EXPECT_EQ(Twin["variables"], json::array()) << C.dump;
  }
}

// The dumps of whole machines and the lines at the edges of what the
// element text carries: numbers above 2^53 (written as strings), texts
// beyond ASCII and with control bytes (escaped), ordered lists without
// comments, of the widest elements and of none, a text entry's head alone.
// Each reads, whole and in chunks, into the items the file reader makes.
TEST(TwinImport, EachItemIsWhatTheFileReaderMakesOfItsText) {
  ScopedTempDir Dir;
  std::vector<std::string> Dumps;
  for (const char *Profile : {"demo", "synthetic:300"}) {
    const std::string Server = Dir.File(std::string(Profile).substr(0, 4) + ".json");
    ASSERT_EQ(Kelsim({"new", "--profile", Profile, Server}).status, 0);
    Dumps.push_back(Dump(Server));
  }
  Dumps.push_back(
      "T = 0x20000000000001; ( 0x0 ~ 0xFFFFFFFFFFFFFFFF ) Big\n"
      "C = 0x1; ( 0x0 0x20000000000001 ) Box\n"
      "O = 0x20000000000001; ( 0x0 = Off 0x20000000000001 = Far ) Zweiw\xC3\xA4rts \xE2\x82\xAC\n"
      "Q = 0x1; ( 0x0 = A\x7F\"\\ 0x1 = B\x1B ) T\x01\tx\n"
      "L = 0001 0002;Order\n"
      "W = FFFFFFFFFFFFFFFF 0000000000000001;Wide\n;WFFFFFFFFFFFFFFFF = \xEF\xBF\xBF;\n;W0000000000000001 = ;\n"
      "E =;Empty\n"
      "G = 0x42; ( H = 0x1; ( 0x0 0x1 ) Box H\n"
      "BootOrder = 0001\n;Boot0001 = Disk\nPlatformLang = en-US;(en-US)\n");
  for (const std::string &Text : Dumps) {
    Reading R = ReadWhole(Text);
    EXPECT_EQ(R.problems, "");
    EXPECT_GT(R.items.size(), 5u);
    // The lines the efivars comparison looks at: from the boot order on
    // (the synthetic machine has no boot options).
    size_t At = Text.find("\nBootOrder = ");
    EXPECT_EQ(R.kept, At == std::string::npos ? "" : Text.substr(At + 1));
    EXPECT_EQ(R.keptLine, At == std::string::npos ? 0 : std::count(Text.begin(), Text.begin() + At, '\n') + 2);
    ExpectTheSameInChunks(Text);
  }
}

TEST(TwinImport, TheVariableLinesBecomeTheirVariables) {
  const std::string Text = "A = 0x1; ( 0x0 0x1 ) Box\n"
                           "BootOrder = 0003 0001 0010 0003\n"
                           ";Boot0003 = UEFI Shell\n"
                           ";Boot0001 = Disque \xE9tiquet\xE9\n"
                           ";Boot0010 = (no such boot option)\n"
                           ";Boot0003 = UEFI Shell\n"
                           "UefiBootGroupOrder = ODD HDD;\n"
                           "LegacyBootGroupOrder = PXE OTHERS;\n"
                           "PlatformLang = fr-FR;(en-US;fr-FR)\n";
  std::string Problems;
  json Twin = Imported(Text, Problems);
  EXPECT_EQ(Problems, "");
  // The same with CR LF line ends.
  std::string Crlf;
  for (char C : Text) Crlf += C == '\n' ? "\r\n" : std::string(1, C);
  EXPECT_EQ(Imported(Crlf, Problems), Twin);
  EXPECT_EQ(Problems, "");
  const char *Expected =
      R"([{"attributes":7,"guid":"global","name":"BootOrder","uint16":[3,1,16,3]},)"
      R"({"attributes":7,"guid":"global","loadOption":{"attributes":1,"description":"UEFI Shell",)"
      R"("devicePath":"7FFF0400"},"name":"Boot0003"},)"
      R"({"attributes":7,"guid":"global","loadOption":{"attributes":1,"description":"Disque étiqueté",)"
      R"("devicePath":"7FFF0400"},"name":"Boot0001"},)"
      R"({"attributes":7,"guid":"kel","name":"UefiBootGroupOrder","uint8":[1,0]},)"
      R"({"attributes":7,"guid":"kel","name":"LegacyBootGroupOrder","uint8":[132,133]},)"
      R"({"ascii":"fr-FR","attributes":7,"guid":"global","name":"PlatformLang"},)"
      R"({"ascii":"en-US;fr-FR","attributes":7,"guid":"global","name":"PlatformLangCodes"}])";
  EXPECT_EQ(Twin["variables"], json::parse(Expected));
  EXPECT_EQ(Twin["passwords"], json::parse(R"({"admin":null,"poweron":null})"));
  EXPECT_EQ(Twin["flash"], json::parse(R"({"locked":false,"query":"supported"})"));

  // The language line in one of its two parts, when a variable cannot be read.
  const struct {
    const char *tail;
    const char *variables;
  } kLanguages[] = {
      {"PlatformLang = en-US;(", R"([{"ascii":"en-US","attributes":7,"guid":"global","name":"PlatformLang"}])"},
      {"en-US;fr-FR)\n", R"([{"ascii":"en-US;fr-FR","attributes":7,"guid":"global","name":"PlatformLangCodes"}])"},
  };
  for (const auto &L : kLanguages) {
    Twin = Imported(std::string("A = 0x1; ( 0x0 0x1 ) Box\n") + L.tail, Problems);
    EXPECT_EQ(Problems, "") << L.tail;
    EXPECT_EQ(Twin["variables"], json::parse(L.variables)) << L.tail;
  }
}

// A firmware without item texts or option texts shows none on any line; its
// twin has no such areas either, so that its dump ends its lines the same.
TEST(TwinImport, AFirmwareWithoutTextsGivesATwinWithout) {
  const std::string Text = "A = 0x1; ( 0x0 0x1 )\nL = 02 01;\n";
  std::string Problems;
  json Twin = Imported(Text, Problems);
  EXPECT_EQ(Problems, "");
  EXPECT_EQ(Twin["areas"], json::parse(R"({"texts":null,"optionStrings":null})"));
  TestMachine M = TestMachine::FromJson(Twin);
  EXPECT_EQ(M.Run({"-dump"}).out, Text);
}

// Upper-case hexadecimal digits without leading zeros, as the tool prints.
std::string ToHex(size_t V) {
  char Text[24];
  snprintf(Text, sizeof Text, "%zX", V);
  return Text;
}

// Lines of a checkbox of N values and an ordered list of N elements.
std::string ManyValues(size_t N) {
  std::string Line = "B = 0x0; ( ";
  for (size_t K = 0; K < N; K++) Line += "0x" + ToHex(K) + " ";
  return Line + ") T\n";
}
std::string ManyElements(size_t N) {
  std::string Line = "L =";
  for (size_t K = 0; K < N; K++) Line += " " + std::string(K < 16 ? "0" : "") + ToHex(K);
  return Line + ";T\n";
}

TEST(TwinImport, LinesThatCannotBeReadAreRefusedWithTheirNumbers) {
  const struct {
    std::string lines; // between an item line and the language line
    const char *problems;
  } kCases[] = {
      {"B = 0x01; ( 0x0 0x1 ) T\n",
       "2: the value is not written as the tool writes values (0x, upper-case digits, no leading zeros)\n"},
      {"B = 0x1 ( 0x0 0x1 ) T\n", "2: expected '; ( ' after the value\n"},
      {"B = 0x1; ( 0x0 0x0 0x1 ) T\n", "2: the value 0x0 follows itself, which the tool shows once\n"},
      {"B = 0x1; ( 0x0 = Off 0x1 = On\n", "2: an option's text runs to the end of the line without the closing ')'\n"},
      {"B = 0x1; ( 0x0 ~ ) T\n", "2: expected a range written 0xMIN ~ 0xMAX )\n"},
      {"B = 0x1; ( 0x0 0x1 ) T \xFF\n", "2: the item text is not UTF-8 text\n"},
      {"B = 0x1; ( 0x0 ~ 0x1F4 ) T \xFF\n", "2: the item text is not UTF-8 text\n"},
      {"B234567890123456789012345678901234567890123456789012345678901234 = 0x1; ( 0x0 0x1 ) T\n",
       "2: the item name is longer than 63 bytes\n"},
      // Overlong forms and surrogates are no UTF-8 (a writer would put
      // U+FFFD in their place), nor is what lies above U+FFFF text of a
      // firmware's strings.
      {"B\xC1\xBF = 0x1; ( 0x0 0x1 ) T\n", "2: the item name is not UTF-8 text\n"},
      {"B = 0x1; ( 0x0 = Off\xE0\x81\x81 0x1 = On ) T\n", "2: an option text is not UTF-8 text\n"},
      {"L = 01;T\xED\xA0\x80\n", "2: the item text is not UTF-8 text\n"},
      {"L = 01;T\n;L01 = \xC0\x80;\n", "3: the option text is not UTF-8 text\n"},
      {"B = 0x1; ( 0x0 0x1 ) \xF0\x9F\x98\x80\n", "2: the item text is not UTF-8 text\n"},
      {"L = 001 002;T\n", "2: the elements have 3 digits; an element has 2, 4, 8 or 16\n"},
      // One past each bound; TheBoundsThemselvesAreTaken has them at the limit.
      {"L = " + std::string(17, '1') + ";T\n", "2: not a line that KelCfg -dump prints\n"},
      {"B = 0x10000000000000000; ( 0x0 0x1 ) T\n",
       "2: the value is not written as the tool writes values (0x, upper-case digits, no leading zeros)\n"},
      {ManyValues(255), "2: an item has at most 254 options\n"},
      {ManyElements(255), "2: an ordered list has at most 254 elements\n"},
      {"L = 01 02;T\n;L01 = One;\n;L03 = Three;\n",
       "4: expected the comment line of element 02 of L (;L02 = TEXT;)\n"},
      {"\n", "2: an empty line, which a dump does not hold\n"},
      {std::string("B = 0x1; ( 0x0 0x1 ) T\0U\n", 25), "2: the line holds a NUL byte, which a dump does not\n"},
      {"KelCfg process Failed!\n", "2: not a line that KelCfg -dump prints\n"},
      {"BootOrder =\n",
       "2: the boot order lists no boot option: every entry of BootOrder is hidden or inactive, which a dump does not "
       "show; remove the line to import the twin without a boot order\n"},
      {"BootOrder = 0001\n;Boot0002 = Disk\n",
       "3: expected the description line of Boot0001 (;Boot0001 = DESCRIPTION)\n"},
      {"BootOrder = 0001 0001\n;Boot0001 = Disk\n;Boot0001 = Net\n",
       "4: Boot0001 is described twice, and differently\n"},
      {"Getvariable failed\n",
       "2: KelCfg could not read a boot option that BootOrder names, so the dump does not show the boot order; "
       "remove the boot order lines and this one to import the twin without a boot order\n"},
      {"UefiBootGroupOrder = HDD FLOPPY;\n",
       "2: 'FLOPPY' is not a boot group (HDD, ODD, USB_DISK, USB_ODD, PXE or OTHERS)\n"},
      {"LegacyBootGroupOrder =;\n",
       "2: LegacyBootGroupOrder lists no group: its groups are all of the other family, which a dump does not show; "
       "remove the line to import the twin without it\n"},
      {"UefiBootGroupOrder = HDD;\nB = 0x1; ( 0x0 0x1 ) T\n",
       "3: a setup item line after the boot order, group order or language lines; a dump shows every setup item "
       "first\n"},
      {"LegacyBootGroupOrder = HDD;\nUefiBootGroupOrder = HDD;\n",
       "3: out of place: a dump shows the boot order, the UEFI and the legacy group order and the language once "
       "each, in this order, after the setup items\n"},
      {"PlatformLang = en-US;(en-US\n", "2: expected ')' at the end of the offered language codes\n"},
      // A part given twice: the language line that follows is the second.
      {"UefiBootGroupOrder = HDD;\nUefiBootGroupOrder = HDD;\n",
       "3: out of place: a dump shows the boot order, the UEFI and the legacy group order and the language once "
       "each, in this order, after the setup items\n"},
      {"PlatformLang = en-US;(en-US)\n",
       "3: out of place: a dump shows the boot order, the UEFI and the legacy group order and the language once "
       "each, in this order, after the setup items\n"},
  };
  for (const auto &C : kCases) {
    std::string Problems;
    Imported("A = 0x1; ( 0x0 0x1 ) Box\n" + C.lines + "PlatformLang = en-US;(en-US)\n", Problems);
    EXPECT_EQ(Problems, C.problems) << C.lines;
  }
  std::string Problems;
  Imported("", Problems);
  EXPECT_EQ(Problems, "1: no setup item line: a dump shows every setup item of the firmware first\n");
}

TEST(TwinImport, TheBoundsThemselvesAreTaken) {
  for (const std::string &Lines : {ManyValues(254), ManyElements(254), "L = " + std::string(16, '1') + ";T\n",
                                   std::string("B = 0xFFFFFFFFFFFFFFFF; ( 0x0 ~ 0xFFFFFFFFFFFFFFFF ) T\n")}) {
    std::string Problems;
    json Twin = Imported("A = 0x1; ( 0x0 0x1 ) Box\n" + Lines + "PlatformLang = en-US;(en-US)\n", Problems);
    EXPECT_EQ(Problems, "") << Lines;
    EXPECT_EQ(Twin["items"].size(), 2u) << Lines;
  }
}

TEST(TwinImport, TheCommandWritesNothingOnAProblemAndKeepsAnExistingMachine) {
  ScopedTempDir Dir;
  const std::string Saved = Dir.File("server.dump"), Twin = Dir.File("twin.json");
  WriteFile(Saved, "A = 0x1; ( 0x0 0x1 ) Box\nA = 0x1; (\nBootOrder =\n");
  ProcessResult R = Kelsim({"import", Saved, Twin});
  EXPECT_EQ(R.status, 125);
  EXPECT_EQ(R.out, "");
  EXPECT_EQ(R.err, "kelsim: " + Saved + ":2: expected '; ( ' after the value\n" + "kelsim: " + Saved +
                       ":3: the boot order lists no boot option: every entry of BootOrder is hidden or inactive, "
                       "which a dump does not show; remove the line to import the twin without a boot order\n"
                       "kelsim: import: 2 lines of " +
                       Saved + " cannot be read as KelCfg -dump output; " + Twin + " was not written\n");
  EXPECT_NE(access(Twin.c_str(), F_OK), 0);

  WriteFile(Saved, "A = 0x1; ( 0x0 0x1 ) Box\n");
  WriteFile(Twin, "{}");
  R = Kelsim({"import", Saved, Twin});
  EXPECT_EQ(R.status, 125);
  EXPECT_EQ(R.err, "kelsim: " + Twin + ": already exists; add --force to replace it\n");
  EXPECT_EQ(ReadFile(Twin), "{}");
  R = Kelsim({"import", "--force", Saved, Twin});
  EXPECT_EQ(R.status, 0) << R.err;
  EXPECT_EQ(json::parse(ReadFile(Twin))["items"][0]["name"], "A");

  const std::string Usage = "; usage: kelsim import [--force] [--efivars PATH] [--smbios FILE] DUMP MACHINE\n";
  // A file of one byte more than the largest dump, with no blocks of its own.
  const std::string Huge = Dir.File("huge.dump");
  WriteFile(Huge, "");
  ASSERT_EQ(truncate(Huge.c_str(), (256 << 20) + 1), 0);
  for (const auto &[Args, Err] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"import", Saved},
            "kelsim: import: it takes a DUMP file ('-' for standard input) and a MACHINE file" + Usage},
           {{"import", Saved, Twin, "x"}, "kelsim: import: one operand too many ('x')" + Usage},
           {{"import", Dir.File("none.dump"), Dir.File("new.json")},
            "kelsim: " + Dir.File("none.dump") + ": cannot open: No such file or directory\n"},
           // Told before the efivars copy is looked at.
           {{"import", "--efivars", Dir.File("none"), Dir.path(), Dir.File("new.json")},
            "kelsim: " + Dir.path() + ": cannot read: Is a directory\n"},
           {{"import", "--efivars", Dir.File("none"), Huge, Dir.File("new.json")},
            "kelsim: " + Huge + ": is larger than 256 MiB, which no dump is\n"},
       }) {
    R = Kelsim(Args);
    EXPECT_EQ(R.status, 125);
    EXPECT_EQ(R.err, Err);
  }
}

// An item's width is the least its value, its options and the top of its
// range need; a range whose bottom lies above that width is refused as the
// machine file's reader refuses it, once every line has been read.
TEST(TwinImport, ARangeWhoseBottomIsAboveItsWidthIsRefusedAsTheFileReaderDoes) {
  const struct {
    std::string dump;
    std::string err; // after "kelsim: "; "" when the twin is written
  } kCases[] = {
      {"A = 0x1; ( 0x0 0x1 ) Box\nN = 0x5; ( 0x100 ~ 0x5 ) N\nM = 0x5; ( 0x10000 ~ 0x5 ) M\n",
       "the twin of DUMP: items[1].min: 0x100 is above the largest allowed value 0xFF"},
      {"N = 0x5; ( 0x10000 ~ 0x100 ) N\n", "the twin of DUMP: items[0].min: 0x10000 is above the largest allowed "
                                           "value 0xFFFF"},
      // A line's problem comes first.
      {"N = 0x5; ( 0x100 ~ 0x5 ) N\nB = 0x01; ( 0x0 0x1 ) T\n",
       "DUMP:2: the value is not written as the tool writes values (0x, upper-case digits, no leading zeros)\n"
       "kelsim: import: 1 line of DUMP cannot be read as KelCfg -dump output; TWIN was not written"},
      {"N = 0x5; ( 0x6 ~ 0x1 ) N\nM = 0x100; ( 0x100 ~ 0x5 ) M\n", ""},
  };
  for (const auto &C : kCases) {
    ScopedTempDir Dir;
    const std::string Saved = Dir.File("server.dump"), Twin = Dir.File("twin.json");
    WriteFile(Saved, C.dump);
    ProcessResult R = Kelsim({"import", Saved, Twin});
    EXPECT_EQ(R.out, "");
    if (C.err.empty()) {
      EXPECT_EQ(R.status, 0) << C.dump << R.err;
      EXPECT_EQ(R.err, "");
      EXPECT_EQ(Dump(Twin), C.dump);
      continue;
    }
    std::string Err = "kelsim: " + C.err + "\n";
    for (auto [From, To] : {std::pair<std::string, std::string>{"DUMP", Saved}, {"TWIN", Twin}})
      for (size_t At; (At = Err.find(From)) != std::string::npos;) Err.replace(At, From.size(), To);
    EXPECT_EQ(R.status, 125) << C.dump;
    EXPECT_EQ(R.err, Err) << C.dump;
    EXPECT_NE(access(Twin.c_str(), F_OK), 0) << C.dump;
  }
}

// A dump that KelCfg could not have printed gives a twin that misbehaves
// where the server did not; the twin is checked against the tool's own
// limits before it is written, with one line that says what is wrong.
TEST(TwinImport, ATwinBeyondTheToolsLimitsIsRefused) {
  const struct {
    std::string dump;
    std::string problem; // "" when the twin is written
  } kCases[] = {
      {"A = 0x1; ( 0x0 0x1 ) Box\nA = 0x0; ( 0x0 0x1 ) Box\n",
       "the setup item 'A' is shown twice, differently; KelCfg reads every item of a name as the first one, so it "
       "shows them alike"},
      // A server whose catalogue holds a name twice shows the first line twice.
      {"A = 0x1; ( 0x0 0x1 ) Box\nA = 0x1; ( 0x0 0x1 ) Box\n", ""},
      // CR-only line ends: the two items would merge into one.
      {"A = 0x1; ( 0x0 0x1 ) Box\rB = 0x1; ( 0x0 0x1 ) Box\r",
       "the text of setup item 'A' holds the control character 0x0D, a line end of CR alone, which KelCfg cannot "
       "have printed inside a line"},
      {"A = 0x1; ( 0x0 = O\tff 0x1 = On ) Box\n",
       "an option text of setup item 'A' holds the control character 0x09, which KelCfg cannot have printed inside "
       "a line"},
      {"A = 0x1; ( 0x0 0x1 ) Box\nBootOrder = 0001\n;Boot0001 = Disk\x1B[2J\n",
       "the description of Boot0001 holds the control character 0x1B, which KelCfg cannot have printed inside a "
       "line"},
      {"A = 0x1; ( 0x0 0x1 ) Box\nPlatformLang = en-US;(en-US;" + std::string(4090, 'x') + ")\n",
       "PlatformLangCodes holds 4097 bytes, more than the 3988 of a variable the firmware's mailbox carries to "
       "KelCfg"},
      {"A = 0x1; ( 0x0 0x1 ) Box\nPlatformLang = en-US;(en-US;" + std::string(3981, 'x') + ")\n", ""},
  };
  for (const auto &C : kCases) {
    ScopedTempDir Dir;
    const std::string Saved = Dir.File("server.dump"), Twin = Dir.File("twin.json");
    WriteFile(Saved, C.dump);
    ProcessResult R = Kelsim({"import", Saved, Twin});
    if (C.problem.empty()) {
      EXPECT_EQ(R.status, 0) << C.dump << R.err;
      EXPECT_EQ(R.err, "");
      EXPECT_EQ(Dump(Twin), C.dump);
      continue;
    }
    EXPECT_EQ(R.status, 125) << C.dump;
    EXPECT_EQ(R.out, "");
    EXPECT_EQ(R.err, "kelsim: " + Saved + ": KelCfg cannot have printed this dump: " + C.problem + "; " + Twin +
                         " was not written\n")
        << C.dump;
    EXPECT_NE(access(Twin.c_str(), F_OK), 0) << C.dump;
  }

  // The catalogue areas: 64 MiB at most each, as KelCfg fetches them.
  kelsim::Machine M;
  M.items.resize(1);
  M.items[0].name = "A";
  M.items[0].text.assign((64u << 20) - 1, 'T');
  std::string Problem;
  EXPECT_TRUE(kelsim::CheckTwin(M, Problem)) << Problem;
  M.items[0].text += 'T';
  EXPECT_FALSE(kelsim::CheckTwin(M, Problem));
  EXPECT_EQ(Problem, "the item texts take 67108865 bytes, more than the 67108864 bytes of a catalogue area KelCfg "
                     "reads");
}

} // namespace
