// SPDX-License-Identifier: MIT
// The messages of the module's settings, composed from their rows in
// module_settings.h, and the keyword replies parsed by the same rows, so a value
// and its keyword can never drift apart. Beside them, the direction query that
// the port data and register functions both start from.
#pragma once

#include <string>

#include "module_settings.h"
#include "qdio_internal.h"
#include "scpi_headers.h"

namespace qdio::keywords {

using module::Setting;

// The registers qdio_queryDeviceStatusReg reads (as queries), by selector.
inline constexpr const char* kStatusRegister[] = {
    scpi::common::kStatusByte,        scpi::common::kEventStatus,     scpi::common::kServiceRequestEnable,
    scpi::common::kEventStatusEnable, scpi::status::kOperationEnable, scpi::status::kOperationCondition};

// One message unit setting a value: "<header> <port> <value>" for a per-port
// setting, "<header> <value>" for the others. Units are joined by ";:" (join).
std::string setUnit(const Setting& setting, int port, int value);
std::string setUnit(const Setting& setting, int value);
// The query of a setting: "<header>? <port>", "<header>?".
std::string queryOf(const Setting& setting, int port);
std::string queryOf(const Setting& setting);
std::string join(const std::string& first, const std::string& second);

// The argument check of a value: qdio_invalidIntegerRange over the setting's values.
ViStatus invalidValue(const Setting& setting, int value, ViStatus errorStatus);

// A query step and the value its keyword reply stands for; a reply that is none of
// the setting's keywords is QDIO_ERROR_INVALID_RESPONSE and leaves *value alone.
ViStatus queryKeyword(ViSession vi, const std::string& query, const Setting& setting, int* value);

}  // namespace qdio::keywords

namespace qdio {

// The port's direction as "SOUR:DATA:ENAB? <port>" answers it, read as atoi reads
// it and kept as 16 bits (0 is an input). A query step; `port` must be 0..5.
ViStatus queryPortDirection(ViSession vi, ViInt16 port, ViInt16* direction);

}  // namespace qdio
