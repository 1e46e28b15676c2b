// SPDX-License-Identifier: MIT
// The toolkit's inner model, shared by its sources and the test helpers. Not for
// the panel code.
#pragma once

#include <string>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "toolkit.h"

class QLabel;
class QJsonObject;

namespace toolkit::detail {

// A double as the nearest int, NaN as 0 and anything beyond int's range as its end.
inline int saturatedInt(double value)
{
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(std::lround(value));
}

enum class Kind {
    Led,
    Command,
    Toggle,
    BinarySwitch,
    Ring,
    Numeric,
    String,
    TextBox,
    ListBox,
    ColorIndicator,
    TextMessage,
    TextDisplay,
    Timeline,
    Table
};

struct Control {
    int id = 0;
    QString name;
    Kind kind = Kind::Command;
    QPointer<QWidget> widget;
    QPointer<QLabel> label;  // caption beside the control, when it has one
    CtrlCallbackPtr callback = nullptr;
    int mode = VAL_HOT;
    bool dimmed = false;
    bool visible = true;
    int onColor = 0xFF0000;
    int offColor = 0x404040;
    int color = 0x808080;
    int defaultInt = 0;
    QString defaultText;
    int minimum = 0;
    int maximum = 0;
    QString labelText;
    QString onText;
    QString offText;
    QStringList lines;    // text box contents
    QStringList history;  // string: earlier entries, oldest first, recalled with Up and Down
    // Where the panel file puts it, and the panel edges it keeps its distance to as a
    // sizable window grows (ANCHOR_* bits): left and right both stretch it.
    QRect placed;
    int anchors = 0;
};

enum { ANCHOR_LEFT = 1, ANCHOR_TOP = 2, ANCHOR_RIGHT = 4, ANCHOR_BOTTOM = 8 };

struct Panel {
    int handle = 0;
    int id = 0;
    int parent = 0;  // handle of the parent panel, 0 for a top-level one
    QString name;
    QPointer<QWidget> window;   // the top-level window (closing, position, title)
    QPointer<QWidget> surface;  // holds the controls; disabled while dimmed
    PanelCallbackPtr callback = nullptr;
    int closeControl = 0;    // control id the window manager's close (and Esc on a child) commits; 0 none
    int defaultControl = 0;  // command Enter runs when the focus is on no control that takes Enter; 0 none
    int initialControl = 0;  // control given the focus when the panel is displayed; 0 the first in Tab order
    bool dimmed = false;
    int windowStyle = VAL_SIZABLE_WINDOW;
    QSize placedSize;  // the client size the panel file gives, which the controls' places refer to
    std::map<int, Control> controls;
};

Panel* findPanel(int handle);
Control* findControl(int handle, int control);
std::vector<int> panelHandles();

// The user's input, as the widgets report it.
void raiseCommit(int handle, int control);
void raiseValueChanged(int handle, int control);
void raiseLeftClick(int handle, int x, int y);
void windowCloseRequested(int handle);
void runCommandOf(int handle, int control);  // a command's commit, unless it or its panel is dimmed

// Control kinds (controls.cpp). Value setters never raise events.
bool buildControl(Panel& panel, const QJsonObject& resource, Control& control, QString& error);
bool isTextKind(Kind kind);
QString kindName(Kind kind);
QString kindNames(int kinds);  // of a KIND_* set: "toggle or binarySwitch"
int kindBit(Kind kind);        // its KIND_* bit
void applyMode(Control& control);
void applyColors(Control& control);
int setIntValue(Control& control, int value);
int getIntValue(const Control& control, int& value);
int setTextValue(Control& control, const QString& text);
QString getTextValue(const Control& control);
void restoreDefault(Control& control);
void setDimmed(Control& control, bool dimmed);
void setVisible(Control& control, bool visible);
void setLabelText(Control& control, const QString& text);
// The control moved and sized for a panel surface `size`, from its place in a surface of `placedSize`.
void followPanelSize(Control& control, const QSize& placedSize, const QSize& size);
void setMaxEntryLength(Control& control, int length);
void addHistoryEntry(Control& control, const QString& text);  // string controls
int maxEntryLength(const Control& control);
// Shows the box's lines; lineInView >= 0 scrolls that line into view.
void showTextBoxLines(Control& control, int lineInView = -1);

// Rows of a list box or items of a ring.
bool hasItems(const Control& control);
int itemCount(const Control& control);
int insertItem(Control& control, int index, const QString& label, int value);
int replaceItem(Control& control, int index, const QString& label, int value);
void clearItems(Control& control);
int currentIndex(const Control& control);
int setCurrentIndex(Control& control, int index);
QStringList itemLabels(const Control& control);

// The timeline control's widget (timeline.cpp).
QWidget* createTimelineWidget(QWidget* surface);

// The table control (table.cpp): its widget with the resource's columns, its
// current row (-1 none), and the selected rows as text (a line each, cells by tabs).
QWidget* createTableWidget(Panel& panel, Control& control, const QJsonObject& resource);
int tableCurrentRow(const Control& control);
int setTableCurrentRow(Control& control, int row);  // scrolls it into view
QString tableSelectedText(const Control& control);

void ensureApplication();
// What SetToolkitProgram was told: the application's name, and the folder of the
// program's installed resource files relative to the executable's ("" for none).
std::string& programName();
std::string& programResourceFolder();
int queuedCommitCount();
void resetEventState();  // empties the queue, clears a quit request
void flushDeferredDeletes();

}  // namespace toolkit::detail
