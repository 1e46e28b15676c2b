// SPDX-License-Identifier: MIT
// The readiness mode in the panel: --readiness for every session it opens, shown in
// the About panel and by --visa-info, and what immediate mode saves the user.
#include <cstdlib>
#include <string>

#include "environment_variable.h"
#include "panel_fixture.h"
#include "trace.h"
#include "visa_info.h"

namespace {

using namespace paneltest;
namespace ui = toolkit::testing;

const std::string kPaced = "paced (1 ms before every register read)";
const std::string kImmediate = "immediate (as fast as the module answers)";

std::string aboutReadiness() { return ui::ctrlText(aboutHndl, ABOUT_READINESS); }

std::string visaInfoReadinessLine()
{
    const std::string report = visaInfoReport(nullptr);
    const std::string key = "Readiness mode of new sessions: ";
    const std::size_t at = report.find(key);
    if (at == std::string::npos) return "no readiness line in:\n" + report;
    return report.substr(at + key.size(), report.find('\n', at) - at - key.size());
}

struct ReadinessCase {
    const char* name;
    std::optional<ViInt32> chosen;  // --readiness
    const char* variable;           // QDIO_READINESS; nullptr: not set
    ViInt32 sessionMode;
    std::string beforeConnecting;  // --visa-info's line
    std::string aboutText;
};

void PrintTo(const ReadinessCase& row, std::ostream* out) { *out << row.name; }

class ReadinessChoiceTest : public PanelTest, public ::testing::WithParamInterface<ReadinessCase> {};

TEST_P(ReadinessChoiceTest, EverySessionWaitsInTheChosenModeAndThePanelSaysWhich)
{
    const ReadinessCase& row = GetParam();
    const testsupport::EnvironmentVariable variable("QDIO_READINESS", row.variable);
    chooseReadinessMode(row.chosen);
    EXPECT_EQ(visaInfoReadinessLine(), row.beforeConnecting);

    ASSERT_TRUE(startUp());
    ASSERT_NE(instrHndl, 0u);
    ViInt32 mode = -1;
    EXPECT_EQ(qdio_getReadinessMode(instrHndl, &mode), VI_SUCCESS);
    EXPECT_EQ(mode, row.sessionMode);
    clickMain(MAIN_ABOUT);
    ASSERT_GT(aboutHndl, 0);
    EXPECT_EQ(aboutReadiness(), row.aboutText);
    ui::click(aboutHndl, ABOUT_OK);

    // A session opened from the connection panel gets the same mode.
    clickMain(MAIN_INITIALIZE);
    ASSERT_GT(initHndl, 0);
    ASSERT_TRUE(ui::selectRowAsUser(initHndl, INIT_MODULELIST, 1));
    ASSERT_TRUE(ui::click(initHndl, INIT_CONNECT));
    ASSERT_NE(instrHndl, 0u);
    EXPECT_EQ(qdio_getReadinessMode(instrHndl, &mode), VI_SUCCESS);
    EXPECT_EQ(mode, row.sessionMode);
    EXPECT_TRUE(popupTexts().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Choices, ReadinessChoiceTest,
    ::testing::Values(ReadinessCase{"nothing_chosen", std::nullopt, nullptr, QDIO_READINESS_PACED, kPaced, kPaced},
                      ReadinessCase{"option_immediate", QDIO_READINESS_IMMEDIATE, nullptr, QDIO_READINESS_IMMEDIATE,
                                    kImmediate + ", from --readiness", kImmediate},
                      ReadinessCase{"variable_immediate", std::nullopt, "immediate", QDIO_READINESS_IMMEDIATE,
                                    kImmediate + ", from QDIO_READINESS", kImmediate},
                      ReadinessCase{"option_wins_over_variable", QDIO_READINESS_PACED, "immediate",
                                    QDIO_READINESS_PACED, kPaced + ", from --readiness", kPaced}),
    [](const ::testing::TestParamInfo<ReadinessCase>& caseInfo) { return caseInfo.param.name; });

// In immediate mode the commands that talk to a ready module wait for it not at all.
TEST_F(StartedPanelTest, ImmediateModeCommandsSleepNotAtAll)
{
    ASSERT_EQ(qdio_setReadinessMode(instrHndl, QDIO_READINESS_IMMEDIATE), VI_SUCCESS);
    module(0).state().ports[0].output = true;
    portRefresh(false);
    clickMain(MAIN_STATUS);
    ASSERT_GT(statusHndl, 0);
    chassis->clearTraffic();
    const long long sleepsBefore = clock.sleepCount();
    ASSERT_TRUE(ui::click(statusHndl, STATUS_POLL));
    ASSERT_TRUE(ui::click(statusHndl, STATUS_DONE));
    ASSERT_TRUE(ui::click(handle, MAIN_WRITE_PORTS));
    ASSERT_TRUE(ui::click(handle, MAIN_READ_PORTS));
    EXPECT_EQ(clock.sleepCount(), sleepsBefore);
    EXPECT_FALSE(chassis->messages(instrHndl).empty());
    EXPECT_TRUE(popupTexts().empty());
}

// With --server the panel's exchanges are locked, so a program sharing the module
// through the server never swaps replies with it; in process they are not.
class ExchangeLockingChoiceTest : public PanelTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ExchangeLockingChoiceTest, ThePanelsExchangesTakeTheLockOnlyWhenChosen)
{
    const bool chosen = GetParam();
    chooseExchangeLocking(chosen);
    ASSERT_TRUE(startUp());
    ASSERT_NE(instrHndl, 0u);
    visa::trace().stop();
    visa::trace().start();
    clickMain(MAIN_ABOUT);  // asks the module for its revision
    ASSERT_GT(aboutHndl, 0);
    ui::click(aboutHndl, ABOUT_OK);
    int locks = 0, unlocks = 0, writes = 0;
    for (const visa::TraceRow& row : visa::trace().rowsFrom(0)) {
        if (row.session != instrHndl) continue;
        locks += row.function == "viLock";
        unlocks += row.function == "viUnlock";
        writes += row.function == "viWrite";
    }
    visa::trace().stop();
    EXPECT_GT(writes, 0);
    // The revision query and its error check are one exchange: one lock around both.
    EXPECT_EQ(locks, chosen ? 1 : 0);
    EXPECT_EQ(unlocks, locks);
    EXPECT_TRUE(popupTexts().empty());
}

INSTANTIATE_TEST_SUITE_P(Choices, ExchangeLockingChoiceTest, ::testing::Bool());

}  // namespace
