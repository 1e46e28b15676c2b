// SPDX-License-Identifier: MIT
// Load: 32 client processes, each on a module of its own, asking "*IDN?" and writing
// and reading ports, and 8 more sharing one module with the driver's exchange
// locking on, for QD_LOAD_SECONDS (60 in the plain build): every reply right, no
// error, and the server's resident memory growing by less than 5 MB after the
// first 10 seconds.
#include <cstdio>
#include <fstream>

#include "qdio.h"
#include "served_fixture.h"

namespace served {
namespace {

constexpr int kOwnModules = 32, kSharers = 8, kSharedModule = kOwnModules + 1;
constexpr char kIdentityStart[] = "QUADRA DYNAMICS,QD7210R,";

double nowSeconds() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// What one client did: calls made, and the first thing that went wrong ("" none).
struct Outcome {
    long calls = 0;
    char problem[200] = {};
};

Outcome runClient(const std::string& address, int logicalAddress, bool shared, double seconds)
{
    Outcome outcome;
    visa::RemoteBackend remote(address);
    visa::useBackend(&remote);
    const std::string resource = "VXI0::" + std::to_string(logicalAddress) + "::INSTR";
    auto failed = [&](const char* step, ViStatus status) {
        std::snprintf(outcome.problem, sizeof outcome.problem, "%s on %s: 0x%08X", step, resource.c_str(),
                      unsigned(status));
        return outcome;
    };
    // The sharers' exchanges hold the module's lock from the first one, qdio_init's
    // device clear included, which another sharer's lock would refuse.
    if (shared) setenv("QDIO_EXCHANGE_LOCKING", "1", 1);
    ViSession vi = 0;
    ViStatus status = qdio_init(resource.c_str(), VI_FALSE, VI_FALSE, &vi);
    if (status < VI_SUCCESS) return failed("qdio_init", status);
    qdio_setReadinessMode(vi, QDIO_READINESS_IMMEDIATE);
    if (shared) {
        status = qdio_setExchangeLocking(vi, VI_TRUE);
    } else {
        status = qdio_configPort(vi, 0, QDIO_PORT_OUTPUT, QDIO_CLOCK_DISABLED, QDIO_CLOCK_IMMEDIATE,
                                 QDIO_POLARITY_NORMAL);
    }
    if (status < VI_SUCCESS) return failed("setting up", status);
    const double end = nowSeconds() + seconds;
    char reply[1024];
    for (int i = 0; nowSeconds() < end; ++i) {
        status = qdio_directIO(vi, "*IDN?", reply);
        if (status < VI_SUCCESS) return failed("*IDN?", status);
        if (std::strncmp(reply, kIdentityStart, sizeof kIdentityStart - 1) != 0) {
            std::snprintf(outcome.problem, sizeof outcome.problem, "*IDN? on %s answered \"%.100s\"",
                          resource.c_str(), reply);
            return outcome;
        }
        ++outcome.calls;
        if (shared) continue;
        const ViInt16 written = ViInt16((i * 37 + logicalAddress) & 0xFF);
        ViInt16 read = -1;
        status = qdio_sourceData(vi, 0, written);
        if (status >= VI_SUCCESS) status = qdio_readInstrument(vi, 2, &read);
        if (status < VI_SUCCESS) return failed("the port round trip", status);
        if (read != written) {
            std::snprintf(outcome.problem, sizeof outcome.problem, "%s: wrote 0x%02X to port 0, read 0x%02X on 2",
                          resource.c_str(), unsigned(written), unsigned(read));
            return outcome;
        }
        outcome.calls += 2;
    }
    qdio_close(vi);
    visa::useBackend(nullptr);
    return outcome;
}

class Load : public ServedChassis {
protected:
    void SetUp() override
    {
        ServedChassis::SetUp();
        kill(server, SIGKILL);
        exitStatus(server);
        const std::string chassisFile = folder + "/modules.json";
        ASSERT_TRUE(qdioserver::testing::writeLoopbackChassis(chassisFile, kSharedModule));
        startServing({"--simulate=" + chassisFile});
    }
};

TEST_F(Load, FortyProcessesGetEveryReplyRightAndTheServerDoesNotGrow)
{
    const double seconds = std::atof(QD_LOAD_SECONDS);
    int results[2];
    ASSERT_EQ(pipe(results), 0);
    std::vector<pid_t> clients;
    for (int c = 0; c < kOwnModules + kSharers; ++c) {
        const pid_t child = fork();
        if (child == 0) {
            const bool shared = c >= kOwnModules;
            const Outcome outcome = runClient(address, shared ? kSharedModule : c + 1, shared, seconds);
            (void)!write(results[1], &outcome, sizeof outcome);
            _exit(0);
        }
        clients.push_back(child);
    }
    close(results[1]);
    // The server's memory once every client is under way, and at the end.
    const auto started = Clock::now();
    const double settle = std::min(10.0, seconds / 2);
    std::this_thread::sleep_for(std::chrono::duration<double>(settle));
    const long settledKiB = residentKiB(server);
    long calls = 0;
    std::vector<std::string> problems;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        Outcome outcome;
        if (read(results[0], &outcome, sizeof outcome) != sizeof outcome) {
            problems.push_back("a client ended without a word");
            continue;
        }
        calls += outcome.calls;
        if (outcome.problem[0]) problems.push_back(outcome.problem);
    }
    const long endKiB = residentKiB(server);
    for (pid_t client : clients) EXPECT_EQ(exitStatus(client), 0);
    close(results[0]);
    EXPECT_TRUE(problems.empty()) << problems.size() << " clients failed; the first: " << problems.front();
    EXPECT_GT(calls, 0);
    if (QD_LOAD_JUDGES_MEMORY) {
        EXPECT_LT(endKiB - settledKiB, 5 * 1024) << "from " << settledKiB << " KiB to " << endKiB << " KiB";
    }
    std::printf("%zu processes, %.0f s: %ld driver calls (%.0f a second); server %ld KiB after %.0f s, %ld KiB at the end\n",
                clients.size(), seconds, calls, calls / (millisecondsSince(started) / 1000.0), settledKiB, settle,
                endKiB);
}

}  // namespace
}  // namespace served
