// SPDX-License-Identifier: MIT
// The command line of every qdio program, parsed by glibc's getopt_long as GNU
// programs parse theirs: "--name VALUE" and "--name=VALUE" for a required value,
// only "--name=VALUE" for an optional one, unambiguous abbreviations of long names,
// short options where a program gives them (-h, -o FILE), "--" ending the options.
// A program describes its options as a table; nothing here prints, the program's
// main shows what the parse returns (finishCommandLine does the usual).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cli {

enum class Value { None, Required, Optional };

struct Option {
    const char* name;  // the long name without "--"
    char shortName;    // 0: none
    Value value;
    const char* valueName;  // "FILE", shown in the usage and the refusals; nullptr for Value::None
    const char* help;       // lines separated by '\n'
    // Takes the option's value ("" for Value::None and an optional value not given);
    // false refuses it, the message naming `valueRule`.
    std::function<bool(const std::string& value)> apply;
    const char* valueRule = nullptr;  // "a whole number above 0": what a refused value must be
};

struct Program {
    const char* name;             // "qdiopanel"
    const char* synopsis;         // after "Usage: NAME ", e.g. "[OPTION]..."
    const char* description;      // the lines between the usage line and the options
    std::vector<Option> options;  // -h/--help and --version are added by the parse
    // Pairs of long names that exclude each other.
    std::vector<std::pair<const char*, const char*>> exclusive;
};

enum class Outcome {
    Run,          // every option applied
    ShowHelp,     // print usage() to standard output, exit 0
    ShowVersion,  // print versionText() to standard output, exit 0
    Refused,      // print the message and the usage to standard error, exit kRefused
};

inline constexpr int kRefused = 2;  // exit status of a command line that is refused

// Parses argv[1..argc-1] (argv itself is left as it is). The whole line must hold:
// an unknown or ambiguous option, a missing or empty value, a value given to an
// option that takes none, a value an option's apply refuses, a stray argument and
// two options that exclude each other are refused, whatever else the line asks,
// with "NAME: why" in `message`; --help and --version are answered only then, in
// that order. Not reentrant (getopt's state is the process's).
Outcome parse(const Program& program, int argc, const char* const* argv, std::string* message);

// "Usage: NAME SYNOPSIS", the description, one row per option.
std::string usage(const Program& program);

// "NAME VERSION", then the licence, as --version prints it.
std::string versionText(const char* programName);

// What a program's main does with a parse other than Run: prints the help, the
// version or the refusal with the usage, and gives the exit status; nothing for Run.
std::optional<int> finishCommandLine(const Program& program, Outcome outcome, const std::string& message);

}  // namespace cli
