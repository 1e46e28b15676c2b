// SPDX-License-Identifier: MIT
// Helpers for tests that drive panels as a user would. Link `qd_toolkit_testing`
// (it brings qd_toolkit). Every helper creates the application if needed, on Qt's
// offscreen platform unless QT_QPA_PLATFORM is set already.
//
// The *AsUser helpers go through the real widgets and raise exactly what a user's
// input would: nothing when the control would not take the input (dimmed, in
// indicator mode, hidden, or its panel dimmed); then they return false.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace toolkit::testing {

void ensureApplication();  // called by every helper; call it yourself before LoadPanel if you like

// Discards every panel, empties the commit queue, clears a quit request and the
// popup sink. Call it from a fixture's SetUp/TearDown to keep tests independent.
void resetUserInterface();

// ---- input as a user gives it --------------------------------------------------
bool click(int panel, int control);  // mouse click on the widget (button, LED, toggle...)
// toggle/binarySwitch/LED: value 0/1; ring: item value; numeric: number. Sets the
// value through the widget and raises the commit the user's edit raises.
bool setValueAsUser(int panel, int control, int value);
bool typeTextAsUser(int panel, int control, const std::string& text);   // string: types, Enter
bool pasteTextAsUser(int panel, int control, const std::string& text);  // string: Ctrl+V of `text` at its end
bool selectRowAsUser(int panel, int control, int index);                // list box: highlight -> value changed
bool activateRowAsUser(int panel, int control, int index);              // list box: highlight + Enter -> commit
bool doubleClickRowAsUser(int panel, int control, int index);           // list box: highlight + double click
bool closeWindowAsUser(int panel);                                      // the window manager's close (a QCloseEvent)
// A key ("Escape", "Return", "Space", "Up", "Down", "Tab", "Ctrl+C") pressed with the focus on
// the control, or on the panel itself for control 0. false when the control cannot
// have the focus (dimmed, hidden, or not focusable in its mode).
bool pressKeyAsUser(int panel, int control, const std::string& key);
bool leftClickPanel(int panel);  // click on the panel's empty surface

// ---- what the user sees -------------------------------------------------------
bool isVisible(int panel);
bool isDimmed(int panel);
bool isCtrlDimmed(int panel, int control);
bool isCtrlVisible(int panel, int control);
bool isInputBlocked(int panel, int control);  // it, its panel or an ancestor is dimmed (or hidden)
int ctrlMode(int panel, int control);         // VAL_INDICATOR / VAL_HOT; -1 no such control
int ctrlColor(int panel, int control);        // 0xRRGGBB; -1 no such control
int onColor(int panel, int control);
int offColor(int panel, int control);
std::string labelText(int panel, int control);
int ctrlValue(int panel, int control);         // GetCtrlVal's number; -1 when there is none
std::string ctrlText(int panel, int control);  // GetCtrlVal's text, however long; "" no such control
std::string panelTitle(int panel);
std::vector<std::string> listLabels(int panel, int control);  // list box / ring labels
std::vector<std::string> textBoxLines(int panel, int control);
// (first, last) index of the text box lines in view; (-1, -1) no such text box.
std::pair<int, int> textBoxLinesInView(int panel, int control);
// (first, last) index of the list box rows in view; (-1, -1) no such list or no rows.
std::pair<int, int> listRowsInView(int panel, int control);
bool scrollListAsUser(int panel, int control, int topRow);  // the scroll bar moved: row at the top
// Tables, as drawn at the next frame: the header labels, the rows shown, a cell's
// text, the rows in view (first, last; (-1, -1) none), the columns' widths.
std::vector<std::string> tableHeaders(int panel, int control);
int tableRowCount(int panel, int control);
std::string tableCell(int panel, int control, int row, int column);
std::pair<int, int> tableRowsInView(int panel, int control);
std::vector<int> tableColumnWidths(int panel, int control);
bool scrollTableAsUser(int panel, int control, int topRow);  // the scroll bar moved: row at the top
// A click on row `first`, then a Shift-click on row `last` (the same: one row).
bool selectTableRowsAsUser(int panel, int control, int first, int last);
// The edge of the column's header dragged by the mouse until the column is `width` wide.
bool resizeTableColumnAsUser(int panel, int control, int column, int width);
std::string clipboardText();
std::pair<int, int> windowCentre(int panel);   // (x, y) of the panel window's centre
unsigned long long nativeWindowId(int panel);  // the window system's id of its window; 0 none
std::vector<int> loadedPanels();               // handles alive, ascending
int panelIdOf(int handle);                     // the resource id; -1 no such handle
std::vector<int> handlesOfPanelId(int id);
int pendingUserEvents();                  // commits queued for GetUserEvent
bool busyPointerShown();                  // the program shows the busy pointer now
bool inTabOrder(int panel, int control);  // Tab can reach it (when it takes input)
int focusedControl(int panel);            // the control with the focus in its window; 0 none
int pixelAt(int panel, int control);      // 0xRRGGBB drawn at the control's centre; -1 none

// ---- the loop -----------------------------------------------------------------
void processEvents();  // pending events, including deferred deletions
// Processes events until predicate() is true or maxMs of real time pass; returns
// predicate()'s last value. For tests that need the loop turning.
bool runUntil(const std::function<bool()>& predicate, int maxMs = 2000);
// Runs action from inside the event loop on its next turn (e.g. a click while a
// callback loops in GetUserEvent, or the Exit click that ends RunUserInterface).
void scheduleAsUser(std::function<void()> action);

// Records every MessagePopup and ConfirmPopup while alive, instead of showing a
// box; a question is answered with answerQuestions' choice (Yes until told).
struct Popup {
    std::string title;
    std::string text;
    bool operator==(const Popup& other) const { return title == other.title && text == other.text; }
};
class PopupRecorder {
public:
    PopupRecorder();
    ~PopupRecorder();  // restores the real box
    PopupRecorder(const PopupRecorder&) = delete;
    PopupRecorder& operator=(const PopupRecorder&) = delete;
    const std::vector<Popup>& popups() const { return recorded_; }
    void clear() { recorded_.clear(); }
    void answerQuestions(bool yes) { answer_ = yes; }

private:
    std::vector<Popup> recorded_;
    bool answer_ = true;
};

}  // namespace toolkit::testing
