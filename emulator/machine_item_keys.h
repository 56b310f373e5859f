// SPDX-License-Identifier: MIT
// Which keys an item as kelsim writes it had, the number its source is kept
// as (machine_items_text.cpp writes the item back from them).
#ifndef KELSIM_MACHINE_ITEM_KEYS_H
#define KELSIM_MACHINE_ITEM_KEYS_H

namespace kelsim {

enum ItemKeys : unsigned {
  kKeyName = 1u << 0,
  kKeyText = 1u << 1,
  kKeyKind = 1u << 2,
  kKindNumber = 1u << 3,
  kKeyWidth = 1u << 4,
  kKeyDefault = 1u << 5,
  kKeyMin = 1u << 6,
  kKeyMax = 1u << 7,
  kKeyOptions = 1u << 8,
  kKeyRecord = 1u << 9,
  kKeyOpcode = 1u << 10,
  kKeyDataType = 1u << 11,
  kKeyValues = 1u << 12,
  kItemKeysMark = 1u << 13
};

} // namespace kelsim

#endif
