// A capture of the six port bytes over time, stored as value changes only: memory
// grows with the changes, not with the samples taken.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace capture {

inline constexpr int kPortCount = 6;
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

    enum class Added { Stored, Unchanged, LimitReached };
    // One sample taken at `steadyMicroseconds` (any steady time base; the first
    // sample is time 0). At the limit the sample is refused, not counted, and the
    // recording ends at the sample before it.
    Added add(long long steadyMicroseconds, const PortBytes& sample);

    const std::vector<int>& ports() const { return ports_; }
    std::size_t sampleCount() const { return samples_; }
    std::size_t changeCount() const { return changes_.size(); }
    std::size_t changeLimit() const { return changeLimit_; }
    bool full() const { return full_; }
    bool empty() const { return changes_.empty(); }
    // Time of the last sample taken, 0 before any.
    long long endTime() const { return lastTime_; }
    const Change& change(std::size_t index) const { return changes_[index]; }
    // Index of the change in effect at `time`: the last one at or before it, or
    // 0 when `time` lies before the first. Binary search, never a scan.
    std::size_t changeIndexAt(long long time) const;
    // The message a capture ends with when the limit stopped it.
    std::string limitMessage() const;
    void clear();

private:
    std::vector<int> ports_;
    PortBytes capturedMask_{};
    std::size_t changeLimit_;
    std::deque<Change> changes_;  // grows in blocks: no copy of millions at a reallocation
    std::size_t samples_ = 0;
    long long startSteady_ = 0;
    long long lastTime_ = 0;
    bool full_ = false;
};

// "0,4-5" -> {0, 4, 5}: numbers 0..5 and ranges, in ascending order, each once.
// False for anything else (empty, out of range, malformed).
bool parsePortList(const std::string& text, std::vector<int>* ports);

}  // namespace capture
