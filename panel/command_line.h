// The program's command line: one table of options, parsed before the toolkit
// starts. Nothing here shows anything; the entry point prints what it returns.
#pragma once

#include <string>

struct CommandLine {
    bool simulate = false;
    std::string chassisFile;  // --simulate=FILE; empty: the built-in chassis
    std::string visaLibrary;  // empty: the platform's library by its standard names
    std::string screenshot;   // empty: run interactively
    bool visaInfo = false;    // print the VISA library report and exit
    std::string resource;     // empty: connect to the first module found
    std::string traceFile;    // empty: the trace only in memory
};

enum class CommandLineOutcome {
    Run,          // start the panel with the options parsed
    ShowHelp,     // print commandLineUsage() to standard output, exit 0
    ShowVersion,  // print the version, exit 0
    Refused,      // print the message and the usage to standard error, exit 2
};

constexpr int kCommandLineRefused = 2;  // exit status of a refused command line

// Parses argv[1..argc-1]. An option that takes a value accepts "--name VALUE" and
// "--name=VALUE" (an optional value only the second form); an empty value, a missing value, a value given to an option that
// takes none, and an unknown option are refused with a message in `message`.
CommandLineOutcome parseCommandLine(int argc, const char* const* argv, CommandLine* line, std::string* message);

// "Usage: ..." with one line per option, made from the same table.
std::string commandLineUsage();
