// SPDX-License-Identifier: MIT
// Programs in different processes sharing one served module through libqdio: with
// exchange locking on (QDIO_EXCHANGE_LOCKING=1) every reply reaches the program
// that asked for it.
#include <cstdlib>
#include <cstring>
#include <string>

#include "qdio.h"
#include "served_fixture.h"
#include "visa.h"
#include "backend_in_use.h"

namespace served {
namespace {

using ExchangeLocking = ServedChassis;

// One program: its own connection to the server, and `rounds` calls whose
// replies it can check. The exit status counts the calls that went wrong.
int runProgram(const std::string& address, bool asksIdentity, int rounds)
{
    visa::RemoteBackend backend(address);
    backend.setReportsToStderr(false);
    const testsupport::BackendInUse backendInUse(&backend);
    ViSession vi = 0;
    if (qdio_init("VXI0::24::INSTR", VI_TRUE, VI_FALSE, &vi) != VI_SUCCESS) return 100;
    int wrong = 0;
    for (int round = 0; round < rounds; ++round) {
        if (asksIdentity) {
            char driver[16] = "", instrument[1024] = "";
            if (qdio_revision_query(vi, driver, instrument) != VI_SUCCESS || std::strchr(instrument, '.') == nullptr)
                ++wrong;
        } else {
            ViInt16 complete = 0;
            if (qdio_getOperComplete(vi, &complete) != VI_SUCCESS || complete != 1) ++wrong;
        }
    }
    qdio_close(vi);
    return wrong > 99 ? 99 : wrong;
}

TEST_F(ExchangeLocking, ProgramsInTwoProcessesEachGetTheirOwnReplies)
{
    ASSERT_EQ(setenv("QDIO_EXCHANGE_LOCKING", "1", 1), 0);
    ASSERT_EQ(setenv("QDIO_READINESS", "immediate", 1), 0);
    pid_t programs[2];
    for (int index = 0; index < 2; ++index) {
        programs[index] = fork();
        if (programs[index] == 0) _exit(runProgram(address, index == 0, 150));
    }
    unsetenv("QDIO_EXCHANGE_LOCKING");
    unsetenv("QDIO_READINESS");
    for (pid_t program : programs) EXPECT_EQ(exitStatus(program, 60), 0) << fileText(errorFile);
}

}  // namespace
}  // namespace served
