// SPDX-License-Identifier: MIT
// The interrupt configuration panel against the simulated module.
#include "config_fixture.h"

namespace paneltest {
namespace {

using sim::InterruptSource;
using toolkit::testing::click;
using toolkit::testing::setValueAsUser;

class ConfigInterruptTest : public ConfigPanelTest {
protected:
    // Starts from the main panel each time, so a test that opens twice must first close both this
    // panel and the hub; otherwise the main panel is still dimmed and the click on Configure
    // fails.
    int open() { return openFromHub(CONFIG_INTERRUPT, interruptHndl); }
    // Writes the simulated state directly, without a message. Call it before `open`, which is when
    // the panel reads the module. Exactly one of the two edge filters ends up on.
    void setInterrupt(InterruptSource source, int port, bool rising)
    {
        moduleState().interruptSource = source;
        moduleState().interruptPort = port;
        moduleState().interruptPositive = rising;
        moduleState().interruptNegative = !rising;
    }
};

TEST_F(ConfigInterruptTest, OpenShowsSourceAndEdge)
{
    struct Case {
        InterruptSource source;
        int port;
        bool rising;
        // `shownSource` is the ring value: the port number for Ext, 6 for Glob, 7 for None.
        // `shownEdge` is 0 for rising and 1 for falling.
        int shownSource, shownEdge;
        bool edgeDimmed;
    };
    // The None row is set to falling but expects edge 0, dimmed: a source without an edge does not
    // show the module's filter. Ext on port 3, falling, gives 3 and 1.
    for (const Case& c :
         {Case{InterruptSource::None, 0, false, 7, 0, true}, Case{InterruptSource::Ext, 3, false, 3, 1, false},
          Case{InterruptSource::Glob, 0, true, 6, 0, false}, Case{InterruptSource::Ext, 5, true, 5, 0, false}}) {
        setInterrupt(c.source, c.port, c.rising);
        const int panel = open();
        EXPECT_EQ(value(panel, INTERRUPT_SOURCE), c.shownSource);
        EXPECT_EQ(value(panel, INTERRUPT_EDGE), c.shownEdge) << c.shownSource;
        EXPECT_EQ(dimmed(panel, INTERRUPT_EDGE), c.edgeDimmed) << c.shownSource;
        EXPECT_EQ(popupTexts(), std::vector<std::string>{});
        // Both panels are closed so that the next pass can open them again and read the new state.
        click(panel, INTERRUPT_CANCEL);
        click(configHndl, CONFIG_CLOSE);
    }
}

TEST_F(ConfigInterruptTest, ApplyingNoneDimsTheEdgeAndDisablesTheInterrupt)
{
    setInterrupt(InterruptSource::Ext, 2, true);
    const int panel = open();
    // Without this, an edge control dimmed from the start would satisfy the check after Apply.
    ASSERT_FALSE(dimmed(panel, INTERRUPT_EDGE));
    setValueAsUser(panel, INTERRUPT_SOURCE, 7);
    // The result is deliberately left unchecked, so the test holds whether or not the edge still
    // takes input once None is picked.
    setValueAsUser(panel, INTERRUPT_EDGE, 1);
    ASSERT_TRUE(click(panel, INTERRUPT_APPLY));
    EXPECT_TRUE(dimmed(panel, INTERRUPT_EDGE));
    EXPECT_EQ(moduleState().interruptSource, InterruptSource::None);
    EXPECT_EQ(popupTexts(), std::vector<std::string>{});
}

TEST_F(ConfigInterruptTest, ApplyingAnExternalFallingSource)
{
    // The edge control takes input only while the shown source has an edge.
    setInterrupt(InterruptSource::Glob, 0, true);
    const int panel = open();
    // Source first, then edge. Ring value 4 must be split into the source Ext and port 4 on its
    // way to the module.
    ASSERT_TRUE(setValueAsUser(panel, INTERRUPT_SOURCE, 4));
    ASSERT_TRUE(setValueAsUser(panel, INTERRUPT_EDGE, 1));
    ASSERT_TRUE(click(panel, INTERRUPT_APPLY));
    EXPECT_FALSE(dimmed(panel, INTERRUPT_EDGE));
    EXPECT_EQ(moduleState().interruptSource, InterruptSource::Ext);
    EXPECT_EQ(moduleState().interruptPort, 4);
    EXPECT_TRUE(moduleState().interruptNegative);
    EXPECT_EQ(mainValue(MAIN_ERROR), 0);
}

// Falling, rising, falling from the module's reset state: each apply leaves one
// transition filter on, and the panel opened again shows the edge applied.
TEST_F(ConfigInterruptTest, EdgeRoundTripFallingRisingFalling)
{
    // Guards the starting point: with rising already on, the first pass has a real change to make.
    ASSERT_TRUE(moduleState().interruptPositive);
    ASSERT_FALSE(moduleState().interruptNegative);
    // A source with an edge, so that the edge control takes input from the start.
    moduleState().interruptSource = InterruptSource::Ext;
    moduleState().interruptPort = 3;
    // Edge 1 leaves the reset state, 0 returns to it and 1 leaves it again, so a filter that is
    // switched on but never off is caught in either direction.
    for (int edge : {1, 0, 1}) {
        int panel = open();
        ASSERT_TRUE(setValueAsUser(panel, INTERRUPT_SOURCE, 3));
        ASSERT_TRUE(setValueAsUser(panel, INTERRUPT_EDGE, edge));
        ASSERT_TRUE(click(panel, INTERRUPT_APPLY));
        EXPECT_EQ(moduleState().interruptPositive, edge == 0) << edge;
        EXPECT_EQ(moduleState().interruptNegative, edge == 1) << edge;
        click(panel, INTERRUPT_CANCEL);
        click(configHndl, CONFIG_CLOSE);
        // The old handle went with the closed panel. The new panel has to get its edge from the
        // module, not from controls left as the user set them.
        panel = open();
        EXPECT_EQ(value(panel, INTERRUPT_EDGE), edge);
        EXPECT_EQ(value(panel, INTERRUPT_SOURCE), 3);
        click(panel, INTERRUPT_CANCEL);
        click(configHndl, CONFIG_CLOSE);
    }
    EXPECT_EQ(popupTexts(), std::vector<std::string>{});
    EXPECT_EQ(mainValue(MAIN_ERROR), 0);
}

TEST_F(ConfigInterruptTest, ClosingWithoutApplyingLeavesTheModuleAlone)
{
    setInterrupt(InterruptSource::Ext, 3, false);
    const int panel = open();
    // Opening queries the module, so the traffic is cleared here and only messages from the edit
    // and the cancel can count.
    chassis->clearTraffic();
    // 6 is Global, which differs from the module's Ext on port 3, so an edit that slipped through
    // would show in the state below.
    setValueAsUser(panel, INTERRUPT_SOURCE, 6);
    ASSERT_TRUE(click(panel, INTERRUPT_CANCEL));
    EXPECT_FALSE(anyMessageSent());
    EXPECT_EQ(moduleState().interruptSource, InterruptSource::Ext);
    EXPECT_EQ(moduleState().interruptPort, 3);
    EXPECT_FALSE(toolkit::testing::isDimmed(configHndl));
}

TEST_F(ConfigInterruptTest, RefusedApplyKeepsTheUsersValues)
{
    const int panel = open();
    setValueAsUser(panel, INTERRUPT_SOURCE, 1);
    // Set after the open, whose own queries would otherwise fail. The choice must survive the
    // refusal so the user can apply it again.
    moduleFaults().failWrites = true;
    click(panel, INTERRUPT_APPLY);
    EXPECT_EQ(popupTexts(), std::vector<std::string>{"Error configuring the Interrupt Parameters"});
    EXPECT_EQ(mainValue(MAIN_ERROR), 1);
    EXPECT_EQ(value(panel, INTERRUPT_SOURCE), 1);
}

}  // namespace
}  // namespace paneltest
