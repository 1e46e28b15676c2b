// SPDX-License-Identifier: MIT
// One-call setup and transfer of one byte: fixed sequences of the port, register,
// trigger and data functions. Their arguments are checked before the first step,
// with the status the step that takes them would give, so that a refused call
// changes nothing; the setup steps' failures are summarised, and nothing sent
// before a failure is undone.
#include "keywords.h"
#include "qdio_internal.h"

namespace {

namespace module = qdio::module;

constexpr ViBoolean kOutput = QDIO_PORT_OUTPUT, kInput = QDIO_PORT_INPUT;
constexpr ViBoolean kClockEnabled = QDIO_CLOCK_ENABLED, kClockDisabled = QDIO_CLOCK_DISABLED;
constexpr ViInt16 kImmediateRegisterSource = QDIO_REGISTER_IMMEDIATE;
constexpr ViBoolean kNormalPolarity = QDIO_POLARITY_NORMAL;

// What the port configuration step would refuse: its arguments, summarised as it is.
bool portSetupRefused(ViSession vi, ViInt16 port, ViInt16 clockSource, ViBoolean clockPolarity)
{
    return qdio_invalidSession(vi) < VI_SUCCESS ||
           qdio_invalidIntegerRange(port, 0, qdio::kLastPort, VI_ERROR_PARAMETER2) < VI_SUCCESS ||
           qdio::keywords::invalidValue(module::kClockSource, clockSource, VI_ERROR_PARAMETER5) < VI_SUCCESS ||
           (module::takesPolarity(module::kClockSource, clockSource) &&
            qdio::keywords::invalidValue(module::kClockPolarity, clockPolarity, VI_ERROR_PARAMETER6) < VI_SUCCESS);
}

}  // namespace

extern "C" {

QDIO_API ViStatus qdio_setupAndWriteData(ViSession vi, ViInt16 port, ViInt16 clockSource, ViBoolean clockPolarity,
                                         ViInt16 data)
{
    const qdio::SessionLock sessionLock(vi);
    if (portSetupRefused(vi, port, clockSource, clockPolarity)) return QDIO_ERROR_PORT_SETUP;
    if (qdio_invalidIntegerRange(data, 0, 255, VI_ERROR_PARAMETER3) < VI_SUCCESS) return QDIO_ERROR_OUT_OF_RANGE;
    if (qdio_configPort(vi, port, kOutput, kClockEnabled, clockSource, clockPolarity) < VI_SUCCESS)
        return QDIO_ERROR_PORT_SETUP;
    if (qdio_configRegister(vi, port, kImmediateRegisterSource, kNormalPolarity) < VI_SUCCESS)
        return QDIO_ERROR_REGISTER_SETUP;
    // The byte is in the register before the trigger fires.
    if (qdio_sourceData(vi, port, data) < VI_SUCCESS) return QDIO_ERROR_OUT_OF_RANGE;
    const ViStatus status = qdio_triggerSeqImmediate(vi);
    if (status < VI_SUCCESS) return status;
    return VI_SUCCESS;
}

QDIO_API ViStatus qdio_setupAndReadData(ViSession vi, ViInt16 port, ViInt16 clockSource, ViBoolean clockPolarity,
                                        ViInt16* data)
{
    const qdio::SessionLock sessionLock(vi);
    if (portSetupRefused(vi, port, clockSource, clockPolarity)) return QDIO_ERROR_PORT_SETUP;
    if (data == nullptr) return VI_ERROR_PARAMETER3;  // as the read step would refuse it
    // The clock source (and its polarity) are still sent with the clock disabled.
    if (qdio_configPort(vi, port, kInput, kClockDisabled, clockSource, clockPolarity) < VI_SUCCESS)
        return QDIO_ERROR_PORT_SETUP;
    if (qdio_configRegister(vi, port, kImmediateRegisterSource, kNormalPolarity) < VI_SUCCESS)
        return QDIO_ERROR_REGISTER_SETUP;
    // The trigger fires before the register is read.
    ViStatus status = qdio_triggerSeqImmediate(vi);
    if (status < VI_SUCCESS) return status;
    status = qdio_readInstrument(vi, port, data);
    if (status < VI_SUCCESS) return status;
    return VI_SUCCESS;
}

}  // extern "C"
