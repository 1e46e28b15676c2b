#include "command_line.h"

#include <algorithm>

namespace {

enum class Value { None, Required, Optional };  // Optional: only as --name=VALUE

struct OptionRow {
    const char* name;
    Value value;
    const char* valueName;  // shown in the usage; nullptr when the option takes none
    const char* help;
    void (*apply)(CommandLine& line, const std::string& value);  // for outcome Run
    CommandLineOutcome outcome;  // anything but Run ends the parse with it
};

const OptionRow kOptions[] = {
    {"--simulate", Value::Optional, "[=FILE]",
     "run against the built-in simulated chassis, or the one\n"
     "described in the JSON file FILE",
     [](CommandLine& line, const std::string& value) {
         line.simulate = true;
         line.chassisFile = value;
     },
     CommandLineOutcome::Run},
    {"--visa-library", Value::Required, "PATH", "bind to this VISA shared library",
     [](CommandLine& line, const std::string& value) { line.visaLibrary = value; }, CommandLineOutcome::Run},
    {"--screenshot", Value::Required, "PATH",
     "after start-up save the main panel as a PNG image and exit;\n"
     "messages go to standard error instead of a box",
     [](CommandLine& line, const std::string& value) { line.screenshot = value; }, CommandLineOutcome::Run},
    {"--resource", Value::Required, "NAME",
     "connect at start-up to this VISA resource instead of the\n"
     "first QD7210R found",
     [](CommandLine& line, const std::string& value) { line.resource = value; }, CommandLineOutcome::Run},
    {"--trace", Value::Required, "FILE", "append a line per VISA call to FILE from start-up",
     [](CommandLine& line, const std::string& value) { line.traceFile = value; }, CommandLineOutcome::Run},
    {"--visa-info", Value::None, nullptr,
     "print the VISA libraries tried, the one used and the resources\n"
     "it finds, then exit (status 1 when no library could be loaded)",
     [](CommandLine& line, const std::string&) { line.visaInfo = true; }, CommandLineOutcome::Run},
    {"--help", Value::None, nullptr, "show this text and exit", nullptr, CommandLineOutcome::ShowHelp},
    {"--version", Value::None, nullptr, "show the version and exit", nullptr, CommandLineOutcome::ShowVersion},
};

const OptionRow* findOption(const std::string& name)
{
    for (const OptionRow& row : kOptions) {
        if (name == row.name) return &row;
    }
    return nullptr;
}

CommandLineOutcome refuse(std::string* message, const std::string& text)
{
    *message = "qdiopanel: " + text;
    return CommandLineOutcome::Refused;
}

}  // namespace

CommandLineOutcome parseCommandLine(int argc, const char* const* argv, CommandLine* line, std::string* message)
{
    message->clear();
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
        } else if (option->value == Value::Optional) {
            value = inlineValue ? word.substr(equals + 1) : "";
            if (inlineValue && value.empty()) return refuse(message, name + "= needs a file name");
        } else {
            if (inlineValue) {
                value = word.substr(equals + 1);
            } else if (i + 1 < argc) {
                value = argv[++i] ? argv[i] : "";
            } else {
                return refuse(message, name + " needs a " + option->valueName);
            }
            if (value.empty()) return refuse(message, name + " needs a non-empty " + option->valueName);
        }
        if (option->outcome != CommandLineOutcome::Run) return option->outcome;
        option->apply(*line, value);
    }
    return CommandLineOutcome::Run;
}

std::string commandLineUsage()
{
    constexpr std::size_t kHelpColumn = 24;
    std::string usage =
        "Usage: qdiopanel [OPTION]...\n"
        "Soft front panel of the QD7210R 48-channel digital I/O module.\n"
        "\n";
    for (const OptionRow& row : kOptions) {
        std::string head = std::string("  ") + row.name;
        if (row.valueName != nullptr) head += (row.value == Value::Optional ? "" : " ") + std::string(row.valueName);
        head.resize(std::max(head.size() + 1, kHelpColumn), ' ');
        std::string help = row.help;
        for (std::size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1)) {
            help.insert(at + 1, kHelpColumn, ' ');
        }
        usage += head + help + "\n";
    }
    return usage;
}
