// One-call setup and transfer of one byte: fixed sequences of the port, register,
// trigger and data functions. They check no argument themselves; the setup steps'
// failures are summarised, and nothing sent before a failure is undone.
#include "qdio_internal.h"

namespace {

constexpr ViBoolean kOutput = QDIO_PORT_OUTPUT, kInput = QDIO_PORT_INPUT;
constexpr ViBoolean kClockEnabled = QDIO_CLOCK_ENABLED, kClockDisabled = QDIO_CLOCK_DISABLED;
constexpr ViInt16 kImmediateRegisterSource = QDIO_REGISTER_IMMEDIATE;
constexpr ViBoolean kNormalPolarity = QDIO_POLARITY_NORMAL;

}  // namespace

extern "C" {

QDIO_API ViStatus qdio_setupAndWriteData(ViSession vi, ViInt16 port, ViInt16 clockSource,
                                         ViBoolean clockPolarity, ViInt16 data)
{
    const qdio::SessionLock sessionLock(vi);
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

QDIO_API ViStatus qdio_setupAndReadData(ViSession vi, ViInt16 port, ViInt16 clockSource,
                                        ViBoolean clockPolarity, ViInt16* data)
{
    const qdio::SessionLock sessionLock(vi);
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
