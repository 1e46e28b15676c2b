// SPDX-License-Identifier: MIT
// Start-up, the session-dependent controls, the LED rows, the error reporter and Exit.
#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "panel_fixture.h"
#include "port_direction.h"

namespace {

using paneltest::PanelTest;
using paneltest::StartedPanelTest;
using Strings = std::vector<std::string>;
using sim::TrafficEntry;

// Ids of the controls that need an open session. The start tests use the list both ways: none may
// be dimmed after a connection, all must be dimmed without one. A failing check prints the id.
constexpr int kSessionControls[] = {69, 82, 68, 9,  10, 11, 6,   3,  4,  7,   5,
                                    84, 85, 86, 87, 88, 89, 101, 97, 98, 103, 104};

// Counts over the chassis's whole log, not since some moment, so a test after the effect of one
// action compares the count before it with the count after.
int countTraffic(const sim::Chassis& chassis, TrafficEntry::Kind kind)
{
    const auto& traffic = chassis.traffic();
    return static_cast<int>(std::count_if(traffic.begin(), traffic.end(),
                                          [kind](const TrafficEntry& entry) { return entry.kind == kind; }));
}

TEST_F(PanelTest, StartWithTwoModulesConnectsToTheFirstAndResetsIt)
{
    module(0).state().ports[4].output = true;  // undone by the reset
    module(1).state().ports[4].output = true;  // the second module is left alone

    ASSERT_TRUE(startUp());

    // Compares the instrument's address, not its type or slot, so a session opened to the second
    // module would fail here although both modules are alike.
    EXPECT_EQ(chassis->instrumentOfSession(instrHndl), &module(0));
    // The reset is proved from both ends: "*RST" is among the session's messages, and the output
    // set on port 4 above is gone from module 0 while module 1 still has its own.
    const Strings sent = chassis->messages(instrHndl);
    EXPECT_NE(std::find(sent.begin(), sent.end(), "*RST"), sent.end());
    EXPECT_FALSE(module(0).state().ports[4].output);
    EXPECT_TRUE(module(1).state().ports[4].output);
    EXPECT_EQ(deviceOpen, 1);
    EXPECT_EQ(mainValue(MAIN_CONNECTED), 1);
    EXPECT_EQ(mainValue(MAIN_SLOT), module(0).slot());
    EXPECT_EQ(mainValue(MAIN_ERROR), 0);
    // The streamed text is evaluated only when the check fails, which means there is a popup, so
    // front() is never called on an empty list.
    EXPECT_TRUE(popups().empty()) << popupTexts().front();
    for (int control : kSessionControls) EXPECT_FALSE(toolkit::testing::isCtrlDimmed(handle, control)) << control;
    EXPECT_TRUE(toolkit::testing::isVisible(handle));
}

TEST_F(PanelTest, StartShowsEachPortAsTheModuleReportsIt)
{
    // The replies are scripted because setting the ports as outputs beforehand would not do: the
    // reset during start-up would turn them back. Returning nullopt leaves every other message to
    // the module itself.
    module(0).faults().replyOverride = [](const std::string& message) -> std::optional<std::string> {
        if (message == "SOUR:DATA:ENAB? 0" || message == "SOUR:DATA:ENAB? 1") return std::string("1\n");
        return std::nullopt;
    };
    ASSERT_TRUE(startUp());

    for (int port = 0; port < kPortCount; ++port) {
        // Ports 0 and 1 are the two whose query is answered with "1"; the others report what the
        // reset left them as, inputs.
        const bool output = port < 2;
        EXPECT_EQ(mainText(kDirectionIds[port]), output ? "OUTPUT" : "INPUT") << port;
        for (int bit = 0; bit < 8; ++bit) {
            // The mode decides whether the user can operate an LED. An input's LEDs are indicators
            // but not dimmed, since they still show the port's data.
            EXPECT_EQ(toolkit::testing::ctrlMode(handle, kLedIds[port][bit]), output ? VAL_HOT : VAL_INDICATOR);
            EXPECT_FALSE(toolkit::testing::isCtrlDimmed(handle, kLedIds[port][bit]));
        }
    }
    EXPECT_TRUE(toolkit::testing::click(handle, kLedIds[0][3]));  // an output's LED toggles
    EXPECT_EQ(mainValue(kLedIds[0][3]), 1);
    EXPECT_FALSE(toolkit::testing::click(handle, kLedIds[2][3]));  // an input's does not
    EXPECT_EQ(mainValue(kLedIds[2][3]), 0);
    for (int bit = 0; bit < 8; ++bit)
        EXPECT_EQ(toolkit::testing::ctrlMode(handle, kLedIds[kOvercurrentGroup][bit]), VAL_INDICATOR);
}

// One way for start-up to end without a session, with the popups it must show.
struct FailedStart {
    const char* name;
    bool platformLibraryMissing;  // otherwise a chassis with only a foreign instrument
    // Compared whole and in order: the cause comes first, then the failed autoconnect that follows
    // from it.
    Strings messages;
};

// Test names show the case's name, not its raw bytes.
void PrintTo(const FailedStart& c, std::ostream* out) { *out << c.name; }

class FailedStartTest : public PanelTest, public ::testing::WithParamInterface<FailedStart> {
protected:
    void TearDown() override
    {
        // The library path is set through a free function and is not part of the fixture, so the
        // path of the missing-library case is replaced here before another test starts.
        visa::setPlatformLibraryPath("");
        PanelTest::TearDown();
    }
};

TEST_P(FailedStartTest, StaysUpNotConnectedAndExitEndsWithZeroWithoutClosing)
{
    if (GetParam().platformLibraryMissing) {
        // Without a backend the start turns to the platform's library, and the path names a file
        // that does not exist. The case therefore fails the same way on a machine that has a VISA
        // library installed.
        visa::useBackend(nullptr);
        visa::setPlatformLibraryPath("/nonexistent/qdiopanel-test/libvisa.so.0");
    } else {
        // Here the search itself works and finds an instrument, but not one of the modules it
        // looks for. After the move foreignOnly is null; later lines reach this chassis through
        // the fixture.
        auto foreignOnly = std::make_unique<sim::Chassis>();
        foreignOnly->addForeignInstrument(8, 2);
        useChassis(std::move(foreignOnly));
    }

    // Start-up succeeds even though the connection fails: the panel must come up so that the user
    // can read the messages and try again.
    ASSERT_TRUE(startUp());

    EXPECT_EQ(popupTexts(), GetParam().messages);
    for (const auto& popup : popups()) EXPECT_EQ(popup.title, "ERROR");
    EXPECT_EQ(instrHndl, 0u);
    EXPECT_EQ(deviceOpen, 0);
    EXPECT_EQ(mainValue(MAIN_CONNECTED), 0);
    EXPECT_EQ(mainValue(MAIN_ERROR), 1);
    for (int control : kSessionControls) EXPECT_TRUE(toolkit::testing::isCtrlDimmed(handle, control)) << control;
    // These two stay usable without a session, one to connect and one to leave.
    EXPECT_FALSE(toolkit::testing::isInputBlocked(handle, MAIN_INITIALIZE));
    EXPECT_FALSE(toolkit::testing::isInputBlocked(handle, MAIN_EXIT));

    // Removes the popups of the failed start, so that the check after the click speaks for Exit
    // alone.
    clearPopups();
    // With the library missing, the session calls do not go to a simulated chassis, so there is no
    // log to count; the 0 only fills the variable and is not compared.
    const int closesBefore = GetParam().platformLibraryMissing ? 0
                                                               : countTraffic(*chassis, TrafficEntry::Kind::Close);
    ASSERT_TRUE(toolkit::testing::click(handle, MAIN_EXIT));
    EXPECT_TRUE(popups().empty()) << "Exit without a session must not try to close one";
    if (!GetParam().platformLibraryMissing) {
        EXPECT_EQ(countTraffic(*chassis, TrafficEntry::Kind::Close), closesBefore);
    }
    // The quit request is already there, so the event loop started on the next line returns at
    // once, with the value Exit gave it.
    EXPECT_EQ(UserInterfaceQuitRequested(), 1);
    EXPECT_EQ(RunUserInterface(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, FailedStartTest,
    ::testing::Values(
        FailedStart{"NoModule", false, {"No QD7210 modules found", "Autoconnect to first QD7210R failed"}},
        FailedStart{"NoVisaLibrary",
                    true,
                    {"No usable VISA library (/nonexistent/qdiopanel-test/libvisa.so.0: not found). "
                     "Start with --simulate for the simulated chassis, or --visa-library PATH to name "
                     "the library.",
                     "Autoconnect to first QD7210R failed"}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(PanelTest, SlotThatCannotBeReadShowsOne)
{
    // The scan reads the slot too; only the read after the connection fails.
    injectFaultAt(module(0), "*RST", 1, [](sim::Faults& faults) { faults.failingAttributes.insert(VI_ATTR_SLOT); });
    ASSERT_TRUE(startUp());
    EXPECT_EQ(popupTexts(), Strings{"Error querying the slot number"});
    // 1 is what the panel falls back to when the query fails. The failure does not undo the
    // connection: the connected LED stays lit and Reset stays usable.
    EXPECT_EQ(mainValue(MAIN_SLOT), 1);
    EXPECT_EQ(mainValue(MAIN_CONNECTED), 1);
    EXPECT_FALSE(toolkit::testing::isCtrlDimmed(handle, MAIN_RESET));
}

TEST_F(StartedPanelTest, FailedDirectionQueryShowsThatPortAsInputAndGoesOn)
{
    // Set in the module behind the panel's back, after start-up and its reset, so the panel learns
    // of both outputs only from the refresh below.
    module(0).state().ports[3].output = true;
    module(0).state().ports[4].output = true;
    // Port 3 answers "1", but the error check after it reports a command error.
    auto port3Answered = std::make_shared<bool>(false);
    // The flag is shared through a pointer so that copies of this function see the same one, and
    // so that the lambda can change it without being mutable.
    module(0).faults().replyOverride = [port3Answered](const std::string& message) -> std::optional<std::string> {
        // Only notes the query and falls through, so the "1" comes from the module's own state.
        if (message == "SOUR:DATA:ENAB? 3") *port3Answered = true;
        if (message == "*ESR?" && *port3Answered) {
            *port3Answered = false;
            // 32 is bit 5 of the standard event status register. The flag was cleared first, so
            // just one check reports the error and the queries for ports 4 and 5 pass.
            return std::string("32\n");
        }
        return std::nullopt;
    };

    portRefresh(false);

    EXPECT_EQ(popupTexts(), Strings{"Error querying the port type"});
    // The module has port 3 as an output, but a direction that could not be confirmed is shown as
    // input, which also keeps its LEDs from being operated.
    EXPECT_EQ(mainText(kDirectionIds[3]), "INPUT");
    EXPECT_EQ(toolkit::testing::ctrlMode(handle, kLedIds[3][0]), VAL_INDICATOR);
    EXPECT_EQ(mainText(kDirectionIds[4]), "OUTPUT");  // the refresh went on
    // Port 5 is the last one, so its query shows that the loop ran to the end after the failure at
    // port 3.
    const Strings sent = chassis->messages(instrHndl);
    EXPECT_NE(std::find(sent.begin(), sent.end(), "SOUR:DATA:ENAB? 5"), sent.end());
}

TEST_F(StartedPanelTest, ResetRefreshSwitchesEveryPortRowOffFirst)
{
    // Lights bit 5 in all rows, the over-current row included, so that a row switched off can be
    // told from one left alone.
    for (const auto& groupIds : kLedIds) SetCtrlVal(handle, groupIds[5], 1);
    portRefresh(true);
    for (int port = 0; port < kPortCount; ++port) EXPECT_EQ(mainValue(kLedIds[port][5]), 0) << port;
    EXPECT_EQ(mainValue(kLedIds[kOvercurrentGroup][5]), 1);
}

TEST_F(StartedPanelTest, LedColoursAndRowFunctions)
{
    for (int bit = 0; bit < 8; ++bit) {
        // Colours are 0xRRGGBB: a lit port LED is green, a lit over-current LED red, and both rows
        // share the same grey when off.
        EXPECT_EQ(toolkit::testing::onColor(handle, kLedIds[0][bit]), 0x00FF00);
        EXPECT_EQ(toolkit::testing::onColor(handle, kLedIds[kOvercurrentGroup][bit]), 0xFF0000);
        EXPECT_EQ(toolkit::testing::offColor(handle, kLedIds[5][bit]), 0xA0A0A0);
        EXPECT_EQ(toolkit::testing::offColor(handle, kLedIds[kOvercurrentGroup][bit]), 0xA0A0A0);
    }
    MakeLEDControls(2);
    MakeLEDControls(6);  // the over-current row is never operable
    // Rows run from 0 to 6, so -1 and 7 lie just outside at either end; both calls must return
    // without touching an LED's mode.
    DisableLEDs(-1);
    switchOffLEDs(7);
    for (int group = 0; group < kLedGroupCount; ++group)
        for (int bit = 0; bit < 8; ++bit)
            EXPECT_EQ(toolkit::testing::ctrlMode(handle, kLedIds[group][bit]), group == 2 ? VAL_HOT : VAL_INDICATOR);
    DisableLEDs(6);
    // The id is written as a number, so this check does not depend on the kLedIds table that the
    // row functions are tested with above.
    EXPECT_TRUE(toolkit::testing::isCtrlDimmed(handle, 52));
    EnableLEDs(6);
    EXPECT_FALSE(toolkit::testing::isCtrlDimmed(handle, 52));
    EXPECT_FALSE(toolkit::testing::isCtrlDimmed(handle, 59));
}

TEST_F(StartedPanelTest, NotConnectedLookDimsAndHides)
{
    // Lit first, because an LED that was off already would pass the check below even if nothing
    // switched it off.
    SetCtrlVal(handle, kLedIds[1][1], 1);
    notConnectedLook();
    EXPECT_EQ(mainValue(MAIN_CONNECTED), 0);
    EXPECT_EQ(mainValue(kLedIds[1][1]), 0);
    EXPECT_TRUE(toolkit::testing::isCtrlDimmed(handle, kLedIds[kOvercurrentGroup][0]));
    EXPECT_TRUE(toolkit::testing::isCtrlDimmed(handle, MAIN_WRITE_PORTS));
    // The direction texts are hidden, not dimmed, since without a module there is no direction to
    // show.
    for (int directionId : kDirectionIds) EXPECT_FALSE(toolkit::testing::isCtrlVisible(handle, directionId));
}

// One call of setError: the module and the error LED before it, and the LED, the popups and the
// module's queue after it.
struct ErrorReport {
    const char* name;
    ViStatus status;
    // Oldest first: the front entry is the one that setError may read and show.
    std::vector<int> queuedErrors;
    bool errorQueueUnreadable;
    // Starts at the opposite of the expected value, so that each case has to change the LED.
    int errorLedBefore;
    int errorLedAfter;
    Strings messages;
    std::vector<int> queueAfter;
};

void PrintTo(const ErrorReport& c, std::ostream* out) { *out << c.name; }

class SetErrorTest : public StartedPanelTest, public ::testing::WithParamInterface<ErrorReport> {};

TEST_P(SetErrorTest, LightsTheErrorLedAndReadsOneQueueEntry)
{
    const ErrorReport& report = GetParam();
    for (int code : report.queuedErrors) module(0).queueError(code);
    // Set only now, because the fixture's start-up needs working reads.
    if (report.errorQueueUnreadable) module(0).faults().failReads = true;
    SetCtrlVal(handle, MAIN_ERROR, report.errorLedBefore);

    // With -113 and -222 queued, an instrument error takes -113 into a popup and leaves -222. A
    // parameter error lights the LED too but leaves the queue as it was, because the instrument
    // has nothing to say about it.
    setError(report.status);

    EXPECT_EQ(mainValue(MAIN_ERROR), report.errorLedAfter);
    EXPECT_EQ(popupTexts(), report.messages);
    module(0).faults().failReads = false;
    // Looks into the simulated module directly; asking over the session would itself take an entry
    // out of the queue.
    EXPECT_EQ(module(0).errorQueue(), report.queueAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, SetErrorTest,
    ::testing::Values(
        ErrorReport{"Success", VI_SUCCESS, {}, false, 1, 0, {}, {}},
        ErrorReport{"Warning", VI_SUCCESS_MAX_CNT, {}, false, 1, 0, {}, {}},
        ErrorReport{"ParameterErrorShowsNothing", VI_ERROR_PARAMETER2, {-113}, false, 0, 1, {}, {-113}},
        // The message exactly as the driver returns it: quotes and the reply's newline.
        ErrorReport{"InstrumentErrorShowsOneEntry",
                    QDIO_ERROR_INSTR_ERROR,
                    {-113, -222},
                    false,
                    0,
                    1,
                    {"Instrument Error : -113, \"Undefined header\"\n"},
                    {-222}},
        ErrorReport{"NotReadyWithEmptyQueue", QDIO_ERROR_NOT_READY, {}, false, 0, 1, {}, {}},
        ErrorReport{
            "UnreadableQueue", QDIO_ERROR_INSTR_ERROR, {}, true, 0, 1, {"Error querying the System Error Queue"}, {}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(StartedPanelTest, ExitClosesTheSessionAndQuitsWithZero)
{
    // A difference is checked, not a fixed number, so sessions open besides the instrument's do
    // not matter.
    const int openBefore = chassis->openSessionCount();
    ASSERT_TRUE(toolkit::testing::click(handle, MAIN_EXIT));
    EXPECT_EQ(chassis->openSessionCount(), openBefore - 1);
    EXPECT_TRUE(popups().empty());
    EXPECT_EQ(mainValue(MAIN_ERROR), 0);
    EXPECT_EQ(RunUserInterface(), 0);
}

TEST_F(StartedPanelTest, WindowCloseOfTheMainPanelIsExit)
{
    ASSERT_TRUE(toolkit::testing::closeWindowAsUser(handle));
    // Exactly one: the window's close must end the session, and must not do so twice.
    EXPECT_EQ(countTraffic(*chassis, TrafficEntry::Kind::Close), 1);
    EXPECT_EQ(UserInterfaceQuitRequested(), 1);
}

TEST_F(StartedPanelTest, ExitWhoseCloseFailsStillEndsWithZero)
{
    // A failed close is reported by popup and LED but does not hold up the exit or change its
    // code.
    module(0).faults().failClose = true;
    ASSERT_TRUE(toolkit::testing::click(handle, MAIN_EXIT));
    EXPECT_EQ(popupTexts(), Strings{"Error closing the instrument"});
    EXPECT_EQ(mainValue(MAIN_ERROR), 1);
    EXPECT_EQ(RunUserInterface(), 0);
}

TEST(ReplyToInteger, ReadsAsAtoiAndSaturates)
{
    struct Case {
        const char* reply;
        int value;
    };
    // Leading blanks and a sign are accepted and reading stops at the first other character, so
    // "\t12 3" gives 12 and "ON" gives 0. Values out of range are clamped, where atoi leaves the
    // result undefined; the last row is INT_MIN itself and just fits.
    const Case cases[] = {{"1\n", 1},
                          {"0", 0},
                          {"  +1", 1},
                          {"-7x", -7},
                          {"", 0},
                          {"ON", 0},
                          {"\t12 3", 12},
                          {"99999999999999999999", INT_MAX},
                          {"-99999999999999999999", INT_MIN},
                          {"-2147483648", INT_MIN}};
    for (const Case& c : cases) EXPECT_EQ(replyToInteger(c.reply), c.value) << '"' << c.reply << '"';
}

TEST(ResourceName, BuildsBothFormsFromTheScanLists)
{
    // The two lists are parallel: entry 0 of one holds the logical address, entry 0 of the other
    // the interface number.
    laArray[0] = 24;
    intfArray[0] = -1;  // read as unsigned 16 bits
    gpibVxiFlag = 0;
    char text[64];
    resourceNameOf(0, text, sizeof text);
    // -1 is 0xFFFF in 16 bits, hence 65535.
    EXPECT_STREQ(text, "VXI65535::24::INSTR");
    gpibVxiFlag = 1;
    intfArray[0] = 2;
    resourceNameOf(0, text, sizeof text);
    EXPECT_STREQ(text, "GPIB-VXI2::24::INSTR");
    // Eight bytes hold seven characters and the terminator, so the name is cut after "GPIB-VX" and
    // still ends properly.
    char small[8];
    resourceNameOf(0, small, sizeof small);
    EXPECT_STREQ(small, "GPIB-VX");
    // This test has no fixture, so it must itself reset the globals it wrote. The checks above are
    // EXPECTs, so this line is reached even when one fails.
    paneltest::resetPanelState();
}

}  // namespace
