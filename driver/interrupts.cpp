// SPDX-License-Identifier: MIT
// The interrupt source and the edge it reacts to. The edge is set by turning one
// transition filter on and the other off, and read back through the positive
// filter alone.
#include <cstdio>

#include "keywords.h"
#include "qdio_internal.h"

namespace {

using namespace qdio::keywords;

constexpr ViInt16 kLastInterruptSource = QDIO_INTERRUPT_NONE;
constexpr ViInt16 kNoInterrupt = QDIO_INTERRUPT_NONE;  // no edge is sent or read back

// By edge (QDIO_INTERRUPT_RISING, QDIO_INTERRUPT_FALLING). Each edge turns its own transition filter on and
// the other one off, in two command steps: leaving the other filter as it was
// (on for the positive one after a reset) would make the module interrupt on
// both edges and the read-back report rising.
struct EdgeFilters {
    const char* turnedOn;
    const char* turnedOff;
};
constexpr EdgeFilters kEdgeFilters[] = {
    {qdio::scpi::status::kInterruptPositive, qdio::scpi::status::kInterruptNegative},
    {qdio::scpi::status::kInterruptNegative, qdio::scpi::status::kInterruptPositive}};

}  // namespace

extern "C" {

QDIO_API ViStatus qdio_configInterrupt(ViSession vi, ViInt16 source, ViBoolean edge)
{
    const qdio::SessionLock sessionLock(vi);
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    status = qdio_invalidIntegerRange(source, 0, kLastInterruptSource, VI_ERROR_PARAMETER2);
    if (status < VI_SUCCESS) return status;

    // The edge belongs to an enabled interrupt only; it is checked before anything is sent.
    if (source != kNoInterrupt) {
        status = qdio_invalidIntegerRange(edge, 0, 1, VI_ERROR_PARAMETER3);
        if (status < VI_SUCCESS) return status;
    }

    char command[qdio::kReplyCapacity];
    std::snprintf(command, sizeof command, "%s %s", qdio::scpi::status::kInterruptEnable,
                  kInterruptSource[source]);
    status = qdio::commandStep(vi, command);
    if (status < VI_SUCCESS) return status;
    if (source == kNoInterrupt) return VI_SUCCESS;

    const EdgeFilters& filters = kEdgeFilters[edge];
    std::snprintf(command, sizeof command, "%s %s", filters.turnedOn, kOnOff[VI_TRUE]);
    status = qdio::commandStep(vi, command);
    if (status < VI_SUCCESS) return status;
    std::snprintf(command, sizeof command, "%s %s", filters.turnedOff, kOnOff[VI_FALSE]);
    return qdio::commandStep(vi, command);
}

QDIO_API ViStatus qdio_getInterruptStatus(ViSession vi, ViInt16* source, ViBoolean* edge)
{
    const qdio::SessionLock sessionLock(vi);
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    if (source == nullptr) return VI_ERROR_PARAMETER2;

    namespace scpi = qdio::scpi;
    int sourceIndex = 0;
    status = queryKeyword(vi, scpi::QueryText(scpi::status::kInterruptEnable).text, kInterruptSource, &sourceIndex);
    if (status < VI_SUCCESS) return status;
    if (sourceIndex == kNoInterrupt) {
        *source = static_cast<ViInt16>(sourceIndex);
        return VI_SUCCESS;
    }

    if (edge == nullptr) return VI_ERROR_PARAMETER3;
    int positiveFilter = 0;
    status = qdio::queryNumber(vi, scpi::QueryText(scpi::status::kInterruptPositive).text, &positiveFilter);
    if (status < VI_SUCCESS) return status;
    *source = static_cast<ViInt16>(sourceIndex);
    *edge = positiveFilter != 0 ? QDIO_INTERRUPT_RISING : QDIO_INTERRUPT_FALLING;
    return VI_SUCCESS;
}

}  // extern "C"
