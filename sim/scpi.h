// SPDX-License-Identifier: MIT
// The SCPI layer shared by every simulated instrument: the command table row,
// the context a handler runs in, keyword tables and the error table.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

class Instrument;

// A keyword written with its short form in upper case ("IMMediate", "NONE").
struct Keyword {
    const char* pattern;
    int value;
};
using KeywordTable = std::vector<Keyword>;

// The short upper-case form the module answers with ("IMM" for "IMMediate").
std::string shortForm(const char* pattern);
// Long or short form, any case; mixed forms do not match.
bool keywordMatches(const char* pattern, const std::string& word);
// The pattern of `value` in `table`, or nullptr.
const char* keywordOf(const KeywordTable& table, int value);

// One parsed message unit being executed.
struct CommandContext {
    Instrument& instrument;
    std::vector<std::string> parameters;
    std::vector<std::string>& replies;  // one entry per query answered in this message
    bool failed = false;

    void fail(int errorCode);
    void answer(std::string reply) { replies.push_back(std::move(reply)); }

    // Each checks, queues the SCPI error and returns false on a bad parameter.
    bool expectCount(size_t minimum, size_t maximum);
    bool number(size_t index, long minimum, long maximum, long* value);
    bool boolean(size_t index, bool* value);
    bool keyword(size_t index, const KeywordTable& table, int* value);
};

// A command header pattern taken apart: its keywords in long form as written
// ("ENABle"), which of them are optional ("[:NEXT]"), a query ("?" at the end), a
// common command ("*" at the start).
struct HeaderPattern {
    std::vector<std::string> longForms;
    std::vector<bool> optional;
    bool query = false;
    bool common = false;
};
HeaderPattern parseHeaderPattern(const std::string& text);

// One row of the command table: the header with long/short forms written once
// ("SOURce:DATA:ENABle", "SYSTem:ERRor[:NEXT]?") and what it does. Query rows end "?".
// The pattern is taken apart once, when the row is made, not for every message.
struct ScpiCommand {
    ScpiCommand(std::string headerPattern, std::function<void(CommandContext&)> run)
        : pattern(std::move(headerPattern)), handler(std::move(run)), header(parseHeaderPattern(pattern))
    {
    }
    std::string pattern;
    std::function<void(CommandContext&)> handler;
    HeaderPattern header;
};

// Runs `message` against `commands` on `instrument`: returns the replies of its
// queries joined with ";" and ended with "\n", or "" when none was answered.
std::string executeMessage(Instrument& instrument, const std::vector<ScpiCommand>& commands,
                           const std::string& message);

// The text of an error number: its own, else its class's ("Command error" for -150),
// else "Error".
const char* scpiErrorText(int code);
// The standard event status bit an error sets, by its range (0 for none).
unsigned eventBitOfError(int code);

// Standard SCPI error numbers used by the parser and handlers.
namespace scpi_error {
inline constexpr int kInvalidCharacter = -101;
inline constexpr int kSyntax = -102;
inline constexpr int kInvalidSeparator = -103;
inline constexpr int kDataType = -104;
inline constexpr int kParameterNotAllowed = -108;
inline constexpr int kMissingParameter = -109;
inline constexpr int kUndefinedHeader = -113;
inline constexpr int kDataOutOfRange = -222;
inline constexpr int kIllegalParameterValue = -224;
inline constexpr int kQueueOverflow = -350;
inline constexpr int kQueryInterrupted = -410;
inline constexpr int kQueryUnterminated = -420;
}  // namespace scpi_error

}  // namespace sim
