// SPDX-License-Identifier: MIT
// The setup items part of `kelsim show`: one line per item with its current
// value, the option that value names, its kind and its text.
#include "KelSmiFlashInfo.h"
#include "emulator/machine_codec.h"
#include "show.h"

namespace kelsim {

static std::string KindText(const Item &I) {
  std::string Width = std::to_string(OptionsWidth(I.dataType)) + (I.dataType == 0 ? " byte" : " bytes");
  switch (I.opcode) {
  case OPTION_OPCODE_ONE_OF: return "one-of, " + Width;
  case OPTION_OPCODE_CHECKBOX: return "checkbox, " + Width;
  case OPTION_OPCODE_NUMERIC:
    if (I.values.size() < 3) return "numeric, " + Width;
    return "numeric " + HexNumber(I.values[1]) + ".." + HexNumber(I.values[2]) + ", " + Width;
  case OPTION_OPCODE_ORDERED_LIST: return "ordered list, " + Width;
  default: return "opcode " + HexNumber(I.opcode) + ", data type " + std::to_string(I.dataType);
  }
}

// The text of the first option whose value is V, as the tool pairs them.
static std::string OptionText(const Item &I, uint64_t V) {
  for (size_t K = 1; K < I.values.size(); K++)
    if (I.values[K] == V) return K - 1 < I.optionStrings.size() ? I.optionStrings[K - 1] : "";
  return "not an option";
}

static std::string ValueText(const Item &I) {
  if (I.opcode != OPTION_OPCODE_ORDERED_LIST) {
    uint64_t V = I.value.empty() ? 0 : I.value[0];
    std::string Text = HexNumber(V);
    if (HasOptionTexts(I) || (I.opcode == OPTION_OPCODE_CHECKBOX && OptionText(I, V) == "not an option"))
      Text += " \"" + OptionText(I, V) + "\"";
    return Text;
  }
  std::string Numbers, Names;
  for (size_t K = 0; K < I.value.size(); K++) {
    Numbers += (K ? " " : "") + HexNumber(I.value[K]);
    Names += (K ? ", " : "") + OptionText(I, I.value[K]);
  }
  return "[" + Numbers + "] \"" + Names + "\"";
}

void ShowItems(const Machine &M, std::string &Out) {
  Out += "Setup items: " + std::to_string(M.items.size()) + "\n";
  for (const Item &I : M.items) {
    Out += "  " + I.name + " = " + ValueText(I) + "  (" + KindText(I);
    Out += I.text.empty() ? ")\n" : ": " + I.text + ")\n";
  }
}

} // namespace kelsim
