// SPDX-License-Identifier: MIT
// Events: the user's input on each kind, GetUserEvent's queue, the loop and quitting,
// pop-ups and the busy pointer.
#include <QApplication>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "fixture.h"

namespace tktest {
namespace {

using namespace toolkit::testing;
using Events = ToolkitTest;

// Drives the toolkit the way a user would and checks what comes back, either through control
// callbacks, which append to events(), or through GetUserEvent, which hands a commit to its caller
// in place of running the callback. Tests load a fixture panel after SetUp has registered the
// callbacks and emptied the list, so what is counted comes from the test's own input. Input that
// has to arrive while a call is waiting is given to scheduleAsUser before that call. RecordCursor
// leaves its finding in this variable for the test to read after the click.
int cursorShapeInCallback = -1;
// Looks at the pointer from inside the callback, because the override cursor is gone again once
// click returns. Stores -1 when no override is set; an event other than a commit leaves the
// earlier finding alone.
int RecordCursor(int, int, int event, void*, int, int)
{
    if (event == EVENT_COMMIT) {
        const QCursor* cursor = QApplication::overrideCursor();
        cursorShapeInCallback = cursor ? cursor->shape() : -1;
    }
    return 0;
}

TEST_F(Events, UserInputOnEachKindCommits)
{
    const int panel = loadShown(PANEL_ALL);
    EXPECT_TRUE(click(panel, ALL_CLOSE));
    EXPECT_TRUE(click(panel, ALL_TOGGLE));
    EXPECT_TRUE(setValueAsUser(panel, ALL_RING, 3));
    EXPECT_TRUE(setValueAsUser(panel, ALL_NUMERIC, 99));
    EXPECT_TRUE(typeTextAsUser(panel, ALL_STRING, "*RST"));
    // Comparing the whole list, in the order the inputs were made, catches a commit that is
    // missing, doubled or out of turn.
    const std::vector<int> expected = {ALL_CLOSE, ALL_TOGGLE, ALL_RING, ALL_NUMERIC, ALL_STRING};
    std::vector<int> committed;
    for (const Event& e : eventsOf(EVENT_COMMIT)) committed.push_back(e.control);
    EXPECT_EQ(committed, expected);

    // A commit alone does not prove that the control changed, so the values are read back too.
    int value = 0;
    GetCtrlVal(panel, ALL_TOGGLE, &value);
    EXPECT_EQ(value, 1);
    GetCtrlVal(panel, ALL_RING, &value);
    EXPECT_EQ(value, 3);
    GetCtrlVal(panel, ALL_NUMERIC, &value);
    EXPECT_EQ(value, 99);
    char text[16];
    GetCtrlVal(panel, ALL_STRING, text, sizeof text);
    EXPECT_STREQ(text, "*RST");
}

TEST_F(Events, TypedTextStopsAtMaxLength)
{
    const int panel = loadShown(PANEL_ALL);
    EXPECT_TRUE(typeTextAsUser(panel, ALL_STRING, "0123456789ABCDEF"));
    // Longer than the 16 characters typed, so the cut to 10 must come from the control and not
    // from this buffer.
    char text[32];
    GetCtrlVal(panel, ALL_STRING, text, sizeof text);
    EXPECT_STREQ(text, "0123456789");
}

TEST_F(Events, HotLedTogglesIndicatorLedDoesNot)
{
    const int panel = loadShown(PANEL_ALL);
    SetCtrlVal(panel, ALL_LED, 0);
    EXPECT_TRUE(click(panel, ALL_LED));
    int value = -1;
    GetCtrlVal(panel, ALL_LED, &value);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(eventsOf(EVENT_COMMIT).size(), 1u);
    EXPECT_EQ(eventsOf(EVENT_COMMIT)[0].control, ALL_LED);

    EXPECT_FALSE(click(panel, ALL_INDICATOR_LED));
    // Here value still holds 1 from the hot LED, so reading 0 shows that the call wrote it.
    GetCtrlVal(panel, ALL_INDICATOR_LED, &value);
    EXPECT_EQ(value, 0);
    // The mode can change while the panel is shown. The user's attempt to set 0 differs from the
    // value 1, so an accepted input would show in the value as well as in the commit count.
    SetCtrlAttribute(panel, ALL_LED, ATTR_CTRL_MODE, VAL_INDICATOR);
    EXPECT_FALSE(click(panel, ALL_LED));
    EXPECT_FALSE(setValueAsUser(panel, ALL_LED, 0));
    GetCtrlVal(panel, ALL_LED, &value);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(eventsOf(EVENT_COMMIT).size(), 1u);
}

TEST_F(Events, IndicatorNumericTakesNoEdit)
{
    const int panel = loadShown(PANEL_ALL);
    EXPECT_FALSE(setValueAsUser(panel, ALL_WIDE, 5));
    EXPECT_TRUE(events().empty());
}

TEST_F(Events, ListBoxMovesRaiseValueChangedEnterCommits)
{
    const int panel = loadShown(PANEL_ALL);
    for (const char* label : {"a", "b", "c"}) InsertListItem(panel, ALL_LIST, -1, label, 0);
    EXPECT_TRUE(selectRowAsUser(panel, ALL_LIST, 2));
    ASSERT_EQ(eventsOf(EVENT_VAL_CHANGED).size(), 1u);
    EXPECT_EQ(eventsOf(EVENT_VAL_CHANGED)[0].control, ALL_LIST);
    EXPECT_TRUE(eventsOf(EVENT_COMMIT).empty());
    // Row 2 is current, so activating row 1 both moves and commits: value changes go from 1 to 2
    // and commits from 0 to 1.
    EXPECT_TRUE(activateRowAsUser(panel, ALL_LIST, 1));
    EXPECT_EQ(eventsOf(EVENT_VAL_CHANGED).size(), 2u);
    ASSERT_EQ(eventsOf(EVENT_COMMIT).size(), 1u);
    int index = -1;
    GetCtrlIndex(panel, ALL_LIST, &index);
    EXPECT_EQ(index, 1);
}

TEST_F(Events, GetUserEventReturnsNothingWhenIdle)
{
    loadShown(PANEL_ALL);
    // Starting at -1, which is no handle, shows that an idle call leaves the panel output
    // unwritten.
    int panel = -1, control = -1;
    EXPECT_EQ(GetUserEvent(0, &panel, &control), 0);
    EXPECT_EQ(panel, -1);
}

// The poll callback loops on GetUserEvent; a click during it is handed back to the
// loop and its own callback does not run.
TEST_F(Events, ClickDuringGetUserEventIsQueuedNotDispatched)
{
    const int panel = loadShown(PANEL_ALL);
    // The whole poll runs inside this click: PollUntilCommit schedules the click on ALL_CLOSE,
    // loops until GetUserEvent returns it and stores what it got, so the results are ready on the
    // next line.
    EXPECT_TRUE(click(panel, ALL_POLL));
    EXPECT_EQ(polledPanel(), panel);
    EXPECT_EQ(polledControl(), ALL_CLOSE);
    ASSERT_EQ(eventsOf(EVENT_COMMIT).size(), 1u);  // the poll's own; ALL_CLOSE's Record never ran
    EXPECT_EQ(eventsOf(EVENT_COMMIT)[0].control, ALL_POLL);
    EXPECT_EQ(pendingUserEvents(), 0);
}

TEST_F(Events, QueuedEventsComeOutOneAtATimeInOrder)
{
    const int panel = loadShown(PANEL_ALL);
    const int child = loadShown(PANEL_CHILD, panel);
    // Captures locals by reference, so it has to run before the test returns; the first
    // GetUserEvent turns the event loop and lets it. Of the four inputs, two end up in the queue:
    // ALL_PLAIN and then CHILD_DONE.
    scheduleAsUser([&] {
        click(panel, ALL_PLAIN);
        selectRowAsUser(panel, ALL_LIST, 0);  // no rows: nothing
        closeWindowAsUser(child);             // its close control's commit
        leftClickPanel(panel);                // dropped
    });
    int from = 0, which = 0;
    ASSERT_EQ(GetUserEvent(0, &from, &which), 1);
    EXPECT_EQ(from, panel);
    EXPECT_EQ(which, ALL_PLAIN);
    // The child's commit waited in the queue while the first call returned only ALL_PLAIN.
    ASSERT_EQ(GetUserEvent(0, &from, &which), 1);
    EXPECT_EQ(from, child);
    EXPECT_EQ(which, CHILD_DONE);
    EXPECT_EQ(GetUserEvent(0, &from, &which), 0);
    EXPECT_TRUE(events().empty());  // nothing dispatched, left click dropped
}

TEST_F(Events, ValueChangedDuringGetUserEventIsDropped)
{
    const int panel = loadShown(PANEL_ALL);
    for (const char* label : {"a", "b"}) InsertListItem(panel, ALL_LIST, -1, label, 0);
    scheduleAsUser([&] { selectRowAsUser(panel, ALL_LIST, 1); });
    // Both outputs may be null when the caller wants only the return value.
    EXPECT_EQ(GetUserEvent(0, nullptr, nullptr), 0);
    EXPECT_TRUE(events().empty());
    int index = -1;
    GetCtrlIndex(panel, ALL_LIST, &index);
    EXPECT_EQ(index, 1);  // the move itself happened
}

TEST_F(Events, QuitEndsTheLoopWithTheCode)
{
    const int panel = loadShown(PANEL_ALL);
    // Scheduled first, because RunUserInterface does not return until something quits it. The 7
    // comes from the QuitWith7 callback.
    scheduleAsUser([panel] { click(panel, ALL_QUIT); });
    EXPECT_EQ(RunUserInterface(), 7);
    EXPECT_EQ(eventsOf(EVENT_COMMIT).size(), 1u);
    EXPECT_EQ(UserInterfaceQuitRequested(), 0);  // cleared once the loop returned
}

TEST_F(Events, AfterQuitGetUserEventReturnsNothingAndTheLoopReturnsAtOnce)
{
    const int panel = loadShown(PANEL_ALL);
    // Quitting before the loop runs is remembered: the request and its code 3 stay pending until
    // RunUserInterface takes them.
    QuitUserInterface(3);
    EXPECT_EQ(UserInterfaceQuitRequested(), 1);
    // Gives GetUserEvent a commit it could return, so that its 0 below is due to the pending quit
    // and not to an idle queue.
    scheduleAsUser([panel] { click(panel, ALL_PLAIN); });
    EXPECT_EQ(GetUserEvent(0, nullptr, nullptr), 0);
    EXPECT_EQ(RunUserInterface(), 3);
    EXPECT_EQ(UserInterfaceQuitRequested(), 0);
}

TEST_F(Events, WindowCloseDuringGetUserEventIsQueued)
{
    const int panel = loadShown(PANEL_ALL);
    scheduleAsUser([panel] { closeWindowAsUser(panel); });
    int from = 0, which = 0;
    EXPECT_EQ(GetUserEvent(0, &from, &which), 1);
    // The close arrives as a commit of the panel's close control, just as a click on ALL_CLOSE
    // would, and its callback does not run.
    EXPECT_EQ(which, ALL_CLOSE);
    EXPECT_TRUE(events().empty());
}

TEST_F(Events, BusyPointerWhileACallbackRuns)
{
    const CallbackBinding binding[] = {{"Record", RecordCursor, nullptr}};
    RegisterCallbacks(binding, 1);  // rebinding applies to panels loaded from now on
    const int panel = loadShown(PANEL_ALL);
    cursorShapeInCallback = -1;
    EXPECT_TRUE(click(panel, ALL_CLOSE));
    EXPECT_EQ(cursorShapeInCallback, Qt::WaitCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(Events, PopupRecorderKeepsTitleAndTextAsGiven)
{
    {
        // The inner scope ends the recorder before the test sets a sink of its own below.
        PopupRecorder recorder;
        // The text holds printf-style marks with no arguments to fill them; it must arrive letter
        // for letter.
        EXPECT_EQ(MessagePopup("ERROR", "Error writing to Port %d %s"), 0);
        MessagePopup("About", "");
        ASSERT_EQ(recorder.popups().size(), 2u);
        EXPECT_EQ(recorder.popups()[0], (Popup{"ERROR", "Error writing to Port %d %s"}));
        EXPECT_EQ(recorder.popups()[1], (Popup{"About", ""}));
    }
    std::vector<std::string> seen;
    SetPopupSink([&](const std::string& title, const std::string&) { seen.push_back(title); });
    // A null title reaches the sink as an empty string.
    MessagePopup(nullptr, nullptr);
    EXPECT_EQ(seen, std::vector<std::string>{""});
    // The sink refers to seen, so it is removed before seen goes out of scope.
    SetPopupSink(nullptr);
}

}  // namespace
}  // namespace tktest

namespace tktest {
namespace {

using namespace toolkit::testing;

// A blocking call runs on another thread while the event loop turns (without the
// user's input): the busy pointer shows only after the delay, and goes with the call.
TEST_F(ToolkitTest, ABlockingCallShowsTheBusyPointerOnlyOnceItTakesLong)
{
    struct Case {
        int delayMilliseconds;
        bool busyWhileWaiting;
    };
    // A delay of 0 must show the pointer during the wait; 60,000 ms is far longer than 200 turns
    // of the loop take, so there it must stay away.
    for (const Case c : {Case{0, true}, Case{60'000, false}}) {
        SetBusyPointerDelay(c.delayMilliseconds);
        // Written on the loop's thread and read by the blocking call on the other one, hence
        // atomic.
        std::atomic<bool> release{false};
        std::atomic<bool> sawBusy{false};
        int turns = 0;
        // On the event loop's thread, inside the wait: looks at the pointer a few
        // hundred turns, then lets the call end.
        std::function<void()> look = [&] {
            if (busyPointerShown()) sawBusy = true;
            // Looks again until turn 200, or stops early once an expected pointer was seen. The
            // limit makes a pointer that never shows fail the check below; without it the wait
            // would not end.
            if (++turns < 200 && !(c.busyWhileWaiting && sawBusy)) return CallFromEventLoop(look);
            release = true;
        };
        // Queued before RunBlockingCall, which returns only after a look has set release.
        CallFromEventLoop(look);
        bool ranElsewhere = false;
        const std::thread::id loopThread = std::this_thread::get_id();
        RunBlockingCall([&] {
            ranElsewhere = std::this_thread::get_id() != loopThread;
            while (!release) std::this_thread::yield();
        });
        EXPECT_TRUE(ranElsewhere);
        EXPECT_EQ(sawBusy.load(), c.busyWhileWaiting) << "delay " << c.delayMilliseconds;
        EXPECT_FALSE(busyPointerShown()) << "the pointer goes with the call";
    }
    // The last case left 60,000 ms set, which would otherwise stay in force for what runs next.
    SetBusyPointerDelay(200);
}

}  // namespace
}  // namespace tktest
