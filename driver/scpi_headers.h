// SPDX-License-Identifier: MIT
// The SCPI headers the driver sends, one table per subsystem of the module's
// command tree. Every message is composed from these: a command is the header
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

// A port's direction (ON drives it as an output).
namespace source {
inline constexpr char kDataEnable[] = "SOUR:DATA:ENAB";
}  // namespace source

// The output side: port clocks, output registers, the outgoing trigger line.
namespace output {
inline constexpr char kClockEnable[] = "OUT:CLOC:ENAB";
inline constexpr char kClockSource[] = "OUT:CLOC:SOUR";
inline constexpr char kClockPolarity[] = "OUT:CLOC:POL";
inline constexpr char kRegisterSource[] = "OUT:REG:SOUR";
inline constexpr char kRegisterPolarity[] = "OUT:REG:POL";
inline constexpr char kTriggerState[] = "OUT:TTLT:STATE";
inline constexpr char kTriggerLine[] = "OUT:TTLT";
inline constexpr char kTriggerSource[] = "OUT:TTLT:SOUR";
inline constexpr char kTriggerPolarity[] = "OUT:TTLT:POL";
}  // namespace output

// The input side: input registers, the incoming trigger line.
namespace input {
inline constexpr char kRegisterSource[] = "INP:REG:SOUR";
inline constexpr char kRegisterPolarity[] = "INP:REG:POL";
inline constexpr char kTriggerState[] = "INP:TTLT:STATE";
inline constexpr char kTriggerLine[] = "INP:TTLT";
}  // namespace input

// The operation status register and the interrupt source with its transition
// filters.
namespace status {
inline constexpr char kOperationEnable[] = "STAT:OPER:ENAB";
inline constexpr char kOperationCondition[] = "STAT:OPER:COND";
inline constexpr char kInterruptEnable[] = "STAT:INT:ENAB";
inline constexpr char kInterruptPositive[] = "STAT:INT:PTR";
inline constexpr char kInterruptNegative[] = "STAT:INT:NTR";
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
