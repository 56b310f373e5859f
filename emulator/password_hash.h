// SPDX-License-Identifier: MIT
// crypt(3) hashes of firmware passwords, so that no machine file holds a
// password in the clear.
#ifndef KELSIM_PASSWORD_HASH_H
#define KELSIM_PASSWORD_HASH_H

#include <string>

namespace kelsim {

// A fresh salted hash of Plain (yescrypt, or SHA-512 where the library lacks
// it). False with Error set when the library cannot hash.
bool HashPassword(const std::string &Plain, std::string &Hash, std::string &Error);
// True when Plain is the password that Hash was made from.
bool CheckPasswordHash(const std::string &Plain, const std::string &Hash);

} // namespace kelsim

#endif
