// The `faults` part of a machine file.
#ifndef KELSIM_MACHINE_FAULTS_H
#define KELSIM_MACHINE_FAULTS_H

#include "json_reader.h"
#include "machine.h"

namespace kelsim {

bool ParseFaults(JsonReader &R, const nlohmann::json &Doc, Machine &M);

} // namespace kelsim

#endif
