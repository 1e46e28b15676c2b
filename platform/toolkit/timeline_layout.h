// SPDX-License-Identifier: MIT
// The timeline control's arithmetic, kept free of Qt so it is tested as plain
// functions: the visible window (zoom, scroll, following the newest sample), the
// time axis's ticks and their texts, and which bits toggle within one pixel column.
#pragma once

#include <cstddef>
#include <string>

class TimelineData;

namespace toolkit::timeline {

// Finest and coarsest zoom: a sixteenth of a microsecond per pixel (samples are a
// microsecond apart at best) up to a day per pixel.
inline constexpr double kMinMicrosecondsPerPixel = 1.0 / 16;
inline constexpr double kMaxMicrosecondsPerPixel = 86'400e6;

struct View {
    double start = 0;  // microseconds at the left edge of the traces
    double microsecondsPerPixel = 10;
    bool follow = true;  // the newest sample stays at the right edge
};

// Following: the window ends at `endTime` (or starts at 0 while the data is shorter).
void followNewest(View& view, long long endTime, int width);
// Zoom by `factor` (< 1 zooms in) keeping the time under `pixel` where it is;
// zooming out stops once the whole capture is in view. The view follows the newest
// sample afterwards exactly when it still shows it.
void zoomAt(View& view, double factor, int pixel, long long endTime, int width);
// The whole capture in view, following.
void fitView(View& view, long long endTime, int width);
// Scroll by `pixels` (negative: back in time). Scrolling to the newest sample
// follows again; any other scroll stops following.
void scrollBy(View& view, double pixels, long long endTime, int width);
// Start at 0 or later; following stops unless the window reaches the newest sample.
void clampView(View& view, long long endTime, int width);

// The tick spacing: 1, 2 or 5 x 10^n microseconds, at least `minimumPixels` apart.
long long tickStep(double microsecondsPerPixel, int minimumPixels);

// "10.01 ms": the unit by the size of `microseconds`, as many decimals as
// `resolution` (microseconds, >= 1) needs.
std::string formatTime(long long microseconds, long long resolution);

// The bits of `group` that change at least once among changes (first, last] —
// exactly when there are few, from up to `maxLookups` evenly spaced ones when there
// are many (a column that dense is drawn as solid activity anyway).
unsigned toggledBits(const TimelineData& data, int group, std::size_t first, std::size_t last,
                     std::size_t maxLookups);

}  // namespace toolkit::timeline
