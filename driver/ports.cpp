// SPDX-License-Identifier: MIT
// Port configuration (direction and output clock) and port data (the byte
// registers in A16 space and the over-current bits).
#include <cstdio>

#include "keywords.h"
#include "qdio_internal.h"
#include "visa.h"

namespace {

using namespace qdio::keywords;
namespace module = qdio::module;
namespace scpi = qdio::scpi;

// Two ports share one 16-bit register; the bus is big-endian, so the even port
// is the low byte at the odd offset and the odd port the high byte.
constexpr ViBusAddress kReadOffsetOfRegister[] = {0x20, 0x22, 0x24};
// Indexed by port, one byte each: port 2 writes 0x23, the low byte of the register read at 0x22,
// and port 3 writes 0x22, its high byte. Keep the two tables in step, or a port would be written
// in one place and read back from another.
constexpr ViBusAddress kWriteOffsetOfPort[] = {0x21, 0x20, 0x23, 0x22, 0x25, 0x24};
static_assert(sizeof kWriteOffsetOfPort / sizeof kWriteOffsetOfPort[0] == QDIO_PORT_COUNT);

}  // namespace

namespace qdio {

// Does not check the port itself, so callers do that first. *direction is written only on success.
ViStatus queryPortDirection(ViSession vi, ViInt16 port, ViInt16* direction)
{
    int reply = 0;
    const ViStatus status = queryNumber(vi, keywords::queryOf(module::kPortDirection, port).c_str(), &reply);
    if (status < VI_SUCCESS) return status;
    *direction = static_cast<ViInt16>(reply);
    return VI_SUCCESS;
}

}  // namespace qdio

extern "C" {

// Sends two messages. Port 2 as an output with its clock on, trigger source and inverted polarity
// gives "SOUR:DATA:ENAB 2 ON", then "OUT:CLOC:ENAB 2 ON;:OUT:CLOC:SOUR 2 TTLT;:OUT:CLOC:POL 2
// INV". When the second one fails, the direction has already been sent and is not put back.
QDIO_API ViStatus qdio_configPort(ViSession vi, ViInt16 port, ViBoolean direction, ViBoolean clockEnable,
                                  ViInt16 clockSource, ViBoolean clockPolarity)
{
    const qdio::SessionLock sessionLock(vi);
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    // Every argument is checked before anything is sent: a refused call leaves
    // the port as it was.
    status = qdio_invalidIntegerRange(port, 0, qdio::kLastPort, VI_ERROR_PARAMETER2);
    if (status < VI_SUCCESS) return status;
    // The checks follow the parameter order, so with several bad arguments the first one decides
    // the error code.
    status = invalidValue(module::kPortDirection, direction, VI_ERROR_PARAMETER3);
    if (status < VI_SUCCESS) return status;
    status = invalidValue(module::kClockEnable, clockEnable, VI_ERROR_PARAMETER4);
    if (status < VI_SUCCESS) return status;
    status = invalidValue(module::kClockSource, clockSource, VI_ERROR_PARAMETER5);
    if (status < VI_SUCCESS) return status;
    // Needs a clockSource already known to be in range. For the immediate and none sources
    // clockPolarity is neither checked nor sent, so a caller may pass anything there.
    const bool hasPolarity = module::takesPolarity(module::kClockSource, clockSource);
    if (hasPolarity) {
        status = invalidValue(module::kClockPolarity, clockPolarity, VI_ERROR_PARAMETER6);
        if (status < VI_SUCCESS) return status;
    }

    status = qdio::commandStep(vi, setUnit(module::kPortDirection, port, direction).c_str());
    if (status < VI_SUCCESS) return status;

    std::string command = join(setUnit(module::kClockEnable, port, clockEnable),
                               setUnit(module::kClockSource, port, clockSource));
    if (hasPolarity) command = join(command, setUnit(module::kClockPolarity, port, clockPolarity));
    return qdio::commandStep(vi, command.c_str());
}

// Asks for direction, enable and source, then for polarity only if the source just reported takes
// one. A failure at any step returns with the caller's variables untouched.
QDIO_API ViStatus qdio_getPortParameters(ViSession vi, ViInt16 port, ViBoolean* direction, ViBoolean* clockEnable,
                                         ViInt16* clockSource, ViBoolean* clockPolarity)
{
    const qdio::SessionLock sessionLock(vi);
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    status = qdio_invalidIntegerRange(port, 0, qdio::kLastPort, VI_ERROR_PARAMETER2);
    if (status < VI_SUCCESS) return status;
    // clockPolarity is not tested here, because whether it is needed is known only once the module
    // has named its source.
    if (direction == nullptr) return VI_ERROR_PARAMETER3;
    if (clockEnable == nullptr) return VI_ERROR_PARAMETER4;
    if (clockSource == nullptr) return VI_ERROR_PARAMETER5;

    // Read into locals: the caller's outputs are written only when every step succeeded.
    ViInt16 directionReply = 0;
    status = qdio::queryPortDirection(vi, port, &directionReply);
    if (status < VI_SUCCESS) return status;

    int enableReply = 0;
    // The enable state is read as a number, unlike source and polarity, whose replies are matched
    // as keywords: "TTLT" becomes 1.
    status = qdio::queryNumber(vi, queryOf(module::kClockEnable, port).c_str(), &enableReply);
    if (status < VI_SUCCESS) return status;

    int source = 0;
    status = queryKeyword(vi, queryOf(module::kClockSource, port), module::kClockSource, &source);
    if (status < VI_SUCCESS) return status;

    int polarity = 0;
    const bool hasPolarity = module::takesPolarity(module::kClockSource, source);
    if (hasPolarity) {
        // This parameter error comes after three queries have run, but still before any output is
        // written.
        if (clockPolarity == nullptr) return VI_ERROR_PARAMETER6;
        status = queryKeyword(vi, queryOf(module::kClockPolarity, port), module::kClockPolarity, &polarity);
        if (status < VI_SUCCESS) return status;
    }
    *direction = static_cast<ViBoolean>(directionReply);
    *clockEnable = static_cast<ViBoolean>(enableReply);
    *clockSource = static_cast<ViInt16>(source);
    // For a source without polarity the caller's variable keeps its old value, even when a pointer
    // was given.
    if (hasPolarity) *clockPolarity = static_cast<ViBoolean>(polarity);
    return VI_SUCCESS;
}

// Combines a message and a register access: the direction is asked for by SCPI query, then the
// byte goes straight to the port's own address in A16 space.
QDIO_API ViStatus qdio_sourceData(ViSession vi, ViInt16 port, ViInt16 data)
{
    const qdio::SessionLock sessionLock(vi);
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    status = qdio_invalidIntegerRange(port, 0, qdio::kLastPort, VI_ERROR_PARAMETER2);
    if (status < VI_SUCCESS) return status;
    status = qdio_invalidIntegerRange(data, 0, 255, VI_ERROR_PARAMETER3);
    if (status < VI_SUCCESS) return status;

    // Asked anew on each call, as no direction is remembered here. The session lock lives until
    // return, so it covers both this query and the write; another session can still change the
    // direction in between.
    ViInt16 direction = 0;
    status = qdio::queryPortDirection(vi, port, &direction);
    if (status < VI_SUCCESS) return status;
    if (direction == QDIO_PORT_INPUT) return QDIO_ERROR_WRITE_INPUT_PORT;  // any other value is an output

    status = visa::viOut8(vi, VI_A16_SPACE, kWriteOffsetOfPort[port], static_cast<ViUInt8>(data & 0xFF));
    if (status < VI_SUCCESS) return status;
    // A register write brings no reply, so the module's error status is asked for here and becomes
    // the result of this call.
    return qdio_checkInstrError(vi);
}

// Mirrors qdio_sourceData with the opposite direction test, but reads the whole 16-bit register
// that the port shares with its neighbour and picks out one half.
QDIO_API ViStatus qdio_readInstrument(ViSession vi, ViInt16 port, ViInt16* data)
{
    const qdio::SessionLock sessionLock(vi);
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    status = qdio_invalidIntegerRange(port, 0, qdio::kLastPort, VI_ERROR_PARAMETER2);
    if (status < VI_SUCCESS) return status;
    if (data == nullptr) return VI_ERROR_PARAMETER3;

    ViInt16 direction = 0;
    status = qdio::queryPortDirection(vi, port, &direction);
    if (status < VI_SUCCESS) return status;
    if (direction == QDIO_PORT_OUTPUT) return QDIO_ERROR_READ_OUTPUT_PORT;  // any other value is an input

    ViUInt16 wholeRegister = 0;
    // Integer division pairs the ports: 4 and 5 both give index 2, offset 0x24.
    status = visa::viIn16(vi, VI_A16_SPACE, kReadOffsetOfRegister[port / 2], &wholeRegister);
    if (status < VI_SUCCESS) return status;
    // Checked before *data is written, so a read that the module flags as an error leaves the
    // caller's variable alone.
    status = qdio_checkInstrError(vi);
    if (status < VI_SUCCESS) return status;
    // With 0xA53C in the first register, port 0 shifts by 0 and gets 0x3C, port 1 shifts by 8 and
    // gets 0xA5.
    const unsigned shift = (port % 2 == 0) ? 0 : 8;
    *data = static_cast<ViInt16>((wholeRegister >> shift) & 0xFF);
    return VI_SUCCESS;
}

QDIO_API ViStatus qdio_readOvercurrent(ViSession vi, ViInt16* overcurrent)
{
    const qdio::SessionLock sessionLock(vi);
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    if (overcurrent == nullptr) return VI_ERROR_PARAMETER2;

    char query[qdio::kReplyCapacity];
    std::snprintf(query, sizeof query, "%s? %s", scpi::measure::kRead, scpi::measure::kCurrentSense);
    int bits = 0;
    // The reply is a bit mask in decimal: 5 is binary 101, so ports 0 and 2 are over current. Only
    // its low eight bits are kept, masked as unsigned so that a negative number has a defined
    // result too.
    status = qdio::queryNumber(vi, query, &bits);
    if (status < VI_SUCCESS) return status;
    *overcurrent = static_cast<ViInt16>(static_cast<unsigned>(bits) & 0xFFu);
    return VI_SUCCESS;
}

// Uses register reads alone, without the direction query and error check of qdio_readInstrument,
// so input and output ports are read alike.
QDIO_API ViStatus qdio_readAllPorts(ViSession vi, ViUInt8 portData[])
{
    const qdio::SessionLock sessionLock(vi);
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    if (portData == nullptr) return VI_ERROR_PARAMETER2;

    // Counts 16-bit registers, not bytes. The block move is given only the first offset and steps
    // two bytes per element, so the offsets in the table must stay consecutive and ascending.
    constexpr int kRegisterCount = sizeof kReadOffsetOfRegister / sizeof kReadOffsetOfRegister[0];
    ViUInt16 registers[kRegisterCount] = {};
    // One block move of the three registers where the library has it; a library
    // without it answers VI_ERROR_NSUP_OPER and the registers are read one by one.
    status = visa::viMoveIn16(vi, VI_A16_SPACE, kReadOffsetOfRegister[0], kRegisterCount, registers);
    // Only this status leads to the single reads; any other failure of the block move falls
    // through to the check below. Each read replaces status, so the unsupported-operation code
    // does not survive the loop.
    if (status == VI_ERROR_NSUP_OPER) {
        for (int index = 0; index < kRegisterCount; ++index) {
            status = visa::viIn16(vi, VI_A16_SPACE, kReadOffsetOfRegister[index], &registers[index]);
            if (status < VI_SUCCESS) return status;
        }
    }
    if (status < VI_SUCCESS) return status;
    // Reached only when every register has been read, so portData is filled whole or not at all. A
    // value of 0x1234 in register 1 gives portData[2] = 0x34 and portData[3] = 0x12, the same
    // halves that qdio_readInstrument picks.
    for (int index = 0; index < kRegisterCount; ++index) {
        portData[2 * index] = static_cast<ViUInt8>(registers[index] & 0xFF);
        portData[2 * index + 1] = static_cast<ViUInt8>(registers[index] >> 8);
    }
    return VI_SUCCESS;
}

}  // extern "C"
