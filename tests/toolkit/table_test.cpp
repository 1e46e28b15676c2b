// SPDX-License-Identifier: MIT
// The table control: drawn from data that counts how often it is asked, so a test
// sees that only the rows in view are read; new rows followed unless the user
// scrolled back; the user's selection copied; search; and a sizable panel's
// controls following its size as their anchors say.
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "internal.h"

namespace {

using namespace toolkit::testing;
using tktest::events;
using tktest::ToolkitTest;

// Rows "n", "n*n", "row n", as many as `rows`; counts the cells asked for.
class CountingRows : public TableData {
public:
    std::size_t rows = 0;
    std::size_t firstNumber = 0;  // the number of row 0, after rows were dropped
    // Mutable because cellText is const. A test sets it to 0 just before the drawing it wants to
    // measure.
    mutable std::size_t asked = 0;
    std::size_t rowCount() const override { return rows; }
    std::string cellText(std::size_t row, int column) const override
    {
        ++asked;
        // Numbers follow the data and not the position: with firstNumber 5, row 5 is number 10.
        const std::size_t n = firstNumber + row;
        if (column == 0) return std::to_string(n);
        if (column == 1) return std::to_string(n * n);
        return "row " + std::to_string(n);
    }
};

// Gives each test a shown table that reads from the member data. The table keeps using that
// object, so a test changes data first and then tells the table through RefreshTable or
// DropTableRows.
class Tables : public ToolkitTest {
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        panel = loadShown(PANEL_TABLE);
        ASSERT_EQ(SetTableData(panel, TABLE_ROWS, &data), 0);
    }
    void TearDown() override
    {
        // Detached before the panel is reset, and so before data is destroyed with the fixture.
        SetTableData(panel, TABLE_ROWS, nullptr);
        ToolkitTest::TearDown();
    }
    void addRows(std::size_t count)
    {
        data.rows += count;
        ASSERT_EQ(RefreshTable(panel, TABLE_ROWS), 0);
        processEvents();
    }
    int current() const
    {
        // Differs from -1, which means that no row is current, so a call that wrote nothing would
        // be noticed.
        int row = -2;
        GetCtrlIndex(panel, TABLE_ROWS, &row);
        return row;
    }
    int panel = 0;
    CountingRows data;
};

TEST_F(Tables, AHundredThousandRowsAreShownByReadingOnlyThoseInView)
{
    data.rows = 100'000;
    // Attached again rather than refreshed, so the table opens on data that is already full.
    ASSERT_EQ(SetTableData(panel, TABLE_ROWS, &data), 0);
    // Set to 0 after attaching, so only the cells read for drawing are counted.
    data.asked = 0;
    QWidget* window = QWidget::find(static_cast<WId>(nativeWindowId(panel)));
    window->grab();  // one frame drawn
    EXPECT_EQ(tableRowCount(panel, TABLE_ROWS), 100'000);
    const auto [first, last] = tableRowsInView(panel, TABLE_ROWS);
    EXPECT_EQ(last, 99'999) << "opened at the newest row";
    EXPECT_GT(data.asked, 0u);
    // Three columns, at most two reads for each cell, and one row more than those in view: with 20
    // rows in view the limit is 3 * 2 * 21 = 126.
    EXPECT_LE(data.asked, std::size_t(3 * 2 * (last - first + 2)))
        << "cells read for " << last - first + 1 << " rows";
    EXPECT_EQ(tableCell(panel, TABLE_ROWS, 12'345, 1), "152399025");
    EXPECT_EQ(tableHeaders(panel, TABLE_ROWS), (std::vector<std::string>{"Number", "Square", "Text"}));
}

TEST_F(Tables, TheNewestRowIsFollowedUnlessTheUserScrolledBack)
{
    addRows(200);
    EXPECT_EQ(tableRowsInView(panel, TABLE_ROWS).second, 199);
    addRows(50);
    EXPECT_EQ(tableRowsInView(panel, TABLE_ROWS).second, 249) << "followed";

    // Row 10 at the top is far from the end, so the rows added next must not move the view.
    ASSERT_TRUE(scrollTableAsUser(panel, TABLE_ROWS, 10));
    addRows(50);
    EXPECT_EQ(tableRowsInView(panel, TABLE_ROWS).first, 10) << "scrolled back: the view stays";
    EXPECT_EQ(tableRowCount(panel, TABLE_ROWS), 300);

    // The data drops its 5 oldest rows: the rows in view stay the same rows.
    data.rows -= 5;
    data.firstNumber += 5;
    // The data has already changed; this tells the table how many rows left the top. The view's
    // first row goes from 10 to 5 and still shows number 10, since 5 + 5 = 10.
    ASSERT_EQ(DropTableRows(panel, TABLE_ROWS, 5), 0);
    EXPECT_EQ(tableRowsInView(panel, TABLE_ROWS).first, 5);
    EXPECT_EQ(tableCell(panel, TABLE_ROWS, 5, 0), "10");

    const int rows = tableRowCount(panel, TABLE_ROWS);
    ASSERT_TRUE(scrollTableAsUser(panel, TABLE_ROWS, rows - 1));
    std::printf("rows %d view %d %d\n", rows, tableRowsInView(panel, TABLE_ROWS).first,
                tableRowsInView(panel, TABLE_ROWS).second);  // back to the end: followed again
    addRows(20);
    // 295 rows remained after the drop, so 20 more make row 314 the last.
    EXPECT_EQ(tableRowsInView(panel, TABLE_ROWS).second, rows + 19);
}

TEST_F(Tables, SelectedRowsAreCopiedAsTabSeparatedLinesAndTheCurrentRowIsTheValue)
{
    addRows(30);
    EXPECT_EQ(current(), -1) << "no row is current before the user picks one";
    ASSERT_TRUE(selectTableRowsAsUser(panel, TABLE_ROWS, 3, 5));
    // The end of the selected range becomes the current row, which is the control's value.
    EXPECT_EQ(current(), 5);
    EXPECT_FALSE(eventsOf(EVENT_VAL_CHANGED).empty()) << "moving the current row is the user's event";
    ASSERT_TRUE(pressKeyAsUser(panel, TABLE_ROWS, "Ctrl+C"));
    // Each line ends with a newline, the last one too.
    EXPECT_EQ(clipboardText(), "3\t9\trow 3\n4\t16\trow 4\n5\t25\trow 5\n");

    events().clear();
    EXPECT_EQ(SetCtrlIndex(panel, TABLE_ROWS, 20), 0);
    EXPECT_EQ(current(), 20);
    EXPECT_TRUE(events().empty()) << "code raises no event";
    // With 30 rows the valid indexes are 0 to 29.
    EXPECT_EQ(SetCtrlIndex(panel, TABLE_ROWS, 30), TOOLKIT_ERR_INDEX);
    ASSERT_TRUE(pressKeyAsUser(panel, TABLE_ROWS, "Return"));
    EXPECT_EQ(eventsOf(EVENT_COMMIT).size(), 1u);
}

TEST_F(Tables, SearchFindsTheNextRowWithTheTextWrappingAround)
{
    addRows(120);
    struct Case {
        const char* text;
        int start, reverse, found;
    };
    // Case does not matter, and the start row itself is searched, as 57 finding 57 shows. From 60
    // no later row contains "row 5", so the search wraps to 5; backwards from 4 it wraps to the
    // end and meets 59 first. "10000" is found in the square of 100, so all columns count. Empty
    // text finds nothing.
    const Case cases[] = {
        {"ROW 11", 0, 0, 11}, {"row 11", 12, 0, 110}, {"row 5", 60, 0, 5},   {"row 5", 4, 1, 59},
        {"row 5", 57, 1, 57}, {"10000", 0, 0, 100},   {"nothing", 0, 0, -1}, {"", 0, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindTableRow(panel, TABLE_ROWS, c.text, c.start, c.reverse), c.found)
            << c.text << " from " << c.start;
}

TEST_F(Tables, ColumnsAreResizedByTheirHeadersAndTheLastTakesTheFreeWidth)
{
    addRows(3);
    std::vector<int> widths = tableColumnWidths(panel, TABLE_ROWS);
    ASSERT_EQ(widths.size(), 3u);
    EXPECT_EQ(widths[0], 80);
    EXPECT_EQ(widths[1], 100);
    EXPECT_GT(widths[2], 300) << "the last column takes what is left";
    ASSERT_TRUE(resizeTableColumnAsUser(panel, TABLE_ROWS, 0, 150));
    widths = tableColumnWidths(panel, TABLE_ROWS);
    // Dragging a header may land a pixel or two off, while the neighbouring column must keep its
    // exact width.
    EXPECT_NEAR(widths[0], 150, 2);
    EXPECT_EQ(widths[1], 100);
}

TEST_F(Tables, ASizablePanelsControlsFollowItsSizeAsTheirAnchorsSay)
{
    const auto geometry = [&](int control) {
        return toolkit::detail::findControl(panel, control)->widget->geometry();
    };
    // Taken before the window is resized, as the places to compare with.
    const QRect table = geometry(TABLE_ROWS), note = geometry(TABLE_NOTE), done = geometry(TABLE_DONE);
    QWidget* window = QWidget::find(static_cast<WId>(nativeWindowId(panel)));
    window->resize(window->width() + 100, window->height() + 60);
    processEvents();
    // The four numbers are added to the left, top, right and bottom edges: here only the right and
    // bottom move. For the note, top and bottom both move by 60, so it keeps its height.
    EXPECT_EQ(geometry(TABLE_ROWS), table.adjusted(0, 0, 100, 60)) << "stretched both ways";
    EXPECT_EQ(geometry(TABLE_NOTE), note.adjusted(0, 60, 100, 60)) << "wider, kept to the bottom";
    EXPECT_EQ(geometry(TABLE_DONE), done.translated(100, 60)) << "kept to the bottom right corner";
}

}  // namespace
