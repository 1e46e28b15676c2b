// SPDX-License-Identifier: MIT
// Register clocking of a port. The module keeps one set for the input side and
// one for the output side; the set addressed is always the one of the port's
// direction as the module reports it now.
#include <cstdio>

#include "keywords.h"
#include "qdio_internal.h"

namespace {

using namespace qdio::keywords;
namespace scpi = qdio::scpi;

constexpr ViInt16 kLastRegisterSource = QDIO_REGISTER_EXTERNAL;

// The headers of one side.
struct RegisterSide {
    const char* source;
    const char* polarity;
};

constexpr RegisterSide kInputSide = {scpi::input::kRegisterSource, scpi::input::kRegisterPolarity};
constexpr RegisterSide kOutputSide = {scpi::output::kRegisterSource,
                                      scpi::output::kRegisterPolarity};

// Only the event-driven sources (TTLT, GLOB, EXT) take a polarity.
bool registerTakesPolarity(ViInt16 registerSource)
{
    return registerSource != QDIO_REGISTER_IMMEDIATE && registerSource != QDIO_REGISTER_NONE;
}

ViStatus sideOfPort(ViSession vi, ViInt16 port, const RegisterSide** side)
{
    ViInt16 direction = 0;
    const ViStatus status = qdio::queryPortDirection(vi, port, &direction);
    if (status < VI_SUCCESS) return status;
    *side = direction == QDIO_PORT_INPUT ? &kInputSide : &kOutputSide;
    return VI_SUCCESS;
}

}  // namespace

extern "C" {

QDIO_API ViStatus qdio_configRegister(ViSession vi, ViInt16 port, ViInt16 registerSource,
                                      ViBoolean registerPolarity)
{
    const qdio::SessionLock sessionLock(vi);
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    status = qdio_invalidIntegerRange(port, 0, qdio::kLastPort, VI_ERROR_PARAMETER2);
    if (status < VI_SUCCESS) return status;
    status = qdio_invalidIntegerRange(registerSource, 0, kLastRegisterSource, VI_ERROR_PARAMETER3);
    if (status < VI_SUCCESS) return status;
    // The polarity is checked before the direction query: nothing goes to the
    // module for a call that is then refused.
    if (registerTakesPolarity(registerSource)) {
        status = qdio_invalidIntegerRange(registerPolarity, 0, 1, VI_ERROR_PARAMETER4);
        if (status < VI_SUCCESS) return status;
    }

    const RegisterSide* side = nullptr;
    status = sideOfPort(vi, port, &side);
    if (status < VI_SUCCESS) return status;

    char command[qdio::kReplyCapacity];
    const int length = std::snprintf(command, sizeof command, "%s %s %s", side->source,
                                     kPort[port], kRegisterSource[registerSource]);
    if (registerTakesPolarity(registerSource))
        std::snprintf(command + length, sizeof command - length, ";:%s %s %s", side->polarity,
                      kPort[port], kPolarity[registerPolarity]);
    return qdio::commandStep(vi, command);
}

QDIO_API ViStatus qdio_getRegisterStatus(ViSession vi, ViInt16 port, ViInt16* registerSource,
                                         ViBoolean* registerPolarity)
{
    const qdio::SessionLock sessionLock(vi);
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    status = qdio_invalidIntegerRange(port, 0, qdio::kLastPort, VI_ERROR_PARAMETER2);
    if (status < VI_SUCCESS) return status;
    if (registerSource == nullptr) return VI_ERROR_PARAMETER3;

    const RegisterSide* side = nullptr;
    status = sideOfPort(vi, port, &side);
    if (status < VI_SUCCESS) return status;

    char query[qdio::kReplyCapacity];
    std::snprintf(query, sizeof query, "%s? %s", side->source, kPort[port]);
    int source = 0;
    status = queryKeyword(vi, query, kRegisterSource, &source);
    if (status < VI_SUCCESS) return status;

    int polarity = 0;
    const bool hasPolarity = registerTakesPolarity(static_cast<ViInt16>(source));
    if (hasPolarity) {
        if (registerPolarity == nullptr) return VI_ERROR_PARAMETER4;
        std::snprintf(query, sizeof query, "%s? %s", side->polarity, kPort[port]);
        status = queryKeyword(vi, query, kPolarity, &polarity);
        if (status < VI_SUCCESS) return status;
    }
    *registerSource = static_cast<ViInt16>(source);
    if (hasPolarity) *registerPolarity = static_cast<ViBoolean>(polarity);
    return VI_SUCCESS;
}

}  // extern "C"
