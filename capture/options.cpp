// SPDX-License-Identifier: MIT
#include "options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "readiness_names.h"

namespace capture {
namespace {

// Up to a year: beyond that the microsecond arithmetic has no business.
constexpr long kLongestDurationSeconds = 31'536'000;
// Kept at namespace scope because the option table holds its c_str(), which must stay valid for as
// long as a table may be read. The text ends "up to 31536000 (a year)".
const std::string kDurationRule = "a number of seconds above 0 and up to " +
                                  std::to_string(kLongestDurationSeconds) + " (a year)";

// Takes decimal digits alone, and leaves `count` as it was when it refuses.
bool parseCount(const std::string& text, std::size_t* count)
{
    // strtoull would itself take leading blanks and a sign, and turn "-1" into its largest value,
    // so anything but digits is refused first.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    // ERANGE marks a number too large for unsigned long long. 0 is refused because samples == 0
    // already means that no sample count was given.
    if (errno == ERANGE || value == 0) return false;
    *count = static_cast<std::size_t>(value);
    return true;
}

bool parseSeconds(const std::string& text, double* seconds)
{
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must be used: "2.5" passes, "5s" stops at the s and is refused. `!(value >
    // 0)` holds for NaN too, which `value <= 0` would let through; "inf" fails the upper bound.
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || !(value > 0) ||
        value > double(kLongestDurationSeconds))
        return false;
    *seconds = value;
    return true;
}

bool endsWith(const std::string& text, const std::string& tail)
{
    // The sizes are compared first, since with a shorter text the subtraction would wrap round.
    // For "a.csv" and ".csv" the comparison starts at 5 - 4 = 1. Case counts: "A.CSV" does not
    // match.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Builds the option table, whose setters write straight into `o`; it must outlive the table.
// Building it does not dereference `o`, so null will do for a table used only for its texts.
cli::Program captureProgram(CaptureOptions* o)
{
    // Makes the setter of a string field, which accepts whatever value it is given. The pointers
    // are captured by copy, as the setter runs after this function has returned.
    auto text = [o](std::string CaptureOptions::*field) {
        return [o, field](const std::string& value) {
            o->*field = value;
            return true;
        };
    };
    return cli::Program{
        "qdiocapture",
        "[--simulate[=FILE] | --visa-library PATH | --server[=ADDRESS]] [--resource NAME]\n"
        "                   [--duration SECONDS | --samples N] [--ports LIST] [--format vcd|csv] -o FILE",
        "Records the ports of a QD7210R digital I/O module over time, as value changes,\n"
        "without resetting or otherwise disturbing the module. Ctrl-C ends the capture\n"
        "and writes the file.\n",
        {
            {"simulate", 0, cli::Value::Optional, "FILE",
             "capture from the simulated chassis (built in, or described in FILE)",
             [o](const std::string& v) {
                 // Two fields, because main starts the simulation on `simulate` alone; an empty
                 // chassisFile then picks the built-in chassis.
                 o->simulate = true;
                 o->chassisFile = v;
                 return true;
             }},
            {"resource", 0, cli::Value::Required, "NAME",
             "the module's VISA resource (default: the first module found)", text(&CaptureOptions::resource)},
            {"visa-library", 0, cli::Value::Required, "PATH", "bind to this VISA shared library",
             text(&CaptureOptions::visaLibrary)},
            {"server", 0, cli::Value::Optional, "ADDRESS",
             "capture from the chassis a qdioserver serves (at ADDRESS,\n"
             "unix:PATH, or the default socket), beside its other programs",
             [o](const std::string& v) {
                 // With `server` set, main connects to serverAddress even when --resource names a
                 // server of its own.
                 o->server = true;
                 o->serverAddress = v;
                 return true;
             }},
            {"duration", 0, cli::Value::Required, "SECONDS", "capture for this long (default: until Ctrl-C)",
             [o](const std::string& v) { return parseSeconds(v, &o->durationSeconds); }, kDurationRule.c_str()},
            {"timeout", 0, cli::Value::Required, "SECONDS",
             "end the capture when the module gives no sample for this long (default: 5)",
             [o](const std::string& v) { return parseSeconds(v, &o->timeoutSeconds); }, kDurationRule.c_str()},
            {"samples", 0, cli::Value::Required, "N", "take N samples",
             [o](const std::string& v) { return parseCount(v, &o->samples); }, "a whole number above 0"},
            {"ports", 0, cli::Value::Required, "LIST", "ports to capture, as 0,4-5 (default: 0-5)",
             [o](const std::string& v) { return parsePortList(v, &o->ports); },
             "port numbers 0 to 5 and ranges, as 0,4-5"},
            {"format", 0, cli::Value::Required, "vcd|csv",
             "file format (default: csv for a FILE ending .csv, else vcd)",
             [o](const std::string& v) {
                 if (v != "vcd" && v != "csv") return false;
                 o->format = v == "csv" ? FileFormat::Csv : FileFormat::Vcd;
                 // Remembers that the format was chosen, so that "--format vcd -o run.csv" stays
                 // VCD whatever the file's ending.
                 o->formatGiven = true;
                 return true;
             },
             "vcd or csv"},
            {"vectors", 0, cli::Value::None, nullptr,
             "VCD: an 8-bit vector per port as well (some readers refuse them)",
             [o](const std::string&) {
                 // Whether this suits the format is checked after parsing, since --format or -o
                 // may come later on the command line.
                 o->vectors = true;
                 return true;
             }},
            {"hex", 0, cli::Value::None, nullptr, "CSV: the values as hex bytes (0x3C) instead of decimal numbers",
             [o](const std::string&) {
                 o->hex = true;
                 return true;
             }},
            {"change-limit", 0, cli::Value::Required, "N", "stop after storing N changes (default: 10000000)",
             [o](const std::string& v) { return parseCount(v, &o->changeLimit); }, "a whole number above 0"},
            {"output", 'o', cli::Value::Required, "FILE", "write the capture to FILE ('-': standard output)",
             text(&CaptureOptions::output)},
            {"readiness", 0, cli::Value::Required, "MODE",
             "wait for the module's messages as fast as it answers (immediate),\n"
             "or 1 ms before every register read (paced, the default)",
             [o](const std::string& v) {
                 // The lookup fills a local, so a refused name leaves readinessMode unset; while
                 // it is unset, the capture makes no call to set a mode.
                 ViInt32 mode = QDIO_READINESS_PACED;
                 if (!qdio::readinessModeOfName(v.c_str(), &mode)) return false;
                 o->readinessMode = mode;
                 return true;
             },
             "immediate or paced"},
        },
        {{"duration", "samples"}, {"simulate", "visa-library"}, {"server", "simulate"}, {"server", "visa-library"}},
    };
}

}  // namespace

// Works in two steps: the table fills `options` one by one, then the options are checked against
// each other.
OptionsOutcome parseCaptureOptions(int argc, const char* const* argv, CaptureOptions* options, std::string* message)
{
    const OptionsOutcome outcome = cli::parse(captureProgram(options), argc, argv, message);
    // Help or a refusal leaves here, before the check for -o, so that asking for help needs no
    // output file.
    if (outcome != OptionsOutcome::Run) return outcome;
    auto refuse = [message](const std::string& why) {
        *message = "qdiocapture: " + why;
        return OptionsOutcome::Refused;
    };
    if (options->output.empty()) return refuse("no output file: give -o FILE");
    // Must come before the two checks below, which judge the final format: "-o run.csv --hex"
    // passes without --format, "-o run.csv --vectors" is refused.
    if (!options->formatGiven && endsWith(options->output, ".csv")) options->format = FileFormat::Csv;
    if (options->vectors && options->format != FileFormat::Vcd) return refuse("--vectors is for VCD files");
    if (options->hex && options->format != FileFormat::Csv) return refuse("--hex is for CSV files");
    return OptionsOutcome::Run;
}

std::string captureUsage() { return cli::usage(captureProgram(nullptr)); }

// An empty result lets main go on to the capture; a value is the exit status main returns at once.
std::optional<int> finishCaptureOptions(OptionsOutcome outcome, const std::string& message)
{
    return cli::finishCommandLine(captureProgram(nullptr), outcome, message);
}

}  // namespace capture
