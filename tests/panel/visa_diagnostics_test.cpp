// SPDX-License-Identifier: MIT
// What the panel says about the VISA library (start-up, --visa-info) and the
// start-up connection to a resource named on the command line.
#include <algorithm>
#include <string>
#include <vector>

#include "panel_fixture.h"
#include "visa_info.h"

namespace {

using paneltest::PanelTest;

// Back to the state before start-up, for the next case of a table; the reset drops
// the pop-up sink, so the recorder is made again.
class RestartablePanelTest : public PanelTest {
protected:
    void restart()
    {
        recorder.reset();  // before the new one: its end removes the sink
        paneltest::resetPanelState();
        recorder = std::make_unique<toolkit::testing::PopupRecorder>();
    }
};

class LibraryProblemTest : public RestartablePanelTest {
protected:
    void TearDown() override
    {
        visa::setPlatformLibraryPath("");
        PanelTest::TearDown();
    }
};

struct LibraryCase {
    const char* what;
    std::string path;
    std::string reason;  // the start of what the start-up message says after the path
};

// Without a usable library the first message names the reason in one line and
// says what to try; the whole report goes to stderr; the panel stays up.
TEST_F(LibraryProblemTest, StartUpNamesTheFirstReasonAndSuggestsTheWayOut)
{
    const LibraryCase cases[] = {
        {"absent", "/nonexistent/libvisa.so", "not found"},
        {"not a library", "/bin/sh", "cannot dynamically load"},
        {"lacks entry points", QD_PARTIAL_VISA_LIBRARY, "missing viFindRsrc, viFindNext"},
    };
    for (const LibraryCase& c : cases) {
        restart();
        visa::useBackend(nullptr);
        visa::setPlatformLibraryPath(c.path);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(startUp()) << c.what;
        const std::string errors = testing::internal::GetCapturedStderr();

        const std::vector<std::string> texts = popupTexts();
        ASSERT_EQ(texts.size(), 2u) << c.what;
        const std::string& first = texts[0];
        EXPECT_EQ(first.rfind("No usable VISA library (" + c.path + ": " + c.reason, 0), 0u) << first;
        EXPECT_EQ(first.find('\n'), std::string::npos) << first;
        EXPECT_NE(first.find("--simulate"), std::string::npos) << first;
        EXPECT_NE(first.find("--visa-library"), std::string::npos) << first;
        EXPECT_EQ(texts[1], "Autoconnect to first QD7210R failed");
        EXPECT_NE(errors.find("  " + c.path + ": " + c.reason), std::string::npos) << errors;
        EXPECT_NE(errors.find("VISA library: none loaded"), std::string::npos) << errors;
        EXPECT_EQ(instrHndl, 0u);
    }
}

// --visa-info on the simulated chassis lists every instrument the scan's pattern
// finds and marks the modules; attributes the implementation refuses are "not given".
TEST_F(PanelTest, VisaInfoListsEveryResourceAndMarksTheModules)
{
    bool loaded = false;
    const std::string report = visaInfoReport(&loaded);
    EXPECT_TRUE(loaded);
    EXPECT_NE(report.find("simulated chassis"), std::string::npos) << report;
    for (sim::Instrument* instrument : chassis->instruments()) {
        const bool isModule = dynamic_cast<sim::Qd7210r*>(instrument) != nullptr;
        char expected[160];
        std::snprintf(expected, sizeof expected,
                      "  %s: manufacturer id 0x%03X, model code 0x%03X, slot %d, logical address %d%s\n",
                      instrument->resourceName().c_str(), instrument->manufacturerId(), instrument->modelCode(),
                      instrument->slot(), instrument->logicalAddress(), isModule ? "  <- QD7210R" : "");
        EXPECT_NE(report.find(expected), std::string::npos) << expected << "\nin:\n" << report;
    }
    EXPECT_EQ(chassis->openSessionCount(), 0) << "everything it opened is closed again";
}

// A library whose find list never ends, under a count of 0xFFFFFFFF: the report
// stops at the driver's bound and says so; a list that does end stops the report.
TEST_F(PanelTest, VisaInfoStopsAtAnEndlessFindList)
{
    chassis->chassisFaults().findCount = 0xFFFFFFFFu;
    std::string report = visaInfoReport(nullptr);
    EXPECT_NE(report.find("the search stopped: "), std::string::npos) << report;
    chassis->chassisFaults().endlessFindList = true;
    report = visaInfoReport(nullptr);
    EXPECT_NE(report.find("the search stopped after 4096 of the 4294967295 resources the library counted"),
              std::string::npos);
    EXPECT_EQ(chassis->openSessionCount(), 0);
}

TEST_F(LibraryProblemTest, VisaInfoWithoutALibraryListsTheCandidatesAndSaysSo)
{
    visa::useBackend(nullptr);
    visa::setPlatformLibraryPath(QD_PARTIAL_VISA_LIBRARY);
    bool loaded = true;
    const std::string report = visaInfoReport(&loaded);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(report, std::string("VISA libraries tried, in order:\n  ") + QD_PARTIAL_VISA_LIBRARY + ": " +
                          visa::platformLibraryInfo().tried.at(0).outcome + "\nVISA library: none loaded\n");
    EXPECT_EQ(visa::platformLibraryInfo().tried.at(0).outcome.rfind("missing ", 0), 0u);
}

class StartupResourceTest : public RestartablePanelTest {
protected:
    void TearDown() override
    {
        setStartupResource("");
        PanelTest::TearDown();
    }
};

// --resource NAME: start-up connects to that resource, with the identity check and
// the reset, and shows its slot.
TEST_F(StartupResourceTest, ConnectsToTheNamedResourceWithIdentityCheckAndReset)
{
    sim::Qd7210r& second = module(1);
    setStartupResource(second.resourceName().c_str());
    ASSERT_TRUE(startUp());
    EXPECT_TRUE(popups().empty()) << popupTexts().at(0);
    ASSERT_NE(instrHndl, 0u);
    EXPECT_EQ(chassis->instrumentOfSession(instrHndl), &second);
    EXPECT_EQ(mainValue(MAIN_SLOT), second.slot());
    EXPECT_EQ(mainValue(MAIN_CONNECTED), 1);
    EXPECT_EQ(mainText(MAIN_MODULE_NAME), second.resourceName() + "   slot " + std::to_string(second.slot()) +
                                              "   LA " + std::to_string(second.logicalAddress()));
    const std::vector<std::string> sent = chassis->messages(instrHndl);
    EXPECT_NE(std::find(sent.begin(), sent.end(), "*RST"), sent.end());
}

struct RefusedResource {
    const char* what;
    const char* resource;
};

TEST_F(StartupResourceTest, AResourceThatIsNoModuleLeavesThePanelUnconnectedAndSaysWhich)
{
    const RefusedResource cases[] = {
        {"another maker's instrument", "VXI0::8::INSTR"},
        {"nothing there", "VXI0::99::INSTR"},
        {"not a resource name", "not a resource"},
    };
    for (const RefusedResource& c : cases) {
        restart();
        setStartupResource(c.resource);
        ASSERT_TRUE(startUp()) << c.what;
        EXPECT_EQ(instrHndl, 0u) << c.what;
        EXPECT_EQ(mainValue(MAIN_CONNECTED), 0) << c.what;
        ASSERT_FALSE(popupTexts().empty()) << c.what;
        EXPECT_EQ(popupTexts().back(), std::string("Connecting to ") + c.resource + " failed") << c.what;
        EXPECT_EQ(chassis->openSessionCount(), 1) << c.what << ": only the kept resource manager";
    }
}

}  // namespace
