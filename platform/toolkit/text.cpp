// SPDX-License-Identifier: MIT
// The toolkit's plain text helpers: no Qt, no window.
#include <cstring>

#include "list_columns.h"
#include "toolkit.h"

namespace {

constexpr char kEscape = '\033';

// ASCII letters alone and no locale, so the bytes of UTF-8 sequences pass through unchanged.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The caller guarantees `length` bytes in both strings; no terminator is looked for.
bool matchesAt(const char* text, const char* pattern, std::size_t length, bool caseSensitive)
{
    for (std::size_t i = 0; i < length; ++i) {
        const char a = caseSensitive ? text[i] : asciiLower(text[i]);
        const char b = caseSensitive ? pattern[i] : asciiLower(pattern[i]);
        if (a != b) return false;
    }
    return true;
}

// Reads the code "p<digits>l" starting just after an ESC at label[at]. On success
// sets x and returns the index after the 'l'; otherwise returns at.
std::size_t readColumnCode(const std::string& label, std::size_t at, int& x)
{
    std::size_t i = at;
    if (i >= label.size() || label[i] != 'p') return at;
    ++i;
    const std::size_t digitsStart = i;
    long long position = 0;
    while (i < label.size() && label[i] >= '0' && label[i] <= '9') {
        position = position * 10 + (label[i] - '0');
        // Capped at every digit, so a code of any length cannot overflow position.
        if (position > toolkit::kMaxColumnX) position = toolkit::kMaxColumnX;
        ++i;
    }
    // x is still untouched here. Success returns at least at + 3, so a caller can take a return of
    // `at` as failure.
    if (i == digitsStart || i >= label.size() || label[i] != 'l') return at;
    x = static_cast<int>(position);
    return i + 1;
}

}  // namespace

int FindPattern(const char* text, int start, int count, const char* pattern, int caseSensitive, int reverse)
{
    if (text == nullptr || pattern == nullptr || start < 0) return -1;
    const std::size_t textLength = std::strlen(text);
    const std::size_t patternLength = std::strlen(pattern);
    if (patternLength == 0 || static_cast<std::size_t>(start) > textLength) return -1;
    std::size_t end = textLength;  // one past the last byte searched
    const auto first = static_cast<std::size_t>(start);
    // Compared with what is left rather than added to start, so a large count cannot overflow; a
    // negative count searches to the end.
    if (count >= 0 && static_cast<std::size_t>(count) < textLength - first)
        end = first + static_cast<std::size_t>(count);
    // Also keeps the unsigned subtraction for `last` from wrapping when the pattern is longer than
    // the range.
    if (end - first < patternLength) return -1;

    // In "abcabc" with pattern "abc", last is 3: forward returns 0, reverse 3. Counting steps
    // upwards in both directions keeps the unsigned position from passing below zero.
    const std::size_t last = end - patternLength;
    for (std::size_t step = 0; step <= last - first; ++step) {
        const std::size_t at = reverse ? last - step : first + step;
        if (matchesAt(text + at, pattern, patternLength, caseSensitive != 0)) return static_cast<int>(at);
    }
    return -1;
}

void StringUpperCase(char* text)
{
    if (text == nullptr) return;
    for (; *text != '\0'; ++text) {
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
    }
}

namespace toolkit {

std::vector<LabelColumn> splitLabelColumns(const std::string& label)
{
    std::vector<LabelColumn> columns;
    LabelColumn current{0, ""};
    bool currentIsCoded = false;
    std::size_t i = 0;
    while (i < label.size()) {
        if (label[i] != kEscape) {
            current.text += label[i++];
            continue;
        }
        int x = 0;
        const std::size_t next = readColumnCode(label, i + 1, x);
        if (next == i + 1) {  // malformed: drop the ESC, keep what follows as text
            ++i;
            continue;
        }
        // Text before the first code becomes a column at 0 unless it is empty, while a coded
        // column is kept even when empty. "Name", ESC, "p120lValue" gives "Name" at 0 and "Value"
        // at 120, unless the cap is lower.
        if (currentIsCoded || !current.text.empty()) columns.push_back(current);
        current = LabelColumn{x, ""};
        currentIsCoded = true;
        i = next;
    }
    if (currentIsCoded || !current.text.empty()) columns.push_back(current);
    return columns;
}

}  // namespace toolkit
