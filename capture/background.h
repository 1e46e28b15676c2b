// SPDX-License-Identifier: MIT
// A capture on a thread of its own: sampling goes on at full speed whatever the
// thread that started it does (drawing, handling the user's input), and that thread
// reads what has been stored as it likes (a recording is safe to read while one
// thread adds to it).
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "qdio.h"
#include "recording.h"
#include "sampler.h"

namespace capture {

class BackgroundCapture {
public:
    // Starts sampling `vi` into `recording` (both kept alive by the caller until the
    // capture is stopped or destroyed). `tick` (may be empty) is called on the
    // sampling thread between bursts, a few hundred times a second or more: it must
    // be quick. `ended` (may be empty) is called on the sampling thread once, when the
    // capture ends by itself (a failed read, the recording's limit), never after stop().
    BackgroundCapture(ViSession vi, Recording& recording, std::function<void()> tick,
                      std::function<void(const CaptureOutcome&)> ended);
    ~BackgroundCapture();  // stops it
    BackgroundCapture(const BackgroundCapture&) = delete;
    BackgroundCapture& operator=(const BackgroundCapture&) = delete;

    // Ends sampling and waits for the thread, which stops within one burst (about a
    // millisecond). Safe to call more than once; the outcome is then final.
    void stop();
    bool running() const { return running_.load(std::memory_order_acquire); }
    // After stop() (or once running() is false): how the capture ended.
    CaptureOutcome outcome() const { return outcome_; }

private:
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> running_{true};
    CaptureOutcome outcome_;
    std::thread thread_;
};

}  // namespace capture
