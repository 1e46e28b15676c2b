// qdiocapture's command line: one table of options, parsed into what the capture
// needs. Nothing here prints; main shows what it returns.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "recording.h"
#include "writers.h"

namespace capture {

struct CaptureOptions {
    bool simulate = false;
    std::string chassisFile;  // --simulate=FILE
    std::string resource;     // empty: the first module a chassis scan finds
    std::string visaLibrary;
    double durationSeconds = -1;  // negative: no time limit
    std::size_t samples = 0;      // 0: no sample count
    std::vector<int> ports = {0, 1, 2, 3, 4, 5};
    FileFormat format = FileFormat::Vcd;
    bool formatGiven = false;
    bool vectors = false;
    std::size_t changeLimit = kDefaultChangeLimit;
    std::string output;
};

enum class OptionsOutcome { Run, ShowHelp, ShowVersion, Refused };

inline constexpr int kOptionsRefused = 2;  // exit status of a refused command line

// "--name VALUE" and "--name=VALUE" alike; --simulate takes its FILE only as
// "--simulate=FILE". Refused, with the reason in `message`: an unknown option, a
// missing or empty value, a value that does not parse, both --duration and
// --samples, no -o. Without --format a FILE ending ".csv" is written as CSV.
OptionsOutcome parseCaptureOptions(int argc, const char* const* argv, CaptureOptions* options,
                                   std::string* message);

std::string captureUsage();

}  // namespace capture
