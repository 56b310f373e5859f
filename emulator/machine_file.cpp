// SPDX-License-Identifier: MIT
// Reading a machine file: the document's top level and its small parts.
#include "machine_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "json_reader_stream.h"
#include "machine_codec.h"
#include "machine_faults.h"
#include "machine_items.h"
#include "machine_passwords.h"
#include "machine_twin.h"
#include "machine_variables.h"
#include "memory_layout.h"
#include "platform.h"

namespace kelsim {

using nlohmann::json;

// Were the stream ever to refuse what the JSON library reads.
static const char *const kRefused = "refused by kelsim's reader";

static bool ParseSmbiosEntry(JsonReader &R, JsonValue J, const std::string &Path, SmbiosEntry &Out) {
  static const struct {
    const char *name;
    SmbiosEntry entry;
  } kEntries[] = {{"systab", SmbiosEntry::Systab}, {"proc-systab", SmbiosEntry::ProcSystab},
                  {"legacy", SmbiosEntry::Legacy}, {"legacy64", SmbiosEntry::Legacy64},
                  {"dmi", SmbiosEntry::Dmi},       {"none", SmbiosEntry::None}};
  std::string Text;
  if (!J.contains("smbiosEntry")) return true;
  if (!R.String(J, Path, "smbiosEntry", Text)) return false;
  for (const auto &E : kEntries) {
    if (Text == E.name) {
      Out = E.entry;
      return true;
    }
  }
  return R.Fail(JsonPath(Path, "smbiosEntry"), "must be systab, proc-systab, legacy, legacy64, dmi or none");
}

static bool ParseFirmware(JsonReader &R, JsonValue J, Machine &M) {
  Firmware &F = M.firmware;
  const std::string Path = "firmware";
  M.source["firmware"] = J.ToJson();
  if (!R.Object(J, Path,
                {"toolTable", "tableVersion", "vendorType", "flashVersion", "dmiVersion", "kelCfgVersion", "swSmiPort",
                 "mailboxAddress", "mailboxSize", "smbiosEntry", "systabText"}) ||
      !R.Bool(J, Path, "toolTable", F.toolTable) || !R.Narrow(J, Path, "tableVersion", 0xF, F.tableVersion) ||
      !R.Narrow(J, Path, "vendorType", 0xF, F.vendorType) ||
      !R.Narrow(J, Path, "flashVersion", 0xFF, F.flashVersion) ||
      !R.Narrow(J, Path, "dmiVersion", 0xFF, F.dmiVersion) ||
      !R.Narrow(J, Path, "kelCfgVersion", 0xFF, F.kelCfgVersion) ||
      !R.Narrow(J, Path, "swSmiPort", 0xFFFFFFFF, F.swSmiPort) ||
      !R.Narrow(J, Path, "mailboxAddress", 0xFFFFFFFF, F.mailboxAddress) ||
      !R.Narrow(J, Path, "mailboxSize", 0xFFFFFFFF, F.mailboxSize) || !ParseSmbiosEntry(R, J, Path, F.smbiosEntry))
    return false;
  if (J.contains("systabText")) {
    std::string Text;
    if (!R.String(J, Path, "systabText", Text)) return false;
    F.systabText = Text;
  }
  MemoryPlan Plan;
  std::string Where, Problem;
  return PlanMemory(F, Plan, Where, Problem) || R.Fail(Where, Problem);
}

static bool ParseArea(JsonReader &R, JsonValue J, const std::string &Path, AreaOverride &A) {
  A.present = true;
  if (J.is_null()) {
    A.failSize = true;
    return true;
  }
  if (!J.is_string()) return R.Fail(Path, "must be a hexadecimal string, \"\" or null");
  std::string Problem;
  if (!HexToBytes(std::string(J.str()), A.bytes, Problem)) return R.Fail(Path, Problem);
  return true;
}

static bool ParseAreas(JsonReader &R, JsonValue J, Machine &M) {
  Areas &A = M.areas;
  M.source["areas"] = J.ToJson();
  if (!R.Object(J, "areas", {"names", "options", "texts", "optionStrings"})) return false;
  const struct {
    const char *key;
    AreaOverride *area;
  } kAreas[] = {
      {"names", &A.names}, {"options", &A.options}, {"texts", &A.texts}, {"optionStrings", &A.optionStrings}};
  for (const auto &Area : kAreas) {
    JsonValue Found = J.find(Area.key);
    if (Found.valid() && !ParseArea(R, Found, JsonPath("areas", Area.key), *Area.area)) return false;
  }
  return true;
}

static bool ParseFlash(JsonReader &R, JsonValue J, Machine &M) {
  Flash &F = M.flash;
  std::string Query = "supported";
  if (!R.Object(J, "flash", {"locked", "query"}) || !R.Bool(J, "flash", "locked", F.locked) ||
      !R.String(J, "flash", "query", Query))
    return false;
  if (Query != "supported" && Query != "unsupported") return R.Fail("flash.query", "must be supported or unsupported");
  F.querySupported = Query == "supported";
  return true;
}

// The tool's wait can be made shorter for tests, never longer than on real
// hardware.
static bool ParseLockWait(JsonReader &R, JsonValue J, std::optional<uint32_t> &Out) {
  if (!J.contains("lockWaitSeconds")) return true;
  uint64_t Seconds = 0;
  if (!R.Number(J, "platform", "lockWaitSeconds", ~0ULL, Seconds)) return false;
  if (Seconds > RUN_LOCK_WAIT_SECONDS)
    return R.Fail("platform.lockWaitSeconds",
                  "must be from 0 to " + std::to_string(RUN_LOCK_WAIT_SECONDS) + " (the wait on real hardware)");
  Out = (uint32_t)Seconds;
  return true;
}

static bool ParsePlatform(JsonReader &R, JsonValue J, Machine &M) {
  Platform &P = M.platform;
  M.source["platform"] = J.ToJson();
  return R.Object(J, "platform", {"failDevMemOpen", "failMmap", "failIoperm", "lockWaitSeconds"}) &&
         R.Narrow(J, "platform", "failDevMemOpen", 0xFFFFFFFF, P.failDevMemOpen) &&
         R.Narrow(J, "platform", "failMmap", 0xFFFFFFFF, P.failMmap) &&
         R.Bool(J, "platform", "failIoperm", P.failIoperm) && ParseLockWait(R, J, P.lockWaitSeconds);
}

static bool ParseFormat(JsonReader &R, JsonValue J, Machine &M) {
  M.source["format"] = J.ToJson();
  uint64_t Format = 0;
  if (!R.NumberAt(J, "format", ~0ULL, Format)) return false;
  if (Format != 1)
    return R.Fail("format", "version " + std::to_string(Format) + " is not supported (this kelsim reads 1)");
  return true;
}

// --- the top level ---

// What the reading of one file fills: the machine, and where its items go
// when they are not kept in it.
struct Reading {
  Machine &machine;
  const ItemSink *items;
};

static bool ItemElement(JsonReader &R, JsonValue J, const std::string &Path, std::string_view Text, Reading &In) {
  std::vector<Item> &Items = In.machine.items;
  Items.emplace_back();
  if (!ParseItem(R, J, Path, Items.back())) return false;
  if (In.items == nullptr) {
    KeepItemSource(J, Text, Items.back());
    return true;
  }
  (*In.items)(std::move(Items.back()));
  Items.pop_back();
  return true;
}

// An item as kelsim writes it, read at once; false for any other, which the
// stream is rewound to read again as a value.
static bool PlainItemElement(JsonStream &S, Reading &In) {
  Item I;
  unsigned Keys = 0;
  if (!ReadPlainItem(S, I, Keys)) return false;
  if (In.items != nullptr) {
    (*In.items)(std::move(I));
    return true;
  }
  I.source = Keys;
  In.machine.items.push_back(std::move(I));
  return true;
}

static bool VariableElement(JsonReader &R, JsonValue J, const std::string &Path, std::string_view, Reading &In) {
  return ParseVariable(R, J, Path, In.machine);
}

static bool FaultElement(JsonReader &R, JsonValue J, const std::string &Path, std::string_view, Reading &In) {
  return ParseFault(R, J, Path, In.machine);
}

// An item as kelsim writes it takes 150 bytes or more: room for that many,
// never used where the items are fewer, saves moving a large catalogue as
// it grows.
static void ReserveItems(Machine &M, size_t Size) { M.items.reserve(Size / 128); }

// A list part's value that is no list.
static bool NotAList(JsonReader &R, const char *Key) { return R.Fail(Key, "must be a list"); }

// The top-level keys, in the order in which their problems are told: of a
// file with several, the problem of the first part here is the one named.
// A new key is a row here (and its writing a line of WriteMachineText and
// MachineToJson in machine_save.cpp).
struct Part {
  const char *key;
  // The whole value; of a list part, a value that is no list.
  bool (*whole)(JsonReader &, JsonValue, Machine &);
  // Each element of a list part, read one at a time; null for other parts.
  bool (*element)(JsonReader &, JsonValue, const std::string &, std::string_view, Reading &);
  // The element read straight from the stream where its text has the one
  // usual form, or null; false for any other text.
  bool (*plain)(JsonStream &, Reading &);
  // What a second mention of the key starts from.
  void (*reset)(Machine &);
  // Room for the elements of a list part in a file of Size bytes, or null.
  void (*reserve)(Machine &, size_t Size);
  const char *missing; // the problem of a file without the key, or null
};

const Part kParts[] = {
    {"format", ParseFormat, nullptr, nullptr, [](Machine &M) { M.source.erase("format"); }, nullptr,
     "missing: a machine file starts with \"format\": 1"},
    {"importedFrom", ParseImportedFrom, nullptr, nullptr, [](Machine &M) { M.importedFrom.reset(); }, nullptr,
     nullptr},
    {"firmware", ParseFirmware, nullptr, nullptr,
     [](Machine &M) {
       M.firmware = Firmware();
       M.source.erase("firmware");
     },
     nullptr, nullptr},
    {"smbios", ParseSmbios, nullptr, nullptr, [](Machine &M) { M.smbiosStructures.reset(); }, nullptr, nullptr},
    {"items", [](JsonReader &R, JsonValue, Machine &) { return NotAList(R, "items"); }, ItemElement, PlainItemElement,
     [](Machine &M) { M.items.clear(); }, ReserveItems, nullptr},
    {"areas", ParseAreas, nullptr, nullptr,
     [](Machine &M) {
       M.areas = Areas();
       M.source.erase("areas");
     },
     nullptr, nullptr},
    {"variables", [](JsonReader &R, JsonValue, Machine &) { return NotAList(R, "variables"); }, VariableElement,
     nullptr, [](Machine &M) { M.variables.clear(); }, nullptr, nullptr},
    {"passwords", ParsePasswords, nullptr, nullptr, [](Machine &M) { M.passwords = Passwords(); }, nullptr, nullptr},
    {"flash", ParseFlash, nullptr, nullptr, [](Machine &M) { M.flash = Flash(); }, nullptr, nullptr},
    {"platform", ParsePlatform, nullptr, nullptr,
     [](Machine &M) {
       M.platform = Platform();
       M.source.erase("platform");
     },
     nullptr, nullptr},
    {"faults", [](JsonReader &R, JsonValue, Machine &) { return NotAList(R, "faults"); }, FaultElement, nullptr,
     [](Machine &M) {
       M.faults.clear();
       M.source["faults"] = json::array();
     },
     nullptr, nullptr},
};
constexpr size_t kPartCount = sizeof kParts / sizeof kParts[0];

struct PartState {
  bool seen = false;
  bool failed = false;
  std::string error;
};

// "[K]", as JsonPath writes it, without a call of the formatter for each of
// a hundred thousand items.
static void AppendIndex(size_t K, std::string &Path) {
  char Digits[24];
  char *End = Digits + sizeof Digits, *At = End;
  *--At = ']';
  do {
    *--At = (char)('0' + K % 10);
    K /= 10;
  } while (K != 0);
  *--At = '[';
  Path.append(At, (size_t)(End - At));
}

// Returns false on a syntax error only; a part's own problem is kept in its
// state, and the rest of the part is still read for its syntax.
static bool ReadPart(JsonStream &S, const Part &P, PartState &State, const std::string &Origin, JsonDoc &Doc,
                     Reading &In) {
  Machine &M = In.machine;
  // Items already given away cannot be taken back, as a second mention of
  // the key would take them back.
  bool GivenAgain = State.seen && P.element == ItemElement && In.items != nullptr;
  State = PartState();
  State.seen = true;
  P.reset(M);
  JsonReader R(Origin, State.error);
  if (GivenAgain) State.failed = !R.Fail(P.key, "given twice; a file read an item at a time must give its items once");
  if (P.element == nullptr || S.Peek() != '[') {
    if (!S.ReadValue(Doc)) return false;
    State.failed = !P.whole(R, JsonValue::RootOf(Doc), M);
    return true;
  }
  S.Consume('[');
  if (S.Consume(']')) return true;
  if (P.reserve && In.items == nullptr) P.reserve(M, S.size());
  std::string Path;
  size_t K = 0;
  do {
    S.Mark();
    if (P.plain == nullptr || State.failed || !P.plain(S, In)) {
      S.Rewind();
      bool Read = S.ReadValue(Doc);
      if (Read && !State.failed) {
        Path.assign(P.key);
        AppendIndex(K, Path);
        State.failed = !P.element(R, JsonValue::RootOf(Doc), Path, S.Marked(), In);
      }
      if (!Read) return false;
    }
    S.Unmark();
    K++;
  } while (S.Consume(','));
  return S.Expect(']');
}

// The first problem in the order of kParts, after the syntax of the whole
// document and its unknown keys, as a whole tree would give it.
static bool ReadMachine(JsonStream &S, const std::string &Origin, Machine &Out, std::string &Error,
                        const ItemSink *Items) {
  Machine M;
  M.source = json::object();
  Reading In{M, Items};
  PartState States[kPartCount];
  JsonDoc Doc;
  std::string Key, Unknown;
  bool AnyUnknown = false;
  bool IsObject = S.Consume('{');
  if (!IsObject) {
    if (!S.ReadValue(Doc)) return false;
  } else if (!S.Consume('}')) {
    do {
      Key.clear();
      if (!S.ReadKey(Key)) return false;
      const Part *P = nullptr;
      for (const Part &Known : kParts)
        if (Key == Known.key) P = &Known;
      if (P != nullptr) {
        if (!ReadPart(S, *P, States[P - kParts], Origin, Doc, In)) return false;
        continue;
      }
      if (!AnyUnknown || Key < Unknown) Unknown = Key;
      AnyUnknown = true;
      if (!S.ReadValue(Doc)) return false;
    } while (S.Consume(','));
    if (!S.Expect('}')) return false;
  }
  if (!S.AtEnd()) return false;
  JsonReader R(Origin, Error);
  if (!IsObject) return R.Fail("", "must be an object");
  if (AnyUnknown) return R.Fail(Unknown, "unknown key");
  for (size_t K = 0; K < kPartCount; K++) {
    if (States[K].failed) {
      Error = States[K].error;
      return false;
    }
    if (!States[K].seen && kParts[K].missing != nullptr) return R.Fail(kParts[K].key, kParts[K].missing);
  }
  if (!CheckTwinParts(R, M)) return false;
  Out = std::move(M);
  return true;
}

static bool ParseText(std::string_view Text, const std::string &Origin, Machine &Out, std::string &Error) {
  JsonStream S(Text);
  if (ReadMachine(S, Origin, Out, Error, nullptr)) return true;
  if (S.syntaxError()) Error = Origin + ": not valid JSON: " + kRefused;
  return false;
}

bool ParseMachine(const json &Doc, const std::string &Origin, Machine &Out, std::string &Error) {
  return ParseText(Doc.dump(-1, ' ', false, json::error_handler_t::replace), Origin, Out, Error);
}

bool ParseOwnedMachine(json &Doc, const std::string &Origin, Machine &Out, std::string &Error) {
  std::string Text = Doc.dump(-1, ' ', false, json::error_handler_t::replace);
  Doc = nullptr; // given up: its tree need not live beside the machine
  return ParseText(Text, Origin, Out, Error);
}

bool ParseItemElement(std::string_view Text, size_t Index, const std::string &Origin, JsonDoc &Tree, Item &Out,
                      std::string &Error) {
  std::string Path = "items";
  AppendIndex(Index, Path);
  JsonStream S(Text);
  JsonReader R(Origin, Error);
  if (!S.ReadValue(Tree) || !S.AtEnd()) return R.Fail(Path, kRefused);
  Out = Item();
  if (!ParseItem(R, JsonValue::RootOf(Tree), Path, Out)) return false;
  KeepItemSource(JsonValue::RootOf(Tree), Text, Out);
  return true;
}

namespace {

// Only the JSON library's message is wanted of a file the stream refused.
struct MessageOnly : nlohmann::json_sax<json> {
  std::string message;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t &) override { return true; }
  bool string(string_t &) override { return true; }
  bool binary(binary_t &) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t &) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &E) override {
    message = E.what();
    return false;
  }
};

// nlohmann's messages start with "[json.exception.parse_error.101] ".
std::string ParseErrorText(const std::string &Text) {
  size_t End = Text.find("] ");
  return End == std::string::npos ? Text : Text.substr(End + 2);
}

std::string SyntaxProblem(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  std::stringstream Text;
  Text << In.rdbuf();
  MessageOnly Sax;
  nlohmann::json::sax_parse(Text.str(), &Sax);
  return Sax.message.empty() ? kRefused : ParseErrorText(Sax.message);
}

} // namespace

static bool ReadMachineFile(const std::string &Path, Machine &Out, std::string &Error, const ItemSink *Items) {
  int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) {
    Error = Path + ": cannot open: " + strerror(errno);
    return false;
  }
  JsonStream S(Fd);
  bool Ok = ReadMachine(S, Path, Out, Error, Items);
  close(Fd);
  if (S.readError() != 0) {
    Error = Path + ": cannot read: " + strerror(S.readError());
    return false;
  }
  if (!Ok && S.syntaxError()) Error = Path + ": not valid JSON: " + SyntaxProblem(Path);
  if (!Ok) return false;
  Out.file = Path;
  return true;
}

bool LoadMachineFile(const std::string &Path, Machine &Out, std::string &Error) {
  return ReadMachineFile(Path, Out, Error, nullptr);
}

bool LoadMachineFile(const std::string &Path, Machine &Out, std::string &Error, const ItemSink &EachItem) {
  return ReadMachineFile(Path, Out, Error, &EachItem);
}

} // namespace kelsim
