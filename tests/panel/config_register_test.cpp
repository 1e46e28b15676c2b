// SPDX-License-Identifier: MIT
// The register configuration panel against the simulated module.
#include "config_fixture.h"

namespace paneltest {
namespace {

using sim::RegisterSource;
using toolkit::testing::click;
using toolkit::testing::listLabels;
using toolkit::testing::selectRowAsUser;
using toolkit::testing::setValueAsUser;

// Checks the register panel by comparing three views of one port: the simulated module's state,
// the per-port caches and the controls and rows of the panel. A test puts the module's registers
// in place first and then calls open(), which goes through the hub, because the panel takes the
// values from the module as it opens. After that, selecting a port works from the cached values,
// and only Apply writes to the module. The port's output flag decides which register side is
// meant, so it has to be set before setRegister is called.
class ConfigRegisterTest : public ConfigPanelTest {
protected:
    // The register side the module uses is the one of the port's direction.
    void setRegister(int port, RegisterSource source, bool inverted)
    {
        // The reference matters: both assignments must land in the module's own settings and not
        // in a copy. The direction is read at the time of the call, so switching the port
        // afterwards leaves the value on the side no longer in use.
        sim::PortSettings& settings = moduleState().ports[port];
        (settings.output ? settings.outputRegisterSource : settings.inputRegisterSource) = source;
        (settings.output ? settings.outputRegisterInverted : settings.inputRegisterInverted) = inverted;
    }
    void setMixedRegisters()
    {
        // Must come before setRegister(4, ...), or External would be stored on port 4's input side
        // and the panel would read another value for it.
        moduleState().ports[4].output = true;
        setRegister(0, RegisterSource::Imm, false);
        setRegister(1, RegisterSource::Ext, true);
        setRegister(2, RegisterSource::Glob, true);
        setRegister(3, RegisterSource::None, false);
        setRegister(4, RegisterSource::Ext, false);
        setRegister(5, RegisterSource::Ttlt, true);
    }
    int open() { return openFromHub(CONFIG_REGISTERS, configRegHndl); }
};

TEST_F(ConfigRegisterTest, RowsShowExternalWithItsPolarityAndADashForNone)
{
    setMixedRegisters();
    const int panel = open();
    // The escape codes set the columns at 120 and 245. Immediate and None have no polarity, so
    // ports 0 and 3 show a dash there.
    const std::vector<std::string> expected = {
        "0\033p120lImmediate\033p245l   -  ", "1\033p120lExternal\033p245lInverted",
        "2\033p120lGlobal\033p245lInverted",  "3\033p120lNone\033p245l   -  ",
        "4\033p120lExternal\033p245lNormal",  "5\033p120lTrigin\033p245lInverted",
    };
    EXPECT_EQ(listLabels(panel, CONFIGREG_PORTLIST), expected);
    EXPECT_EQ(popupTexts(), std::vector<std::string>{});
    // Port 0 is shown: its source is Immediate, so the polarity control is dimmed.
    EXPECT_EQ(index(panel, CONFIGREG_PORTLIST), 0);
    EXPECT_EQ(value(panel, CONFIGREG_SOURCE), 0);
    EXPECT_TRUE(dimmed(panel, CONFIGREG_POLARITY));
    // Port 3's None reports no polarity: port 2's carries over.
    EXPECT_EQ(polarityArray[2], 1);
    EXPECT_EQ(polarityArray[3], 1);
}

TEST_F(ConfigRegisterTest, SelectingAPortSetsTheEditorsAndPolarityDimming)
{
    setMixedRegisters();
    const int panel = open();
    chassis->clearTraffic();
    // One selected port with the numbers its editors must show: source 0 is Immediate, 1 Trigin, 2
    // Global, 3 None and 4 External.
    struct Case {
        int port, source, polarity;
        bool polarityDimmed;
    };
    // Port 3 expects polarity 1 although it was set up as not inverted, because the cache carries
    // over port 2's value. Port 0 comes last, so its dimming is checked after a port with a usable
    // polarity.
    for (const Case& c : {Case{1, 4, 1, false}, Case{3, 3, 1, true}, Case{5, 1, 1, false}, Case{0, 0, 0, true}}) {
        ASSERT_TRUE(selectRowAsUser(panel, CONFIGREG_PORTLIST, c.port));
        EXPECT_EQ(index(panel, CONFIGREG_PORT), c.port);
        EXPECT_EQ(value(panel, CONFIGREG_SOURCE), c.source) << c.port;
        EXPECT_EQ(value(panel, CONFIGREG_POLARITY), c.polarity) << c.port;
        EXPECT_EQ(dimmed(panel, CONFIGREG_POLARITY), c.polarityDimmed) << c.port;
    }
    // The link works the other way too: changing the port number moves the highlight in the list.
    ASSERT_TRUE(setValueAsUser(panel, CONFIGREG_PORT, 5));
    EXPECT_EQ(index(panel, CONFIGREG_PORTLIST), 5);
    EXPECT_EQ(value(panel, CONFIGREG_SOURCE), 1);
    // The traffic was cleared after opening, so this covers just the selections: they must be
    // served from the caches without asking the module.
    EXPECT_FALSE(anyMessageSent());
}

TEST_F(ConfigRegisterTest, ApplySendsOnePortOnItsDirectionsSide)
{
    setMixedRegisters();
    const int panel = open();
    // Port 4 is the one output in the mixed setup, so the checks below look at the output pair of
    // fields.
    selectRowAsUser(panel, CONFIGREG_PORTLIST, 4);
    setValueAsUser(panel, CONFIGREG_SOURCE, 2);
    setValueAsUser(panel, CONFIGREG_POLARITY, 1);
    ASSERT_TRUE(click(panel, CONFIGREG_APPLY));
    EXPECT_EQ(moduleState().ports[4].outputRegisterSource, RegisterSource::Glob);
    EXPECT_TRUE(moduleState().ports[4].outputRegisterInverted);
    EXPECT_EQ(listLabels(panel, CONFIGREG_PORTLIST)[4], "4\033p120lGlobal\033p245lInverted");
    EXPECT_FALSE(dimmed(panel, CONFIGREG_POLARITY));
    EXPECT_EQ(popupTexts(), std::vector<std::string>{});

    // The polarity control still holds 1 from the first apply. None must win over it, giving a
    // dash in the row and a dimmed control.
    setValueAsUser(panel, CONFIGREG_SOURCE, 3);
    click(panel, CONFIGREG_APPLY);
    EXPECT_EQ(moduleState().ports[4].outputRegisterSource, RegisterSource::None);
    EXPECT_EQ(listLabels(panel, CONFIGREG_PORTLIST)[4], "4\033p120lNone\033p245l   -  ");
    EXPECT_TRUE(dimmed(panel, CONFIGREG_POLARITY));
}

TEST_F(ConfigRegisterTest, RefusedApplyKeepsTheNewRow)
{
    const int panel = open();
    selectRowAsUser(panel, CONFIGREG_PORTLIST, 2);
    setValueAsUser(panel, CONFIGREG_SOURCE, 4);
    // Set after opening, so that the fault hits the apply and not the reading of the registers.
    moduleFaults().failWrites = true;
    click(panel, CONFIGREG_APPLY);
    EXPECT_EQ(popupTexts(), std::vector<std::string>{"Error configuring the Register Parameters"});
    EXPECT_EQ(mainValue(MAIN_ERROR), 1);
    EXPECT_EQ(listLabels(panel, CONFIGREG_PORTLIST)[2], "2\033p120lExternal\033p245lNormal");
    // The cache and the row keep the user's External while the module still has Immediate: a
    // refused apply does not roll the panel back.
    EXPECT_EQ(sourceArray[2], 4);
    EXPECT_EQ(moduleState().ports[2].inputRegisterSource, RegisterSource::Imm);
}

TEST_F(ConfigRegisterTest, ClosingLeavesTheMainPanelAsItWas)
{
    // The module's port is switched without telling the main panel. If closing reread the ports,
    // the direction text and the LED mode compared below could change.
    moduleState().ports[1].output = true;
    SetCtrlVal(handle, kLedIds[1][2], 1);
    const std::string direction1 = mainText(kDirectionIds[1]);
    const int mode1 = toolkit::testing::ctrlMode(handle, kLedIds[1][2]);
    const int panel = open();
    click(panel, CONFIGREG_CLOSE);
    // The hub is dimmed while its child panel is open and has to be usable again before its own
    // Close can be clicked.
    EXPECT_FALSE(toolkit::testing::isDimmed(configHndl));
    click(configHndl, CONFIG_CLOSE);
    EXPECT_EQ(mainText(kDirectionIds[1]), direction1);
    EXPECT_EQ(toolkit::testing::ctrlMode(handle, kLedIds[1][2]), mode1);
    EXPECT_EQ(mainValue(kLedIds[1][2]), 1);
}

}  // namespace
}  // namespace paneltest
