// SPDX-License-Identifier: MIT
// The recording keeps changes only, within its limit, and finds them by time.
#include <gtest/gtest.h>

#include <vector>

#include "recording.h"

namespace {

using capture::PortBytes;
using capture::Recording;

// Times are stored relative to the first sample: with the first at 5000, the one at 5020 becomes
// 20 and the one at 5040 becomes 40. A sample is compared with the last stored state on the
// captured ports alone, here 1 and 4, and add() tells the caller which case it met.
TEST(Recording, StoresChangesOfTheCapturedPortsOnly)
{
    Recording recording({1, 4});
    struct Sample {
        long long steady;
        PortBytes bytes;
        Recording::Added added;
    };
    const Sample samples[] = {
        {5000, {0xFF, 0x01, 0xFF, 0xFF, 0x10, 0xFF}, Recording::Added::Stored},
        {5010, {0x00, 0x01, 0x00, 0x00, 0x10, 0x00}, Recording::Added::Unchanged},  // ports 0, 2, 3, 5 ignored
        {5020, {0x00, 0x02, 0x00, 0x00, 0x10, 0x00}, Recording::Added::Stored},
        {5030, {0x00, 0x02, 0x00, 0x00, 0x10, 0x00}, Recording::Added::Unchanged},
        {5040, {0x00, 0x02, 0x00, 0x00, 0x11, 0x00}, Recording::Added::Stored},
        {5055, {0x00, 0x02, 0x00, 0x00, 0x11, 0x00}, Recording::Added::Unchanged},
    };
    for (const Sample& sample : samples) EXPECT_EQ(recording.add(sample.steady, sample.bytes), sample.added);
    EXPECT_EQ(recording.sampleCount(), 6u);
    ASSERT_EQ(recording.changeCount(), 3u);
    // An unchanged sample still moves the end time. The last one, at 5055, gives 55 although the
    // last stored change is at 40.
    EXPECT_EQ(recording.endTime(), 55);
    const long long times[] = {0, 20, 40};
    // Ports that are not captured come back as 0, whatever was read from them. The first sample
    // had 0xFF on ports 0, 2, 3 and 5.
    const PortBytes bytes[] = {{0, 1, 0, 0, 0x10, 0}, {0, 2, 0, 0, 0x10, 0}, {0, 2, 0, 0, 0x11, 0}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(recording.change(i).time, times[i]) << i;
        EXPECT_EQ(recording.change(i).ports, bytes[i]) << i;
    }
}

TEST(Recording, StopsAtItsChangeLimitKeepingEverythingBeforeIt)
{
    // The second argument is the number of changes that may be stored. Unchanged samples do not
    // use it up, so six samples fit within a limit of 3 here.
    Recording recording({0}, 3);
    for (int value = 0; value < 3; ++value) {
        ASSERT_EQ(recording.add(100 * value, {uint8_t(value)}), Recording::Added::Stored);
        ASSERT_EQ(recording.add(100 * value + 50, {uint8_t(value)}), Recording::Added::Unchanged);
    }
    // Reaching the limit is not yet being full: three changes are stored, and only the sample
    // refused next sets the flag.
    EXPECT_FALSE(recording.full());
    EXPECT_EQ(recording.add(300, {3}), Recording::Added::LimitReached);
    EXPECT_TRUE(recording.full());
    EXPECT_EQ(recording.add(310, {2}), Recording::Added::LimitReached);  // even an unchanged one
    EXPECT_EQ(recording.changeCount(), 3u);
    // Three stored and three unchanged samples count; the two refused ones do not.
    EXPECT_EQ(recording.sampleCount(), 6u);
    EXPECT_EQ(recording.endTime(), 250);  // the last sample taken, not the refused one
    EXPECT_NE(recording.limitMessage().find("limit of 3 stored changes"), std::string::npos);

    recording.clear();
    EXPECT_FALSE(recording.full());
    // clear() also forgets the time base, so the next sample, at 7, becomes time 0 again.
    EXPECT_EQ(recording.add(7, {9}), Recording::Added::Stored);
    EXPECT_EQ(recording.change(0).time, 0);
}

TEST(Recording, TimeNeverRunsBackwards)
{
    Recording recording({0});
    recording.add(1000, {1});
    recording.add(1500, {2});
    // Taken as it stands, this sample would lie at 400, before the change already stored at 500.
    // It is held at 500 instead, which keeps the stored times in the ascending order that a search
    // by time needs.
    recording.add(1400, {3});  // a clock that stepped back
    EXPECT_EQ(recording.change(2).time, 500);
}

TEST(Recording, KnowsTheLongestGapBetweenTwoSamples)
{
    struct Case {
        const char* name;
        std::vector<long long> times;
        long long gap;
    };
    // In the last row the gaps are 500, then 0 for the sample that stepped back. 1450 is still
    // behind the 1500 already reached, so it adds no gap either.
    const Case cases[] = {
        {"no sample", {}, 0},
        {"one sample", {5000}, 0},
        {"the longest in the middle", {1000, 1010, 1040, 1045}, 30},
        {"the longest last", {0, 10, 20, 80}, 60},
        {"a clock that stepped back", {1000, 1500, 1400, 1450}, 500},
    };
    for (const Case& row : cases) {
        Recording recording({0});
        for (long long time : row.times) recording.add(time, {uint8_t(time)});
        EXPECT_EQ(recording.longestGap(), row.gap) << row.name;
        // The last sample's time must go with the rest: a single sample after clear() has no
        // predecessor to be measured against.
        recording.clear();
        recording.add(7, {1});
        EXPECT_EQ(recording.longestGap(), 0) << row.name << ": after clear";
    }
}

TEST(Recording, FindsTheChangeInEffectAtAnyTime)
{
    Recording recording({0});
    for (long long t : {0, 10, 20, 30}) recording.add(t, {uint8_t(t)});
    // The change in effect is the last one at or before the time asked for: 25 falls after the
    // change at 20, so index 2. A time before the first change gives index 0, and one past the end
    // gives the last change.
    const std::pair<long long, std::size_t> cases[] = {{-5, 0}, {0, 0},  {9, 0},        {10, 1},
                                                       {25, 2}, {30, 3}, {1'000'000, 3}};
    for (const auto& [time, index] : cases) EXPECT_EQ(recording.changeIndexAt(time), index) << time;
}

TEST(PortList, ParsesNumbersAndRangesAndRefusesTheRest)
{
    struct Case {
        const char* text;
        bool ok;
        std::vector<int> ports;
    };
    // The result is ascending with duplicates dropped, so 5,0,5 gives 0 and 5. A range may hold a
    // single port, as in 2-2, but may not run downwards, and 5 is the highest port taken.
    const Case cases[] = {
        {"4", true, {4}},        {"0,4-5", true, {0, 4, 5}},
        {"5,0,5", true, {0, 5}}, {"0-5", true, {0, 1, 2, 3, 4, 5}},
        {"2-2", true, {2}},      {"", false, {}},
        {"6", false, {}},        {"0,", false, {}},
        {",0", false, {}},       {"3-1", false, {}},
        {"-1", false, {}},       {"0-", false, {}},
        {"1 2", false, {}},      {"12", false, {}},
        {"a", false, {}},
    };
    for (const Case& row : cases) {
        // The 9 is no valid port, so it shows what the parser did with the list: a good text
        // replaces the old content instead of adding to it, and a refused text leaves it as it
        // was.
        std::vector<int> ports = {9};
        EXPECT_EQ(capture::parsePortList(row.text, &ports), row.ok) << row.text;
        EXPECT_EQ(ports, row.ok ? row.ports : std::vector<int>{9}) << row.text;
    }
}

}  // namespace
