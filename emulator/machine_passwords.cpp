// SPDX-License-Identifier: MIT
// The `passwords` part of a machine file. A plain password is hashed as it is
// read, so that nothing past this point holds it in the clear.
#include "machine_passwords.h"

#include "password_hash.h"

namespace kelsim {

static bool ParsePassword(JsonReader &R, JsonValue J, const std::string &Path, Password &P) {
  if (J.is_null()) return true;
  if (!R.Object(J, Path, {"plain", "hash"})) return false;
  if (J.contains("plain") == J.contains("hash")) return R.Fail(Path, "needs exactly one of \"plain\" and \"hash\"");
  std::string Text;
  const char *Key = J.contains("plain") ? "plain" : "hash";
  if (!R.String(J, Path, Key, Text)) return false;
  if (Text.empty()) return R.Fail(JsonPath(Path, Key), "must not be empty; write null for no password");
  if (std::string(Key) == "hash") {
    if (Text[0] != '$' || Text.find_first_of(":\n") != std::string::npos)
      return R.Fail(JsonPath(Path, Key), "is not a crypt(3) hash such as \"$y$...\" or \"$6$...\"");
    P.hash = Text;
  } else {
    std::string Problem;
    if (!HashPassword(Text, P.hash, Problem)) return R.Fail(JsonPath(Path, Key), Problem);
  }
  P.set = true;
  return true;
}

bool ParsePasswords(JsonReader &R, JsonValue Part, Machine &M) {
  if (!R.Object(Part, "passwords", {"admin", "poweron"})) return false;
  for (const auto &Entry :
       {std::make_pair("admin", &M.passwords.admin), std::make_pair("poweron", &M.passwords.poweron)}) {
    JsonValue Found = Part.find(Entry.first);
    if (Found.valid() && !ParsePassword(R, Found, JsonPath("passwords", Entry.first), *Entry.second)) return false;
  }
  return true;
}

} // namespace kelsim
