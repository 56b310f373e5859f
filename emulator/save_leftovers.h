// SPDX-License-Identifier: MIT
// The temporary files a killed save leaves beside a machine file: how a save
// marks its own as in use, and how a later save removes the others.
#ifndef KELSIM_SAVE_LEFTOVERS_H
#define KELSIM_SAVE_LEFTOVERS_H

#include <string>

namespace kelsim {

// The pattern mkstemp fills in for a save of Target.
std::string SaveTempPattern(const std::string &Target);
// Marks Fd, the temporary file just made from the pattern, as a live save's:
// false when a cleaner removed it before the mark held, and a new one must
// be made.
bool ClaimSaveTemp(int Fd);
// Removes the files of Target's pattern beside it that no live save holds:
// only regular files of this user whose name is the pattern exactly.
void RemoveSaveLeftovers(const std::string &Target);

} // namespace kelsim

#endif
