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

// Every SCPI error the simulated instruments know: its name in scpi_error, its
// standard number and the text SYSTem:ERRor? gives with it. A class's head (-100,
// -200, ...) also names the numbers of its class that have no row of their own.
#define SIM_SCPI_ERRORS(ROW)                                         \
    ROW(kNone, 0, "No error")                                        \
    ROW(kCommand, -100, "Command error")                             \
    ROW(kInvalidCharacter, -101, "Invalid character")                \
    ROW(kSyntax, -102, "Syntax error")                               \
    ROW(kInvalidSeparator, -103, "Invalid separator")                \
    ROW(kDataType, -104, "Data type error")                          \
    ROW(kParameterNotAllowed, -108, "Parameter not allowed")         \
    ROW(kMissingParameter, -109, "Missing parameter")                \
    ROW(kCommandHeader, -110, "Command header error")                \
    ROW(kUndefinedHeader, -113, "Undefined header")                  \
    ROW(kHeaderSuffixOutOfRange, -114, "Header suffix out of range") \
    ROW(kExecution, -200, "Execution error")                         \
    ROW(kParameter, -220, "Parameter error")                         \
    ROW(kSettingsConflict, -221, "Settings conflict")                \
    ROW(kDataOutOfRange, -222, "Data out of range")                  \
    ROW(kIllegalParameterValue, -224, "Illegal parameter value")     \
    ROW(kDeviceSpecific, -300, "Device-specific error")              \
    ROW(kQueueOverflow, -350, "Queue overflow")                      \
    ROW(kQuery, -400, "Query error")                                 \
    ROW(kQueryInterrupted, -410, "Query INTERRUPTED")                \
    ROW(kQueryUnterminated, -420, "Query UNTERMINATED")              \
    ROW(kQueryDeadlocked, -430, "Query DEADLOCKED")

namespace scpi_error {
#define SIM_SCPI_ERROR_CONSTANT(name, code, text) inline constexpr int name = code;
SIM_SCPI_ERRORS(SIM_SCPI_ERROR_CONSTANT)
#undef SIM_SCPI_ERROR_CONSTANT
}  // namespace scpi_error

}  // namespace sim
