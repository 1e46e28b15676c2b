// SPDX-License-Identifier: MIT
// The IEEE 488.2 status model and the operation status register: the three
// enable masks, operation complete, clearing, and reading one register.
#include <cstdio>

#include "keywords.h"
#include "qdio_internal.h"
#include "scpi_headers.h"

namespace {

using namespace qdio::keywords;

// The largest selector qdio_queryDeviceStatusReg lets through to index kStatusRegister, so that
// table needs an entry for every value from 0 to this one.
constexpr ViInt16 kLastRegisterSelect = QDIO_STATUS_OPERATION_CONDITION;

}  // namespace

extern "C" {

QDIO_API ViStatus qdio_setStatusMask(ViSession vi, ViInt16 serviceRequestMask, ViInt16 eventStatusMask,
                                     ViInt16 operationMask)
{
    // Held until return, so no other thread's call on this session can slip in between the three
    // mask commands.
    const qdio::SessionLock sessionLock(vi);
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;

    struct MaskCommand {
        ViInt16 mask;
        ViStatus errorStatus;
        const char* header;
    };
    // Each mask carries the error code of its own argument position, and the array order is also
    // the order of sending.
    const MaskCommand masks[] = {{serviceRequestMask, VI_ERROR_PARAMETER2, qdio::scpi::common::kServiceRequestEnable},
                                 {eventStatusMask, VI_ERROR_PARAMETER3, qdio::scpi::common::kEventStatusEnable},
                                 {operationMask, VI_ERROR_PARAMETER4, qdio::scpi::status::kOperationEnable}};
    // Every mask is checked before any is sent, so a bad one changes nothing.
    for (const MaskCommand& mask : masks) {
        status = qdio_invalidIntegerRange(mask.mask, 0, 255, mask.errorStatus);
        if (status < VI_SUCCESS) return status;
    }
    // A failure stops the loop without undoing anything: if the second command fails, the first
    // mask has already been sent and the third never is.
    for (const MaskCommand& mask : masks) {
        char command[qdio::kReplyCapacity];
        std::snprintf(command, sizeof command, "%s %d", mask.header, static_cast<int>(mask.mask));
        // Sends the command and then runs the error check, so a mask the module flags as an error
        // is reported before the next one goes out.
        status = qdio::commandStep(vi, command);
        if (status < VI_SUCCESS) return status;
    }
    return VI_SUCCESS;
}

QDIO_API ViStatus qdio_setOperComplete(ViSession vi)
{
    const qdio::SessionLock sessionLock(vi);
    const ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    return qdio::commandStep(vi, qdio::scpi::common::kOperationComplete);
}

QDIO_API ViStatus qdio_getOperComplete(ViSession vi, ViInt16* complete)
{
    const qdio::SessionLock sessionLock(vi);
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    if (complete == nullptr) return VI_ERROR_PARAMETER2;
    int reply = 0;
    // The QueryText temporary lives until the end of this full expression, so its text stays valid
    // throughout the call. On any failure, including a reply without a number, *complete is left
    // untouched.
    status = qdio::queryNumber(vi, qdio::scpi::QueryText(qdio::scpi::common::kOperationComplete).text, &reply);
    if (status < VI_SUCCESS) return status;
    *complete = static_cast<ViInt16>(reply);
    return VI_SUCCESS;
}

QDIO_API ViStatus qdio_clearStatusReg(ViSession vi)
{
    const qdio::SessionLock sessionLock(vi);
    const ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    return qdio::commandStep(vi, qdio::scpi::common::kClearStatus);
}

QDIO_API ViStatus qdio_queryDeviceStatusReg(ViSession vi, ViInt16 registerSelect, ViInt32* registerValue)
{
    const qdio::SessionLock sessionLock(vi);
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    // Must come before the table lookup below: a negative or too large selector would read outside
    // kStatusRegister.
    status = qdio_invalidIntegerRange(registerSelect, 0, kLastRegisterSelect, VI_ERROR_PARAMETER2);
    if (status < VI_SUCCESS) return status;
    if (registerValue == nullptr) return VI_ERROR_PARAMETER3;

    int reply = 0;
    // The reply is parsed as a full int and only then masked: 300 would be stored as 44, since 300
    // - 256 = 44.
    status = qdio::queryNumber(vi, qdio::scpi::QueryText(kStatusRegister[registerSelect]).text, &reply);
    if (status < VI_SUCCESS) return status;
    // Registers are kept as 8 bits, the 16-bit operation registers included.
    *registerValue = static_cast<ViInt32>(static_cast<unsigned>(reply) & 0xFFu);
    return VI_SUCCESS;
}

}  // extern "C"
