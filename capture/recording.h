// SPDX-License-Identifier: MIT
// A capture of the six port bytes over time, stored as value changes only: memory
// grows with the changes, not with the samples taken. One thread adds samples while
// others read what has been added: every reader sees a consistent prefix (the
// changes and figures published so far), never a change being written.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qdio.h"

namespace capture {

inline constexpr int kPortCount = QDIO_PORT_COUNT;
inline constexpr int kChannelsPerPort = 8;
inline constexpr std::size_t kDefaultChangeLimit = 10'000'000;

using PortBytes = std::array<uint8_t, kPortCount>;

// The ports' bytes from `time` (microseconds since the first sample) on.
struct Change {
    long long time = 0;
    PortBytes ports{};
};

class Recording {
public:
    // `ports`: the port numbers captured, each 0..5, in the order files list them;
    // bytes of the other ports are kept as 0 and never make a change.
    explicit Recording(std::vector<int> ports, std::size_t changeLimit = kDefaultChangeLimit);
    // Moved only while no other thread uses it.
    Recording(Recording&& other) noexcept;
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    enum class Added { Stored, Unchanged, LimitReached };
    // One sample taken at `steadyMicroseconds` (any steady time base; the first
    // sample is time 0). At the limit the sample is refused, not counted, and the
    // recording ends at the sample before it. One thread at a time.
    Added add(long long steadyMicroseconds, const PortBytes& sample);

    // Any thread, while another adds.
    const std::vector<int>& ports() const { return ports_; }
    std::size_t sampleCount() const { return samples_.load(std::memory_order_acquire); }
    std::size_t changeCount() const { return published_.load(std::memory_order_acquire); }
    std::size_t changeLimit() const { return changeLimit_; }
    bool full() const { return full_.load(std::memory_order_acquire); }
    bool empty() const { return changeCount() == 0; }
    // Time of the last sample taken, 0 before any.
    long long endTime() const { return lastTime_.load(std::memory_order_acquire); }
    // The longest time between two samples in a row, 0 before the second: how long
    // the ports went unseen at worst (a busy machine or server holds samples up).
    long long longestGap() const { return longestGap_.load(std::memory_order_acquire); }
    // index < changeCount().
    const Change& change(std::size_t index) const { return chunks_[index / kChunkChanges][index % kChunkChanges]; }
    // Index of the change in effect at `time`: the last one at or before it, or
    // 0 when `time` lies before the first. Binary search, never a scan.
    std::size_t changeIndexAt(long long time) const;
    // The message a capture ends with when the limit stopped it.
    std::string limitMessage() const;
    void clear();  // while no other thread reads it

private:
    // Changes are kept in blocks that never move once written, found through a table
    // sized for the limit when the recording is made: a reader never meets a block
    // being moved, and no copy of millions is made as the capture grows.
    static constexpr std::size_t kChunkChanges = 1 << 14;
    std::vector<int> ports_;
    PortBytes capturedMask_{};
    std::size_t changeLimit_;
    std::vector<std::unique_ptr<Change[]>> chunks_;
    std::atomic<std::size_t> published_{0};  // changes readers may read
    std::atomic<std::size_t> samples_{0};
    long long startSteady_ = 0;  // the writer's alone
    std::atomic<long long> lastTime_{0};
    std::atomic<long long> longestGap_{0};
    std::atomic<bool> full_{false};
};

// "0,4-5" -> {0, 4, 5}: numbers 0..5 and ranges, in ascending order, each once.
// False for anything else (empty, out of range, malformed).
bool parsePortList(const std::string& text, std::vector<int>* ports);

}  // namespace capture
