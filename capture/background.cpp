// SPDX-License-Identifier: MIT
#include "background.h"

#include <utility>

namespace capture {

// Runs runCapture on a thread of its own and polls a stop flag between bursts. The destructor goes
// through stop(), so the thread is joined before the members it uses go away.
BackgroundCapture::BackgroundCapture(ViSession vi, Recording& recording, std::function<void()> tick,
                                     std::function<void(const CaptureOutcome&)> ended)
{
    thread_ = std::thread([this, vi, &recording, tick = std::move(tick), ended = std::move(ended)] {
        const CaptureOutcome outcome = runCapture(vi, recording, CaptureLimits{}, [&] {
            if (tick) tick();
            return !stopRequested_.load(std::memory_order_acquire);
        });
        outcome_ = outcome;
        // Set after outcome_: whoever reads false with acquire also sees the finished outcome.
        running_.store(false, std::memory_order_release);
        if (outcome.end != CaptureEnd::Stopped && !stopRequested_.load(std::memory_order_acquire) && ended)
            ended(outcome);
    });
}

BackgroundCapture::~BackgroundCapture() { stop(); }

void BackgroundCapture::stop()
{
    stopRequested_.store(true, std::memory_order_release);
    if (thread_.joinable()) thread_.join();
}

}  // namespace capture
