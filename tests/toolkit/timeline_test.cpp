// SPDX-License-Identifier: MIT
// The timeline control: its arithmetic as plain functions, then the widget drawn
// offscreen from data that counts how often it is asked.
#include <QImage>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "fixture.h"
#include "internal.h"
#include "timeline_layout.h"

namespace {

namespace tl = toolkit::timeline;

// The size of the time picks the unit, and the resolution picks the decimals in that unit. 1500 us
// at a resolution of 1 us needs three decimals of a millisecond, giving "1.500 ms", while 10'010
// at 10 us needs only two. At 200'000 us, 1.2 s keeps one decimal and 400 ms keeps none. Seconds
// are the largest unit here, so an hour reads "3600 s".
TEST(TimelineText, TimesReadInTheirUnitWithTheDecimalsTheResolutionNeeds)
{
    struct Case {
        long long time, resolution;
        const char* text;
    };
    const Case cases[] = {
        {0, 1, "0 us"},
        {250, 1, "250 us"},
        {1500, 1, "1.500 ms"},
        {10'010, 10, "10.01 ms"},
        {1'200'000, 200'000, "1.2 s"},
        {400'000, 200'000, "400 ms"},
        {3'600'000'000, 1'000'000, "3600 s"},
        {20, 20, "20 us"},
    };
    for (const Case& row : cases) EXPECT_EQ(tl::formatTime(row.time, row.resolution), row.text) << row.time;
}

// The step is the smallest 1, 2 or 5 times a power of ten that spans at least the 90 pixels asked
// for. At 1.2 us per pixel, 90 pixels are 108 us, so 100 is too narrow and the step becomes 200.
TEST(TimelineAxis, TicksAreOneTwoOrFiveTimesAPowerOfTenAndFarEnoughApart)
{
    const std::pair<double, long long> cases[] = {{0.0625, 10}, {0.1, 10},  {1, 100},          {1.2, 200},
                                                  {3, 500},     {10, 1000}, {1e6, 100'000'000}};
    for (const auto& [perPixel, step] : cases) EXPECT_EQ(tl::tickStep(perPixel, 90), step) << perPixel;
}

TEST(TimelineView, FollowsZoomsAndScrollsWithinTheData)
{
    tl::View view;  // 10 us per pixel, following
    // Following puts the end of the data at the right edge: 1000 pixels of 10 us are 10'000 us, so
    // the window starts at 50'000 - 10'000.
    tl::followNewest(view, 50'000, 1000);
    EXPECT_EQ(view.start, 40'000);
    tl::followNewest(view, 5'000, 1000);  // shorter than the window: from 0
    EXPECT_EQ(view.start, 0);

    // The fields are start, microseconds per pixel and follow. A zoom factor below 1 zooms in: 10
    // * 0.5 gives 5 us per pixel, and a window of 5'000 us ending at 50'000 starts at 45'000.
    view = {40'000, 10, true};
    tl::zoomAt(view, 0.5, 1000, 50'000, 1000);  // at the right edge while following: the newest stays there
    EXPECT_EQ(view.microsecondsPerPixel, 5);
    EXPECT_EQ(view.start, 45'000);
    EXPECT_TRUE(view.follow);

    // Scroll distances are in pixels, so -200 at 5 us per pixel moves the start back by 1'000 us.
    tl::scrollBy(view, -200, 50'000, 1000);  // back in time: no longer following
    EXPECT_EQ(view.start, 44'000);
    EXPECT_FALSE(view.follow);
    tl::zoomAt(view, 0.5, 100, 50'000, 1000);  // the time under pixel 100 (44'500) stays there
    EXPECT_EQ(view.start, 44'500 - 100 * 2.5);
    // Factor 8 gives 20 us per pixel, a window of 20'000 us. Keeping 44'500 under pixel 100 would
    // start it at 42'500, past the last start that fits, 50'000 - 20'000.
    tl::zoomAt(view, 8, 100, 50'000, 1000);  // but the window never runs past the newest sample
    EXPECT_EQ(view.start, 30'000);
    tl::scrollBy(view, -1e9, 50'000, 1000);
    EXPECT_EQ(view.start, 0);
    tl::scrollBy(view, 1e9, 50'000, 1000);  // to the end: following again
    EXPECT_TRUE(view.follow);
    EXPECT_EQ(view.start, 30'000);

    // Pixel 500 shows 45'000 before the zoom and must show it afterwards. The new window ends at
    // 47'500, short of the newest sample at 50'000, so following has to stop.
    view = {40'000, 10, true};
    tl::zoomAt(view, 0.5, 500, 50'000, 1000);  // at the pointer, while following: the time under it stays
    EXPECT_EQ(view.start, 45'000 - 500 * 5);
    EXPECT_FALSE(view.follow) << "the newest sample is out of view";

    // A scale far too small is raised to the minimum, so a window cannot shrink towards nothing.
    view = {0, 1e-9, false};
    tl::clampView(view, 100, 1000);
    EXPECT_EQ(view.microsecondsPerPixel, tl::kMinMicrosecondsPerPixel);
}

TEST(TimelineView, ZoomingOutStopsAtTheDatasEndsAndFitShowsItAll)
{
    tl::View view{20'000, 10, false};
    // Factor 8 alone would give 80 us per pixel, or 80'000 us for a capture of 50'000. The scale
    // stops at 50'000 / 1000 = 50, and a second zoom leaves it there.
    tl::zoomAt(view, 8, 500, 50'000, 1000);
    EXPECT_EQ(view.microsecondsPerPixel, 50) << "the whole capture in view, no further";
    EXPECT_EQ(view.start, 0);
    tl::zoomAt(view, 8, 500, 50'000, 1000);
    EXPECT_EQ(view.microsecondsPerPixel, 50);
    // This view already spans 100'000 us, twice the capture. The limit must not pull it back to 50
    // us per pixel either, as zooming out would then zoom in.
    view = {0, 100, true};  // a window wider than the capture zooms out no further
    tl::zoomAt(view, 2, 500, 50'000, 1000);
    EXPECT_EQ(view.microsecondsPerPixel, 100);

    view = {12'345, 0.5, false};
    tl::fitView(view, 80'000, 1000);
    EXPECT_EQ(view.microsecondsPerPixel, 80);
    EXPECT_EQ(view.start, 0);
    EXPECT_TRUE(view.follow);
}

// Group g of change i holds pattern(i, g); change i happens at time i * spacing.
// Every look-up is counted.
class CountingData : public TimelineData {
public:
    // Needs at least one change and a spacing above zero, because the look-ups subtract one from
    // the count and divide by the spacing. The pattern is a plain function pointer, so a test can
    // pass only lambdas that capture nothing.
    CountingData(std::size_t changes, long long spacing, unsigned (*pattern)(std::size_t, int))
        : changes_(changes), spacing_(spacing), pattern_(pattern)
    {
    }
    int groupCount() const override { return 6; }
    std::string groupName(int group) const override { return "port" + std::to_string(group); }
    std::size_t changeCount() const override { return changes_; }
    long long endTime() const override { return static_cast<long long>(changes_ - 1) * spacing_; }
    // Gives the last change at or before the time: with a spacing of 10, time 25 falls in change
    // 2, which happened at 20. Times before the start give the first change, and times past the
    // end give the last.
    std::size_t changeIndexAt(long long time) const override
    {
        ++lookups;
        if (time <= 0) return 0;
        return std::min<std::size_t>(changes_ - 1, std::size_t(time / spacing_));
    }
    unsigned groupByte(std::size_t change, int group) const override
    {
        ++lookups;
        // Keeps eight bits, so a pattern may simply return the whole change index.
        return pattern_(change, group) & 0xFF;
    }
    // Mutable because the look-ups are const. Tests set it back to zero just before the call they
    // measure.
    mutable std::size_t lookups = 0;

private:
    std::size_t changes_;
    long long spacing_;
    unsigned (*pattern_)(std::size_t, int);
};

// The range runs from its first change to its last, both included. Bit 0 is high at change 5
// alone, so it toggles within 3 to 8. The range 6 to 9 starts after it fell, and a range of one
// change has nothing to toggle.
TEST(TimelineBits, ToggledBitsAreExactForFewChangesAndSampledForMany)
{
    const CountingData data(100, 1, [](std::size_t i, int) { return unsigned(i == 5 ? 0x01 : 0x00); });
    EXPECT_EQ(tl::toggledBits(data, 0, 3, 8, 8), 0x01u);  // up and down again: seen
    EXPECT_EQ(tl::toggledBits(data, 0, 6, 9, 8), 0x00u);
    EXPECT_EQ(tl::toggledBits(data, 0, 4, 4, 8), 0x00u);
    const CountingData counter(1'000'000, 1, [](std::size_t i, int) { return unsigned(i); });
    counter.lookups = 0;
    // The first and last bytes are 0x00 and 0x3F, so comparing the ends alone would miss bits 6
    // and 7. All eight bits must come from samples in between, with at most nine look-ups for a
    // million changes.
    EXPECT_EQ(tl::toggledBits(counter, 0, 0, 999'999, 8), 0xFFu);
    EXPECT_LE(counter.lookups, 9u);
}

class TimelineWidgetTest : public tktest::ToolkitTest {
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        panel = loadShown(PANEL_TIMELINE);
    }
    QWidget* widget() { return toolkit::detail::findControl(panel, TIMELINE_TRACES)->widget; }
    QImage frame() { return widget()->grab().toImage(); }
    int panel = 0;
};

constexpr int kLabelWidth = 96;  // the widget's label column
const QRgb kTraceColour = qRgb(0x3C, 0xDC, 0x50);

// Both captures fill the same window, one a hundred times longer than the other, so an equal count
// shows that drawing cost depends on pixels and not on changes.
TEST_F(TimelineWidgetTest, AFrameAsksTheSameNumberOfLookUpsForAnyLength)
{
    std::size_t lookups[2] = {};
    const std::size_t lengths[2] = {100'000, 10'000'000};
    for (int i = 0; i < 2; ++i) {
        CountingData data(lengths[i], 1, [](std::size_t change, int group) { return unsigned(change >> group); });
        ASSERT_EQ(SetTimelineData(panel, TIMELINE_TRACES, &data), 0);
        ASSERT_EQ(SetTimelineView(panel, TIMELINE_TRACES, 0, double(lengths[i]), 0), 0);  // all of it in view
        // Drops any look-ups made while the data and view were set, so that only the frame is
        // counted.
        data.lookups = 0;
        frame();
        lookups[i] = data.lookups;
        // The widget reads this very object while it draws, so it is detached before the object
        // goes out of scope at the end of the pass.
        SetTimelineData(panel, TIMELINE_TRACES, nullptr);
    }
    const std::size_t columns = 720 - kLabelWidth;
    EXPECT_GT(lookups[0], columns);
    // Six groups over 624 columns, eleven look-ups each, plus 100 for the rest of the frame:
    // 41'284 at most.
    EXPECT_LE(lookups[1], 6 * columns * (2 + 9) + 100);        // a bounded number per column and group
    EXPECT_LE(double(lookups[1]), double(lookups[0]) * 1.05);  // a hundred times the changes, the same work
}

TEST_F(TimelineWidgetTest, TracesShowEachBitsLevelAtItsTime)
{
    // Port 0 bit 0 high until 300 us, bit 1 high from 300 us; one change per microsecond.
    CountingData data(600, 1, [](std::size_t change, int group) {
        return group == 0 ? unsigned(change < 300 ? 0x01 : 0x02) : 0u;
    });
    ASSERT_EQ(SetTimelineData(panel, TIMELINE_TRACES, &data), 0);
    ASSERT_EQ(SetTimelineView(panel, TIMELINE_TRACES, 0, 720 - kLabelWidth, 0), 0);  // 1 us per pixel
    const QImage image = frame();
    // The 48 traces, eight bits for each of six groups, share what is left of the 480 pixels: 424
    // / 48 gives 8 whole pixels each.
    const int traceHeight = (480 - 20 - 6 * 6) / 48;
    const int top = 20 + 3;
    const auto isTrace = [&](int time, int bit, bool high) {
        // A high level is drawn one pixel below the top of its trace and a low one two pixels
        // above its bottom edge. For bit 1 that is y 32 for high and 37 for low.
        const int y = top + bit * traceHeight + (high ? 1 : traceHeight - 2);
        return image.pixel(kLabelWidth + time, y) == kTraceColour;
    };
    // Each level is checked at both heights, so a trace drawn high and low at once would fail. Bit
    // 2 never changes and must still show its low line.
    const struct {
        int time, bit;
        bool high, drawn;
    } cases[] = {{100, 0, true, true},  {100, 0, false, false}, {100, 1, false, true}, {100, 1, true, false},
                 {450, 0, false, true}, {450, 0, true, false},  {450, 1, true, true},  {450, 2, false, true}};
    for (const auto& row : cases)
        EXPECT_EQ(isTrace(row.time, row.bit, row.high), row.drawn) << row.time << " us bit " << row.bit;
}

TEST_F(TimelineWidgetTest, ClickSetsTheCursorAndKeysScrollFollowAndZoom)
{
    CountingData data(100'001, 1, [](std::size_t change, int) { return unsigned(change); });
    ASSERT_EQ(SetTimelineData(panel, TIMELINE_TRACES, &data), 0);
    // Follow is on, so the start of 0 given here gives way to one that puts the newest sample, at
    // 100'000, at the right edge.
    ASSERT_EQ(SetTimelineView(panel, TIMELINE_TRACES, 0, 6240, 1), 0);  // 10 us per pixel, following
    double start = 0, span = 0;
    int follow = 0;
    GetTimelineView(panel, TIMELINE_TRACES, &start, &span, &follow);
    EXPECT_EQ(start, 100'000 - 6240);
    EXPECT_EQ(follow, 1);

    // Forty pixels right of the label column are 400 us after the start of the window.
    QTest::mouseClick(widget(), Qt::LeftButton, {}, QPoint(kLabelWidth + 40, 200));
    long long cursor = 0;
    GetTimelineCursor(panel, TIMELINE_TRACES, &cursor);
    EXPECT_EQ(cursor, 100'000 - 6240 + 400);

    // The left key moves back a quarter of the window, 1'560 us, and stops following.
    QTest::keyClick(widget(), Qt::Key_Left);
    GetTimelineView(panel, TIMELINE_TRACES, &start, &span, &follow);
    EXPECT_EQ(follow, 0);
    EXPECT_EQ(start, 100'000 - 6240 - 6240 / 4);
    QTest::keyClick(widget(), Qt::Key_Plus);
    GetTimelineView(panel, TIMELINE_TRACES, &start, &span, &follow);
    EXPECT_NEAR(span, 6240 * 0.8, 1e-6);
    QTest::keyClick(widget(), Qt::Key_End);
    GetTimelineView(panel, TIMELINE_TRACES, &start, &span, &follow);
    EXPECT_EQ(follow, 1);
    EXPECT_NEAR(start + span, 100'000, 1e-6);

    // A negative time is accepted and reads back as -1.
    EXPECT_EQ(SetTimelineCursor(panel, TIMELINE_TRACES, -5), 0);
    GetTimelineCursor(panel, TIMELINE_TRACES, &cursor);
    EXPECT_EQ(cursor, -1);
}

TEST_F(TimelineWidgetTest, RefusesOtherControlsAndBadViews)
{
    EXPECT_EQ(SetTimelineData(panel, 99, nullptr), TOOLKIT_ERR_CONTROL);
    EXPECT_EQ(RefreshTimeline(9999, TIMELINE_TRACES), TOOLKIT_ERR_PANEL);
    EXPECT_EQ(SetTimelineView(panel, TIMELINE_TRACES, 0, 0, 0), TOOLKIT_ERR_VALUE);
    EXPECT_EQ(GetTimelineCursor(panel, TIMELINE_TRACES, nullptr), TOOLKIT_ERR_ARGUMENT);
    frame();  // no data: the axis alone, no crash
}

}  // namespace
