// SPDX-License-Identifier: MIT
// The chassis description: a JSON file read with nlohmann::json, checked field by
// field. Every fault ends the reading with one message naming the source, the line
// (kept for every key and array element while parsing) and the field's path, such
// as "instruments[1].stimuli[0].port".
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "behaviour.h"
#include "chassis.h"
#include "default_chassis.h"

namespace sim {
namespace {

using nlohmann::json;

// Thrown for the first fault in a description, with the complete "source:line: problem" text as
// its message. It is not a json exception, so when the parse callback throws it, it passes the two
// handlers in Document's constructor untouched and is caught in parseChassisDescription, which
// turns it into the error text and a null result.
struct DescriptionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Bounds on what a description may ask of the reader: a chassis takes a few
// kilobytes and four levels of nesting, and a file far beyond either is a mistake
// or an attack that must not take the program that loads it down.
constexpr size_t kMaxFileBytes = 1 << 20;
constexpr int kMaxNesting = 32;
// A value quoted in a message is cut to this many characters.
constexpr size_t kShownCharacters = 40;

// A text of the file as a message shows it: control bytes (a NUL too) and bytes
// beyond ASCII as \xNN, cut after kShownCharacters with "...".
std::string shown(const std::string& text)
{
    // Length is counted in bytes of the input, not of the output. A line feed comes out as the
    // four characters \x0A but counts once, and a two-byte UTF-8 letter counts twice.
    std::string out;
    size_t characters = 0;
    for (const char character : text) {
        // Where char is signed, a byte such as 0xC3 would be negative: it would fail the range
        // test and print with leading FFs. The cast keeps it at 195.
        const auto c = static_cast<unsigned char>(character);
        // The test comes before the byte is added, so a text of exactly 40 bytes is shown whole
        // and the 41st byte brings the "...".
        if (characters++ == kShownCharacters) return out + "...";
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        }
    }
    return out;
}

// The quotes go on after the cut, so a shortened text still has its closing quote, following the
// "...".
std::string quoted(const std::string& text) { return "\"" + shown(text) + "\""; }

// A character iterator that remembers how far the parser has read, so the parse
// callback knows where in the text each key and value is.
struct TrackingIterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* at = nullptr;
    // Points at one mark shared by the copies of the iterator. The parser takes its iterators by
    // value, so a count held in the iterator itself could not be seen from outside.
    const char** furthest = nullptr;

    reference operator*() const { return *at; }
    TrackingIterator& operator++()
    {
        ++at;
        // The mark only moves forward; a copy that lags behind cannot pull it back.
        if (at > *furthest) *furthest = at;
        return *this;
    }
    TrackingIterator operator++(int)
    {
        TrackingIterator before = *this;
        ++*this;
        return before;
    }
    // Position alone decides equality, which is how the parser finds the end of the text.
    bool operator==(const TrackingIterator& other) const { return at == other.at; }
    bool operator!=(const TrackingIterator& other) const { return at != other.at; }
};

// A field's path as messages show it; a key of the file is shown cut and escaped.
std::string memberPath(const std::string& parent, const std::string& name)
{
    // Only the new name goes through shown(); the parent was escaped when it was built, and a
    // second pass would cut long paths. A root field has no leading dot: "" and "instruments" give
    // "instruments".
    return parent.empty() ? shown(name) : parent + "." + shown(name);
}

std::string elementPath(const std::string& parent, size_t index)
{
    return parent + "[" + std::to_string(index) + "]";
}

// The parsed document with the text offset of every field and element.
class Document {
public:
    // Parses the whole text at once, noting the offset of each key and element on the way, so
    // later checks on the finished tree can still name a line. The text is kept by reference and
    // must outlive the Document.
    Document(const std::string& text, std::string sourceName) : text_(text), source_(std::move(sourceName))
    {
        const char* begin = text_.data();
        const char* furthest = begin;
        TrackingIterator first{begin, &furthest}, last{begin + text_.size(), &furthest};
        // The mark stands one past the last character read, so one is taken off; the max covers a
        // text of which nothing has been read yet. After "{" the mark is 1 and the offset 0.
        const auto readSoFar = [&] { return size_t(std::max<std::ptrdiff_t>(0, furthest - begin - 1)); };
        try {
            // The callback runs during the parse, so throwing from it on too deep a nesting stops
            // the reading before more levels are built. Returning true keeps the value in the
            // tree.
            root_ = json::parse(first, last, [&](int depth, json::parse_event_t event, json& parsed) {
                if (depth > kMaxNesting)
                    fail(readSoFar(),
                         "lists and objects nest deeper than " + std::to_string(kMaxNesting) + " levels");
                note(event, parsed, readSoFar());
                return true;
            });
        } catch (const json::parse_error& error) {
            // The parser counts bytes from 1 and offsets here count from 0. At an unexpected end
            // the position may lie past the last character; the offset overload of fail clamps it.
            fail(error.byte ? error.byte - 1 : 0, "not valid JSON: " + parserMessage(error));
        } catch (const json::out_of_range& error) {  // a number beyond what a double holds
            fail(readSoFar(), "not valid JSON: " + parserMessage(error));
        }
        // The JSON library keeps one value for a repeated key and reports nothing, so the repeat
        // is caught by note(). Its offset was overwritten by the later key, so the message points
        // at a repeat, not at the first use.
        if (!duplicate_.empty()) fail(offsets_[duplicate_], duplicate_ + ": given twice");
    }

    const json& root() const { return root_; }

    // The line is the field's own, or that of the nearest enclosing one whose
    // place the parse noted.
    [[noreturn]] void fail(const std::string& path, const std::string& problem) const
    {
        const std::string where = path.empty() ? problem : path + ": " + problem;
        for (std::string at = path;; at = parentPath(at)) {
            auto found = offsets_.find(at);
            if (found != offsets_.end()) fail(found->second, where);
            if (at.empty()) fail(size_t{0}, where);
        }
    }

private:
    static std::string parentPath(const std::string& path)
    {
        // Cuts at the last dot or opening bracket, so "stimuli[0].port" gives "stimuli[0]", and
        // that gives "stimuli".
        const size_t cut = path.find_last_of(".[");
        return cut == std::string::npos ? "" : path.substr(0, cut);
    }

    // The parser's text without its exception prefix, a token it quotes cut short.
    static std::string parserMessage(const json::exception& error)
    {
        std::string what = error.what();
        const size_t bracket = what.find("] ");
        // Drops a prefix such as "[json.exception.parse_error.101] ", and only when the text
        // really starts with one, so a "] " further on in another message is left alone.
        if (what.rfind("[json.exception", 0) == 0 && bracket != std::string::npos) what.erase(0, bracket + 2);
        // The two openings before a quoted piece of the input: the first in syntax errors, the
        // second in number overflows. That piece can be as long as the file, so it goes through
        // shown() like other quoted values.
        for (const char* opening : {"last read: '", "parsing '"}) {
            const size_t start = what.find(opening);
            if (start == std::string::npos) continue;
            const size_t tokenStart = start + std::strlen(opening);
            // The token ends at "'; " when an expectation follows it, otherwise at the message's
            // final quote. If neither is found, the message stays as it is.
            size_t tokenEnd = what.find("'; ", tokenStart);
            if (tokenEnd == std::string::npos && what.back() == '\'') tokenEnd = what.size() - 1;
            if (tokenEnd == std::string::npos || tokenEnd < tokenStart) continue;
            what = what.substr(0, tokenStart) + shown(what.substr(tokenStart, tokenEnd - tokenStart)) +
                   what.substr(tokenEnd);
        }
        return what;
    }

    [[noreturn]] void fail(size_t offset, const std::string& text) const
    {
        // Keeps the range for the count within the text, whatever offset the parser gave.
        offset = std::min(offset, text_.size());
        // Counts the line feeds before the offset, not the one at it. The parser must read one
        // character past a number to know it has ended; when that is the line feed, the number is
        // still placed on its own line.
        const long line = 1 + std::count(text_.begin(), text_.begin() + long(offset), '\n');
        throw DescriptionError(source_ + ":" + std::to_string(line) + ": " + text);
    }

    // One list or object that is still open in the parse. For a list, index is the element being
    // read; for an object, key is the last key seen. childPath() joins either to path.
    struct Frame {
        bool array = false;
        std::string path;
        size_t index = 0;
        std::string key;
        // Holds the full keys, not the shortened ones of the paths, so two long keys that agree in
        // their first 40 characters are not taken for a repeat.
        std::set<std::string> keys;
    };

    // The path of what is being read now: index 1 in the frame "instruments" gives
    // "instruments[1]", and key "slot" in that frame gives "instruments[1].slot". With no open
    // frame it is the root, "".
    std::string childPath() const
    {
        if (frames_.empty()) return "";
        const Frame& top = frames_.back();
        return top.array ? elementPath(top.path, top.index) : memberPath(top.path, top.key);
    }

    // Called as the parser goes; `offset` is where its last character was read.
    void note(json::parse_event_t event, const json& parsed, size_t offset)
    {
        using Event = json::parse_event_t;
        // Taken before the switch changes the stack, so at a start event it describes the
        // enclosing container, not the one being opened.
        const bool inArray = !frames_.empty() && frames_.back().array;
        switch (event) {
        case Event::object_start:
        case Event::array_start: {
            const std::string path = childPath();
            // A container that is the value of a key already has that key's offset, so only list
            // elements and the root are noted here.
            if (inArray || frames_.empty()) offsets_.emplace(path, offset);
            frames_.push_back(Frame{event == Event::array_start, path, 0, {}, {}});
            break;
        }
        case Event::object_end:
        case Event::array_end:
            if (!frames_.empty()) frames_.pop_back();
            // After the pop the parent is on top. If it is a list, the closed container was one of
            // its elements, so the next one gets the next index.
            if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
            break;
        case Event::key: {
            Frame& top = frames_.back();
            top.key = parsed.get<std::string>();
            const std::string path = childPath();
            // Only the first repeated key is remembered. It is reported after the parse, so a
            // syntax error further on takes precedence over it.
            if (!top.keys.insert(top.key).second && duplicate_.empty()) duplicate_ = path;
            offsets_[path] = offset;
            break;
        }
        case Event::value:
            // A plain value in a list has no key event, so its place is noted and the index moved
            // on here. In an object the key has already noted the place.
            if (inArray) {
                offsets_.emplace(childPath(), offset);
                ++frames_.back().index;
            } else if (frames_.empty()) {
                offsets_.emplace("", offset);
            }
            break;
        }
    }

    // A reference, read again by fail() to turn an offset into a line number.
    const std::string& text_;
    std::string source_;
    json root_;
    std::map<std::string, size_t> offsets_;
    std::vector<Frame> frames_;
    std::string duplicate_;
};

const char* typeName(const json& value)
{
    // The integer test must come before the general one, which is true for integers too. What
    // reaches "a number" has a fraction or an exponent, or is too large for 64 bits: 5.0 is "a
    // number", not an integer.
    if (value.is_number_integer()) return "an integer";
    if (value.is_number()) return "a number";
    if (value.is_string()) return "a text";
    if (value.is_boolean()) return "true or false";
    if (value.is_array()) return "a list";
    if (value.is_object()) return "an object";
    return "null";
}

// An integer value, huge ones held at a size no range here reaches.
long long integerOf(const json& value)
{
    // Converting an unsigned value above the signed range could turn it negative and name the
    // wrong side. 18446744073709551615 becomes 2^40 here, which is above the upper bounds used in
    // this reader.
    if (value.is_number_unsigned())
        return static_cast<long long>(std::min<unsigned long long>(value.get<unsigned long long>(), 1ULL << 40));
    return value.get<long long>();
}

// One object of the description: its fields are read through it, and a field it
// was never asked for is reported as unknown.
class Fields {
public:
    // Unchecked: a first look at one field, before the object's kind is known.
    enum Others { Refused, Unchecked };

    // Refuses a value that is not an object, then any key outside `known`, before a field is read.
    // A misspelt optional field is therefore an error and not silently replaced by its default.
    // The document and value are held by reference and must outlive this object.
    Fields(const Document& document, const json& value, std::string path, std::initializer_list<const char*> known,
           Others others = Refused)
        : document_(document), object_(value), path_(std::move(path))
    {
        if (!value.is_object()) document_.fail(path_, std::string("must be an object, not ") + typeName(value));
        if (others == Unchecked) return;
        for (const auto& item : value.items())
            if (std::none_of(known.begin(), known.end(), [&](const char* name) { return item.key() == name; }))
                document_.fail(memberPath(path_, item.key()), "unknown field");
    }

    const std::string& path() const { return path_; }
    std::string pathOf(const char* name) const { return memberPath(path_, name); }
    bool has(const char* name) const { return object_.contains(name); }

    // Bounds are inclusive. Without a fallback the field is required; a fallback is returned as it
    // is, without the range check.
    long integer(const char* name, long minimum, long maximum, std::optional<long> fallback = std::nullopt) const
    {
        const json* value = find(name, fallback.has_value());
        if (!value) return *fallback;
        if (!value->is_number_integer())
            document_.fail(pathOf(name), std::string("must be an integer, not ") + typeName(*value));
        const long long number = integerOf(*value);
        // The message prints the value as it was read, not the capped number from integerOf.
        if (number < minimum || number > maximum)
            document_.fail(pathOf(name), shown(value->dump()) + " is out of range (" + std::to_string(minimum) +
                                             " to " + std::to_string(maximum) + ")");
        return long(number);
    }

    std::string text(const char* name, std::optional<std::string> fallback = std::nullopt) const
    {
        const json* value = find(name, fallback.has_value());
        if (!value) return *fallback;
        if (!value->is_string())
            document_.fail(pathOf(name), std::string("must be a text, not ") + typeName(*value));
        return value->get<std::string>();
    }

    bool flag(const char* name, bool fallback) const
    {
        const json* value = find(name, true);
        if (!value) return fallback;
        if (!value->is_boolean())
            document_.fail(pathOf(name), std::string("must be true or false, not ") + typeName(*value));
        return value->get<bool>();
    }

    // The elements of a list field (none when it is absent and optional).
    const json& list(const char* name, bool required) const
    {
        // Static, because the function returns a reference that must stay valid after the call.
        static const json kEmpty = json::array();
        const json* value = find(name, !required);
        if (!value) return kEmpty;
        if (!value->is_array()) document_.fail(pathOf(name), std::string("must be a list, not ") + typeName(*value));
        return *value;
    }

    // An object field (an empty one when it is absent).
    const json& object(const char* name) const
    {
        static const json kEmpty = json::object();
        const json* value = find(name, true);
        if (!value) return kEmpty;
        if (!value->is_object())
            document_.fail(pathOf(name), std::string("must be an object, not ") + typeName(*value));
        return *value;
    }

private:
    // Absent and null differ: a field written as null is found here and then fails its type check,
    // even when it is optional. A missing required field is reported under the object's path, as
    // it has no line of its own.
    const json* find(const char* name, bool optional) const
    {
        auto found = object_.find(name);
        if (found != object_.end()) return &*found;
        if (!optional) document_.fail(path_, std::string("the field \"") + name + "\" is missing");
        return nullptr;
    }

    const Document& document_;
    const json& object_;
    std::string path_;
};

// "VXI0", "gpib-vxi2", "VXI00": the kind and board number of an interface name,
// any case and leading zeros, as VISA reads the board of a resource name.
bool parseInterfaceName(const std::string& name, InterfaceKind* kind, int* board)
{
    // Prefixes are compared in upper case, so "gpib-vxi2" gives GpibVxi and board 2. `kind` may
    // already be written when the function returns false, so callers must use the results only on
    // true.
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string digits;
    if (upper.rfind("GPIB-VXI", 0) == 0) {
        *kind = InterfaceKind::GpibVxi;
        digits = upper.substr(8);
    } else if (upper.rfind("VXI", 0) == 0) {
        *kind = InterfaceKind::Vxi;
        digits = upper.substr(3);
    } else {
        return false;
    }
    // One to three characters, all digits, which keeps signs and overflow away from atoi. Leading
    // zeros count towards the length: "VXI007" is board 7, "VXI0007" is refused.
    if (digits.empty() || digits.size() > 3 || !std::all_of(digits.begin(), digits.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        }))
        return false;
    *board = std::atoi(digits.c_str());
    return *board <= 255;
}

struct Interface {
    InterfaceKind kind;
    int board;
    std::string name;  // as the file first gave it
};

// The interface's name as resource names give it: "VXI0", "GPIB-VXI2". Names that
// VISA takes for the same interface have the same one.
std::string interfaceKey(InterfaceKind kind, int board)
{
    // Builds the key from the parsed number, so "vxi00" and "VXI0" both give "VXI0" and meet in
    // the map and in the address check.
    return (kind == InterfaceKind::GpibVxi ? "GPIB-VXI" : "VXI") + std::to_string(board);
}

// The interfaces by interfaceKey.
std::map<std::string, Interface> readInterfaces(const Document& document, const Fields& top)
{
    std::map<std::string, Interface> interfaces;
    const json& list = top.list("interfaces", true);
    for (size_t i = 0; i < list.size(); ++i) {
        Fields fields(document, list[i], elementPath(top.pathOf("interfaces"), i), {"name", "gpibVxi"});
        const std::string name = fields.text("name");
        Interface parsed{};
        parsed.name = name;
        if (!parseInterfaceName(name, &parsed.kind, &parsed.board))
            document.fail(fields.pathOf("name"),
                          quoted(name) + " is not an interface name such as \"VXI0\" or \"GPIB-VXI0\"");
        const bool gpibVxi = fields.flag("gpibVxi", false);
        // Flag and name must agree. When they do not, the message points at the flag if it was
        // written, else at the name: "VXI0" with true is blamed on the flag, "GPIB-VXI0" without
        // one on the name.
        if (gpibVxi != (parsed.kind == InterfaceKind::GpibVxi))
            document.fail(fields.has("gpibVxi") ? fields.pathOf("gpibVxi") : fields.pathOf("name"),
                          gpibVxi ? "a GPIB-VXI interface is named \"GPIB-VXI<n>\""
                                  : quoted(name) + " needs \"gpibVxi\": true");
        // emplace leaves an existing entry alone, so on a clash added.first is the earlier
        // interface, and the message can give its spelling where the two differ.
        const auto added = interfaces.emplace(interfaceKey(parsed.kind, parsed.board), parsed);
        if (!added.second) {
            const std::string& first = added.first->second.name;
            document.fail(fields.pathOf("name"), quoted(name) + " is named twice" +
                                                     (first == name ? "" : " (as " + quoted(first) + " before)"));
        }
    }
    return interfaces;
}

// The interface an instrument names, or nullptr.
const Interface* findInterface(const std::map<std::string, Interface>& interfaces, const std::string& name)
{
    // Compares parsed kind and board instead of text, so an instrument may write "vxi0" for an
    // interface listed as "VXI0". The pointer stays valid as long as the map keeps the entry.
    Interface parsed{};
    if (!parseInterfaceName(name, &parsed.kind, &parsed.board)) return nullptr;
    auto found = interfaces.find(interfaceKey(parsed.kind, parsed.board));
    return found == interfaces.end() ? nullptr : &found->second;
}

// An unknown name ends in fail(), which does not return; its message lists the known patterns,
// gathered from the same table that was searched.
StimulusPattern patternOf(const Document& document, const Fields& fields)
{
    const std::string name = fields.text("pattern");
    for (const StimulusPatternName& row : kStimulusPatternNames)
        if (name == row.name) return row.pattern;
    std::string known;
    for (const StimulusPatternName& row : kStimulusPatternNames)
        known += std::string(known.empty() ? "" : ", ") + row.name;
    document.fail(fields.pathOf("pattern"), quoted(name) + " is not a pattern (" + known + ")");
}

// The whole of a regular file of at most kMaxFileBytes; false with `error` set
// ("PATH: cannot read the file: ..."). Opened without waiting, so a FIFO with no
// writer is refused, not waited on, and a device is never read without end.
bool readWholeFile(const std::string& path, std::string* text, std::string* error)
{
    std::string problem;
    // The checks that follow use the open descriptor, not the path, so what is examined is the
    // same file that is read even if the path is changed in between.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    // fstat runs only if the open worked, so errno still belongs to the call that failed.
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0)
        problem = std::strerror(errno);
    else if (S_ISDIR(status.st_mode))
        problem = std::strerror(EISDIR);
    else if (!S_ISREG(status.st_mode))
        problem = "not a regular file";
    char block[4096];
    // Skipped if the checks above found a problem. An interrupted read is tried again; the end of
    // the file or an error leaves the loop.
    while (problem.empty()) {
        const ssize_t got = ::read(descriptor, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) problem = std::strerror(errno);
        if (got <= 0) break;
        text->append(block, size_t(got));
        // Checked on the bytes read, not on the size fstat gave, so a file that grows meanwhile is
        // bounded too. At most one 4096-byte block beyond the limit is held.
        if (text->size() > kMaxFileBytes) problem = "larger than 1 MiB, far more than any chassis needs";
    }
    if (descriptor >= 0) ::close(descriptor);
    // `error` is written only on failure, and `text` may then hold part of the file.
    if (!problem.empty() && error) *error = path + ": cannot read the file: " + problem;
    return problem.empty();
}

// "uut": the behaviour script wired to the module's ports, read and started now.
void readBehaviour(const Document& document, const Fields& module, Qd7210r& target, const std::string& baseDirectory)
{
    if (!module.has("uut")) return;
    Fields uut(document, module.object("uut"), module.pathOf("uut"),
               {"script", "settings", "memoryMiB", "instructionsPerCall", "cpuMsPerCall"});
    const std::string script = uut.text("script");
    // Must come before script.front() below, which needs a non-empty string.
    if (script.empty()) document.fail(uut.pathOf("script"), "is empty");
    const json& settings = uut.object("settings");
    BehaviourLimits limits;
    // The field is in MiB and the limit in bytes, so the default is shifted down to serve as
    // fallback and the result shifted back up: 8 gives 8388608.
    limits.memoryBytes = std::size_t(uut.integer("memoryMiB", 1, 1024, long(limits.memoryBytes >> 20))) << 20;
    limits.instructionsPerCall = uut.integer("instructionsPerCall", 1000, 1'000'000'000,
                                             long(limits.instructionsPerCall));
    limits.cpuMillisecondsPerCall = uut.integer("cpuMsPerCall", 1, 60'000, long(limits.cpuMillisecondsPerCall));
    // An absolute path is used as written. Otherwise "uut.js" with base directory "conf" is read
    // from "conf/uut.js", and with no base directory it is relative to the working directory.
    const std::string path = script.front() == '/' || baseDirectory.empty() ? script : baseDirectory + "/" + script;
    std::string source, error;
    if (!readWholeFile(path, &source, &error)) document.fail(uut.pathOf("script"), error);
    // The script gets its settings as JSON text, "{}" when there are none. It is named as in the
    // description, not by its full path. A failed load is reported at the "script" field.
    auto behaviour = Behaviour::load(target, script, source, settings.dump(), limits, &error);
    if (!behaviour) document.fail(uut.pathOf("script"), error);
    target.attachBehaviour(std::move(behaviour));
}

void readModule(const Document& document, const Fields& fields, Qd7210r& module, const std::string& baseDirectory,
                bool withScript)
{
    module.setOvercurrentFromFullOutputs(fields.flag("overcurrentFromFullOutputs", false));
    // Shared by the loopback and stimulus loops, so an input has one driver at most: a wire from 0
    // to 1 and a stimulus on port 1 give "port 1 is already driven". Outputs are not recorded, so
    // one output may feed several inputs.
    std::set<long> drivenInputs;
    const json& loopback = fields.list("loopback", false);
    for (size_t i = 0; i < loopback.size(); ++i) {
        Fields wire(document, loopback[i], elementPath(fields.pathOf("loopback"), i), {"output", "input"});
        const long output = wire.integer("output", 0, kLastPort);
        const long input = wire.integer("input", 0, kLastPort);
        if (output == input) document.fail(wire.pathOf("input"), "a port cannot be wired to itself");
        if (!drivenInputs.insert(input).second)
            document.fail(wire.pathOf("input"), "port " + std::to_string(input) + " is already driven");
        module.connectLoopback(int(output), int(input));
    }
    const json& stimuli = fields.list("stimuli", false);
    for (size_t i = 0; i < stimuli.size(); ++i) {
        Fields row(document, stimuli[i], elementPath(fields.pathOf("stimuli"), i),
                   {"port", "pattern", "periodMs", "values"});
        const long port = row.integer("port", 0, kLastPort);
        if (!drivenInputs.insert(port).second)
            document.fail(row.pathOf("port"), "port " + std::to_string(port) + " is already driven");
        Stimulus stimulus;
        stimulus.pattern = patternOf(document, row);
        stimulus.periodMs = row.integer("periodMs", 1, 24L * 3600 * 1000);
        // The list is required for a sequence only. For another pattern even an empty "values" is
        // refused, because the next check asks whether the field is there, not whether it has
        // elements.
        const json& values = row.list("values", stimulus.pattern == StimulusPattern::Sequence);
        if (stimulus.pattern != StimulusPattern::Sequence && row.has("values"))
            document.fail(row.pathOf("values"), "only a \"sequence\" takes values");
        if (stimulus.pattern == StimulusPattern::Sequence && values.empty())
            document.fail(row.pathOf("values"), "a sequence needs at least one byte");
        for (size_t v = 0; v < values.size(); ++v) {
            const std::string path = elementPath(row.pathOf("values"), v);
            if (!values[v].is_number_integer())
                document.fail(path, std::string("must be an integer, not ") + typeName(values[v]));
            const long long byte = integerOf(values[v]);
            if (byte < 0 || byte > 255) document.fail(path, shown(values[v].dump()) + " is out of range (0 to 255)");
            stimulus.values.push_back(static_cast<uint8_t>(byte));
        }
        module.setStimulus(int(port), std::move(stimulus));
    }
    // Comes last, so the script is loaded for a module that already has its wires and stimuli.
    // When it is left out, the "uut" object is not checked either.
    if (withScript) readBehaviour(document, fields, module, baseDirectory);
}

void readMessageBased(const Document& document, const Fields& fields, Instrument& instrument)
{
    const json& dialogues = fields.list("dialogues", false);
    for (size_t i = 0; i < dialogues.size(); ++i) {
        Fields row(document, dialogues[i], elementPath(fields.pathOf("dialogues"), i), {"query", "reply"});
        const std::string query = row.text("query");
        // A query of nothing but spaces, tabs and line ends counts as empty. An empty reply is
        // accepted.
        if (query.find_first_not_of(" \t\r\n") == std::string::npos) document.fail(row.pathOf("query"), "is empty");
        const std::string reply = row.text("reply");
        if (reply.find('\n') != std::string::npos) document.fail(row.pathOf("reply"), "must be one line");
        instrument.addDialogue(query, reply);
    }
}

const char kModule[] = "QD7210R";
const char kMessageBased[] = "message-based";

// Builds the instruments in the order of the list. The first fault throws, and the partly built
// chassis is destroyed with what it holds. With `onlyScriptOf` set, every module is still read and
// created, but only the one with that resource name gets its script.
std::unique_ptr<Chassis> readChassis(const Document& document, const std::string& baseDirectory,
                                     const std::string& onlyScriptOf)
{
    // The root's path is empty, so its fields appear in messages without a prefix.
    Fields top(document, document.root(), "", {"interfaces", "instruments"});
    const std::map<std::string, Interface> interfaces = readInterfaces(document, top);
    auto chassis = std::make_unique<Chassis>();
    // Pairs of interface and logical address: address 5 may be used on both VXI0 and VXI1, but
    // once on each.
    std::set<std::pair<std::string, long>> addresses;
    const json& list = top.list("instruments", true);
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string path = elementPath(top.pathOf("instruments"), i);
        const json& entry = list[i];
        // The model first: it says which fields the rest may hold.
        const std::string model = Fields(document, entry, path, {}, Fields::Unchecked).text("model");
        const bool isModule = model == kModule;
        if (!isModule && model != kMessageBased)
            document.fail(memberPath(path, "model"),
                          quoted(model) + " is not a model (\"" + kModule + "\", \"" + kMessageBased + "\")");
        // Both lists are named variables because an initializer_list does not own its elements.
        // The choice below copies just the view, and the arrays must last until Fields has checked
        // the keys.
        const std::initializer_list<const char*> moduleFields = {"interface", "logicalAddress",
                                                                 "slot",      "model",
                                                                 "serial",    "loopback",
                                                                 "stimuli",   "overcurrentFromFullOutputs",
                                                                 "uut"};
        const std::initializer_list<const char*> messageBasedFields = {"interface", "logicalAddress", "slot",
                                                                       "model",     "manufacturerId", "modelCode",
                                                                       "idn",       "dialogues"};
        Fields fields(document, entry, path, isModule ? moduleFields : messageBasedFields);
        const std::string interfaceName = fields.text("interface");
        const Interface* interface = findInterface(interfaces, interfaceName);
        if (!interface)
            document.fail(fields.pathOf("interface"), quoted(interfaceName) + " is not one of the interfaces");
        const std::string interfaceKeyName = interfaceKey(interface->kind, interface->board);
        const long logicalAddress = fields.integer("logicalAddress", 0, 255);
        if (!addresses.emplace(interfaceKeyName, logicalAddress).second)
            document.fail(fields.pathOf("logicalAddress"),
                          std::to_string(logicalAddress) + " is taken on " + interfaceKeyName);
        // Without the field the slot is -1, which may also be written out.
        const int slot = int(fields.integer("slot", -1, 18, -1));
        const Interface& where = *interface;
        if (isModule) {
            const std::string serial = fields.text("serial", "");
            if (serial.find_first_of(",;\n") != std::string::npos)
                document.fail(fields.pathOf("serial"), "must not hold ',', ';' or a line break");
            // The module is added before its remaining fields are read, as its resource name is
            // needed to decide whether its script runs.
            Qd7210r& module = chassis->addModule(int(logicalAddress), slot, where.board, where.kind, serial);
            readModule(document, fields, module, baseDirectory,
                       onlyScriptOf.empty() || onlyScriptOf == module.resourceName());
        } else {
            // Both numbers are limited to 12 bits, 0 to 4095, so the narrowing to ViUInt16 loses
            // nothing from the description.
            const auto manufacturerId = ViUInt16(fields.integer("manufacturerId", 0, 0xFFF, kForeignManufacturerId));
            const auto modelCode = ViUInt16(fields.integer("modelCode", 0, 0xFFF, kForeignModelCode));
            const std::string identity = fields.text("idn", "");
            if (identity.find('\n') != std::string::npos) document.fail(fields.pathOf("idn"), "must be one line");
            readMessageBased(document, fields,
                             chassis->addForeignInstrument(int(logicalAddress), slot, where.board, where.kind,
                                                           manufacturerId, modelCode, identity));
        }
    }
    return chassis;
}

}  // namespace

// Returns the chassis with `error` cleared, or null with `error` set; `error` itself may be null.
// The DescriptionError and json exceptions are handled here and do not reach the caller.
std::unique_ptr<Chassis> parseChassisDescription(const std::string& text, const std::string& sourceName,
                                                 std::string* error, const std::string& baseDirectory,
                                                 const std::string& onlyScriptOf)
{
    try {
        Document document(text, sourceName);
        auto chassis = readChassis(document, baseDirectory, onlyScriptOf);
        // The chassis keeps its own text, which resetModule parses again. The false makes reload
        // parse that text too instead of opening a file.
        chassis->setDescription(text, sourceName, baseDirectory, false);
        if (error) error->clear();
        return chassis;
    } catch (const DescriptionError& fault) {
        if (error) *error = fault.what();
    } catch (const json::exception& fault) {  // a value the checks above did not foresee
        // Such a fault carries no offset, so the message has the source's name but no line.
        if (error) *error = sourceName + ": " + fault.what();
    }
    return nullptr;
}

std::unique_ptr<Chassis> loadChassisFile(const std::string& path, std::string* error)
{
    std::string text;
    if (!readWholeFile(path, &text, error)) return nullptr;
    const size_t slash = path.rfind('/');
    // "conf/a.json" gives "conf", so relative script paths start beside the description; a bare
    // "a.json" gives an empty base.
    const std::string baseDirectory = slash == std::string::npos ? "" : path.substr(0, slash);
    auto chassis = parseChassisDescription(text, path, error, baseDirectory);
    // Replaces the description stored by the parse, this time marked as from a file: reload then
    // opens the path again and sees edits, while resetModule keeps to the text read here.
    if (chassis) chassis->setDescription(text, path, baseDirectory, true);
    return chassis;
}

const char* defaultChassisDescription() { return kDefaultChassisJson; }

// Does not return null: a fault in the built-in description prints its message and aborts the
// program.
std::unique_ptr<Chassis> makeDefaultChassis()
{
    std::string error;
    auto chassis = parseChassisDescription(kDefaultChassisJson, "built-in chassis", &error);
    if (!chassis) {  // the build's own file: the chassis tests read it too
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    return chassis;
}

}  // namespace sim
