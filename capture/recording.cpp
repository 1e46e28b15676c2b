#include "recording.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace capture {

Recording::Recording(std::vector<int> ports, std::size_t changeLimit)
    : ports_(std::move(ports)), changeLimit_(changeLimit)
{
    for (int port : ports_) capturedMask_[port] = 0xFF;
}

Recording::Added Recording::add(long long steadyMicroseconds, const PortBytes& sample)
{
    if (full_) return Added::LimitReached;
    PortBytes kept;
    for (int port = 0; port < kPortCount; ++port) kept[port] = sample[port] & capturedMask_[port];
    if (samples_ == 0) startSteady_ = steadyMicroseconds;
    const long long time = std::max(steadyMicroseconds - startSteady_, lastTime_);
    if (!changes_.empty() && changes_.back().ports == kept) {
        ++samples_;
        lastTime_ = time;
        return Added::Unchanged;
    }
    if (changes_.size() >= changeLimit_) {
        full_ = true;
        return Added::LimitReached;
    }
    changes_.push_back(Change{time, kept});
    ++samples_;
    lastTime_ = time;
    return Added::Stored;
}

std::size_t Recording::changeIndexAt(long long time) const
{
    const auto after = std::upper_bound(changes_.begin(), changes_.end(), time,
                                        [](long long t, const Change& change) { return t < change.time; });
    const std::size_t index = static_cast<std::size_t>(after - changes_.begin());
    return index == 0 ? 0 : index - 1;
}

std::string Recording::limitMessage() const
{
    return "The capture stopped at its limit of " + std::to_string(changeLimit_) +
           " stored changes; everything up to it is kept.";
}

void Recording::clear()
{
    changes_.clear();
    samples_ = 0;
    startSteady_ = 0;
    lastTime_ = 0;
    full_ = false;
}

bool parsePortList(const std::string& text, std::vector<int>* ports)
{
    const auto isPort = [](char c) { return c >= '0' && c < '0' + kPortCount; };
    bool chosen[kPortCount] = {};
    std::size_t itemStart = 0;
    while (true) {
        const std::size_t comma = text.find(',', itemStart);
        const std::string item = text.substr(itemStart, comma == std::string::npos ? std::string::npos : comma - itemStart);
        const bool single = item.size() == 1 && isPort(item[0]);
        const bool range = item.size() == 3 && isPort(item[0]) && item[1] == '-' && isPort(item[2]) && item[0] <= item[2];
        if (!single && !range) return false;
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
