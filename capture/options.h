// SPDX-License-Identifier: MIT
// qdiocapture's command line: one table of options, parsed into what the capture
// needs. Nothing here prints; main shows what it returns.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "cli.h"
#include "qdio.h"
#include "recording.h"
#include "writers.h"

namespace capture {

struct CaptureOptions {
    bool simulate = false;
    std::string chassisFile;  // --simulate=FILE
    std::string resource;     // empty: the first module a chassis scan finds
    std::string visaLibrary;
    bool server = false;          // --server[=ADDRESS]: a qdioserver's chassis
    std::string serverAddress;    // "" the default address
    double durationSeconds = -1;  // negative: no time limit
    double timeoutSeconds = 5;    // without a sample for this long the capture ends
    std::size_t samples = 0;      // 0: no sample count
    std::vector<int> ports = {0, 1, 2, 3, 4, 5};
    FileFormat format = FileFormat::Vcd;
    bool formatGiven = false;
    bool vectors = false;
    bool hex = false;  // CSV values as hex bytes
    std::size_t changeLimit = kDefaultChangeLimit;
    std::string output;
    std::optional<ViInt32> readinessMode;  // --readiness; nullopt: the driver's choice
};

using OptionsOutcome = cli::Outcome;

inline constexpr int kOptionsRefused = cli::kRefused;  // exit status of a refused command line

// Parsed as cli::parse does (--simulate takes its FILE only as "--simulate=FILE").
// Refused besides, with the reason in `message`: a value that does not parse, both
// --duration and --samples, both --simulate and --visa-library, no -o. Without
// --format a FILE ending ".csv" is written as CSV; "-o -" is standard output.
OptionsOutcome parseCaptureOptions(int argc, const char* const* argv, CaptureOptions* options, std::string* message);

std::string captureUsage();

// Prints the help, the version or the refusal and gives the exit status; nothing for Run.
std::optional<int> finishCaptureOptions(OptionsOutcome outcome, const std::string& message);

}  // namespace capture
