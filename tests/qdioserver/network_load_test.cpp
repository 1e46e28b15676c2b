// SPDX-License-Identifier: MIT
// Load over the network: 64 client processes at once on TCP with TLS and a control
// token, 56 each on a module of its own (asking "*IDN?" and writing and reading a
// port) and 8 sharing one module with the driver's exchange locking, for
// QD_LOAD_SECONDS (two minutes in the plain build): every reply right, and
// the server's resident memory growing by less than 5 MB after the first 10 seconds.
#include "load_clients.h"
#include "network_fixture.h"

namespace served {
namespace {

constexpr int kOwnModules = 56, kSharers = 8;

using NetworkLoad = NetworkChassis;

TEST_F(NetworkLoad, SixtyFourTlsClientsGetEveryReplyRightAndTheServerDoesNotGrow)
{
    std::vector<std::string> arguments = secured();
    const std::string chassisFile = folder + "/modules.json";
    ASSERT_TRUE(qdioserver::testing::writeLoopbackChassis(chassisFile, kOwnModules + 1));
    arguments[0] = "--simulate=" + chassisFile;
    startServing(arguments);
    const double seconds = std::atof(QD_LOAD_SECONDS);
    const LoadRun run = runLoad(server, address, kOwnModules, kSharers, seconds);
    expectSound(run);
    std::printf(
        "%d TLS clients, %.0f s: %ld driver calls (%.0f a second); server %ld KiB after %.0f s, %ld KiB at "
        "the end (every 10 s: %s)\n",
        kOwnModules + kSharers, seconds, run.calls, static_cast<double>(run.calls) / run.seconds, run.settledKiB,
        run.settleSeconds, run.endKiB, run.course().c_str());
    RecordProperty("calls_per_second", std::to_string(long(static_cast<double>(run.calls) / run.seconds)));
    RecordProperty("server_growth_kib", std::to_string(run.endKiB - run.settledKiB));
}

}  // namespace
}  // namespace served
