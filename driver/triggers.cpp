// SPDX-License-Identifier: MIT
// The module's two connections to the backplane's TTL trigger lines, and the
// trigger sequence. Each configuration is one message, so an argument error
// leaves the module as it was.
#include "keywords.h"
#include "qdio_internal.h"

namespace {

using namespace qdio::keywords;
namespace module = qdio::module;
namespace scpi = qdio::scpi;

// With this state a message or read-back goes on past the state itself. For the other accepted
// state, the functions below stop after the state and leave line, source and polarity alone.
constexpr ViBoolean kStateOn = QDIO_TRIGGER_ON;

// The string from queryOf is a temporary that lives until the return expression ends, so the
// pointer given to queryNumber holds for that call and no longer.
ViStatus querySettingNumber(ViSession vi, const module::Setting& setting, int* value)
{
    return qdio::queryNumber(vi, queryOf(setting).c_str(), value);
}

}  // namespace

extern "C" {

// The line matters only when the state is on. With it off, the message is the state unit alone and
// even a line out of range is accepted and ignored.
QDIO_API ViStatus qdio_configTRIGIN(ViSession vi, ViBoolean state, ViInt16 line)
{
    // Declared before the session check and destroyed at return, so its lifetime spans the check,
    // the building of the message and the sending.
    const qdio::SessionLock sessionLock(vi);
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    // The error codes give the argument's position in the signature with vi as 1, so state is
    // parameter 2 and line is parameter 3.
    status = invalidValue(module::kTriggerInState, state, VI_ERROR_PARAMETER2);
    if (status < VI_SUCCESS) return status;

    std::string command = setUnit(module::kTriggerInState, state);
    if (state == kStateOn) {
        status = invalidValue(module::kTriggerInLine, line, VI_ERROR_PARAMETER3);
        if (status < VI_SUCCESS) return status;
        command = join(command, setUnit(module::kTriggerInLine, line));
    }
    return qdio::commandStep(vi, command.c_str());
}

// The outputs are written only after the last query needed has succeeded, so a failure leaves both
// of the caller's variables untouched. With the trigger off, only *state is written.
QDIO_API ViStatus qdio_getTRIGINStatus(ViSession vi, ViBoolean* state, ViInt16* line)
{
    const qdio::SessionLock sessionLock(vi);
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    if (state == nullptr) return VI_ERROR_PARAMETER2;

    int stateReply = 0;
    status = querySettingNumber(vi, module::kTriggerInState, &stateReply);
    if (status < VI_SUCCESS) return status;
    const ViBoolean readState = static_cast<ViBoolean>(stateReply);
    if (readState != kStateOn) {
        *state = readState;
        return VI_SUCCESS;
    }

    // Checked this late because a caller may pass a null line while the trigger is off. With it
    // on, a null line is refused after the state query but before the line query.
    if (line == nullptr) return VI_ERROR_PARAMETER3;
    int lineReply = 0;
    status = querySettingNumber(vi, module::kTriggerInLine, &lineReply);
    if (status < VI_SUCCESS) return status;
    *state = readState;
    *line = static_cast<ViInt16>(lineReply);
    return VI_SUCCESS;
}

// The arguments are checked in the order state, line, source, polarity: the
// order the message needs them, not the order of their positions.
QDIO_API ViStatus qdio_configTRIGOUT(ViSession vi, ViBoolean state, ViBoolean polarity, ViInt16 line, ViInt16 source)
{
    const qdio::SessionLock sessionLock(vi);
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    status = invalidValue(module::kTriggerOutState, state, VI_ERROR_PARAMETER2);
    if (status < VI_SUCCESS) return status;

    std::string command = setUnit(module::kTriggerOutState, state);
    // Off needs one unit only. Line, source and polarity are neither checked nor sent, so their
    // values cannot make the call fail.
    if (state != kStateOn) return qdio::commandStep(vi, command.c_str());

    status = invalidValue(module::kTriggerOutLine, line, VI_ERROR_PARAMETER4);
    if (status < VI_SUCCESS) return status;
    status = invalidValue(module::kTriggerOutSource, source, VI_ERROR_PARAMETER5);
    if (status < VI_SUCCESS) return status;
    // The inner join runs first, giving state, line, source in that order. A polarity unit, if
    // there is one, is appended after them.
    command = join(join(command, setUnit(module::kTriggerOutLine, line)), setUnit(module::kTriggerOutSource, source));
    // The source was validated above, so the lookup gets a value the setting has. For a source
    // without polarity the argument is skipped unchecked, and the message ends at the source.
    if (module::takesPolarity(module::kTriggerOutSource, source)) {
        status = invalidValue(module::kTriggerOutPolarity, polarity, VI_ERROR_PARAMETER3);
        if (status < VI_SUCCESS) return status;
        command = join(command, setUnit(module::kTriggerOutPolarity, polarity));
    }
    return qdio::commandStep(vi, command.c_str());
}

// Asks for the state, then line and source, then polarity if the source has one: one to four
// queries. Results stay in locals until the last query has succeeded, so the caller never gets a
// partly updated set.
QDIO_API ViStatus qdio_getTRIGOUTStatus(ViSession vi, ViBoolean* state, ViBoolean* polarity, ViInt16* line,
                                        ViInt16* source)
{
    const qdio::SessionLock sessionLock(vi);
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    if (state == nullptr) return VI_ERROR_PARAMETER2;

    int stateReply = 0;
    status = querySettingNumber(vi, module::kTriggerOutState, &stateReply);
    if (status < VI_SUCCESS) return status;
    const ViBoolean readState = static_cast<ViBoolean>(stateReply);
    if (readState != kStateOn) {
        *state = readState;
        return VI_SUCCESS;
    }

    // Both pointers are needed whenever the trigger is on, so they are tested before the remaining
    // queries. The polarity pointer has to wait until the source is known.
    if (line == nullptr) return VI_ERROR_PARAMETER4;
    if (source == nullptr) return VI_ERROR_PARAMETER5;
    int lineReply = 0;
    status = querySettingNumber(vi, module::kTriggerOutLine, &lineReply);
    if (status < VI_SUCCESS) return status;

    int sourceIndex = 0;
    // The source comes back as a keyword, not a number. Its index in the setting's choices is what
    // takesPolarity looks up next and what *source receives.
    status = queryKeyword(vi, queryOf(module::kTriggerOutSource), module::kTriggerOutSource, &sourceIndex);
    if (status < VI_SUCCESS) return status;

    int polarityIndex = 0;
    // Kept in a variable because it decides both the query and the later store. Without a polarity
    // the pointer may be null.
    const bool hasPolarity = module::takesPolarity(module::kTriggerOutSource, sourceIndex);
    if (hasPolarity) {
        if (polarity == nullptr) return VI_ERROR_PARAMETER3;
        status = queryKeyword(vi, queryOf(module::kTriggerOutPolarity), module::kTriggerOutPolarity, &polarityIndex);
        if (status < VI_SUCCESS) return status;
    }
    *state = readState;
    *line = static_cast<ViInt16>(lineReply);
    *source = static_cast<ViInt16>(sourceIndex);
    // For a source without polarity the caller's variable keeps its old value; the initial 0 of
    // polarityIndex is not passed on.
    if (hasPolarity) *polarity = static_cast<ViBoolean>(polarityIndex);
    return VI_SUCCESS;
}

// Sends the same polarity unit that ends the qdio_configTRIGOUT message, but alone and without
// asking whether the output is on or its source takes a polarity. Here the value is the second
// argument, hence VI_ERROR_PARAMETER2 where qdio_configTRIGOUT gives 3.
QDIO_API ViStatus qdio_triggerEdge(ViSession vi, ViBoolean edge)
{
    const qdio::SessionLock sessionLock(vi);
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    status = invalidValue(module::kTriggerOutPolarity, edge, VI_ERROR_PARAMETER2);
    if (status < VI_SUCCESS) return status;
    return qdio::commandStep(vi, setUnit(module::kTriggerOutPolarity, edge).c_str());
}

QDIO_API ViStatus qdio_triggerSeqImmediate(ViSession vi)
{
    const qdio::SessionLock sessionLock(vi);
    const ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    return qdio::commandStep(vi, scpi::trigger::kSequenceImmediate);
}

}  // extern "C"
