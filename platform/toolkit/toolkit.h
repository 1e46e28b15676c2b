// SPDX-License-Identifier: MIT
// The panel toolkit: panels loaded from the resource file, their controls, pop-ups
// and the event loop. The panel code includes only this header (never Qt); the
// implementation sits on Qt 6 Widgets. Everything runs on the one GUI thread.
//
// Results: 0 (or a count/handle) on success, a negative TOOLKIT_ERR_* on failure.
// No value set by code raises an event; only the user's input does.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

using CtrlCallbackPtr = int (*)(int panel, int control, int event, void* callbackData, int eventData1,
                                int eventData2);
using PanelCallbackPtr = int (*)(int panel, int event, void* callbackData, int eventData1, int eventData2);

// Events. EVENT_LEFT_CLICK goes to the panel callback: eventData1 = y, eventData2 = x
// (pixels in the panel).
enum { EVENT_COMMIT = 1, EVENT_VAL_CHANGED = 2, EVENT_LEFT_CLICK = 3 };

// Control modes (ATTR_CTRL_MODE).
enum { VAL_INDICATOR = 0, VAL_HOT = 1 };

// SetPanelPos with this for both top and left centres the panel on its parent's
// window (on the screen for a top-level panel).
constexpr int VAL_AUTO_CENTER = -1;
// SetPanelPos with this for both top and left puts a child panel beside its parent's
// window where the screen has room for all of it: to the right, else to the left,
// else below, else above; where none has, against the screen's edge on the side of
// the parent with more room. A top-level panel is centred on the screen.
constexpr int VAL_BESIDE_PARENT = -2;

enum {
    ATTR_DIMMED = 1,       // panel and control: 1 blocks input
    ATTR_VISIBLE,          // panel and control
    ATTR_CTRL_MODE,        // VAL_INDICATOR / VAL_HOT
    ATTR_ON_COLOR,         // LED, 0xRRGGBB
    ATTR_OFF_COLOR,        // LED, 0xRRGGBB
    ATTR_COLOR,            // colour indicator's colour, 0xRRGGBB
    ATTR_DEFAULT_VALUE,    // int, or text for string/text controls
    ATTR_LABEL_TEXT,       // text: label beside a control, caption of a button
    ATTR_TITLE,            // panel, text: window title
    ATTR_WINDOW_STYLE,     // panel: VAL_SIZABLE_WINDOW / VAL_FIXED_WINDOW
    ATTR_MAX_ENTRY_LENGTH  // string control
};

// Values for ATTR_WINDOW_STYLE. A fixed window keeps the size it has when the style is
// set and cannot be maximised. A child panel never has minimise or maximise: it is a
// dialog owned by its parent's window, kept above it.
enum { VAL_SIZABLE_WINDOW = 0, VAL_FIXED_WINDOW = 1 };

// Failures. GetToolkitErrorText() says more after a failed LoadPanel.
enum {
    TOOLKIT_ERR_PANEL = -1,        // no such panel handle (or parent)
    TOOLKIT_ERR_CONTROL = -2,      // no such control on the panel
    TOOLKIT_ERR_ATTRIBUTE = -3,    // attribute not valid for this panel/control kind
    TOOLKIT_ERR_VALUE = -4,        // value not valid for this control kind (or no such item)
    TOOLKIT_ERR_FILE = -5,         // resource file missing or unreadable / not our format
    TOOLKIT_ERR_CALLBACK = -6,     // resource names a callback that is not registered
    TOOLKIT_ERR_NO_PANEL_ID = -7,  // the file holds no panel with that id
    TOOLKIT_ERR_INDEX = -8,        // list/text box index out of range
    TOOLKIT_ERR_ARGUMENT = -9      // null pointer or zero size
};

// One row of the callback table: the name used in the resource file and the
// function (a control callback, or a panel callback; the other left null).
struct CallbackBinding {
    const char* name;
    CtrlCallbackPtr control;
    PanelCallbackPtr panel;
};
// Adds the rows (names copied); a later row with the same name replaces the earlier.
// Call before LoadPanel: callbacks are bound when a panel is loaded.
void RegisterCallbacks(const CallbackBinding* table, int count);

// Control kinds as bits, so that a requirement can accept more than one.
enum {
    KIND_LED = 1 << 0,
    KIND_COMMAND = 1 << 1,
    KIND_TOGGLE = 1 << 2,
    KIND_BINARY_SWITCH = 1 << 3,
    KIND_RING = 1 << 4,
    KIND_NUMERIC = 1 << 5,
    KIND_STRING = 1 << 6,
    KIND_TEXT_BOX = 1 << 7,
    KIND_LIST_BOX = 1 << 8,
    KIND_COLOR_INDICATOR = 1 << 9,
    KIND_TEXT_MESSAGE = 1 << 10,
    KIND_TEXT_DISPLAY = 1 << 11,
    KIND_TIMELINE = 1 << 12,
    KIND_TABLE = 1 << 13,
};

// A control the program's code uses: its id, the name to report, the kinds it may have.
struct ControlRequirement {
    int id;
    const char* name;
    int kinds;
};
// Declares the controls the code uses on panel `panelId` (rows copied; a later call
// for the same panel replaces them). LoadPanel of that panel then fails with
// TOOLKIT_ERR_FILE and a text naming panel and control when one is missing or of
// another kind. Call before LoadPanel.
void RequirePanelControls(int panelId, const ControlRequirement* rows, int count);

// The program the toolkit serves: its name, as the application and the window
// system know it, and the folder of its installed resource files, relative to the
// executable's folder (such as "../share/NAME"). Call first, before any other
// function; without it the application is named "toolkit" and only the
// executable's folder is searched.
void SetToolkitProgram(const char* name, const char* resourceFolder);

// Creates the application once (later calls do nothing); 0 ok. argc must outlive
// the run (pass main's). Other functions create it themselves if needed.
int InitToolkit(int& argc, char** argv);

// Loads panel `panelId` from `file` (our JSON resource format, see README.md). The
// panel is checked as a whole first: the file's format version, one panel with that
// id, control ids and names each used once, the required controls (above).
// parentPanel 0: a top-level window; otherwise a window of its own kept above the
// parent. Relative file names resolve against the executable's folder, then the
// program's resource folder (SetToolkitProgram). Returns a handle > 0, or negative; a callback name
// that is not registered fails the load with a text naming panel, control and
// callback (GetToolkitErrorText, also printed to stderr). The panel starts hidden.
int LoadPanel(int parentPanel, const char* file, int panelId);
const char* GetToolkitErrorText();  // last load/other failure, "" when none

int DisplayPanel(int panel);
int HidePanel(int panel);
int DiscardPanel(int panel);  // also discards its child panels; safe inside its own callback
int SetPanelPos(int panel, int top, int left);
int SetPanelAttribute(int panel, int attribute, int value);
int SetPanelAttribute(int panel, int attribute, const char* text);  // ATTR_TITLE
int GetPanelAttribute(int panel, int attribute, int* value);

int SetCtrlAttribute(int panel, int control, int attribute, int value);
int SetCtrlAttribute(int panel, int control, int attribute, const char* text);
int GetCtrlAttribute(int panel, int control, int attribute, int* value);

// Values: LED/toggle/binarySwitch 0 or 1; ring and list box the item's value
// (SetCtrlVal picks the first item with that value); numeric within its range
// (clamped); string, textMessage, textDisplay their text (an int is shown as decimal).
int SetCtrlVal(int panel, int control, int value);
int SetCtrlVal(int panel, int control, double value);  // rounded for integer controls
int SetCtrlVal(int panel, int control, const char* text);
int GetCtrlVal(int panel, int control, int* value);
int GetCtrlVal(int panel, int control, short* value);           // saturates
int GetCtrlVal(int panel, int control, unsigned short* value);  // saturates
int GetCtrlVal(int panel, int control, double* value);
// Text of the control (ring/list box: the item's label), cut to at most size-1 bytes
// (never inside a UTF-8 character) and always terminated. size 0: TOOLKIT_ERR_ARGUMENT.
int GetCtrlVal(int panel, int control, char* text, std::size_t size);
int DefaultPanel(int panel);  // every control back to its default value

// List boxes and rings.
int ClearListCtrl(int panel, int control);
int InsertListItem(int panel, int control, int index, const char* label, int value);  // -1 appends
int ReplaceListItem(int panel, int control, int index, const char* label, int value);
int GetNumListItems(int panel, int control, int* count);
int GetCtrlIndex(int panel, int control, int* index);  // highlighted row/item, -1 when empty
int SetCtrlIndex(int panel, int control, int index);   // raises no event

// Text boxes.
int InsertTextBoxLine(int panel, int control, int index, const char* text);  // -1 appends
int DeleteTextBoxLine(int panel, int control, int index);
int GetNumTextBoxLines(int panel, int control, int* count);
int ResetTextBox(int panel, int control, const char* text);  // "" empties it

// String control: adds an entry to the ones Up and Down recall in it (oldest first; the
// same text twice in a row is kept once). The history goes with the panel.
int AddCtrlHistory(int panel, int control, const char* text);

int SetActiveCtrl(int panel, int control);

// Modal message; title and text are shown as plain text, never used as formats.
int MessagePopup(const char* title, const char* text);
// Tests: record pop-ups instead of showing a box; an empty function restores the box.
void SetPopupSink(std::function<void(const std::string& title, const std::string& text)> sink);
// Modal question with Yes and No (No is the default, and Esc): 1 for Yes, 0 for No.
int ConfirmPopup(const char* title, const char* text);
// Tests: answer every question with the function's result instead of showing a box.
void SetConfirmSink(std::function<int(const std::string& title, const std::string& text)> sink);

// The event loop: blocks on events (no polling) until QuitUserInterface; returns the
// code once the running callback has returned. A quit requested before the loop
// runs makes it return at once. The request is cleared when the loop returns.
int RunUserInterface();
// Runs `call` on the event loop's thread when the loop next turns (in
// RunUserInterface, GetUserEvent or a test's processEvents). Safe from any thread.
void CallFromEventLoop(std::function<void()> call);
int QuitUserInterface(int code);
// Runs `work` on a thread of its own and returns once it has: for a call that may
// wait long on the outside world (a module that does not answer). Meanwhile the
// windows keep repainting (what the callback changed before shows), the user's input
// waits until it returns, and once it has taken longer than the busy delay (about
// 200 ms) the busy pointer shows until it ends. `work` must not call the toolkit.
void RunBlockingCall(const std::function<void()>& work);
void SetBusyPointerDelay(int milliseconds);  // tests: 0 shows it at once
int UserInterfaceQuitRequested();            // 1 after QuitUserInterface, until the loop returns

// Processes pending input without dispatching commit callbacks: commits raised then
// are queued and handed out one per call (1, with panel and control); 0 when none.
// Called from a callback, it takes the busy pointer away for the rest of it.
// Value-changed and left-click events raised then are dropped. waitMode 0 never
// waits; non-zero waits for a commit (or a quit). After a quit request: 0.
int GetUserEvent(int waitMode, int* panel, int* control);

// For a callback that loops on GetUserEvent: the commits it fetches never reach their
// callbacks, so every control with a callback on the other panels is dimmed (all
// panels but ownPanel; control keepControl of keepPanel, which the loop handles,
// stays; LEDs stay, their values are the user's). RestoreOtherCommands undims
// exactly the controls dimmed so.
int DimOtherCommands(int ownPanel, int keepPanel, int keepControl);
int RestoreOtherCommands();

// Index of the first (reverse: last) occurrence of pattern in text[start, start+count)
// (count -1: to the end of the text), or -1. caseSensitive 0 compares ASCII letters
// without case. Empty pattern, null pointers or start outside the text: -1.
int FindPattern(const char* text, int start, int count, const char* pattern, int caseSensitive, int reverse);
void StringUpperCase(char* text);  // ASCII letters, in place; null does nothing

int SavePanelImage(int panel, const char* pngPath);  // screenshot as PNG; 0 ok

// Modal file selection. `patterns` such as "*.vcd;*.csv" (the first is offered
// first); save 1 asks for a file to write (replacing one is confirmed), 0 for one
// to read. 1 with the chosen path in `path`; 0 when the user cancels;
// TOOLKIT_ERR_VALUE when the path does not fit in `size` bytes (never cut).
int FileSelectPopup(const char* defaultPath, const char* patterns, const char* title, int save, char* path,
                    std::size_t size);
// Tests: answer every file selection with the function's result ("" cancels)
// instead of showing the dialog; an empty function restores the dialog.
void SetFileSelectSink(std::function<std::string(const std::string& title, const std::string& defaultPath)> sink);

// ---- Timeline controls (kind "timeline") ---------------------------------------
// Groups of eight 1-bit traces over time (a group is one byte, bit 0 on top), a
// time axis, a scroll bar, and two cursors: A shows each group's byte in hex where
// it stands, and with B set the time between the two is shown.
// The user zooms with the wheel around the time under the pointer (or + and -),
// zooming out no further than the whole capture; scrolls by dragging, with the
// scroll bar or the arrow keys; sets cursor A with a click and B with a right click
// (or Shift and a click); End (or scrolling to the newest sample) follows the newest
// samples again, Home goes to the start. Times are whole microseconds from the first
// sample.
//
// The data stays the program's: the toolkit only looks changes up by time (never
// scans them), so a frame costs the same whatever the capture's length.
class TimelineData {
public:
    virtual ~TimelineData() = default;
    virtual int groupCount() const = 0;
    virtual std::string groupName(int group) const = 0;
    virtual std::size_t changeCount() const = 0;
    virtual long long endTime() const = 0;  // the newest sample's time
    // The last change at or before `time`; 0 when `time` lies before the first.
    virtual std::size_t changeIndexAt(long long time) const = 0;
    virtual unsigned groupByte(std::size_t change, int group) const = 0;
};

// The caller keeps `data` alive while it is set; nullptr shows nothing.
int SetTimelineData(int panel, int control, const TimelineData* data);
// After new changes: redraws, keeping the newest sample in view while following.
int RefreshTimeline(int panel, int control);
// The visible window: its start and span in microseconds; follow 1 keeps the newest
// sample at the right edge (start is then taken from the data).
int SetTimelineView(int panel, int control, double start, double span, int follow);
int GetTimelineView(int panel, int control, double* start, double* span, int* follow);
// The cursor's time; -1 hides it (the bytes shown are then the newest sample's).
int SetTimelineCursor(int panel, int control, long long time);
int GetTimelineCursor(int panel, int control, long long* time);
int SetTimelineSecondCursor(int panel, int control, long long time);  // cursor B; -1 hides it
int GetTimelineSecondCursor(int panel, int control, long long* time);
// Zoom by `factor` (< 1 zooms in) around the middle of the view, or keeping the newest
// sample at the right edge while following; zooming out stops at the whole capture.
int ZoomTimeline(int panel, int control, double factor);
int FitTimeline(int panel, int control);  // the whole capture in view, following

// ---- Table controls (kind "table") ---------------------------------------------
// Rows of the program's data under column headers (the resource's "columns": each a
// label and a width in pixels; the last column takes the free width). The user
// resizes columns by dragging their headers' edges, selects rows (Shift and Ctrl
// extend the selection) and copies the selected rows with Ctrl+C or the context
// menu, a line each with the cells separated by tabs. The newest row stays in view
// while the view is at the end; a user who scrolled back keeps his place.
// The table's value (GetCtrlVal, GetCtrlIndex) is its current row, -1 when it has
// none; moving it raises EVENT_VAL_CHANGED, Enter or a double click EVENT_COMMIT.
//
// The data stays the program's: the table asks only the rows it draws for their
// text, so its cost does not grow with the number of rows.
class TableData {
public:
    virtual ~TableData() = default;
    virtual std::size_t rowCount() const = 0;
    virtual std::string cellText(std::size_t row, int column) const = 0;
};

// The caller keeps `data` alive while it is set; nullptr shows no rows. Setting it
// reads the data afresh (after rows were removed, or a filter changed): no row is
// current then, and the view goes to the newest row.
int SetTableData(int panel, int control, const TableData* data);
// Rows added at the data's end, or cells changed: shown at the next frame (at most
// 20 a second, however often this is called).
int RefreshTable(int panel, int control);
// The data has just dropped its `count` oldest rows (its first): the table follows
// at once, the rows the user looks at kept in view. Rows it added since are shown
// at the next frame.
int DropTableRows(int panel, int control, std::size_t count);
// The first row from `startRow` on (reverse: back from it), wrapping around, with
// `text` in one of its cells (ASCII letters without case); -1 when none has.
int FindTableRow(int panel, int control, const char* text, int startRow, int reverse);
