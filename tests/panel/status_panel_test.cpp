// SPDX-License-Identifier: MIT
// The status panel: register bits, continuous polling, the error queue and the masks.
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialogs.h"
#include "panel_fixture.h"

namespace {

using namespace paneltest;
namespace ui = toolkit::testing;

// Opens the status panel and drives it with simulated clicks while answerRegisters scripts the
// module's replies. A continuous poll runs inside the toggle's click, so startPolling returns only
// after polling has ended, and whatever a test does during the poll must be planned beforehand.
// The plan is the onPass callback: it runs at each *STB? and either acts at once or hands an
// action to atNextInput, which the poll's own event handling then runs as user input. Locals
// captured by reference stay valid because the poll ends before the test goes on.
constexpr int kButtons[] = {STATUS_POLL, STATUS_ERROR_QUERY, STATUS_MASK_CLEAR, STATUS_MASK_UPDATE, STATUS_DONE};
// Pairs of bit number and control; bits 0, 1 and 3 have no entry, so the tests check no control
// for them.
constexpr int kStatusByteBits[][2] = {{2, STATUS_STB_BIT_2},
                                      {4, STATUS_STB_BIT_4},
                                      {5, STATUS_STB_BIT_5},
                                      {6, STATUS_STB_BIT_6},
                                      {7, STATUS_STB_BIT_7}};
constexpr int kEventStatusBits[][2] = {{0, STATUS_ESR_BIT_0}, {1, STATUS_ESR_BIT_1}, {2, STATUS_ESR_BIT_2},
                                       {3, STATUS_ESR_BIT_3}, {4, STATUS_ESR_BIT_4}, {5, STATUS_ESR_BIT_5},
                                       {6, STATUS_ESR_BIT_6}, {7, STATUS_ESR_BIT_7}};
// Polls stop by themselves after this many passes, so a broken stop fails, not hangs.
constexpr int kPassLimit = 5000;

class StatusPanelTest : public StartedPanelTest {
protected:
    // A fatal failure in the base set-up returns only from the base, so the click below still
    // runs; the framework then skips the test body.
    void SetUp() override
    {
        StartedPanelTest::SetUp();
        clickMain(MAIN_STATUS);
        ASSERT_GT(statusHndl, 0);
        chassis->clearTraffic();
    }
    // Looks the module up through the current session at each call, so it follows a reconnection.
    // It dereferences the result, so a session must be open.
    sim::Instrument& connectedModule() { return *chassis->instrumentOfSession(instrHndl); }

    // The module answers *STB? with statusByte and the *ESR? of the poll with
    // eventStatus; the driver's own error checks still see the real register. Each
    // *STB? is one pass: onPass(pass) runs then, and after kPassLimit the reads fail.
    void answerRegisters(int statusByte, int eventStatus, const std::function<void(int)>& onPass = nullptr)
    {
        // The closure is stored in the faults and keeps its own esrSinceStb between messages,
        // which is why it is mutable. Calling answerRegisters again replaces it and starts from
        // -1, where an *ESR? before the first *STB? goes to the real register.
        connectedModule().faults().replyOverride =
            [this, statusByte, eventStatus, onPass,
             esrSinceStb = -1](const std::string& message) mutable -> std::optional<std::string> {
            if (message == "*STB?") {
                // Restarts the count for this pass: the first *ESR? makes it 1 and gets the real
                // register, the second makes it 2 and gets eventStatus, the third makes it 3 and
                // gets the real register again.
                esrSinceStb = 0;
                ++passes;
                // Runs before the reply is returned, so the callback sees the panel as the
                // previous pass left it. Passes count from 1.
                if (onPass) onPass(passes);
                // The failing read ends the poll through its error path with passes at the limit,
                // which the tests' EXPECT_LT on kPassLimit then reports.
                if (passes >= kPassLimit) connectedModule().faults().failReads = true;
                return std::to_string(statusByte) + "\n";
            }
            // After *STB?: its error check, then the poll's own *ESR?, then that one's check.
            if (message == "*ESR?" && esrSinceStb >= 0 && ++esrSinceStb == 2)
                return std::to_string(eventStatus) + "\n";
            // No override: the simulated module answers this message itself.
            return std::nullopt;
        };
    }
    // Runs action from the event loop, as the user's next input, during a poll.
    static void atNextInput(std::function<void()> action) { ui::scheduleAsUser(std::move(action)); }

    int value(int control) const { return ui::ctrlValue(statusHndl, control); }
    std::string text(int control) const { return ui::ctrlText(statusHndl, control); }
    // True when all five buttons are in the given state. The two calls are not opposites: if just
    // some buttons are dimmed, both buttonsDimmed(true) and buttonsDimmed(false) return false.
    bool buttonsDimmed(bool dimmed) const
    {
        for (int button : kButtons)
            if (ui::isCtrlDimmed(statusHndl, button) != dimmed) return false;
        return true;
    }
    // Blocks until the poll is over, so a way to end it must be arranged first, or the pass limit
    // does it.
    void startPolling() { ASSERT_TRUE(ui::click(statusHndl, STATUS_POLL_TOGGLE)); }

    // Shared by successive answerRegisters closures and not reset by them; a test that polls more
    // than once sets it back to 0 itself.
    int passes = 0;
};

TEST_F(StatusPanelTest, OpensBesideAUsableMainPanelWithOnlyTheErrorLedDimmed)
{
    EXPECT_TRUE(ui::isVisible(statusHndl));
    // Differs from the direct I/O panel, which dims the main panel while it is open.
    EXPECT_FALSE(ui::isDimmed(handle));
    EXPECT_FALSE(ui::isInputBlocked(handle, MAIN_RESET));
    EXPECT_TRUE(ui::isCtrlDimmed(handle, MAIN_ERROR));
}

TEST_F(StatusPanelTest, SecondStatusCommandLoadsNoSecondPanel)
{
    const int first = statusHndl;
    clickMain(MAIN_STATUS);
    EXPECT_EQ(statusHndl, first);
    // An unchanged handle alone would not reveal a second panel that was loaded and then
    // forgotten.
    EXPECT_EQ(ui::handlesOfPanelId(PANEL_STATUS).size(), 1u);
}

TEST_F(StatusPanelTest, SinglePollColoursEachBitFromItsRegister)
{
    struct Case {
        int statusByte, eventStatus;
    };
    // 0x30 sets bits 4 and 5, and 0xD4 sets 2, 4, 6 and 7; 0x21 sets bits 0 and 5, and 0xDE sets
    // the other six. With the zero case, each listed bit is seen both set and clear.
    for (const Case& c : {Case{0x30, 0x21}, Case{0xD4, 0xDE}, Case{0, 0}}) {
        SCOPED_TRACE(c.statusByte);
        answerRegisters(c.statusByte, c.eventStatus);
        ASSERT_TRUE(ui::click(statusHndl, STATUS_POLL));
        EXPECT_TRUE(popupTexts().empty());
        EXPECT_EQ(value(STATUS_STB), c.statusByte);
        EXPECT_EQ(value(STATUS_ESR), c.eventStatus);
        // The shift and mask bind tighter than the conditional, so the bit picks the colour: green
        // 0x008000 when set, red 0xFF0000 when clear. Literal values are compared here, so a
        // change to the named colour constants would show.
        for (const auto& bit : kStatusByteBits)
            EXPECT_EQ(ui::ctrlColor(statusHndl, bit[1]), (c.statusByte >> bit[0]) & 1 ? 0x008000 : 0xFF0000)
                << "status byte bit " << bit[0];
        for (const auto& bit : kEventStatusBits)
            EXPECT_EQ(ui::ctrlColor(statusHndl, bit[1]), (c.eventStatus >> bit[0]) & 1 ? 0x008000 : 0xFF0000)
                << "event status bit " << bit[0];
    }
}

TEST_F(StatusPanelTest, StatusByteOf0x30LightsBits4And5)
{
    answerRegisters(0x30, 0x21);
    ASSERT_TRUE(ui::click(statusHndl, STATUS_POLL));
    EXPECT_EQ(ui::ctrlColor(statusHndl, STATUS_STB_BIT_4), kBitSetColor);
    EXPECT_EQ(ui::ctrlColor(statusHndl, STATUS_STB_BIT_5), kBitSetColor);
    for (int control : {STATUS_STB_BIT_2, STATUS_STB_BIT_6, STATUS_STB_BIT_7})
        EXPECT_EQ(ui::ctrlColor(statusHndl, control), kBitClearColor);
    EXPECT_EQ(ui::ctrlColor(statusHndl, STATUS_ESR_BIT_0), kBitSetColor);
    EXPECT_EQ(ui::ctrlColor(statusHndl, STATUS_ESR_BIT_5), kBitSetColor);
    EXPECT_EQ(ui::ctrlColor(statusHndl, STATUS_ESR_BIT_1), kBitClearColor);
}

TEST_F(StatusPanelTest, FailedRegisterReadSkipsTheRestOfTheSinglePoll)
{
    // A marker value: it survives only if the poll gives up before it writes the event status
    // register to the panel.
    SetCtrlVal(statusHndl, STATUS_ESR, 99);
    connectedModule().faults().failReads = true;
    ASSERT_TRUE(ui::click(statusHndl, STATUS_POLL));
    // Fatal on purpose, since back() on an empty list is undefined.
    ASSERT_FALSE(popupTexts().empty());
    EXPECT_EQ(popupTexts().back(), "Error querying device status register");
    EXPECT_EQ(value(STATUS_ESR), 99);
    EXPECT_EQ(mainValue(MAIN_ERROR), 1);
}

TEST_F(StatusPanelTest, ToggleDimsTheButtonsWhilePollingAndSwitchingItOffEndsThePoll)
{
    bool dimmedWhilePolling = false;
    answerRegisters(0x30, 0x21, [&](int pass) {
        if (pass == 3)
            atNextInput([&] {
                // Must be sampled here, in the middle of the poll; by the time startPolling
                // returns, the buttons are usable again.
                dimmedWhilePolling = buttonsDimmed(true);
                ui::click(statusHndl, STATUS_POLL_TOGGLE);
            });
    });
    startPolling();
    EXPECT_TRUE(dimmedWhilePolling);
    EXPECT_GE(passes, 3);
    EXPECT_LT(passes, kPassLimit);
    EXPECT_EQ(value(STATUS_POLL_TOGGLE), 0);
    EXPECT_TRUE(buttonsDimmed(false));
    EXPECT_TRUE(popupTexts().empty());
    EXPECT_EQ(value(STATUS_STB), 0x30);
}

// What the user sees while the poll runs: no busy pointer, the pass count and time
// going on, and the commands that cannot run now dimmed (Exit stays).
TEST_F(StatusPanelTest, PollingShowsItIsAliveAndDimsTheCommandsThatCannotRun)
{
    // The panel shows the time of the last pass as text, so the time zone is fixed for the hour
    // prefixes checked below; tzset makes the C library take up the change.
    setenv("TZ", "UTC", 1);
    tzset();
    constexpr long long kHour = 3600LL * 1'000'000;
    // At 01:46:40 the remainder is 2,800 s, so 7,200 - 2,800 = 4,400 s are added. Starting on a
    // full hour leaves room for the poll's short waits without leaving the 03:00 minute.
    clock.advanceMicroseconds(2 * kHour - clock.steadyMicroseconds() % kHour);  // from 01:46:40 to 03:00:00
    SetCtrlVal(statusHndl, STATUS_PASSES, 77);                                  // left from an earlier run
    struct Seen {
        bool busy;
        int passesShown;
        std::string lastPass;
    };
    std::vector<Seen> seen;
    std::vector<int> dimmedMainCommands;
    bool exitUsable = false;
    answerRegisters(0, 0, [&](int pass) {
        // Sampled while the pass is under way, so the count and time are those of the pass before:
        // pass 1 must show 0 and not the leftover 77.
        seen.push_back({ui::busyPointerShown(), value(STATUS_PASSES), text(STATUS_LAST_PASS)});
        // One hour passes within pass 3, so the time shown must move from 03:00 to 04:00 if later
        // passes keep updating it.
        if (pass == 3) clock.advanceMicroseconds(kHour);
        if (pass == 5)
            atNextInput([&] {
                // These nine commands are the nine counted after the poll; a command added here
                // needs that number changed too.
                for (int command : {MAIN_CONFIGURE, MAIN_DIRECTIO, MAIN_CLOSE, MAIN_RESET, MAIN_WRITE_PORTS,
                                    MAIN_READ_PORTS, MAIN_INITIALIZE, MAIN_ABOUT, MAIN_STATUS})
                    if (ui::isCtrlDimmed(handle, command)) dimmedMainCommands.push_back(command);
                exitUsable = !ui::isInputBlocked(handle, MAIN_EXIT);
                ui::click(statusHndl, STATUS_POLL_TOGGLE);
            });
    });
    startPolling();

    // Fatal because seen[1] is read below.
    ASSERT_GE(seen.size(), 5u);
    for (std::size_t pass = 1; pass <= seen.size(); ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_FALSE(seen[pass - 1].busy);
        EXPECT_EQ(seen[pass - 1].passesShown, static_cast<int>(pass) - 1);  // the count of passes done
    }
    // The sample of pass 2 holds the time of pass 1, taken before the clock jumped in pass 3.
    EXPECT_EQ(seen[1].lastPass.substr(0, 6), "03:00:");
    EXPECT_EQ(text(STATUS_LAST_PASS).substr(0, 6), "04:00:");
    EXPECT_EQ(value(STATUS_PASSES), passes);
    EXPECT_EQ(dimmedMainCommands.size(), 9u);
    EXPECT_TRUE(exitUsable);
    for (int command : {MAIN_CONFIGURE, MAIN_DIRECTIO, MAIN_CLOSE, MAIN_EXIT})
        EXPECT_FALSE(ui::isCtrlDimmed(handle, command)) << command << " is back after polling";
}

// A dialog opened beside the status panel cannot be used while it polls, not even
// closed from the window manager (its commit would be dropped); afterwards it works.
TEST_F(StatusPanelTest, ADialogBesideThePollIsHeldAndComesBackAfterIt)
{
    clickMain(MAIN_DIRECTIO);
    // A copy of the handle, because the global goes to 0 when the panel closes and the checks need
    // both.
    const int directIo = directIOHndl;
    ASSERT_GT(directIo, 0);
    bool sendDimmed = false, closeDimmed = false;
    answerRegisters(0, 0, [&](int pass) {
        if (pass == 2)
            atNextInput([&] {
                sendDimmed = ui::isCtrlDimmed(directIo, DIRECTIO_SEND);
                closeDimmed = ui::isCtrlDimmed(directIo, DIRECTIO_CANCEL);
                ui::closeWindowAsUser(directIo);
            });
        // Two passes after the close request, which gives a close that was wrongly queued time to
        // take effect.
        if (pass == 4) atNextInput([&] { ui::click(statusHndl, STATUS_POLL_TOGGLE); });
    });
    startPolling();
    EXPECT_TRUE(sendDimmed);
    EXPECT_TRUE(closeDimmed);
    EXPECT_EQ(directIOHndl, directIo) << "the window manager's close was taken during the poll";
    EXPECT_FALSE(ui::isCtrlDimmed(directIo, DIRECTIO_SEND));
    EXPECT_TRUE(ui::click(directIo, DIRECTIO_CANCEL));
    EXPECT_EQ(directIOHndl, 0);
}

TEST_F(StatusPanelTest, ControlsDimmedBeforeThePollStayDimmedAfterIt)
{
    // The poll must put back the earlier dimming rather than simply undim the lot: Configure was
    // dimmed before it, Initialize was not, and both must come back that way.
    clickMain(MAIN_CLOSE);  // not connected: the session's commands are dimmed
    ASSERT_TRUE(ui::isCtrlDimmed(handle, MAIN_CONFIGURE));
    ASSERT_FALSE(ui::isCtrlDimmed(handle, MAIN_INITIALIZE));
    ASSERT_TRUE(ui::click(statusHndl, STATUS_POLL_TOGGLE));  // the poll fails at once: no session
    EXPECT_TRUE(ui::isCtrlDimmed(handle, MAIN_CONFIGURE));
    EXPECT_FALSE(ui::isCtrlDimmed(handle, MAIN_INITIALIZE));
}

TEST_F(StatusPanelTest, ToggleOffEndsThePollWhicheverComesFirstValueOrCommit)
{
    // The toggle shows 0 to one pass before its commit arrives; the commit is then
    // fetched while the toggle reads 1 again. The 0 read in between still ends polling.
    answerRegisters(0, 0, [&](int pass) {
        // Changes the value without a commit, which alone must not stop the poll.
        if (pass == 3) atNextInput([&] { SetCtrlVal(statusHndl, STATUS_POLL_TOGGLE, 0); });
        // This click flips the toggle from 0 back to 1 and brings the commit, so the loop has to
        // remember the 0 it read since pass 3.
        if (pass == 6) atNextInput([&] { ui::click(statusHndl, STATUS_POLL_TOGGLE); });
    });
    startPolling();
    EXPECT_GE(passes, 6) << "a 0 seen without a commit does not end polling";
    EXPECT_LT(passes, kPassLimit);
    EXPECT_EQ(value(STATUS_POLL_TOGGLE), 0);
    EXPECT_TRUE(buttonsDimmed(false));
}

// At most 200 passes a second whatever the readiness mode: an immediate session's
// passes are spaced out to 5 ms instead of spinning; a paced pass (eight 1 ms
// waits) is longer than that and gets no pause of the loop's own.
struct PassSpacing {
    ViInt32 mode;
    long long microseconds;
};

// The test framework finds this function by argument type and uses it to print the parameter in
// its messages.
void PrintTo(const PassSpacing& row, std::ostream* out)
{
    *out << (row.mode == QDIO_READINESS_IMMEDIATE ? "immediate" : "paced") << ", " << row.microseconds << " us";
}

// Takes the open status panel from StatusPanelTest and adds the readiness mode and the expected
// spacing as parameter.
class StatusPollSpacingTest : public StatusPanelTest, public ::testing::WithParamInterface<PassSpacing> {};

TEST_P(StatusPollSpacingTest, PassesAreAtLeastFiveMillisecondsApart)
{
    ASSERT_EQ(qdio_setReadinessMode(instrHndl, GetParam().mode), VI_SUCCESS);
    std::vector<long long> passStarts;
    answerRegisters(0, 0, [&](int pass) {
        // Read from the virtual clock, which moves only by the waits and advances made on it, so
        // the gaps can be compared exactly and not within a tolerance.
        passStarts.push_back(clock.steadyMicroseconds());
        if (pass == 10) atNextInput([&] { ui::click(statusHndl, STATUS_POLL_TOGGLE); });
    });
    startPolling();
    ASSERT_GE(passStarts.size(), 10u);
    // Starts at the second stamp; ten stamps give nine gaps. The index counts from 0, hence pass +
    // 1 in the message.
    for (std::size_t pass = 1; pass < passStarts.size(); ++pass)
        EXPECT_EQ(passStarts[pass] - passStarts[pass - 1], GetParam().microseconds) << "pass " << pass + 1;
    EXPECT_TRUE(popupTexts().empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, StatusPollSpacingTest,
                         ::testing::Values(PassSpacing{QDIO_READINESS_PACED, 8000},
                                           PassSpacing{QDIO_READINESS_IMMEDIATE, 5000}),
                         [](const ::testing::TestParamInfo<PassSpacing>& caseInfo) {
                             // Becomes part of the test's name, where the framework accepts only
                             // letters, digits and underscores.
                             return caseInfo.param.mode == QDIO_READINESS_IMMEDIATE ? "immediate" : "paced";
                         });

TEST_F(StatusPanelTest, OtherCommitsDuringPollingAreDropped)
{
    answerRegisters(0, 0, [&](int pass) {
        // Close is clicked two passes before the toggle, so a commit that was kept instead of
        // dropped would have time to close the session.
        if (pass == 2) atNextInput([&] { ui::click(handle, MAIN_CLOSE); });
        if (pass == 4) atNextInput([&] { ui::click(statusHndl, STATUS_POLL_TOGGLE); });
    });
    startPolling();
    EXPECT_LT(passes, kPassLimit);
    EXPECT_NE(instrHndl, 0u) << "the main panel's Close was not run";
    EXPECT_EQ(deviceOpen, 1);
}

TEST_F(StatusPanelTest, FailedRegisterReadEndsPollingWithTheToggleStillOn)
{
    answerRegisters(0, 0, [&](int pass) {
        if (pass == 4) connectedModule().faults().failReads = true;
    });
    startPolling();
    ASSERT_FALSE(popupTexts().empty());
    EXPECT_EQ(popupTexts().back(), "Error querying device status register");
    // Exactly 4: the read that fails in pass 4 ends the poll, and no further pass is tried.
    EXPECT_EQ(passes, 4);
    // The poll does not reset the toggle on a failure, so the buttons' return is the sign that
    // polling is over.
    EXPECT_EQ(value(STATUS_POLL_TOGGLE), 1);
    EXPECT_TRUE(buttonsDimmed(false));
}

// The actions are plain function pointers, so their lambdas capture nothing; they read the global
// handle when they run, not when the table is built.
struct ExitWay {
    const char* name;
    void (*act)();
};
const ExitWay kExitsDuringPolling[] = {
    {"ExitCommand", [] { ui::click(handle, MAIN_EXIT); }},
    {"MainWindowClose", [] { ui::closeWindowAsUser(handle); }},
};

TEST_F(StatusPanelTest, ExitOrClosingTheMainWindowDuringPollingEndsTheProgram)
{
    for (const ExitWay& way : kExitsDuringPolling) {
        SCOPED_TRACE(way.name);
        if (instrHndl == 0) {
            // The first way closed the session: connect again for the second.
            ASSERT_EQ(autoConnectToFirst(&instrHndl), VI_SUCCESS);
        }
        passes = 0;
        // Taken after a possible reconnection, so both rounds expect exactly one session fewer.
        const int sessionsBefore = chassis->openSessionCount();
        answerRegisters(0, 0, [&](int pass) {
            if (pass == 3) atNextInput(way.act);
        });
        startPolling();
        EXPECT_LT(passes, kPassLimit);
        EXPECT_EQ(UserInterfaceQuitRequested(), 1);
        EXPECT_EQ(chassis->openSessionCount(), sessionsBefore - 1) << "Exit closed the session";
        EXPECT_EQ(RunUserInterface(), 0) << "the program ends with code 0";
        // The exit left the toggle on; without this the next round's click would switch it off
        // instead of starting a poll.
        SetCtrlVal(statusHndl, STATUS_POLL_TOGGLE, 0);
        // The exit closed this session, and 0 is what makes the next round connect again.
        instrHndl = 0;
    }
}

// Clicks that reach the toolkit together with the toggle's, after it, are not left
// queued for the next poll: an Exit among them ends the program now, not at a later
// poll, and anything else is dropped as the loop drops it.
TEST_F(StatusPanelTest, CommitsQueuedBehindTheToggleAreHandledWhenPollingStops)
{
    struct Case {
        const char* name;
        int lateControl;
        bool programEnds;
    };
    // Close first: Exit closes the session the other case polls on.
    for (const Case& c : {Case{"Close", MAIN_CLOSE, false}, Case{"Exit", MAIN_EXIT, true}}) {
        SCOPED_TRACE(c.name);
        passes = 0;
        const int sessionsBefore = chassis->openSessionCount();
        answerRegisters(0, 0, [&](int pass) {
            if (pass == 3)
                atNextInput([&] {
                    // Both clicks are made within one input action, so the second commit is
                    // already queued behind the toggle's when polling stops.
                    ui::click(statusHndl, STATUS_POLL_TOGGLE);
                    ui::click(handle, c.lateControl);
                });
        });
        startPolling();
        EXPECT_LT(passes, kPassLimit);
        EXPECT_EQ(value(STATUS_POLL_TOGGLE), 0);
        EXPECT_EQ(ui::pendingUserEvents(), 0) << "a commit was left for the next poll";
        EXPECT_EQ(UserInterfaceQuitRequested(), c.programEnds ? 1 : 0);
        EXPECT_EQ(chassis->openSessionCount(), sessionsBefore - (c.programEnds ? 1 : 0))
            << "only Exit closes the session; the dropped Close does not";
        if (UserInterfaceQuitRequested() == 1) {  // never block in the loop when no quit is due
            EXPECT_EQ(RunUserInterface(), 0);
        } else {
            // Checked only when the program goes on; after an exit the state of the buttons is not
            // tested.
            EXPECT_TRUE(buttonsDimmed(false));
        }
    }
}

TEST_F(StatusPanelTest, QuitRequestedElsewhereEndsPolling)
{
    answerRegisters(0, 0, [&](int pass) {
        // Called straight from the reply, without any commit, so the loop has to notice the
        // request itself.
        if (pass == 3) QuitUserInterface(0);
    });
    startPolling();
    // Pass 3 is already running when the request is made; at most one more may start.
    EXPECT_LE(passes, 4);
    EXPECT_EQ(RunUserInterface(), 0);
}

TEST_F(StatusPanelTest, ErrorQueryShowsTheEntryAsTheDriverReturnsIt)
{
    struct Case {
        const char* reply;
        const char* shown;
    };
    // The shown text has ", " after the code whatever the reply had, so a reply with its own space
    // shows two. The last reply has no line end and contains percent signs, which must appear as
    // they are and not be taken as a format.
    const Case cases[] = {
        {"-113,\"Undefined header\"\n", "-113, \"Undefined header\"\n"},
        {"0, \"No error\"\n", "0,  \"No error\"\n"},
        {"-222,\"%s%s%n\"", "-222, \"%s%s%n\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        connectedModule().faults().replyOverride = [&c](const std::string& message) -> std::optional<std::string> {
            if (message == "SYST:ERR?") return std::string(c.reply);
            return std::nullopt;
        };
        ASSERT_TRUE(ui::click(statusHndl, STATUS_ERROR_QUERY));
        EXPECT_EQ(text(STATUS_ERROR_TEXT), c.shown);
    }
    EXPECT_TRUE(popupTexts().empty());
}

TEST_F(StatusPanelTest, ErrorQueryReadsTheModulesQueueOneEntryAtATime)
{
    connectedModule().queueError(-113);
    connectedModule().queueError(-222);
    ASSERT_TRUE(ui::click(statusHndl, STATUS_ERROR_QUERY));
    // rfind with position 0 looks for the prefix at the start only and yields 0 on a match. The
    // oldest entry, -113, must come first.
    EXPECT_EQ(text(STATUS_ERROR_TEXT).rfind("-113, ", 0), 0u) << text(STATUS_ERROR_TEXT);
    ASSERT_TRUE(ui::click(statusHndl, STATUS_ERROR_QUERY));
    EXPECT_EQ(text(STATUS_ERROR_TEXT).rfind("-222, ", 0), 0u) << text(STATUS_ERROR_TEXT);
    ASSERT_TRUE(ui::click(statusHndl, STATUS_ERROR_QUERY));
    // The two queued entries have been taken out by now, so the third query reports code 0.
    EXPECT_EQ(text(STATUS_ERROR_TEXT).rfind("0, ", 0), 0u) << text(STATUS_ERROR_TEXT);
}

TEST_F(StatusPanelTest, FailedErrorQueryKeepsTheText)
{
    SetCtrlVal(statusHndl, STATUS_ERROR_TEXT, "earlier");
    connectedModule().faults().failReads = true;
    ASSERT_TRUE(ui::click(statusHndl, STATUS_ERROR_QUERY));
    ASSERT_FALSE(popupTexts().empty());
    EXPECT_EQ(popupTexts().back(), "Error querying System Error Queue");
    EXPECT_EQ(text(STATUS_ERROR_TEXT), "earlier");
}

TEST_F(StatusPanelTest, MaskUpdateSendsTheThreeMasksAndMaskClearZeroesThem)
{
    // Three different values, so masks sent to the wrong register would show; they also leave
    // something non-zero for the clear below to undo.
    ui::setValueAsUser(statusHndl, STATUS_SRE_MASK, 12);
    ui::setValueAsUser(statusHndl, STATUS_ESE_MASK, 34);
    ui::setValueAsUser(statusHndl, STATUS_OPER_MASK, 56);
    ASSERT_TRUE(ui::click(statusHndl, STATUS_MASK_UPDATE));
    EXPECT_TRUE(popupTexts().empty());
    EXPECT_EQ(connectedModule().serviceRequestEnable(), 12);
    EXPECT_EQ(connectedModule().eventStatusEnable(), 34);
    EXPECT_EQ(connectedModule().operationEnable(), 56);

    ASSERT_TRUE(ui::click(statusHndl, STATUS_MASK_CLEAR));
    EXPECT_TRUE(popupTexts().empty());
    for (int mask : {STATUS_SRE_MASK, STATUS_ESE_MASK, STATUS_OPER_MASK}) EXPECT_EQ(value(mask), 0);
    EXPECT_EQ(connectedModule().serviceRequestEnable(), 0);
    EXPECT_EQ(connectedModule().eventStatusEnable(), 0);
    EXPECT_EQ(connectedModule().operationEnable(), 0);
}

TEST_F(StatusPanelTest, MaskOutOfRangeSendsNothing)
{
    // One above 255, the largest value of an 8-bit mask. The mask of 3 is valid, and it must not
    // be sent either: the range check has to come before the first write.
    ui::setValueAsUser(statusHndl, STATUS_SRE_MASK, 256);
    ui::setValueAsUser(statusHndl, STATUS_ESE_MASK, 3);
    chassis->clearTraffic();
    ASSERT_TRUE(ui::click(statusHndl, STATUS_MASK_UPDATE));
    EXPECT_EQ(popupTexts(), std::vector<std::string>{"Error setting the Status Masks"});
    EXPECT_TRUE(chassis->messages().empty());
    EXPECT_EQ(value(STATUS_SRE_MASK), 256);
    EXPECT_EQ(value(STATUS_ESE_MASK), 3);
    EXPECT_EQ(mainValue(MAIN_ERROR), 1);
}

TEST_F(StatusPanelTest, FailedMaskClearKeepsTheNumerics)
{
    SetCtrlVal(statusHndl, STATUS_SRE_MASK, 9);
    connectedModule().faults().failWrites = true;
    ASSERT_TRUE(ui::click(statusHndl, STATUS_MASK_CLEAR));
    ASSERT_FALSE(popupTexts().empty());
    EXPECT_EQ(popupTexts().back(), "Error setting the Status Masks");
    // The numerics may go to 0 only after the module has accepted the clear; here the write fails,
    // so the 9 stays.
    EXPECT_EQ(value(STATUS_SRE_MASK), 9);
}

struct CloseWay {
    const char* name;
    bool (*close)(int panel);
};
const CloseWay kStatusCloses[] = {
    {"DoneCommand", [](int panel) { return ui::click(panel, STATUS_DONE); }},
    {"WindowClose", [](int panel) { return ui::closeWindowAsUser(panel); }},
};

TEST_F(StatusPanelTest, DoneAndTheWindowCloseDiscardThePanelAndUndimTheErrorLed)
{
    for (const CloseWay& way : kStatusCloses) {
        SCOPED_TRACE(way.name);
        // The first round closes the panel opened by SetUp; the second needs a new one, which also
        // shows that the command can load it again.
        if (statusHndl == 0) clickMain(MAIN_STATUS);
        ASSERT_GT(statusHndl, 0);
        EXPECT_TRUE(way.close(statusHndl));
        EXPECT_TRUE(ui::handlesOfPanelId(PANEL_STATUS).empty());
        EXPECT_EQ(statusHndl, 0);
        EXPECT_FALSE(ui::isCtrlDimmed(handle, MAIN_ERROR));
        EXPECT_FALSE(ui::isDimmed(handle));
    }
}

TEST_F(StatusPanelTest, DoneLeavesAnotherOpenDialogModal)
{
    clickMain(MAIN_DIRECTIO);
    ASSERT_GT(directIOHndl, 0);
    ASSERT_TRUE(ui::isDimmed(handle));
    ASSERT_TRUE(ui::click(statusHndl, STATUS_DONE));
    // Closing the status panel must not undim the main panel by itself, because the dimming
    // belongs to the direct I/O panel and goes only with that.
    EXPECT_TRUE(ui::isDimmed(handle)) << "the direct I/O panel is still open";
    ASSERT_TRUE(ui::click(directIOHndl, DIRECTIO_CANCEL));
    EXPECT_FALSE(ui::isDimmed(handle));
}

}  // namespace
