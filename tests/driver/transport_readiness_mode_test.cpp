// SPDX-License-Identifier: MIT
// The readiness mode of a session: set, read back, refused, and the mode a new
// session starts in.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "case_printing.h"
#include "environment_variable.h"
#include "fake_module.h"

namespace {

using drivertest::FakeModuleTest;

class ReadinessModeTest : public FakeModuleTest {
protected:
    // Opens a session through the driver's own init, where the starting mode is chosen. The reset
    // is left out so that only the tests that want it send commands. On failure the test is marked
    // failed and 0 may come back.
    ViSession init()
    {
        ViSession vi = 0;
        EXPECT_EQ(qdio_init(module.resources[0].name.c_str(), VI_TRUE, VI_FALSE, &vi), VI_SUCCESS);
        return vi;
    }
    ViInt32 modeOf(ViSession vi)
    {
        // -1 is no valid mode, so a call that succeeds without writing a result is noticed.
        ViInt32 mode = -1;
        EXPECT_EQ(qdio_getReadinessMode(vi, &mode), VI_SUCCESS);
        return mode;
    }
};

TEST_F(ReadinessModeTest, EachSessionKeepsItsOwnModeAndRefusesAnyOther)
{
    // Has to stand before the first init: a value already set on the machine would otherwise
    // decide the starting mode.
    const testsupport::EnvironmentVariable unset("QDIO_READINESS", nullptr);
    const ViSession first = init();
    const ViSession second = init();
    EXPECT_EQ(modeOf(first), QDIO_READINESS_PACED);
    ASSERT_EQ(qdio_setReadinessMode(first, QDIO_READINESS_IMMEDIATE), VI_SUCCESS);
    EXPECT_EQ(modeOf(first), QDIO_READINESS_IMMEDIATE);
    // Changing the first session must not leak into the second.
    EXPECT_EQ(modeOf(second), QDIO_READINESS_PACED);

    // 65536 and -65535 would pass a check of the low 16 bits only.
    for (ViInt32 invalid : {2, -1, 65536, -65535}) {
        EXPECT_EQ(qdio_setReadinessMode(first, invalid), VI_ERROR_PARAMETER2) << invalid;
        // A refused value leaves the mode as it was; it does not fall back to paced.
        EXPECT_EQ(modeOf(first), QDIO_READINESS_IMMEDIATE) << invalid;
    }
    // Neither 0 nor 1, and still 7 after the refused call, which shows that the result is not
    // written when the session is invalid.
    ViInt32 mode = 7;
    EXPECT_EQ(qdio_setReadinessMode(0, QDIO_READINESS_PACED), VI_ERROR_INV_SESSION);
    EXPECT_EQ(qdio_getReadinessMode(0, &mode), VI_ERROR_INV_SESSION);
    EXPECT_EQ(qdio_getReadinessMode(first, nullptr), VI_ERROR_PARAMETER2);
    EXPECT_EQ(mode, 7);
    EXPECT_EQ(qdio_close(first), VI_SUCCESS);
    EXPECT_EQ(qdio_close(second), VI_SUCCESS);
}

// One value of the variable and the mode it selects.
struct VariableCase {
    const char* value;  // nullptr: not set
    ViInt32 mode;
};

void PrintTo(const VariableCase& row, std::ostream* out) { *out << drivertest::quoted(row.value); }

class ReadinessVariableTest : public ReadinessModeTest, public ::testing::WithParamInterface<VariableCase> {};

TEST_P(ReadinessVariableTest, NamesTheModeANewSessionStartsIn)
{
    const testsupport::EnvironmentVariable variable("QDIO_READINESS", GetParam().value);
    ::testing::internal::CaptureStderr();
    // Standard error is captured around the init because that is where the variable is read.
    // Accepted values, and a variable that is not set, must not print anything.
    const ViSession vi = init();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(modeOf(vi), GetParam().mode);
    EXPECT_EQ(qdio_close(vi), VI_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Values, ReadinessVariableTest,
                         ::testing::Values(VariableCase{nullptr, QDIO_READINESS_PACED},
                                           VariableCase{"paced", QDIO_READINESS_PACED},
                                           VariableCase{"immediate", QDIO_READINESS_IMMEDIATE}));

TEST_F(ReadinessModeTest, OtherValuesOfTheVariableAreIgnoredWithOneMessage)
{
    ::testing::internal::CaptureStderr();
    // Names have to match exactly: capitals and a trailing blank are enough for a value to be
    // ignored.
    for (const char* value : {"fast", "", "IMMEDIATE", "immediate "}) {
        const testsupport::EnvironmentVariable variable("QDIO_READINESS", value);
        const ViSession vi = init();
        EXPECT_EQ(modeOf(vi), QDIO_READINESS_PACED) << drivertest::quoted(value);
        EXPECT_EQ(qdio_close(vi), VI_SUCCESS);
    }
    const std::string messages = ::testing::internal::GetCapturedStderr();
    // Four sessions were opened but only the first bad value is reported. The note that a message
    // was given therefore outlives the session that caused it.
    EXPECT_EQ(messages, "qdio: QDIO_READINESS=\"fast\" is neither \"immediate\" nor \"paced\"; ignored\n");
}

TEST_F(ReadinessModeTest, ImmediateSessionTakesItsResetWithoutSleeping)
{
    const testsupport::EnvironmentVariable variable("QDIO_READINESS", "immediate");
    ViSession vi = 0;
    // The last flag asks for a reset, so the wait, write and read steps all run during init. The
    // mode has to be set before that, or the reset would still sleep as a paced session does.
    ASSERT_EQ(qdio_init(module.resources[0].name.c_str(), VI_TRUE, VI_TRUE, &vi), VI_SUCCESS);
    EXPECT_EQ(module.messages, (std::vector<std::string>{"*RST", "*ESR?"}));
    // The fake module is ready at each first look, and immediate mode looks before it sleeps.
    EXPECT_EQ(clock.sleepCount(), 0);
    EXPECT_EQ(qdio_close(vi), VI_SUCCESS);
}

}  // namespace
