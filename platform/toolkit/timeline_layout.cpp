// SPDX-License-Identifier: MIT
#include "timeline_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "toolkit.h"

namespace toolkit::timeline {

// Works on the scale before the start, because the latest allowed start depends on the span. It
// can only clear `follow`, never set it, so callers that want following must set it beforehand.
void clampView(View& view, long long endTime, int width)
{
    view.microsecondsPerPixel = std::clamp(view.microsecondsPerPixel, kMinMicrosecondsPerPixel,
                                           kMaxMicrosecondsPerPixel);
    const double span = view.microsecondsPerPixel * std::max(width, 1);
    // A capture shorter than the window gives 0 here, which pins the start to 0 and leaves
    // `follow` as it was.
    const double latestStart = std::max(0.0, double(endTime) - span);
    view.start = std::clamp(view.start, 0.0, latestStart);
    if (view.start < latestStart) view.follow = false;
}

void followNewest(View& view, long long endTime, int width)
{
    if (!view.follow) return;
    view.start = std::max(0.0, double(endTime) - view.microsecondsPerPixel * std::max(width, 1));
}

void zoomAt(View& view, double factor, int pixel, long long endTime, int width)
{
    const double anchor = view.start + pixel * view.microsecondsPerPixel;
    double perPixel = view.microsecondsPerPixel * factor;
    // Zooming out stops once the whole capture is in view (or at once when it is).
    if (factor > 1)
        perPixel = std::min(perPixel, std::max(view.microsecondsPerPixel, double(endTime) / std::max(width, 1)));
    view.microsecondsPerPixel = std::clamp(perPixel, kMinMicrosecondsPerPixel, kMaxMicrosecondsPerPixel);
    // Uses the scale after both limits, not the requested one; otherwise the time under `pixel`
    // would shift whenever a limit takes effect.
    view.start = anchor - pixel * view.microsecondsPerPixel;
    const double latestStart = std::max(0.0, double(endTime) - view.microsecondsPerPixel * std::max(width, 1));
    // Must come before clampView, which cannot turn following back on. The start is not yet
    // clamped and may lie past latestStart, hence >= and not ==.
    view.follow = view.start >= latestStart;  // still showing the newest sample: it stays in view
    clampView(view, endTime, width);
}

void fitView(View& view, long long endTime, int width)
{
    // An empty capture keeps the current scale, as there is no length to fit.
    if (endTime > 0) {
        view.microsecondsPerPixel = std::clamp(double(endTime) / std::max(width, 1), kMinMicrosecondsPerPixel,
                                               kMaxMicrosecondsPerPixel);
    }
    view.start = 0;
    view.follow = true;
}

void scrollBy(View& view, double pixels, long long endTime, int width)
{
    view.start += pixels * view.microsecondsPerPixel;
    const double latestStart = std::max(0.0, double(endTime) - view.microsecondsPerPixel * std::max(width, 1));
    view.follow = view.start >= latestStart;
    clampView(view, endTime, width);
}

long long tickStep(double microsecondsPerPixel, int minimumPixels)
{
    // At 10 microseconds per pixel and 75 pixels this is 750; the candidates rise 1, 2, 5, 10 and
    // so on, so 1000 is the first to reach it.
    const double wanted = std::max(1.0, microsecondsPerPixel * minimumPixels);
    for (long long decade = 1;; decade *= 10) {
        for (long long multiple : {1, 2, 5}) {
            if (double(multiple * decade) >= wanted) return multiple * decade;
        }
        // Ends the search before `decade` can overflow, however large `wanted` is.
        if (decade > 1'000'000'000'000'000LL) return decade * 10;
    }
}

std::string formatTime(long long microseconds, long long resolution)
{
    struct Unit {
        long long size;
        const char* name;
    };
    static constexpr Unit kUnits[] = {{1'000'000, "s"}, {1'000, "ms"}, {1, "us"}};
    // Including the resolution gives 0 a unit that suits the axis: with a resolution of 1000 it
    // reads "0 ms", not "0 us".
    const long long magnitude = std::max(std::llabs(microseconds), std::max(resolution, 1LL));
    const Unit* unit = &kUnits[2];
    for (const Unit& candidate : kUnits) {
        if (magnitude >= candidate.size) {
            unit = &candidate;
            break;
        }
    }
    int decimals = 0;
    // For 10010 at resolution 10 the unit is ms, and step runs 1000, 100, 10: two decimals, "10.01
    // ms".
    for (long long step = unit->size; step > std::max(resolution, 1LL) && decimals < 6; step /= 10) ++decimals;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f %s", decimals, double(microseconds) / double(unit->size), unit->name);
    return text;
}

unsigned toggledBits(const TimelineData& data, int group, std::size_t first, std::size_t last, std::size_t maxLookups)
{
    if (last <= first) return 0;
    unsigned toggled = 0;
    const std::size_t count = last - first;
    const std::size_t lookups = std::min(count, std::max<std::size_t>(maxLookups, 1));
    // Change `first` is only the baseline to compare with; its own toggles are not counted.
    unsigned previous = data.groupByte(first, group);
    for (std::size_t step = 1; step <= lookups; ++step) {
        // With count 10 and 4 lookups the offsets are 2, 5, 7 and 10, so `last` is always read and
        // must be a valid index. When lookups equals count, each change is visited; otherwise a
        // bit that flips and returns between two lookups is missed.
        const std::size_t index = first + (count * step) / lookups;
        const unsigned value = data.groupByte(index, group);
        toggled |= previous ^ value;
        previous = value;
    }
    return toggled & 0xFF;
}

}  // namespace toolkit::timeline
