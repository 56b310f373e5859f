// SPDX-License-Identifier: MIT
// The `faults` part of a machine file, and the rules by which a fault
// changes the answer to a request.
#ifndef KELSIM_MACHINE_FAULTS_H
#define KELSIM_MACHINE_FAULTS_H

#include <stdint.h>

#include "KelSmiFlashInfo.h"
#include "json_reader.h"
#include "machine.h"

namespace kelsim {

// One element of `faults` at Path, added to M.faults.
bool ParseFault(JsonReader &R, JsonValue J, const std::string &Path, Machine &M);

// The fault that answers request number Count (from 1 in a run) of
// SubFunction, or null.
const Fault *ActiveFault(const Machine &M, uint32_t SubFunction, uint32_t Count);
// A fault that forces answer fields lets the service answer first; one that
// only has a ReturnCode answers in its place.
bool ServiceAnswersUnder(const Fault &F);
// Puts what F forces into the answer: fields, then the ReturnCode.
void ApplyFault(const Fault &F, SMI_FLASH_DATA &Mailbox);

} // namespace kelsim

#endif
