// SPDX-License-Identifier: MIT
#include "answer_script.h"

#include <string.h>

namespace kelfuzz {

// Overwrites parts of a firmware answer with the next step of the script. Answers to sub-functions
// outside the chosen set consume no input, so the script stays in step with the chosen ones.
void AnswerScript::Step(SMI_FLASH_DATA &Mailbox) {
  uint32_t SubFunction = Mailbox.SubFunction; // a copy: the record is packed
  if (in_.Empty() || subFunctions_.count(SubFunction) == 0) return;
  uint8_t Flags = in_.Byte();
  if (Flags & 1) Mailbox.Size = (uint32_t)in_.Number(4);
  if (Flags & 2) Mailbox.ReturnCode = in_.Number(8);
  if (Flags & 4) {
    uint64_t Length = in_.Number(8);
    memcpy(Mailbox.Buffer + offsetof(VARIABLE_STRUCT, VariableLen), &Length, sizeof Length);
  }
  if (Flags & 8) {
    uint32_t Attribute = (uint32_t)in_.Number(4);
    memcpy(Mailbox.Buffer + offsetof(VARIABLE_STRUCT, Attribute), &Attribute, sizeof Attribute);
  }
  // Flags 0x20 announces two writes. A 10-byte write at SMI_BUFFER_SIZE - 3 stores 3 bytes, yet
  // all 10 are consumed from the input.
  for (int Write = 0; Write < Flags >> 4; Write++) {
    size_t Offset = (size_t)in_.Number(2) % SMI_BUFFER_SIZE;
    std::string Bytes = in_.Bytes(in_.Byte());
    size_t Room = SMI_BUFFER_SIZE - Offset;
    memcpy(Mailbox.Buffer + Offset, Bytes.data(), Bytes.size() < Room ? Bytes.size() : Room);
  }
}

} // namespace kelfuzz
