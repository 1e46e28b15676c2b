// SPDX-License-Identifier: MIT
// What a test harness may do to the chassis beside VISA: look at a module's lines,
// force its inputs, hear every output change with its time, reset a module to the
// description and read the description again. A rebuilt instrument takes the old
// one's place: its sessions and locks follow it.
#include "chassis.h"
#include "chassis_internal.h"
#include "clock.h"

namespace sim {

Qd7210r* Chassis::findModule(const std::string& resource) const
{
    ParsedName parsed{};
    if (!parseResourceName(resource, &parsed)) return nullptr;
    for (const auto& instrument : instruments_)
        if (instrument->interfaceKind() == parsed.kind && instrument->interfaceNumber() == parsed.board &&
            instrument->logicalAddress() == parsed.logicalAddress)
            return dynamic_cast<Qd7210r*>(instrument.get());
    return nullptr;
}

bool Chassis::portLines(const std::string& resource, PortLines* lines) const
{
    const Guard guard = lockChassis();
    Qd7210r* module = findModule(resource);
    if (!module) return false;
    lines->resource = module->resourceName();
    for (int port = 0; port < kPortCount; ++port) {
        lines->output[port] = module->state().ports[port].output;
        lines->latch[port] = module->outputLatch(port);
        lines->forced[port] = module->forcedInput(port);
    }
    return true;
}

bool Chassis::forceInput(const std::string& resource, int port, std::optional<uint8_t> byte)
{
    const Guard guard = lockChassis();
    Qd7210r* module = findModule(resource);
    if (!module || port < 0 || port >= kPortCount) return false;
    module->forceInput(port, byte);
    return true;
}

int Chassis::watchOutputs(OutputWatcher watcher)
{
    const Guard guard = lockChassis();
    outputWatchers_[nextWatcher_] = std::move(watcher);
    return nextWatcher_++;
}

void Chassis::unwatchOutputs(int id)
{
    const Guard guard = lockChassis();
    outputWatchers_.erase(id);
}

void Chassis::observe(Instrument& instrument)
{
    auto* module = dynamic_cast<Qd7210r*>(&instrument);
    if (!module) return;
    module->setOutputObserver([this, module](int port, std::optional<uint8_t> byte) {
        const Guard guard = lockChassis();
        if (outputWatchers_.empty()) return;
        OutputChange change;
        change.resource = module->resourceName();
        change.port = port;
        change.byte = byte;
        change.timeUs = qdclock::steadyMicroseconds() - startUs_;
        for (const auto& [id, watcher] : outputWatchers_) watcher(change);
    });
}

// The sessions, shared lock key and place of `old` go to `now`.
void Chassis::retarget(Instrument* old, Instrument* now)
{
    for (auto& [handle, object] : objects_)
        if (object->instrument == old) object->instrument = now;
    auto key = sharedKeys_.find(old);
    if (key != sharedKeys_.end()) {
        std::string shared = key->second;
        sharedKeys_.erase(key);
        sharedKeys_[now] = shared;
    }
    if (auto* module = dynamic_cast<Qd7210r*>(old)) module->setOutputObserver(nullptr);
}

void Chassis::adopt(Instrument* old, std::unique_ptr<Instrument> fresh)
{
    observe(*fresh);
    if (!old) {
        instruments_.push_back(std::move(fresh));
        return;
    }
    retarget(old, fresh.get());
    for (auto& slot : instruments_) {
        if (slot.get() != old) continue;
        retired_.push_back(std::move(slot));
        slot = std::move(fresh);
        return;
    }
}

void Chassis::setDescription(std::string text, std::string sourceName, std::string baseDirectory, bool fromFile)
{
    const Guard guard = lockChassis();
    description_ = {std::move(text), std::move(sourceName), std::move(baseDirectory), fromFile};
}

bool Chassis::resetModule(const std::string& resource, std::string* error)
{
    const Guard guard = lockChassis();
    Qd7210r* live = findModule(resource);
    if (!live) {
        if (error) *error = resource + ": no such module";
        return false;
    }
    // Only this module's script runs again; the description was good when the chassis was made.
    auto fresh = parseChassisDescription(description_.text, description_.sourceName, error,
                                         description_.baseDirectory, live->resourceName());
    if (!fresh) return false;
    for (auto& instrument : fresh->instruments_) {
        if (instrument->resourceName() != live->resourceName() || !dynamic_cast<Qd7210r*>(instrument.get()))
            continue;
        instrument->faults() = live->faults();  // a test's faults are not the description's
        adopt(live, std::move(instrument));
        return true;
    }
    if (error) *error = resource + ": not a module of " + description_.sourceName;
    return false;
}

bool Chassis::reload(std::string* error)
{
    const Guard guard = lockChassis();
    std::unique_ptr<Chassis> fresh = description_.fromFile
                                         ? loadChassisFile(description_.sourceName, error)
                                         : parseChassisDescription(description_.text, description_.sourceName, error,
                                                                   description_.baseDirectory);
    if (!fresh) return false;
    // In the file's order; an instrument the file names again takes the old one's sessions.
    std::vector<std::unique_ptr<Instrument>> old = std::move(instruments_);
    instruments_.clear();
    for (auto& instrument : fresh->instruments_) {
        for (auto& previous : old) {
            if (!previous || previous->resourceName() != instrument->resourceName()) continue;
            retarget(previous.get(), instrument.get());
            retired_.push_back(std::move(previous));
            break;
        }
        observe(*instrument);
        instruments_.push_back(std::move(instrument));
    }
    // What the file no longer has: its sessions are closed.
    for (auto& gone : old) {
        if (!gone) continue;
        std::vector<ViObject> sessions;
        for (const auto& [handle, object] : objects_)
            if (object->instrument == gone.get()) sessions.push_back(handle);
        for (ViObject handle : sessions) eraseWithOwned(handle);
        sharedKeys_.erase(gone.get());
        if (auto* module = dynamic_cast<Qd7210r*>(gone.get())) module->setOutputObserver(nullptr);
        retired_.push_back(std::move(gone));
    }
    description_ = fresh->description_;
    return true;
}

}  // namespace sim
