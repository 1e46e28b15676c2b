// SPDX-License-Identifier: MIT
// The module's two connections to the backplane's TTL trigger lines, and the
// trigger sequence. Each configuration is one message, so an argument error
// leaves the module as it was.
#include <cstdio>

#include "keywords.h"
#include "qdio_internal.h"

namespace {

using namespace qdio::keywords;
namespace scpi = qdio::scpi;

constexpr ViInt16 kLastLine = QDIO_TRIGGER_LINE_LAST;
constexpr ViInt16 kLastTriggerSource = QDIO_TRIGGER_SOURCE_NONE;
constexpr ViBoolean kStateOn = QDIO_TRIGGER_ON;

// Only the external sources take a polarity; IMM and NONE do not.
bool triggerTakesPolarity(ViInt16 source)
{
    return source != QDIO_TRIGGER_SOURCE_IMMEDIATE && source != QDIO_TRIGGER_SOURCE_NONE;
}

ViStatus queryHeaderNumber(ViSession vi, const char* header, int* value)
{
    return qdio::queryNumber(vi, scpi::QueryText(header).text, value);
}

}  // namespace

extern "C" {

QDIO_API ViStatus qdio_configTRIGIN(ViSession vi, ViBoolean state, ViInt16 line)
{
    const qdio::SessionLock sessionLock(vi);
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    status = qdio_invalidIntegerRange(state, 0, 1, VI_ERROR_PARAMETER2);
    if (status < VI_SUCCESS) return status;

    char command[qdio::kReplyCapacity];
    if (state == kStateOn) {
        status = qdio_invalidIntegerRange(line, 0, kLastLine, VI_ERROR_PARAMETER3);
        if (status < VI_SUCCESS) return status;
        std::snprintf(command, sizeof command, "%s %s;:%s %s", scpi::input::kTriggerState,
                      kOnOff[state], scpi::input::kTriggerLine, kTriggerLine[line]);
    } else {
        std::snprintf(command, sizeof command, "%s %s", scpi::input::kTriggerState, kOnOff[state]);
    }
    return qdio::commandStep(vi, command);
}

QDIO_API ViStatus qdio_getTRIGINStatus(ViSession vi, ViBoolean* state, ViInt16* line)
{
    const qdio::SessionLock sessionLock(vi);
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    if (state == nullptr) return VI_ERROR_PARAMETER2;

    int stateReply = 0;
    status = queryHeaderNumber(vi, scpi::input::kTriggerState, &stateReply);
    if (status < VI_SUCCESS) return status;
    const ViBoolean readState = static_cast<ViBoolean>(stateReply);
    if (readState != kStateOn) {
        *state = readState;
        return VI_SUCCESS;
    }

    if (line == nullptr) return VI_ERROR_PARAMETER3;
    int lineReply = 0;
    status = queryHeaderNumber(vi, scpi::input::kTriggerLine, &lineReply);
    if (status < VI_SUCCESS) return status;
    *state = readState;
    *line = static_cast<ViInt16>(lineReply);
    return VI_SUCCESS;
}

// The arguments are checked in the order state, line, source, polarity: the
// order the message needs them, not the order of their positions.
QDIO_API ViStatus qdio_configTRIGOUT(ViSession vi, ViBoolean state, ViBoolean polarity,
                                     ViInt16 line, ViInt16 source)
{
    const qdio::SessionLock sessionLock(vi);
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    status = qdio_invalidIntegerRange(state, 0, 1, VI_ERROR_PARAMETER2);
    if (status < VI_SUCCESS) return status;

    char command[qdio::kReplyCapacity];
    if (state != kStateOn) {
        std::snprintf(command, sizeof command, "%s %s", scpi::output::kTriggerState, kOnOff[state]);
        return qdio::commandStep(vi, command);
    }

    status = qdio_invalidIntegerRange(line, 0, kLastLine, VI_ERROR_PARAMETER4);
    if (status < VI_SUCCESS) return status;
    status = qdio_invalidIntegerRange(source, 0, kLastTriggerSource, VI_ERROR_PARAMETER5);
    if (status < VI_SUCCESS) return status;
    const int length = std::snprintf(
        command, sizeof command, "%s %s;:%s %s;:%s %s", scpi::output::kTriggerState,
        kOnOff[state], scpi::output::kTriggerLine, kTriggerLine[line],
        scpi::output::kTriggerSource, kTriggerOutSource[source]);
    if (triggerTakesPolarity(source)) {
        status = qdio_invalidIntegerRange(polarity, 0, 1, VI_ERROR_PARAMETER3);
        if (status < VI_SUCCESS) return status;
        std::snprintf(command + length, sizeof command - length, ";:%s %s",
                      scpi::output::kTriggerPolarity, kPolarity[polarity]);
    }
    return qdio::commandStep(vi, command);
}

QDIO_API ViStatus qdio_getTRIGOUTStatus(ViSession vi, ViBoolean* state, ViBoolean* polarity,
                                        ViInt16* line, ViInt16* source)
{
    const qdio::SessionLock sessionLock(vi);
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    if (state == nullptr) return VI_ERROR_PARAMETER2;

    int stateReply = 0;
    status = queryHeaderNumber(vi, scpi::output::kTriggerState, &stateReply);
    if (status < VI_SUCCESS) return status;
    const ViBoolean readState = static_cast<ViBoolean>(stateReply);
    if (readState != kStateOn) {
        *state = readState;
        return VI_SUCCESS;
    }

    if (line == nullptr) return VI_ERROR_PARAMETER4;
    if (source == nullptr) return VI_ERROR_PARAMETER5;
    int lineReply = 0;
    status = queryHeaderNumber(vi, scpi::output::kTriggerLine, &lineReply);
    if (status < VI_SUCCESS) return status;

    int sourceIndex = 0;
    status = queryKeyword(vi, scpi::QueryText(scpi::output::kTriggerSource).text, kTriggerOutSource, &sourceIndex);
    if (status < VI_SUCCESS) return status;

    int polarityIndex = 0;
    const bool hasPolarity = triggerTakesPolarity(static_cast<ViInt16>(sourceIndex));
    if (hasPolarity) {
        if (polarity == nullptr) return VI_ERROR_PARAMETER3;
        status = queryKeyword(vi, scpi::QueryText(scpi::output::kTriggerPolarity).text, kPolarity, &polarityIndex);
        if (status < VI_SUCCESS) return status;
    }
    *state = readState;
    *line = static_cast<ViInt16>(lineReply);
    *source = static_cast<ViInt16>(sourceIndex);
    if (hasPolarity) *polarity = static_cast<ViBoolean>(polarityIndex);
    return VI_SUCCESS;
}

QDIO_API ViStatus qdio_triggerEdge(ViSession vi, ViBoolean edge)
{
    const qdio::SessionLock sessionLock(vi);
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    status = qdio_invalidIntegerRange(edge, 0, 1, VI_ERROR_PARAMETER2);
    if (status < VI_SUCCESS) return status;
    char command[qdio::kReplyCapacity];
    std::snprintf(command, sizeof command, "%s %s", scpi::output::kTriggerPolarity, kPolarity[edge]);
    return qdio::commandStep(vi, command);
}

QDIO_API ViStatus qdio_triggerSeqImmediate(ViSession vi)
{
    const qdio::SessionLock sessionLock(vi);
    const ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    return qdio::commandStep(vi, scpi::trigger::kSequenceImmediate);
}

}  // extern "C"
