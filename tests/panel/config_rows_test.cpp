// SPDX-License-Identifier: MIT
// Review-list rows of the port and register configuration panels, without a window.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "config_panels.h"
#include "qdiopanel.h"

namespace {

// Formats the review-list rows straight from the per-port caches and compares the whole text,
// escape codes included. The caches are global arrays and the formatters take just a port number,
// so a test stores the values for that port before it asks for the row. Two tables of cases cover
// the port rows and the register rows. The remaining tests cover short buffers, ports outside the
// caches and the small text helpers.
struct PortRowCase {
    int port, direction, clock, source, polarity;
    const char* expected;
};

// Test names show the values a row is made from, not the case's raw bytes.
void PrintTo(const PortRowCase& c, std::ostream* out)
{
    *out << "port " << c.port << ", direction " << c.direction << ", clock " << c.clock << ", source " << c.source
         << ", polarity " << c.polarity;
}

class PortRow : public testing::TestWithParam<PortRowCase> {};

// The row of `port` once the per-port caches hold these values for it.
void formatPortRowOf(char* row, std::size_t size, int port, int direction, int clock, int source, int polarity)
{
    // These entries are not restored afterwards, so a later test must store the entries it depends
    // on and not count on zeros.
    portTypeArray[port] = static_cast<ViInt16>(direction);
    clockArray[port] = static_cast<ViInt16>(clock);
    sourceArray[port] = static_cast<ViInt16>(source);
    polarityArray[port] = static_cast<ViInt16>(polarity);
    formatPortRow(row, size, port);
}

TEST_P(PortRow, ColumnsAndTexts)
{
    const PortRowCase& c = GetParam();
    char row[kReviewRowSize];
    formatPortRowOf(row, sizeof row, c.port, c.direction, c.clock, c.source, c.polarity);
    EXPECT_STREQ(row, c.expected);
}

// In the first case direction 1 gives Output, clock 1 Out, source 1 Trigin and polarity 1
// Inverted. The second has polarity 1 as well but shows a dash, since source 0 has no polarity. In
// the last, source 8 has no text yet still shows Normal, because just sources 0 and 3 suppress the
// polarity.
INSTANTIATE_TEST_SUITE_P(
    Sources, PortRow,
    testing::Values(PortRowCase{3, 1, 1, 1, 1, "3\033p75lOutput\033p150lOut\033p220lTrigin\033p295lInverted"},
                    PortRowCase{0, 0, 0, 0, 1, "0\033p75lInput\033p150lIn\033p220lImmediate\033p295l   -  "},
                    PortRowCase{5, 0, 1, 3, 0, "5\033p75lInput\033p150lOut\033p220lNone\033p295l   -  "},
                    PortRowCase{2, 1, 0, 2, 0, "2\033p75lOutput\033p150lIn\033p220lGlobal\033p295lNormal"},
                    // any polarity other than 0 reads as inverted
                    PortRowCase{4, 0, 0, 2, 7, "4\033p75lInput\033p150lIn\033p220lGlobal\033p295lInverted"},
                    // values outside the tables give empty texts, never a stray read
                    PortRowCase{1, 9, -1, 8, 0, "1\033p75l\033p150l\033p220l\033p295lNormal"}));

// Has no direction or clock, as the register row shows neither and the test leaves those caches
// alone.
struct RegisterRowCase {
    int port, source, polarity;
    const char* expected;
};

void PrintTo(const RegisterRowCase& c, std::ostream* out)
{
    *out << "port " << c.port << ", source " << c.source << ", polarity " << c.polarity;
}

class RegisterRow : public testing::TestWithParam<RegisterRowCase> {};

TEST_P(RegisterRow, ColumnsAndTexts)
{
    const RegisterRowCase& c = GetParam();
    char row[kReviewRowSize];
    sourceArray[c.port] = static_cast<ViInt16>(c.source);
    polarityArray[c.port] = static_cast<ViInt16>(c.polarity);
    formatRegisterRow(row, sizeof row, c.port);
    EXPECT_STREQ(row, c.expected);
}

// Covers sources 0 to 4 and then 5, the first value past the table, which gives an empty source
// text but still a polarity. Source 4 appears with both polarities.
INSTANTIATE_TEST_SUITE_P(Sources, RegisterRow,
                         testing::Values(RegisterRowCase{0, 0, 1, "0\033p120lImmediate\033p245l   -  "},
                                         RegisterRowCase{1, 1, 0, "1\033p120lTrigin\033p245lNormal"},
                                         RegisterRowCase{2, 2, 1, "2\033p120lGlobal\033p245lInverted"},
                                         RegisterRowCase{3, 3, 0, "3\033p120lNone\033p245l   -  "},
                                         RegisterRowCase{4, 4, 1, "4\033p120lExternal\033p245lInverted"},
                                         RegisterRowCase{5, 4, 0, "5\033p120lExternal\033p245lNormal"},
                                         RegisterRowCase{5, 5, 0, "5\033p120l\033p245lNormal"}));

TEST(ReviewRow, ShortBufferIsCutAndTerminated)
{
    // Eight bytes hold seven characters and the terminator: the 3, the escape character, p75l and
    // the O of Output. Filling with x keeps a leftover zero byte from hiding a missing terminator.
    char row[8];
    std::memset(row, 'x', sizeof row);
    formatPortRowOf(row, sizeof row, 3, 1, 1, 1, 1);
    EXPECT_EQ(std::string(row), std::string("3\033p75lO"));
    sourceArray[4] = 4;
    polarityArray[4] = 1;
    // The limit is the size passed in and not the array's: size 4 leaves room for the 4, the
    // escape character and the p.
    formatRegisterRow(row, 4, 4);
    EXPECT_EQ(std::string(row), std::string("4\033p"));
}

// A row is made from the port's entries of the caches: a port they do not have gives
// an empty row, never a read beside them.
TEST(ReviewRow, PortOutOfRangeGivesAnEmptyRow)
{
    // The nearest invalid port on each side of the caches.
    for (int port : {-1, kPortCount}) {
        // The old text proves that the formatter writes an empty string instead of returning with
        // the buffer untouched.
        char row[kReviewRowSize] = "stale";
        formatPortRow(row, sizeof row, port);
        EXPECT_STREQ(row, "") << port;
        // Filled again because the first formatter has already emptied the buffer.
        std::snprintf(row, sizeof row, "stale");
        formatRegisterRow(row, sizeof row, port);
        EXPECT_STREQ(row, "") << port;
    }
}

// Values just outside 0 and 1 must give an empty string and not a null pointer, which EXPECT_STREQ
// would treat as different.
TEST(ReviewRow, DirectionTexts)
{
    EXPECT_STREQ(portDirectionText(0), "Input");
    EXPECT_STREQ(portDirectionText(1), "Output");
    EXPECT_STREQ(portDirectionText(2), "");
    EXPECT_STREQ(portDirectionText(-1), "");
}

TEST(ReviewRow, PolarityUnusedOnlyForImmediateAndNone)
{
    // Indexed by source number: true at 0 for Immediate and at 3 for None.
    const bool expected[] = {true, false, false, true, false};
    for (int source = 0; source < 5; ++source)
        EXPECT_EQ(polarityUnusedForSource(source), expected[source]) << source;
}

}  // namespace
