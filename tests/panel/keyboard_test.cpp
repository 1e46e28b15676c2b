// SPDX-License-Identifier: MIT
// The panels from the keyboard and at a glance: Esc and Enter, LEDs reached with Tab
// and toggled with Space, indicators that are not fields, the first control focused,
// the Direct I/O history, dimmed LEDs faded, one "not connected" look, and the main
// panel following what Direct I/O sent.
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "panel_fixture.h"

namespace {

using namespace paneltest;
namespace ui = toolkit::testing;


// Tests start with the main panel up and module 0 connected; a second module in the chassis serves
// as the one to switch to. The panels are known by global handles that are set when a panel opens,
// so a test reads a handle only after the click that opens it. Keys and clicks go in as the
// user's, and the outcome is read from the controls, the popups and the messages the module
// received.
class KeyboardTest : public StartedPanelTest {
protected:
    void openHub() { clickMain(MAIN_CONFIGURE); }
    void openChildOfHub(int command)
    {
        clickMain(MAIN_CONFIGURE);
        ui::click(configHndl, command);
    }
};

TEST_F(KeyboardTest, EscapeRunsEachChildPanelsCloseCommand)
{
    const struct {
        const char* what;
        int command;     // on the main panel
        int hubCommand;  // then on the hub, or 0
        // Pointers, because the table is filled before the panels are open: the handles get their
        // values only when a row is run.
        int* opened;
        int* parent;
    } cases[] = {
        {"connection", MAIN_INITIALIZE, 0, &initHndl, &handle},
        {"About", MAIN_ABOUT, 0, &aboutHndl, &handle},
        {"Direct I/O", MAIN_DIRECTIO, 0, &directIOHndl, &handle},
        {"status", MAIN_STATUS, 0, &statusHndl, &handle},
        {"hub", MAIN_CONFIGURE, 0, &configHndl, &handle},
        {"ports", MAIN_CONFIGURE, CONFIG_PORTS, &configPortHndl, &configHndl},
        {"registers", MAIN_CONFIGURE, CONFIG_REGISTERS, &configRegHndl, &configHndl},
        {"triggers", MAIN_CONFIGURE, CONFIG_TRIGGERS, &trigHndl, &configHndl},
        {"interrupt", MAIN_CONFIGURE, CONFIG_INTERRUPT, &interruptHndl, &configHndl},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        clickMain(row.command);
        if (row.hubCommand != 0) {
            ASSERT_TRUE(ui::click(configHndl, row.hubCommand));
        }
        // A copy is kept because closing a panel can reset the global handle; the check below must
        // ask about the panel that was open.
        const int opened = *row.opened;
        ASSERT_GT(opened, 0);
        EXPECT_TRUE(ui::pressKeyAsUser(opened, 0, "Escape"));
        EXPECT_EQ(ui::panelIdOf(opened), -1) << "still open";
        EXPECT_FALSE(ui::isDimmed(*row.parent));
        // After Esc on one of the hub's children the hub is still open. It is closed here so that
        // the next row starts from the main panel alone; for the other rows there is nothing to
        // close.
        if (ui::panelIdOf(configHndl) > 0) {
            ASSERT_TRUE(ui::click(configHndl, CONFIG_CLOSE));
        }
        EXPECT_EQ(ui::loadedPanels(), std::vector<int>{handle});
    }
    ASSERT_TRUE(ui::pressKeyAsUser(handle, 0, "Escape"));
    EXPECT_EQ(UserInterfaceQuitRequested(), 0) << "Esc on the main panel ends nothing";
}

// Three cases in turn: a control that uses Enter itself, one that does not and so passes it to the
// panel's default command, and a command button that has the focus. The traffic tells which
// command ran.
TEST_F(KeyboardTest, EnterRunsTheFocusedCommandOrThePanelsDefault)
{
    clickMain(MAIN_STATUS);
    ASSERT_GT(statusHndl, 0);
    EXPECT_EQ(ui::focusedControl(statusHndl), STATUS_POLL) << "the first control to use has the focus";
    chassis->clearTraffic();
    ASSERT_TRUE(ui::pressKeyAsUser(statusHndl, STATUS_SRE_MASK, "Return"));  // a number takes Enter itself
    EXPECT_TRUE(chassis->messages(instrHndl).empty());
    ASSERT_TRUE(ui::pressKeyAsUser(statusHndl, STATUS_POLL_TOGGLE, "Return"));  // no command: the default
    // The default command reads *STB? once and *ESR? three times. The whole list is compared, so a
    // missing or additional read fails too.
    EXPECT_EQ(chassis->messages(instrHndl), (std::vector<std::string>{"*STB?", "*ESR?", "*ESR?", "*ESR?"}));
    chassis->clearTraffic();
    ASSERT_TRUE(ui::pressKeyAsUser(statusHndl, STATUS_MASK_CLEAR, "Return"));  // the focused command
    ASSERT_FALSE(chassis->messages(instrHndl).empty());
    EXPECT_EQ(chassis->messages(instrHndl).front().rfind("*SRE 0", 0), 0u) << chassis->messages(instrHndl).front();
}

TEST_F(KeyboardTest, AModuleRowConnectsWithEnterOrADoubleClick)
{
    for (const char* way : {"Enter", "double click", "Enter on a switch"}) {
        SCOPED_TRACE(way);
        // Closing the session first means that the connection found at the end was made by this
        // turn's way.
        clickMain(MAIN_CLOSE);
        ASSERT_EQ(instrHndl, 0u);
        clickMain(MAIN_INITIALIZE);
        ASSERT_GT(initHndl, 0);
        EXPECT_EQ(ui::focusedControl(initHndl), INIT_MODULELIST);
        const std::string w = way;
        if (w == "Enter") {
            ASSERT_TRUE(ui::activateRowAsUser(initHndl, INIT_MODULELIST, 1));
        }
        if (w == "double click") {
            ASSERT_TRUE(ui::doubleClickRowAsUser(initHndl, INIT_MODULELIST, 1));
        }
        // The switch is no command, so Enter runs the panel's default, which connects the row
        // selected before.
        if (w == "Enter on a switch") {
            ASSERT_TRUE(ui::selectRowAsUser(initHndl, INIT_MODULELIST, 1));
            ASSERT_TRUE(ui::pressKeyAsUser(initHndl, INIT_RESET, "Return"));
        }
        EXPECT_EQ(initHndl, 0) << "the connection panel closed";
        // The second row is used throughout because start-up connects module 0: a connection to
        // the wrong module would show here.
        EXPECT_EQ(chassis->instrumentOfSession(instrHndl), &module(1));
        EXPECT_EQ(mainValue(MAIN_CONNECTED), 1);
    }
}

TEST_F(KeyboardTest, OutputLedsTakeTheFocusAndSpaceTogglesThem)
{
    // The direction is changed in the simulated module, and portRefresh brings it to the panel.
    // Port 2 is now an output, while port 1 serves as the input row to compare with. kLedIds is
    // indexed by row, then by bit.
    module(0).state().ports[2].output = true;
    portRefresh(false);
    const int outputLed = kLedIds[2][3];
    const int inputLed = kLedIds[1][3];

    EXPECT_TRUE(ui::inTabOrder(handle, outputLed));
    EXPECT_FALSE(ui::inTabOrder(handle, inputLed));
    EXPECT_FALSE(ui::inTabOrder(handle, kLedIds[kOvercurrentGroup][0]));
    ASSERT_TRUE(ui::pressKeyAsUser(handle, outputLed, "Space"));
    EXPECT_EQ(mainValue(outputLed), 1);
    ASSERT_TRUE(ui::pressKeyAsUser(handle, outputLed, "Space"));
    EXPECT_EQ(mainValue(outputLed), 0);
    // On an input row the key is not taken at all, and the LED keeps its value.
    EXPECT_FALSE(ui::pressKeyAsUser(handle, inputLed, "Space"));
    EXPECT_EQ(mainValue(inputLed), 0);
}

TEST_F(KeyboardTest, IndicatorsAreNotInTheTabOrder)
{
    clickMain(MAIN_STATUS);
    // The rows with true show that the check can also report a control that Tab does reach.
    const struct {
        int* panel;
        int control;
        bool reached;
    } cases[] = {
        {&handle, MAIN_SLOT, false},
        {&handle, kDirectionIds[0], false},
        {&handle, MAIN_CONNECTED, false},
        {&handle, MAIN_CONFIGURE, true},
        {&statusHndl, STATUS_STB, false},
        {&statusHndl, STATUS_ESR, false},
        {&statusHndl, STATUS_ERROR_TEXT, false},
        {&statusHndl, STATUS_PASSES, false},
        {&statusHndl, STATUS_SRE_MASK, true},
    };
    for (const auto& row : cases) EXPECT_EQ(ui::inTabOrder(*row.panel, row.control), row.reached) << row.control;
    EXPECT_NE(ui::focusedControl(handle), MAIN_SLOT);
}

TEST_F(KeyboardTest, DirectIoRecallsTheCommandsOfThisRunWithUpAndDown)
{
    clickMain(MAIN_DIRECTIO);
    // Each command is sent by the Enter that ends the typing. *CLS goes out twice in a row but is
    // recalled once, so the history holds three entries. It must be empty when this test starts,
    // as the oldest entry is expected to be *IDN?.
    for (const char* command : {"*IDN?", "*CLS", "*CLS", "SOUR:DATA:ENAB? 1"})
        ASSERT_TRUE(ui::typeTextAsUser(directIOHndl, DIRECTIO_COMMAND, command));
    ASSERT_TRUE(ui::click(directIOHndl, DIRECTIO_CANCEL));
    clickMain(MAIN_DIRECTIO);  // a new panel: the history is the run's, not the panel's
    ASSERT_GT(directIOHndl, 0);
    EXPECT_EQ(ui::focusedControl(directIOHndl), DIRECTIO_COMMAND);
    SetCtrlVal(directIOHndl, DIRECTIO_COMMAND, "*OP");  // being typed

    const auto shown = [&] { return ui::ctrlText(directIOHndl, DIRECTIO_COMMAND); };
    // Up stops at the oldest entry and Down at the unfinished text. The fourth Up therefore
    // repeats *IDN?, and the third Down brings "*OP" back, which the fourth leaves in place.
    const std::vector<std::pair<const char*, std::string>> steps = {
        {"Up", "SOUR:DATA:ENAB? 1"},   {"Up", "*CLS"},  {"Up", "*IDN?"}, {"Up", "*IDN?"}, {"Down", "*CLS"},
        {"Down", "SOUR:DATA:ENAB? 1"}, {"Down", "*OP"}, {"Down", "*OP"},
    };
    for (const auto& [key, expected] : steps) {
        ASSERT_TRUE(ui::pressKeyAsUser(directIOHndl, DIRECTIO_COMMAND, key));
        EXPECT_EQ(shown(), expected) << key;
    }
}

TEST_F(KeyboardTest, ClosingDirectIoReadsThePortDirectionsBack)
{
    // Port 3 begins as an output, so that the reset sent below has a direction to change.
    module(0).state().ports[3].output = true;
    portRefresh(false);
    ASSERT_EQ(mainText(kDirectionIds[3]), "OUTPUT");
    clickMain(MAIN_DIRECTIO);
    ASSERT_TRUE(ui::typeTextAsUser(directIOHndl, DIRECTIO_COMMAND, "*RST"));
    // After these two commands the module has port 3 as an input and port 5 as an output, while
    // the main panel still shows the earlier state.
    ASSERT_TRUE(ui::typeTextAsUser(directIOHndl, DIRECTIO_COMMAND, "SOUR:DATA:ENAB 5,ON"));
    EXPECT_EQ(mainText(kDirectionIds[3]), "OUTPUT") << "nothing changes while the panel is open";

    ASSERT_TRUE(ui::closeWindowAsUser(directIOHndl));
    EXPECT_EQ(mainText(kDirectionIds[3]), "INPUT");
    // The LEDs follow the direction: those of an input row only show a value, those of an output
    // row can be clicked.
    EXPECT_EQ(ui::ctrlMode(handle, kLedIds[3][0]), VAL_INDICATOR);
    EXPECT_EQ(mainText(kDirectionIds[5]), "OUTPUT");
    EXPECT_EQ(ui::ctrlMode(handle, kLedIds[5][0]), VAL_HOT);
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(popups().empty()) << popupTexts().front();
}

TEST_F(KeyboardTest, DimmedLedsAreFadedNotDarkened)
{
    const int led = kLedIds[0][0];
    // The colour before dimming, whatever state the LED is in.
    const int lit = ui::pixelAt(handle, led);
    DisableLEDs(0);
    const int faded = ui::pixelAt(handle, led);
    // The sum of red, green and blue, from 0 for black to 765 for white. Fading towards a light
    // background raises it; darkening would lower it.
    const auto brightness = [](int rgb) { return ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF); };
    EXPECT_GT(brightness(faded), brightness(lit)) << std::hex << lit << " -> " << faded;
}

// Indexed by port, in the same order as the first six rows of kLedIds.
const int kPortByteIds[kPortCount] = {MAIN_PORT_BYTE_0, MAIN_PORT_BYTE_1, MAIN_PORT_BYTE_2,
                                      MAIN_PORT_BYTE_3, MAIN_PORT_BYTE_4, MAIN_PORT_BYTE_5};

TEST_F(KeyboardTest, EachPortRowShowsItsByteInHexadecimal)
{
    module(0).state().ports[2].output = true;
    portRefresh(false);
    const auto byteShown = [&](int port) { return mainText(kPortByteIds[port]); };
    // Rebuilds the byte from the LEDs, with the LED of bit n at weight 2 to the power n: LEDs 7
    // and 0 give 128 + 1 = 0x81. Comparing it with the field shows that the two agree.
    const auto ledsByte = [&](int port) {
        int byte = 0;
        for (int bit = 0; bit < 8; ++bit) byte |= mainValue(kLedIds[port][bit]) << bit;
        return byte;
    };
    EXPECT_EQ(byteShown(2), "00");
    ASSERT_TRUE(ui::click(handle, kLedIds[2][7]));
    ASSERT_TRUE(ui::click(handle, kLedIds[2][0]));
    EXPECT_EQ(byteShown(2), "81") << "clicked LEDs";

    const struct {
        const char* typed;
        int byte;  // -1: refused
    } entries[] = {{"a5", 0xA5},  {"7", 0x07},
                   {"FF", 0xFF},  {"1G", 0x01},  // the field takes hex digits only: the G is not taken
                   {"123", 0x12},                // and two of them: the third is not taken
                   {"", -1},      {" 0", 0x00}};
    // Carries the last accepted byte from row to row, as a refused entry must leave it alone:
    // "123" sets 0x12, the empty entry keeps 0x12, and " 0" then sets 0x00.
    int expected = 0x81;
    for (const auto& row : entries) {
        SCOPED_TRACE(row.typed);
        clearPopups();
        ASSERT_TRUE(ui::typeTextAsUser(handle, kPortByteIds[2], row.typed));
        if (row.byte >= 0) expected = row.byte;
        EXPECT_EQ(ledsByte(2), expected);
        char text[8];
        // Two digits with a leading zero, so that 7 is expected as "07".
        std::snprintf(text, sizeof text, "%02X", expected);
        EXPECT_EQ(byteShown(2), text);
        // A refused entry brings up exactly one message. Characters the field does not take bring
        // up none, so "1G" and "123" count as accepted.
        EXPECT_EQ(popups().size(), row.byte < 0 ? 1u : 0u);
    }

    // A paste that would make more than two hex digits is refused whole, never cut.
    SetCtrlVal(handle, kPortByteIds[2], "");
    // "123" has three digits, "x" is no hex digit, and "4" would make "A34" of the "A3" already
    // there. The call returns true for refused pastes as well: it tells that the paste was made,
    // not that the text was taken.
    for (const char* pasted : {"123", "A3", "x", "4"})
        ASSERT_TRUE(ui::pasteTextAsUser(handle, kPortByteIds[2], pasted));
    EXPECT_EQ(byteShown(2), "A3") << "only the paste that fits was taken";

    EXPECT_FALSE(ui::typeTextAsUser(handle, kPortByteIds[1], "12")) << "an input row's byte is shown, not typed";
    module(0).state().ports[1].output = false;
    ASSERT_TRUE(ui::click(handle, MAIN_READ_PORTS));
    // The levels of an input port are not set by this test, so the field is compared with the LEDs
    // of its row instead of with a fixed value.
    EXPECT_EQ(byteShown(1), [&] {
        char text[8];
        std::snprintf(text, sizeof text, "%02X", ledsByte(1));
        return std::string(text);
    }()) << "a read shows its byte";
    clickMain(MAIN_CLOSE);
    EXPECT_EQ(byteShown(2), "00");
    EXPECT_TRUE(ui::isCtrlDimmed(handle, kPortByteIds[2]));
}

TEST_F(KeyboardTest, TheMainPanelNamesTheConnectedModule)
{
    // The logical address appears twice, in the resource name and after "LA". Address 9 in slot 3
    // would read "VXI0::9::INSTR   slot 3   LA 9".
    EXPECT_EQ(mainText(MAIN_MODULE_NAME), "VXI0::" + std::to_string(module(0).logicalAddress()) + "::INSTR   slot " +
                                              std::to_string(module(0).slot()) + "   LA " +
                                              std::to_string(module(0).logicalAddress()));
    // Connects the other module without closing the first session; the name must follow the
    // switch.
    clickMain(MAIN_INITIALIZE);
    ASSERT_TRUE(ui::activateRowAsUser(initHndl, INIT_MODULELIST, 1));
    EXPECT_NE(mainText(MAIN_MODULE_NAME).find("LA " + std::to_string(module(1).logicalAddress())), std::string::npos)
        << mainText(MAIN_MODULE_NAME);
    clickMain(MAIN_INITIALIZE);
    const auto rows = ui::listLabels(initHndl, INIT_MODULELIST);
    ASSERT_EQ(rows.size(), 2u);
    // The mark is a right-pointing triangle. It has to leave the first row as well as appear in
    // the second.
    EXPECT_EQ(rows[0].find("\u25B6"), std::string::npos);
    EXPECT_NE(rows[1].find("\u25B6"), std::string::npos) << "the connected module's row is marked";
    ASSERT_TRUE(ui::click(initHndl, INIT_CANCEL));
    clickMain(MAIN_CLOSE);
    EXPECT_EQ(mainText(MAIN_MODULE_NAME), "");
}

// What the main panel shows without a module, observed control by control.
std::map<std::string, int> notConnectedLookOf()
{
    // Each key names a control and a property, such as "led 2.7 dimmed", and yes/no answers are
    // stored as 1 or 0. Two looks can so be compared as whole maps, and a difference shows up
    // under its name.
    std::map<std::string, int> look;
    for (int group = 0; group < kLedGroupCount; ++group)
        for (int bit = 0; bit < 8; ++bit) {
            const std::string led = "led " + std::to_string(group) + "." + std::to_string(bit);
            look[led + " value"] = ui::ctrlValue(handle, kLedIds[group][bit]);
            look[led + " dimmed"] = ui::isCtrlDimmed(handle, kLedIds[group][bit]);
            look[led + " mode"] = ui::ctrlMode(handle, kLedIds[group][bit]);
        }
    for (int port = 0; port < kPortCount; ++port)
        look["byte " + std::to_string(port) + " mode"] = ui::ctrlMode(handle, kPortByteIds[port]);
    for (int port = 0; port < kPortCount; ++port)
        look["direction " + std::to_string(port) + " visible"] = ui::isCtrlVisible(handle, kDirectionIds[port]);
    for (int control : {MAIN_CONFIGURE, MAIN_CLOSE, MAIN_SLOT, MAIN_BIT_0, MAIN_BIT_7, MAIN_INITIALIZE, MAIN_EXIT})
        look["control " + std::to_string(control) + " dimmed"] = ui::isCtrlDimmed(handle, control);
    look["connected"] = ui::ctrlValue(handle, MAIN_CONNECTED);
    return look;
}

TEST_F(PanelTest, AFailedAutomaticConnectionLooksLikeClose)
{
    ASSERT_TRUE(startUp());
    module(0).state().ports[2].output = true;  // an output row before the close
    portRefresh(false);
    // A lit LED gives the close something to clear, beside the output row.
    SetCtrlVal(handle, kLedIds[2][2], 1);
    clickMain(MAIN_CLOSE);
    const auto afterClose = notConnectedLookOf();
    EXPECT_EQ(afterClose.at("control " + std::to_string(MAIN_BIT_0) + " dimmed"), 1)
        << "the bit headers dim with the rows";
    EXPECT_EQ(afterClose.at("control " + std::to_string(MAIN_INITIALIZE) + " dimmed"), 0);

    toolkit::testing::resetUserInterface();
    // Plain assignment would build the new recorder before destroying the old one; the explicit
    // reset keeps the two from overlapping.
    recorder.reset();  // the reset dropped its sink; a new one records again
    recorder = std::make_unique<toolkit::testing::PopupRecorder>();
    // An instrument of another kind is present, so the chassis is not empty, yet there is no
    // module to connect to.
    auto foreignOnly = std::make_unique<sim::Chassis>();
    foreignOnly->addForeignInstrument(8, 2);
    useChassis(std::move(foreignOnly));
    // No session of the replaced chassis may be carried into the second start-up.
    instrHndl = 0;
    ASSERT_TRUE(startUp());
    EXPECT_EQ(notConnectedLookOf(), afterClose);
}

}  // namespace

namespace {

using namespace paneltest;
namespace ui = toolkit::testing;

// Tab follows the rows: each output port's LEDs (bit 7 first, as drawn) and its hex
// field, port by port, then Write and Read, then the module commands, then the top row.
TEST_F(StartedPanelTest, TabFollowsTheRowsOfThePanel)
{
    // Two output ports with input rows between and after them, so that the path has to skip rows.
    for (int port : {0, 3}) module(0).state().ports[port].output = true;
    portRefresh(false);
    // The path has 31 stops: 8 LEDs and a hex field for each of two ports, 12 commands, and the
    // first LED again.
    std::vector<int> expected;
    for (int port : {0, 3}) {
        for (int bit = 7; bit >= 0; --bit) expected.push_back(kLedIds[port][bit]);
        expected.push_back(port == 0 ? MAIN_PORT_BYTE_0 : MAIN_PORT_BYTE_3);
    }
    for (int command : {MAIN_WRITE_PORTS, MAIN_READ_PORTS, MAIN_RESET, MAIN_CLOSE, MAIN_ABOUT, MAIN_DIRECTIO,
                        MAIN_STATUS, MAIN_CONFIGURE, MAIN_MONITOR, MAIN_TRACE, MAIN_INITIALIZE, MAIN_EXIT})
        expected.push_back(command);
    expected.push_back(kLedIds[0][7]);  // round again

    // The focus is set by hand so that the path does not depend on where start-up leaves it.
    ASSERT_EQ(SetActiveCtrl(handle, expected.front()), 0);
    std::vector<int> reached{ui::focusedControl(handle)};
    for (std::size_t step = 1; step < expected.size(); ++step) {
        // Tab is pressed on the control actually reached, not on the expected one, so a failure
        // shows the path a user would take. The number of steps is fixed, so a stuck focus cannot
        // loop for ever.
        ASSERT_TRUE(ui::pressKeyAsUser(handle, reached.back(), "Tab"));
        reached.push_back(ui::focusedControl(handle));
    }
    EXPECT_EQ(reached, expected);
}

// With no module nothing on the panel responds, and it looks so from the start: the
// LED rows and hex fields dimmed while the start-up's message is on the screen, the
// slot field empty.
TEST_F(PanelTest, StartWithNoModuleLooksNotConnectedFromTheStart)
{
    useChassis(std::make_unique<sim::Chassis>());
    std::vector<bool> dimmedAtTheMessage;
    // Text that differs from the expected empty field, so the check fails if no message ever came.
    std::string slotAtTheMessage = "?";
    // Installed before start-up, since the message appears during it. The first popup takes the
    // sample; later ones return at once, when the panel may have changed already.
    SetPopupSink([&](const std::string&, const std::string&) {
        if (!dimmedAtTheMessage.empty()) return;
        // The first LED of port 0, the last of port 5 and the hex fields of both stand for the
        // whole grid. The casts give the list a single element type, which the loop needs.
        for (int control :
             {kLedIds[0][0], kLedIds[5][7], static_cast<int>(MAIN_PORT_BYTE_0), static_cast<int>(MAIN_PORT_BYTE_5)})
            dimmedAtTheMessage.push_back(toolkit::testing::isCtrlDimmed(handle, control));
        slotAtTheMessage = mainText(MAIN_SLOT);
    });
    ASSERT_TRUE(startUp());
    EXPECT_EQ(instrHndl, 0u);
    EXPECT_EQ(dimmedAtTheMessage, (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(slotAtTheMessage, "");
    EXPECT_EQ(mainText(MAIN_SLOT), "");
}

TEST_F(StartedPanelTest, TheSlotFieldEmptiesOnClose)
{
    // The field must show something while connected, or the check after the close would mean
    // nothing.
    EXPECT_NE(mainText(MAIN_SLOT), "");
    clickMain(MAIN_CLOSE);
    EXPECT_EQ(mainText(MAIN_SLOT), "");
}

}  // namespace
