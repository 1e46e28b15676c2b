// SPDX-License-Identifier: MIT
// Events: dispatching the user's input to callbacks, the event loop, the
// non-waiting fetch of commits, and pop-ups.
#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <deque>
#include <thread>
#include <utility>
#include <vector>

#include "internal.h"

namespace toolkit::detail {
namespace {

struct EventState {
    int dispatchDepth = 0;                    // callbacks running now
    int collectingDepth = 0;                  // inside GetUserEvent's processing: commits are queued
    std::deque<std::pair<int, int>> commits;  // (panel handle, control id)
    bool quitRequested = false;
    int quitCode = 0;
    QEventLoop* runningLoop = nullptr;
    std::function<void(const std::string&, const std::string&)> popupSink;
    std::function<int(const std::string&, const std::string&)> confirmSink;
    std::vector<std::pair<int, int>> heldCommands;  // (panel, control) dimmed by DimOtherCommands
    int busyDelayMilliseconds = 200;
};
EventState state;

// The busy pointer while a callback runs; the depth lets callbacks nest.
class Dispatch {
public:
    Dispatch()
    {
        ++state.dispatchDepth;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~Dispatch()
    {
        QApplication::restoreOverrideCursor();
        --state.dispatchDepth;
    }
    Dispatch(const Dispatch&) = delete;
    Dispatch& operator=(const Dispatch&) = delete;
};

// The window the user works in: the active window unless it is a dimmed panel (the
// window system may not have told us yet that its dialog took the focus), else the
// newest shown panel that takes input, else any shown one.
QWidget* popupOwner()
{
    QWidget* owner = nullptr;
    bool ownerTakesInput = false;
    bool activeIsDimmedPanel = false;
    QWidget* const active = QApplication::activeWindow();
    for (int handle : panelHandles()) {
        const Panel* panel = findPanel(handle);
        if (panel == nullptr || panel->window == nullptr || !panel->window->isVisible()) continue;
        if (panel->window == active && panel->dimmed) activeIsDimmedPanel = true;
        if (ownerTakesInput && panel->dimmed) continue;
        owner = panel->window;
        ownerTakesInput = !panel->dimmed;
    }
    return active != nullptr && !activeIsDimmedPanel ? active : owner;
}

}  // namespace

int dispatchDepth() { return state.dispatchDepth; }

std::string& programName()
{
    static std::string name = "toolkit";
    return name;
}

std::string& programResourceFolder()
{
    static std::string folder;
    return folder;
}

void ensureApplication()
{
    if (QCoreApplication::instance() != nullptr) return;
    static int argc = 1;
    static std::string name = programName();  // argv must outlive the application
    static char* argv[] = {name.data(), nullptr};
    new QApplication(argc, argv);  // lives for the process
}

void raiseCommit(int handle, int id)
{
    const Control* control = findControl(handle, id);
    if (control == nullptr) return;
    if (state.collectingDepth > 0) {
        state.commits.emplace_back(handle, id);
        return;
    }
    if (control->callback == nullptr) return;
    const CtrlCallbackPtr callback = control->callback;  // the record may go while it runs
    const Dispatch busy;
    callback(handle, id, EVENT_COMMIT, nullptr, 0, 0);
}

void raiseValueChanged(int handle, int id)
{
    const Control* control = findControl(handle, id);
    if (control == nullptr || control->callback == nullptr || state.collectingDepth > 0) return;
    const CtrlCallbackPtr callback = control->callback;
    const Dispatch busy;
    callback(handle, id, EVENT_VAL_CHANGED, nullptr, 0, 0);
}

void raiseLeftClick(int handle, int x, int y)
{
    const Panel* panel = findPanel(handle);
    if (panel == nullptr || panel->callback == nullptr || state.collectingDepth > 0) return;
    const PanelCallbackPtr callback = panel->callback;
    const Dispatch busy;
    callback(handle, EVENT_LEFT_CLICK, nullptr, y, x);
}

// The window manager's close does what the panel's close command does; a dimmed
// panel (a parent whose dialog is open) and one without a close command stay open.
void windowCloseRequested(int handle)
{
    const Panel* panel = findPanel(handle);
    if (panel == nullptr || panel->dimmed || panel->closeControl == 0) return;
    const Control* close = findControl(handle, panel->closeControl);
    if (close == nullptr || close->dimmed) return;  // the close command cannot run now
    raiseCommit(handle, panel->closeControl);
}

void runCommandOf(int handle, int id)
{
    const Panel* panel = findPanel(handle);
    const Control* control = findControl(handle, id);
    if (panel == nullptr || control == nullptr || panel->dimmed || control->dimmed || !control->visible) return;
    raiseCommit(handle, id);
}

int queuedCommitCount() { return static_cast<int>(state.commits.size()); }

void resetEventState()
{
    state.commits.clear();
    state.quitRequested = false;
    state.quitCode = 0;
    state.popupSink = nullptr;
    state.confirmSink = nullptr;
    state.heldCommands.clear();
}

void flushDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

}  // namespace toolkit::detail

using namespace toolkit::detail;

void SetToolkitProgram(const char* name, const char* resourceFolder)
{
    if (name != nullptr) programName() = name;
    programResourceFolder() = resourceFolder != nullptr ? resourceFolder : "";
}

int InitToolkit(int& argc, char** argv)
{
    if (QCoreApplication::instance() == nullptr) new QApplication(argc, argv);  // lives for the process
    return 0;
}

int RunUserInterface()
{
    ensureApplication();
    if (!state.quitRequested) {
        QEventLoop loop;
        QEventLoop* const outer = state.runningLoop;
        state.runningLoop = &loop;
        loop.exec();
        state.runningLoop = outer;
    }
    state.quitRequested = false;
    return state.quitCode;
}

int QuitUserInterface(int code)
{
    state.quitRequested = true;
    state.quitCode = code;
    if (state.runningLoop != nullptr) state.runningLoop->exit(code);
    return 0;
}

void RunBlockingCall(const std::function<void()>& work)
{
    ensureApplication();
    QEventLoop waiting;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
        QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Not busy to the user before the delay, whatever the callback's own pointer says;
    // busy after it.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    QTimer busy;
    busy.setSingleShot(true);
    QObject::connect(&busy, &QTimer::timeout, [] { QApplication::changeOverrideCursor(Qt::WaitCursor); });
    busy.start(state.busyDelayMilliseconds);
    if (!done) waiting.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    QApplication::restoreOverrideCursor();
}

void SetBusyPointerDelay(int milliseconds) { state.busyDelayMilliseconds = std::max(0, milliseconds); }

int UserInterfaceQuitRequested() { return state.quitRequested ? 1 : 0; }

void CallFromEventLoop(std::function<void()> call)
{
    ensureApplication();
    QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
}

int GetUserEvent(int waitMode, int* panel, int* control)
{
    ensureApplication();
    if (state.quitRequested) return 0;
    // A callback that asks for events keeps the program responsive itself: it is not
    // busy to the user. The busy pointer comes back with the next callback.
    const QCursor* pointer = QApplication::overrideCursor();
    if (state.dispatchDepth > 0 && pointer != nullptr && pointer->shape() == Qt::WaitCursor)
        QApplication::changeOverrideCursor(Qt::ArrowCursor);
    ++state.collectingDepth;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    while (waitMode != 0 && state.commits.empty() && !state.quitRequested) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    --state.collectingDepth;
    if (state.quitRequested || state.commits.empty()) return 0;
    const auto [handle, id] = state.commits.front();
    state.commits.pop_front();
    if (panel != nullptr) *panel = handle;
    if (control != nullptr) *control = id;
    return 1;
}

int DimOtherCommands(int ownPanel, int keepPanel, int keepControl)
{
    RestoreOtherCommands();
    for (int handle : panelHandles()) {
        if (handle == ownPanel) continue;
        for (auto& [id, control] : findPanel(handle)->controls) {
            // An LED keeps working: its value is the user's, whatever its callback would add.
            if (control.callback == nullptr || control.dimmed || control.mode == VAL_INDICATOR ||
                control.kind == Kind::Led || (handle == keepPanel && id == keepControl))
                continue;
            setDimmed(control, true);
            state.heldCommands.emplace_back(handle, id);
        }
    }
    return 0;
}

int RestoreOtherCommands()
{
    for (const auto& [handle, id] : state.heldCommands) {
        if (Control* control = findControl(handle, id)) setDimmed(*control, false);
    }
    state.heldCommands.clear();
    return 0;
}

namespace {

// Modal to the whole program, owned by the window the user works in, and with no
// minimise: a modal box minimised away would block the program with nothing on screen.
int showModalBox(const std::string& title, const std::string& text, QMessageBox::StandardButtons buttons,
                 QMessageBox::StandardButton defaultButton)
{
    ensureApplication();
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title), QString::fromStdString(text), buttons,
                    popupOwner());
    box.setDefaultButton(defaultButton);
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowCloseButtonHint);
    box.setWindowModality(Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);
    QApplication::setOverrideCursor(Qt::ArrowCursor);  // over the busy pointer of the callback
    const int answer = box.exec();
    QApplication::restoreOverrideCursor();
    return answer;
}

}  // namespace

int MessagePopup(const char* title, const char* text)
{
    const std::string titleText = title ? title : "";
    const std::string bodyText = text ? text : "";
    if (state.popupSink) {
        state.popupSink(titleText, bodyText);
        return 0;
    }
    showModalBox(titleText, bodyText, QMessageBox::Ok, QMessageBox::Ok);
    return 0;
}

int ConfirmPopup(const char* title, const char* text)
{
    const std::string titleText = title ? title : "";
    const std::string bodyText = text ? text : "";
    if (state.confirmSink) return state.confirmSink(titleText, bodyText) ? 1 : 0;
    return showModalBox(titleText, bodyText, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes
               ? 1
               : 0;
}

void SetConfirmSink(std::function<int(const std::string& title, const std::string& text)> sink)
{
    state.confirmSink = std::move(sink);
}

void SetPopupSink(std::function<void(const std::string& title, const std::string& text)> sink)
{
    state.popupSink = std::move(sink);
}
