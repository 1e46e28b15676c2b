// SPDX-License-Identifier: MIT
// What sessions do beyond messages and registers: resource names parsed, the
// status byte read by serial poll, the bus trigger, locks between sessions and
// service request events.
#include <algorithm>
#include <iterator>
#include <string_view>

#include "chassis_internal.h"
#include "clock.h"

namespace sim {
namespace {

constexpr ViUInt32 kAllMechanisms = VI_QUEUE | VI_HNDLR | VI_SUSPEND_HNDLR;

bool isEventTypeOrAll(ViUInt32 type) { return type == VI_EVENT_SERVICE_REQ || type == VI_ALL_ENABLED_EVENTS; }

// VI_ALL_MECH, or any non-empty set of the three mechanisms.
bool isMechanismSet(ViUInt16 mechanism)
{
    return mechanism == VI_ALL_MECH || (mechanism != 0 && (mechanism & ~kAllMechanisms) == 0);
}

}  // namespace

bool Chassis::mayWait(const char* viName) const
{
    static constexpr std::string_view kWaiting[] = {"viRead", "viWaitOnEvent", "viLock"};
    return viName == nullptr || std::find(std::begin(kWaiting), std::end(kWaiting), viName) != std::end(kWaiting);
}

bool Chassis::refusesWaits(const char* viName) const { return viName && std::string_view(viName) == "viRead"; }

// The sleeps of an in-process wait are on the simulator's clock, between attempts:
// another thread's session can release what this one waits for.
ViStatus Chassis::waitUntil(ViUInt32 timeoutMs, const std::function<ViStatus(bool* mustWait)>& attempt)
{
    if (served_) {
        const Guard guard = lockChassis();
        const auto started = std::chrono::steady_clock::now();
        for (;;) {
            bool mustWait = false;
            const ViStatus status = attempt(&mustWait);
            if (!mustWait) return status;
            if (!waitForChange(guard, started, timeoutMs)) return VI_ERROR_TMO;
        }
    }
    const long long started = qdclock::steadyMicroseconds();
    for (;;) {
        bool mustWait = false;
        ViStatus status;
        {
            const Guard guard = lockChassis();  // for each attempt, never across the sleeps
            status = attempt(&mustWait);
        }
        if (!mustWait) return status;
        // An infinite wait with nothing that could end it in this process would hang
        // the caller: the simulator answers it as a timeout at once, as it does a read.
        if (timeoutMs == VI_TMO_INFINITE) return VI_ERROR_TMO;
        if (qdclock::steadyMicroseconds() - started >= 1000LL * timeoutMs) return VI_ERROR_TMO;
        qdclock::sleepSeconds(0.001);
    }
}

bool Chassis::waitForChange(const Guard& guard, std::chrono::steady_clock::time_point started,
                            ViUInt32 timeoutMs) const
{
    ++waiters_;
    bool changed = true;
    if (timeoutMs == VI_TMO_INFINITE) {
        changed_.wait(guard.lock());
    } else {
        const auto deadline = started + std::chrono::milliseconds(timeoutMs);
        changed = changed_.wait_until(guard.lock(), deadline) == std::cv_status::no_timeout ||
                  std::chrono::steady_clock::now() < deadline;
    }
    --waiters_;
    return changed;
}

const char kLibraryManufacturerName[] = "Quadra Dynamics simulated VXI chassis";

// VISA's version layout: major in bits 31-20, minor in 19-8, sub-minor in 7-0.
ViUInt32 libraryImplementationVersion()
{
    return ViUInt32(QD_VERSION_MAJOR) << 20 | ViUInt32(QD_VERSION_MINOR) << 8 | ViUInt32(QD_VERSION_PATCH);
}

ViStatus Chassis::parseRsrc(ViSession resourceManager, const char* name, ViUInt16* interfaceType,
                            ViUInt16* interfaceNumber)
{
    return parseRsrcEx(resourceManager, name, interfaceType, interfaceNumber, nullptr, nullptr, nullptr);
}

// The name's syntax decides; the instrument need not be present (viOpen says so).
ViStatus Chassis::parseRsrcEx(ViSession resourceManager, const char* name, ViUInt16* interfaceType,
                              ViUInt16* interfaceNumber, char* resourceClass, char* expandedName, char* alias)
{
    const Guard guard = lockChassis();
    if (!findObject(resourceManager, Object::ResourceManager)) return VI_ERROR_INV_OBJECT;
    ParsedName parsed{};
    if (name && isForeignInterfaceResource(name)) return VI_ERROR_RSRC_NFOUND;
    if (!name || !parseResourceName(name, &parsed) || parsed.board > 0xFFFF) return VI_ERROR_INV_RSRC_NAME;
    const bool gpibVxi = parsed.kind == InterfaceKind::GpibVxi;
    if (interfaceType) *interfaceType = gpibVxi ? VI_INTF_GPIB_VXI : VI_INTF_VXI;
    if (interfaceNumber) *interfaceNumber = ViUInt16(parsed.board);
    copyBounded(resourceClass, "INSTR");
    copyBounded(expandedName, std::string(gpibVxi ? "GPIB-VXI" : "VXI") + std::to_string(parsed.board) +
                                  "::" + std::to_string(parsed.logicalAddress) + "::INSTR");
    copyBounded(alias, "");  // no aliases are configured
    return VI_SUCCESS;
}

ViStatus Chassis::readSTB(ViSession session, ViUInt16* statusByte)
{
    const Guard guard = lockChassis();
    TrafficEntry entry = entryOf(TrafficEntry::Kind::ReadStb, session);
    Object* found = findObject(session, Object::Session);
    if (!found) return recordOutcome(entry, VI_ERROR_INV_OBJECT);
    if (!statusByte) return recordOutcome(entry, kUserBufferError);
    if (lockedAgainst(*found)) return recordOutcome(entry, VI_ERROR_RSRC_LOCKED);
    signalServiceRequest(*found->instrument);  // a rise not yet seen is signalled before the poll clears it
    *statusByte = found->instrument->serialPoll();
    entry.value = *statusByte;
    return recordOutcome(entry, VI_SUCCESS);
}

ViStatus Chassis::assertTrigger(ViSession session, ViUInt16 protocol)
{
    const Guard guard = lockChassis();
    TrafficEntry entry = entryOf(TrafficEntry::Kind::Trigger, session, 0, protocol);
    Object* found = findObject(session, Object::Session);
    if (!found) return recordOutcome(entry, VI_ERROR_INV_OBJECT);
    if (protocol != VI_TRIG_PROT_DEFAULT) return recordOutcome(entry, VI_ERROR_INV_PROT);
    if (lockedAgainst(*found)) return recordOutcome(entry, VI_ERROR_RSRC_LOCKED);
    found->instrument->trigger();
    signalServiceRequest(*found->instrument);
    return recordOutcome(entry, VI_SUCCESS);
}

// ---- Locks ----

bool Chassis::lockedAgainst(const Object& session) const
{
    if (session.exclusiveLocks > 0) return false;
    for (const auto& [handle, other] : objects_) {
        if (other.get() == &session || other->kind != Object::Session || other->instrument != session.instrument)
            continue;
        if (other->exclusiveLocks > 0) return true;
        if (other->sharedLocks > 0 && session.sharedLocks == 0) return true;
    }
    return false;
}

ViAccessMode Chassis::lockState(const Instrument* instrument) const
{
    ViAccessMode state = VI_NO_LOCK;
    for (const auto& [handle, object] : objects_) {
        if (object->kind != Object::Session || object->instrument != instrument) continue;
        if (object->exclusiveLocks > 0) return VI_EXCLUSIVE_LOCK;
        if (object->sharedLocks > 0) state = VI_SHARED_LOCK;
    }
    return state;
}

std::string Chassis::sharedKey(const Instrument* instrument) const
{
    for (const auto& [handle, object] : objects_)
        if (object->kind == Object::Session && object->instrument == instrument && object->sharedLocks > 0) {
            auto key = sharedKeys_.find(instrument);
            return key != sharedKeys_.end() ? key->second : std::string();
        }
    return "";
}

ViStatus Chassis::tryLock(ViSession session, ViAccessMode type, const char* requestedKey, char* accessKey,
                          bool* mustWait)
{
    *mustWait = false;
    Object* found = findObject(session, Object::Session);
    if (!found) return VI_ERROR_INV_OBJECT;
    if (type != VI_EXCLUSIVE_LOCK && type != VI_SHARED_LOCK) return VI_ERROR_INV_LOCK_TYPE;
    const Instrument* instrument = found->instrument;
    bool otherExclusive = false, otherShared = false;
    for (const auto& [handle, other] : objects_) {
        if (other.get() == found || other->kind != Object::Session || other->instrument != instrument) continue;
        otherExclusive = otherExclusive || other->exclusiveLocks > 0;
        otherShared = otherShared || other->sharedLocks > 0;
    }
    if (type == VI_EXCLUSIVE_LOCK) {
        if (otherExclusive || otherShared) return *mustWait = true, VI_ERROR_TMO;
        return ++found->exclusiveLocks > 1 ? VI_SUCCESS_NESTED_EXCLUSIVE : VI_SUCCESS;
    }
    if (requestedKey && std::strlen(requestedKey) >= VI_FIND_BUFLEN) return VI_ERROR_INV_ACCESS_KEY;
    if (otherExclusive) return *mustWait = true, VI_ERROR_TMO;
    const std::string held = sharedKey(instrument);
    const bool keyGiven = requestedKey && *requestedKey;
    if (!held.empty()) {
        if (keyGiven && held != requestedKey) return VI_ERROR_INV_ACCESS_KEY;
        // Without the key only the session already holding it may nest.
        if (!keyGiven && found->sharedLocks == 0) return *mustWait = true, VI_ERROR_TMO;
    } else {
        sharedKeys_[instrument] = keyGiven ? requestedKey : "sim-key-" + std::to_string(nextKey_++);
    }
    copyBounded(accessKey, sharedKeys_[instrument]);
    return ++found->sharedLocks > 1 ? VI_SUCCESS_NESTED_SHARED : VI_SUCCESS;
}

// A session that holds a lock nests or changes it at once; any other waits behind
// those that asked before it, so that a client unlocking and locking again at once
// cannot keep a module from the others for as long as it likes.
bool Chassis::lockTurnOf(ViSession session, const Object& found)
{
    if (found.exclusiveLocks > 0 || found.sharedLocks > 0) return true;
    std::deque<ViSession>& queue = lockQueues_[found.instrument];
    if (std::find(queue.begin(), queue.end(), session) == queue.end()) queue.push_back(session);
    return queue.front() == session;
}

void Chassis::leaveLockQueue(ViSession session)
{
    for (auto it = lockQueues_.begin(); it != lockQueues_.end();) {
        std::deque<ViSession>& queue = it->second;
        queue.erase(std::remove(queue.begin(), queue.end(), session), queue.end());
        it = queue.empty() ? lockQueues_.erase(it) : std::next(it);
    }
}

int Chassis::lockWaiterCount(ViSession session) const
{
    const Guard guard = lockChassis();
    const Object* found = findObject(session, Object::Session);
    if (!found) return 0;
    const auto queue = lockQueues_.find(found->instrument);
    return queue == lockQueues_.end() ? 0 : int(queue->second.size());
}

ViStatus Chassis::lock(ViSession session, ViAccessMode lockType, ViUInt32 timeout, const char* requestedKey,
                       char* accessKey)
{
    TrafficEntry entry = entryOf(TrafficEntry::Kind::Lock, session, 0, lockType);
    // The chassis is locked for each attempt, never across the sleeps between them.
    const ViStatus status = waitUntil(timeout, [&](bool* mustWait) -> ViStatus {
        *mustWait = false;
        const Object* found = findObject(session, Object::Session);
        if (found && !lockTurnOf(session, *found)) return *mustWait = true, VI_ERROR_TMO;
        return tryLock(session, lockType, requestedKey, accessKey, mustWait);
    });
    // Granted, timed out or its session closed: the next in line may try (the guard
    // wakes the waiters).
    const Guard guard = lockChassis();
    leaveLockQueue(session);
    return recordOutcome(entry, status);
}

ViStatus Chassis::unlock(ViSession session)
{
    const Guard guard = lockChassis();
    TrafficEntry entry = entryOf(TrafficEntry::Kind::Unlock, session);
    Object* found = findObject(session, Object::Session);
    if (!found) return recordOutcome(entry, VI_ERROR_INV_OBJECT);
    // The exclusive lock goes first; what is still held is said by the status.
    if (found->exclusiveLocks > 0)
        --found->exclusiveLocks;
    else if (found->sharedLocks > 0)
        --found->sharedLocks;
    else
        return recordOutcome(entry, VI_ERROR_SESN_NLOCKED);
    if (found->exclusiveLocks > 0) return recordOutcome(entry, VI_SUCCESS_NESTED_EXCLUSIVE);
    if (found->sharedLocks > 0) return recordOutcome(entry, VI_SUCCESS_NESTED_SHARED);
    return recordOutcome(entry, VI_SUCCESS);
}

// ---- Service request events ----

void Chassis::signalServiceRequest(Instrument& instrument)
{
    if (!instrument.updateServiceRequest()) return;
    for (auto& [handle, object] : objects_) {
        if (object->kind != Object::Session || object->instrument != &instrument || !object->serviceRequestsQueued)
            continue;
        // A full queue loses the newest event, as a VISA queue does.
        if (object->events.size() < object->maxQueueLength) object->events.push_back(VI_EVENT_SERVICE_REQ);
    }
}

ViStatus Chassis::enableEvent(ViSession session, ViUInt32 eventType, ViUInt16 mechanism, ViUInt32)
{
    const Guard guard = lockChassis();
    Object* found = findObject(session, Object::Session);
    if (!found) return VI_ERROR_INV_OBJECT;
    if (eventType != VI_EVENT_SERVICE_REQ) return VI_ERROR_INV_EVENT;
    // No handler can be installed in this library: only the queue is offered.
    if (mechanism & (VI_HNDLR | VI_SUSPEND_HNDLR) && (mechanism & ~kAllMechanisms) == 0)
        return VI_ERROR_HNDLR_NINSTALLED;
    if (mechanism != VI_QUEUE) return VI_ERROR_INV_MECH;
    if (found->serviceRequestsQueued) return VI_SUCCESS_EVENT_EN;
    found->serviceRequestsQueued = true;
    return VI_SUCCESS;
}

ViStatus Chassis::disableEvent(ViSession session, ViUInt32 eventType, ViUInt16 mechanism)
{
    const Guard guard = lockChassis();
    Object* found = findObject(session, Object::Session);
    if (!found) return VI_ERROR_INV_OBJECT;
    if (!isEventTypeOrAll(eventType)) return VI_ERROR_INV_EVENT;
    if (!isMechanismSet(mechanism)) return VI_ERROR_INV_MECH;
    if (!(mechanism & VI_QUEUE) || !found->serviceRequestsQueued) return VI_SUCCESS_EVENT_DIS;
    found->serviceRequestsQueued = false;  // events already queued stay until discarded
    return VI_SUCCESS;
}

ViStatus Chassis::discardEvents(ViSession session, ViUInt32 eventType, ViUInt16 mechanism)
{
    const Guard guard = lockChassis();
    Object* found = findObject(session, Object::Session);
    if (!found) return VI_ERROR_INV_OBJECT;
    if (!isEventTypeOrAll(eventType)) return VI_ERROR_INV_EVENT;
    if (!isMechanismSet(mechanism)) return VI_ERROR_INV_MECH;
    if (!(mechanism & VI_QUEUE) || found->events.empty()) return VI_SUCCESS_QUEUE_EMPTY;
    found->events.clear();
    return VI_SUCCESS;
}

ViStatus Chassis::tryTakeEvent(ViSession session, ViUInt32 type, ViUInt32* receivedType, ViObject* event,
                               bool* mustWait)
{
    *mustWait = false;
    Object* found = findObject(session, Object::Session);
    if (!found) return VI_ERROR_INV_OBJECT;
    if (!isEventTypeOrAll(type)) return VI_ERROR_INV_EVENT;
    if (found->events.empty()) {
        if (!found->serviceRequestsQueued) return VI_ERROR_NENABLED;
        *mustWait = true;
        return VI_ERROR_TMO;
    }
    const ViUInt32 taken = found->events.front();
    found->events.pop_front();
    if (receivedType) *receivedType = taken;
    if (event) {  // without a place for it, the event is closed at once
        auto object = std::make_unique<Object>(Object::Event, session, found->instrument);
        object->eventType = taken;
        const ViObject handle = nextHandle_++;
        objects_[handle] = std::move(object);
        *event = handle;
    }
    return found->events.empty() ? VI_SUCCESS : VI_SUCCESS_QUEUE_NEMPTY;
}

ViStatus Chassis::waitOnEvent(ViSession session, ViUInt32 eventType, ViUInt32 timeout, ViUInt32* receivedType,
                              ViObject* event)
{
    if (receivedType) *receivedType = 0;
    if (event) *event = 0;
    return waitUntil(timeout, [&](bool* mustWait) {
        return tryTakeEvent(session, eventType, receivedType, event, mustWait);
    });
}

}  // namespace sim
