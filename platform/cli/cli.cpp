// SPDX-License-Identifier: MIT
#include "cli.h"

#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

namespace cli {
namespace {

// getopt_long's value of an option given by its long name only: above every char.
constexpr int kLongOnlyBase = 256;
// What getopt_long returns for a word that is not an option, with "-" leading the
// short options: each stray argument comes back in its place on the line.
constexpr int kStrayArgument = 1;

// The program's options and the two every program has, in the order of the usage.
std::vector<Option> allOptions(const Program& program)
{
    // The two common options go after the program's own, which keeps the index of each of those
    // the same here as in `program.options`.
    std::vector<Option> options = program.options;
    options.push_back({"help", 'h', Value::None, nullptr, "show this text and exit", nullptr});
    options.push_back({"version", 0, Value::None, nullptr, "show the version and the licence and exit", nullptr});
    return options;
}

// An option with the letter 'o' gets 111, its character code; one without a letter at index 3 gets
// 256 + 3 = 259. The cast keeps a letter above 127 from turning negative and colliding with
// getopt_long's -1.
int getoptValue(const Option& option, std::size_t index)
{
    return option.shortName != 0 ? static_cast<unsigned char>(option.shortName)
                                 : kLongOnlyBase + static_cast<int>(index);
}

// The reverse of getoptValue(). It must be given the same list in the same order, since the value
// of a long-only option is built from its index.
std::optional<std::size_t> findByValue(const std::vector<Option>& options, int value)
{
    for (std::size_t i = 0; i < options.size(); ++i)
        if (getoptValue(options[i], i) == value) return i;
    return std::nullopt;
}

std::optional<std::size_t> findByName(const std::vector<Option>& options, const char* name)
{
    for (std::size_t i = 0; i < options.size(); ++i)
        if (std::strcmp(options[i].name, name) == 0) return i;
    return std::nullopt;
}

// The options a word such as "--s" or "--s=x" abbreviates.
std::string optionsStartingWith(const std::vector<Option>& options, const std::string& word)
{
    // Cuts the leading "--" and everything from '=' on: in "--s=x" the '=' is at 3, so one
    // character is taken and the prefix is "s". The word must have at least two characters, or
    // substr() throws.
    const std::string prefix = word.substr(2, word.find('=') == std::string::npos ? std::string::npos
                                                                                  : word.find('=') - 2);
    std::string names;
    for (const Option& option : options) {
        if (std::strncmp(option.name, prefix.c_str(), prefix.size()) != 0) continue;
        // The separator matters beyond looks: parse() takes a comma in the result as the sign that
        // more than one option matched.
        names += (names.empty() ? "" : ", ") + std::string("--") + option.name;
    }
    return names;
}

int hasArgument(Value value)
{
    switch (value) {
    case Value::None: return no_argument;
    case Value::Required: return required_argument;
    case Value::Optional: return optional_argument;
    }
    return no_argument;
}

// The option as the user wrote it: its long name, or its letter for "-o" and "-vo".
std::string spelling(const Option& option, const char* word)
{
    if (option.shortName != 0 && std::strncmp(word, "--", 2) != 0) return std::string("-") + option.shortName;
    return std::string("--") + option.name;
}

// Each refusal in parse() goes through here, and parse() clears the message at its start, so the
// text is non-empty exactly when the outcome is Refused.
Outcome refuse(const Program& program, std::string* message, const std::string& why)
{
    *message = std::string(program.name) + ": " + why;
    return Outcome::Refused;
}

}  // namespace

// Words are handled from left to right and the first bad one ends the parse. Each option's `apply`
// runs as soon as the option is read, so what earlier options set stays set when a later word is
// refused. Help and version are decided only after the whole line has passed: "--help extra" is
// refused.
Outcome parse(const Program& program, int argc, const char* const* argv, std::string* message)
{
    message->clear();
    // This list must stay unchanged until the end of the parse: the getopt_long table borrows its
    // names, `optionalValueHint` points into it, and `given` shares its indexes.
    const std::vector<Option> options = allOptions(program);
    std::vector<struct option> longOptions;
    std::string shortOptions = "-:";  // strays in place; ':' for a missing value
    for (std::size_t i = 0; i < options.size(); ++i) {
        const Option& option = options[i];
        // With a null flag pointer getopt_long returns the last field, so an option arrives as the
        // same number whether it was written by name or by letter.
        longOptions.push_back({option.name, hasArgument(option.value), nullptr, getoptValue(option, i)});
        if (option.shortName == 0) continue;
        // One colon after a letter asks for a value and two allow one: 'o' with a required value
        // and 'v' with an optional one give "o:v::".
        shortOptions += option.shortName;
        if (option.value == Value::Required) shortOptions += ':';
        if (option.value == Value::Optional) shortOptions += "::";
    }
    // getopt_long finds the end of the table by this all-zero entry.
    longOptions.push_back({nullptr, 0, nullptr, 0});

    // getopt_long reorders the words it is given, so it gets a copy; it never
    // writes to the words themselves.
    std::vector<char*> words;
    words.reserve(static_cast<std::size_t>(argc) + 1);
    for (int i = 0; i < argc; ++i) words.push_back(const_cast<char*>(argv[i] != nullptr ? argv[i] : ""));
    words.push_back(nullptr);

    std::vector<bool> given(options.size(), false);
    const Option* optionalValueHint = nullptr;  // the last option given without its optional value
    optind = 0;                                 // a fresh parse, also after an earlier one
    // Keeps getopt_long from printing its own messages; the wording is made below and handed to
    // the caller.
    opterr = 0;
    for (;;) {
        int longIndex = -1;
        const int got = getopt_long(argc, words.data(), shortOptions.c_str(), longOptions.data(), &longIndex);
        // Also the result at a bare "--"; the words after it are left unread and are dealt with
        // below the loop.
        if (got == -1) break;
        const char* const lastWord = words[static_cast<std::size_t>(optind - 1)];
        const char* word = lastWord != nullptr ? lastWord : "";
        if (got == kStrayArgument) {
            std::string why = std::string("stray argument '") + optarg + "'";
            if (optionalValueHint != nullptr)
                why += std::string(" (--") + optionalValueHint->name + " takes its " + optionalValueHint->valueName +
                       " only as --" + optionalValueHint->name + "=" + optionalValueHint->valueName + ")";
            return refuse(program, message, why);
        }
        // The hint lasts only for the word directly after the option. For an option "log" with the
        // value name FILE, "--log x" is refused with the advice to write --log=FILE.
        optionalValueHint = nullptr;
        if (got == '?') {
            // '?' stands for three mistakes. For a value given to an option that takes none,
            // optopt is that option's number, so it is found in the list; for an unknown letter it
            // is that letter; for an unknown or ambiguous long name it is 0. The lookup must come
            // before the letter is printed, since a number from 256 up is no character.
            const auto known = optopt != 0 ? findByValue(options, optopt) : std::nullopt;
            if (known) return refuse(program, message, "--" + std::string(options[*known].name) + " takes no value");
            if (optopt != 0) return refuse(program, message, std::string("unknown option '-") + char(optopt) + "'");
            const std::string candidates = optionsStartingWith(options, word);
            if (std::strncmp(word, "--", 2) == 0 && candidates.find(',') != std::string::npos)
                return refuse(program, message, std::string("option '") + word + "' is ambiguous: " + candidates);
            return refuse(program, message, std::string("unknown option '") + word + "'");
        }
        // For a missing value `got` is only the ':' marker, and the option's number is in optopt.
        const auto index = findByValue(options, got == ':' ? optopt : got);
        if (!index) return refuse(program, message, std::string("unknown option '") + word + "'");
        const Option& option = options[*index];
        const std::string name = spelling(option, word);
        if (got == ':') return refuse(program, message, name + " needs a " + option.valueName);
        // Refused ahead of `apply`, so an empty string passed there can only mean that no value
        // was written.
        if (optarg != nullptr && optarg[0] == '\0')
            return refuse(program, message, name + " needs a non-empty " + option.valueName);
        if (option.value == Value::Optional && optarg == nullptr) optionalValueHint = &option;
        given[*index] = true;
        const std::string value = optarg != nullptr ? optarg : "";
        // An option without `apply`, such as help or version, is merely marked as given.
        if (option.apply && !option.apply(value)) {
            std::string why = name;
            why.append(" '").append(value).append("': not ").append(option.valueRule ? option.valueRule
                                                                                     : "a usable value");
            return refuse(program, message, why);
        }
    }
    // What is left here stood after "--". No program takes plain arguments, so the first such word
    // is refused like any other stray.
    if (optind < argc)
        return refuse(program, message,
                      std::string("stray argument '") + words[static_cast<std::size_t>(optind)] + "'");
    // Checked after the loop, so the order on the line does not matter; both options have been
    // applied by then. A pair naming an option that is not in the list has no effect.
    for (const auto& [first, second] : program.exclusive) {
        const auto a = findByName(options, first), b = findByName(options, second);
        if (a && b && given[*a] && given[*b])
            return refuse(program, message, std::string("--") + first + " and --" + second + " exclude each other");
    }
    const auto wasGiven = [&](const char* name) {
        const auto found = findByName(options, name);
        return found && given[*found];
    };
    // Help wins when both are given, whichever came first.
    if (wasGiven("help")) return Outcome::ShowHelp;
    if (wasGiven("version")) return Outcome::ShowVersion;
    return Outcome::Run;
}

std::string usage(const Program& program)
{
    constexpr std::size_t kHelpColumn = 28;
    std::string text = std::string("Usage: ") + program.name + " " + program.synopsis + "\n" + program.description;
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += "\n";
    for (const Option& option : allOptions(program)) {
        std::string head = option.shortName != 0 ? std::string("  -") + option.shortName + ", " : std::string(6, ' ');
        head += std::string("--") + option.name;
        if (option.value == Value::Optional) head += std::string("[=") + option.valueName + "]";
        if (option.value == Value::Required) head += std::string(" ") + option.valueName;
        head += "  ";
        // The head already ends in two blanks, so up to 26 visible characters fit beside the help.
        // "  -h, --help" with its blanks is 14 long and is padded to 28; a longer head keeps its
        // own line and the help starts on the next.
        if (head.size() > kHelpColumn)
            head += "\n" + std::string(kHelpColumn, ' ');
        else
            head.resize(kHelpColumn, ' ');
        std::string help = option.help;
        // Indents the further lines of a help text to the same column. Each search resumes after
        // the newline just handled, so the inserted blanks do not stop it from moving on.
        for (std::size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1))
            help.insert(at + 1, kHelpColumn, ' ');
        text += head + help + "\n";
    }
    return text;
}

std::string versionText(const char* programName)
{
    return std::string(programName) + " " + QD_PROJECT_VERSION +
           "\n"
           "Copyright 2026 The QD7210R driver developers\n"
           "Licence: MIT <https://opensource.org/licenses/MIT>\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

// No value means the program should go on; otherwise the number is its exit status. Help and
// version were asked for, so they go to standard output with 0, while a refusal goes to standard
// error together with the usage.
std::optional<int> finishCommandLine(const Program& program, Outcome outcome, const std::string& message)
{
    switch (outcome) {
    case Outcome::Run: return std::nullopt;
    case Outcome::ShowHelp: std::fputs(usage(program).c_str(), stdout); return 0;
    case Outcome::ShowVersion: std::fputs(versionText(program.name).c_str(), stdout); return 0;
    case Outcome::Refused: std::fprintf(stderr, "%s\n%s", message.c_str(), usage(program).c_str()); return kRefused;
    }
    // Reached only by a value outside the enumeration, which is treated as a refusal so that the
    // program does not run on it.
    return kRefused;
}

}  // namespace cli
