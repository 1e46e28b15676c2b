// SPDX-License-Identifier: MIT
// Sampling the six ports of an open driver session into a recording, as fast as
// the module answers, with each sample's time from the clock (qdclock: the
// virtual clock in tests).
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>

#include "qdio.h"
#include "recording.h"

namespace capture {

// Up to `maxSamples` samples, ending early at the first sample taken at or after
// `deadlineSteady` (qdclock::steadyMicroseconds), when the recording is full, or
// at a failed read, whose status is returned. `taken` counts samples read.
// `recordingLock`, when given, is held while each sample goes into the recording
// (never while the module is read), for a thread that reads the recording meanwhile.
ViStatus sampleBurst(ViSession vi, Recording& recording, std::size_t maxSamples, long long deadlineSteady,
                     std::size_t* taken, std::mutex* recordingLock = nullptr);

// A whole capture: `samples` samples (0: no count), or for `durationMicroseconds`
// (negative: no time limit), or until `keepGoing` (asked between bursts, a few
// hundred times a second) says stop.
struct CaptureLimits {
    std::size_t samples = 0;
    long long durationMicroseconds = -1;
};

enum class CaptureEnd { Complete, Stopped, LimitReached, ReadFailed };

struct CaptureOutcome {
    CaptureEnd end = CaptureEnd::Complete;
    ViStatus status = VI_SUCCESS;  // the failed read's status
    long long elapsedMicroseconds = 0;
};

CaptureOutcome runCapture(ViSession vi, Recording& recording, const CaptureLimits& limits,
                          const std::function<bool()>& keepGoing, std::mutex* recordingLock = nullptr);

}  // namespace capture
