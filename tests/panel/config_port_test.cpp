// SPDX-License-Identifier: MIT
// The port configuration panel against the simulated module: the review rows, the
// editing controls that follow the selected port, apply, and the closing step that
// sets the main panel's directions and LED modes.
#include "config_fixture.h"

namespace paneltest {
namespace {

using sim::ClockSource;
using toolkit::testing::click;
using toolkit::testing::ctrlMode;
using toolkit::testing::listLabels;
using toolkit::testing::selectRowAsUser;
using toolkit::testing::setValueAsUser;

class ConfigPortTest : public ConfigPanelTest {
protected:
    // Changes the simulated module directly, without a message, so it has to run before `open` for
    // the panel to see it.
    void setPort(int port, bool output, bool clockEnabled, ClockSource source, bool inverted)
    {
        sim::PortSettings& settings = moduleState().ports[port];
        settings.output = output;
        settings.clockEnabled = clockEnabled;
        settings.clockSource = source;
        settings.clockInverted = inverted;
    }
    // Ports with every source, both directions and both polarities.
    void setMixedPorts()
    {
        setPort(0, false, false, ClockSource::Imm, false);
        setPort(1, true, true, ClockSource::Glob, true);
        setPort(2, false, false, ClockSource::None, false);
        setPort(3, true, true, ClockSource::Ttlt, true);
        setPort(4, false, true, ClockSource::Glob, true);
        setPort(5, true, false, ClockSource::Ttlt, false);
    }
    int open() { return openFromHub(CONFIG_PORTS, configPortHndl); }

    // The four editing controls read together, so a test can compare a port's whole state at once
    // or save it and compare later.
    struct Editors {
        // As ring values: direction 1 is output, clock 1 is enabled, source runs Immediate 0,
        // Trigin 1, Global 2, None 3, and polarity 1 is inverted.
        int direction, clock, source, polarity;
        bool operator==(const Editors& o) const
        {
            return direction == o.direction && clock == o.clock && source == o.source && polarity == o.polarity;
        }
    };
    static Editors editors(int panel)
    {
        return {value(panel, CONFIGPORT_DIRECTION), value(panel, CONFIGPORT_CLOCK), value(panel, CONFIGPORT_SOURCE),
                value(panel, CONFIGPORT_POLARITY)};
    }
};

TEST_F(ConfigPortTest, RowsShowEachPortsSettingsWithADashForImmediateAndNone)
{
    setMixedPorts();
    const int panel = open();
    // The clock column follows `clockEnabled` and not the direction: port 4 is an input with its
    // clock enabled and reads Input, Out, while port 5 is an output without it and reads Output,
    // In. The strings include the column codes, so a changed layout fails too.
    const std::vector<std::string> expected = {
        "0\033p75lInput\033p150lIn\033p220lImmediate\033p295l   -  ",
        "1\033p75lOutput\033p150lOut\033p220lGlobal\033p295lInverted",
        "2\033p75lInput\033p150lIn\033p220lNone\033p295l   -  ",
        "3\033p75lOutput\033p150lOut\033p220lTrigin\033p295lInverted",
        "4\033p75lInput\033p150lOut\033p220lGlobal\033p295lInverted",
        "5\033p75lOutput\033p150lIn\033p220lTrigin\033p295lNormal",
    };
    EXPECT_EQ(listLabels(panel, CONFIGPORT_PORTLIST), expected);
    EXPECT_EQ(index(panel, CONFIGPORT_PORTLIST), 0);
    EXPECT_EQ(popupTexts(), std::vector<std::string>{});
    EXPECT_EQ(mainValue(MAIN_ERROR), 0);

    // The same six ports as the panel's global arrays hold them. Port 4, an enabled input on
    // Global, is type 0, clock 1, source 2.
    const ViInt16 types[] = {0, 1, 0, 1, 0, 1}, clocks[] = {0, 1, 0, 1, 1, 0}, sources[] = {0, 2, 3, 1, 2, 1};
    for (int port = 0; port < kPortCount; ++port) {
        EXPECT_EQ(portTypeArray[port], types[port]) << port;
        EXPECT_EQ(clockArray[port], clocks[port]) << port;
        EXPECT_EQ(sourceArray[port], sources[port]) << port;
    }
}

// The carried value never reaches the user, as the row shows a dash for None, so it has to be
// checked in the array itself.
TEST_F(ConfigPortTest, UnreportedPolarityCarriesOverFromTheEarlierPort)
{
    setMixedPorts();
    open();
    // Port 2's source is None, so the module reports no polarity: port 1's stays.
    EXPECT_EQ(polarityArray[0], 0);
    EXPECT_EQ(polarityArray[1], 1);
    // Port 2 was set up as not inverted, so a 1 can only have come from port 1.
    EXPECT_EQ(polarityArray[2], 1);
}

// Port 0 is the one selected on opening. It is set to inverted in each case, so the source alone
// decides the dimming: Immediate and None have no polarity to edit.
TEST_F(ConfigPortTest, OpenShowsPort0AndItsPolarityDimming)
{
    struct Case {
        ClockSource port0Source;
        bool polarityDimmed;
    };
    for (const Case& c : {Case{ClockSource::Imm, true}, Case{ClockSource::Ttlt, false},
                          Case{ClockSource::Glob, false}, Case{ClockSource::None, true}}) {
        setMixedPorts();
        // Must follow `setMixedPorts`, which would put port 0 back to Immediate.
        setPort(0, true, true, c.port0Source, true);
        const int panel = open();
        EXPECT_EQ(index(panel, CONFIGPORT_PORT), 0);
        EXPECT_EQ(editors(panel).direction, 1);
        EXPECT_EQ(editors(panel).clock, 1);
        // The cast relies on `ClockSource` being numbered in the order of the ring's values.
        EXPECT_EQ(editors(panel).source, static_cast<int>(c.port0Source));
        EXPECT_EQ(dimmed(panel, CONFIGPORT_POLARITY), c.polarityDimmed) << static_cast<int>(c.port0Source);
        // Closes the panel and then the hub, because the next `open` starts from the main panel.
        click(panel, CONFIGPORT_CLOSE);
        click(configHndl, CONFIG_CLOSE);
    }
}

// Tries both directions, list to selector and selector to list. The editors must be filled from
// what the open already read, hence no messages after the traffic is cleared.
TEST_F(ConfigPortTest, HighlightedRowAndSelectorKeepInStep)
{
    setMixedPorts();
    const int panel = open();
    chassis->clearTraffic();
    ASSERT_TRUE(selectRowAsUser(panel, CONFIGPORT_PORTLIST, 4));
    EXPECT_EQ(index(panel, CONFIGPORT_PORT), 4);
    // Port 4 in the mixed setup: input, clock enabled, Global, inverted.
    EXPECT_EQ(editors(panel), (Editors{0, 1, 2, 1}));
    EXPECT_FALSE(dimmed(panel, CONFIGPORT_POLARITY));

    ASSERT_TRUE(setValueAsUser(panel, CONFIGPORT_PORT, 2));
    EXPECT_EQ(index(panel, CONFIGPORT_PORTLIST), 2);
    EXPECT_EQ(editors(panel).source, 3);
    EXPECT_TRUE(dimmed(panel, CONFIGPORT_POLARITY));
    EXPECT_FALSE(anyMessageSent());
}

// Leaves port 1 through the selector and returns through the list, so both ways of changing the
// port have to reload the editors.
TEST_F(ConfigPortTest, SelectingAnotherPortDropsAnUnappliedEdit)
{
    setMixedPorts();
    const int panel = open();
    chassis->clearTraffic();
    setValueAsUser(panel, CONFIGPORT_PORT, 1);
    const Editors port1 = editors(panel);
    // Port 1 is an output on Global, that is 1 and 2, so setting both controls to 0 makes a
    // surviving edit visible in the comparison.
    setValueAsUser(panel, CONFIGPORT_DIRECTION, 0);
    setValueAsUser(panel, CONFIGPORT_SOURCE, 0);
    setValueAsUser(panel, CONFIGPORT_PORT, 2);
    selectRowAsUser(panel, CONFIGPORT_PORTLIST, 1);
    EXPECT_EQ(editors(panel), port1);
    EXPECT_EQ(index(panel, CONFIGPORT_PORT), 1);
    EXPECT_TRUE(moduleState().ports[1].output);
    EXPECT_FALSE(anyMessageSent());
}

// Port 3 starts as an output on Trigin with its clock enabled and inverted. Two controls are
// edited; the direction is left alone and must come through the apply unchanged.
TEST_F(ConfigPortTest, ApplySendsThePortAndRewritesItsRow)
{
    setMixedPorts();
    const int panel = open();
    selectRowAsUser(panel, CONFIGPORT_PORTLIST, 3);
    setValueAsUser(panel, CONFIGPORT_SOURCE, 0);
    setValueAsUser(panel, CONFIGPORT_CLOCK, 0);
    ASSERT_TRUE(click(panel, CONFIGPORT_APPLY));

    EXPECT_EQ(moduleState().ports[3].clockSource, ClockSource::Imm);
    EXPECT_FALSE(moduleState().ports[3].clockEnabled);
    EXPECT_TRUE(moduleState().ports[3].output);
    // Immediate has no polarity, so the last column turns from Inverted to a dash.
    EXPECT_EQ(listLabels(panel, CONFIGPORT_PORTLIST)[3],
              "3\033p75lOutput\033p150lIn\033p220lImmediate\033p295l   -  ");
    // Rewriting the row must not move the highlight, or the list and the port selector would part.
    EXPECT_EQ(index(panel, CONFIGPORT_PORTLIST), 3);
    EXPECT_TRUE(dimmed(panel, CONFIGPORT_POLARITY));
    EXPECT_EQ(sourceArray[3], 0);
    EXPECT_EQ(popupTexts(), std::vector<std::string>{});
    EXPECT_EQ(mainValue(MAIN_ERROR), 0);
}

// After a refused apply the panel keeps the user's direction while the module keeps its own, and
// closing carries the user's one to the main panel.
TEST_F(ConfigPortTest, RefusedApplyKeepsTheRowAndReachesTheMainPanelOnClose)
{
    const int panel = open();
    setValueAsUser(panel, CONFIGPORT_DIRECTION, 1);
    moduleFaults().failWrites = true;
    ASSERT_TRUE(click(panel, CONFIGPORT_APPLY));
    EXPECT_EQ(popupTexts(), std::vector<std::string>{"Error configuring the Port Parameters"});
    EXPECT_EQ(mainValue(MAIN_ERROR), 1);
    // Twelve characters reach exactly to the end of the direction: one for the port, five for the
    // column code and six for Output. The remaining columns are not this test's concern.
    EXPECT_EQ(listLabels(panel, CONFIGPORT_PORTLIST)[0].substr(0, 12), "0\033p75lOutput");
    EXPECT_EQ(portTypeArray[0], 1);
    EXPECT_FALSE(moduleState().ports[0].output);

    // Lifted before closing, so the results below do not depend on how a close copes with a
    // failing module.
    moduleFaults().failWrites = false;
    click(panel, CONFIGPORT_CLOSE);
    click(configHndl, CONFIG_CLOSE);
    EXPECT_EQ(mainText(kDirectionIds[0]), "OUTPUT");
    // VAL_HOT is the mode of a control the user can operate, here the LED of an output port.
    EXPECT_EQ(ctrlMode(handle, kLedIds[0][0]), VAL_HOT);
}

TEST_F(ConfigPortTest, ClosingAfterMakingPort0AnOutputGivesOperableSwitchedOffLeds)
{
    const int panel = open();
    // Lit beforehand, so the zeros checked after closing show that the LEDs were switched off and
    // had not merely been dark all along.
    for (int bit = 0; bit < 8; ++bit) SetCtrlVal(handle, kLedIds[0][bit], 1);
    setValueAsUser(panel, CONFIGPORT_DIRECTION, 1);
    click(panel, CONFIGPORT_APPLY);
    ASSERT_TRUE(moduleState().ports[0].output);
    // The apply has just sent its messages; what is counted from here on belongs to the close.
    chassis->clearTraffic();

    click(panel, CONFIGPORT_CLOSE);
    EXPECT_FALSE(anyMessageSent()) << "closing does not query the module again";
    EXPECT_TRUE(toolkit::testing::handlesOfPanelId(PANEL_CONFIGPORT).empty());
    EXPECT_FALSE(toolkit::testing::isDimmed(configHndl));
    click(configHndl, CONFIG_CLOSE);

    // The other five ports are checked too, since the closing step sets every port's direction and
    // LED modes: they must read INPUT with indicator LEDs, which show a state but take no clicks.
    for (int port = 0; port < kPortCount; ++port) {
        const bool output = port == 0;
        EXPECT_EQ(mainText(kDirectionIds[port]), output ? "OUTPUT" : "INPUT") << port;
        for (int bit = 0; bit < 8; ++bit) {
            const int led = kLedIds[port][bit];
            EXPECT_EQ(mainValue(led), 0) << port << "." << bit;
            EXPECT_EQ(ctrlMode(handle, led), output ? VAL_HOT : VAL_INDICATOR) << port << "." << bit;
            EXPECT_FALSE(dimmed(handle, led)) << port << "." << bit;
        }
    }
    // Tries the mode in practice: the LED was 0, and one click has to turn it to 1.
    EXPECT_TRUE(click(handle, kLedIds[0][3])) << "an output port's LED takes a click";
    EXPECT_EQ(mainValue(kLedIds[0][3]), 1);
}

TEST_F(ConfigPortTest, FailedOpenKeepsThePortsReadBeforeTheFailure)
{
    // All ports are outputs, so a 1 in `portTypeArray` marks a port that was read and a 0 one that
    // was not stored.
    for (int port = 0; port < kPortCount; ++port) setPort(port, true, true, ClockSource::Glob, true);
    sim::Faults& faults = moduleFaults();
    // Used as a trigger, not to replace a reply: the first query about port 3 switches read
    // failures on, and the empty result supplies no reply of its own. The lambda refers to the
    // same `Faults` object that stores it.
    faults.replyOverride = [&faults](const std::string& message) -> std::optional<std::string> {
        if (message == "SOUR:DATA:ENAB? 3") faults.failReads = true;
        return std::nullopt;
    };
    const int panel = open();
    EXPECT_EQ(popupTexts().back(), "Error querying the Port Parameters");
    EXPECT_FALSE(toolkit::testing::isVisible(panel));
    EXPECT_FALSE(toolkit::testing::isDimmed(configHndl));
    // Ports 0 to 2 were read before the fault and keep their 1. Port 3 failed at its query, and 4
    // and 5 do not show the module's setting either.
    const ViInt16 expectedTypes[] = {1, 1, 1, 0, 0, 0};
    for (int port = 0; port < kPortCount; ++port) EXPECT_EQ(portTypeArray[port], expectedTypes[port]) << port;
}

}  // namespace
}  // namespace paneltest
