// SPDX-License-Identifier: MIT
// The server's figures, each a ratio measured in this run: a bare gRPC echo on a
// Unix socket (the floor), one viIn16 round trip through qdioserver over it, the
// in-process back end beside it, the "*IDN?" rate through the remote library, the
// driver's query latency through the server (immediate readiness: over in
// process; paced: over its floor), 32 clients' total query rate over one client's,
// and qdiocapture --server's sample rate.
#include <dlfcn.h>
#include <grpcpp/grpcpp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backend.h"
#include "bench_support.h"
#include "chassis.h"
#include "qdio.h"
#include "remote_backend.h"
#include "server_clients.h"
#include "server_testing.h"
#include "visa_remote.grpc.pb.h"

namespace {

constexpr int kRoundTrips = 5000;
constexpr int kModules = 32;

std::string folder;

// A chassis of 32 modules on VXI0, at logical addresses 1 to 32, each with the loopback.
std::string writeChassisFile()
{
    std::string path = folder + "/modules.json";
    qdioserver::testing::writeLoopbackChassis(path, kModules);
    return path;
}

pid_t startServer(const std::string& socketPath, const std::string& chassisFile)
{
    const pid_t pid = qdioserver::testing::startServer(
        QDIOSERVER_PROGRAM, {"--simulate=" + chassisFile, "--listen", "unix:" + socketPath}, "/dev/null");
    qdioserver::testing::waitUntilAnswers(socketPath);
    return pid;
}

// The floor, on the same kind of socket as the server's.
double echoSeconds()
{
    const std::string address = "unix:" + folder + "/echo.sock";
    bench::EchoService service;
    grpc::ServerBuilder builder;
    builder.AddListeningPort(address, grpc::InsecureServerCredentials());
    builder.RegisterService(&service);
    std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    const double seconds = bench::echoRoundTripSeconds(
        grpc::CreateChannel(address, grpc::InsecureChannelCredentials()), kRoundTrips);
    server->Shutdown();
    return seconds;
}

// "*IDN?" written and its reply read, through the loadable remote library.
double identityQueriesPerSecond(const std::string& address)
{
    setenv("QDIO_SERVER", address.c_str(), 1);
    void* library = dlopen(QD_REMOTE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) return 0;
    auto openRM = reinterpret_cast<ViStatus (*)(ViSession*)>(dlsym(library, "viOpenDefaultRM"));
    auto open = reinterpret_cast<ViStatus (*)(ViSession, const char*, ViAccessMode, ViUInt32, ViSession*)>(
        dlsym(library, "viOpen"));
    auto write = reinterpret_cast<ViStatus (*)(ViSession, const unsigned char*, ViUInt32, ViUInt32*)>(
        dlsym(library, "viWrite"));
    auto read = reinterpret_cast<ViStatus (*)(ViSession, unsigned char*, ViUInt32, ViUInt32*)>(
        dlsym(library, "viRead"));
    auto close = reinterpret_cast<ViStatus (*)(ViObject)>(dlsym(library, "viClose"));
    ViSession rm = 0, vi = 0;
    openRM(&rm);
    open(rm, "VXI0::2::INSTR", VI_NULL, 0, &vi);
    unsigned char reply[256];
    ViUInt32 count = 0;
    const double started = bench::nowSeconds();
    constexpr int kQueries = 3000;
    for (int i = 0; i < kQueries; ++i) {
        write(vi, reinterpret_cast<const unsigned char*>("*IDN?"), 5, &count);
        read(vi, reply, sizeof reply, &count);
    }
    const double rate = kQueries / (bench::nowSeconds() - started);
    close(rm);
    return rate;
}

struct CaptureFigures {
    double rate = 0;          // samples/s
    double longestGapMs = 0;  // between two samples in a row
};

// qdiocapture --server's own account: "N samples in T s (R samples/s), C changes, longest gap G ms".
CaptureFigures captureFigures(const std::string& address)
{
    const std::string command = std::string(QDIOCAPTURE_PROGRAM) + " --server=" + address +
                                " --resource VXI0::3::INSTR --duration 2 -o /dev/null --format csv 2>&1";
    std::FILE* output = popen(command.c_str(), "r");
    CaptureFigures figures;
    if (!output) return figures;
    char line[512];
    while (std::fgets(line, sizeof line, output)) {
        const char* at = std::strstr(line, "samples/s");
        const char* open = std::strrchr(line, '(');
        const char* gap = std::strstr(line, "longest gap ");
        if (at && open) figures.rate = std::atof(open + 1);
        if (gap) figures.longestGapMs = std::atof(gap + std::strlen("longest gap "));
    }
    pclose(output);
    return figures;
}

}  // namespace

int main(int argc, char** argv)
{
    bench::takeResultsOption(argc, argv);
    char folderTemplate[] = "/tmp/qdioserver-bench-XXXXXX";
    if (!mkdtemp(folderTemplate)) return 1;
    folder = folderTemplate;
    const std::string socketPath = folder + "/server.sock", address = "unix:" + socketPath;
    const std::string chassisFile = writeChassisFile();
    const pid_t server = startServer(socketPath, chassisFile);
    const unsigned cores = std::thread::hardware_concurrency();

    // The clients are processes forked before this one uses gRPC or the driver.
    const double one = bench::totalQueryRate(address, 1, kModules, 3).total;
    const double many = bench::totalQueryRate(address, kModules, kModules, 3).total;

    const double echo = echoSeconds();
    visa::RemoteBackend remote(address);
    const double remoteIn16 = bench::in16Seconds(remote, kRoundTrips);
    std::string error;
    std::unique_ptr<sim::Chassis> local = sim::loadChassisFile(chassisFile, &error);
    const double localIn16 = bench::in16Seconds(*local, kRoundTrips);
    bench::reportFigure("bare gRPC echo on a Unix socket (the floor)", bench::format("%.1f us", echo * 1e6));
    bench::reportFigure("viIn16 through qdioserver over the echo",
                        bench::format("%.2f (%.1f us)", remoteIn16 / echo, remoteIn16 * 1e6), "<= 1.3",
                        remoteIn16 / echo <= 1.3);
    bench::reportFigure("viIn16 in process (simulated chassis)", bench::format("%.2f us", localIn16 * 1e6));
    bench::reportFigure("*IDN? write + read through the remote library",
                        bench::format("%.0f queries/s", identityQueriesPerSecond(address)));

    visa::useBackend(local.get());
    const double localQuery = bench::driverQuerySeconds("VXI0::4::INSTR", QDIO_READINESS_IMMEDIATE, 2000);
    visa::useBackend(&remote);
    const double remoteQuery = bench::driverQuerySeconds("VXI0::4::INSTR", QDIO_READINESS_IMMEDIATE, 2000);
    bench::reportFigure("immediate: driver query through the server over in process",
                        bench::format("%.1f (%.1f us over %.1f us)", remoteQuery / localQuery, remoteQuery * 1e6,
                                      localQuery * 1e6));

    long long waits = bench::countWaits([] { bench::driverQuerySeconds("VXI0::5::INSTR", QDIO_READINESS_PACED, 1); });
    const double pacedQuery = bench::driverQuerySeconds("VXI0::5::INSTR", QDIO_READINESS_PACED, 200);
    const double floor = bench::floorSeconds(waits);
    bench::reportFigure("paced: driver query through the server over its floor",
                        bench::format("%.3f (%.2f ms over %.0f ms)", pacedQuery / floor, pacedQuery * 1e3,
                                      floor * 1e3),
                        "<= 1.15", floor > 0 && pacedQuery / floor <= 1.15);
    // How much of that is the operating system's: its 1 ms sleep's own overshoot.
    bench::printOverFloor(pacedQuery, waits, bench::medianSleepSeconds(200));
    visa::useBackend(nullptr);

    bench::reportFigure(bench::format("32 clients' total query rate over one client's (%u cores)", cores),
                        bench::format("%.1f (%.0f over %.0f queries/s)", many / one, many, one), ">= 8",
                        many / one >= 8);

    // Beside the rate (a mean, as a user's capture gives it): a sample's mean time
    // over the echo's median round trip, which the few round trips a busy machine
    // holds up for milliseconds raise far above the calls' usual cost, and the
    // longest of them.
    const CaptureFigures capture = captureFigures(address);
    bench::reportFigure("qdiocapture --server samples per second",
                        bench::format("%.0f (a sample %.2f x the echo, longest gap %.1f ms)", capture.rate,
                                      capture.rate > 0 ? 1 / (capture.rate * echo) : 0.0, capture.longestGapMs),
                        ">= 10000", capture.rate >= 10000);

    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    std::system(("rm -rf " + folder).c_str());
    return 0;
}
