// SPDX-License-Identifier: MIT
// The chassis as a VISA back end: resource managers, find lists and instrument
// sessions as handles, attributes, word-serial messages and A16 register access,
// with a record of every operation.
#include "chassis.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "chassis_internal.h"
#include "clock.h"
#include "scpi.h"
#include "visa_names.h"

namespace sim {
namespace {

// registerAccesses treats a 16-bit read at this offset as a poll of the response register and
// leaves it out unless the caller asks for it.
constexpr ViBusAddress kResponseRegisterOffset = 0x0A;

const char kUnknownStatusText[] = "Unknown status code.";

}  // namespace

// The steady clock cannot be set back, so times counted from this origin do not jump when the wall
// clock is changed.
Chassis::Chassis() : startUs_(qdclock::steadyMicroseconds()) {}
Chassis::~Chassis() = default;

Qd7210r& Chassis::addModule(int logicalAddress, int slot, int interfaceNumber, InterfaceKind kind, std::string serial)
{
    const Guard guard = lockChassis();
    // The interface number is the last digit: logical address 24 on interface 0 gives 100000 + 240
    // + 0, "QD100240", and on interface 1 "QD100241".
    if (serial.empty()) serial = "QD" + std::to_string(100000 + logicalAddress * 10 + interfaceNumber);
    auto module = std::make_unique<Qd7210r>(logicalAddress, slot, interfaceNumber, kind, serial);
    // Taken before the move below: ownership passes to adopt, but the module stays at its heap
    // address, so the reference remains good.
    Qd7210r& added = *module;
    adopt(nullptr, std::move(module));
    return added;
}

Instrument& Chassis::addForeignInstrument(int logicalAddress, int slot, int interfaceNumber, InterfaceKind kind,
                                          ViUInt16 manufacturerId, ViUInt16 modelCode, std::string identity)
{
    const Guard guard = lockChassis();
    // The logical address becomes the third field, so an instrument at address 8 ends its identity
    // with ",8,2.14".
    if (identity.empty()) identity = "BRANDT MESSTECHNIK,VM-2608," + std::to_string(logicalAddress) + ",2.14";
    instruments_.push_back(std::make_unique<Instrument>(logicalAddress, slot, interfaceNumber, kind, manufacturerId,
                                                        modelCode, std::move(identity)));
    // The vector holds pointers, so this reference survives later additions that make the vector
    // grow.
    return *instruments_.back();
}

// The list is a copy and can be walked after the lock is released, but its pointers do not own the
// instruments; the chassis does.
std::vector<Instrument*> Chassis::instruments() const
{
    const Guard guard = lockChassis();
    std::vector<Instrument*> list;
    for (const auto& instrument : instruments_) list.push_back(instrument.get());
    return list;
}

Instrument* Chassis::instrumentOfSession(ViSession session) const
{
    const Guard guard = lockChassis();
    return sessionInstrument(session);
}

// Takes no lock itself, so callers hold the guard. An unknown handle and a handle of another kind,
// such as a find list, both give nullptr, which the operations turn into VI_ERROR_INV_OBJECT.
Instrument* Chassis::sessionInstrument(ViSession session) const
{
    auto found = objects_.find(session);
    return found != objects_.end() && found->second->kind == Object::Session ? found->second->instrument : nullptr;
}

int Chassis::openSessionCount() const
{
    const Guard guard = lockChassis();
    // This is the size of the whole object map, so an event object that is still open counts as
    // well.
    return int(objects_.size());
}

void Chassis::record(TrafficEntry entry)
{
    // Needed for more than speed: with a limit of 0 the loop below would stay true on an empty
    // deque and pop from it.
    if (trafficLimit_ == 0) return;
    while (traffic_.size() >= trafficLimit_) traffic_.pop_front();
    // Room was made first, so the limit holds after the push: with a limit of 3 and 3 entries, the
    // oldest goes and the new one makes 3 again.
    traffic_.push_back(std::move(entry));
}

// Lets an operation record and return in one statement on each way out. The entry is copied into
// the record, so its text and session must be filled in before this call.
ViStatus Chassis::recordOutcome(TrafficEntry& entry, ViStatus status)
{
    entry.status = status;
    record(entry);
    return status;
}

void Chassis::setTrafficLimit(std::size_t limit)
{
    const Guard guard = lockChassis();
    // A limit of 0 empties the record here and makes record() drop whatever comes later.
    trafficLimit_ = limit;
    while (traffic_.size() > trafficLimit_) traffic_.pop_front();
}

// Unlike close, this adds nothing to the traffic record, ignores the failClose fault and erases
// just the one entry. Later calls with the handle get VI_ERROR_INV_OBJECT, and a read waiting on
// it ends the same way when it looks the session up again.
void Chassis::closeSessionBehindDriver(ViSession session)
{
    const Guard guard = lockChassis();
    objects_.erase(session);
}

void Chassis::clearTraffic()
{
    const Guard guard = lockChassis();
    traffic_.clear();
}

// VISA errors are negative and warnings positive, so the status test keeps writes that succeeded.
// A write refused by a lock or a fault stays in traffic() but is left out here, as are entries
// already dropped by the traffic limit.
std::vector<std::string> Chassis::messages() const
{
    const Guard guard = lockChassis();
    std::vector<std::string> texts;
    for (const TrafficEntry& entry : traffic_)
        if (entry.kind == TrafficEntry::Kind::Write && entry.status >= VI_SUCCESS) texts.push_back(entry.text);
    return texts;
}

std::vector<std::string> Chassis::messages(ViSession session) const
{
    const Guard guard = lockChassis();
    std::vector<std::string> texts;
    for (const TrafficEntry& entry : traffic_)
        if (entry.kind == TrafficEntry::Kind::Write && entry.status >= VI_SUCCESS && entry.session == session)
            texts.push_back(entry.text);
    return texts;
}

// Returns copies in the order of the accesses. The status is not looked at, so failed accesses are
// included.
std::vector<TrafficEntry> Chassis::registerAccesses(bool includeResponseRegister) const
{
    const Guard guard = lockChassis();
    std::vector<TrafficEntry> accesses;
    for (const TrafficEntry& entry : traffic_) {
        using Kind = TrafficEntry::Kind;
        static const Kind kRegisterKinds[] = {Kind::In8,   Kind::In16,  Kind::In32,   Kind::Out8,
                                              Kind::Out16, Kind::Out32, Kind::MoveIn, Kind::MoveOut};
        bool isRegister = std::find(std::begin(kRegisterKinds), std::end(kRegisterKinds), entry.kind) !=
                          std::end(kRegisterKinds);
        // Just the 16-bit read counts as a poll; an 8-bit read or a block move at the same offset
        // is still reported.
        bool isPoll = entry.kind == TrafficEntry::Kind::In16 && entry.offset == kResponseRegisterOffset;
        if (isRegister && (includeResponseRegister || !isPoll)) accesses.push_back(entry);
    }
    return accesses;
}

// The kinds are bit flags, so one call can accept several of them. The pointer is good until the
// entry is erased: adding other objects does not move it, but letting the lock go allows another
// thread to close it.
Chassis::Object* Chassis::findObject(ViObject handle, int kindMask) const
{
    auto found = objects_.find(handle);
    return found != objects_.end() && (found->second->kind & kindMask) ? found->second.get() : nullptr;
}

ViStatus Chassis::openDefaultRM(ViSession* resourceManager)
{
    const Guard guard = lockChassis();
    if (!resourceManager) return kUserBufferError;
    *resourceManager = 0;
    if (chassisFaults_.failOpenDefaultRM) return VI_ERROR_SYSTEM_ERROR;
    // Each call makes a separate resource manager, so closing one leaves alone what was opened
    // from another.
    ViObject handle = nextHandle_++;
    objects_[handle] = std::make_unique<Object>(Object::ResourceManager);
    *resourceManager = handle;
    return VI_SUCCESS;
}

// The first match goes straight into the description and the others wait in the find list. With
// matches A, B and C the caller gets A and a count of 3, and findNext then gives B, C and
// VI_ERROR_RSRC_NFOUND.
ViStatus Chassis::findRsrc(ViSession resourceManager, const char* expression, ViFindList* list, ViUInt32* count,
                           char description[VI_FIND_BUFLEN])
{
    const Guard guard = lockChassis();
    if (list) *list = 0;
    if (count) *count = 0;
    if (!findObject(resourceManager, Object::ResourceManager)) return VI_ERROR_INV_OBJECT;
    if (!expression || !isValidResourcePattern(expression)) return VI_ERROR_INV_EXPR;
    std::vector<std::string> matches;
    for (const auto& instrument : instruments_)
        if (matchesResourcePattern(expression, instrument->resourceName()))
            matches.push_back(instrument->resourceName());
    if (matches.empty()) return VI_ERROR_RSRC_NFOUND;
    copyBounded(description, matches.front());
    // The findCount fault changes the reported number alone; the find list still holds the real
    // matches.
    if (count) *count = chassisFaults_.findCount.value_or(ViUInt32(matches.size()));
    if (list) {
        auto findList = std::make_unique<Object>(Object::FindList, resourceManager);
        // Skipping the first element is valid because an empty result has already returned above.
        findList->remaining.assign(matches.begin() + 1, matches.end());
        // The full set is kept beside the remaining names so that the endlessFindList fault can
        // refill the list.
        findList->found = matches;
        ViObject handle = nextHandle_++;
        objects_[handle] = std::move(findList);
        *list = handle;
    }
    return VI_SUCCESS;
}

ViStatus Chassis::findNext(ViFindList list, char description[VI_FIND_BUFLEN])
{
    const Guard guard = lockChassis();
    Object* findList = findObject(list, Object::FindList);
    if (!findList) return VI_ERROR_INV_OBJECT;
    // Counted before the fault test, so failing calls count too. With failFindNextAt at 2 the
    // second call fails without using up a name, and the third returns the name the second would
    // have given.
    ++findList->findNextCalls;
    if (chassisFaults_.failFindNextAt && *chassisFaults_.failFindNextAt == findList->findNextCalls)
        return VI_ERROR_IO;
    if (findList->remaining.empty() && chassisFaults_.endlessFindList) findList->remaining = findList->found;
    if (findList->remaining.empty()) return VI_ERROR_RSRC_NFOUND;
    copyBounded(description, findList->remaining.front());
    findList->remaining.erase(findList->remaining.begin());
    return VI_SUCCESS;
}

// The checks run in a fixed order, which decides the error when several things are wrong: resource
// manager, session pointer, name, access mode, injected fault, then the search. The unnamed
// timeout argument plays no part, as a requested lock gets a single attempt.
ViStatus Chassis::open(ViSession resourceManager, const char* name, ViAccessMode mode, ViUInt32, ViSession* session)
{
    const Guard guard = lockChassis();
    if (session) *session = 0;
    TrafficEntry entry = entryOf(TrafficEntry::Kind::Open, 0);
    // Stored before any check, so a failed open is recorded with the name that was asked for.
    entry.text = name ? name : "";
    if (!findObject(resourceManager, Object::ResourceManager)) return recordOutcome(entry, VI_ERROR_INV_OBJECT);
    if (!session) return recordOutcome(entry, kUserBufferError);
    ParsedName parsed{};
    if (!name || !parseResourceName(name, &parsed))
        return recordOutcome(entry, name && isForeignInterfaceResource(name) ? VI_ERROR_RSRC_NFOUND
                                                                             : VI_ERROR_INV_RSRC_NAME);
    if (mode & ~ViAccessMode(VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK | VI_LOAD_CONFIG) ||
        (mode & VI_EXCLUSIVE_LOCK && mode & VI_SHARED_LOCK))
        return recordOutcome(entry, VI_ERROR_INV_ACC_MODE);
    // Tested before the search, so a listed name fails with VI_ERROR_IO even when no instrument
    // has it.
    for (const std::string& failing : chassisFaults_.failOpen)
        if (lower(failing) == lower(name)) return recordOutcome(entry, VI_ERROR_IO);
    for (const auto& instrument : instruments_) {
        // The parsed parts are compared, not the text, so the spelling of the name does not matter
        // once it has been parsed.
        if (instrument->interfaceKind() == parsed.kind && instrument->interfaceNumber() == parsed.board &&
            instrument->logicalAddress() == parsed.logicalAddress) {
            auto opened = std::make_unique<Object>(Object::Session, resourceManager, instrument.get());
            ViObject handle = nextHandle_++;
            // The session must be in the map before tryLock, which is given the handle and not the
            // object.
            objects_[handle] = std::move(opened);
            // Opening with a lock: one attempt, the session is not kept without it.
            const ViAccessMode lockType = mode & (VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK);
            if (lockType) {
                bool mustWait = false;
                char key[VI_FIND_BUFLEN];
                // Having to wait counts as a refusal here, whatever status came with it. The key
                // lands in a local buffer and is not passed back to the caller.
                if (tryLock(handle, lockType, nullptr, key, &mustWait) < VI_SUCCESS || mustWait) {
                    objects_.erase(handle);
                    return recordOutcome(entry, VI_ERROR_RSRC_LOCKED);
                }
            }
            *session = handle;
            entry.session = handle;
            return recordOutcome(entry, VI_SUCCESS);
        }
    }
    return recordOutcome(entry, VI_ERROR_RSRC_NFOUND);
}

ViStatus Chassis::close(ViObject object)
{
    const Guard guard = lockChassis();
    TrafficEntry entry = entryOf(TrafficEntry::Kind::Close, object);
    // The failClose fault is looked at for the session named in the call; sessions that go down
    // with their resource manager are erased without asking it.
    Object* found = findObject(object, Object::ResourceManager | Object::FindList | Object::Session | Object::Event);
    if (!found) {
        entry.status = VI_ERROR_INV_OBJECT;
    } else if (found->kind == Object::Session && found->instrument->faults().failClose) {
        entry.status = VI_ERROR_CLOSING_FAILED;  // the session stays open
    } else {
        // Closing a resource manager closes everything opened from it; closing a
        // session its events (and its locks go with it).
        eraseWithOwned(object);
    }
    record(entry);
    return entry.status;
}

void Chassis::eraseWithOwned(ViObject handle)
{
    // Handles are collected first because the recursive calls erase from the map, which would
    // invalidate the iterator of a loop over it. For manager 0x100, session 0x101 and its event
    // 0x102, closing 0x100 erases 0x102, then 0x101, then 0x100.
    std::vector<ViObject> owned;
    for (const auto& [other, object] : objects_)
        if (object->owner == handle) owned.push_back(other);
    for (ViObject other : owned) eraseWithOwned(other);
    objects_.erase(handle);
}

ViStatus Chassis::setAttribute(ViObject object, ViAttr attribute, ViAttrState value)
{
    const Guard guard = lockChassis();
    // The record keeps the attribute's id, not the value being set.
    TrafficEntry entry = entryOf(TrafficEntry::Kind::SetAttribute, object, 0, attribute);
    Object* found = findObject(object, Object::ResourceManager | Object::FindList | Object::Session | Object::Event);
    if (!found) return recordOutcome(entry, VI_ERROR_INV_OBJECT);
    return recordOutcome(entry, setObjectAttribute(*found, attribute, value));
}

ViStatus Chassis::getAttribute(ViObject object, ViAttr attribute, void* value)
{
    const Guard guard = lockChassis();
    TrafficEntry entry = entryOf(TrafficEntry::Kind::GetAttribute, object, 0, attribute);
    Object* found = findObject(object, Object::ResourceManager | Object::FindList | Object::Session | Object::Event);
    if (!found) return recordOutcome(entry, VI_ERROR_INV_OBJECT);
    // Checked after the handle, so a bad handle with a null pointer reports the handle. The
    // pointer is untyped: the caller must provide room for the attribute's own width.
    if (!value) return recordOutcome(entry, kUserBufferError);
    return recordOutcome(entry, getObjectAttribute(*found, attribute, value));
}

// Any object, open or not, may be asked: the text depends only on the status.
ViStatus Chassis::statusDesc(ViObject, ViStatus status, char description[VI_FIND_BUFLEN])
{
    const Guard guard = lockChassis();
    if (!description) return kUserBufferError;
    const char* text = visaStatusText(status);
    // An unknown code still fills the description, and the result is a warning, not an error.
    copyBounded(description, text ? text : kUnknownStatusText);
    return text ? VI_SUCCESS : VI_WARN_UNKNOWN_STATUS;
}

ViStatus Chassis::clear(ViSession session)
{
    const Guard guard = lockChassis();
    TrafficEntry entry = entryOf(TrafficEntry::Kind::Clear, session);
    Object* found = findObject(session, Object::Session);
    if (!found) return recordOutcome(entry, VI_ERROR_INV_OBJECT);
    if (lockedAgainst(*found)) return recordOutcome(entry, VI_ERROR_RSRC_LOCKED);
    Instrument& instrument = *found->instrument;
    if (instrument.faults().failClear) return recordOutcome(entry, VI_ERROR_IO);
    // IEEE 488.2 device clear: input and output emptied, the status model kept.
    instrument.clearIo();
    // Emptying the buffers can change the status byte. Looking at it after each such change lets a
    // later rise of MSS be told from one already seen.
    signalServiceRequest(instrument);
    return recordOutcome(entry, VI_SUCCESS);
}

ViStatus Chassis::write(ViSession session, const unsigned char* buffer, ViUInt32 count, ViUInt32* written)
{
    const Guard guard = lockChassis();
    if (written) *written = 0;
    TrafficEntry entry = entryOf(TrafficEntry::Kind::Write, session);
    Instrument* instrument = sessionInstrument(session);
    if (!instrument) return recordOutcome(entry, VI_ERROR_INV_OBJECT);
    // The lookup cannot give nullptr here: sessionInstrument has just found the same handle under
    // the same lock.
    if (lockedAgainst(*findObject(session, Object::Session))) return recordOutcome(entry, VI_ERROR_RSRC_LOCKED);
    if (!buffer && count) return recordOutcome(entry, kUserBufferError);
    // Stored before the fault test, so the record shows the text of a write that failed.
    entry.text.assign(reinterpret_cast<const char*>(buffer), count);
    if (instrument->faults().failWrites) return recordOutcome(entry, VI_ERROR_IO);
    instrument->receiveMessage(entry.text);
    signalServiceRequest(*instrument);
    // Capped at count so that the unsigned subtraction cannot wrap: of 5 bytes, a fault of 2
    // reports 3 and a fault of 8 reports 0. The instrument has received all 5 either way.
    ViUInt32 shortBy = std::min(instrument->faults().shortWriteBy.value_or(0), count);
    if (written) *written = count - shortBy;
    return recordOutcome(entry, VI_SUCCESS);
}

ViStatus Chassis::read(ViSession session, unsigned char* buffer, ViUInt32 count, ViUInt32* received)
{
    const Guard guard = lockChassis();
    if (received) *received = 0;
    TrafficEntry entry = entryOf(TrafficEntry::Kind::Read, session);
    Instrument* instrument = sessionInstrument(session);
    if (!instrument) return recordOutcome(entry, VI_ERROR_INV_OBJECT);
    if (lockedAgainst(*findObject(session, Object::Session))) return recordOutcome(entry, VI_ERROR_RSRC_LOCKED);
    if (!buffer && count) return recordOutcome(entry, kUserBufferError);
    if (instrument->faults().failReads) return recordOutcome(entry, VI_ERROR_IO);
    if (!instrument->replyPending() && served_) {
        // Returns without a record, since the operation has not finished and will be made again.
        if (visa::waitsRefused()) return visa::kWouldWait;  // tried again where it may wait
        // Another client may yet send the query whose reply this read takes.
        const auto started = std::chrono::steady_clock::now();
        // Read once, so changing the timeout attribute during the wait does not affect this read.
        const ViUInt32 timeout = findObject(session, Object::Session)->timeout;
        // The session's instrument is asked anew each time: a harness may have rebuilt it.
        while ((instrument = sessionInstrument(session)) && !instrument->replyPending())
            if (!waitForChange(guard, started, timeout)) break;
        if (!instrument) return recordOutcome(entry, VI_ERROR_INV_OBJECT);
        // Checked a second time because the chassis was let go during the wait, and another
        // session may have taken the lock.
        if (lockedAgainst(*findObject(session, Object::Session))) return recordOutcome(entry, VI_ERROR_RSRC_LOCKED);
    }
    if (!instrument->replyPending()) {
        // In process a real device would leave the read hanging for ever (the timeout
        // is infinite): answer at once with the timeout and the query error the
        // device would log. Served, the timeout has passed.
        instrument->queueError(scpi_error::kQueryUnterminated);
        signalServiceRequest(*instrument);
        return recordOutcome(entry, VI_ERROR_TMO);
    }
    // Looked up after any wait, so the termination settings are those in force when the reply is
    // taken.
    const Object* sessionObject = findObject(session, Object::Session);
    const bool stopsAtTerminationCharacter = sessionObject->terminationCharacterEnabled;
    const ViUInt8 terminationCharacter = sessionObject->terminationCharacter;
    entry.text = instrument->takeReply(count, stopsAtTerminationCharacter ? terminationCharacter : -1);
    // A read of 0 bytes may come with a null buffer, which memcpy must not be given even for a
    // length of 0.
    if (!entry.text.empty()) std::memcpy(buffer, entry.text.data(), entry.text.size());
    if (received) *received = ViUInt32(entry.text.size());
    signalServiceRequest(*instrument);
    // With the termination character enabled (VI_ATTR_TERMCHAR_EN) a read ends after
    // it with VI_SUCCESS_TERM_CHAR. Otherwise a "\n" is data like any other: the module
    // sends END with the last byte of a reply, and a read that takes it ends with
    // VI_SUCCESS.
    if (stopsAtTerminationCharacter && !entry.text.empty() && ViUInt8(entry.text.back()) == terminationCharacter)
        return recordOutcome(entry, VI_SUCCESS_TERM_CHAR);
    // Bytes left over mean that count ended the read: a 6-byte reply read 4 bytes at a time gives
    // VI_SUCCESS_MAX_CNT, then VI_SUCCESS with the last 2.
    return recordOutcome(entry, instrument->replyPending() ? VI_SUCCESS_MAX_CNT : VI_SUCCESS);
}

// Passes on nullptr for an unknown code; statusDesc relies on that to choose its fallback text and
// warning.
const char* visaStatusText(ViStatus status) { return visa::statusDescription(status); }

}  // namespace sim
