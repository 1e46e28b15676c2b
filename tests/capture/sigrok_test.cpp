// SPDX-License-Identifier: MIT
// sigrok-cli, an outside reader, reads our VCD back: every sample it gives (one
// per microsecond of the 1 us timescale) matches what the simulator drove.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend.h"
#include "chassis.h"
#include "clock.h"
#include "sampler.h"
#include "visa.h"
#include "writers.h"
#include "backend_in_use.h"
#include "clock_in_use.h"

namespace {

struct SigrokRead {
    std::vector<std::string> channels;
    std::vector<std::vector<int>> rows;  // one per sample, a 0/1 per channel
};

// Runs sigrok-cli on the file and sorts its CSV output line by line: the channels line fills the
// names, and each line not skipped becomes one row. Error output is merged into the same stream,
// so a failing command shows up as missing names or unexpected rows in the caller's checks.
SigrokRead readWithSigrok(const std::string& path)
{
    SigrokRead read;
    const std::string command = std::string(SIGROK_CLI) + " -I vcd -i '" + path + "' -O csv 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    // Without a pipe the result stays empty, which the callers' checks on names or row count then
    // report.
    if (pipe == nullptr) return read;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        const std::string channelsTag = "; Channels (";
        if (text.rfind(channelsTag, 0) == 0) {
            // The names follow the colon, separated by a comma and a space. Splitting at the comma
            // leaves the space in front of each name, and substr(1) takes it off.
            std::istringstream names(text.substr(text.find(':') + 1));
            for (std::string name; std::getline(names, name, ',');) read.channels.push_back(name.substr(1));
            continue;
        }
        // What is left after the blank lines, the other comment lines and the column headings are
        // the samples.
        if (text.empty() || text[0] == ';' || text.rfind("META", 0) == 0 || text.rfind("logic", 0) == 0) continue;
        std::vector<int> row;
        // Only the digits 0 and 1 are kept, so the separators fall out: 0,1,1 becomes the row 0 1
        // 1.
        for (char c : text)
            if (c == '0' || c == '1') row.push_back(c - '0');
        read.rows.push_back(row);
    }
    pclose(pipe);
    return read;
}

// Drives known bytes on the virtual clock, samples them, writes the VCD and compares what
// sigrok-cli reads with the recording at each microsecond. Port 2 must follow the driven output,
// while port 5 must hold its constant 0xA6.
TEST(SigrokReadsOurVcd, SampleForSampleAsTheSimulatorDroveIt)
{
    qdclock::VirtualClock clock;
    // Declared after the clock, so it is destroyed before the clock whose address it holds. The
    // same order applies to the chassis and its guard below.
    const testsupport::ClockInUse clockInUse(&clock);
    sim::Chassis chassis;
    sim::Qd7210r& module = chassis.addModule(24, 3);
    module.connectLoopback(0, 2);
    module.setInputPins(5, 0xA6);
    const testsupport::BackendInUse backendInUse(&chassis);
    ViSession manager = 0, vi = 0;
    ASSERT_EQ(visa::viOpenDefaultRM(&manager), VI_SUCCESS);
    ASSERT_EQ(visa::viOpen(manager, "VXI0::24::INSTR", 0, 0, &vi), VI_SUCCESS);

    // Output 0 (looped back to input 2) steps through these bytes at these times.
    const std::pair<long long, uint8_t> driven[] = {{0, 0x00},   {13, 0x01},  {40, 0x80}, {41, 0xFF},
                                                    {100, 0x3C}, {101, 0x3D}, {150, 0x3D}};
    capture::Recording recording({2, 5});
    long long now = 0;
    for (const auto& [time, value] : driven) {
        // The table holds absolute times, while the clock is moved by differences: from 13 to 40
        // it advances 27.
        clock.advanceMicroseconds(time - now);
        now = time;
        ASSERT_EQ(visa::viOut8(vi, VI_A16_SPACE, 0x21, value), VI_SUCCESS);
        std::size_t taken = 0;
        // The deadline must lie after the present moment, as a burst whose deadline has come takes
        // no sample. The final 0x3D at 150 repeats the value from 101, so it stores no change but
        // extends the recording to 150.
        ASSERT_EQ(capture::sampleBurst(vi, recording, 2, qdclock::steadyMicroseconds() + 1, &taken), VI_SUCCESS);
    }
    visa::viClose(manager);

    const std::string path = ::testing::TempDir() + "sigrok_reads_our_vcd.vcd";
    {
        std::ofstream file(path);
        capture::writeVcd(file, recording, {"Mon Dec 21 11:16:15 2026", "qdiocapture test", ""}, false);
    }
    const SigrokRead read = readWithSigrok(path);
    std::vector<std::string> names;
    // A channel's number is its port times 8 plus its bit: port 2 has ch16 to ch23 and port 5 has
    // ch40 to ch47.
    for (int channel = 16; channel < 24; ++channel) names.push_back("ch" + std::to_string(channel));
    for (int channel = 40; channel < 48; ++channel) names.push_back("ch" + std::to_string(channel));
    ASSERT_EQ(read.channels, names);
    ASSERT_GE(read.rows.size(), 150u);
    for (std::size_t time = 0; time < read.rows.size(); ++time) {
        // The row index is the time in microseconds. Row 50, for example, is checked against the
        // change at 41, where port 2 went to 0xFF.
        const capture::Change& expected = recording.change(recording.changeIndexAt(long(time)));
        ASSERT_EQ(read.rows[time].size(), 16u) << time;
        int port2 = 0, port5 = 0;
        // Columns 0 to 7 are port 2 and columns 8 to 15 are port 5, each with its lowest bit
        // first.
        for (std::size_t bit = 0; bit < 8; ++bit) {
            port2 |= read.rows[time][bit] << bit;
            port5 |= read.rows[time][8 + bit] << bit;
        }
        ASSERT_EQ(port2, expected.ports[2]) << "at " << time << " us";
        ASSERT_EQ(port5, 0xA6) << "at " << time << " us";
    }
    // After a failure the file stays behind; a failed ASSERT returns before this line anyway.
    if (!HasFailure()) std::remove(path.c_str());
}

// Changes in the same microsecond: one timestamp each, the times rising, and what
// sigrok-cli reads for that microsecond is the last of them.
TEST(SigrokReadsOurVcd, ChangesInOneMicrosecondAsTheLastOfThem)
{
    capture::Recording recording({0});
    const std::pair<long long, uint8_t> samples[] = {{0, 0x00}, {0, 0x11}, {5, 0x01},  {5, 0x02}, {5, 0x03},
                                                     {9, 0x07}, {9, 0x03}, {12, 0xF0}, {20, 0xF0}};
    for (const auto& [time, value] : samples) recording.add(time, {value, 0, 0, 0, 0, 0});
    const std::string path = ::testing::TempDir() + "sigrok_one_microsecond.vcd";
    {
        std::ofstream file(path);
        capture::writeVcd(file, recording, {"Mon Dec 21 11:16:15 2026", "qdiocapture test", ""}, false);
    }
    std::ifstream written(path);
    long long previous = -1;
    for (std::string line; std::getline(written, line);) {
        // Only timestamps begin with #. The same character may also name a channel, but in a value
        // line the value comes before it.
        if (line.empty() || line[0] != '#') continue;
        const long long time = std::stoll(line.substr(1));
        EXPECT_GT(time, previous) << "a timestamp repeated or went back";
        previous = time;
    }
    const SigrokRead read = readWithSigrok(path);
    ASSERT_GE(read.rows.size(), 20u);
    // Index is time: 0x11, the last value at 0, holds up to 4, and 0x03, the last at 5, holds up
    // to 11. The 0x07 at 9 returns to 0x03 within its microsecond and so never shows. 0xF0 begins
    // at 12.
    const int expected[] = {0x11, 0x11, 0x11, 0x11, 0x11, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0xF0};
    for (std::size_t time = 0; time < std::size(expected); ++time) {
        int port0 = 0;
        for (std::size_t bit = 0; bit < 8; ++bit) port0 |= read.rows[time].at(bit) << bit;
        EXPECT_EQ(port0, expected[time]) << "at " << time << " us";
    }
    if (!HasFailure()) std::remove(path.c_str());
}

}  // namespace
