// SPDX-License-Identifier: MIT
// Odd input never crashes the module: each odd message answers its SCPI error,
// and a seeded run of random messages leaves the module answering normally.
#include <random>

#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace {

using simtest::ModuleFixture;

// Feeds broken, oversized and random text to a single module and checks that it keeps answering.
// The row test sends one message, compares the reply and the error queue with the row, then asks
// *OPC? to show that the parser has recovered. The random test joins header fragments and raw
// bytes over many rounds without judging the replies; it watches the error queue's bound, and
// after a reset at the end the module must answer normally.
struct OddMessage {
    const char* name;
    std::string message;
    std::vector<int> errors;
    std::string reply = "";
};

// gtest prints a row through this, so a failure shows the name, not 100 KB of text or raw bytes.
std::ostream& operator<<(std::ostream& out, const OddMessage& row) { return out << row.name; }

struct OddMessages : ModuleFixture, ::testing::WithParamInterface<OddMessage> {};

TEST_P(OddMessages, AnswerTheRightError)
{
    const OddMessage& row = GetParam();
    EXPECT_EQ(ask(row.message), row.reply);
    EXPECT_EQ(module.errorQueue(), row.errors);
    EXPECT_EQ(ask("*OPC?"), "1\n") << "the module still answers";
}

// Messages holding NULs are built with an explicit length; from a plain literal std::string would
// stop at the first NUL.
INSTANTIATE_TEST_SUITE_P(
    Rows, OddMessages,
    ::testing::Values(
        OddMessage{"Empty", "", {}}, OddMessage{"OnlyNewline", "\n", {}}, OddMessage{"Blanks", "   \t ", {}},
        OddMessage{"OnlySeparators", ";;;:", {-102}}, OddMessage{"LoneColon", ":", {-102}},
        OddMessage{"DoubleColon", "SYST::ERR?", {-102}}, OddMessage{"TrailingColon", "SYST:", {-102}},
        OddMessage{"QuestionMarkInside", "SYST?:ERR", {-102}},
        OddMessage{"CommaInHeader", "SOUR:DATA:ENAB,3", {-103}},
        OddMessage{"BinaryHeader", std::string("\x01\x80\xFF", 3), {-101}},
        OddMessage{"NulsAreWhiteSpace", std::string("\0*IDN?\0", 7), {}, "QUADRA DYNAMICS,QD7210R,QD100240,A.01.02\n"},
        OddMessage{"NulInsideHeader", std::string("*ID\0N?", 6), {-113}},
        OddMessage{"UnterminatedQuote", "*ESE \"12", {-102}}, OddMessage{"QuotedSemicolon", "*ESE \"1;2\"", {-104}},
        OddMessage{"LoneStar", "*", {-102}}, OddMessage{"NumberTooLarge", "*ESE 1e400", {-222}},
        OddMessage{"HugeNumber", "*ESE 99999999999999999999999", {-222}},
        OddMessage{"OverLong", std::string(100 * 1024, 'A'), {-113}},
        OddMessage{"OverLongParameter", "*ESE " + std::string(100 * 1024, '9'), {-222}},
        OddMessage{"ManyQueries",
                   [] {
                       // The message ends in ";" with no query after it: all 2000 replies are
                       // expected, and one -102.
                       std::string many;
                       for (int i = 0; i < 2000; ++i) many += "*OPC?;";
                       return many;
                   }(),
                   {-102},
                   [] {
                       std::string replies;
                       for (int i = 0; i < 2000; ++i) replies += i ? ";1" : "1";
                       return replies + "\n";
                   }()}),
    [](const ::testing::TestParamInfo<OddMessage>& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(ModuleFixture, RandomMessagesNeverBreakTheModule)
{
    // Fragments of real messages mixed with random bytes, so the parser gets deep.
    const std::vector<std::string> fragments = {
        "SOUR", "DATA", "ENAB", "OUT",  "CLOC", "SOUR", "POL",  "INP",  "REG",  "TTLT", "STATE", "STAT", "INT",
        "PTR",  "NTR",  "ENAB", "TRIG", "SEQ",  "IMM",  "READ", "ISEN", "*IDN", "*ESR", "*STB",  "*RST", "*CLS",
        "SYST", "ERR",  ":",    ";",    ";:",   "?",    " ",    ",",    "\"",   "'",    "0",     "5",    "9",
        "-1",   "1e9",  "ON",   "OFF",  "EXT",  "NORM", "INV",  "\n",   "\t",   "."};
    // A fixed seed repeats the same messages on every run, so a failure can be reproduced.
    std::mt19937 random(20240611u);
    for (int round = 0; round < 20000; ++round) {
        std::string message;
        int pieces = int(random() % 12);
        for (int i = 0; i < pieces; ++i) {
            if (random() % 5 == 0)
                message += char(random() % 256);
            else
                message += fragments[random() % fragments.size()];
        }
        module.receiveMessage(message);
        // The limit runs from 0 to 63, so some replies may not be taken whole before the next
        // message.
        std::string reply = module.takeReply(random() % 64);
        EXPECT_LE(module.errorQueue().size(), sim::kErrorQueueDepth);
        // Clearing in one round of 97 leaves the queue time to fill, which is when the bound above
        // matters.
        if (round % 97 == 0) module.receiveMessage("*CLS");
    }
    module.clearIo();
    EXPECT_EQ(ask("*RST;*CLS;SOUR:DATA:ENAB 2 ON;ENAB? 2"), "1\n");
    EXPECT_TRUE(module.errorQueue().empty());
}

}  // namespace
