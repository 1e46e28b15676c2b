// SPDX-License-Identifier: MIT
// Files of a recording: value change dump (IEEE 1364) for logic-analyser and
// waveform tools, and CSV for everything else.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "recording.h"

namespace capture {

enum class FileFormat { Vcd, Csv };

struct VcdHeader {
    std::string date;     // as vcdDate gives it
    std::string version;  // the writing program and its version
    std::string comment;  // one line, may be empty
};

// A file written while its recording grows: the constructor writes the header, each
// write the changes that no later sample can alter, and write(true) the rest and
// the end. The recording must outlive the writer and only grow meanwhile.
class CaptureWriter {
public:
    virtual ~CaptureWriter() = default;
    virtual void write(bool final) = 0;
};

std::unique_ptr<CaptureWriter> makeVcdWriter(std::ostream& out, const Recording& recording, const VcdHeader& header,
                                             bool vectors);
enum class CsvValues { Decimal, Hex };

std::unique_ptr<CaptureWriter> makeCsvWriter(std::ostream& out, const Recording& recording,
                                             CsvValues values = CsvValues::Decimal);

// Header with date, version and a timescale of 1 us; one scope "portN" per
// captured port with one 1-bit wire per channel "chC" (C = 8 x port + bit, so
// names are unique across scopes) and, with `vectors`, an 8-bit wire "portN"
// [7:0]; the first sample as $dumpvars, then value changes only, one timestamp per
// microsecond (the last bytes of a microsecond hold), and the time of the last
// sample so tools see the capture's full length.
void writeVcd(std::ostream& out, const Recording& recording, const VcdHeader& header, bool vectors);

// "time_us,port0,port4", then one line per change: the time in microseconds and
// each captured port as a decimal number "60" (what spreadsheets and Python read as
// a number), or with CsvValues::Hex as a hex byte "0x3C"; a last line at the time of
// the last sample, with the values then, so the file shows the capture's length.
void writeCsv(std::ostream& out, const Recording& recording, CsvValues values = CsvValues::Decimal);

// The local time now as "Mon Dec 21 11:16:15 2026".
std::string vcdDate();

}  // namespace capture
