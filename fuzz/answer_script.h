// SPDX-License-Identifier: MIT
// Firmware answers changed by the fuzzer: each answer to one of the chosen
// sub-functions takes the next step of a script read from the input, after
// the emulated firmware has answered it. The answers after the script's end
// are the firmware's own.
//
// An input starts with one byte that chooses the target's runs (bit K: run
// K; no bit of a run: every run), then the script.
//
// A step is one byte of flags, then what they announce in this order:
//   bit 0: the mailbox Size (32 bits);
//   bit 1: the ReturnCode (64 bits);
//   bit 2: VARIABLE_STRUCT.VariableLen (64 bits);
//   bit 3: VARIABLE_STRUCT.Attribute (32 bits);
//   bits 4 to 7: that many writes into Buffer, each a 16-bit offset (taken
//   modulo the buffer's size), an 8-bit length and the bytes, cut at the
//   buffer's end.
#ifndef KELCFG_FUZZ_ANSWER_SCRIPT_H
#define KELCFG_FUZZ_ANSWER_SCRIPT_H

#include <stddef.h>
#include <stdint.h>

#include <set>

#include "KelSmiFlashInfo.h"
#include "fuzz_run.h"

namespace kelfuzz {

class AnswerScript {
public:
  // Data is the whole input; Runs the number of the target's runs.
  AnswerScript(const uint8_t *Data, size_t Size, std::set<uint32_t> SubFunctions, int Runs)
      : in_(Data, Size), subFunctions_(std::move(SubFunctions)) {
    uint8_t Chosen = in_.Byte() & (uint8_t)((1u << Runs) - 1);
    runs_ = Chosen != 0 ? Chosen : (uint8_t)((1u << Runs) - 1);
  }
  // Whether the target makes its run K.
  bool Runs(int K) const { return (runs_ >> K) & 1; }
  // The hook for RunKelCfg; the script goes on from run to run.
  AnswerHook Hook() {
    return [this](SMI_FLASH_DATA &Mailbox) { Step(Mailbox); };
  }

private:
  void Step(SMI_FLASH_DATA &Mailbox);

  InputReader in_;
  std::set<uint32_t> subFunctions_;
  uint8_t runs_ = 0;
};

} // namespace kelfuzz

#endif
