// SPDX-License-Identifier: MIT
// Load: 32 client processes, each on a module of its own, asking "*IDN?" and writing
// and reading ports, and 8 more sharing one module with the driver's exchange
// locking on, for QD_LOAD_SECONDS (60 in the plain build): every reply right, no
// error, and the server's resident memory growing by less than 5 MB after the
// first 10 seconds.
#include "load_clients.h"

namespace served {
namespace {

constexpr int kOwnModules = 32, kSharers = 8;

class Load : public ServedChassis {
protected:
    void SetUp() override
    {
        ServedChassis::SetUp();
        if (HasFatalFailure()) return;
        const std::string chassisFile = folder + "/modules.json";
        ASSERT_TRUE(qdioserver::testing::writeLoopbackChassis(chassisFile, kOwnModules + 1));
        restartServing({"--simulate=" + chassisFile});
    }
};

TEST_F(Load, FortyProcessesGetEveryReplyRightAndTheServerDoesNotGrow)
{
    const double seconds = std::atof(QD_LOAD_SECONDS);
    const LoadRun run = runLoad(server, address, kOwnModules, kSharers, seconds);
    expectSound(run);
    std::printf(
        "%d processes, %.0f s: %ld driver calls (%.0f a second); server %ld KiB after %.0f s, %ld KiB at the end (every 10 s: %s)\n",
        kOwnModules + kSharers, seconds, run.calls, static_cast<double>(run.calls) / run.seconds, run.settledKiB,
        run.settleSeconds, run.endKiB, run.course().c_str());
}

}  // namespace
}  // namespace served
