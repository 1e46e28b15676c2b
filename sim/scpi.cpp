// SPDX-License-Identifier: MIT
// The SCPI parser: program messages split into units at ";" (outside quotes),
// headers resolved against the current path, matched against the command table,
// parameters split at "," and blanks.
#include "scpi.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "chassis.h"

namespace sim {
namespace {

// Runs SCPI text against a command table. executeMessage cuts the text into units, parses each
// into a header and parameters, completes the header with the current path, finds a matching row
// and calls its handler with a CommandContext. Handlers read parameters and add replies through
// that context, and the replies of one message are joined into one line. An error in parsing,
// lookup or a handler's fail() is queued on the instrument and drops the rest of that message,
// while replies gathered before it are still returned.
struct ErrorRow {
    int code;
    const char* text;
};

// Expanded from the same list as the scpi_error constants, so an error added there gets its
// constant, number and text together.
const ErrorRow kErrorTable[] = {
#define SIM_SCPI_ERROR_ROW(name, code, text) {scpi_error::name, text},
    SIM_SCPI_ERRORS(SIM_SCPI_ERROR_ROW)
#undef SIM_SCPI_ERROR_ROW
};

// IEEE 488.2 error classes: the numbers from head down to head - 99 set one event
// status bit, and one the table above lacks is named by its head's text.
struct ErrorClass {
    // The class's highest number; its range runs downward from here. Each head needs a row in
    // kErrorTable, because scpiErrorText uses that text for numbers without a row.
    int head;
    unsigned eventBit;
};

const ErrorClass kErrorClasses[] = {
    {scpi_error::kCommand, 0x20},
    {scpi_error::kExecution, 0x10},
    {scpi_error::kDeviceSpecific, 0x08},  // device-dependent error
    {scpi_error::kQuery, 0x04},
};

// The ranges do not overlap, so row order is free: -199 is <= -100 and > -200, hence a command
// error, while -200 fails the second test and matches the next row. Numbers above -100 or below
// -499 give nullptr.
const ErrorClass* classOfError(int code)
{
    for (const ErrorClass& errorClass : kErrorClasses)
        if (code <= errorClass.head && code > errorClass.head - 100) return &errorClass;
    return nullptr;
}

const char* tableText(int code)
{
    for (const ErrorRow& row : kErrorTable)
        if (row.code == code) return row.text;
    return nullptr;
}

// IEEE 488.2 white space: every byte up to the blank except the newline, which ends a message.
bool isBlank(unsigned char c) { return c <= ' ' && c != '\n'; }

std::string upper(std::string text)
{
    // toupper is defined only for unsigned char values and EOF, so a byte above 127 must not reach
    // it as a negative char.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}


// Matches recursively, trying an optional keyword first as left out, then as typed. For
// "SYSTem:ERRor[:NEXT]?", the nodes SYST, ERR succeed by skipping NEXT; with SYST, ERR, NEXT the
// skip leaves one node over and fails, so the second attempt consumes it.
bool nodesMatch(const HeaderPattern& pattern, size_t patternIndex, const std::vector<std::string>& nodes,
                size_t nodeIndex)
{
    // Must come first: it keeps the index valid for the lines below and rejects typed nodes left
    // over.
    if (patternIndex == pattern.longForms.size()) return nodeIndex == nodes.size();
    if (pattern.optional[patternIndex] && nodesMatch(pattern, patternIndex + 1, nodes, nodeIndex)) return true;
    return nodeIndex < nodes.size() && keywordMatches(pattern.longForms[patternIndex].c_str(), nodes[nodeIndex]) &&
           nodesMatch(pattern, patternIndex + 1, nodes, nodeIndex + 1);
}

struct Header {
    bool absolute = false;  // began with ":"
    bool common = false;    // "*IDN?" and its kind
    bool query = false;
    // Keywords as typed, without colons. A common header is a single node that keeps its "*".
    std::vector<std::string> nodes;
};

// 0 on success, else the SCPI error of a malformed header.
int parseHeader(const std::string& text, Header* header)
{
    std::string body = text;
    if (!body.empty() && body[0] == ':') {
        header->absolute = true;
        body.erase(0, 1);
    }
    if (!body.empty() && body.back() == '?') {
        header->query = true;
        body.pop_back();
    }
    if (!body.empty() && body[0] == '*') {
        header->common = true;
        body.erase(0, 1);
        for (const char character : body) {
            const auto c = static_cast<unsigned char>(character);
            // Common names hold letters only: the 1 in "*ID1" is a syntax error, an unprintable
            // byte an invalid character.
            if (!std::isalpha(c)) return std::isprint(c) ? scpi_error::kSyntax : scpi_error::kInvalidCharacter;
        }
        if (body.empty()) return scpi_error::kSyntax;
        // The star stays because parseHeaderPattern keeps it too. shortForm drops it, so "*IDN"
        // matches through the full upper-case pattern.
        header->nodes.push_back("*" + body);
        return 0;
    }
    std::string node;
    // The extra step at body.size() stores the last keyword. Empty keywords, as in "A::B", "A:" or
    // a lone "?", fail here, so success means at least one node; executeMessage relies on that
    // when it sets the path.
    for (size_t i = 0; i <= body.size(); ++i) {
        if (i == body.size() || body[i] == ':') {
            if (node.empty()) return scpi_error::kSyntax;
            header->nodes.push_back(node);
            node.clear();
            continue;
        }
        unsigned char c = static_cast<unsigned char>(body[i]);
        // The header text runs up to the first blank, so "OUTP,1" arrives here with its comma.
        if (c == ',' || c == ';') return scpi_error::kInvalidSeparator;
        if (c == '?' || c == '*' || c == '"' || c == '\'') return scpi_error::kSyntax;
        if (!std::isalnum(c) && c != '_') return scpi_error::kInvalidCharacter;
        if (node.empty() && !std::isalpha(c)) return scpi_error::kSyntax;
        node += static_cast<char>(c);
    }
    return 0;
}

// Splits at "," and blanks; a quoted string stays one parameter with its quotes.
// 0 on success, else the SCPI error.
int parseParameters(const std::string& text, std::vector<std::string>* parameters)
{
    size_t position = 0;
    bool expectValue = false;  // after a comma a value must follow
    while (position < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[position]);
        if (isBlank(c)) {
            ++position;
        } else if (c == ',') {
            // Refuses ",1" and "1,,2"; a trailing comma, as in "1,", is caught by the final
            // return.
            if (parameters->empty() || expectValue) return scpi_error::kSyntax;
            expectValue = true;
            ++position;
        } else if (c == '"' || c == '\'') {
            size_t end = position + 1;
            for (;;) {
                if (end >= text.size()) return scpi_error::kSyntax;  // unterminated string
                if (text[end] == static_cast<char>(c)) {
                    // In "a""b" the second quote is followed by another, so both are skipped and
                    // the scan ends at the fourth. The pair stays doubled in the stored parameter.
                    if (end + 1 < text.size() && text[end + 1] == static_cast<char>(c)) {
                        end += 2;  // a doubled quote stands for itself
                        continue;
                    }
                    break;
                }
                ++end;
            }
            parameters->push_back(text.substr(position, end + 1 - position));
            position = end + 1;
            expectValue = false;
        } else {
            size_t end = position;
            while (end < text.size() && !isBlank(static_cast<unsigned char>(text[end])) && text[end] != ',') ++end;
            parameters->push_back(text.substr(position, end - position));
            position = end;
            expectValue = false;
        }
    }
    return expectValue ? scpi_error::kSyntax : 0;
}

bool isQuoted(const std::string& parameter)
{
    // The first character is enough, since parseParameters refuses a string without its closing
    // quote.
    return !parameter.empty() && (parameter[0] == '"' || parameter[0] == '\'');
}

// <NRf>: optional sign, digits with an optional point, optional exponent.
bool parseDecimal(const std::string& text, double* value)
{
    // The form is checked by hand because strtod alone would also take "inf", "nan" and "0x10".
    // "1." and ".5" pass; "." and "1e" do not.
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        size_t exponentDigits = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++exponentDigits;
        if (exponentDigits == 0) return false;
    }
    if (i != text.size()) return false;
    *value = std::strtod(text.c_str(), nullptr);  // too large: +-HUGE_VAL, out of every range
    return !std::isnan(*value);
}

// Splits at ";" and newlines outside quotes. A newline ends a program message,
// so the path goes back to the root after it.
struct Unit {
    std::string text;
    bool startsMessage;
};

// "A 1;B?\nC" gives "A 1" (starts a message), "B?" (does not) and "C" (starts one). The result has
// at least one unit, and text ending in a newline yields a final empty one, which executeMessage
// accepts as an empty message.
std::vector<Unit> splitUnits(const std::string& message)
{
    std::vector<Unit> units;
    std::string current;
    bool startsMessage = true;
    char quote = 0;
    for (char c : message) {
        if (quote) {
            // A doubled quote needs no case of its own: the first closes the string and the second
            // reopens it at once, so no separator can slip between them.
            if (c == quote) quote = 0;
            current += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            current += c;
        } else if (c == ';' || c == '\n') {
            units.push_back({current, startsMessage});
            current.clear();
            startsMessage = (c == '\n');
        } else {
            current += c;
        }
    }
    units.push_back({current, startsMessage});
    return units;
}

std::string trimmed(const std::string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && isBlank(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && isBlank(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// The first matching row wins, so table order decides between overlapping patterns. A setting and
// its query need separate rows, as the query flag must agree.
const ScpiCommand* findCommand(const std::vector<ScpiCommand>& commands, const Header& header,
                               const std::vector<std::string>& nodes)
{
    for (const ScpiCommand& command : commands) {
        if (command.header.query != header.query || command.header.common != header.common) continue;
        if (nodesMatch(command.header, 0, nodes, 0)) return &command;
    }
    return nullptr;
}

// An empty list would still give a bare newline, so callers check for replies first.
std::string joinReplies(const std::vector<std::string>& replies)
{
    std::string joined;
    for (size_t i = 0; i < replies.size(); ++i) joined += (i ? ";" : "") + replies[i];
    return joined + "\n";
}

}  // namespace

std::string shortForm(const char* pattern)
{
    std::string form;
    for (const char* c = pattern; *c; ++c)
        if (std::isupper(static_cast<unsigned char>(*c)) || std::isdigit(static_cast<unsigned char>(*c))) form += *c;
    return form;
}

// For "IMMediate" both "imm" and "Immediate" match, but "IMMED" does not, being neither the short
// form nor the whole word.
bool keywordMatches(const char* pattern, const std::string& word)
{
    std::string given = upper(word);
    return given == shortForm(pattern) || given == upper(pattern);
}

const char* keywordOf(const KeywordTable& table, int value)
{
    for (const Keyword& keyword : table)
        if (keyword.value == value) return keyword.pattern;
    return nullptr;
}

// Does not leave the handler, which must return by itself. The flag makes executeMessage drop the
// rest of the message.
void CommandContext::fail(int errorCode)
{
    instrument.queueError(errorCode);
    failed = true;
}

bool CommandContext::expectCount(size_t minimum, size_t maximum)
{
    if (parameters.size() < minimum) {
        fail(scpi_error::kMissingParameter);
        return false;
    }
    if (parameters.size() > maximum) {
        fail(scpi_error::kParameterNotAllowed);
        return false;
    }
    return true;
}

// The range is widened by half a step and tested before rounding, so a huge value never reaches
// lround. With 0 to 5, 5.4 becomes 5 and 5.5 is refused. On failure *value is left untouched.
bool CommandContext::number(size_t index, long minimum, long maximum, long* value)
{
    if (index >= parameters.size()) {
        fail(scpi_error::kMissingParameter);
        return false;
    }
    double decimal = 0;
    if (!parseDecimal(parameters[index], &decimal)) {
        fail(scpi_error::kDataType);
        return false;
    }
    // Real numbers round to the nearest integer setting, as SCPI asks.
    if (!(decimal >= static_cast<double>(minimum) - 0.5 && decimal < static_cast<double>(maximum) + 0.5)) {
        fail(scpi_error::kDataOutOfRange);
        return false;
    }
    *value = std::lround(decimal);
    // lround takes halves away from zero: with a minimum of 0, -0.5 passes the range test, rounds
    // to -1 and is brought back to 0 here.
    if (*value < minimum) *value = minimum;
    if (*value > maximum) *value = maximum;
    return true;
}

bool CommandContext::boolean(size_t index, bool* value)
{
    static const KeywordTable onOff = {{"OFF", 0}, {"ON", 1}};
    if (index >= parameters.size()) {
        fail(scpi_error::kMissingParameter);
        return false;
    }
    // Numbers are tried first, so "2" is ON and "0.4" is OFF; other text goes to the keyword
    // table.
    double decimal = 0;
    if (parseDecimal(parameters[index], &decimal)) {
        *value = std::fabs(decimal) >= 0.5;  // SCPI: a number that rounds to non-zero is ON
        return true;
    }
    int keywordValue = 0;
    // keyword() has already queued the error, so a second fail() here would report it twice.
    if (!keyword(index, onOff, &keywordValue)) return false;
    *value = keywordValue != 0;
    return true;
}

bool CommandContext::keyword(size_t index, const KeywordTable& table, int* value)
{
    if (index >= parameters.size()) {
        fail(scpi_error::kMissingParameter);
        return false;
    }
    if (isQuoted(parameters[index])) {
        fail(scpi_error::kDataType);
        return false;
    }
    for (const Keyword& row : table) {
        if (keywordMatches(row.pattern, parameters[index])) {
            *value = row.value;
            return true;
        }
    }
    fail(scpi_error::kIllegalParameterValue);
    return false;
}

// State spans units: path and replies last for one message and are reset by the unit that starts
// the next, while output grows over the whole call.
std::string executeMessage(Instrument& instrument, const std::vector<ScpiCommand>& commands,
                           const std::string& message)
{
    std::vector<Unit> units = splitUnits(message);
    std::string output;
    std::vector<std::string> replies;
    std::vector<std::string> path;
    bool discardUntilMessageEnd = false;
    for (size_t i = 0; i < units.size(); ++i) {
        const Unit& unit = units[i];
        if (unit.startsMessage) {
            if (!replies.empty()) output += joinReplies(replies);
            replies.clear();
            path.clear();
            discardUntilMessageEnd = false;
        }
        if (discardUntilMessageEnd) continue;
        std::string text = trimmed(unit.text);
        // Tells a blank message from a stray separator: "A;" followed by a newline has an empty
        // unit that ends its message but does not start it, and so is a syntax error.
        bool lastOfMessage = i + 1 == units.size() || units[i + 1].startsMessage;
        if (text.empty()) {
            // An empty program message is allowed; an empty unit inside a compound is not.
            bool wholeMessageEmpty = unit.startsMessage && lastOfMessage;
            if (!wholeMessageEmpty) {
                instrument.queueError(scpi_error::kSyntax);
                discardUntilMessageEnd = true;
            }
            continue;
        }
        size_t headerEnd = 0;
        while (headerEnd < text.size() && !isBlank(static_cast<unsigned char>(text[headerEnd]))) ++headerEnd;
        Header header;
        std::vector<std::string> parameters;
        int error = parseHeader(text.substr(0, headerEnd), &header);
        if (!error) error = parseParameters(text.substr(headerEnd), &parameters);
        if (error) {
            instrument.queueError(error);
            discardUntilMessageEnd = true;
            continue;
        }
        std::vector<std::string> nodes = header.nodes;
        // Relative headers continue from the last path; after "SOUR:DATA:ENAB 1", a unit "LEV 2"
        // is looked up as SOUR:DATA:LEV. Common and absolute headers skip this.
        if (!header.common && !header.absolute) nodes.insert(nodes.begin(), path.begin(), path.end());
        const ScpiCommand* command = findCommand(commands, header, nodes);
        if (!command) {
            instrument.queueError(scpi_error::kUndefinedHeader);
            discardUntilMessageEnd = true;
            continue;
        }
        CommandContext context{instrument, std::move(parameters), replies};
        command->handler(context);
        if (context.failed) {
            discardUntilMessageEnd = true;
            continue;
        }
        // Keeps all but the last keyword, as typed. Common commands leave the path alone, so one
        // may stand between two relative units.
        if (!header.common) path.assign(nodes.begin(), nodes.end() - 1);
    }
    if (!replies.empty()) output += joinReplies(replies);
    return output;
}

// "SYSTem:ERRor[:NEXT]?" becomes SYSTem, ERRor and an optional NEXT, with query set. Each bracket
// should hold one keyword with its colon in front, and longForms and optional grow together
// because nodesMatch indexes both alike.
HeaderPattern parseHeaderPattern(const std::string& text)
{
    HeaderPattern pattern;
    pattern.common = !text.empty() && text[0] == '*';
    std::string body = text;
    if (!body.empty() && body.back() == '?') {
        pattern.query = true;
        body.pop_back();
    }
    size_t position = 0;
    while (position < body.size()) {
        bool optional = false;
        if (body[position] == '[') {
            optional = true;
            ++position;
        }
        if (position < body.size() && body[position] == ':') ++position;
        size_t end = position;
        while (end < body.size() && body[end] != ':' && body[end] != '[' && body[end] != ']') ++end;
        pattern.longForms.push_back(body.substr(position, end - position));
        pattern.optional.push_back(optional);
        position = end;
        if (position < body.size() && body[position] == ']') ++position;
    }
    return pattern;
}

// -113 has its own text, -150 falls back to that of -100, and -500 belongs to no class and gives
// "Error".
const char* scpiErrorText(int code)
{
    if (const char* text = tableText(code)) return text;
    const ErrorClass* errorClass = classOfError(code);
    return errorClass ? tableText(errorClass->head) : "Error";
}

// Needs no table row: -150 gives 0x20 by range alone, and 0 sets no bit.
unsigned eventBitOfError(int code)
{
    const ErrorClass* errorClass = classOfError(code);
    return errorClass ? errorClass->eventBit : 0;
}

}  // namespace sim
