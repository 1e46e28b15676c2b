// SPDX-License-Identifier: MIT
// The command line: what each option sets, and every refusal with its message.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_line.h"

namespace {

// Checks the command line parser against a table: a row holds the words typed and the outcome,
// settings and message they must give. ParsesOrRefuses turns a row into an argv, calls
// parseCommandLine and compares the results. Two plain tests follow, one for parsing twice in the
// same process and one for the usage text.
struct LineCase {
    std::vector<std::string> words;  // after the program's name
    CommandLineOutcome outcome;
    // This and the other settings are compared only when the outcome is Run. In the other rows
    // they are fillers: "--simulate --version" has false here although the option was given.
    bool simulate;
    std::string visaLibrary;
    std::string screenshot;
    std::string message;  // empty unless refused
    // The defaults of the last two members let rows that don't concern them end at the message.
    std::string chassisFile = "";
    // nullopt means that no --readiness was given, which is distinct from either mode being
    // chosen.
    std::optional<ViInt32> readinessMode = std::nullopt;
};

// GoogleTest prints a failing row with this. The quotes keep an empty word visible:
// {"--screenshot", ""} prints as qdiopanel '--screenshot' ''.
std::ostream& operator<<(std::ostream& out, const LineCase& row)
{
    out << "qdiopanel";
    for (const std::string& word : row.words) out << " '" << word << "'";
    return out;
}

class CommandLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineTest, ParsesOrRefuses)
{
    const LineCase& row = GetParam();
    std::vector<const char*> argv{"qdiopanel"};
    // The pointers borrow the row's strings, which outlive the call. With the program's name in
    // front, {"--simulate"} gives an argument count of 2.
    for (const std::string& word : row.words) argv.push_back(word.c_str());
    CommandLine line;
    // Starts non-empty so that the comparison also proves the parser clears the message when it
    // refuses nothing.
    std::string message = "left over";

    EXPECT_EQ(parseCommandLine(static_cast<int>(argv.size()), argv.data(), &line, &message), row.outcome);
    EXPECT_EQ(message, row.message);
    // From here on only a line that is to be run has settings worth comparing.
    if (row.outcome != CommandLineOutcome::Run) return;
    EXPECT_EQ(line.simulate, row.simulate);
    EXPECT_EQ(line.visaLibrary, row.visaLibrary);
    EXPECT_EQ(line.screenshot, row.screenshot);
    EXPECT_EQ(line.chassisFile, row.chassisFile);
    EXPECT_EQ(line.readinessMode, row.readinessMode);
}

using O = CommandLineOutcome;
// The rows pin the order of precedence. A refusal beats help and version wherever it stands:
// "--simulate --version --bogus" is refused. Help beats version. A repeated option takes its last
// value, so "--simulate=a.json --simulate" ends with no file. An abbreviation must be unique:
// --visa-l fits only --visa-library, while --vis also fits --visa-info. An option that needs a
// value takes the next word even if it looks like an option, so "--screenshot --simulate" names a
// file and leaves simulate false. After "--", --help is a stray argument.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineTest,
    ::testing::Values(
        LineCase{{}, O::Run, false, "", "", ""}, LineCase{{"--simulate"}, O::Run, true, "", "", ""},
        LineCase{{"--visa-library", "/opt/v/libvisa.so"}, O::Run, false, "/opt/v/libvisa.so", "", ""},
        LineCase{{"--visa-library=/x/lib.so", "--resource", "VXI0::32::INSTR"}, O::Run, false, "/x/lib.so", "", ""},
        LineCase{{"--visa-l=/x/lib.so"}, O::Run, false, "/x/lib.so", "", ""},
        LineCase{{"--vis=/x/lib.so"},
                 O::Refused,
                 false,
                 "",
                 "",
                 "qdiopanel: option '--vis=/x/lib.so' is ambiguous: --visa-library, --visa-info"},
        LineCase{{"--screenshot", "a=b.png"}, O::Run, false, "", "a=b.png", ""},
        LineCase{{"--screenshot", "--simulate"}, O::Run, false, "", "--simulate", ""},
        LineCase{{"--screenshot", "one.png", "--screenshot", "two.png"}, O::Run, false, "", "two.png", ""},
        LineCase{{"--help"}, O::ShowHelp, false, "", "", ""}, LineCase{{"-h"}, O::ShowHelp, false, "", "", ""},
        LineCase{{"--version", "--help"}, O::ShowHelp, false, "", "", ""},
        LineCase{{"--simulate", "--version"}, O::ShowVersion, false, "", "", ""},
        LineCase{
            {"--simulate", "--version", "--bogus"}, O::Refused, false, "", "", "qdiopanel: unknown option '--bogus'"},
        LineCase{{"--help", "extra"}, O::Refused, false, "", "", "qdiopanel: stray argument 'extra'"},
        LineCase{{"--simulate", "--", "--help"}, O::Refused, false, "", "", "qdiopanel: stray argument '--help'"},
        LineCase{{"--simulate", "--"}, O::Run, true, "", "", ""},
        LineCase{{"--simulate", "--visa-library", "X"},
                 O::Refused,
                 false,
                 "",
                 "",
                 "qdiopanel: --simulate and --visa-library exclude each other"},
        LineCase{{"--visa-library=X", "--simulate=a.json"},
                 O::Refused,
                 false,
                 "",
                 "",
                 "qdiopanel: --simulate and --visa-library exclude each other"},
        LineCase{{"--s"},
                 O::Refused,
                 false,
                 "",
                 "",
                 "qdiopanel: option '--s' is ambiguous: --simulate, --screenshot, --server"},
        LineCase{{"-x"}, O::Refused, false, "", "", "qdiopanel: unknown option '-x'"},
        LineCase{{"--screenshot", ""}, O::Refused, false, "", "", "qdiopanel: --screenshot needs a non-empty PATH"},
        LineCase{{"--screenshot="}, O::Refused, false, "", "", "qdiopanel: --screenshot needs a non-empty PATH"},
        LineCase{
            {"--visa-library", ""}, O::Refused, false, "", "", "qdiopanel: --visa-library needs a non-empty PATH"},
        LineCase{{"--resource", "VXI0::1::INSTR", "--visa-library"},
                 O::Refused,
                 false,
                 "",
                 "",
                 "qdiopanel: --visa-library needs a PATH"},
        LineCase{{"--screenshot"}, O::Refused, false, "", "", "qdiopanel: --screenshot needs a PATH"},
        LineCase{{"--simulate=my chassis.json"}, O::Run, true, "", "", "", "my chassis.json"},
        LineCase{{"--simulate=a.json", "--simulate"}, O::Run, true, "", "", "", ""},
        LineCase{{"--simulate", "b.json"},
                 O::Refused,
                 false,
                 "",
                 "",
                 "qdiopanel: stray argument 'b.json' (--simulate takes its FILE only as --simulate=FILE)"},
        LineCase{{"--simulate="}, O::Refused, false, "", "", "qdiopanel: --simulate needs a non-empty FILE"},
        LineCase{{"--help=yes"}, O::Refused, false, "", "", "qdiopanel: --help takes no value"},
        LineCase{{"--bogus", "--help"}, O::Refused, false, "", "", "qdiopanel: unknown option '--bogus'"},
        LineCase{{"image.png"}, O::Refused, false, "", "", "qdiopanel: stray argument 'image.png'"},
        LineCase{{"--readiness=immediate"}, O::Run, false, "", "", "", "", QDIO_READINESS_IMMEDIATE},
        LineCase{{"--readiness", "paced", "--simulate"}, O::Run, true, "", "", "", "", QDIO_READINESS_PACED},
        LineCase{{"--readiness", "IMMEDIATE"},
                 O::Refused,
                 false,
                 "",
                 "",
                 "qdiopanel: --readiness 'IMMEDIATE': not immediate or paced"},
        LineCase{{"--readiness"}, O::Refused, false, "", "", "qdiopanel: --readiness needs a MODE"},
        LineCase{{""}, O::Refused, false, "", "", "qdiopanel: stray argument ''"}));

// getopt_long keeps its state in the process: one parse must not leave anything to the next.
TEST(CommandLineParse, EachParseStartsAfresh)
{
    // The bad option comes last, so the parser has already accepted --simulate when it refuses and
    // stops partway through its work.
    const char* refused[] = {"qdiopanel", "--simulate", "-x"};
    const char* plain[] = {"qdiopanel", "--screenshot", "a.png"};
    CommandLine line;
    std::string message;
    EXPECT_EQ(parseCommandLine(3, refused, &line, &message), CommandLineOutcome::Refused);
    // A fresh result, so whatever it holds comes from the second parse. The message is reused on
    // purpose and is printed if that parse fails.
    CommandLine second;
    EXPECT_EQ(parseCommandLine(3, plain, &second, &message), CommandLineOutcome::Run) << message;
    // Reached only if scanning began again at the first word; a position kept from the refused
    // line would miss the option or its value.
    EXPECT_EQ(second.screenshot, "a.png");
    // getopt_long in the GNU library may reorder the array it is given, moving other words behind
    // the options. The caller's array must not show that.
    EXPECT_STREQ(plain[1], "--screenshot") << "the caller's words keep their order";
}

TEST(CommandLineUsage, NamesEveryOptionWithItsValue)
{
    const std::string usage = commandLineUsage();
    // A prefix test: the usage must open with exactly this line.
    EXPECT_EQ(usage.rfind("Usage: qdiopanel [OPTION]...\n", 0), 0u);
    // The spaces are part of the check. Options without a short form are indented by six, which
    // lines them up with --help after "-h, ". The blank at the end makes sure the name or value
    // stops there. [=FILE] marks a value that is optional and must be attached, PATH one that is
    // required.
    for (const char* line : {"      --simulate[=FILE] ", "      --visa-library PATH ", "      --screenshot PATH ",
                             "  -h, --help ", "      --version "})
        EXPECT_NE(usage.find(line), std::string::npos) << line;
}

}  // namespace
