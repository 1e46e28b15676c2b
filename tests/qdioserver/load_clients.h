// SPDX-License-Identifier: MIT
// A load of client processes on one server: each its own connection (forked before
// the test's process touches gRPC), on a module of its own, writing and reading a
// port beside "*IDN?", or several sharing one module with the driver's exchange
// locking on. The run gathers every client's calls and the first thing each found
// wrong, and the server's resident memory once all are under way and at the end.
#pragma once

#include <poll.h>

#include <cstdio>
#include <fstream>

#include "backend_in_use.h"
#include "qdio.h"
#include "served_fixture.h"
#include "server_testing.h"

namespace served {

constexpr char kIdentityStart[] = "QUADRA DYNAMICS,QD7210R,";

inline double nowSeconds() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

inline long residentKiB(pid_t pid)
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

inline Outcome runClient(const std::string& address, int logicalAddress, bool shared, double seconds)
{
    Outcome outcome;
    visa::RemoteBackend remote(address);
    const testsupport::BackendInUse backendInUse(&remote);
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
    return outcome;
}

struct LoadRun {
    long calls = 0;
    double seconds = 0;  // from the first fork to the last client's word
    std::vector<std::string> problems;
    double settleSeconds = 0;
    long settledKiB = 0, endKiB = 0;
    std::vector<long> samplesKiB;  // from the settled one, every 10 s
    std::string course() const
    {
        std::string text;
        for (long kib : samplesKiB) text += (text.empty() ? "" : " ") + std::to_string(kib);
        return text + " KiB";
    }
};

// `ownModules` clients on modules 1 to ownModules and `sharers` on module
// ownModules + 1, for `seconds`, against `server` at `address`.
inline LoadRun runLoad(pid_t server, const std::string& address, int ownModules, int sharers, double seconds)
{
    LoadRun run;
    int results[2];
    if (pipe(results) != 0) {
        run.problems.push_back("no pipe");
        return run;
    }
    const auto started = Clock::now();
    std::vector<pid_t> clients;
    for (int c = 0; c < ownModules + sharers; ++c) {
        const pid_t child = fork();
        if (child == 0) {
            const bool shared = c >= ownModules;
            const Outcome outcome = runClient(address, shared ? ownModules + 1 : c + 1, shared, seconds);
            (void)!write(results[1], &outcome, sizeof outcome);
            _exit(0);
        }
        clients.push_back(child);
    }
    close(results[1]);
    // The server's memory once every client is under way, and at the end.
    run.settleSeconds = std::min(10.0, seconds / 2);
    std::this_thread::sleep_for(std::chrono::duration<double>(run.settleSeconds));
    run.settledKiB = residentKiB(server);
    run.samplesKiB.push_back(run.settledKiB);
    auto lastSample = Clock::now();
    for (std::size_t i = 0; i < clients.size();) {
        // The memory every 10 s until the clients have all answered, to show its course.
        pollfd answer{results[0], POLLIN, 0};
        if (poll(&answer, 1, 1000) == 0) {
            if (millisecondsSince(lastSample) >= 10'000) {
                run.samplesKiB.push_back(residentKiB(server));
                lastSample = Clock::now();
            }
            continue;
        }
        ++i;
        Outcome outcome;
        if (read(results[0], &outcome, sizeof outcome) != sizeof outcome) {
            run.problems.push_back("a client ended without a word");
            continue;
        }
        run.calls += outcome.calls;
        if (outcome.problem[0]) run.problems.push_back(outcome.problem);
    }
    run.seconds = static_cast<double>(millisecondsSince(started)) / 1000.0;
    run.endKiB = residentKiB(server);
    for (pid_t client : clients)
        if (exitStatus(client) != 0) run.problems.push_back("a client process failed");
    close(results[0]);
    return run;
}

// What every load must show: no client found anything wrong, calls were made, and
// (where the build judges memory) the server's resident memory grew by less than
// 5 MB once all were under way.
inline void expectSound(const LoadRun& run)
{
    EXPECT_TRUE(run.problems.empty()) << run.problems.size()
                                      << " clients failed; the first: " << run.problems.front();
    EXPECT_GT(run.calls, 0);
    if (QD_LOAD_JUDGES_MEMORY) {
        EXPECT_LT(run.endKiB - run.settledKiB, 5 * 1024)
            << "from " << run.settledKiB << " KiB to " << run.endKiB << " KiB; every 10 s: " << run.course();
    }
}

}  // namespace served
