// SPDX-License-Identifier: MIT
// Status texts and the argument checks.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_printing.h"
#include "backend.h"
#include "qdio_internal.h"
#include "backend_in_use.h"

namespace {

// A back end that only describes statuses: it knows VI_SUCCESS and VI_ERROR_TMO,
// warns for the rest, and records what it was asked.
class DescribingBackend : public visa::Backend {
public:
    // Statuses in the order they were asked about. An empty list proves that a text came from the
    // driver's own tables, and the size shows how often the back end was asked.
    std::vector<ViStatus> described;
    std::vector<ViObject> askedWith;

    // Each branch fills the buffer, so the returned status is the one sign of whether the text
    // counts. The call is recorded before the branch, which means warned statuses are recorded
    // too.
    ViStatus statusDesc(ViObject object, ViStatus status, char description[VI_FIND_BUFLEN]) override
    {
        described.push_back(status);
        askedWith.push_back(object);
        if (status == VI_SUCCESS) {
            std::strcpy(description, "Operation completed successfully.");
            return VI_SUCCESS;
        }
        if (status == VI_ERROR_TMO) {
            std::strcpy(description, "Timeout expired before operation completed.");
            return VI_SUCCESS;
        }
        // The text is written although the return value is a warning. VI_WARN_UNKNOWN_STATUS is
        // positive, so a caller that only looked for negative statuses, or only at the buffer,
        // would show this text and fail the test.
        std::strcpy(description, "half-written text that must not be shown");
        return VI_WARN_UNKNOWN_STATUS;
    }
    // This and the overrides below fail at once: the tests here need nothing but statusDesc.
    ViStatus openDefaultRM(ViSession*) override { return VI_ERROR_SYSTEM_ERROR; }
    ViStatus findRsrc(ViSession, const char*, ViFindList*, ViUInt32*, char*) override
    {
        return VI_ERROR_SYSTEM_ERROR;
    }
    ViStatus findNext(ViFindList, char*) override { return VI_ERROR_SYSTEM_ERROR; }
    ViStatus open(ViSession, const char*, ViAccessMode, ViUInt32, ViSession*) override
    {
        return VI_ERROR_SYSTEM_ERROR;
    }
    ViStatus close(ViObject) override { return VI_ERROR_SYSTEM_ERROR; }
    ViStatus setAttribute(ViObject, ViAttr, ViAttrState) override { return VI_ERROR_SYSTEM_ERROR; }
    ViStatus getAttribute(ViObject, ViAttr, void*) override { return VI_ERROR_SYSTEM_ERROR; }
    ViStatus clear(ViSession) override { return VI_ERROR_SYSTEM_ERROR; }
    ViStatus write(ViSession, const unsigned char*, ViUInt32, ViUInt32*) override { return VI_ERROR_SYSTEM_ERROR; }
    ViStatus read(ViSession, unsigned char*, ViUInt32, ViUInt32*) override { return VI_ERROR_SYSTEM_ERROR; }
    ViStatus in16(ViSession, ViUInt16, ViBusAddress, ViUInt16*) override { return VI_ERROR_SYSTEM_ERROR; }
    ViStatus out8(ViSession, ViUInt16, ViBusAddress, ViUInt8) override { return VI_ERROR_SYSTEM_ERROR; }
};

class ErrorMessageTest : public ::testing::Test {
protected:
    // Returns the text for one status. The driver call itself has to give VI_SUCCESS even when the
    // status it describes is an error, and session 7 is just some nonzero number for tests that
    // don't care.
    std::string messageOf(ViStatus status, ViSession vi = 7)
    {
        char text[256];
        // Filling the buffer with a nonzero byte makes a missing terminator visible to the memchr
        // check below; leftover zeros could hide it.
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(qdio_error_message(vi, status, text), VI_SUCCESS);
        EXPECT_NE(std::memchr(text, '\0', sizeof text), nullptr);
        return text;
    }

    DescribingBackend backend;
    // Declared after the back end it points at, so it is destroyed first and does not outlive its
    // target.
    testsupport::BackendInUse backendInUse{&backend};
};

struct TextCase {
    // Unsigned because codes such as 0xBFFC0800 do not fit a 32-bit signed ViStatus without a
    // narrowing error in the braces; the test casts them back.
    ViUInt32 status;
    const char* text;
};

// The texts are compared character for character, spelling included. The rows for 080A, 080F, 0816
// and 0FFE are gaps in the driver's range: they give "Unknown Error Code", which is not the
// "Unknown Error" given when VISA has no text.
const TextCase kDriverTextCases[] = {
    {0xBFFC0800u, "Invalid Manufacturer ID"},
    {0xBFFC0801u, "Invalid Model Code"},
    {0xBFFC0802u, "Error reading the data from the Output Port"},
    {0xBFFC0803u, "Error writing the data onto the Input Port"},
    {0xBFFC0804u, "Error opening the Log File"},
    {0xBFFC0805u, "Error closing the Log File"},
    {0xBFFC0806u, "Timeout for DOR bit has exceeded 10 seconds"},
    {0xBFFC0807u, "Specifes that an error code is generated if the device is not ready"},
    {0xBFFC0808u, "Running low on System Resources"},
    {0xBFFC0809u, "End of Log File encountered"},
    {0xBFFC080Au, "Unknown Error Code"},
    {0xBFFC080Fu, "Unknown Error Code"},
    {0xBFFC0810u, "Specifies that an error code is generated if error is between 4 to 34 hexdecimal"},
    {0xBFFC0811u, "Unsuccessful Write"},
    {0xBFFC0812u, "Error Setting port parameters"},
    {0xBFFC0813u, "Error Setting register parameters"},
    {0xBFFC0814u, "Invalid Response"},
    {0xBFFC0815u, "Specified input value is out of range"},
    {0xBFFC0816u, "Unknown Error Code"},
    {0xBFFC0FFEu, "Unknown Error Code"},
    {0xBFFC0001u, "Error in Parameter 1"},
    {0xBFFC0002u, "Error in Parameter 2"},
    {0xBFFC0003u, "Error in Parameter 3"},
    {0xBFFC0004u, "Error in Parameter 4"},
    {0xBFFC0005u, "Error in Parameter 5"},
    {0xBFFC0006u, "Error in Parameter 6"},
    {0xBFFC0007u, "Error in Parameter 7"},
    {0xBFFC0008u, "Error in Parameter 8"},
};

TEST_F(ErrorMessageTest, DriverAndParameterCodesComeFromTheTablesWithoutAskingVisa)
{
    for (const TextCase& row : kDriverTextCases)
        EXPECT_EQ(messageOf(static_cast<ViStatus>(row.status)), row.text) << std::hex << row.status;
    // Checked once after the loop: a single row passed on to VISA would leave an entry here.
    EXPECT_TRUE(backend.described.empty());
}

TEST_F(ErrorMessageTest, CodesOutsideTheTablesAskVisa)
{
    // Neighbours of the table ranges: 0009 follows the last parameter code 0008, 0000 precedes the
    // first, 07FF lies just below the driver codes and 0FFF just above them. The last value is
    // positive as a ViStatus, so it is no error code at all.
    const ViUInt32 visaCodes[] = {0xBFFC0009u, 0xBFFC0000u, 0xBFFC07FFu, 0xBFFC0FFFu, 0x3FFF0085u};
    for (ViUInt32 code : visaCodes) {
        EXPECT_EQ(messageOf(static_cast<ViStatus>(code)), "Unknown Error") << std::hex << code;
        // Must be an ASSERT, because back() on an empty vector is undefined.
        ASSERT_FALSE(backend.described.empty());
        EXPECT_EQ(backend.described.back(), static_cast<ViStatus>(code));
    }
    // One question per code: the driver neither skips a code nor asks twice.
    EXPECT_EQ(backend.described.size(), std::size(visaCodes));
}

TEST_F(ErrorMessageTest, VisaTextIsUsedOnlyWhenVisaSucceeds)
{
    EXPECT_EQ(messageOf(VI_SUCCESS), "Operation completed successfully.");
    // Session 42 differs from the default 7, so the next check proves that the caller's session
    // reaches the back end.
    EXPECT_EQ(messageOf(VI_ERROR_TMO, 42), "Timeout expired before operation completed.");
    EXPECT_EQ(backend.askedWith.back(), 42u);
    // The back end warns for this status after writing its half-finished text, and the fixed text
    // has to replace it.
    EXPECT_EQ(messageOf(VI_ERROR_IO), "Unknown Error");
}

TEST_F(ErrorMessageTest, SessionZeroIsAllowed)
{
    EXPECT_EQ(messageOf(VI_SUCCESS, 0), "Operation completed successfully.");
    EXPECT_EQ(backend.askedWith.back(), 0u);
    // Comes from the driver's table, so no session is needed for it either.
    EXPECT_EQ(messageOf(QDIO_ERROR_LOG_OPEN, 0), "Error opening the Log File");
}

TEST(ErrorMessage, WithoutAVisaLibraryEveryVisaCodeIsUnknown)
{
    // A plain TEST without the fixture, so no describing back end is installed and the driver is
    // left with a library path that does not exist. The failed load must not surface: the call
    // still succeeds and gives the fallback text.
    visa::setPlatformLibraryPath("/nonexistent/libvisa.so");
    char text[256] = "";
    EXPECT_EQ(qdio_error_message(0, VI_ERROR_TMO, text), VI_SUCCESS);
    EXPECT_STREQ(text, "Unknown Error");
}

TEST(ErrorMessage, AbsentBufferIsRefused)
{
    // The buffer is the third argument, hence PARAMETER3, even for a status that has a text.
    EXPECT_EQ(qdio_error_message(0, VI_SUCCESS, nullptr), VI_ERROR_PARAMETER3);
}

TEST(InvalidSession, OnlyZeroIsInvalid)
{
    EXPECT_EQ(qdio_invalidSession(0), VI_ERROR_INV_SESSION);
    // The last value has its top bit set. It would be refused if the session were compared as a
    // signed number.
    for (ViSession vi : {1u, 2u, 0x7FFFFFFFu, 0xFFFFFFFFu}) EXPECT_EQ(qdio_invalidSession(vi), VI_SUCCESS);
}

struct IntegerCase {
    ViInt32 value;
    ViInt32 minimum;
    ViInt32 maximum;
    bool passes;
};

void PrintTo(const IntegerCase& row, std::ostream* out)
{
    *out << row.value << " in " << row.minimum << " to " << row.maximum << (row.passes ? " passes" : " fails");
}

class IntegerRangeTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerRangeTest, ComparesAsSigned16Bit)
{
    const IntegerCase& row = GetParam();
    const ViStatus expected = row.passes ? VI_SUCCESS : VI_ERROR_PARAMETER4;
    // The fourth argument is the status to hand back on failure, so the caller decides which
    // parameter is blamed.
    EXPECT_EQ(qdio_invalidIntegerRange(row.value, row.minimum, row.maximum, VI_ERROR_PARAMETER4), expected);
}

// Value and bounds are all cut to their low 16 bits and read as signed. So 65536 becomes 0 and
// passes 0 to 1, 65535 becomes -1 and fails, and 32768 becomes -32768 and fails 0 to 32767. In the
// last row the bounds 65536 to 65537 become 0 to 1, which lets 0 pass.
INSTANTIATE_TEST_SUITE_P(Bounds, IntegerRangeTest,
                         ::testing::Values(IntegerCase{0, 0, 1, true}, IntegerCase{1, 0, 1, true},
                                           IntegerCase{2, 0, 1, false}, IntegerCase{-1, 0, 1, false},
                                           IntegerCase{65536, 0, 1, true}, IntegerCase{65535, 0, 1, false},
                                           IntegerCase{65537, 0, 1, true}, IntegerCase{5, 0, 5, true},
                                           IntegerCase{6, 0, 5, false}, IntegerCase{-32768, -32768, 32767, true},
                                           IntegerCase{32768, 0, 32767, false}, IntegerCase{3, 3, 3, true},
                                           IntegerCase{0, 65536, 65537, true}));

TEST(RealRange, BoundsAreInclusiveAndNotANumberFails)
{
    const ViStatus s = VI_ERROR_PARAMETER2;
    EXPECT_EQ(qdio_invalidRealRange(0.0, 0.0, 1.0, s), VI_SUCCESS);
    EXPECT_EQ(qdio_invalidRealRange(1.0, 0.0, 1.0, s), VI_SUCCESS);
    EXPECT_EQ(qdio_invalidRealRange(0.5, 0.0, 1.0, s), VI_SUCCESS);
    EXPECT_EQ(qdio_invalidRealRange(1.5, 0.0, 1.0, s), s);
    EXPECT_EQ(qdio_invalidRealRange(-0.1, 0.0, 1.0, s), s);
    // NaN compares false with every number, so a check written as "below minimum or above maximum"
    // would let it through. The range check has to fail it explicitly or test for being inside.
    EXPECT_EQ(qdio_invalidRealRange(std::numeric_limits<double>::quiet_NaN(), 0.0, 1.0, s), s);
}

}  // namespace
