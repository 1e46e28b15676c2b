// SPDX-License-Identifier: MIT
// The housekeeping queries and direct I/O.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_printing.h"
#include "fake_module.h"

namespace {

using drivertest::FakeModuleTest;
using Strings = std::vector<std::string>;

// A module that answers from a table; "*ESR?" answers `eventStatus`.
class QueryTest : public FakeModuleTest {
protected:
    // The base fixture is set up first, then the answers are installed, and only then is the
    // session opened. Tests fill replies and eventStatus later, which works because the lambda
    // looks them up through this at each query.
    void SetUp() override
    {
        FakeModuleTest::SetUp();
        module.answer = [this](const std::string& query) -> std::optional<std::string> {
            if (query == "*ESR?") return eventStatus.empty() ? std::string("0\n") : popEventStatus();
            const auto found = replies.find(query);
            // No value means that no reply ever arrives and the driver's wait runs out. That is
            // not the same as an empty string, which is a reply with no bytes and gives an invalid
            // response.
            if (found == replies.end()) return std::nullopt;
            return found->second;
        };
        vi = openDirect();
    }
    // Must not be called with an empty queue, since front() would then be undefined; the lambda
    // checks this first. Each *ESR? uses up one entry, so the entries follow the order of the
    // driver's checks.
    std::string popEventStatus()
    {
        std::string next = eventStatus.front();
        eventStatus.erase(eventStatus.begin());
        return next;
    }

    std::map<std::string, std::string> replies;
    Strings eventStatus;  // successive "*ESR?" replies, then "0\n"
    ViSession vi = 0;
};

struct SelfTestCase {
    const char* reply;
    ViInt16 result;
    const char* message;
};

void PrintTo(const SelfTestCase& row, std::ostream* out)
{
    *out << "reply " << drivertest::quoted(row.reply) << " gives " << row.result << " " << row.message;
}

class SelfTestTest : public QueryTest, public ::testing::WithParamInterface<SelfTestCase> {};

TEST_P(SelfTestTest, KeepsTheLow8BitsAndWaitsFiveSeconds)
{
    replies["*TST?"] = GetParam().reply;
    ViInt16 result = -1;
    // Seven bytes hold "PASSED" or "FAILED" and the terminator exactly, so a longer text would
    // overrun the buffer.
    char message[7] = "xxxxxx";
    ASSERT_EQ(qdio_self_test(vi, &result, message), VI_SUCCESS);
    EXPECT_EQ(result, GetParam().result);
    EXPECT_STREQ(message, GetParam().message);
    EXPECT_EQ(module.calls, (Strings{"viWrite *TST?", "viRead 1023", "viWrite *ESR?", "viRead 1023"}));
    // Three ready waits of 1 ms each around the 5-second wait.
    EXPECT_EQ(clock.elapsedMilliseconds(), 5000 + 4);
}

// Only the low 8 bits of the number count: 256 is 0x100 and gives 0, a pass, while 257 is 0x101
// and gives 1. Parsing stops at the first character that is no digit, so "7 of 9" gives 7, and the
// newline is optional.
INSTANTIATE_TEST_SUITE_P(Replies, SelfTestTest,
                         ::testing::Values(SelfTestCase{"0\n", 0, "PASSED"}, SelfTestCase{"256\n", 0, "PASSED"},
                                           SelfTestCase{"1\n", 1, "FAILED"}, SelfTestCase{"257\n", 1, "FAILED"},
                                           SelfTestCase{"255", 255, "FAILED"}, SelfTestCase{"7 of 9", 7, "FAILED"}));

TEST_F(QueryTest, SelfTestWritesNothingWhenTheCheckFails)
{
    replies["*TST?"] = "1\n";
    // The first self-test uses up this entry. Later checks get "0\n", so the failures in the loop
    // come from the unreadable reply and not from the event status.
    eventStatus = {"4\n"};
    ViInt16 result = -1;
    char message[7] = "xxxxxx";
    EXPECT_EQ(qdio_self_test(vi, &result, message), QDIO_ERROR_INSTR_ERROR);
    EXPECT_EQ(result, -1);
    EXPECT_STREQ(message, "xxxxxx");
    for (const char* unreadable : {"junk", "", "PASSED\n"}) {
        replies["*TST?"] = unreadable;
        EXPECT_EQ(qdio_self_test(vi, &result, message), QDIO_ERROR_INVALID_RESPONSE) << unreadable;
        EXPECT_EQ(result, -1);
        EXPECT_STREQ(message, "xxxxxx");
    }
    // With the other arguments valid, each refusal names its own cause: a zero session, then the
    // second and the third parameter.
    EXPECT_EQ(qdio_self_test(0, &result, message), VI_ERROR_INV_SESSION);
    EXPECT_EQ(qdio_self_test(vi, nullptr, message), VI_ERROR_PARAMETER2);
    EXPECT_EQ(qdio_self_test(vi, &result, nullptr), VI_ERROR_PARAMETER3);
}

struct ErrorQueryCase {
    const char* reply;
    ViInt32 code;
    const char* message;
};

void PrintTo(const ErrorQueryCase& row, std::ostream* out)
{
    *out << "reply " << drivertest::quoted(row.reply) << " gives " << row.code << " and "
         << drivertest::quoted(row.message);
}

class ErrorQueryTest : public QueryTest, public ::testing::WithParamInterface<ErrorQueryCase> {};

TEST_P(ErrorQueryTest, SplitsTheReplyAsStrtokWould)
{
    replies["SYST:ERR?"] = GetParam().reply;
    // A value that no row expects, so a driver that forgot to write the code would be noticed.
    ViInt32 code = 12345;
    char message[qdio::kReplyCapacity] = "untouched";
    ASSERT_EQ(qdio_error_query(vi, &code, message), VI_SUCCESS);
    EXPECT_EQ(code, GetParam().code);
    EXPECT_STREQ(message, GetParam().message);
}

// Runs of commas count as one separator, so ",,-222," still yields -222 first. The message is the
// second field and quotes do not protect it: "Settings conflict, port" is cut at its comma. Spaces
// and newlines are kept, and "-350\n" has no second field, so its message is empty.
INSTANTIATE_TEST_SUITE_P(
    Replies, ErrorQueryTest,
    ::testing::Values(ErrorQueryCase{"-113, \"Undefined header\"\n", -113, " \"Undefined header\"\n"},
                      ErrorQueryCase{"-113,\"Undefined header\"", -113, "\"Undefined header\""},
                      ErrorQueryCase{"0,\"No error\"\n", 0, "\"No error\"\n"},
                      ErrorQueryCase{",,-222,\"Data out of range\"", -222, "\"Data out of range\""},
                      ErrorQueryCase{"-221,,\"Settings conflict, port\"", -221, "\"Settings conflict"},
                      ErrorQueryCase{"-350\n", -350, ""}));

// A reply without an error number cannot be read: nothing is made up.
TEST_F(QueryTest, ErrorQueryWithoutANumberIsAnInvalidResponse)
{
    // Covers no text, separators alone, and a first field that does not start with a number.
    // Neither output may be touched in any of these.
    for (const char* unreadable : {"", ",,,", "\"No error\"\n", "none,\"No error\""}) {
        replies["SYST:ERR?"] = unreadable;
        ViInt32 code = 12345;
        char message[qdio::kReplyCapacity] = "untouched";
        EXPECT_EQ(qdio_error_query(vi, &code, message), QDIO_ERROR_INVALID_RESPONSE) << unreadable;
        EXPECT_EQ(code, 12345);
        EXPECT_STREQ(message, "untouched");
    }
}

TEST_F(QueryTest, ErrorQueryIgnoresTheFirstCheckEntirely)
{
    replies["SYST:ERR?"] = "-113,\"Undefined header\"\n";
    // The error query checks *ESR? both before and after SYST:ERR?. The 32 goes to the first
    // check, whose result is ignored, since a pending error is the very reason to ask; the 0 goes
    // to the second.
    eventStatus = {"32\n", "0\n"};
    ViInt32 code = 0;
    char message[qdio::kReplyCapacity];
    ASSERT_EQ(qdio_error_query(vi, &code, message), VI_SUCCESS);
    EXPECT_EQ(code, -113);
    EXPECT_EQ(module.messages, (Strings{"*ESR?", "SYST:ERR?", "*ESR?"}));
}

TEST_F(QueryTest, ErrorQueryGoesOnAfterTheFirstCheckTimesOut)
{
    // The first "*ESR?" gets no reply at all: its read wait runs out.
    int esrSeen = 0;
    // Replaces the table from SetUp, because the first *ESR? must stay unanswered while the second
    // gets a reply, which eventStatus cannot express.
    module.answer = [&](const std::string& query) -> std::optional<std::string> {
        if (query != "*ESR?") return std::string("-410,\"Query INTERRUPTED\"\n");
        if (++esrSeen == 1) return std::nullopt;
        return std::string("0\n");
    };
    ViInt32 code = 0;
    char message[qdio::kReplyCapacity];
    ASSERT_EQ(qdio_error_query(vi, &code, message), VI_SUCCESS);
    EXPECT_EQ(code, -410);
    // The time comes from the test clock. At least 9000 ms shows that the driver waited for the
    // first reply instead of skipping it.
    EXPECT_GE(clock.elapsedMilliseconds(), 9000);
}

TEST_F(QueryTest, ErrorQueryFailureOfTheLastCheckWritesNothing)
{
    replies["SYST:ERR?"] = "-113,\"Undefined header\"\n";
    // Here the second check fails, and unlike the first it counts. The outputs must therefore be
    // written only after it has passed, although the reply itself was readable.
    eventStatus = {"0\n", "16\n"};
    ViInt32 code = 7;
    char message[qdio::kReplyCapacity] = "untouched";
    EXPECT_EQ(qdio_error_query(vi, &code, message), QDIO_ERROR_INSTR_ERROR);
    EXPECT_EQ(code, 7);
    EXPECT_STREQ(message, "untouched");
    EXPECT_EQ(qdio_error_query(vi, nullptr, message), VI_ERROR_PARAMETER2);
    EXPECT_EQ(qdio_error_query(vi, &code, nullptr), VI_ERROR_PARAMETER3);
    EXPECT_EQ(qdio_error_query(0, &code, message), VI_ERROR_INV_SESSION);
}

struct RevisionCase {
    const char* reply;
    const char* revision;
};

void PrintTo(const RevisionCase& row, std::ostream* out)
{
    *out << "reply " << drivertest::quoted(row.reply) << " gives " << drivertest::quoted(row.revision);
}

class RevisionQueryTest : public QueryTest, public ::testing::WithParamInterface<RevisionCase> {};

TEST_P(RevisionQueryTest, TakesTheLastFieldUpToItsNewline)
{
    replies["*IDN?"] = GetParam().reply;
    // Four bytes fit "1.4" and its terminator exactly. A longer driver revision would need a
    // larger buffer here and in the callers.
    char driver[4] = "xxx";
    char instrument[qdio::kReplyCapacity] = "untouched";
    ASSERT_EQ(qdio_revision_query(vi, driver, instrument), VI_SUCCESS);
    EXPECT_STREQ(driver, "1.4");
    EXPECT_STREQ(instrument, GetParam().revision);
    EXPECT_EQ(module.messages, (Strings{"*IDN?", "*ESR?"}));
}

// Empty fields are skipped, so "one,two,," gives "two". In "a,b,c,\n" the last field is the
// newline alone, and cutting there leaves an empty revision, which is still a success.
INSTANTIATE_TEST_SUITE_P(Replies, RevisionQueryTest,
                         ::testing::Values(RevisionCase{"QUADTECH,QD7210R,0012345,A.02.01\n", "A.02.01"},
                                           RevisionCase{"A.02.01\nmore", "A.02.01"},
                                           RevisionCase{"one,two,,", "two"}, RevisionCase{"a,b,c,\n", ""}));

TEST_F(QueryTest, RevisionQueryRefusesAReplyWithoutFields)
{
    // None of these replies holds a field, unlike "a,b,c,\n" above, so the call fails and even the
    // driver revision stays unwritten.
    for (const char* reply : {"", ",", ",,,"}) {
        replies["*IDN?"] = reply;
        char driver[4] = "xxx";
        char instrument[qdio::kReplyCapacity] = "untouched";
        EXPECT_EQ(qdio_revision_query(vi, driver, instrument), QDIO_ERROR_INVALID_RESPONSE) << reply;
        EXPECT_STREQ(driver, "xxx");
        EXPECT_STREQ(instrument, "untouched");
    }
}

TEST_F(QueryTest, DirectCommandReadsNothingAndLeavesResponseEmpty)
{
    char response[qdio::kReplyCapacity] = "old text";
    EXPECT_EQ(qdio_directIO(vi, "*RST", response), VI_SUCCESS);
    EXPECT_STREQ(response, "");
    // The only read belongs to *ESR?. The command has no question mark, so no reply to it is
    // awaited.
    EXPECT_EQ(module.calls, (Strings{"viWrite *RST", "viWrite *ESR?", "viRead 1023"}));
}

TEST_F(QueryTest, DirectQueryReturnsTheReplyUpToItsFirstNewline)
{
    replies["*IDN?"] = "QUADTECH,QD7210R,0012345,A.02.01\nsecond line";
    char response[qdio::kReplyCapacity];
    EXPECT_EQ(qdio_directIO(vi, "*IDN?", response), VI_SUCCESS);
    EXPECT_STREQ(response, "QUADTECH,QD7210R,0012345,A.02.01");
    EXPECT_EQ(module.calls, (Strings{"viWrite *IDN?", "viRead 1023", "viWrite *ESR?", "viRead 1023"}));
}

TEST_F(QueryTest, DirectQueryKeepsItsReplyWhenTheCheckFails)
{
    replies["SOUR:DATA:ENAB? 9"] = "0\n";
    eventStatus = {"16\n"};
    char response[qdio::kReplyCapacity];
    // Direct I/O stores the reply before it checks the event status, so the caller gets "0" along
    // with the error. The self-test and the error query instead leave their outputs alone when
    // that check fails.
    EXPECT_EQ(qdio_directIO(vi, "SOUR:DATA:ENAB? 9", response), QDIO_ERROR_INSTR_ERROR);
    EXPECT_STREQ(response, "0");
}

TEST_F(QueryTest, QuestionMarkInsideAnArgumentWaitsForAReplyThatNeverComes)
{
    module.answer = [](const std::string& query) -> std::optional<std::string> {
        if (query == "*ESR?") return std::string("0\n");
        return std::nullopt;
    };
    char response[qdio::kReplyCapacity] = "old";
    // A question mark anywhere in the command makes it a query, even inside a quoted argument. The
    // driver then waits for a reply until its time runs out, and the old response text has already
    // been cleared.
    EXPECT_EQ(qdio_directIO(vi, "DISP:TEXT \"why?\"", response), QDIO_ERROR_NOT_READY);
    EXPECT_STREQ(response, "");
    EXPECT_GE(clock.elapsedMilliseconds(), 9000);
    EXPECT_LE(clock.elapsedMilliseconds(), 10001);
}

TEST_F(QueryTest, DirectIoArgumentsAreCheckedInOrderBeforeIo)
{
    char response[qdio::kReplyCapacity] = "old";
    // All three arguments are bad here, and the session is reported first. The next two calls
    // repair one argument at a time to show the rest of the order.
    EXPECT_EQ(qdio_directIO(0, nullptr, nullptr), VI_ERROR_INV_SESSION);
    EXPECT_EQ(qdio_directIO(vi, nullptr, nullptr), VI_ERROR_PARAMETER2);
    EXPECT_EQ(qdio_directIO(vi, "*RST", nullptr), VI_ERROR_PARAMETER3);
    EXPECT_STREQ(response, "old");
    EXPECT_TRUE(module.calls.empty());
    // An empty command gives the same status as a null one, but it is refused only after the
    // response buffer has been cleared.
    EXPECT_EQ(qdio_directIO(vi, "", response), VI_ERROR_PARAMETER2);
    EXPECT_STREQ(response, "");
    EXPECT_TRUE(module.calls.empty());
}

TEST_F(QueryTest, ClosedSessionIsReportedByTheTransport)
{
    module.forgetObjects();
    // The handle is nonzero, so it passes the driver's own check, and VISA's status for the
    // unknown object is returned. A zero handle would give VI_ERROR_INV_SESSION instead.
    EXPECT_EQ(qdio_reset(vi), VI_ERROR_INV_OBJECT);
    EXPECT_TRUE(module.messages.empty());
}

}  // namespace
