// SPDX-License-Identifier: MIT
// Loading, showing and discarding panels; windows, dimming, closing and screenshots.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <string>

#include "fixture.h"

namespace tktest {

namespace {

// Supplies the callbacks that the fixture panels bind by name and the bodies of the shared
// fixture, then tests how panels load, are placed, take input and go away. Callbacks append to the
// list behind events(), and a test reads it once its input helper has returned. SetUp must
// register kBindings before a panel is loaded, because LoadPanel refuses a panel that names an
// unregistered callback. The accessors stand outside the unnamed namespace so that the other test
// files reach the same list and poll results.
int Record(int panel, int control, int event, void*, int data1, int data2)
{
    events().push_back({panel, control, event, data1, data2});
    return 0;
}

// Read by PanelClicked. SetUp puts it back to false, so one test's choice does not discard panels
// in the next.
bool discardOnLeftClick = false;

// Records first and discards second. The list belongs to the tests and not to the panel, so the
// click can still be counted after the panel is gone.
int PanelClicked(int panel, int event, void*, int data1, int data2)
{
    events().push_back({panel, 0, event, data1, data2});
    if (discardOnLeftClick) DiscardPanel(panel);  // as the About panel does
    return 0;
}

// Only a commit quits, but other events are recorded too, with both data values as 0. The tests
// expect the 7 back from RunUserInterface.
int QuitWith7(int panel, int control, int event, void*, int, int)
{
    if (event == EVENT_COMMIT) QuitUserInterface(7);
    events().push_back({panel, control, event, 0, 0});
    return 0;
}

// As the status panel's continuous poll: loops on GetUserEvent until a commit comes.
int PollUntilCommit(int panel, int control, int event, void*, int, int)
{
    // Returns without recording, so the list holds just the commit that started the poll, and a
    // left click cannot start a second one.
    if (event != EVENT_COMMIT) return 0;
    events().push_back({panel, control, event, 0, 0});
    // Must be scheduled before the loop below: the click is delivered while GetUserEvent turns the
    // event loop, and so is queued rather than dispatched.
    toolkit::testing::scheduleAsUser([panel] { toolkit::testing::click(panel, ALL_CLOSE); });
    int from = 0, which = 0;
    // The limit of 1000 passes ends the callback even if no commit comes; the test then fails on
    // the stored panel and control in place of hanging.
    for (int pass = 0; pass < 1000 && GetUserEvent(0, &from, &which) == 0; ++pass) {
    }
    polledPanel() = from;
    polledControl() = which;
    return 0;
}

// Discards the panel while one of its own callbacks is still running. What follows uses only the
// integer arguments, which do not depend on the panel.
int DiscardOwnPanel(int panel, int control, int event, void*, int, int)
{
    if (event == EVENT_COMMIT) DiscardPanel(panel);
    events().push_back({panel, control, event, 0, 0});
    return 0;
}

// The names are the ones the panel file refers to. The second member is a control's callback and
// the third a panel's, which takes no control argument; each entry fills one and leaves the other
// null.
const CallbackBinding kBindings[] = {
    {"Record", Record, nullptr},
    {"PanelClicked", nullptr, PanelClicked},
    {"QuitWith7", QuitWith7, nullptr},
    {"PollUntilCommit", PollUntilCommit, nullptr},
    {"DiscardOwnPanel", DiscardOwnPanel, nullptr},
};

}  // namespace

// A static inside the function is built on first use, so the list does not depend on the order in
// which the test files' globals are initialised.
std::vector<Event>& events()
{
    static std::vector<Event> recorded;
    return recorded;
}
// Returned by reference so that PollUntilCommit can write it and a test can read it; SetUp puts it
// back to 0.
int& polledPanel()
{
    static int value = 0;
    return value;
}
int& polledControl()
{
    static int value = 0;
    return value;
}

// The application comes first, since the toolkit's windows need one. The list is cleared after the
// reset, so an event raised while old panels go would not count in the new test. Registering each
// time also undoes a test's own binding, such as BusyPointerWhileACallbackRuns giving "Record"
// another function.
void ToolkitTest::SetUp()
{
    toolkit::testing::ensureApplication();
    toolkit::testing::resetUserInterface();
    RegisterCallbacks(kBindings, static_cast<int>(sizeof kBindings / sizeof kBindings[0]));
    events().clear();
    polledPanel() = polledControl() = 0;
    discardOnLeftClick = false;
}

void ToolkitTest::TearDown() { toolkit::testing::resetUserInterface(); }

// A failed load is reported with the toolkit's error text, but the test goes on with the returned
// code: a fatal assertion cannot be used in a function that returns a value.
int ToolkitTest::load(int id, int parent)
{
    const int handle = LoadPanel(parent, "qdiopanel.uir", id);
    EXPECT_GT(handle, 0) << GetToolkitErrorText();
    return handle;
}

// Turns the event loop after showing, so the window has handled its own events before a test sends
// input or measures it.
int ToolkitTest::loadShown(int id, int parent)
{
    const int handle = load(id, parent);
    EXPECT_EQ(DisplayPanel(handle), 0);
    toolkit::testing::processEvents();
    return handle;
}

// Returns a copy of the matching events in the order they came. It does not grow afterwards, so a
// test calls again after each new input.
std::vector<Event> ToolkitTest::eventsOf(int event) const
{
    std::vector<Event> chosen;
    for (const Event& e : events()) {
        if (e.event == event) chosen.push_back(e);
    }
    return chosen;
}

namespace {

using namespace toolkit::testing;
using Panels = ToolkitTest;

TEST_F(Panels, LoadDisplayHideDiscard)
{
    const int panel = load(PANEL_ALL);
    EXPECT_EQ(panelIdOf(panel), PANEL_ALL);
    EXPECT_EQ(panelTitle(panel), "Every kind");
    EXPECT_FALSE(isVisible(panel));
    EXPECT_EQ(DisplayPanel(panel), 0);
    EXPECT_TRUE(isVisible(panel));
    int visible = 0;
    EXPECT_EQ(GetPanelAttribute(panel, ATTR_VISIBLE, &visible), 0);
    EXPECT_EQ(visible, 1);
    EXPECT_EQ(HidePanel(panel), 0);
    EXPECT_FALSE(isVisible(panel));
    EXPECT_EQ(DiscardPanel(panel), 0);
    EXPECT_TRUE(loadedPanels().empty());
    // A discarded handle stays known as invalid: showing it, writing to its control and discarding
    // it again all answer TOOLKIT_ERR_PANEL.
    EXPECT_EQ(DisplayPanel(panel), TOOLKIT_ERR_PANEL);
    EXPECT_EQ(SetCtrlVal(panel, ALL_LED, 1), TOOLKIT_ERR_PANEL);
    EXPECT_EQ(DiscardPanel(panel), TOOLKIT_ERR_PANEL);
}

TEST_F(Panels, EachLoadGivesANewHandle)
{
    const int first = load(PANEL_PARENT);
    const int second = load(PANEL_PARENT);
    EXPECT_NE(first, second);
    // The handles are listed in the order the panels were loaded.
    EXPECT_EQ(handlesOfPanelId(PANEL_PARENT), (std::vector<int>{first, second}));
}

TEST_F(Panels, LoadFailuresSayWhy)
{
    const std::string broken = QD_FIXTURE_DIR "/bad_callback.uir";
    const struct {
        int parent;
        const char* file;
        int id;
        int expected;
        // What the error text must contain to be of use: the file, panel id or parent handle that
        // was wrong, or the callback's name and where it is used.
        const char* textPart;
    } cases[] = {
        {0, "no-such-file.uir", PANEL_ALL, TOOLKIT_ERR_FILE, "no-such-file.uir"},
        {0, "qdiopanel.uir", 99, TOOLKIT_ERR_NO_PANEL_ID, "99"},
        {12345, "qdiopanel.uir", PANEL_CHILD, TOOLKIT_ERR_PANEL, "12345"},
        {0, broken.c_str(), 4, TOOLKIT_ERR_CALLBACK,
         "panel PANEL_BROKEN, control BROKEN_APPLY: callback \"NoSuchCallback\" is not registered"},
        {0, QD_FIXTURE_DIR "/all_kinds.json", PANEL_ALL, TOOLKIT_ERR_FILE, "not a panel resource file"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LoadPanel(c.parent, c.file, c.id), c.expected) << c.file;
        EXPECT_NE(std::string(GetToolkitErrorText()).find(c.textPart), std::string::npos) << GetToolkitErrorText();
    }
    // A load that failed leaves no panel behind, not even the one whose callback was found
    // missing.
    EXPECT_TRUE(loadedPanels().empty());
}

TEST_F(Panels, DiscardingAParentDiscardsItsChildren)
{
    const int parent = load(PANEL_PARENT);
    const int child = load(PANEL_CHILD, parent);
    // Has no parent, so it must survive the discard of the other two.
    const int other = load(PANEL_ALL);
    EXPECT_EQ(DiscardPanel(parent), 0);
    EXPECT_EQ(loadedPanels(), std::vector<int>{other});
    EXPECT_EQ(DisplayPanel(child), TOOLKIT_ERR_PANEL);
}

TEST_F(Panels, ChildIsCentredOnItsParent)
{
    const int parent = loadShown(PANEL_PARENT);
    // Top first, then left. Moving the parent makes the child's place depend on where the parent
    // is now.
    SetPanelPos(parent, 150, 220);
    const int child = load(PANEL_CHILD, parent);
    EXPECT_EQ(SetPanelPos(child, VAL_AUTO_CENTER, VAL_AUTO_CENTER), 0);
    DisplayPanel(child);
    processEvents();
    const auto parentCentre = windowCentre(parent);
    const auto childCentre = windowCentre(child);
    // One pixel of difference is allowed, because a centre in whole pixels may be rounded.
    EXPECT_NEAR(childCentre.first, parentCentre.first, 1);
    EXPECT_NEAR(childCentre.second, parentCentre.second, 1);
    EXPECT_NE(windowCentre(child), windowCentre(load(PANEL_CHILD)));  // another child left where it was
}

// A parent moved to an edge of the screen would put a child centred on it partly off
// the screen, with its title bar or its close command out of reach while the parent
// waits for it, dimmed: the child is centred as far as the screen allows.
TEST_F(Panels, ChildOfAParentAtTheScreenEdgeStaysOnTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* where;
        int top;
        int left;
    };
    // The parent is 400x300, so in the first case its centre lies 100 pixels above and 150 left of
    // the screen, leaving a 200x120 child centred on it wholly outside. In the second the centre
    // lies beyond the bottom right corner.
    const Case cases[] = {
        {"above and left of the screen", screen.top() - 250, screen.left() - 350},
        {"at the bottom right corner", screen.bottom() - 40, screen.right() - 60},
    };
    for (const Case& c : cases) {
        const int parent = loadShown(PANEL_PARENT);
        SetPanelPos(parent, c.top, c.left);
        const int child = load(PANEL_CHILD, parent);
        EXPECT_EQ(SetPanelPos(child, VAL_AUTO_CENTER, VAL_AUTO_CENTER), 0);
        DisplayPanel(child);
        processEvents();
        // Only the window's centre can be asked for, so the rectangle is rebuilt around it to test
        // all four edges.
        QRect childWindow(0, 0, 200, 120);  // the child fixture's size
        const auto [x, y] = windowCentre(child);
        childWindow.moveCenter(QPoint(x, y));
        EXPECT_TRUE(screen.contains(childWindow)) << c.where << ": centre " << x << "," << y;
        // Takes the child with it, so the next case starts with no panel on the screen.
        DiscardPanel(parent);
    }
}

// A panel the user works with beside its parent opens where it covers none of it:
// right of the parent, else left, else below.
TEST_F(Panels, ChildBesideItsParentGoesWhereTheScreenHasRoom)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Uses the outer frame, title bar and borders included, because that is what must not overlap
    // the parent.
    const auto frame = [](int panel) {
        return QWidget::find(static_cast<WId>(nativeWindowId(panel)))->frameGeometry();
    };
    const int gap = 8;
    struct Case {
        const char* where;
        int top, left;  // the parent's place (the fixtures: parent 400x300, child 200x120)
        std::function<bool(const QRect& parent, const QRect& child)> placed;
    };
    // QRect's right() is the last pixel inside, hence the 1 added: a parent 400 wide at 10 ends at
    // 409 and the child starts at 418. The second parent leaves about 20 pixels on its right. The
    // third counts on a narrow screen: at 800 wide it starts at 198, leaving 198 and 202 pixels
    // where the child and gap need 208.
    const Case cases[] = {
        {"room on the right", screen.top() + 20, screen.left() + 10,
         [&](const QRect& p, const QRect& c) { return c.left() == p.right() + 1 + gap && c.top() == p.top(); }},
        {"room on the left only", screen.top() + 20, screen.right() - 420,
         [&](const QRect& p, const QRect& c) { return c.right() == p.left() - 1 - gap && c.top() == p.top(); }},
        {"no room on either side: below", screen.top() + 20, screen.left() + (screen.width() - 404) / 2,
         [&](const QRect& p, const QRect& c) { return c.top() == p.bottom() + 1 + gap && screen.contains(c); }},
    };
    for (const Case& c : cases) {
        const int parent = loadShown(PANEL_PARENT);
        SetPanelPos(parent, c.top, c.left);
        const int child = load(PANEL_CHILD, parent);
        EXPECT_EQ(SetPanelPos(child, VAL_BESIDE_PARENT, VAL_BESIDE_PARENT), 0);
        DisplayPanel(child);
        processEvents();
        EXPECT_TRUE(c.placed(frame(parent), frame(child)))
            << c.where << ": parent " << frame(parent).x() << "," << frame(parent).y() << " "
            << frame(parent).width() << "x" << frame(parent).height() << ", child " << frame(child).x() << ","
            << frame(child).y();
        DiscardPanel(parent);
    }
}

TEST_F(Panels, DimmedPanelTakesNoInputButItsChildDoes)
{
    const int parent = loadShown(PANEL_PARENT);
    const int child = loadShown(PANEL_CHILD, parent);
    EXPECT_EQ(SetPanelAttribute(parent, ATTR_DIMMED, 1), 0);
    EXPECT_TRUE(isDimmed(parent));
    EXPECT_TRUE(isInputBlocked(parent, PARENT_OPEN));
    EXPECT_FALSE(click(parent, PARENT_OPEN));
    // The refused click leaves no trace at all, neither a commit nor a left click.
    EXPECT_TRUE(events().empty());

    EXPECT_FALSE(isInputBlocked(child, CHILD_DONE));
    EXPECT_TRUE(click(child, CHILD_DONE));
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].panel, child);
    EXPECT_EQ(events()[0].control, CHILD_DONE);
    EXPECT_EQ(events()[0].event, EVENT_COMMIT);

    // Dimming only suspends input; once it is lifted, the same click commits and brings the list
    // to two events.
    SetPanelAttribute(parent, ATTR_DIMMED, 0);
    EXPECT_TRUE(click(parent, PARENT_OPEN));
    EXPECT_EQ(events().size(), 2u);
}

TEST_F(Panels, DimmedOrIndicatorControlRaisesNothing)
{
    const int panel = loadShown(PANEL_ALL);
    SetCtrlAttribute(panel, ALL_CLOSE, ATTR_DIMMED, 1);
    EXPECT_TRUE(isCtrlDimmed(panel, ALL_CLOSE));
    EXPECT_FALSE(click(panel, ALL_CLOSE));
    // Dimming is lifted first, so the next refusal can only come from the indicator mode.
    SetCtrlAttribute(panel, ALL_CLOSE, ATTR_DIMMED, 0);
    SetCtrlAttribute(panel, ALL_CLOSE, ATTR_CTRL_MODE, VAL_INDICATOR);
    EXPECT_FALSE(click(panel, ALL_CLOSE));
    EXPECT_TRUE(eventsOf(EVENT_COMMIT).empty());
    SetCtrlAttribute(panel, ALL_CLOSE, ATTR_VISIBLE, 0);
    EXPECT_FALSE(isCtrlVisible(panel, ALL_CLOSE));
    EXPECT_TRUE(isInputBlocked(panel, ALL_CLOSE));
}

TEST_F(Panels, WindowCloseRaisesTheCloseControlsCommit)
{
    const int panel = loadShown(PANEL_ALL);
    EXPECT_TRUE(closeWindowAsUser(panel));
    EXPECT_TRUE(isVisible(panel));  // the callback decides; the window does not just close
    ASSERT_EQ(eventsOf(EVENT_COMMIT).size(), 1u);
    EXPECT_EQ(eventsOf(EVENT_COMMIT)[0].control, ALL_CLOSE);
}

TEST_F(Panels, WindowCloseIsIgnoredWhenDimmedOrWithoutCloseControl)
{
    const int parent = loadShown(PANEL_PARENT);  // names no close control
    // True here as well, although the close is ignored: the result does not tell whether anything
    // was raised, so the test looks at the window and the list.
    EXPECT_TRUE(closeWindowAsUser(parent));
    EXPECT_TRUE(isVisible(parent));
    const int panel = loadShown(PANEL_ALL);
    SetPanelAttribute(panel, ATTR_DIMMED, 1);
    EXPECT_TRUE(closeWindowAsUser(panel));
    EXPECT_TRUE(isVisible(panel));
    EXPECT_TRUE(events().empty());
}

TEST_F(Panels, LeftClickGoesToThePanelCallback)
{
    const int panel = loadShown(PANEL_ALL);
    EXPECT_TRUE(leftClickPanel(panel));
    ASSERT_EQ(eventsOf(EVENT_LEFT_CLICK).size(), 1u);
    EXPECT_EQ(eventsOf(EVENT_LEFT_CLICK)[0].panel, panel);
    EXPECT_EQ(eventsOf(EVENT_LEFT_CLICK)[0].control, 0);

    // Drops the first left click, so the count of 1 below belongs to the click on the button.
    events().clear();
    click(panel, ALL_PLAIN);  // a control of the panel: the panel sees the click too
    ASSERT_EQ(eventsOf(EVENT_LEFT_CLICK).size(), 1u);
    const Event clickOnPlain = eventsOf(EVENT_LEFT_CLICK)[0];
    EXPECT_EQ(clickOnPlain.data1, 380 + 12);  // y, then x: the button's centre in panel pixels
    EXPECT_EQ(clickOnPlain.data2, 410 + 39);
}

// Every kind of control, whether it takes the press or lets it pass: one click is
// one left click on the panel, never two.
TEST_F(Panels, AClickOnAnyControlIsOneLeftClick)
{
    const int panel = loadShown(PANEL_ALL);
    // A dimmed control takes no input of its own, yet a click on it must still reach the panel,
    // once.
    SetCtrlAttribute(panel, ALL_SWITCH, ATTR_DIMMED, 1);
    const int controls[] = {ALL_PLAIN,   ALL_LED,     ALL_INDICATOR_LED, ALL_TOGGLE, ALL_NUMERIC,
                            ALL_WIDE,    ALL_STRING,  ALL_TEXTBOX,       ALL_LIST,   ALL_COLOR,
                            ALL_MESSAGE, ALL_DISPLAY, ALL_SWITCH};
    for (int control : controls) {
        events().clear();
        // The result is not checked, since the indicators and the dimmed switch refuse the input;
        // only the panel's left click counts here.
        click(panel, control);
        EXPECT_EQ(eventsOf(EVENT_LEFT_CLICK).size(), 1u) << "control " << control;
    }
}

TEST_F(Panels, LeftClickThatDiscardsThePanel)
{
    const int panel = loadShown(PANEL_ALL);
    // Makes PanelClicked discard the panel while the click on it is still being delivered.
    discardOnLeftClick = true;
    EXPECT_TRUE(leftClickPanel(panel));
    // Turns the loop once more, so that any work put off until after the callback also runs inside
    // the test, with the panel already gone.
    processEvents();
    EXPECT_TRUE(loadedPanels().empty());
    EXPECT_EQ(eventsOf(EVENT_LEFT_CLICK).size(), 1u);
}

TEST_F(Panels, DiscardInsideItsOwnCallback)
{
    const int panel = loadShown(PANEL_ALL);
    // Runs DiscardOwnPanel, so the panel goes before click returns; the click still counts as
    // taken.
    EXPECT_TRUE(click(panel, ALL_DISCARD));
    processEvents();
    EXPECT_TRUE(loadedPanels().empty());
    EXPECT_EQ(eventsOf(EVENT_COMMIT).size(), 1u);
}

TEST_F(Panels, SavePanelImageWritesAPng)
{
    const int panel = loadShown(PANEL_ALL);
    const std::string path = std::string(::testing::TempDir()) + "toolkit_panel.png";
    // Removes a picture left by an earlier run, which could otherwise pass for the one saved now.
    std::remove(path.c_str());
    EXPECT_EQ(SavePanelImage(panel, path.c_str()), 0);
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The eight bytes every PNG file begins with. The length is given, so the array does not
    // depend on finding a terminator.
    EXPECT_EQ(file.read(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
    const QImage image(QString::fromStdString(path));
    // The picture has the panel's own size in pixels.
    EXPECT_EQ(image.width(), 520);
    EXPECT_EQ(image.height(), 420);
    EXPECT_LT(SavePanelImage(panel, "/no/such/folder/x.png"), 0);
}

TEST_F(Panels, WindowStyleAndTitleAreKept)
{
    const int panel = load(PANEL_CHILD);
    EXPECT_EQ(SetPanelAttribute(panel, ATTR_WINDOW_STYLE, VAL_FIXED_WINDOW), 0);
    int style = -1;
    EXPECT_EQ(GetPanelAttribute(panel, ATTR_WINDOW_STYLE, &style), 0);
    EXPECT_EQ(style, VAL_FIXED_WINDOW);
    EXPECT_EQ(SetPanelAttribute(panel, ATTR_TITLE, "Status %s"), 0);
    EXPECT_EQ(panelTitle(panel), "Status %s");
    // An attribute that does not belong to panels is refused with an error of its own.
    EXPECT_EQ(SetPanelAttribute(panel, ATTR_ON_COLOR, 1), TOOLKIT_ERR_ATTRIBUTE);
}

// The file is kept parsed between loads; a file changed between two loads is read
// as it is now, whether it is still the same length, broken or mended.
TEST_F(Panels, AFileChangedBetweenLoadsIsReadAsItIsNow)
{
    QFile shipped(QDir(QCoreApplication::applicationDirPath()).filePath("qdiopanel.uir"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray original = shipped.readAll();
    const QByteArray childTitle = "\"title\": \"Child\"";
    ASSERT_TRUE(original.contains(childTitle));
    QByteArray renamed = original;
    // Both titles have five letters, so the file's length stays the same and cannot give the
    // change away.
    renamed.replace(childTitle, "\"title\": \"Chile\"");

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("panels.uir");
    // The file object is closed, and its text written out, when the lambda ends, so the load that
    // follows reads the complete text.
    const auto write = [&](const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    const std::string file = path.toStdString();
    const struct {
        // May be a reference even for the text written in place below: the temporary made from it
        // lives as long as the array.
        const QByteArray& text;
        // The good text comes back after the broken one to show that a failed parse is not kept.
        const char* title;  // nullptr: the load fails
    } steps[] = {{original, "Child"}, {renamed, "Chile"}, {"{ not json", nullptr}, {original, "Child"}};
    for (const auto& step : steps) {
        write(step.text);
        const int handle = LoadPanel(0, file.c_str(), PANEL_CHILD);
        if (step.title == nullptr) {
            EXPECT_EQ(handle, TOOLKIT_ERR_FILE);
            EXPECT_NE(std::string(GetToolkitErrorText()).find("not valid JSON"), std::string::npos);
            continue;
        }
        ASSERT_GT(handle, 0) << GetToolkitErrorText();
        EXPECT_EQ(panelTitle(handle), step.title);
    }
}

}  // namespace
}  // namespace tktest
