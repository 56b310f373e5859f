// SPDX-License-Identifier: MIT
#include "password_hash.h"

#include <crypt.h>
#include <string.h>

#include <memory>

namespace kelsim {

// crypt_r keeps the password's working state in its crypt_data; wipe it
// before the memory goes back.
struct CryptDataWiper {
  void operator()(crypt_data *Data) const {
    explicit_bzero(Data, sizeof *Data);
    delete Data;
  }
};
typedef std::unique_ptr<crypt_data, CryptDataWiper> CryptDataPtr;

// struct crypt_data is large (over 32 KiB), so it lives on the heap.
static CryptDataPtr NewCryptData() {
  CryptDataPtr Data(new crypt_data);
  memset(Data.get(), 0, sizeof *Data);
  return Data;
}

// crypt_r signals failure with null or with a string starting with '*'.
static bool CryptOk(const char *Result) { return Result != nullptr && Result[0] != '*'; }

bool HashPassword(const std::string &Plain, std::string &Hash, std::string &Error) {
  static const char *const kPrefixes[] = {"$y$", "$6$"};
  for (const char *Prefix : kPrefixes) {
    char Setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn(Prefix, 0, nullptr, 0, Setting, sizeof Setting) == nullptr) continue;
    CryptDataPtr Data = NewCryptData();
    const char *Result = crypt_r(Plain.c_str(), Setting, Data.get());
    if (!CryptOk(Result)) continue;
    Hash = Result;
    return true;
  }
  Error = "cannot hash a password: the crypt library offers neither yescrypt nor SHA-512";
  return false;
}

bool CheckPasswordHash(const std::string &Plain, const std::string &Hash) {
  CryptDataPtr Data = NewCryptData();
  const char *Result = crypt_r(Plain.c_str(), Hash.c_str(), Data.get());
  return CryptOk(Result) && strcmp(Result, Hash.c_str()) == 0;
}

} // namespace kelsim
