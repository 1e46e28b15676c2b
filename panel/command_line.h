// SPDX-License-Identifier: MIT
// The program's command line: one table of options on the programs' shared
// command-line layer, parsed before the toolkit starts.
#pragma once

#include <optional>
#include <string>

#include "cli.h"
#include "qdio.h"

struct CommandLine {
    bool simulate = false;
    std::string chassisFile;               // --simulate=FILE; empty: the built-in chassis
    std::string visaLibrary;               // empty: the platform's library by its standard names
    std::string screenshot;                // empty: run interactively
    bool visaInfo = false;                 // print the VISA library report and exit
    std::string resource;                  // empty: connect to the first module found
    std::string traceFile;                 // empty: the trace only in memory
    std::optional<ViInt32> readinessMode;  // --readiness; nullopt: the driver's choice
    bool server = false;                   // --server[=ADDRESS]: the chassis a qdioserver serves
    std::string serverAddress;             // "" the default address
    bool attach = false;                   // connect without the reset or anything else that changes the module
};

using CommandLineOutcome = cli::Outcome;

constexpr int kCommandLineRefused = cli::kRefused;  // exit status of a refused command line

// Parses argv[1..argc-1] as cli::parse does; a refusal's reason goes into `message`.
CommandLineOutcome parseCommandLine(int argc, const char* const* argv, CommandLine* line, std::string* message);

// "Usage: ..." with one line per option, made from the same table.
std::string commandLineUsage();

// Prints the help, the version or the refusal and gives the exit status; nothing for Run.
std::optional<int> finishCommandLine(CommandLineOutcome outcome, const std::string& message);
