// SPDX-License-Identifier: MIT
#include "recording.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace capture {

// Reduces a stream of port samples to the points where the captured bytes change. add() masks a
// sample to the captured ports, compares it with the last stored change and appends only when they
// differ, while the time and sample count move on for each accepted sample. Readers go by
// published_, so it is stored after everything it covers. changeIndexAt() searches the stored
// times, and parsePortList() turns text into the kind of port list the constructor takes.
Recording::Recording(std::vector<int> ports, std::size_t changeLimit)
    : ports_(std::move(ports)), changeLimit_(changeLimit), chunks_(changeLimit / kChunkChanges + 1)
{
    for (int port : ports_) capturedMask_[static_cast<std::size_t>(port)] = 0xFF;
}

Recording::Recording(Recording&& other) noexcept
    : ports_(std::move(other.ports_)),
      capturedMask_(other.capturedMask_),
      changeLimit_(other.changeLimit_),
      chunks_(std::move(other.chunks_)),
      published_(other.published_.load()),
      samples_(other.samples_.load()),
      startSteady_(other.startSteady_),
      lastTime_(other.lastTime_.load()),
      longestGap_(other.longestGap_.load()),
      full_(other.full_.load())
{
    // The block table has moved away, so a zero count keeps changeCount() from promising changes
    // this object no longer holds.
    other.published_ = 0;
    other.samples_ = 0;
}

Recording::Added Recording::add(long long steadyMicroseconds, const PortBytes& sample)
{
    if (full()) return Added::LimitReached;
    PortBytes kept;
    for (std::size_t port = 0; port < kept.size(); ++port) kept[port] = sample[port] & capturedMask_[port];
    const std::size_t samples = samples_.load(std::memory_order_relaxed);
    const std::size_t changes = published_.load(std::memory_order_relaxed);
    if (samples == 0) startSteady_ = steadyMicroseconds;
    const long long previous = lastTime_.load(std::memory_order_relaxed);
    // Clamping to the previous time keeps the times from ever decreasing, which the search in
    // changeIndexAt() depends on.
    const long long time = std::max(steadyMicroseconds - startSteady_, previous);
    Added added = Added::Unchanged;
    if (changes == 0 || change(changes - 1).ports != kept) {
        // Tested only when a change must be stored: at a limit of 2 with two stored, equal samples
        // still count, and the next different one ends the recording.
        if (changes >= changeLimit_) {
            full_.store(true, std::memory_order_release);
            return Added::LimitReached;
        }
        std::unique_ptr<Change[]>& chunk = chunks_[changes / kChunkChanges];
        // A block is allocated at its first change and survives clear(), so a later capture fills
        // it again.
        if (!chunk) chunk = std::make_unique<Change[]>(kChunkChanges);
        chunk[changes % kChunkChanges] = Change{time, kept};
        added = Added::Stored;
    }
    // The figures first, the change last: a reader that sees the change sees a
    // sample count and an end time that include it.
    lastTime_.store(time, std::memory_order_release);
    if (time - previous > longestGap_.load(std::memory_order_relaxed))
        longestGap_.store(time - previous, std::memory_order_release);
    samples_.store(samples + 1, std::memory_order_release);
    if (added == Added::Stored) published_.store(changes + 1, std::memory_order_release);
    return added;
}

std::size_t Recording::changeIndexAt(long long time) const
{
    // The last change with a time at or before `time`.
    std::size_t low = 0, high = changeCount();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (change(middle).time <= time)
            low = middle + 1;
        else
            high = middle;
    }
    // low is now the number of changes at or before `time`: with times 0, 5, 9 and time 7 it is 2,
    // giving index 1. An empty recording also gives 0, which is no valid index for change().
    return low == 0 ? 0 : low - 1;
}

std::string Recording::limitMessage() const
{
    return "The capture stopped at its limit of " + std::to_string(changeLimit_) +
           " stored changes; everything up to it is kept.";
}

void Recording::clear()
{
    published_ = 0;
    samples_ = 0;
    startSteady_ = 0;
    lastTime_ = 0;
    longestGap_ = 0;
    full_ = false;
}

bool parsePortList(const std::string& text, std::vector<int>* ports)
{
    const auto isPort = [](char c) { return c >= '0' && c < '0' + kPortCount; };
    bool chosen[kPortCount] = {};
    std::size_t itemStart = 0;
    while (true) {
        const std::size_t comma = text.find(',', itemStart);
        const std::string item = text.substr(itemStart,
                                             comma == std::string::npos ? std::string::npos : comma - itemStart);
        const bool single = item.size() == 1 && isPort(item[0]);
        const bool range = item.size() == 3 && isPort(item[0]) && item[1] == '-' && isPort(item[2]) &&
                           item[0] <= item[2];
        // An empty item fails here too, so "", "0," and "0,,1" are refused, with *ports still
        // untouched.
        if (!single && !range) return false;
        // A single port is a range of one, and overlaps merge: "4,3-4" gives {3, 4}.
        for (char port = item[0]; port <= item.back(); ++port) chosen[port - '0'] = true;
        if (comma == std::string::npos) break;
        itemStart = comma + 1;
    }
    ports->clear();
    for (int port = 0; port < kPortCount; ++port)
        if (chosen[port]) ports->push_back(port);
    return true;
}

}  // namespace capture
