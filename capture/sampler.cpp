// SPDX-License-Identifier: MIT
#include "sampler.h"

#include <algorithm>
#include <limits>

#include "clock.h"

namespace capture {
namespace {

// Samples between two looks at the caller (a stop request, a progress line): small
// enough to answer within a millisecond or two at full speed.
constexpr std::size_t kSamplesPerBurst = 256;

}  // namespace

ViStatus sampleBurst(ViSession vi, Recording& recording, std::size_t maxSamples, long long deadlineSteady,
                     std::size_t* taken, std::mutex* recordingLock)
{
    *taken = 0;
    while (*taken < maxSamples && !recording.full()) {
        if (qdclock::steadyMicroseconds() >= deadlineSteady) break;
        PortBytes bytes{};
        const ViStatus status = qdio_readAllPorts(vi, bytes.data());
        if (status < VI_SUCCESS) return status;
        // Stamped once the module has answered: a thread held up between the two can
        // only make a change appear late, never before the module showed it.
        std::unique_lock<std::mutex> guard;
        if (recordingLock) guard = std::unique_lock<std::mutex>(*recordingLock);
        if (recording.add(qdclock::steadyMicroseconds(), bytes) == Recording::Added::LimitReached) break;
        ++*taken;
    }
    return VI_SUCCESS;
}

CaptureOutcome runCapture(ViSession vi, Recording& recording, const CaptureLimits& limits,
                          const std::function<bool()>& keepGoing, std::mutex* recordingLock)
{
    CaptureOutcome outcome;
    const long long start = qdclock::steadyMicroseconds();
    const long long deadline = limits.durationMicroseconds < 0 ? std::numeric_limits<long long>::max()
                                                               : start + limits.durationMicroseconds;
    std::size_t total = 0;
    while (true) {
        std::size_t burst = kSamplesPerBurst;
        if (limits.samples != 0) burst = std::min(burst, limits.samples - total);
        std::size_t taken = 0;
        outcome.status = sampleBurst(vi, recording, burst, deadline, &taken, recordingLock);
        total += taken;
        if (outcome.status < VI_SUCCESS) {
            outcome.end = CaptureEnd::ReadFailed;
            break;
        }
        if (recording.full()) {
            outcome.end = CaptureEnd::LimitReached;
            break;
        }
        if ((limits.samples != 0 && total >= limits.samples) || taken < burst) break;
        if (!keepGoing()) {
            outcome.end = CaptureEnd::Stopped;
            break;
        }
    }
    outcome.elapsedMicroseconds = qdclock::steadyMicroseconds() - start;
    return outcome;
}

}  // namespace capture
