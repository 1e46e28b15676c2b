// SPDX-License-Identifier: MIT
// The interrupt source and the edge it reacts to. The edge is set by turning one
// transition filter on and the other off, and read back through the positive
// filter alone.
#include "keywords.h"
#include "qdio_internal.h"

namespace {

using namespace qdio::keywords;
namespace module = qdio::module;

// By edge (QDIO_INTERRUPT_RISING, QDIO_INTERRUPT_FALLING). Each edge turns its own transition filter on and
// the other one off, in two command steps: leaving the other filter as it was
// (on for the positive one after a reset) would make the module interrupt on
// both edges and the read-back report rising.
struct EdgeFilters {
    const module::Setting& turnedOn;
    const module::Setting& turnedOff;
};
constexpr EdgeFilters kEdgeFilters[] = {{module::kInterruptPositive, module::kInterruptNegative},
                                        {module::kInterruptNegative, module::kInterruptPositive}};

}  // namespace

extern "C" {

QDIO_API ViStatus qdio_configInterrupt(ViSession vi, ViInt16 source, ViBoolean edge)
{
    const qdio::SessionLock sessionLock(vi);
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    status = invalidValue(module::kInterruptSource, source, VI_ERROR_PARAMETER2);
    if (status < VI_SUCCESS) return status;

    // The edge belongs to an enabled interrupt only; it is checked before anything is sent.
    const bool hasEdge = module::takesPolarity(module::kInterruptSource, source);
    if (hasEdge) {
        status = qdio_invalidIntegerRange(edge, QDIO_INTERRUPT_RISING, QDIO_INTERRUPT_FALLING, VI_ERROR_PARAMETER3);
        if (status < VI_SUCCESS) return status;
    }

    status = qdio::commandStep(vi, setUnit(module::kInterruptSource, source).c_str());
    if (status < VI_SUCCESS) return status;
    if (!hasEdge) return VI_SUCCESS;

    const EdgeFilters& filters = kEdgeFilters[edge];
    status = qdio::commandStep(vi, setUnit(filters.turnedOn, VI_TRUE).c_str());
    if (status < VI_SUCCESS) return status;
    return qdio::commandStep(vi, setUnit(filters.turnedOff, VI_FALSE).c_str());
}

QDIO_API ViStatus qdio_getInterruptStatus(ViSession vi, ViInt16* source, ViBoolean* edge)
{
    const qdio::SessionLock sessionLock(vi);
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    if (source == nullptr) return VI_ERROR_PARAMETER2;

    int sourceIndex = 0;
    status = queryKeyword(vi, queryOf(module::kInterruptSource), module::kInterruptSource, &sourceIndex);
    if (status < VI_SUCCESS) return status;
    if (!module::takesPolarity(module::kInterruptSource, sourceIndex)) {
        *source = static_cast<ViInt16>(sourceIndex);
        return VI_SUCCESS;
    }

    if (edge == nullptr) return VI_ERROR_PARAMETER3;
    int positiveFilter = 0;
    status = qdio::queryNumber(vi, queryOf(module::kInterruptPositive).c_str(), &positiveFilter);
    if (status < VI_SUCCESS) return status;
    *source = static_cast<ViInt16>(sourceIndex);
    *edge = positiveFilter != 0 ? QDIO_INTERRUPT_RISING : QDIO_INTERRUPT_FALLING;
    return VI_SUCCESS;
}

}  // extern "C"
