// Pieces of `kelsim show`, one per part of the firmware state.
#ifndef KELSIM_SHOW_H
#define KELSIM_SHOW_H

#include <string>

#include "machine.h"

namespace kelsim {

const Variable *LookUpVariable(const Machine &M, const std::string &Name, const EFI_GUID &Guid);
// Boot#### of the global GUID, four upper-case hexadecimal digits.
bool IsBootOption(const Variable &V);
void ShowItems(const Machine &M, std::string &Out);
void ShowBoot(const Machine &M, std::string &Out);

} // namespace kelsim

#endif
