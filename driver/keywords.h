// SPDX-License-Identifier: MIT
// The module's SCPI keywords, one table per setting, indexed by the setting's
// value. The same tables compose commands and parse keyword replies, so a value
// and its keyword can never drift apart. Beside them, the direction query that
// the port data and register functions both start from.
#pragma once

#include "qdio_internal.h"
#include "scpi_headers.h"

namespace qdio::keywords {

inline constexpr const char* kPort[] = {"0", "1", "2", "3", "4", "5"};
inline constexpr const char* kTriggerLine[] = {"0", "1", "2", "3", "4", "5", "6", "7"};
inline constexpr const char* kOnOff[] = {"OFF", "ON"};
inline constexpr const char* kPolarity[] = {"NORM", "INV"};

// The output clock of a port has no external source.
inline constexpr const char* kClockSource[] = {"IMM", "TTLT", "GLOB", "NONE"};
inline constexpr const char* kRegisterSource[] = {"IMM", "TTLT", "GLOB", "NONE", "EXT"};
inline constexpr const char* kTriggerOutSource[] = {"EXT 0", "EXT 1", "EXT 2", "EXT 3",
                                                    "EXT 4", "EXT 5", "IMM",   "NONE"};
inline constexpr const char* kInterruptSource[] = {"EXT 0", "EXT 1", "EXT 2", "EXT 3",
                                                   "EXT 4", "EXT 5", "GLOB",  "NONE"};

// The registers qdio_queryDeviceStatusReg reads (as queries), by selector.
inline constexpr const char* kStatusRegister[] = {
    scpi::common::kStatusByte,           scpi::common::kEventStatus,
    scpi::common::kServiceRequestEnable, scpi::common::kEventStatusEnable,
    scpi::status::kOperationEnable,      scpi::status::kOperationCondition};

// The index of a keyword reply in its table; a reply that is none of the table's
// keywords is QDIO_ERROR_INVALID_RESPONSE and leaves *index alone.
template <int N>
ViStatus replyKeyword(const char* reply, const char* const (&table)[N], int* index)
{
    const int found = keywordIndex(reply, table);
    if (found < 0) return QDIO_ERROR_INVALID_RESPONSE;
    *index = found;
    return VI_SUCCESS;
}

// A query step and the keyword its reply is (replyKeyword).
template <int N>
ViStatus queryKeyword(ViSession vi, const char* query, const char* const (&table)[N], int* index)
{
    char reply[kReplyCapacity];
    const ViStatus status = queryStep(vi, query, reply);
    if (status < VI_SUCCESS) return status;
    return replyKeyword(reply, table, index);
}

}  // namespace qdio::keywords

namespace qdio {

// The port's direction as "SOUR:DATA:ENAB? <port>" answers it, read as atoi reads
// it and kept as 16 bits (0 is an input). A query step; `port` must be 0..5.
ViStatus queryPortDirection(ViSession vi, ViInt16 port, ViInt16* direction);

}  // namespace qdio
