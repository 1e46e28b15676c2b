// SPDX-License-Identifier: MIT
// The direct I/O panel: commands and queries typed by hand, replies and error lines.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "dialogs.h"
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "panel_fixture.h"

namespace {

using namespace paneltest;
namespace ui = toolkit::testing;
using Lines = std::vector<std::string>;

// The message goes in as plain text: quotes, a leading space and percent signs all survive, and
// only a newline ends the line. In the second case one space comes from the separator and one from
// the message, hence two after the comma.
TEST(ErrorLineText, KeepsNumberQuotesAndCutsAtTheFirstNewline)
{
    struct Case {
        ViInt32 number;
        const char* message;
        const char* line;
    };
    const Case cases[] = {
        {-113, "\"Undefined header\"", "-113, \"Undefined header\""},
        {-222, " \"Data out of range\"\nrest", "-222,  \"Data out of range\""},
        {-100, "", "-100, "},
        {-350, "%s%n\n", "-350, %s%n"},
    };
    for (const Case& c : cases) {
        char line[64];
        formatErrorLine(line, sizeof line, c.number, c.message);
        EXPECT_STREQ(line, c.line);
    }
    // Ten bytes hold nine characters and the terminating null, so the line is cut after the "n"
    // and still ends properly.
    char small[10];
    formatErrorLine(small, sizeof small, -113, "\"Undefined header\"");
    EXPECT_STREQ(small, "-113, \"Un");
}

class DirectIoTest : public StartedPanelTest {
protected:
    // The base class has to run first, since clickMain needs the started main panel. If the panel
    // does not open, the fatal assertion in SetUp keeps the test body from running. Clearing the
    // traffic last leaves only what the test itself sends.
    void SetUp() override
    {
        StartedPanelTest::SetUp();
        clickMain(MAIN_DIRECTIO);
        ASSERT_GT(directIOHndl, 0);
        chassis->clearTraffic();
    }
    // The module is looked up through the current session on each call, so a session must be open.
    sim::Instrument& connectedModule() { return *chassis->instrumentOfSession(instrHndl); }
    // The command replaces whatever the field held. A failed click ends this helper only; the
    // calling test carries on.
    void send(const std::string& command)
    {
        SetCtrlVal(directIOHndl, DIRECTIO_COMMAND, command.c_str());
        ASSERT_TRUE(ui::click(directIOHndl, DIRECTIO_SEND));
    }
    Lines replyLines() const { return ui::textBoxLines(directIOHndl, DIRECTIO_REPLY); }
    Lines errorLines() const { return ui::textBoxLines(directIOHndl, DIRECTIO_ERRORS); }
    bool replyDimmed() const { return ui::isCtrlDimmed(directIOHndl, DIRECTIO_REPLY); }
};

TEST_F(DirectIoTest, OpeningDimsTheMainPanelWithAnEmptyErrorBox)
{
    EXPECT_TRUE(ui::isVisible(directIOHndl));
    EXPECT_TRUE(ui::isDimmed(handle));
    EXPECT_EQ(errLineCount, 0);
    EXPECT_TRUE(errorLines().empty());
}

TEST_F(DirectIoTest, EmptyCommandSendsNothingAndLeavesTheBoxes)
{
    send("*IDN?");
    send("BOGUS:HEADER");
    // The boxes are compared with a copy taken here, and the traffic is cleared afterwards, so the
    // checks below concern the empty command alone.
    const Lines replies = replyLines(), errors = errorLines();
    chassis->clearTraffic();
    send("");
    EXPECT_TRUE(chassis->traffic().empty());
    EXPECT_EQ(replyLines(), replies);
    EXPECT_EQ(errorLines(), errors);
    EXPECT_TRUE(popupTexts().empty());
}

TEST_F(DirectIoTest, CommandEmptiesAndDimsTheReplyBoxAndQueriesTheErrorQueue)
{
    // A reply has to be on show first, or an empty box after *RST would prove nothing.
    send("*IDN?");
    ASSERT_EQ(replyLines().size(), 1u);
    chassis->clearTraffic();
    send("*RST");
    EXPECT_TRUE(replyLines().empty());
    EXPECT_TRUE(replyDimmed());
    const auto messages = chassis->messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "*RST");
    // *RST must be the first message; the error query may stand anywhere after it.
    EXPECT_NE(std::find(messages.begin(), messages.end(), "SYST:ERR?"), messages.end());
    EXPECT_TRUE(errorLines().empty());
    EXPECT_EQ(mainValue(MAIN_ERROR), 0);
}

TEST_F(DirectIoTest, QueryUndimsTheReplyBoxAndShowsTheReplyWithoutItsNewline)
{
    // A command without a reply dims the box, so that the query below has something to undim.
    send("*RST");
    ASSERT_TRUE(replyDimmed());
    send("*IDN?");
    EXPECT_FALSE(replyDimmed());
    EXPECT_EQ(replyLines(), Lines{connectedModule().identity()});
    EXPECT_EQ(ui::ctrlText(directIOHndl, DIRECTIO_COMMAND), "*IDN?") << "the command stays for another send";
}

TEST_F(DirectIoTest, MistypedHeaderAddsTheModulesErrorLine)
{
    send("SOUR:DATX:ENAB 1,ON");
    ASSERT_EQ(errorLines().size(), 1u);
    // With a start position of 0, rfind can match only at the beginning, so this is a "starts
    // with" check.
    EXPECT_EQ(errorLines()[0].rfind("-113, ", 0), 0u) << errorLines()[0];
    EXPECT_NE(errorLines()[0].find(std::string("\"") + sim::Instrument::errorText(-113) + "\""), std::string::npos)
        << errorLines()[0];
    EXPECT_EQ(errorLines()[0].find('\n'), std::string::npos);
    EXPECT_EQ(errLineCount, 1);
    // Reading the error took it out of the module's queue, so the next command cannot show it a
    // second time.
    EXPECT_TRUE(connectedModule().errorQueue().empty());
}

// A query the module rejects gets no reply: the module's error shows at once,
// not after the 10-second readiness limit, and the next command is clean.
TEST_F(DirectIoTest, RejectedQueryShowsTheModulesErrorAtOnce)
{
    const long long before = clock.elapsedMilliseconds();
    send("SOUR:DATX:ENAB? 1");
    EXPECT_LE(clock.elapsedMilliseconds() - before, 100);
    ASSERT_EQ(errorLines().size(), 1u);
    EXPECT_EQ(errorLines()[0].rfind("-113, ", 0), 0u) << errorLines()[0];
    // An empty box and a box with one empty line both count as no reply.
    EXPECT_TRUE(replyLines().empty() || replyLines() == Lines{""});
    EXPECT_TRUE(connectedModule().errorQueue().empty());

    // A valid query right after shows that nothing of the rejected one is left over: its own reply
    // arrives and the error count stays at 1.
    send("*IDN?");
    EXPECT_EQ(replyLines(), Lines{connectedModule().identity()});
    EXPECT_EQ(errorLines().size(), 1u);
}

TEST_F(DirectIoTest, ErrorNumberZeroOrPositiveAddsNoLine)
{
    for (const char* reply : {"0,\"No error\"\n", "7,\"Something positive\"\n"}) {
        // Only the error query is answered from here; nullopt leaves every other message to the
        // simulated module. The pointer is captured by value because the loop variable changes
        // while the override is installed.
        connectedModule().faults().replyOverride = [reply](const std::string& message) -> std::optional<std::string> {
            if (message == "SYST:ERR?") return std::string(reply);
            return std::nullopt;
        };
        send("*CLS");
        EXPECT_TRUE(errorLines().empty()) << reply;
        EXPECT_EQ(errLineCount, 0);
    }
}

TEST_F(DirectIoTest, ErrorBoxKeepsTheFirst99LinesAndTheNewestInTheLast)
{
    // The n-th error query is answered with -(1000 + n), so a line's text tells which query it
    // came from.
    int served = 0;
    connectedModule().faults().replyOverride = [&served](const std::string& message) -> std::optional<std::string> {
        if (message != "SYST:ERR?") return std::nullopt;
        ++served;
        return "-" + std::to_string(1000 + served) + ",\"Error " + std::to_string(served) + "\"\n";
    };
    for (int i = 0; i < 102; ++i) send("*CLS");
    ASSERT_EQ(served, 102);
    const Lines lines = errorLines();
    ASSERT_EQ(lines.size(), 100u);
    EXPECT_EQ(errLineCount, 100);
    EXPECT_EQ(lines[0], "-1001, \"Error 1\"");
    EXPECT_EQ(lines[98], "-1099, \"Error 99\"");
    EXPECT_EQ(lines[99], "-1102, \"Error 102\"");
    ui::processEvents();
    EXPECT_EQ(ui::textBoxLinesInView(directIOHndl, DIRECTIO_ERRORS).second, 99) << "the newest error is in view";
}

TEST_F(DirectIoTest, FailedErrorQueryShowsItsMessageAndNoReply)
{
    // The error query cannot be read either, and its message is the last popup; earlier ones are
    // allowed.
    connectedModule().faults().failReads = true;
    send("*IDN?");
    ASSERT_FALSE(popupTexts().empty());
    EXPECT_EQ(popupTexts().back(), "Error querying the System Error Queue");
    EXPECT_TRUE(replyLines().empty());
    EXPECT_TRUE(errorLines().empty());
    EXPECT_EQ(mainValue(MAIN_ERROR), 1);
}

// The user types a command and presses Enter, as in any entry field.
TEST_F(DirectIoTest, EnterInTheCommandFieldSendsIt)
{
    ASSERT_TRUE(ui::typeTextAsUser(directIOHndl, DIRECTIO_COMMAND, "*IDN?"));
    EXPECT_EQ(replyLines(), Lines{connectedModule().identity()});
    ASSERT_FALSE(chassis->messages().empty());
    EXPECT_EQ(chassis->messages().front(), "*IDN?");
}

TEST_F(DirectIoTest, CommandFieldTakesAtMost99Characters)
{
    // The text has 155 characters: the 99 that fit are "*CLS;" and 94 of the As.
    const std::string longCommand = "*CLS;" + std::string(150, 'A');
    ui::typeTextAsUser(directIOHndl, DIRECTIO_COMMAND, longCommand);
    EXPECT_EQ(ui::ctrlText(directIOHndl, DIRECTIO_COMMAND), longCommand.substr(0, 99));
    // Typing ends with Enter, which sends as well, so that traffic is dropped before the click
    // under test.
    chassis->clearTraffic();
    ASSERT_TRUE(ui::click(directIOHndl, DIRECTIO_SEND));
    ASSERT_FALSE(chassis->messages().empty());
    EXPECT_EQ(chassis->messages().front(), longCommand.substr(0, 99));
}

// A named way to close a panel. Lambdas without captures convert to the plain function pointer.
struct CloseWay {
    const char* name;
    bool (*close)(int panel);
};
const CloseWay kDirectIoCloses[] = {
    {"CloseCommand", [](int panel) { return ui::click(panel, DIRECTIO_CANCEL); }},
    {"WindowClose", [](int panel) { return ui::closeWindowAsUser(panel); }},
};

TEST_F(DirectIoTest, ClosingGivesTheMainPanelBackAndReopeningStartsAfresh)
{
    // Each turn ends with the panel open again and no errors, which is the state the next way of
    // closing starts from.
    for (const CloseWay& way : kDirectIoCloses) {
        SCOPED_TRACE(way.name);
        send("BOGUS:HEADER");
        ASSERT_EQ(errLineCount, 1);
        EXPECT_TRUE(way.close(directIOHndl));
        EXPECT_TRUE(ui::handlesOfPanelId(PANEL_DIRECTIO).empty());
        EXPECT_EQ(directIOHndl, 0);
        EXPECT_FALSE(ui::isDimmed(handle));

        clickMain(MAIN_DIRECTIO);
        ASSERT_GT(directIOHndl, 0);
        EXPECT_EQ(errLineCount, 0);
        EXPECT_TRUE(errorLines().empty());
    }
}

}  // namespace

namespace {

using namespace paneltest;
namespace ui = toolkit::testing;

// A query the module takes long to answer: while the panel waits, the old reply is
// gone from the screen and the busy pointer shows; the answer comes in after.
TEST_F(StartedPanelTest, ASlowQueryClearsTheReplyAndShowsTheBusyPointerWhileItWaits)
{
    clickMain(MAIN_DIRECTIO);
    ASSERT_GT(directIOHndl, 0);
    // An ordinary query first puts a reply in the box, the one that must be gone during the slow
    // query.
    SetCtrlVal(directIOHndl, DIRECTIO_COMMAND, "*IDN?");
    ASSERT_TRUE(ui::click(directIOHndl, DIRECTIO_SEND));
    ASSERT_FALSE(ui::textBoxLines(directIOHndl, DIRECTIO_REPLY).empty());

    // Without a delay the pointer shows as soon as the wait begins.
    SetBusyPointerDelay(0);
    // Atomic, because the override may wait on another thread than the one that runs the event
    // loop.
    std::atomic<bool> answer{false};
    module(0).faults().replyOverride = [&](const std::string& received) -> std::optional<std::string> {
        // The module thinks until the panel has been looked at (a panel that waited on
        // its own thread would never look: the guard ends that wait, and the test fails).
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Only *OPC? is held back; other messages are answered at once.
        if (received == "*OPC?")
            while (!answer && std::chrono::steady_clock::now() < guard) std::this_thread::yield();
        return std::nullopt;
    };
    // The starting text makes the emptiness check fail if the box was never looked at.
    std::vector<std::string> replyWhileWaiting{"not looked at"};
    bool busyWhileWaiting = false;
    int turns = 0;
    // Puts itself back in the event loop until the busy pointer shows, for at most 10,000 turns.
    // The box is read before the answer is released; the other way round, the new reply could
    // already be there. A std::function is needed so that the lambda can name itself.
    std::function<void()> look = [&] {
        busyWhileWaiting = ui::busyPointerShown();
        if (!busyWhileWaiting && ++turns < 10'000) return CallFromEventLoop(look);
        replyWhileWaiting = ui::textBoxLines(directIOHndl, DIRECTIO_REPLY);
        answer = true;
    };
    // Queued before the click, because the click returns only after the panel has finished
    // waiting.
    CallFromEventLoop(look);
    SetCtrlVal(directIOHndl, DIRECTIO_COMMAND, "*OPC?");
    ASSERT_TRUE(ui::click(directIOHndl, DIRECTIO_SEND));
    SetBusyPointerDelay(200);
    // The override refers to local variables of this test, so it must be gone before they are.
    module(0).faults().replyOverride = nullptr;

    EXPECT_TRUE(busyWhileWaiting);
    EXPECT_TRUE(replyWhileWaiting.empty()) << "the old reply stays on the screen";
    EXPECT_EQ(ui::textBoxLines(directIOHndl, DIRECTIO_REPLY), (std::vector<std::string>{"1"}));
    EXPECT_FALSE(ui::busyPointerShown());
}

}  // namespace
