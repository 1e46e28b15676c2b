// SPDX-License-Identifier: MIT
// The text helpers the module functions parse replies with.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <gtest/gtest.h>

#include "case_printing.h"
#include "qdio_internal.h"

namespace {

// A reply text and the number that has to be read from it.
struct NumberCase {
    const char* text;
    int expected;
};

void PrintTo(const NumberCase& row, std::ostream* out)
{
    *out << drivertest::quoted(row.text) << " reads " << row.expected;
}

class ReplyToIntTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ReplyToIntTest, ReadsAsAtoiReadsInRange)
{
    EXPECT_EQ(qdio::replyToInt(GetParam().text), GetParam().expected);
}

// Leading white space, newline included, and one sign are skipped; reading then stops at the first
// character that is no digit. "- 5" and "--5" give 0 because the sign is not directly followed by
// a digit. Numbers outside the int range are clamped to INT_MAX or INT_MIN.
INSTANTIATE_TEST_SUITE_P(Replies, ReplyToIntTest,
                         ::testing::Values(NumberCase{"0", 0}, NumberCase{"1\n", 1}, NumberCase{"  \t+42abc", 42},
                                           NumberCase{"-113,\"Undefined header\"", -113}, NumberCase{"", 0},
                                           NumberCase{"ON", 0}, NumberCase{"- 5", 0}, NumberCase{"--5", 0},
                                           NumberCase{"\n7", 7}, NumberCase{"256", 256},
                                           NumberCase{"2147483647", INT_MAX}, NumberCase{"-2147483648", INT_MIN},
                                           NumberCase{"2147483648", INT_MAX}, NumberCase{"-2147483649", INT_MIN},
                                           NumberCase{"99999999999999999999999", INT_MAX},
                                           NumberCase{"-99999999999999999999999", INT_MIN}));

TEST(ReplyToInt, AgreesWithAtoiOnEveryInRangeText)
{
    // These stay inside the int range on purpose: atoi is undefined beyond it and could not serve
    // as a reference. "0x1F" gives 0, "3.9" gives 3 and "1e3" gives 1.
    const char* texts[] = {"12", " -7x", "+0", "0x1F", "3.9", "  0008", "-0", "1e3", "2147483647"};
    for (const char* text : texts) EXPECT_EQ(qdio::replyToInt(text), std::atoi(text)) << text;
}

TEST(ReplyLowByte, KeepsTheLow8BitsOfTheNumber)
{
    // 300 - 256 leaves 44, and -1 has all low bits set, giving 255. The overlong number is first
    // clamped to INT_MAX, whose low byte is also 255.
    const std::pair<const char*, unsigned> rows[] = {{"300\n", 44}, {"256", 0}, {"257", 1},
                                                     {"-1", 255},   {"abc", 0}, {"99999999999999999999", 255}};
    for (const auto& [text, expected] : rows) EXPECT_EQ(qdio::replyLowByte(text), expected) << text;
}

// A null pointer is accepted here, where atoi would be undefined.
TEST(ReplyToInt, AbsentTextIsZero) { EXPECT_EQ(qdio::replyToInt(nullptr), 0); }

TEST(CutAtNewline, CutsAtTheFirstNewlineOnly)
{
    // Writable arrays, because the cut is made in place by ending the text at the newline. What
    // follows the first newline is dropped with it.
    char text[] = "NORM\nINV\n";
    qdio::cutAtNewline(text);
    EXPECT_STREQ(text, "NORM");
    char noNewline[] = "ON";
    qdio::cutAtNewline(noNewline);
    EXPECT_STREQ(noNewline, "ON");
}

// The position in this list is the expected index. TTLT stands before TTL so that a comparison
// over the reply's length only would stop at 1 for "TTL" instead of reaching 2.
const char* const kSources[] = {"NONE", "TTLT", "TTL", "EXT"};

// The index a reply has to give, or -1 when no keyword matches.
struct KeywordCase {
    const char* reply;
    int expected;
};

void PrintTo(const KeywordCase& row, std::ostream* out)
{
    *out << drivertest::quoted(row.reply) << " is keyword " << row.expected;
}

class KeywordIndexTest : public ::testing::TestWithParam<KeywordCase> {};

TEST_P(KeywordIndexTest, MatchesExactlyUpToTheFirstNewline)
{
    EXPECT_EQ(qdio::keywordIndex(GetParam().reply, kSources), GetParam().expected);
}

// Case, trailing blanks and shortened forms all count as differences. In the last row nothing
// stands before the newline, so an empty text is compared and NONE is not found.
INSTANTIATE_TEST_SUITE_P(Replies, KeywordIndexTest,
                         ::testing::Values(KeywordCase{"NONE", 0}, KeywordCase{"TTL\n", 2},
                                           KeywordCase{"TTLT\nrest", 1}, KeywordCase{"EXT", 3},
                                           KeywordCase{"ttl", -1}, KeywordCase{"TTL ", -1}, KeywordCase{"TT", -1},
                                           KeywordCase{"", -1}, KeywordCase{"\nNONE", -1}));

TEST(KeywordIndex, LeavesTheReplyUntouched)
{
    // The newline ends the comparison without being overwritten, unlike in cutAtNewline, so a
    // caller can still use the full reply afterwards.
    char reply[] = "EXT\n";
    EXPECT_EQ(qdio::keywordIndex(reply, kSources), 3);
    EXPECT_STREQ(reply, "EXT\n");
}

}  // namespace
