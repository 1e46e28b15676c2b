// SPDX-License-Identifier: MIT
// qdiocapture's command line, row by row.
#include <functional>

#include <gtest/gtest.h>

#include "options.h"

namespace {

using capture::CaptureOptions;
using capture::FileFormat;
using capture::OptionsOutcome;

// Checks the capture tool's command line against a table of argument lists. Each row gives the
// words after the program name, the expected outcome, and either a fragment of the refusal message
// or a predicate on the parsed options. One loop runs the parser on each row with fresh options
// and applies the checks that fit the outcome. A second test looks for option spellings in the
// usage text.
struct Case {
    std::vector<const char*> words;
    OptionsOutcome outcome;
    const char* messagePart;  // refused: a part of the message
    std::function<bool(const CaptureOptions&)> holds;
};

// A new case is a new row: Run rows carry a predicate, Refused rows a message fragment, and help
// or version rows neither. Related rows sit on both sides of a rule, such as "a.csv" choosing CSV
// by its name while "--format vcd" overrides that.
TEST(CaptureOptions, ParseEachOptionAndRefuseWhatCannotBeUsed)
{
    const Case cases[] = {
        {{"-o", "x.vcd"},
         OptionsOutcome::Run,
         "",
         [](const CaptureOptions& o) {
             // Fixes the defaults when only an output is given: six ports, a sample count of 0, a
             // negative duration and a change limit of ten million. Changing a default in the
             // parser must change this row too.
             return o.output == "x.vcd" && o.format == FileFormat::Vcd && !o.simulate && o.ports.size() == 6 &&
                    o.samples == 0 && o.durationSeconds < 0 && o.changeLimit == 10'000'000 && !o.vectors;
         }},
        {{"--simulate", "--resource", "VXI0::32::INSTR", "--ports=4,5", "--duration", "2.5", "-o", "a"},
         OptionsOutcome::Run,
         "",
         [](const CaptureOptions& o) {
             // Mixes both ways of giving a value, "--ports=4,5" and "--duration 2.5", and shows
             // that a bare --simulate leaves the chassis file empty.
             return o.simulate && o.chassisFile.empty() && o.resource == "VXI0::32::INSTR" &&
                    o.ports == std::vector<int>{4, 5} && o.durationSeconds == 2.5;
         }},
        {{"--simulate=rack.json", "--samples", "1000", "-o", "a"},
         OptionsOutcome::Run,
         "",
         [](const CaptureOptions& o) { return o.chassisFile == "rack.json" && o.samples == 1000; }},
        {{"-o", "ports.csv"},
         OptionsOutcome::Run,
         "",
         [](const CaptureOptions& o) { return o.format == FileFormat::Csv; }},
        {{"--format", "vcd", "-o", "ports.csv"},
         OptionsOutcome::Run,
         "",
         [](const CaptureOptions& o) { return o.format == FileFormat::Vcd; }},
        {{"--vectors", "--change-limit=5", "--visa-library", "/opt/v.so", "-o", "a"},
         OptionsOutcome::Run,
         "",
         [](const CaptureOptions& o) { return o.vectors && o.changeLimit == 5 && o.visaLibrary == "/opt/v.so"; }},
        {{"--help"}, OptionsOutcome::ShowHelp, "", nullptr},
        {{"-h", "--simulate"}, OptionsOutcome::ShowHelp, "", nullptr},
        {{"--help", "--bogus"}, OptionsOutcome::Refused, "unknown option '--bogus'", nullptr},
        {{"--output", "-", "--simulate"},
         OptionsOutcome::Run,
         "",
         [](const CaptureOptions& o) { return o.output == "-" && o.format == FileFormat::Vcd; }},
        {{"-o-", "--samples=3"}, OptionsOutcome::Run, "", [](const CaptureOptions& o) { return o.output == "-"; }},
        {{"-o", "a", "b.vcd"}, OptionsOutcome::Refused, "stray argument 'b.vcd'", nullptr},
        {{"--simulate", "--visa-library", "/v.so", "-o", "a"},
         OptionsOutcome::Refused,
         "--simulate and --visa-library exclude each other",
         nullptr},
        {{"--duration", "1e9", "-o", "a"}, OptionsOutcome::Refused, "up to 31536000 (a year)", nullptr},
        {{"--version"}, OptionsOutcome::ShowVersion, "", nullptr},
        {{}, OptionsOutcome::Refused, "give -o FILE", nullptr},
        {{"--bogus", "-o", "a"}, OptionsOutcome::Refused, "unknown option '--bogus'", nullptr},
        {{"-o"}, OptionsOutcome::Refused, "-o needs a FILE", nullptr},
        {{"-o", ""}, OptionsOutcome::Refused, "needs a non-empty FILE", nullptr},
        {{"--resource=", "-o", "a"}, OptionsOutcome::Refused, "needs a non-empty NAME", nullptr},
        {{"--simulate=", "-o", "a"}, OptionsOutcome::Refused, "--simulate needs a non-empty FILE", nullptr},
        {{"--vectors=1", "-o", "a"}, OptionsOutcome::Refused, "takes no value", nullptr},
        {{"--duration", "0", "-o", "a"}, OptionsOutcome::Refused, "not a number of seconds", nullptr},
        {{"--duration", "2s", "-o", "a"}, OptionsOutcome::Refused, "not a number of seconds", nullptr},
        {{"--duration", "nan", "-o", "a"}, OptionsOutcome::Refused, "not a number of seconds", nullptr},
        {{"--samples", "-5", "-o", "a"}, OptionsOutcome::Refused, "not a whole number", nullptr},
        {{"--samples", "99999999999999999999999", "-o", "a"}, OptionsOutcome::Refused, "not a whole number", nullptr},
        {{"--change-limit", "0", "-o", "a"}, OptionsOutcome::Refused, "not a whole number", nullptr},
        {{"--ports", "6", "-o", "a"}, OptionsOutcome::Refused, "not port numbers", nullptr},
        {{"--format", "vcdx", "-o", "a"}, OptionsOutcome::Refused, "not vcd or csv", nullptr},
        {{"--duration", "1", "--samples", "5", "-o", "a"}, OptionsOutcome::Refused, "exclude each other", nullptr},
        {{"--vectors", "-o", "a.csv"}, OptionsOutcome::Refused, "--vectors is for VCD", nullptr},
        {{"--hex", "-o", "a.csv"}, OptionsOutcome::Run, "", [](const CaptureOptions& o) { return o.hex; }},
        {{"-o", "a.csv"}, OptionsOutcome::Run, "", [](const CaptureOptions& o) { return !o.hex; }},
        {{"--hex", "-o", "a.vcd"}, OptionsOutcome::Refused, "--hex is for CSV", nullptr},
        {{"-o", "a"}, OptionsOutcome::Run, "", [](const CaptureOptions& o) { return !o.readinessMode; }},
        {{"--readiness", "immediate", "-o", "a"},
         OptionsOutcome::Run,
         "",
         [](const CaptureOptions& o) { return o.readinessMode == QDIO_READINESS_IMMEDIATE; }},
        {{"--readiness=paced", "-o", "a"},
         OptionsOutcome::Run,
         "",
         [](const CaptureOptions& o) { return o.readinessMode == QDIO_READINESS_PACED; }},
        {{"--readiness", "fast", "-o", "a"}, OptionsOutcome::Refused, "not immediate or paced", nullptr},
        {{"--readiness=", "-o", "a"}, OptionsOutcome::Refused, "--readiness needs a non-empty", nullptr},
    };
    // The checks are EXPECT, not ASSERT, so a failing row does not hide the ones after it.
    for (const Case& row : cases) {
        // The program name takes the first place, as in a real argv, but no null pointer follows
        // the last word. The parser has to go by the count, which matters for the row where "-o"
        // stands alone.
        std::vector<const char*> argv = {"qdiocapture"};
        argv.insert(argv.end(), row.words.begin(), row.words.end());
        std::string joined;
        // Only for failure output: the rows have no names, so the joined words show which one
        // failed.
        for (const char* word : row.words) joined += std::string(word) + " ";
        // Made anew for each row, so a value set by one command line cannot satisfy the predicate
        // of the next.
        CaptureOptions options;
        std::string message;
        EXPECT_EQ(capture::parseCaptureOptions(int(argv.size()), argv.data(), &options, &message), row.outcome)
            << joined << message;
        // Only refusals have their message checked. A fragment keeps the rows independent of the
        // full wording, but it must not be empty, since find("") succeeds at position 0 and would
        // prove nothing.
        if (row.outcome == OptionsOutcome::Refused) {
            EXPECT_NE(message.find(row.messagePart), std::string::npos) << joined << message;
        }
        // A nullptr in the row makes an empty std::function, which tests false here; calling it
        // would throw std::bad_function_call.
        if (row.holds) {
            EXPECT_TRUE(row.holds(options)) << joined;
        }
    }
}

TEST(CaptureOptions, UsageNamesEveryOption)
{
    const std::string usage = capture::captureUsage();
    // The spellings include the placeholder and its spacing, so "--samples N" fails if the usage
    // text renames N. The list is kept by hand: an option added to the parser is checked here only
    // once its spelling is added.
    for (const char* name : {"--simulate[=FILE]", "--resource NAME", "--visa-library PATH", "--duration SECONDS",
                             "--samples N", "--ports LIST", "--format vcd|csv", "--vectors", "--hex",
                             "--change-limit N", "-o, --output FILE", "-h, --help", "--version"})
        EXPECT_NE(usage.find(name), std::string::npos) << name;
}

}  // namespace
