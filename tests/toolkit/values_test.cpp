// SPDX-License-Identifier: MIT
// Values of every control kind: set, get, defaults, attributes, lists and text boxes.
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QListWidget>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <string>

#include "fixture.h"
#include "internal.h"

namespace tktest {
namespace {

using namespace toolkit::testing;
using Values = ToolkitTest;

// In the table of defaults below, expected is the value from the resource and set is a different
// one to be undone.
struct IntCase {
    int control;
    int set;
    int expected;
};

// A value outside a control's range is not an error: the call returns 0 and the control keeps the
// nearest value it can hold. The numeric turns 300 into 255 and -4 into 0, and the LED takes 5 as
// on.
TEST_F(Values, IntegerControlsKeepWhatCodeSets)
{
    const int panel = load(PANEL_ALL);
    const IntCase cases[] = {
        {ALL_LED, 0, 0},
        {ALL_LED, 1, 1},
        {ALL_LED, 5, 1},
        {ALL_TOGGLE, 1, 1},
        {ALL_SWITCH, 0, 0},
        {ALL_RING, 3, 3},
        {ALL_RING, 0, 0},
        {ALL_NUMERIC, 200, 200},
        {ALL_NUMERIC, 300, 255},
        {ALL_NUMERIC, -4, 0},
        {ALL_WIDE, 123456, 123456},
    };
    for (const IntCase& c : cases) {
        EXPECT_EQ(SetCtrlVal(panel, c.control, c.set), 0) << c.control;
        int value = -99;
        EXPECT_EQ(GetCtrlVal(panel, c.control, &value), 0) << c.control;
        EXPECT_EQ(value, c.expected) << c.control << " set " << c.set;
    }
    EXPECT_TRUE(events().empty());  // nothing set by code raises an event
}

TEST_F(Values, TextControlsKeepWhatCodeSets)
{
    const int panel = load(PANEL_ALL);
    for (int control : {ALL_STRING, ALL_MESSAGE, ALL_DISPLAY}) {
        // The %s must come back as it went in, which shows that the text is not used as a format.
        EXPECT_EQ(SetCtrlVal(panel, control, "OUTPUT %s"), 0);
        char text[64] = "";
        EXPECT_EQ(GetCtrlVal(panel, control, text, sizeof text), 0);
        EXPECT_STREQ(text, "OUTPUT %s");
        // A number given to a text control is stored as its decimal text.
        EXPECT_EQ(SetCtrlVal(panel, control, 42), 0);
        EXPECT_EQ(GetCtrlVal(panel, control, text, sizeof text), 0);
        EXPECT_STREQ(text, "42");
    }
    char ring[16] = "";
    // A ring can be set and read by the label of an item as well as by its value. A label it does
    // not have is refused.
    EXPECT_EQ(SetCtrlVal(panel, ALL_RING, "Trigin"), 0);
    EXPECT_EQ(GetCtrlVal(panel, ALL_RING, ring, sizeof ring), 0);
    EXPECT_STREQ(ring, "Trigin");
    EXPECT_EQ(SetCtrlVal(panel, ALL_RING, "Nowhere"), TOOLKIT_ERR_VALUE);
    EXPECT_TRUE(events().empty());
}

TEST_F(Values, WrongValuesAreRefused)
{
    const int panel = load(PANEL_ALL);
    int value = 0;
    EXPECT_EQ(SetCtrlVal(panel, ALL_RING, 17), TOOLKIT_ERR_VALUE);  // no item has it
    // The close button holds no value, so there is nothing to set.
    EXPECT_EQ(SetCtrlVal(panel, ALL_CLOSE, 1), TOOLKIT_ERR_VALUE);
    EXPECT_EQ(GetCtrlVal(panel, ALL_STRING, &value), TOOLKIT_ERR_VALUE);
    EXPECT_EQ(SetCtrlVal(panel, ALL_NUMERIC, "twelve"), TOOLKIT_ERR_VALUE);
    EXPECT_EQ(SetCtrlVal(panel, 999, 1), TOOLKIT_ERR_CONTROL);
    // The cast gives the null pointer a type, so the call reaches the integer getter.
    EXPECT_EQ(GetCtrlVal(panel, ALL_LED, static_cast<int*>(nullptr)), TOOLKIT_ERR_ARGUMENT);
    EXPECT_EQ(GetCtrlVal(panel, ALL_LIST, &value), TOOLKIT_ERR_INDEX);  // empty list: no row
}

// A value too large for the caller's type stops at that type's limit and does not wrap: 70000
// reads as 32767 in a short, where wrapping would give 4464, and -5 reads as 0 in an unsigned
// short, not 65531. The call still returns 0, so the caller is not told of the cut.
TEST_F(Values, NarrowGettersSaturate)
{
    const int panel = load(PANEL_ALL);
    const struct {
        int set;
        short asShort;
        unsigned short asUnsigned;
    } cases[] = {{70000, 32767, 65535}, {-70000, -32768, 0}, {-5, -5, 0}, {40000, 32767, 40000}, {12, 12, 12}};
    for (const auto& c : cases) {
        SetCtrlVal(panel, ALL_WIDE, c.set);
        short narrow = 0;
        unsigned short unsignedNarrow = 0;
        double wide = 0;
        EXPECT_EQ(GetCtrlVal(panel, ALL_WIDE, &narrow), 0);
        EXPECT_EQ(GetCtrlVal(panel, ALL_WIDE, &unsignedNarrow), 0);
        EXPECT_EQ(GetCtrlVal(panel, ALL_WIDE, &wide), 0);
        EXPECT_EQ(narrow, c.asShort) << c.set;
        EXPECT_EQ(unsignedNarrow, c.asUnsigned) << c.set;
        EXPECT_EQ(wide, c.set);
    }
    // A fraction is rounded to the nearest whole number and not cut off, so 2.6 gives 3.
    EXPECT_EQ(SetCtrlVal(panel, ALL_WIDE, 2.6), 0);
    int rounded = 0;
    GetCtrlVal(panel, ALL_WIDE, &rounded);
    EXPECT_EQ(rounded, 3);
    // Far beyond the range of int, where a plain conversion from double is undefined in C++. It
    // must stop at the largest int.
    EXPECT_EQ(SetCtrlVal(panel, ALL_WIDE, 1e300), 0);
    GetCtrlVal(panel, ALL_WIDE, &rounded);
    EXPECT_EQ(rounded, 2147483647);
}

TEST_F(Values, StringGetterIsBoundedAndTerminated)
{
    const int panel = load(PANEL_ALL);
    SetCtrlVal(panel, ALL_MESSAGE, "ABCDEFG");
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // The size counts the terminator, so 4 leaves room for three characters. The fill of x shows
    // whether anything was written behind them.
    EXPECT_EQ(GetCtrlVal(panel, ALL_MESSAGE, buffer, 4), 0);
    EXPECT_STREQ(buffer, "ABC");
    EXPECT_EQ(buffer[4], 'x');  // nothing written past the size given
    // Size 1 has room for the terminator alone and is still valid. Size 0 cannot hold even that,
    // so it is an error.
    EXPECT_EQ(GetCtrlVal(panel, ALL_MESSAGE, buffer, 1), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(GetCtrlVal(panel, ALL_MESSAGE, buffer, 0), TOOLKIT_ERR_ARGUMENT);
    EXPECT_EQ(GetCtrlVal(panel, ALL_MESSAGE, static_cast<char*>(nullptr), 8), TOOLKIT_ERR_ARGUMENT);

    // A cut never splits a character: the text stays valid UTF-8.
    SetCtrlVal(panel, ALL_MESSAGE,
               "A\xC2\xB5"
               "B");  // "A", micro sign, "B"
    // The micro sign takes two bytes. Size 3 leaves room for "A" and only the first of them, so
    // the whole sign is dropped.
    EXPECT_EQ(GetCtrlVal(panel, ALL_MESSAGE, buffer, 3), 0);
    EXPECT_STREQ(buffer, "A");
    // One byte more fits the whole sign and the terminator, and only the final B is lost.
    EXPECT_EQ(GetCtrlVal(panel, ALL_MESSAGE, buffer, 4), 0);
    EXPECT_STREQ(buffer, "A\xC2\xB5");
}

// The first loop checks the values the panel was loaded with and then changes each one, so that
// DefaultPanel has something to restore. The second loop expects the same values again.
TEST_F(Values, ResourceDefaultsAndDefaultPanel)
{
    const int panel = load(PANEL_ALL);
    const IntCase defaults[] = {
        {ALL_LED, 0, 1}, {ALL_TOGGLE, 1, 0}, {ALL_SWITCH, 0, 1}, {ALL_RING, 0, 2}, {ALL_NUMERIC, 100, 7}};
    for (const IntCase& c : defaults) {
        int value = -1;
        GetCtrlVal(panel, c.control, &value);
        EXPECT_EQ(value, c.expected) << "loaded " << c.control;
        SetCtrlVal(panel, c.control, c.set);
    }
    SetCtrlVal(panel, ALL_STRING, "changed");
    SetCtrlVal(panel, ALL_MESSAGE, "changed");
    ResetTextBox(panel, ALL_TEXTBOX, "line");
    // This replaces the default but need not change the value shown. DefaultPanel must then bring
    // back "OUTPUT", not the text from the resource.
    EXPECT_EQ(SetCtrlAttribute(panel, ALL_DISPLAY, ATTR_DEFAULT_VALUE, "OUTPUT"), 0);

    EXPECT_EQ(DefaultPanel(panel), 0);
    for (const IntCase& c : defaults) {
        int value = -1;
        GetCtrlVal(panel, c.control, &value);
        EXPECT_EQ(value, c.expected) << "defaulted " << c.control;
    }
    const struct {
        int control;
        const char* text;
    } texts[] = {{ALL_STRING, "*IDN?"}, {ALL_MESSAGE, "Not connected"}, {ALL_DISPLAY, "OUTPUT"}, {ALL_TEXTBOX, ""}};
    for (const auto& t : texts) {
        // Starts as "?" so that the empty text expected of the text box shows that the getter
        // wrote it.
        char text[32] = "?";
        GetCtrlVal(panel, t.control, text, sizeof text);
        EXPECT_STREQ(text, t.text);
    }
    EXPECT_TRUE(events().empty());
}

// The default set by code takes the place of the one from the resource, which is 7 for this
// control. After DefaultPanel the value is therefore 42, neither 7 nor the 1 set last.
TEST_F(Values, DefaultValueAttributeMakesTheCurrentValueSurvive)
{
    const int panel = load(PANEL_ALL);
    SetCtrlVal(panel, ALL_NUMERIC, 42);
    EXPECT_EQ(SetCtrlAttribute(panel, ALL_NUMERIC, ATTR_DEFAULT_VALUE, 42), 0);
    SetCtrlVal(panel, ALL_NUMERIC, 1);
    DefaultPanel(panel);
    int value = 0;
    GetCtrlVal(panel, ALL_NUMERIC, &value);
    EXPECT_EQ(value, 42);
    GetCtrlAttribute(panel, ALL_NUMERIC, ATTR_DEFAULT_VALUE, &value);
    EXPECT_EQ(value, 42);
}

TEST_F(Values, ControlAttributes)
{
    const int panel = load(PANEL_ALL);
    EXPECT_EQ(onColor(panel, ALL_LED), 0x00FF00);  // from the resource, text forms
    EXPECT_EQ(offColor(panel, ALL_LED), 0xA0A0A0);
    EXPECT_EQ(ctrlColor(panel, ALL_COLOR), 0xFF0000);
    const struct {
        int control;
        int attribute;
        int value;
    } cases[] = {
        {ALL_LED, ATTR_ON_COLOR, 0xFF0000},
        {ALL_LED, ATTR_OFF_COLOR, 0x123456},
        {ALL_COLOR, ATTR_COLOR, 0x00FF00},
        {ALL_LED, ATTR_CTRL_MODE, VAL_INDICATOR},
        {ALL_NUMERIC, ATTR_CTRL_MODE, VAL_INDICATOR},
        {ALL_RING, ATTR_DIMMED, 1},
        {ALL_TOGGLE, ATTR_VISIBLE, 0},
        {ALL_STRING, ATTR_MAX_ENTRY_LENGTH, 4},
    };
    // Each attribute is written and read back through the same pair of calls. The helpers after
    // the loop then check three of the results by another route.
    for (const auto& c : cases) {
        EXPECT_EQ(SetCtrlAttribute(panel, c.control, c.attribute, c.value), 0);
        int value = -1;
        EXPECT_EQ(GetCtrlAttribute(panel, c.control, c.attribute, &value), 0);
        EXPECT_EQ(value, c.value) << c.control << " attribute " << c.attribute;
    }
    EXPECT_EQ(ctrlMode(panel, ALL_LED), VAL_INDICATOR);
    EXPECT_TRUE(isCtrlDimmed(panel, ALL_RING));
    EXPECT_FALSE(isCtrlVisible(panel, ALL_TOGGLE));
    // An attribute that belongs to another kind of control is refused, not silently stored: a ring
    // has no on colour and no title.
    EXPECT_EQ(SetCtrlAttribute(panel, ALL_RING, ATTR_ON_COLOR, 1), TOOLKIT_ERR_ATTRIBUTE);
    EXPECT_EQ(SetCtrlAttribute(panel, ALL_RING, ATTR_TITLE, 1), TOOLKIT_ERR_ATTRIBUTE);
    EXPECT_EQ(SetCtrlAttribute(panel, ALL_CLOSE, ATTR_LABEL_TEXT, "Stop"), 0);
    EXPECT_EQ(labelText(panel, ALL_CLOSE), "Stop");
}

TEST_F(Values, ListBoxRows)
{
    const int panel = load(PANEL_ALL);
    int index = 0, count = -1;
    EXPECT_EQ(GetCtrlIndex(panel, ALL_LIST, &index), 0);
    EXPECT_EQ(index, -1);
    // Index -1 appends, and any other index puts the new row before the one now there. The rows
    // thus end up as first, second, third although "second" went in first.
    EXPECT_EQ(InsertListItem(panel, ALL_LIST, -1, "second", 20), 0);
    EXPECT_EQ(InsertListItem(panel, ALL_LIST, 0, "first", 10), 0);
    EXPECT_EQ(InsertListItem(panel, ALL_LIST, -1, "third", 30), 0);
    EXPECT_EQ(InsertListItem(panel, ALL_LIST, 5, "far", 0), TOOLKIT_ERR_INDEX);
    // Replacing changes both the label and the value, as the 21 read further down shows. It needs
    // an existing row, so index 3 of three rows is refused.
    EXPECT_EQ(ReplaceListItem(panel, ALL_LIST, 1, "middle", 21), 0);
    EXPECT_EQ(ReplaceListItem(panel, ALL_LIST, 3, "none", 0), TOOLKIT_ERR_INDEX);
    EXPECT_EQ(listLabels(panel, ALL_LIST), (std::vector<std::string>{"first", "middle", "third"}));
    EXPECT_EQ(GetNumListItems(panel, ALL_LIST, &count), 0);
    EXPECT_EQ(count, 3);

    EXPECT_EQ(SetCtrlIndex(panel, ALL_LIST, 1), 0);
    EXPECT_EQ(GetCtrlIndex(panel, ALL_LIST, &index), 0);
    EXPECT_EQ(index, 1);
    int value = 0;
    // The value of a list is the one stored with its current row, here 21, and not the row's
    // index.
    EXPECT_EQ(GetCtrlVal(panel, ALL_LIST, &value), 0);
    EXPECT_EQ(value, 21);
    EXPECT_EQ(SetCtrlIndex(panel, ALL_LIST, 3), TOOLKIT_ERR_INDEX);
    // Setting a value moves to the row that holds it: 30 belongs to the third row, index 2.
    EXPECT_EQ(SetCtrlVal(panel, ALL_LIST, 30), 0);
    GetCtrlIndex(panel, ALL_LIST, &index);
    EXPECT_EQ(index, 2);
    EXPECT_TRUE(events().empty());  // code moved the row: no value changed

    // With the rows gone there is no current row, so the index returns to -1.
    EXPECT_EQ(ClearListCtrl(panel, ALL_LIST), 0);
    GetNumListItems(panel, ALL_LIST, &count);
    GetCtrlIndex(panel, ALL_LIST, &index);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(index, -1);
    // A text box has lines, not list items, so the list calls refuse it as the wrong kind of
    // control.
    EXPECT_EQ(InsertListItem(panel, ALL_TEXTBOX, -1, "x", 0), TOOLKIT_ERR_CONTROL);
}

TEST_F(Values, RingItemsAndIndex)
{
    const int panel = load(PANEL_ALL);
    int index = -1;
    EXPECT_EQ(GetCtrlIndex(panel, ALL_RING, &index), 0);
    EXPECT_EQ(index, 2);  // the default value 2 is the third item
    EXPECT_EQ(SetCtrlIndex(panel, ALL_RING, 1), 0);
    int value = -1;
    GetCtrlVal(panel, ALL_RING, &value);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(listLabels(panel, ALL_RING), (std::vector<std::string>{"Immediate", "Trigin", "Global", "None"}));
    // The new item becomes the fifth, at index 4, and can be chosen by its value at once.
    EXPECT_EQ(InsertListItem(panel, ALL_RING, -1, "External", 4), 0);
    EXPECT_EQ(SetCtrlVal(panel, ALL_RING, 4), 0);
    GetCtrlIndex(panel, ALL_RING, &index);
    EXPECT_EQ(index, 4);
}

TEST_F(Values, TextBoxLines)
{
    const int panel = load(PANEL_ALL);
    int count = -1;
    EXPECT_EQ(InsertTextBoxLine(panel, ALL_TEXTBOX, -1, "b"), 0);
    EXPECT_EQ(InsertTextBoxLine(panel, ALL_TEXTBOX, 0, "a"), 0);
    // An index equal to the number of lines is allowed and appends, here 2 with two lines present.
    // Index 9 would leave a gap and is refused.
    EXPECT_EQ(InsertTextBoxLine(panel, ALL_TEXTBOX, 2, "c %d"), 0);
    EXPECT_EQ(InsertTextBoxLine(panel, ALL_TEXTBOX, 9, "z"), TOOLKIT_ERR_INDEX);
    EXPECT_EQ(textBoxLines(panel, ALL_TEXTBOX), (std::vector<std::string>{"a", "b", "c %d"}));
    EXPECT_EQ(GetNumTextBoxLines(panel, ALL_TEXTBOX, &count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(DeleteTextBoxLine(panel, ALL_TEXTBOX, 1), 0);
    // Two lines are left after the first delete, so the last valid index is now 1.
    EXPECT_EQ(DeleteTextBoxLine(panel, ALL_TEXTBOX, 2), TOOLKIT_ERR_INDEX);
    EXPECT_EQ(textBoxLines(panel, ALL_TEXTBOX), (std::vector<std::string>{"a", "c %d"}));
    // No line break is put in front of the added text, so "!" joins the last line and only the \n
    // starts a new one.
    EXPECT_EQ(SetCtrlVal(panel, ALL_TEXTBOX, "!\nnext"), 0);  // appends to the text
    EXPECT_EQ(textBoxLines(panel, ALL_TEXTBOX), (std::vector<std::string>{"a", "c %d!", "next"}));
    EXPECT_EQ(ResetTextBox(panel, ALL_TEXTBOX, "one\ntwo"), 0);
    EXPECT_EQ(textBoxLines(panel, ALL_TEXTBOX), (std::vector<std::string>{"one", "two"}));
    // Empty text means no lines at all, not one empty line.
    EXPECT_EQ(ResetTextBox(panel, ALL_TEXTBOX, ""), 0);
    GetNumTextBoxLines(panel, ALL_TEXTBOX, &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ResetTextBox(panel, ALL_LIST, ""), TOOLKIT_ERR_CONTROL);
}

// A line added to a box fuller than its window is scrolled into view, wherever it goes:
// an error appended to the direct I/O box is seen without scrolling by hand.
TEST_F(Values, TextBoxKeepsTheLineJustAddedInView)
{
    // The panel has to be shown, since which lines are in view depends on the real size of the
    // box.
    const int panel = loadShown(PANEL_ALL);
    constexpr int kLines = 30;  // the box shows about six
    for (int i = 0; i < kLines; ++i) {
        ASSERT_EQ(InsertTextBoxLine(panel, ALL_TEXTBOX, -1, ("line " + std::to_string(i)).c_str()), 0);
        // Lets pending layout and scrolling finish before the visible lines are read.
        processEvents();
        EXPECT_EQ(textBoxLinesInView(panel, ALL_TEXTBOX).second, i) << "after appending line " << i;
    }
    // Proves that the box did scroll. If it were tall enough for all 30 lines, the checks in the
    // loop would pass without testing anything.
    EXPECT_GT(textBoxLinesInView(panel, ALL_TEXTBOX).first, 0);
    InsertTextBoxLine(panel, ALL_TEXTBOX, 0, "first");
    processEvents();
    EXPECT_EQ(textBoxLinesInView(panel, ALL_TEXTBOX).first, 0);
    InsertTextBoxLine(panel, ALL_TEXTBOX, 15, "middle");
    processEvents();
    const auto [first, last] = textBoxLinesInView(panel, ALL_TEXTBOX);
    EXPECT_LE(first, 15);
    EXPECT_GE(last, 15);
    // A control that is not a text box has no lines in view and gives -1 for both.
    EXPECT_EQ(textBoxLinesInView(panel, ALL_LIST), std::make_pair(-1, -1));
}

// A control-click on the highlighted row leaves it highlighted: what the user sees
// is the row GetCtrlIndex reports (Connect would otherwise open a row shown as not
// selected).
TEST_F(Values, ControlClickKeepsTheHighlightedRow)
{
    const int panel = loadShown(PANEL_ALL);
    InsertListItem(panel, ALL_LIST, -1, "first", 0);
    InsertListItem(panel, ALL_LIST, -1, "second", 1);
    selectRowAsUser(panel, ALL_LIST, 1);
    auto* list = static_cast<QListWidget*>(toolkit::detail::findControl(panel, ALL_LIST)->widget.data());
    // The row's rectangle is in viewport coordinates, so the click must go to the viewport and not
    // to the list widget itself.
    const QPoint row = list->visualItemRect(list->item(1)).center();
    // In Qt's single selection mode a control-click on the selected row normally deselects it,
    // while the current row stays where it was.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, row);
    processEvents();
    int index = -1;
    GetCtrlIndex(panel, ALL_LIST, &index);
    // Qt keeps the current row and the selection apart, so both are checked: the index alone would
    // still be 1 with the highlight gone.
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(list->item(1)->isSelected());
}

// The row's columns are drawn where their codes put them: the first ink of a column
// at x is no further right than its glyph's own bearing (not shifted by a margin),
// nothing between the end of one column's short text and the next column. A column
// whose next code lies to its left still shows, up to the row's end.
TEST_F(Values, ListBoxDrawsColumnsAtTheirPositions)
{
    const int panel = loadShown(PANEL_ALL);
    InsertListItem(panel, ALL_LIST, -1, "\033p0lI\033p120lI", 0);
    // The same two columns with their codes in reverse order. Both rows must look alike, which is
    // why one set of limits serves for both in the loop below.
    InsertListItem(panel, ALL_LIST, -1, "\033p120lI\033p0lI", 0);
    auto* list = static_cast<QListWidget*>(toolkit::detail::findControl(panel, ALL_LIST)->widget.data());
    // A highlighted row would have another background and text colour, which would upset the
    // search for dark pixels.
    list->clearSelection();
    list->setCurrentRow(-1);
    const QImage image = list->viewport()->grab().toImage();
    // First x in [from, to) with ink in the row, or -1.
    auto firstInk = [&](int rowIndex, int from, int to) {
        const QRect row = list->visualItemRect(list->item(rowIndex));
        // Takes the background from near the right end of the row, far from both columns.
        const QColor background = image.pixelColor(row.right() - 2, row.center().y());
        for (int x = from; x < to; ++x) {
            for (int y = row.top(); y <= row.bottom(); ++y) {
                // Ink has to be more than 80 steps of lightness darker than the background, so
                // faint edge pixels do not count.
                if (image.pixelColor(x, y).lightness() < background.lightness() - 80) return x;
            }
        }
        return -1;
    };
    const QFontMetrics metrics(list->font());
    // The glyph's own space on its left, with a negative one taken as 0, plus one pixel of
    // tolerance.
    const int bearing = std::max(0, metrics.leftBearing(QChar('I'))) + 1;
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        const int first = firstInk(row, 0, 30);
        EXPECT_GE(first, 0);
        EXPECT_LE(first, bearing);
        // Text that ran on from the first column, or a second column placed too early, would leave
        // ink here.
        EXPECT_EQ(firstInk(row, 30, 120), -1);
        const int second = firstInk(row, 120, 150);
        // Also fails when the column is missing, since firstInk then returns -1. In the second row
        // this is the column whose next code lies to its left, so a width worked out from that
        // code would leave it nothing to draw in.
        EXPECT_GE(second, 120);
        EXPECT_LE(second, 120 + bearing);
        // Nothing may follow the second column, such as a repeat of its text or leftover
        // characters of a code.
        EXPECT_EQ(firstInk(row, 160, 260), -1);
    }
}

}  // namespace
}  // namespace tktest
