// SPDX-License-Identifier: MIT
// The Trace panel: rows as they come, folding shown in place, Pause/Resume, Clear,
// the filter, the selected row's buffer, Save, following the newest row.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "panel_fixture.h"
#include "trace.h"
#include "trace_panel.h"
#include "visa.h"

namespace {

using namespace paneltest;
namespace ui = toolkit::testing;
using Strings = std::vector<std::string>;

// Drives the Trace panel with simulated user actions and compares what its table, text boxes and
// labels show with the rows held in visa::trace(). That trace is shared by the fixture, the panel
// and the tests, so SetUp restarts it before each panel test and then opens the panel. A typical
// test makes VISA calls through write or readResponseRegister, turns the event loop with
// ui::processEvents, and only then reads the table, because new rows reach it when the loop turns.
// The last test needs no panel and checks the buffer formatting functions directly.
class TracePanelTest : public StartedPanelTest {
protected:
    void SetUp() override
    {
        // The trace must be running before the base SetUp, or the start-up calls that the tests
        // expect to find would not be recorded. The capacity is set again each time because some
        // tests shrink it and TearDown does not restore it.
        visa::trace().stop();
        visa::trace().setCapacity(visa::Trace::kDefaultCapacity);
        visa::trace().start();
        StartedPanelTest::SetUp();
        ASSERT_TRUE(ui::click(handle, MAIN_TRACE));
        ASSERT_GT(traceHndl, 0);
        ui::processEvents();
    }
    void TearDown() override
    {
        // The file sink and the row listener are removed before the base class tears down, so
        // neither outlives the test that used it.
        SetFileSelectSink(nullptr);
        visa::trace().setRowListener(nullptr);
        visa::trace().stop();
        StartedPanelTest::TearDown();
    }

    int rowCount() const { return ui::tableRowCount(traceHndl, TRACE_ROWS); }
    std::string cell(int row, int column) const { return ui::tableCell(traceHndl, TRACE_ROWS, row, column); }
    // The call column of each row in the table.
    Strings calls() const
    {
        Strings result;
        // Column 7 is Call, the last of the eight columns whose order the header test checks.
        for (int row = 0; row < rowCount(); ++row) result.push_back(cell(row, 7));
        return result;
    }
    std::string text(int control) const { return ui::ctrlText(traceHndl, control); }
    void readResponseRegister(int times = 1, ViSession session = 0)
    {
        ViUInt16 value = 0;
        // Session 0 stands for the connected instrument; another value is passed through as it is,
        // so a test can provoke a failing call. The status is ignored because the trace records
        // it.
        for (int i = 0; i < times; ++i) visa::viIn16(session ? session : instrHndl, VI_A16_SPACE, 0x0A, &value);
    }
    void write(const std::string& message)
    {
        ViUInt32 written = 0;
        visa::viWrite(instrHndl, reinterpret_cast<const unsigned char*>(message.data()),
                      static_cast<ViUInt32>(message.size()), &written);
    }
};

TEST_F(TracePanelTest, ShowsStartUpAndNewCallsBesideAUsableMainPanel)
{
    const Strings atOpen = calls();
    ASSERT_FALSE(atOpen.empty()) << "start-up's calls are in the trace";
    EXPECT_EQ(atOpen.size(), visa::trace().rowsFrom(0).size());
    EXPECT_FALSE(ui::isInputBlocked(handle, MAIN_RESET)) << "not modal";

    write("*IDN?");
    EXPECT_EQ(calls().size(), atOpen.size()) << "rows come when the event loop turns";
    ui::processEvents();
    ASSERT_EQ(calls().size(), atOpen.size() + 1);
    EXPECT_EQ(calls().back().rfind("viWrite(session=", 0), 0u) << calls().back();

    ASSERT_TRUE(ui::click(handle, MAIN_TRACE));
    EXPECT_EQ(ui::handlesOfPanelId(PANEL_TRACE).size(), 1u) << "one Trace panel at a time";
}

TEST_F(TracePanelTest, AFoldingRowGrowsInPlace)
{
    // The message puts a different call between start-up and the reads, so the first read begins a
    // row of its own. That read and the four later ones make the 5 expected in the Repeats column,
    // with the row count unchanged.
    write("*OPC?");
    readResponseRegister();
    ui::processEvents();
    const int count = rowCount();
    readResponseRegister(4);
    ui::processEvents();
    ASSERT_EQ(rowCount(), count);
    EXPECT_EQ(cell(count - 1, 5), "5") << cell(count - 1, 7);
}

TEST_F(TracePanelTest, PauseHoldsTheViewAndResumeCatchesUp)
{
    const int count = rowCount();
    ASSERT_TRUE(ui::click(traceHndl, TRACE_PAUSE));
    EXPECT_EQ(ui::labelText(traceHndl, TRACE_PAUSE), "Resume");
    write("A");
    write("B");
    ui::processEvents();
    EXPECT_EQ(rowCount(), count);
    ASSERT_TRUE(ui::click(traceHndl, TRACE_PAUSE));
    EXPECT_EQ(ui::labelText(traceHndl, TRACE_PAUSE), "Pause");
    // The test does not turn the event loop itself after Resume, so the click has to leave both
    // held rows in the table.
    ASSERT_EQ(rowCount(), count + 2);
    // count was taken before the two writes, so it is also the index of the first new row: A
    // belongs there and B one below, in the order they were sent.
    EXPECT_NE(calls()[static_cast<std::size_t>(count)].find("\"A\""), std::string::npos);
    EXPECT_NE(calls()[static_cast<std::size_t>(count) + 1].find("\"B\""), std::string::npos);
}

TEST_F(TracePanelTest, TheFilterShowsAllMessagesOrErrors)
{
    write("*IDN?");
    readResponseRegister(1, 0x7777);  // no such session: an error
    ui::processEvents();
    struct FilterCase {
        int filter;
        bool (*keeps)(const visa::TraceRow&);
    };
    // Filter 0 comes last, so it also shows that rows hidden by the earlier filters return.
    const FilterCase cases[] = {
        {1, [](const visa::TraceRow& row) { return row.function == "viWrite" || row.function == "viRead"; }},
        {2, [](const visa::TraceRow& row) { return row.status < VI_SUCCESS; }},
        {0, [](const visa::TraceRow&) { return true; }},
    };
    for (const FilterCase& c : cases) {
        ASSERT_TRUE(ui::setValueAsUser(traceHndl, TRACE_FILTER, c.filter));
        Strings expected;
        for (const visa::TraceRow& row : visa::trace().rowsFrom(0))
            if (c.keeps(row)) expected.push_back(row.call);
        EXPECT_EQ(calls(), expected) << "filter " << c.filter;
        // Without this check, a filter that matched nothing would pass by comparing two empty
        // lists.
        EXPECT_FALSE(expected.empty()) << "filter " << c.filter;
    }
}

TEST_F(TracePanelTest, TheSelectedRowsBufferIsShownAsTextAndHex)
{
    write("*IDN?\n\x01");
    ui::processEvents();
    const int last = rowCount() - 1;
    ASSERT_TRUE(ui::selectTableRowsAsUser(traceHndl, TRACE_ROWS, last, last));
    // A newline ends a line of text but is still shown as an escape, so these seven bytes give two
    // lines. The hex view keeps them on one line and shows 0A and 01 as dots.
    EXPECT_EQ(ui::textBoxLines(traceHndl, TRACE_TEXT), (Strings{"*IDN?\\n", "\\x01"}));
    EXPECT_EQ(ui::textBoxLines(traceHndl, TRACE_HEX),
              (Strings{"0000  2A 49 44 4E 3F 0A 01                             *IDN?.."}));
}

TEST_F(TracePanelTest, SaveWritesTheWholeTraceAndSaysWhenItCannot)
{
    std::string path = ::testing::TempDir() + "qdiopanel-trace.txt";
    // The sink answers the file selection with a fixed path, so Save runs without a user.
    SetFileSelectSink([path](const std::string&, const std::string&) { return path; });
    ASSERT_TRUE(ui::click(traceHndl, TRACE_SAVE));
    std::ifstream file(path);
    std::stringstream saved;
    saved << file.rdbuf();
    std::string expected;
    for (const visa::TraceRow& row : visa::trace().rowsFrom(0)) expected += visa::traceLine(row) + "\n";
    EXPECT_EQ(saved.str(), expected);
    EXPECT_FALSE(expected.empty());
    EXPECT_TRUE(popupTexts().empty());

    // The directory does not exist, so the file cannot be opened. No pop-up had appeared before,
    // so the list must now hold exactly this one message.
    SetFileSelectSink([](const std::string&, const std::string&) { return std::string("/nonexistent/t.txt"); });
    ASSERT_TRUE(ui::click(traceHndl, TRACE_SAVE));
    EXPECT_EQ(popupTexts(), (Strings{"Error writing the trace to /nonexistent/t.txt: No such file or directory"}));
}

TEST_F(TracePanelTest, ClearEmptiesTheListAndTheRing)
{
    ASSERT_GT(rowCount(), 0);
    ASSERT_TRUE(ui::click(traceHndl, TRACE_CLEAR));
    EXPECT_EQ(rowCount(), 0);
    EXPECT_TRUE(visa::trace().rowsFrom(0).empty());
    write("X");
    ui::processEvents();
    EXPECT_EQ(rowCount(), 1);
}

TEST_F(TracePanelTest, TheNewestRowStaysInViewUnlessTheUserScrolledBack)
{
    for (int i = 0; i < 60; ++i) write("M" + std::to_string(i));
    ui::processEvents();
    const int last = rowCount() - 1;
    EXPECT_EQ(ui::tableRowsInView(traceHndl, TRACE_ROWS).second, last);

    ASSERT_TRUE(ui::scrollTableAsUser(traceHndl, TRACE_ROWS, 0));
    for (int i = 0; i < 10; ++i) write("N" + std::to_string(i));
    ui::processEvents();
    EXPECT_EQ(ui::tableRowsInView(traceHndl, TRACE_ROWS).first, 0) << "scrolled back: the view stays";
    // last is an index, so the table held last + 1 rows; ten more distinct messages make last +
    // 11.
    EXPECT_EQ(rowCount(), last + 11);
}

TEST_F(TracePanelTest, RowsDroppedFromTheRingAreCounted)
{
    visa::trace().setCapacity(3);
    for (int i = 0; i < 5; ++i) write("D" + std::to_string(i));
    ui::processEvents();
    // Compared with the trace's own counter, not a fixed number, because start-up rows may be
    // dropped besides those of the five writes.
    EXPECT_EQ(text(TRACE_DROPPED), std::to_string(visa::trace().droppedRows()));
    EXPECT_NE(text(TRACE_DROPPED), "0");
}

TEST_F(TracePanelTest, TheTableHasAColumnEachAndFindLooksForwardAndBackWrappingAround)
{
    EXPECT_EQ(ui::tableHeaders(traceHndl, TRACE_ROWS),
              (Strings{"Sequence", "Start (us)", "Duration (us)", "Thread", "Session", "Repeats", "Status", "Call"}));
    for (const char* message : {"alpha", "beta", "alpha again"}) write(message);
    ui::processEvents();
    const int rows = rowCount();
    const std::string sequence = cell(rows - 1, 0);
    EXPECT_EQ(sequence, std::to_string(visa::trace().rowsFrom(0).back().sequence));
    EXPECT_EQ(cell(rows - 1, 6), "VI_SUCCESS (0x00000000)");

    struct Step {
        const char* text;
        int command;  // TRACE_FIND: Enter in the field
        int expectedRow;
        std::string found;
    };
    // With 20 rows, the three messages are at 17, 18 and 19 and the search starts from 16. ALPHA
    // finds 17 whatever its case, shown one-based as "Row 18 of 20"; Next skips beta to 19, Next
    // wraps to 17, and Previous wraps back to 19. A failed search leaves the current row alone.
    // This holds only while no start-up row contains the text.
    const Step steps[] = {
        {"ALPHA", TRACE_FIND, rows - 3, "Row " + std::to_string(rows - 2) + " of " + std::to_string(rows)},
        {"alpha", TRACE_FIND_NEXT, rows - 1, "Row " + std::to_string(rows) + " of " + std::to_string(rows)},
        {"alpha", TRACE_FIND_NEXT, rows - 3, "Row " + std::to_string(rows - 2) + " of " + std::to_string(rows)},
        {"alpha", TRACE_FIND_PREVIOUS, rows - 1, "Row " + std::to_string(rows) + " of " + std::to_string(rows)},
        {"no such call", TRACE_FIND, rows - 1, "No row has \"no such call\""},
    };
    ASSERT_TRUE(ui::selectTableRowsAsUser(traceHndl, TRACE_ROWS, rows - 4, rows - 4));
    for (const Step& step : steps) {
        if (step.command == TRACE_FIND) {
            ASSERT_TRUE(ui::typeTextAsUser(traceHndl, TRACE_FIND, step.text));
        } else {
            // Next and Previous do not type step.text, which here only labels a failure; they
            // search for what the field already holds, the ALPHA of the first step.
            ASSERT_TRUE(ui::click(traceHndl, step.command));
        }
        int current = -1;
        GetCtrlIndex(traceHndl, TRACE_ROWS, &current);
        EXPECT_EQ(current, step.expectedRow) << step.text;
        EXPECT_EQ(text(TRACE_FOUND), step.found) << step.text;
    }
    EXPECT_EQ(ui::textBoxLines(traceHndl, TRACE_TEXT), (Strings{"alpha again"})) << "the found row's buffer";
}

TEST_F(TracePanelTest, SelectedRowsAreCopiedAsTheirColumns)
{
    write("copy me");
    ui::processEvents();
    const int last = rowCount() - 1;
    ASSERT_TRUE(ui::selectTableRowsAsUser(traceHndl, TRACE_ROWS, last - 1, last));
    ASSERT_TRUE(ui::pressKeyAsUser(traceHndl, TRACE_ROWS, "Ctrl+C"));
    std::string expected;
    for (int row : {last - 1, last}) {
        // Tabs separate the columns and a newline ends each row, the last one included.
        for (int column = 0; column < kTraceColumnCount; ++column)
            expected += cell(row, column) + (column + 1 < kTraceColumnCount ? "\t" : "\n");
    }
    EXPECT_EQ(ui::clipboardText(), expected);
    EXPECT_NE(expected.find("viWrite(session="), std::string::npos) << expected;
}

// The table keeps no more rows than the ring, so a long run costs no more memory.
TEST_F(TracePanelTest, TheTableKeepsNoMoreRowsThanTheRing)
{
    visa::trace().setCapacity(100);
    for (int i = 0; i < 250; ++i) write("R" + std::to_string(i));
    ui::processEvents();
    // 250 distinct messages pass through a ring of 100 before the loop turns; the table may hold
    // one row more than the ring, but not fewer than 100.
    EXPECT_LE(rowCount(), 101);
    EXPECT_GE(rowCount(), 100);
    EXPECT_EQ(calls().back(), visa::trace().rowsFrom(0).back().call);
    EXPECT_EQ(ui::tableRowsInView(traceHndl, TRACE_ROWS).second, rowCount() - 1);
}

TEST(TraceBufferLines, TextAndHexOfABuffer)
{
    struct BufferCase {
        std::string buffer;
        Strings text, hex;
    };
    // An empty buffer gives no lines at all. The last case passes its length, 19, because the
    // literal ends in a zero byte that must count: 17 letters, a quote and the zero. Sixteen bytes
    // fill the first hex line, so the other three start at offset 0010.
    const BufferCase cases[] = {
        {"", {}, {}},
        {"0\n", {"0\\n"}, {"0000  30 0A                                            0."}},
        {std::string("ABCDEFGHIJKLMNOPQ\"\0", 19),
         {"ABCDEFGHIJKLMNOPQ\\\"\\x00"},
         {"0000  41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP",
          "0010  51 22 00                                         Q\"."}},
    };
    for (const BufferCase& c : cases) {
        EXPECT_EQ(bufferTextLines(c.buffer), c.text) << c.buffer;
        EXPECT_EQ(bufferHexLines(c.buffer), c.hex) << c.buffer;
    }
}

}  // namespace
