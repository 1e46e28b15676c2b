#include "options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace capture {
namespace {

enum class Value { None, Required, OnlyInline };

// False: the value does not parse; `why` says what it must be.
using Apply = bool (*)(CaptureOptions& options, const std::string& value);

struct OptionRow {
    const char* name;
    Value value;
    const char* valueName;
    const char* help;
    Apply apply;
    OptionsOutcome outcome;
    const char* valueRule;  // what a refused value must be
};

bool parseCount(const std::string& text, std::size_t* count)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value == 0) return false;
    *count = static_cast<std::size_t>(value);
    return true;
}

bool parseSeconds(const std::string& text, double* seconds)
{
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // Up to a year: beyond that the microsecond arithmetic has no business.
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || !(value > 0) || value > 31'536'000)
        return false;
    *seconds = value;
    return true;
}

const OptionRow kOptions[] = {
    {"--simulate", Value::OnlyInline, "FILE",
     "capture from the simulated chassis (built in, or described in FILE)",
     [](CaptureOptions& o, const std::string& v) {
         o.simulate = true;
         o.chassisFile = v;
         return true;
     },
     OptionsOutcome::Run, nullptr},
    {"--resource", Value::Required, "NAME", "the module's VISA resource (default: the first module found)",
     [](CaptureOptions& o, const std::string& v) {
         o.resource = v;
         return true;
     },
     OptionsOutcome::Run, nullptr},
    {"--visa-library", Value::Required, "PATH", "bind to this VISA shared library",
     [](CaptureOptions& o, const std::string& v) {
         o.visaLibrary = v;
         return true;
     },
     OptionsOutcome::Run, nullptr},
    {"--duration", Value::Required, "SECONDS", "capture for this long (default: until Ctrl-C)",
     [](CaptureOptions& o, const std::string& v) { return parseSeconds(v, &o.durationSeconds); },
     OptionsOutcome::Run, "a number of seconds above 0"},
    {"--samples", Value::Required, "N", "take N samples",
     [](CaptureOptions& o, const std::string& v) { return parseCount(v, &o.samples); }, OptionsOutcome::Run,
     "a whole number above 0"},
    {"--ports", Value::Required, "LIST", "ports to capture, as 0,4-5 (default: 0-5)",
     [](CaptureOptions& o, const std::string& v) { return parsePortList(v, &o.ports); }, OptionsOutcome::Run,
     "port numbers 0 to 5 and ranges, as 0,4-5"},
    {"--format", Value::Required, "vcd|csv", "file format (default: csv for a FILE ending .csv, else vcd)",
     [](CaptureOptions& o, const std::string& v) {
         if (v != "vcd" && v != "csv") return false;
         o.format = v == "csv" ? FileFormat::Csv : FileFormat::Vcd;
         o.formatGiven = true;
         return true;
     },
     OptionsOutcome::Run, "vcd or csv"},
    {"--vectors", Value::None, nullptr, "VCD: an 8-bit vector per port as well (some readers refuse them)",
     [](CaptureOptions& o, const std::string&) {
         o.vectors = true;
         return true;
     },
     OptionsOutcome::Run, nullptr},
    {"--change-limit", Value::Required, "N", "stop after storing N changes (default: 10000000)",
     [](CaptureOptions& o, const std::string& v) { return parseCount(v, &o.changeLimit); },
     OptionsOutcome::Run, "a whole number above 0"},
    {"-o", Value::Required, "FILE", "write the capture to FILE",
     [](CaptureOptions& o, const std::string& v) {
         o.output = v;
         return true;
     },
     OptionsOutcome::Run, nullptr},
    {"--help", Value::None, nullptr, "show this text and exit", nullptr, OptionsOutcome::ShowHelp, nullptr},
    {"--version", Value::None, nullptr, "show the version and exit", nullptr, OptionsOutcome::ShowVersion,
     nullptr},
};

const OptionRow* findOption(const std::string& name)
{
    for (const OptionRow& row : kOptions)
        if (name == row.name) return &row;
    return nullptr;
}

OptionsOutcome refuse(std::string* message, const std::string& text)
{
    *message = "qdiocapture: " + text;
    return OptionsOutcome::Refused;
}

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

OptionsOutcome parseCaptureOptions(int argc, const char* const* argv, CaptureOptions* options,
                                   std::string* message)
{
    message->clear();
    bool durationGiven = false, samplesGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i] ? argv[i] : "";
        const std::size_t equals = word.find('=');
        const bool inlineValue = word.rfind("--", 0) == 0 && equals != std::string::npos;
        const std::string name = inlineValue ? word.substr(0, equals) : word;
        const OptionRow* option = findOption(name);
        if (option == nullptr) return refuse(message, "unknown option '" + word + "'");

        std::string value;
        if (option->value == Value::None) {
            if (inlineValue) return refuse(message, name + " takes no value");
        } else if (inlineValue) {
            value = word.substr(equals + 1);
            if (value.empty()) return refuse(message, name + " needs a non-empty " + option->valueName);
        } else if (option->value == Value::Required) {
            if (i + 1 >= argc) return refuse(message, name + " needs a " + option->valueName);
            value = argv[++i] ? argv[i] : "";
            if (value.empty()) return refuse(message, name + " needs a non-empty " + option->valueName);
        }
        if (option->outcome != OptionsOutcome::Run) return option->outcome;
        if (!option->apply(*options, value))
            return refuse(message, name + " '" + value + "': not " + option->valueRule);
        durationGiven |= name == "--duration";
        samplesGiven |= name == "--samples";
    }
    if (durationGiven && samplesGiven) return refuse(message, "--duration and --samples exclude each other");
    if (options->output.empty()) return refuse(message, "no output file: give -o FILE");
    if (!options->formatGiven && endsWith(options->output, ".csv")) options->format = FileFormat::Csv;
    if (options->vectors && options->format != FileFormat::Vcd) return refuse(message, "--vectors is for VCD files");
    return OptionsOutcome::Run;
}

std::string captureUsage()
{
    constexpr std::size_t kHelpColumn = 24;
    std::string usage =
        "Usage: qdiocapture [--simulate[=FILE]] [--resource NAME] [--visa-library PATH]\n"
        "                   [--duration SECONDS | --samples N] [--ports LIST] [--format vcd|csv] -o FILE\n"
        "Records the ports of a QD7210R digital I/O module over time, as value changes,\n"
        "without resetting or otherwise disturbing the module. Ctrl-C ends the capture\n"
        "and writes the file.\n"
        "\n";
    for (const OptionRow& row : kOptions) {
        std::string head = std::string("  ") + row.name;
        if (row.value == Value::OnlyInline) head += std::string("[=") + row.valueName + "]";
        else if (row.valueName != nullptr) head += std::string(" ") + row.valueName;
        head.resize(std::max(head.size() + 1, kHelpColumn), ' ');
        if (head.size() > kHelpColumn) head += "\n" + std::string(kHelpColumn, ' ');
        usage += head + row.help + "\n";
    }
    return usage;
}

}  // namespace capture
