// SPDX-License-Identifier: MIT
// Exact files of a small capture.
#include <sstream>

#include <gtest/gtest.h>

#include "writers.h"

namespace {

using capture::Recording;

// Ports 0 and 4: a start, a change of port 4 only, one of both, then quiet
// samples up to 37 us.
Recording smallCapture()
{
    // The first sample sets time zero, so the changes lie at 0, 10 and 25, and the last, unchanged
    // sample puts the end at 37.
    Recording recording({0, 4});
    recording.add(1000, {0x01, 0, 0, 0, 0x80, 0});
    recording.add(1010, {0x01, 0, 0, 0, 0x81, 0});
    recording.add(1025, {0x02, 0, 0, 0, 0x83, 0});
    recording.add(1037, {0x02, 0, 0, 0, 0x83, 0});
    return recording;
}

// The three texts end up in the $date, $version and $comment sections, in this order.
// definitions() repeats them literally, so both must be changed together.
const capture::VcdHeader kHeader{"Mon Dec 21 11:16:15 2026", "qdiocapture 1.3.0", "VXI0::32::INSTR"};

// Builds the expected head of the file for ports 0 and 4. Identifiers are handed out as
// consecutive characters from ! on, in the order of the declarations. A vector takes one as well,
// so asking for vectors shifts each identifier after port 0's bits.
std::string definitions(bool vectors)
{
    std::string text =
        "$date\n   Mon Dec 21 11:16:15 2026\n$end\n"
        "$version\n   qdiocapture 1.3.0\n$end\n"
        "$comment\n   VXI0::32::INSTR\n$end\n"
        "$timescale 1 us $end\n"
        "$scope module port0 $end\n"
        "$var wire 1 ! ch0 $end\n$var wire 1 \" ch1 $end\n$var wire 1 # ch2 $end\n"
        "$var wire 1 $ ch3 $end\n$var wire 1 % ch4 $end\n$var wire 1 & ch5 $end\n"
        "$var wire 1 ' ch6 $end\n$var wire 1 ( ch7 $end\n";
    if (vectors) text += "$var wire 8 ) port0 [7:0] $end\n";
    text += "$upscope $end\n$scope module port4 $end\n";
    // Port 0's bits use ! to (. With vectors, ) goes to port 0's vector and port 4 starts at *,
    // ending with 1 for bit 7 and 2 for its vector. Without them port 4 starts at ) and ends at 0.
    const char* firstOf4 = vectors ? "*" : ")";
    for (int bit = 0; bit < 8; ++bit)
        text += std::string("$var wire 1 ") + char(firstOf4[0] + bit) + " ch" + std::to_string(32 + bit) + " $end\n";
    if (vectors) text += "$var wire 8 2 port4 [7:0] $end\n";
    text += "$upscope $end\n$enddefinitions $end\n";
    return text;
}

// The first timestamp dumps each bit and vector; later ones list only what changed, with the
// vector after its port's bits. In the dump, 00 is the value 0 of the channel named 0, and 11 the
// value 1 of the channel named 1. At 25 port 4 goes from 0x81 to 0x83, so only bit 1, named +, is
// written beside its vector. The bare #37 carries the end time.
TEST(VcdFile, IsExactWithVectors)
{
    std::ostringstream out;
    capture::writeVcd(out, smallCapture(), kHeader, true);
    EXPECT_EQ(out.str(), definitions(true) +
                             "#0\n$dumpvars\n"
                             "1!\n0\"\n0#\n0$\n0%\n0&\n0'\n0(\nb00000001 )\n"
                             "0*\n0+\n0,\n0-\n0.\n0/\n00\n11\nb10000000 2\n"
                             "$end\n"
                             "#10\n1*\nb10000001 2\n"
                             "#25\n0!\n1\"\nb00000010 )\n1+\nb10000011 2\n"
                             "#37\n");
}

// Same changes, other names: port 4's bit 7 is now called 0, so its set bit in 0x80 is dumped as
// 10, and bit 0 rising at 10 us is written as 1).
TEST(VcdFile, IsExactWithScalarsOnly)
{
    std::ostringstream out;
    capture::writeVcd(out, smallCapture(), kHeader, false);
    EXPECT_EQ(out.str(), definitions(false) +
                             "#0\n$dumpvars\n"
                             "1!\n0\"\n0#\n0$\n0%\n0&\n0'\n0(\n"
                             "0)\n0*\n0+\n0,\n0-\n0.\n0/\n10\n"
                             "$end\n"
                             "#10\n1)\n"
                             "#25\n0!\n1\"\n1*\n"
                             "#37\n");
}

// Without a sample there is no start state to dump, so neither #0 nor $dumpvars follows the
// definitions.
TEST(VcdFile, OfAnEmptyRecordingHasTheDefinitionsOnly)
{
    std::ostringstream out;
    capture::writeVcd(out, Recording({0, 4}), kHeader, false);
    EXPECT_EQ(out.str(), definitions(false));
}

// Samples in the same microsecond: one timestamp, with the bytes that held at its
// end; a bit that changed and changed back within it leaves no timestamp at all.
TEST(VcdFile, HasOneTimestampPerMicrosecond)
{
    // At 0 the dump shows port 0 as 0x03, the later of the two bytes. At 10 us port 4 goes to 0x81
    // and back to 0x80, so only port 0's bit 0 falling from 0x03 to 0x02 remains. Nothing remains
    // at 20 us.
    Recording recording({0, 4});
    recording.add(1000, {0x01, 0, 0, 0, 0x80, 0});
    recording.add(1000, {0x03, 0, 0, 0, 0x80, 0});  // joins the first sample's time
    recording.add(1010, {0x03, 0, 0, 0, 0x81, 0});
    recording.add(1010, {0x02, 0, 0, 0, 0x81, 0});
    recording.add(1010, {0x02, 0, 0, 0, 0x80, 0});
    recording.add(1020, {0x02, 0, 0, 0, 0x81, 0});
    recording.add(1020, {0x02, 0, 0, 0, 0x80, 0});  // back to what 1010 ended with
    recording.add(1037, {0x02, 0, 0, 0, 0x80, 0});
    std::ostringstream out;
    capture::writeVcd(out, recording, kHeader, false);
    EXPECT_EQ(out.str(), definitions(false) +
                             "#0\n$dumpvars\n"
                             "1!\n1\"\n0#\n0$\n0%\n0&\n0'\n0(\n"
                             "0)\n0*\n0+\n0,\n0-\n0.\n0/\n10\n"
                             "$end\n"
                             "#10\n0!\n"
                             "#37\n");
}

// Written as the recording grows, a file is the same as written at the end; a
// change is held back only while a later sample can still share its microsecond.
TEST(StreamedFiles, AreTheFilesWrittenAtTheEnd)
{
    const std::pair<long long, capture::PortBytes> samples[] = {
        {1000, {0x01, 0, 0, 0, 0x80, 0}}, {1000, {0x02, 0, 0, 0, 0x80, 0}}, {1004, {0x02, 0, 0, 0, 0x80, 0}},
        {1010, {0x01, 0, 0, 0, 0x81, 0}}, {1010, {0x03, 0, 0, 0, 0x81, 0}}, {1025, {0x02, 0, 0, 0, 0x83, 0}},
        {1026, {0x02, 0, 0, 0, 0x83, 0}}, {1030, {0x07, 0, 0, 0, 0x83, 0}}};
    for (bool vcd : {true, false}) {
        Recording recording({0, 4});
        std::ostringstream streamed;
        // The writer is made while the recording is still empty and picks up what is new at each
        // write() call.
        auto writer = vcd ? capture::makeVcdWriter(streamed, recording, kHeader, true)
                          : capture::makeCsvWriter(streamed, recording);
        std::size_t lengthBefore1010 = 0;
        for (const auto& [time, bytes] : samples) {
            recording.add(time, bytes);
            writer->write(false);
            // By now the sample at 1004 has settled everything before it, so this length includes
            // the state at time 0. The two samples at 1010 must add nothing to it, as either could
            // be followed by another in the same microsecond.
            if (time == 1004) lengthBefore1010 = streamed.str().size();
            if (vcd && time == 1010) {
                EXPECT_EQ(streamed.str().size(), lengthBefore1010) << "10 us is not settled yet";
            }
        }
        // The last sample, at 1030, is itself a change with nothing after it to settle its
        // microsecond. Passing true tells the writer that no more samples come, so what it held
        // back is written out.
        writer->write(true);
        std::ostringstream whole;
        if (vcd)
            capture::writeVcd(whole, recording, kHeader, true);
        else
            capture::writeCsv(whole, recording);
        EXPECT_EQ(streamed.str(), whole.str()) << (vcd ? "VCD" : "CSV");
    }
}

// Decimal values by default, hex by choice; the last line is the last sample's time.
TEST(CsvFile, IsExact)
{
    // Each change gives one line with the captured ports only, and the quiet samples add a single
    // closing line at 37 that repeats the last values. Hex values have two digits and a prefix, so
    // 131 is 0x83.
    std::ostringstream decimal, hex;
    capture::writeCsv(decimal, smallCapture());
    capture::writeCsv(hex, smallCapture(), capture::CsvValues::Hex);
    EXPECT_EQ(decimal.str(),
              "time_us,port0,port4\n"
              "0,1,128\n"
              "10,1,129\n"
              "25,2,131\n"
              "37,2,131\n");
    EXPECT_EQ(hex.str(),
              "time_us,port0,port4\n"
              "0,0x01,0x80\n"
              "10,0x01,0x81\n"
              "25,0x02,0x83\n"
              "37,0x02,0x83\n");
}

// The only sample is both the last change and the end, at time 0, so a closing line would repeat
// it and is left out. A recording without samples gives just the heading with its port names.
TEST(CsvFile, EndsAtTheLastChangeWhenNothingCameAfterIt)
{
    Recording oneSample({5});
    oneSample.add(400, {0, 0, 0, 0, 0, 0xFF});
    std::ostringstream out, empty;
    capture::writeCsv(out, oneSample);
    capture::writeCsv(empty, Recording({2, 3}));
    EXPECT_EQ(out.str(), "time_us,port5\n0,255\n");
    EXPECT_EQ(empty.str(), "time_us,port2,port3\n");
}

}  // namespace
