// SPDX-License-Identifier: MIT
// The panel's windows under a real X server and window manager (see run_under_x.sh):
// dialogs owned by their parent and kept above it, the focus given back to the
// dialog a dimmed panel waits for, no minimise or maximise where it would strand
// the user, and a modal message box owned by the window the user works in. What the window
// manager did is read back with xprop, the way any other X client sees it.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "internal.h"
#include "panel_fixture.h"

namespace {

using paneltest::StartedPanelTest;
using WindowId = unsigned long long;
namespace tk = toolkit::testing;

std::string output(const std::string& command)
{
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[512];
        while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) text += chunk;
        pclose(pipe);
    }
    return text;
}

std::string hex(WindowId id)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", id);
    return text;
}

// A window property as xprop prints it, after the '=' or ':'.
std::string property(WindowId id, const std::string& name)
{
    return output("xprop -id " + hex(id) + " -notype " + name + " 2>/dev/null");
}

// The ids of an xprop list of windows ("...: window id # 0x1, 0x2").
std::vector<WindowId> windowList(const std::string& text)
{
    std::vector<WindowId> ids;
    for (std::size_t at = text.find("0x"); at != std::string::npos; at = text.find("0x", at + 2))
        ids.push_back(std::strtoull(text.c_str() + at, nullptr, 16));
    return ids;
}

// Bottom to top, the windows the window manager manages.
std::vector<WindowId> stacking() { return windowList(output("xprop -root -notype _NET_CLIENT_LIST_STACKING")); }
WindowId activeWindow()
{
    const std::vector<WindowId> ids = windowList(output("xprop -root -notype _NET_ACTIVE_WINDOW"));
    return ids.empty() ? 0 : ids.front();
}
int stackPosition(WindowId id)
{
    const std::vector<WindowId> order = stacking();
    const auto found = std::find(order.begin(), order.end(), id);
    return found == order.end() ? -1 : static_cast<int>(found - order.begin());
}
bool managed(WindowId id) { return stackPosition(id) >= 0; }

bool has(const std::string& text, const std::string& word) { return text.find(word) != std::string::npos; }

// A point of the main window that no dialog covers, in screen coordinates.
QPoint uncoveredPointOf(int panel, const std::vector<int>& dialogs)
{
    QWidget* window = QWidget::find(static_cast<WId>(tk::nativeWindowId(panel)));
    const QRect area = window->geometry().adjusted(6, 6, -6, -6);
    for (const QPoint corner : {area.topLeft(), area.topRight(), area.bottomLeft(), area.bottomRight()}) {
        bool covered = false;
        for (int dialog : dialogs)
            covered = covered ||
                      QWidget::find(static_cast<WId>(tk::nativeWindowId(dialog)))->frameGeometry().contains(corner);
        if (!covered) return corner;
    }
    return QPoint(-1, -1);
}

// Counts the mouse presses the window system delivers to one window (to it or any
// widget in it).
class PressCounter : public QObject {
public:
    explicit PressCounter(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
    int presses = 0;
    bool eventFilter(QObject* target, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonPress) return false;
        const auto* widget = qobject_cast<QWidget*>(target);
        if (target == window_->windowHandle() || (widget != nullptr && widget->window() == window_)) ++presses;
        return false;
    }

private:
    QWidget* window_;
};

class WindowManagerTest : public StartedPanelTest {
protected:
    // Opens the hub and its port configuration panel and waits until the window
    // manager has them and the configuration panel has the focus.
    void openHubAndPortPanel()
    {
        clickMain(MAIN_CONFIGURE);
        ASSERT_GT(configHndl, 0);
        ASSERT_TRUE(tk::click(configHndl, CONFIG_PORTS));
        ASSERT_GT(configPortHndl, 0);
        ASSERT_TRUE(
            tk::runUntil([&] { return managed(window(configPortHndl)) && managed(window(configHndl)); }, 10000));
        ASSERT_TRUE(tk::runUntil([&] { return activeWindow() == window(configPortHndl); }, 5000))
            << "active " << hex(activeWindow());
    }
    static WindowId window(int panel) { return tk::nativeWindowId(panel); }
};

TEST_F(WindowManagerTest, ChildPanelsAreOwnedByTheWindowOfTheirParent)
{
    openHubAndPortPanel();
    EXPECT_TRUE(has(property(window(configHndl), "WM_TRANSIENT_FOR"), hex(window(handle))));
    EXPECT_TRUE(has(property(window(configPortHndl), "WM_TRANSIENT_FOR"), hex(window(configHndl))));
    EXPECT_FALSE(has(property(window(handle), "WM_TRANSIENT_FOR"), "0x"));
}

TEST_F(WindowManagerTest, AClickOnTheDimmedMainPanelLeavesTheActiveDialogOnTop)
{
    openHubAndPortPanel();
    const QPoint target = uncoveredPointOf(handle, {configHndl, configPortHndl});
    ASSERT_GE(target.x(), 0) << "the dialogs cover every corner of the main panel";
    PressCounter presses(QWidget::find(static_cast<WId>(window(handle))));

    std::system(
        ("xdotool mousemove " + std::to_string(target.x()) + " " + std::to_string(target.y()) + " click 1").c_str());
    ASSERT_TRUE(tk::runUntil([&] { return presses.presses > 0; }, 5000))
        << "the click at " << target.x() << "," << target.y() << " never reached the main panel";
    // The window manager raises and focuses the clicked window first; the panel then
    // hands both back to the dialog it waits for.
    const auto dialogOnTop = [&] {
        const int main = stackPosition(window(handle));
        const int hub = stackPosition(window(configHndl));
        const int ports = stackPosition(window(configPortHndl));
        return main < hub && hub < ports && activeWindow() == window(configPortHndl);
    };
    tk::runUntil([] { return false; }, 300);  // let the window manager's own answer to the click arrive
    EXPECT_TRUE(tk::runUntil(dialogOnTop, 5000)) << "active " << hex(activeWindow());

    // Closing the dialog gives the focus to the hub, not to the dimmed main panel.
    ASSERT_TRUE(tk::click(configPortHndl, CONFIGPORT_CLOSE));
    EXPECT_TRUE(tk::runUntil([&] { return activeWindow() == window(configHndl); }, 5000))
        << "active " << hex(activeWindow());
}

// The functions a window asks the window manager for (Motif hints), -1 when it asks
// nothing. Window managers that honour them show no button and no menu entry for a
// function left out; openbox computes its own (_NET_WM_ALLOWED_ACTIONS).
constexpr int kMotifMinimise = 0x08;
constexpr int kMotifMaximise = 0x10;
int motifFunctions(WindowId id)
{
    const std::string text = property(id, "_MOTIF_WM_HINTS");
    const std::size_t comma = text.find(',');
    return comma == std::string::npos ? -1 : static_cast<int>(std::strtol(text.c_str() + comma + 1, nullptr, 16));
}

TEST_F(WindowManagerTest, NoWindowOffersAMinimiseOrMaximiseThatWouldStrandTheUser)
{
    clickMain(MAIN_CONFIGURE);
    ASSERT_GT(configHndl, 0);
    const int sizableTopLevel = LoadPanel(0, kPanelFile, PANEL_ABOUT);
    ASSERT_GT(sizableTopLevel, 0);
    SetPanelAttribute(sizableTopLevel, ATTR_WINDOW_STYLE, VAL_SIZABLE_WINDOW);
    DisplayPanel(sizableTopLevel);

    const struct {
        const char* what;
        int panel;
        bool minimise;
        bool maximise;
    } cases[] = {
        {"main panel (fixed)", handle, true, false},
        {"hub (child)", configHndl, false, false},
        {"sizable top-level panel", sizableTopLevel, true, true},
    };
    for (const auto& row : cases) {
        const WindowId id = window(row.panel);
        ASSERT_TRUE(tk::runUntil([&] { return managed(id); }, 10000)) << row.what;
        const int functions = motifFunctions(id);
        ASSERT_GE(functions, 0) << row.what;
        EXPECT_EQ((functions & kMotifMinimise) != 0, row.minimise) << row.what;
        EXPECT_EQ((functions & kMotifMaximise) != 0, row.maximise) << row.what;
        const std::string actions = property(id, "_NET_WM_ALLOWED_ACTIONS");
        EXPECT_EQ(has(actions, "_NET_WM_ACTION_MAXIMIZE_HORZ"), row.maximise) << row.what << ": " << actions;
        EXPECT_EQ(has(actions, "_NET_WM_ACTION_MAXIMIZE_VERT"), row.maximise) << row.what << ": " << actions;
    }
}

// openbox offers a minimise for every window whatever it asks; it minimises a
// dialog together with the windows it belongs to, so the dialog comes back with them.
TEST_F(WindowManagerTest, AMinimisedDialogComesBackWithTheMainPanel)
{
    openHubAndPortPanel();
    const auto iconic = [](WindowId id) { return has(property(id, "WM_STATE"), "Iconic"); };
    std::system(("xdotool windowminimize " + hex(window(configPortHndl))).c_str());
    ASSERT_TRUE(tk::runUntil([&] { return iconic(window(configPortHndl)); }, 5000));
    EXPECT_TRUE(tk::runUntil([&] { return iconic(window(handle)); }, 5000)) << "the main panel stayed up, dimmed";

    std::system(("wmctrl -i -a " + hex(window(handle))).c_str());
    EXPECT_TRUE(tk::runUntil(
        [&] {
            return !iconic(window(configPortHndl)) && !iconic(window(handle)) &&
                   activeWindow() == window(configPortHndl);
        },
        5000))
        << "active " << hex(activeWindow());
}

TEST_F(WindowManagerTest, TheMainPanelRefusesToBeMaximised)
{
    const WindowId main = window(handle);
    ASSERT_TRUE(tk::runUntil([&] { return managed(main); }, 10000));
    QWidget* widget = QWidget::find(static_cast<WId>(main));
    const QSize before = widget->size();

    std::system(("wmctrl -i -r " + hex(main) + " -b add,maximized_vert,maximized_horz").c_str());
    tk::runUntil([] { return false; }, 500);  // a maximised window would have its new size by now

    EXPECT_EQ(widget->size(), before);
    EXPECT_FALSE(has(property(main, "_NET_WM_STATE"), "MAXIMIZED"));
}

TEST_F(WindowManagerTest, MessageBoxIsModalOwnedAndAsksForNoMinimise)
{
    SetPopupSink(nullptr);  // the real box
    clickMain(MAIN_DIRECTIO);
    ASSERT_GT(directIOHndl, 0);
    ASSERT_TRUE(tk::runUntil([&] { return activeWindow() == window(directIOHndl); }, 10000));

    std::string transientFor, state, actions;
    int functions = -1;
    bool seen = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr || !managed(box->winId())) return;
        watcher.stop();
        seen = true;
        transientFor = property(box->winId(), "WM_TRANSIENT_FOR");
        state = property(box->winId(), "_NET_WM_STATE");
        actions = property(box->winId(), "_NET_WM_ALLOWED_ACTIONS");
        functions = motifFunctions(box->winId());
        static_cast<QMessageBox*>(box)->done(0);
    });
    watcher.start(50);
    QTimer::singleShot(15000, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) static_cast<QMessageBox*>(box)->done(0);
    });
    MessagePopup("ERROR", "Error querying the System Error Queue");

    ASSERT_TRUE(seen) << "the box never reached the window manager";
    EXPECT_TRUE(has(transientFor, hex(window(directIOHndl)))) << transientFor;
    EXPECT_TRUE(has(state, "_NET_WM_STATE_MODAL")) << state;
    EXPECT_EQ(functions & (kMotifMinimise | kMotifMaximise), 0) << functions;
    EXPECT_FALSE(has(actions, "_NET_WM_ACTION_MAXIMIZE")) << actions;
}

// Status, Trace and Monitor open beside the main panel where the screen has room,
// covering none of it; Trace and Monitor can be resized (their content grows with
// them), Status and the main panel cannot.
TEST_F(WindowManagerTest, PanelsUsedBesideTheMainPanelOpenBesideItAndTraceAndMonitorGrow)
{
    const WindowId main = window(handle);
    ASSERT_TRUE(tk::runUntil([&] { return managed(main); }, 10000));
    QWidget* mainWindow = QWidget::find(static_cast<WId>(main));
    SetPanelPos(handle, 40, 0);  // at the left edge: room on the right
    ASSERT_TRUE(tk::runUntil([&] { return mainWindow->frameGeometry().left() < 20; }, 5000));
    const struct {
        const char* what;
        int command;
        int* panel;
        int closeCommand;
        int grows;  // the control that grows with the window, 0 for a fixed panel
    } rows[] = {
        {"Status", MAIN_STATUS, &statusHndl, STATUS_DONE, 0},
        {"Trace", MAIN_TRACE, &traceHndl, TRACE_CLOSE, TRACE_ROWS},
        {"Monitor", MAIN_MONITOR, &monitorHndl, MONITOR_CLOSE, MONITOR_TIMELINE},
    };
    for (const auto& row : rows) {
        clickMain(row.command);
        ASSERT_GT(*row.panel, 0) << row.what;
        const WindowId id = window(*row.panel);
        ASSERT_TRUE(tk::runUntil([&] { return managed(id); }, 10000)) << row.what;
        QWidget* opened = QWidget::find(static_cast<WId>(id));
        tk::runUntil([] { return false; }, 200);  // the window manager's frame in place
        EXPECT_FALSE(opened->frameGeometry().intersects(mainWindow->frameGeometry()))
            << row.what << " covers the main panel";
        const std::string actions = property(id, "_NET_WM_ALLOWED_ACTIONS");
        EXPECT_EQ(has(actions, "_NET_WM_ACTION_RESIZE"), row.grows != 0) << row.what << ": " << actions;
        if (row.grows != 0) {
            QWidget* content = toolkit::detail::findControl(*row.panel, row.grows)->widget;
            const QSize before = content->size();
            std::system(("xdotool windowsize " + hex(id) + " " + std::to_string(opened->width() + 200) + " " +
                         std::to_string(opened->height() + 100))
                            .c_str());
            EXPECT_TRUE(tk::runUntil([&] { return content->width() >= before.width() + 150; }, 5000))
                << row.what << ": " << content->width() << " wide, was " << before.width();
            EXPECT_GE(content->height(), before.height() + 50) << row.what;
        }
        ASSERT_TRUE(tk::click(*row.panel, row.closeCommand)) << row.what;
    }
}

}  // namespace
