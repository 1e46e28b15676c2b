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

class TracePanelTest : public StartedPanelTest {
protected:
    void SetUp() override
    {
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
        SetFileSelectSink(nullptr);
        visa::trace().setRowListener(nullptr);
        visa::trace().stop();
        StartedPanelTest::TearDown();
    }

    Strings rows() const { return ui::listLabels(traceHndl, TRACE_ROWS); }
    // The call column of each row in the list.
    Strings calls() const
    {
        Strings result;
        for (const std::string& label : rows()) result.push_back(label.substr(label.rfind("\033p600l") + 6));
        return result;
    }
    std::string text(int control) const
    {
        char value[64] = "";
        GetCtrlVal(traceHndl, control, value, sizeof value);
        return value;
    }
    void readResponseRegister(int times = 1, ViSession session = 0)
    {
        ViUInt16 value = 0;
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
    write("*OPC?");
    readResponseRegister();
    ui::processEvents();
    const std::size_t count = rows().size();
    readResponseRegister(4);
    ui::processEvents();
    ASSERT_EQ(rows().size(), count);
    EXPECT_NE(rows().back().find("\033p310lx5\033p360l"), std::string::npos) << rows().back();
}

TEST_F(TracePanelTest, PauseHoldsTheViewAndResumeCatchesUp)
{
    const std::size_t count = rows().size();
    ASSERT_TRUE(ui::click(traceHndl, TRACE_PAUSE));
    EXPECT_EQ(ui::labelText(traceHndl, TRACE_PAUSE), "Resume");
    write("A");
    write("B");
    ui::processEvents();
    EXPECT_EQ(rows().size(), count);
    ASSERT_TRUE(ui::click(traceHndl, TRACE_PAUSE));
    EXPECT_EQ(ui::labelText(traceHndl, TRACE_PAUSE), "Pause");
    ASSERT_EQ(rows().size(), count + 2);
    EXPECT_NE(calls()[count].find("\"A\""), std::string::npos);
    EXPECT_NE(calls()[count + 1].find("\"B\""), std::string::npos);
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
        EXPECT_FALSE(expected.empty()) << "filter " << c.filter;
    }
}

TEST_F(TracePanelTest, TheSelectedRowsBufferIsShownAsTextAndHex)
{
    write("*IDN?\n\x01");
    ui::processEvents();
    const int last = static_cast<int>(rows().size()) - 1;
    ASSERT_TRUE(ui::selectRowAsUser(traceHndl, TRACE_ROWS, last));
    EXPECT_EQ(ui::textBoxLines(traceHndl, TRACE_TEXT), (Strings{"*IDN?\\n", "\\x01"}));
    EXPECT_EQ(ui::textBoxLines(traceHndl, TRACE_HEX),
              (Strings{"0000  2A 49 44 4E 3F 0A 01                             *IDN?.."}));
}

TEST_F(TracePanelTest, SaveWritesTheWholeTraceAndSaysWhenItCannot)
{
    const std::string path = ::testing::TempDir() + "qdiopanel-trace.txt";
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

    SetFileSelectSink([](const std::string&, const std::string&) { return std::string("/nonexistent/t.txt"); });
    ASSERT_TRUE(ui::click(traceHndl, TRACE_SAVE));
    EXPECT_EQ(popupTexts(), (Strings{"Error writing the trace to /nonexistent/t.txt"}));
}

TEST_F(TracePanelTest, ClearEmptiesTheListAndTheRing)
{
    ASSERT_FALSE(rows().empty());
    ASSERT_TRUE(ui::click(traceHndl, TRACE_CLEAR));
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(visa::trace().rowsFrom(0).empty());
    write("X");
    ui::processEvents();
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(TracePanelTest, TheNewestRowStaysInViewUnlessTheUserScrolledBack)
{
    for (int i = 0; i < 60; ++i) write("M" + std::to_string(i));
    ui::processEvents();
    const int last = static_cast<int>(rows().size()) - 1;
    EXPECT_EQ(ui::listRowsInView(traceHndl, TRACE_ROWS).second, last);

    ASSERT_TRUE(ui::scrollListAsUser(traceHndl, TRACE_ROWS, 0));
    for (int i = 0; i < 10; ++i) write("N" + std::to_string(i));
    ui::processEvents();
    EXPECT_EQ(ui::listRowsInView(traceHndl, TRACE_ROWS).first, 0) << "scrolled back: the view stays";
}

TEST_F(TracePanelTest, RowsDroppedFromTheRingAreCounted)
{
    visa::trace().setCapacity(3);
    for (int i = 0; i < 5; ++i) write("D" + std::to_string(i));
    ui::processEvents();
    EXPECT_EQ(text(TRACE_DROPPED), std::to_string(visa::trace().droppedRows()));
    EXPECT_NE(text(TRACE_DROPPED), "0");
}

TEST(TraceBufferLines, TextAndHexOfABuffer)
{
    struct BufferCase {
        std::string buffer;
        Strings text, hex;
    };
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
