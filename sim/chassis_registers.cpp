// SPDX-License-Identifier: MIT
// Register access in A16 through VISA: single reads and writes of 8, 16 and 32
// bits and block moves, on the 64 bytes of the device's configuration space. The
// instrument owns its register map; an offset it does not map is a bus error.
#include "chassis_internal.h"

namespace sim {
namespace {

constexpr ViBusAddress kDeviceSpaceSize = 0x40;  // A16: 64 bytes per logical address

}  // namespace

// The order of the checks is VISA's: the session, its locks, the space, the
// offset's range and alignment, then the bus (faults, the register map).
ViStatus Chassis::checkRegisterAccess(ViSession session, ViUInt16 space, ViBusAddress offset, unsigned width,
                                      ViBusSize length, bool write, Object** sessionObject)
{
    // The object is handed out before the later checks, so it can be set although the call fails.
    // moveIn and moveOut use it only after VI_SUCCESS.
    Object* found = findObject(session, Object::Session);
    if (!found) return VI_ERROR_INV_OBJECT;
    *sessionObject = found;
    if (lockedAgainst(*found)) return VI_ERROR_RSRC_LOCKED;
    if (space != VI_A16_SPACE) return VI_ERROR_INV_SPACE;
    // Reads follow the source increment and writes the destination increment. With an increment of
    // 0 the span stays 0 whatever the length, so a long block at one offset needs room for a
    // single element.
    const ViInt32 increment = write ? found->destinationIncrement : found->sourceIncrement;
    // The last byte reached: elements follow each other unless the increment is 0.
    const ViBusSize span = increment && length ? length - 1 : 0;
    // Bounding offset and span first keeps the sum small, so a huge length cannot wrap round and
    // pass. Two 16-bit elements at 0x3C end at 0x3C + 2 + 2 = 0x40 and fit; three end at 0x42 and
    // are refused. A length of 0 is checked as if it were one element.
    if (offset >= kDeviceSpaceSize || span >= kDeviceSpaceSize || offset + span * width + width > kDeviceSpaceSize)
        return VI_ERROR_NSUP_OFFSET;
    // Checking the first offset is enough, because later elements lie whole widths further on or
    // at the same offset. A 32-bit access at 6 leaves 6 % 4 = 2 and is refused.
    if (offset % width) return VI_ERROR_NSUP_ALIGN_OFFSET;
    const Instrument& instrument = *found->instrument;
    const Faults& faults = instrument.faults();
    // One past the last byte reached, so [offset, end) is the range tested for data registers.
    const ViBusAddress end = offset + span * width + width;
    // The data register fault belongs to the read branch alone; a write looks only at
    // failRegisterWrites.
    if (write ? faults.failRegisterWrites
              : faults.failRegisterReads ||
                    (faults.failDataRegisterReads && instrument.touchesDataRegisters(offset, end)))
        return VI_ERROR_IO;
    return VI_SUCCESS;
}

// Serves both single and block reads: Element sets the access width, and kind decides whether the
// traffic entry records the length or the value read.
template <typename Element>
ViStatus Chassis::moveIn(TrafficEntry::Kind kind, ViSession session, ViUInt16 space, ViBusAddress offset,
                         ViBusSize length, Element* buffer)
{
    // Held until return, so the lock check, the session object and the whole transfer belong to
    // one uninterrupted step.
    const Guard guard = lockChassis();
    TrafficEntry entry = entryOf(kind, session, offset, kind == TrafficEntry::Kind::MoveIn ? unsigned(length) : 0);
    // A null buffer is accepted only with length 0. This comes before the session check, so a null
    // buffer is reported even for an invalid session.
    if (!buffer && length) return recordOutcome(entry, kUserBufferError);
    Object* found = nullptr;
    const ViStatus checked = checkRegisterAccess(session, space, offset, sizeof(Element), length, false, &found);
    if (checked != VI_SUCCESS) return recordOutcome(entry, checked);
    const ViBusAddress step = found->sourceIncrement ? sizeof(Element) : 0;
    for (ViBusSize i = 0; i < length; ++i) {
        ViUInt32 value = 0;
        // Elements are read one by one: a bus error at the third leaves the first two already read
        // and stored in the buffer.
        if (!found->instrument->readRegisters(offset + i * step, sizeof(Element), &value))
            return recordOutcome(entry, VI_ERROR_BERR);
        buffer[i] = static_cast<Element>(value);
        if (kind != TrafficEntry::Kind::MoveIn) entry.value = value;
    }
    return recordOutcome(entry, VI_SUCCESS);
}

// Counterpart of moveIn for writes, except that the whole block is tested before the first element
// is written.
template <typename Element>
ViStatus Chassis::moveOut(TrafficEntry::Kind kind, ViSession session, ViUInt16 space, ViBusAddress offset,
                          ViBusSize length, const Element* buffer)
{
    const Guard guard = lockChassis();
    TrafficEntry entry = entryOf(kind, session, offset);
    // The value is recorded before the buffer check, so a refused write is still logged with it;
    // hence the null test here.
    entry.value = kind == TrafficEntry::Kind::MoveOut ? unsigned(length) : buffer ? unsigned(buffer[0]) : 0;
    if (!buffer && length) return recordOutcome(entry, kUserBufferError);
    Object* found = nullptr;
    const ViStatus checked = checkRegisterAccess(session, space, offset, sizeof(Element), length, true, &found);
    if (checked != VI_SUCCESS) return recordOutcome(entry, checked);
    Instrument& instrument = *found->instrument;
    const ViBusAddress step = found->destinationIncrement ? sizeof(Element) : 0;
    // A bus error anywhere in the block writes nothing of it.
    for (ViBusSize i = 0; i < length; ++i)
        for (unsigned byte = 0; byte < sizeof(Element); ++byte)
            if (!instrument.registerByteWritable(offset + i * step + byte))
                return recordOutcome(entry, VI_ERROR_BERR);
    // With a step of 0 each element goes in turn to the same offset, in buffer order.
    for (ViBusSize i = 0; i < length; ++i) instrument.writeRegisters(offset + i * step, sizeof(Element), buffer[i]);
    return recordOutcome(entry, VI_SUCCESS);
}

// A single read is a block of length 1, for which the session's increment makes no difference. A
// null value pointer gives the user buffer error.
ViStatus Chassis::in8(ViSession session, ViUInt16 space, ViBusAddress offset, ViUInt8* value)
{
    return moveIn(TrafficEntry::Kind::In8, session, space, offset, 1, value);
}
ViStatus Chassis::in16(ViSession session, ViUInt16 space, ViBusAddress offset, ViUInt16* value)
{
    return moveIn(TrafficEntry::Kind::In16, session, space, offset, 1, value);
}
ViStatus Chassis::in32(ViSession session, ViUInt16 space, ViBusAddress offset, ViUInt32* value)
{
    return moveIn(TrafficEntry::Kind::In32, session, space, offset, 1, value);
}
// The value is passed as the address of the parameter, so the null buffer check cannot fail for
// single writes.
ViStatus Chassis::out8(ViSession session, ViUInt16 space, ViBusAddress offset, ViUInt8 value)
{
    return moveOut(TrafficEntry::Kind::Out8, session, space, offset, 1, &value);
}
ViStatus Chassis::out16(ViSession session, ViUInt16 space, ViBusAddress offset, ViUInt16 value)
{
    return moveOut(TrafficEntry::Kind::Out16, session, space, offset, 1, &value);
}
ViStatus Chassis::out32(ViSession session, ViUInt16 space, ViBusAddress offset, ViUInt32 value)
{
    return moveOut(TrafficEntry::Kind::Out32, session, space, offset, 1, &value);
}
ViStatus Chassis::moveIn8(ViSession session, ViUInt16 space, ViBusAddress offset, ViBusSize length, ViUInt8* buffer)
{
    return moveIn(TrafficEntry::Kind::MoveIn, session, space, offset, length, buffer);
}
// Length counts elements, not bytes: from offset 0, 32 elements fill the 64 bytes and 33 are
// refused.
ViStatus Chassis::moveIn16(ViSession session, ViUInt16 space, ViBusAddress offset, ViBusSize length, ViUInt16* buffer)
{
    return moveIn(TrafficEntry::Kind::MoveIn, session, space, offset, length, buffer);
}
ViStatus Chassis::moveIn32(ViSession session, ViUInt16 space, ViBusAddress offset, ViBusSize length, ViUInt32* buffer)
{
    return moveIn(TrafficEntry::Kind::MoveIn, session, space, offset, length, buffer);
}
ViStatus Chassis::moveOut8(ViSession session, ViUInt16 space, ViBusAddress offset, ViBusSize length,
                           const ViUInt8* buffer)
{
    return moveOut(TrafficEntry::Kind::MoveOut, session, space, offset, length, buffer);
}
ViStatus Chassis::moveOut16(ViSession session, ViUInt16 space, ViBusAddress offset, ViBusSize length,
                            const ViUInt16* buffer)
{
    return moveOut(TrafficEntry::Kind::MoveOut, session, space, offset, length, buffer);
}
ViStatus Chassis::moveOut32(ViSession session, ViUInt16 space, ViBusAddress offset, ViBusSize length,
                            const ViUInt32* buffer)
{
    return moveOut(TrafficEntry::Kind::MoveOut, session, space, offset, length, buffer);
}

}  // namespace sim
