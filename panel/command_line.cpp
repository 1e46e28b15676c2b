// SPDX-License-Identifier: MIT
#include "command_line.h"

#include "readiness_names.h"

namespace {

// The panel's options; `line` receives what they set (nullptr: only for the usage).
cli::Program panelProgram(CommandLine* line)
{
    // Makes the handler for an option that just stores its text: set(&CommandLine::traceFile)
    // called with "a.log" leaves "a.log" in line->traceFile. Both lambdas capture by value,
    // because the handlers are used after this function has returned. They accept every value,
    // including an empty one.
    auto set = [line](std::string CommandLine::*field) {
        return [line, field](const std::string& value) {
            line->*field = value;
            return true;
        };
    };
    // Building the table only copies the line pointer into the handlers; none of them runs here.
    // That is why a null line is allowed, as long as no handler of such a table is ever called.
    return cli::Program{
        "qdiopanel",
        "[OPTION]...",
        "Soft front panel of the QD7210R 48-channel digital I/O module.\n",
        {
            {"simulate", 0, cli::Value::Optional, "FILE",
             "run against the built-in simulated chassis, or the one\n"
             "described in the JSON file FILE",
             [line](const std::string& value) {
                 // The flag is separate from the file name because an empty chassisFile cannot
                 // tell a bare --simulate from no option at all.
                 line->simulate = true;
                 line->chassisFile = value;
                 return true;
             }},
            {"visa-library", 0, cli::Value::Required, "PATH", "bind to this VISA shared library",
             set(&CommandLine::visaLibrary)},
            {"screenshot", 0, cli::Value::Required, "PATH",
             "after start-up save the main panel as a PNG image and exit;\n"
             "messages go to standard error instead of a box",
             set(&CommandLine::screenshot)},
            {"resource", 0, cli::Value::Required, "NAME",
             "connect at start-up to this VISA resource instead of the\n"
             "first QD7210R found",
             set(&CommandLine::resource)},
            {"trace", 0, cli::Value::Required, "FILE", "append a line per VISA call to FILE from start-up",
             set(&CommandLine::traceFile)},
            {"readiness", 0, cli::Value::Required, "MODE",
             "wait for the module as fast as it answers (immediate), or\n"
             "1 ms before every register read (paced, the default)",
             [line](const std::string& value) {
                 ViInt32 mode = QDIO_READINESS_PACED;
                 // An unknown name returns false before readinessMode is touched, so it stays
                 // nullopt. The starting value of mode is therefore never stored because of a bad
                 // name.
                 if (!qdio::readinessModeOfName(value.c_str(), &mode)) return false;
                 line->readinessMode = mode;
                 return true;
             },
             "immediate or paced"},
            {"server", 0, cli::Value::Optional, "ADDRESS",
             "use the chassis a qdioserver serves (at ADDRESS, unix:PATH, or\n"
             "the default socket), beside its other programs; implies --attach",
             [line](const std::string& value) {
                 // Attach is set here as well, so the rest of the program can test that one field.
                 // No handler clears it, so the order of --server and --attach does not matter.
                 line->server = true;
                 line->serverAddress = value;
                 line->attach = true;
                 return true;
             }},
            {"attach", 0, cli::Value::None, nullptr,
             "connect without the reset, and without anything else that\n"
             "changes the module, to watch a module another program uses",
             [line](const std::string&) {
                 line->attach = true;
                 return true;
             }},
            {"visa-info", 0, cli::Value::None, nullptr,
             "print the VISA libraries tried, the one used and the resources\n"
             "it finds, then exit (status 1 when no library could be loaded)",
             [line](const std::string&) {
                 line->visaInfo = true;
                 return true;
             }},
        },
        // The simulated chassis is the back end instead of any library.
        {{"simulate", "visa-library"}, {"server", "simulate"}, {"server", "visa-library"}},
    };
}

}  // namespace

// The handlers write straight into *line during the parse, so it must be a valid object. Fields
// whose options are absent keep the values they had on entry.
CommandLineOutcome parseCommandLine(int argc, const char* const* argv, CommandLine* line, std::string* message)
{
    return cli::parse(panelProgram(line), argc, argv, message);
}

// Needs the option names and help texts only, hence the null line.
std::string commandLineUsage() { return cli::usage(panelProgram(nullptr)); }

// Takes the outcome and message that parseCommandLine gave. The table is built anew with a null
// line, since the options have been handled by then and only its texts are needed.
std::optional<int> finishCommandLine(CommandLineOutcome outcome, const std::string& message)
{
    return cli::finishCommandLine(panelProgram(nullptr), outcome, message);
}
