// SPDX-License-Identifier: MIT
// The firmware's SMI services: the request a service answers, the table of
// services by sub-function (smi.cpp) and the services, one file per concern
// (smi_*.cpp).
#ifndef KELSIM_SMI_H
#define KELSIM_SMI_H

#include <stdint.h>

#include <nlohmann/json.hpp>

#include "KelSmiFlashInfo.h"
#include "machine.h"

namespace kelsim {

class Session;

// A request being served: the handler reads the mailbox, answers in it
// (ReturnCode included) and adds its own fields to the trace entry.
struct SmiRequest {
  Session &session;
  Machine &machine;
  SMI_FLASH_DATA &mailbox;
  nlohmann::ordered_json &trace;
};

// A number for the trace: a JSON number, or a "0x..." string above 2^53.
nlohmann::ordered_json TraceNumber(uint64_t Value);

// Answers with the service of the mailbox's sub-function; an unknown one
// answers unsupported.
void ServeRequest(SmiRequest &R);

// The trace fields of the request the mailbox holds, as its service traces
// them, for a request that a fault answers instead of the service.
void TraceRequest(const SMI_FLASH_DATA &Mailbox, nlohmann::ordered_json &Trace);
// Each service's own fields; the services trace with them too.
void TraceAreaType(const SMI_FLASH_DATA &Mailbox, nlohmann::ordered_json &Trace);    // 2
void TraceValueRecord(const SMI_FLASH_DATA &Mailbox, nlohmann::ordered_json &Trace); // 49, 50
void TraceRecordCount(const SMI_FLASH_DATA &Mailbox, nlohmann::ordered_json &Trace); // 51, 52
void TraceVariable(const SMI_FLASH_DATA &Mailbox, nlohmann::ordered_json &Trace);    // 71, 72

// Services, one file per concern.
void ServeAreaSize(SmiRequest &R);       // 2
void ServeAreaFetch(SmiRequest &R);      // 67, 68, 70, 73
void ServeSetValue(SmiRequest &R);       // 49
void ServeGetValue(SmiRequest &R);       // 50
void ServeSetValues(SmiRequest &R);      // 51
void ServeGetValues(SmiRequest &R);      // 52
void ServeGetVariable(SmiRequest &R);    // 71
void ServeSetVariable(SmiRequest &R);    // 72
void ServeLockStatus(SmiRequest &R);     // 18
void ServePasswordNeeded(SmiRequest &R); // 21
void ServeCheckPassword(SmiRequest &R);  // 22
void ServeSetPassword(SmiRequest &R);    // 25, 32
void ServeFlashLock(SmiRequest &R);      // 130, 131

// SetVariable as the firmware applies it to its store, for a request of the
// tool and a write through efivarfs alike: the UEFI status it answers.
// Attributes 0 keeps a variable's own; the append-write attribute appends.
constexpr uint32_t kAppendWrite = 0x40;
uint64_t SetVariable(Session &S, const std::string &Name, const EFI_GUID &Guid, uint32_t Attributes,
                     std::vector<uint8_t> Data);

} // namespace kelsim

#endif
