// SPDX-License-Identifier: MIT
// The About panel: revisions shown, closed by a click, the main panel blocked meanwhile.
#include <optional>
#include <string>
#include <vector>

#include "panel_fixture.h"

namespace {

using namespace paneltest;
namespace ui = toolkit::testing;

// Opens the About panel from the main panel of a started fixture and checks what it shows and how
// it closes. Each test first sets up the simulated module behind the panel's session, then clicks
// MAIN_ABOUT and reads the texts through aboutHndl. While About is open the main panel must be
// dimmed and take no input; once it closes, both must be undone. A click that closes it is
// followed by processEvents() before the result is checked.
class AboutTest : public StartedPanelTest {
protected:
    // Looked up from instrHndl at each call, so it needs the session the panel opened at its
    // start.
    sim::Instrument& connectedModule() { return *chassis->instrumentOfSession(instrHndl); }
    std::string aboutText(int control) const { return ui::ctrlText(aboutHndl, control); }
    // Asks the toolkit for panels with this id instead of trusting aboutHndl, so a panel left
    // behind after the handle was zeroed would still count as open.
    bool aboutOpen() const { return !ui::handlesOfPanelId(PANEL_ABOUT).empty(); }
};

TEST_F(AboutTest, ShowsTheRevisionsOfDriverVisaAndFirmware)
{
    // Only the identification query is overridden; nullopt lets the module answer the rest itself.
    // ABOUT_INSTR_REV must then show just the fourth comma-separated field, F.02.03, without the
    // newline.
    connectedModule().faults().replyOverride = [](const std::string& message) -> std::optional<std::string> {
        if (message == "*IDN?") return std::string("QDYNE,QD7210R,4711,F.02.03\n");
        return std::nullopt;
    };
    clickMain(MAIN_ABOUT);
    ASSERT_GT(aboutHndl, 0);
    EXPECT_TRUE(ui::isVisible(aboutHndl));
    EXPECT_TRUE(popupTexts().empty());
    EXPECT_EQ(aboutText(ABOUT_DRIVER_REV), "1.4");
    EXPECT_EQ(aboutText(ABOUT_VISA_REV), "VISA 1.0");
    EXPECT_EQ(aboutText(ABOUT_NA_TEXT), "NOT AVAILABLE");
    EXPECT_EQ(aboutText(ABOUT_INSTR_REV), "F.02.03");
    EXPECT_EQ(mainValue(MAIN_ERROR), 0);
    EXPECT_TRUE(ui::isInputBlocked(handle, MAIN_RESET));
    EXPECT_FALSE(ui::click(handle, MAIN_CLOSE)) << "the main panel takes no input";
    EXPECT_NE(instrHndl, 0u);
}

// The VISA lines: which library (here the simulated chassis in process) and what
// the implementation says of itself, as its resource manager answers.
TEST_F(AboutTest, ShowsTheVisaLibraryAndImplementation)
{
    ViSession manager = 0;
    ASSERT_EQ(chassis->openDefaultRM(&manager), VI_SUCCESS);
    char name[VI_FIND_BUFLEN] = "";
    const std::string expectedName = chassis->getAttribute(manager, VI_ATTR_RSRC_MANF_NAME, name) >= VI_SUCCESS
                                         ? name
                                         : "not given";
    // Closed before the sessions are counted, so the test's own manager can't hide one that the
    // panel leaves open.
    chassis->close(manager);
    const int openBefore = chassis->openSessionCount();

    clickMain(MAIN_ABOUT);
    ASSERT_GT(aboutHndl, 0);
    EXPECT_EQ(aboutText(ABOUT_VISA_LIBRARY), "none: the simulated chassis in this program");
    // rfind from position 0 tests for a prefix: the version number after it is left open.
    EXPECT_EQ(aboutText(ABOUT_VISA_IMPLEMENTATION).rfind(expectedName + ", version ", 0), 0u)
        << aboutText(ABOUT_VISA_IMPLEMENTATION);
    EXPECT_EQ(chassis->openSessionCount(), openBefore) << "the resource manager asked is closed again";
}

TEST_F(AboutTest, FailedQueryLeavesThePanelOpenUntilOneClick)
{
    connectedModule().faults().failReads = true;
    clickMain(MAIN_ABOUT);
    ASSERT_GT(aboutHndl, 0);
    // An assertion, because back() on an empty list is undefined.
    ASSERT_FALSE(popupTexts().empty());
    EXPECT_EQ(popupTexts().back(), "Error querying revision information");
    EXPECT_EQ(mainValue(MAIN_ERROR), 1);
    EXPECT_TRUE(ui::isVisible(aboutHndl));
    EXPECT_EQ(aboutText(ABOUT_DRIVER_REV), "");
    EXPECT_EQ(aboutText(ABOUT_INSTR_REV), "");
    EXPECT_TRUE(ui::isDimmed(handle));

    EXPECT_TRUE(ui::leftClickPanel(aboutHndl));
    ui::processEvents();
    EXPECT_FALSE(aboutOpen());
    EXPECT_EQ(aboutHndl, 0);
    EXPECT_FALSE(ui::isDimmed(handle));
}

struct AboutClose {
    const char* name;
    bool (*close)(int panel);
};
const AboutClose kAboutCloses[] = {
    {"ClickOnThePanel", [](int panel) { return ui::leftClickPanel(panel); }},
    {"ClickOnAText", [](int panel) { return ui::click(panel, ABOUT_INSTR_REV); }},
    {"OkCommand", [](int panel) { return ui::click(panel, ABOUT_OK); }},
    {"WindowClose", [](int panel) { return ui::closeWindowAsUser(panel); }},
};

TEST_F(AboutTest, EveryWayOfClosingGivesTheMainPanelBack)
{
    for (const AboutClose& way : kAboutCloses) {
        SCOPED_TRACE(way.name);
        clickMain(MAIN_ABOUT);
        ASSERT_GT(aboutHndl, 0);
        ASSERT_TRUE(ui::isDimmed(handle));
        // The return value is not checked; the panel's state afterwards decides. The next round
        // opens About again from the same main panel.
        way.close(aboutHndl);
        ui::processEvents();
        EXPECT_FALSE(aboutOpen());
        EXPECT_FALSE(ui::isDimmed(handle));
        EXPECT_FALSE(ui::isInputBlocked(handle, MAIN_RESET));
    }
    EXPECT_TRUE(popupTexts().empty());
}

}  // namespace
