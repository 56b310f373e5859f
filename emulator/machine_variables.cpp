// SPDX-License-Identifier: MIT
// The `variables` part of a machine file: the UEFI variable store, with the
// data in whichever form says it most plainly.
#include "machine_variables.h"

#include "load_option.h"
#include "machine_codec.h"

namespace kelsim {

using nlohmann::json;

// Converts the `variables` list of a machine file to and from the records in Machine. On the way
// in, ParseVariables passes each element to ParseVariable, which checks keys, name, GUID,
// attributes, read-only flag and data in turn; the first failure ends the parse with the JSON path
// of the culprit. ParseData turns whichever form was used into plain bytes. On the way out,
// VariableToJson lets PutData choose a readable form for a few known variables and hex for the
// rest.
constexpr size_t kMaxVariableName = 40; // CHAR16 units of VARIABLE_STRUCT.VariableName

static bool ParseName(JsonReader &R, JsonValue J, const std::string &Path, std::string &Name) {
  std::string NamePath = JsonPath(Path, "name");
  if (!J.contains("name")) return R.Fail(NamePath, "missing: every variable needs a name");
  if (!R.String(J, Path, "name", Name)) return false;
  if (Name.empty()) return R.Fail(NamePath, "must not be empty");
  if (Name.size() > kMaxVariableName) return R.Fail(NamePath, "is longer than 40 characters");
  if (Name.find('\0') != std::string::npos) return R.Fail(NamePath, "must not hold a NUL character");
  return true;
}

static bool ParseGuid(JsonReader &R, JsonValue J, const std::string &Path, EFI_GUID &Guid) {
  std::string Text = "global";
  if (!R.String(J, Path, "guid", Text)) return false;
  if (!GuidFromName(Text, Guid))
    return R.Fail(JsonPath(Path, "guid"),
                  "must be global, kel or a GUID such as 8BE4DF61-93CA-11D2-AA0D-00E098032B8C");
  return true;
}

static bool ParseHex(JsonReader &R, JsonValue J, const std::string &Path, const char *Key, std::vector<uint8_t> &Out) {
  std::string Text;
  std::string Problem;
  if (!R.String(J, Path, Key, Text)) return false;
  if (!HexToBytes(Text, Out, Problem)) return R.Fail(JsonPath(Path, Key), Problem);
  return true;
}

static bool ParseIntegers(JsonReader &R, JsonValue List, const std::string &Path, int Bytes,
                          std::vector<uint8_t> &Out) {
  if (!R.Array(List, Path)) return false;
  size_t K = 0;
  for (JsonValue E = List.first(); E.valid(); E = E.next(), K++) {
    uint64_t Value = 0;
    if (!R.NumberAt(E, JsonPath(Path, K), Bytes == 1 ? 0xFF : 0xFFFF, Value)) return false;
    for (int B = 0; B < Bytes; B++) Out.push_back((uint8_t)(Value >> (8 * B)));
  }
  return true;
}

static bool ParseLoadOption(JsonReader &R, JsonValue J, const std::string &Path, std::vector<uint8_t> &Out) {
  LoadOption Option;
  std::string Description;
  if (!R.Object(J, Path, {"attributes", "description", "devicePath", "optionalData"}) ||
      !R.Narrow(J, Path, "attributes", 0xFFFFFFFF, Option.attributes) ||
      !R.String(J, Path, "description", Description))
    return false;
  if (!Utf8ToUcs2(Description, Option.description))
    return R.Fail(JsonPath(Path, "description"), "must be text without NUL and without characters above U+FFFF");
  if ((J.contains("devicePath") && !ParseHex(R, J, Path, "devicePath", Option.devicePath)) ||
      (J.contains("optionalData") && !ParseHex(R, J, Path, "optionalData", Option.optionalData)))
    return false;
  // UEFI gives every load option a device path; tools that read boot
  // entries cannot parse one without. A test that needs one anyway gives the
  // variable as hex.
  if (Option.devicePath.empty())
    return R.Fail(JsonPath(Path, "devicePath"),
                  "is empty; a load option needs a device path (\"7FFF0400\" ends one), or give the variable as hex");
  if (!EncodeLoadOption(Option, Out)) return R.Fail(JsonPath(Path, "devicePath"), "is longer than 65535 bytes");
  return true;
}

static bool ParseData(JsonReader &R, JsonValue J, const std::string &Path, std::vector<uint8_t> &Data) {
  static const char *const kForms[] = {"hex", "ascii", "uint16", "uint8", "loadOption"};
  const char *Form = nullptr;
  for (const char *F : kForms) {
    if (!J.contains(F)) continue;
    if (Form) return R.Fail(JsonPath(Path, F), std::string("cannot be combined with \"") + Form + "\"");
    Form = F;
  }
  if (!Form) return R.Fail(Path, "needs its data as one of hex, ascii, uint16, uint8 or loadOption");
  std::string FormPath = JsonPath(Path, Form);
  std::string Form_ = Form;
  if (Form_ == "hex") return ParseHex(R, J, Path, Form, Data);
  if (Form_ == "uint16") return ParseIntegers(R, J.find(Form), FormPath, 2, Data);
  if (Form_ == "uint8") return ParseIntegers(R, J.find(Form), FormPath, 1, Data);
  if (Form_ == "loadOption") return ParseLoadOption(R, J.find(Form), FormPath, Data);
  std::string Text;
  if (!R.String(J, Path, Form, Text)) return false;
  if (Text.find('\0') != std::string::npos) return R.Fail(FormPath, "must not hold a NUL character");
  Data.assign(Text.begin(), Text.end());
  Data.push_back(0);
  return true;
}

static bool ParseVariable(JsonReader &R, JsonValue J, const std::string &Path, Variable &V) {
  if (!R.Object(J, Path,
                {"name", "guid", "attributes", "readOnly", "hex", "ascii", "uint16", "uint8", "loadOption"}) ||
      !ParseName(R, J, Path, V.name) || !ParseGuid(R, J, Path, V.guid) ||
      !R.Narrow(J, Path, "attributes", 0xFFFFFFFF, V.attributes) || !R.Bool(J, Path, "readOnly", V.readOnly) ||
      !ParseData(R, J, Path, V.data))
    return false;
  // A variable of no bytes is a deleted one.
  if (V.data.empty()) return R.Fail(Path, "holds no data; a variable holds at least one byte");
  return true;
}

bool ParseVariable(JsonReader &R, JsonValue J, const std::string &Path, Machine &M) {
  M.variables.emplace_back();
  Variable &V = M.variables.back();
  if (!ParseVariable(R, J, Path, V)) return false;
  const Variable *First = FindVariable(M, V.name, V.guid);
  if (First == &V) return true;
  return R.Fail(JsonPath(Path, "name"),
                "\"" + V.name + "\" is already variables[" + std::to_string(First - M.variables.data()) + "]");
}

// --- saving ---

// One NUL-terminated text of printable ASCII, so that `ascii` gives it back.
static bool IsOneText(const std::vector<uint8_t> &Data) {
  // Without a closing NUL the ascii form would add one on reading and the data would grow by a
  // byte. A lone NUL passes and is saved as an empty text.
  if (Data.empty() || Data.back() != 0) return false;
  for (size_t K = 0; K + 1 < Data.size(); K++)
    if (Data[K] < 0x20 || Data[K] > 0x7E) return false;
  return true;
}

static bool LoadOptionJson(const std::vector<uint8_t> &Data, json &Out) {
  LoadOption Option;
  std::string Description;
  if (!DecodeLoadOption(Data, Option) || !Ucs2ToUtf8(Option.description, Description)) return false;
  // One without a device path is kept as hex, which reads back.
  if (Option.devicePath.empty()) return false;
  Out = {
      {"attributes", Option.attributes}, {"description", Description}, {"devicePath", BytesToHex(Option.devicePath)}};
  if (!Option.optionalData.empty()) Out["optionalData"] = BytesToHex(Option.optionalData);
  return true;
}

static json IntegersJson(const std::vector<uint8_t> &Data, int Bytes) {
  json List = json::array();
  // A last odd byte would be dropped when Bytes is 2, which is why PutData asks for an even size
  // before it picks uint16.
  for (size_t K = 0; K + Bytes <= Data.size(); K += Bytes)
    List.push_back(Bytes == 1 ? Data[K] : Data[K] | Data[K + 1] << 8);
  return List;
}

// The name alone does not decide the form: the GUID must match too, and the bytes must suit the
// form where it could lose some. BootOrder holding 01 00 03 00 is saved as uint16 [1, 3], while a
// BootOrder of three bytes is saved as hex.
static void PutData(const Variable &V, json &J) {
  bool Global = SameGuid(V.guid, kEfiGlobalVariableGuid);
  bool Kel = SameGuid(V.guid, kKelVariableGuid);
  json Option;
  if (IsBootOption(V) && LoadOptionJson(V.data, Option))
    J["loadOption"] = Option;
  else if (Global && V.name == "BootOrder" && V.data.size() % 2 == 0)
    J["uint16"] = IntegersJson(V.data, 2);
  else if (Kel && (V.name == "UefiBootGroupOrder" || V.name == "LegacyBootGroupOrder"))
    J["uint8"] = IntegersJson(V.data, 1);
  else if (Global && (V.name == "PlatformLang" || V.name == "PlatformLangCodes") && IsOneText(V.data))
    J["ascii"] = std::string(V.data.begin(), V.data.end() - 1);
  else
    J["hex"] = BytesToHex(V.data);
}

json VariableToJson(const Variable &V) {
  json J = {{"name", V.name}, {"guid", GuidName(V.guid)}};
  J["attributes"] = V.attributes;
  if (V.readOnly) J["readOnly"] = true;
  PutData(V, J);
  return J;
}

} // namespace kelsim
