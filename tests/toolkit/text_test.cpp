// SPDX-License-Identifier: MIT
// The toolkit's plain text helpers, without a window.
#include <gtest/gtest.h>

#include <cstring>

#include "list_columns.h"
#include "toolkit.h"

namespace {

struct FindCase {
    const char* text;
    int start;
    int count;
    const char* pattern;
    int caseSensitive;
    int reverse;
    int expected;
};

TEST(FindPattern, FindsFirstOrLastOccurrenceWithinTheRange)
{
    const FindCase cases[] = {
        {"*IDN?", 0, -1, "?", 0, 0, 4},    {"SOUR:DATA:ENAB 2", 0, -1, "?", 0, 0, -1},
        {"abcABC", 0, -1, "ABC", 1, 0, 3}, {"abcABC", 0, -1, "ABC", 0, 0, 0},
        {"abcABC", 0, -1, "abc", 0, 1, 3}, {"abcabc", 1, -1, "abc", 1, 0, 3},
        {"abcabc", 0, 5, "abc", 1, 1, 0},                                  // the last one ends outside the range
        {"abcabc", 0, 2, "abc", 1, 0, -1},                                 // range shorter than the pattern
        {"abc", 3, -1, "a", 1, 0, -1},                                     // start at the end
        {"abc", 4, -1, "a", 1, 0, -1},                                     // start past the end
        {"abc", -1, -1, "a", 1, 0, -1},    {"abc", 0, 100, "c", 1, 0, 2},  // count beyond the text stops at its end
        {"abc", 0, -1, "", 1, 0, -1},      {"", 0, -1, "a", 1, 0, -1},
        {"a?b?c", 0, -1, "?", 0, 1, 3},
    };
    for (const FindCase& c : cases) {
        EXPECT_EQ(FindPattern(c.text, c.start, c.count, c.pattern, c.caseSensitive, c.reverse), c.expected)
            << c.text << " / " << c.pattern << " start " << c.start << " count " << c.count;
    }
}

TEST(FindPattern, NullArgumentsFindNothing)
{
    EXPECT_EQ(FindPattern(nullptr, 0, -1, "a", 0, 0), -1);
    EXPECT_EQ(FindPattern("a", 0, -1, nullptr, 0, 0), -1);
}

TEST(StringUpperCase, ChangesAsciiLettersOnly)
{
    char text[] = "sour:data? 1,\xc3\xa9z";
    StringUpperCase(text);
    EXPECT_STREQ(text, "SOUR:DATA? 1,\xc3\xa9Z");
    char empty[] = "";
    StringUpperCase(empty);
    EXPECT_STREQ(empty, "");
    StringUpperCase(nullptr);  // nothing to do, no crash
}

using toolkit::LabelColumn;
using toolkit::splitLabelColumns;

struct ColumnCase {
    const char* label;
    std::vector<LabelColumn> expected;
};

TEST(LabelColumns, SplitsAtColumnCodes)
{
    const ColumnCase cases[] = {
        {"plain", {{0, "plain"}}},
        {"", {}},
        {"\033p0lPort\033p80lInput", {{0, "Port"}, {80, "Input"}}},
        {"VXI0\033p125l12\033p200l3", {{0, "VXI0"}, {125, "12"}, {200, "3"}}},
        {"\033p10l\033p20lB", {{10, ""}, {20, "B"}}},
        {"a\033pxlb", {{0, "apxlb"}}},  // no digits: not a code
        {"a\033p12b", {{0, "ap12b"}}},  // no closing l
        {"a\033", {{0, "a"}}},
        {"\033p99999999999999lX", {{toolkit::kMaxColumnX, "X"}}},
    };
    for (const ColumnCase& c : cases) EXPECT_EQ(splitLabelColumns(c.label), c.expected) << c.label;
}

}  // namespace
