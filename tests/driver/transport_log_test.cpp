// SPDX-License-Identifier: MIT
// The command log.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "fake_module.h"

namespace {

using drivertest::FakeModuleTest;

// A missing file gives an empty string, the same as an empty file. Tests that must tell the two
// apart also call exists.
std::string contentsOf(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool exists(const std::string& path) { return std::ifstream(path).good(); }

class CommandLogTest : public FakeModuleTest {
protected:
    // The base set-up runs first because openDirect works on the fake module. The file is named
    // after the running test, so tests do not share a log, and a leftover from an earlier run is
    // removed.
    void SetUp() override
    {
        FakeModuleTest::SetUp();
        path = ::testing::TempDir() + "qdio_command_log_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
        std::remove(path.c_str());
        vi = openDirect();
    }
    void TearDown() override
    {
        FakeModuleTest::TearDown();
        std::remove(path.c_str());
    }

    std::string path;
    ViSession vi = 0;
};

TEST_F(CommandLogTest, ResetLeavesExactlyItsTwoLines)
{
    {
        // The inner block closes the stream, so the old text is really in the file before the log
        // is switched on.
        std::ofstream old(path);
        old << "old contents\n";
    }
    // The first argument is 0 to switch on and 1 to switch off. Switching on empties the file at
    // once, before anything is logged.
    ASSERT_EQ(qdio_enableDisableSCPILog(0, path.c_str()), VI_SUCCESS);
    EXPECT_EQ(contentsOf(path), "");
    ASSERT_EQ(qdio_reset(vi), VI_SUCCESS);
    // The reset sends *RST and then the error check's query, and each send adds one line ended by
    // a newline.
    EXPECT_EQ(contentsOf(path), "*RST\n*ESR?\n");
}

TEST_F(CommandLogTest, LogsTheCommandTextNotTheCountAndNeverReplies)
{
    module.answer = [](const std::string&) { return std::string("0\n"); };
    ASSERT_EQ(qdio_enableDisableSCPILog(0, path.c_str()), VI_SUCCESS);
    ASSERT_EQ(qdio_sendWSCmd(vi, "*CLS", 4), VI_SUCCESS);
    ASSERT_EQ(qdio_sendWSCmd(vi, "*OPC?", 5), VI_SUCCESS);
    char reply[qdio::kReplyCapacity];
    // The reply "0\n" must not turn up in the log, which records only what is sent.
    ASSERT_EQ(qdio_readInstrBuff(vi, reply, sizeof reply), VI_SUCCESS);
    EXPECT_EQ(contentsOf(path), "*CLS\n*OPC?\n");
}

TEST_F(CommandLogTest, SwitchingOffStopsLoggingAndKeepsTheFile)
{
    ASSERT_EQ(qdio_enableDisableSCPILog(0, path.c_str()), VI_SUCCESS);
    ASSERT_EQ(qdio_sendWSCmd(vi, "*CLS", 4), VI_SUCCESS);
    // The path is ignored when switching off, so null here and the empty text below are both
    // accepted.
    ASSERT_EQ(qdio_enableDisableSCPILog(1, nullptr), VI_SUCCESS);
    ASSERT_EQ(qdio_sendWSCmd(vi, "*RST", 4), VI_SUCCESS);
    EXPECT_EQ(contentsOf(path), "*CLS\n");
    EXPECT_EQ(qdio_enableDisableSCPILog(1, ""), VI_SUCCESS);
}

TEST_F(CommandLogTest, SwitchingOnAgainMovesToTheNewFile)
{
    const std::string second = path + ".second";
    ASSERT_EQ(qdio_enableDisableSCPILog(0, path.c_str()), VI_SUCCESS);
    ASSERT_EQ(qdio_sendWSCmd(vi, "*CLS", 4), VI_SUCCESS);
    // No switch-off is needed in between: the second call moves the log, and the first file keeps
    // what it had.
    ASSERT_EQ(qdio_enableDisableSCPILog(0, second.c_str()), VI_SUCCESS);
    ASSERT_EQ(qdio_sendWSCmd(vi, "*RST", 4), VI_SUCCESS);
    EXPECT_EQ(contentsOf(path), "*CLS\n");
    EXPECT_EQ(contentsOf(second), "*RST\n");
    std::remove(second.c_str());
}

TEST_F(CommandLogTest, BadArgumentsChangeNothing)
{
    ASSERT_EQ(qdio_enableDisableSCPILog(0, path.c_str()), VI_SUCCESS);
    // Modes other than 0 and 1 are blamed on the first argument; a null or empty path when
    // switching on is blamed on the second. After all these refusals the command below still lands
    // in the first log, so the old state was kept.
    EXPECT_EQ(qdio_enableDisableSCPILog(2, nullptr), VI_ERROR_PARAMETER1);
    EXPECT_EQ(qdio_enableDisableSCPILog(-1, "elsewhere.log"), VI_ERROR_PARAMETER1);
    EXPECT_EQ(qdio_enableDisableSCPILog(0, ""), VI_ERROR_PARAMETER2);
    EXPECT_EQ(qdio_enableDisableSCPILog(0, nullptr), VI_ERROR_PARAMETER2);
    ASSERT_EQ(qdio_sendWSCmd(vi, "*CLS", 4), VI_SUCCESS);
    EXPECT_EQ(contentsOf(path), "*CLS\n");
}

TEST_F(CommandLogTest, PathLongerThanTheLogStateHoldsIsRefusedAndChangesNothing)
{
    ASSERT_EQ(qdio_enableDisableSCPILog(0, path.c_str()), VI_SUCCESS);
    // 124 characters are added to the directory, so the path is over the limit of 123 whatever the
    // directory's length.
    const std::string tooLong = ::testing::TempDir() + std::string(124, 'p');
    EXPECT_EQ(qdio_enableDisableSCPILog(0, tooLong.c_str()), VI_ERROR_PARAMETER2);
    // The length is checked before the file is opened, so a refused path leaves nothing on disk.
    EXPECT_FALSE(exists(tooLong));
    ASSERT_EQ(qdio_sendWSCmd(vi, "*CLS", 4), VI_SUCCESS);
    EXPECT_EQ(contentsOf(path), "*CLS\n");
}

TEST_F(CommandLogTest, PathOfExactly123CharactersIsAccepted)
{
    std::string exact = ::testing::TempDir();
    // Pads to the exact length: a directory of 5 characters gets 118 more. The directory has to be
    // shorter than the limit, because the subtraction is unsigned.
    exact += std::string(123 - exact.size(), 'q');
    ASSERT_EQ(exact.size(), 123u);
    EXPECT_EQ(qdio_enableDisableSCPILog(0, exact.c_str()), VI_SUCCESS);
    ASSERT_EQ(qdio_sendWSCmd(vi, "*CLS", 4), VI_SUCCESS);
    EXPECT_EQ(contentsOf(exact), "*CLS\n");
    std::remove(exact.c_str());
}

// The log state holds 123 characters and a terminator: a path of exactly that
// length is taken, one character more is refused before any file is made.
TEST_F(CommandLogTest, PathLengthsAtTheLimit)
{
    const struct {
        std::size_t length;
        ViStatus expected;
    } cases[] = {{qdio::kLogPathCapacity - 1, VI_SUCCESS}, {qdio::kLogPathCapacity, VI_ERROR_PARAMETER2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // Switching on empties this file again, so the second round does not see the first round's
        // line.
        ASSERT_EQ(qdio_enableDisableSCPILog(0, path.c_str()), VI_SUCCESS);
        std::string candidate = ::testing::TempDir();
        ASSERT_LT(candidate.size(), c.length);
        candidate += std::string(c.length - candidate.size(), 'L');
        // A leftover file under this name would make the exists check below meaningless for the
        // refused length.
        std::remove(candidate.c_str());
        EXPECT_EQ(qdio_enableDisableSCPILog(0, candidate.c_str()), c.expected);
        ASSERT_EQ(qdio_sendWSCmd(vi, "*CLS", 4), VI_SUCCESS);
        const bool taken = c.expected == VI_SUCCESS;
        // One command is sent, and it has to end up in exactly one of the two files.
        EXPECT_EQ(contentsOf(candidate), taken ? "*CLS\n" : "");
        EXPECT_EQ(exists(candidate), taken);
        EXPECT_EQ(contentsOf(path), taken ? "" : "*CLS\n") << "the old log goes on only when the new path is refused";
        std::remove(candidate.c_str());
    }
}

TEST_F(CommandLogTest, FailedSwitchOnStaysOnAndEverySendReportsItAfterWriting)
{
    // The directory does not exist, and opening a file for writing does not create directories.
    const std::string missing = ::testing::TempDir() + "no_such_directory/log.txt";
    EXPECT_EQ(qdio_enableDisableSCPILog(0, missing.c_str()), QDIO_ERROR_LOG_OPEN);
    // The command is written to the module first and logged after. The failed log then ends the
    // reset early, which is why *ESR? is missing from the messages below. Callers get an error
    // although the module was reset.
    EXPECT_EQ(qdio_reset(vi), QDIO_ERROR_LOG_OPEN);
    EXPECT_EQ(module.messages, (std::vector<std::string>{"*RST"}));
    ASSERT_EQ(qdio_enableDisableSCPILog(1, nullptr), VI_SUCCESS);
    // Switching off clears the failure, so sends succeed again without a new session.
    EXPECT_EQ(qdio_reset(vi), VI_SUCCESS);
}

TEST_F(CommandLogTest, LogCmdRefusesAnEmptyCommand)
{
    ASSERT_EQ(qdio_enableDisableSCPILog(0, path.c_str()), VI_SUCCESS);
    // Logging a command takes no session, so the text is the first argument and is the one blamed.
    EXPECT_EQ(qdio_logCmd(""), VI_ERROR_PARAMETER1);
    EXPECT_EQ(qdio_logCmd(nullptr), VI_ERROR_PARAMETER1);
    EXPECT_EQ(qdio_logCmd("SOUR:DATA:ENAB 2,ON"), VI_SUCCESS);
    EXPECT_EQ(contentsOf(path), "SOUR:DATA:ENAB 2,ON\n");
}

TEST_F(CommandLogTest, LoggingStateOutlivesSessions)
{
    ASSERT_EQ(qdio_enableDisableSCPILog(0, path.c_str()), VI_SUCCESS);
    ViSession session = 0;
    // Identity check and reset are both off, so this session adds no line of its own to the log.
    ASSERT_EQ(qdio_init(module.resources[0].name.c_str(), 0, 0, &session), VI_SUCCESS);
    ASSERT_EQ(qdio_close(session), VI_SUCCESS);
    // Sent through the other session after the first was closed: the log belongs to the driver as
    // a whole and closing a session does not end it.
    ASSERT_EQ(qdio_sendWSCmd(vi, "*CLS", 4), VI_SUCCESS);
    EXPECT_EQ(contentsOf(path), "*CLS\n");
}

}  // namespace
