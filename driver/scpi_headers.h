// SPDX-License-Identifier: MIT
// The SCPI headers the driver sends beside the module's settings (those are rows
// of module_settings.h), one table per subsystem of the module's command tree.
// Every other message is composed from these: a command is the header
// followed by its parameters, a query is the header followed by '?' (see
// queryHeader), and several units in one message are joined by ";:".
#pragma once

#include <cstdio>

#include "qdio_internal.h"

namespace qdio::scpi {

// The IEEE 488.2 common commands.
namespace common {
inline constexpr char kIdentify[] = "*IDN";
inline constexpr char kReset[] = "*RST";
inline constexpr char kSelfTest[] = "*TST";
inline constexpr char kClearStatus[] = "*CLS";
inline constexpr char kOperationComplete[] = "*OPC";
inline constexpr char kStatusByte[] = "*STB";
inline constexpr char kServiceRequestEnable[] = "*SRE";
inline constexpr char kEventStatus[] = "*ESR";
inline constexpr char kEventStatusEnable[] = "*ESE";
}  // namespace common

namespace system {
inline constexpr char kError[] = "SYST:ERR";
}  // namespace system

// The operation status register.
namespace status {
inline constexpr char kOperationEnable[] = "STAT:OPER:ENAB";
inline constexpr char kOperationCondition[] = "STAT:OPER:COND";
}  // namespace status

namespace trigger {
inline constexpr char kSequenceImmediate[] = "TRIG:SEQ:IMM";
}  // namespace trigger

// READ? takes the quantity read; the over-current bits are the current sense.
namespace measure {
inline constexpr char kRead[] = "READ";
inline constexpr char kCurrentSense[] = "ISENse";
}  // namespace measure

// The query form of a header: the header with '?' appended.
struct QueryText {
    char text[kReplyCapacity];
    explicit QueryText(const char* header) { std::snprintf(text, sizeof text, "%s?", header); }
};

// A query step for a query that takes no parameters.
inline ViStatus queryHeader(ViSession vi, const char* header, char (&reply)[kReplyCapacity])
{
    return queryStep(vi, QueryText(header).text, reply);
}

}  // namespace qdio::scpi
