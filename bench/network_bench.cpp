// SPDX-License-Identifier: MIT
// The server's figures over TCP with TLS and tokens on loopback, each a ratio
// measured in this run: a bare gRPC echo over TLS (the floor), one viIn16 round
// trip through qdioserver over it, the driver's paced query latency through the
// server over its floor, and 64 TLS clients' total query rate (immediate
// readiness) over one client's. Where the viIn16 round trip goes is printed too:
// the echo with a token in its metadata, and the same call on the Unix socket.
#include <grpcpp/grpcpp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backend.h"
#include "bench_support.h"
#include "qdio.h"
#include "remote_backend.h"
#include "server_clients.h"
#include "server_testing.h"
#include "visa_remote.grpc.pb.h"

namespace {

constexpr int kRoundTrips = 1500;
// The floor and the call, measured in turn this many times: the machine's load
// moves both, so each ratio is of a pair measured side by side.
constexpr int kRounds = 5;
constexpr int kClients = 64;
constexpr char kToken[] = "b3nch-5e1f0a77c2";

std::string folder;

std::string fileText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool makeCredentials()
{
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=qdio-bench"
        " -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " +
        folder + "/server.key -out " + folder + "/server.pem >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    std::ofstream(folder + "/tokens") << "control " << kToken << "\n";
    std::ofstream(folder + "/client.token") << kToken << "\n";
    chmod((folder + "/tokens").c_str(), 0600);
    chmod((folder + "/client.token").c_str(), 0600);
    setenv("QDIO_SERVER_CA", (folder + "/server.pem").c_str(), 1);
    setenv("QDIO_SERVER_TOKEN_FILE", (folder + "/client.token").c_str(), 1);
    return true;
}

// A chassis of kClients modules on VXI0, at logical addresses 1 to kClients.
std::string writeChassisFile()
{
    std::string path = folder + "/modules.json";
    qdioserver::testing::writeLoopbackChassis(path, kClients);
    return path;
}

// qdioserver on an ephemeral loopback port with TLS and the token file, and a Unix
// socket beside it; the TCP port as its start message names it (0: it did not start).
int startServer(const std::string& chassisFile, pid_t* pid)
{
    const std::string errors = folder + "/server.err";
    *pid = fork();
    if (*pid == 0) {
        const std::string simulate = "--simulate=" + chassisFile, socketListen = "unix:" + folder + "/server.sock",
                          cert = folder + "/server.pem", key = folder + "/server.key", tokens = folder + "/tokens";
        std::freopen(errors.c_str(), "w", stderr);
        execl(QDIOSERVER_PROGRAM, QDIOSERVER_PROGRAM, simulate.c_str(), "--listen", "127.0.0.1:0", "--listen",
              socketListen.c_str(), "--tls-cert", cert.c_str(), "--tls-key", key.c_str(), "--token-file",
              tokens.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const std::regex serving("serving the .*[ ,]127\\.0\\.0\\.1:([0-9]+)");
    std::smatch found;
    for (int i = 0; i < 2000; ++i) {
        const std::string text = fileText(errors);
        if (std::regex_search(text, found, serving)) return std::stoi(found[1]);
        if (waitpid(*pid, nullptr, WNOHANG) == *pid) break;
        usleep(5000);
    }
    std::fprintf(stderr, "qdioserver did not start: %s\n", fileText(errors).c_str());
    kill(*pid, SIGTERM);
    waitpid(*pid, nullptr, 0);
    return 0;
}

// Median round trip of a call of viIn16's shape (four arguments) through an echo
// over TLS on loopback; with the token in the stream's metadata when `withToken`.
// `*throughBackEnd`, when given: viIn16 of the remote back end against the echo.
double echoSeconds(bool withToken, double* throughBackEnd = nullptr)
{
    grpc::SslServerCredentialsOptions options;
    options.pem_key_cert_pairs.push_back({fileText(folder + "/server.key"), fileText(folder + "/server.pem")});
    bench::EchoService service;
    grpc::ServerBuilder builder;
    int port = 0;
    builder.AddListeningPort("127.0.0.1:0", grpc::SslServerCredentials(options), &port);
    builder.RegisterService(&service);
    std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    grpc::SslCredentialsOptions clientOptions;
    clientOptions.pem_root_certs = fileText(folder + "/server.pem");
    auto channel = grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::SslCredentials(clientOptions));
    const double seconds = bench::echoRoundTripSeconds(channel, kRoundTrips, withToken ? kToken : nullptr);
    if (throughBackEnd) {
        visa::RemoteBackend remote("127.0.0.1:" + std::to_string(port));
        *throughBackEnd = bench::in16Seconds(remote, kRoundTrips);
    }
    server->Shutdown();
    return seconds;
}

// Passes every call on to another back end, counting them: the round trips a
// driver function makes over the network.
class CountingBackend final : public visa::Backend {
public:
    explicit CountingBackend(visa::Backend& inner) : inner_(inner) {}
    long calls = 0;
#define QD_COUNTED(viName, method, need, wire, ...)           \
    ViStatus method(QD_VISA_PARAMETERS(__VA_ARGS__)) override \
    {                                                         \
        ++calls;                                              \
        return inner_.method(QD_VISA_ARGUMENTS(__VA_ARGS__)); \
    }
    QD_VISA_FUNCTIONS(QD_COUNTED)
#undef QD_COUNTED

private:
    visa::Backend& inner_;
};

double ownCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// User and system time of process `pid` so far.
double cpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::atoll(field.c_str());
    return double(ticks) / double(sysconf(_SC_CLK_TCK));
}

std::string coresNamed()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line))
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown cores";
}

}  // namespace

int main(int argc, char** argv)
{
    bench::takeResultsOption(argc, argv);
    char folderTemplate[] = "/tmp/qdioserver-netbench-XXXXXX";
    if (!mkdtemp(folderTemplate)) return 1;
    folder = folderTemplate;
    if (!makeCredentials()) {
        std::fprintf(stderr, "network_bench: openssl could not make a certificate\n");
        return 1;
    }
    pid_t server = -1;
    const int port = startServer(writeChassisFile(), &server);
    if (port == 0) {
        std::system(("rm -rf " + folder).c_str());
        return 1;
    }
    const std::string address = "127.0.0.1:" + std::to_string(port), unixAddress = "unix:" + folder + "/server.sock";
    const unsigned cores = std::thread::hardware_concurrency();

    // The clients are processes forked before this one uses gRPC or the driver.
    // Each client its own connection over TLS, on a module of its own.
    const bench::QueryRate one = bench::totalQueryRate(address, 1, kClients, 3);
    constexpr double kManySeconds = 5;
    const double serverCpuBefore = cpuSeconds(server);
    const bench::QueryRate many = bench::totalQueryRate(address, kClients, kClients, kManySeconds);
    const double serverCpu = cpuSeconds(server) - serverCpuBefore;

    visa::RemoteBackend remote(address);
    std::vector<double> echoes, in16s, ratios;
    double echoCpu = 0, in16ClientCpu = 0, in16ServerCpu = 0;  // seconds over all rounds
    for (int round = 0; round < kRounds; ++round) {
        double before = ownCpuSeconds();
        echoes.push_back(echoSeconds(false));
        echoCpu += ownCpuSeconds() - before;
        before = ownCpuSeconds();
        const double serverBefore = cpuSeconds(server);
        in16s.push_back(bench::in16Seconds(remote, kRoundTrips));
        in16ClientCpu += ownCpuSeconds() - before;
        in16ServerCpu += cpuSeconds(server) - serverBefore;
        ratios.push_back(in16s.back() / echoes.back());
    }
    const double roundTrips = double(kRounds) * kRoundTrips;
    const double echo = bench::median(echoes), remoteIn16 = bench::median(in16s), ratio = bench::median(ratios);
    double backEndOverEcho = 0;
    const double echoWithToken = echoSeconds(true, &backEndOverEcho);
    visa::RemoteBackend overUnix(unixAddress);
    const double unixIn16 = bench::in16Seconds(overUnix, kRoundTrips);
    bench::reportFigure("bare gRPC echo over TLS on loopback (the floor)",
                        bench::format("%.1f us (%.1f-%.1f)", echo * 1e6,
                                      *std::min_element(echoes.begin(), echoes.end()) * 1e6,
                                      *std::max_element(echoes.begin(), echoes.end()) * 1e6));
    bench::reportFigure("  the echo with a token in its metadata", bench::format("%.1f us", echoWithToken * 1e6));
    bench::reportFigure("viIn16 through qdioserver over TCP+TLS over the echo",
                        bench::format("%.2f (%.2f-%.2f; %.1f us)", ratio,
                                      *std::min_element(ratios.begin(), ratios.end()),
                                      *std::max_element(ratios.begin(), ratios.end()), remoteIn16 * 1e6),
                        "<= 1.3", ratio <= 1.3);
    bench::reportFigure("  processor time of a round trip: the echo's (both ends), viIn16's client, server",
                        bench::format("%.0f us; %.0f us, %.0f us", echoCpu / roundTrips * 1e6,
                                      in16ClientCpu / roundTrips * 1e6, in16ServerCpu / roundTrips * 1e6));
    bench::reportFigure("  the client's share: the remote back end's viIn16 against the echo",
                        bench::format("%.1f us", backEndOverEcho * 1e6));
    bench::reportFigure("  the same viIn16 on the server's Unix socket", bench::format("%.1f us", unixIn16 * 1e6));

    visa::useBackend(&remote);
    const long long waits = bench::countWaits(
        [] { bench::driverQuerySeconds("VXI0::5::INSTR", QDIO_READINESS_PACED, 1); });
    const double pacedQuery = bench::driverQuerySeconds("VXI0::5::INSTR", QDIO_READINESS_PACED, 200);
    const double immediateQuery = bench::driverQuerySeconds("VXI0::6::INSTR", QDIO_READINESS_IMMEDIATE, 2000);
    // The VISA calls of one paced query, each a round trip to the server.
    CountingBackend counting(remote);
    visa::useBackend(&counting);
    ViSession counted = 0;
    qdio_init("VXI0::7::INSTR", VI_FALSE, VI_FALSE, &counted);
    qdio_setReadinessMode(counted, QDIO_READINESS_PACED);
    char reply[1024];
    counting.calls = 0;
    qdio_directIO(counted, "*IDN?", reply);
    const long callsPerQuery = counting.calls;
    qdio_close(counted);
    visa::useBackend(nullptr);
    const double floor = bench::floorSeconds(waits);
    const double sleepSeconds = bench::medianSleepSeconds(200);
    const double accounted = static_cast<double>(waits) * sleepSeconds +
                             static_cast<double>(callsPerQuery) * remoteIn16;
    bench::reportFigure("paced: driver query over TCP+TLS over its floor",
                        bench::format("%.3f (%.2f ms over %.0f ms)", pacedQuery / floor, pacedQuery * 1e3,
                                      floor * 1e3),
                        "<= 1.25", floor > 0 && pacedQuery / floor <= 1.25);
    bench::reportFigure(bench::format("  where it goes: %lld waits of %.2f ms, %ld calls of %.0f us", waits,
                                      sleepSeconds * 1e3, callsPerQuery, remoteIn16 * 1e6),
                        bench::format("%.2f ms, %.3f over the floor", accounted * 1e3, accounted / floor));
    bench::reportFigure("  immediate: driver query over TCP+TLS", bench::format("%.1f us", immediateQuery * 1e6));

    bench::reportFigure(bench::format("64 TLS clients' total query rate over one's (%u x %s)", cores,
                                      coresNamed().c_str()),
                        bench::format("%.1f (%.0f over %.0f queries/s; a client %.0f-%.0f)", many.total / one.total,
                                      many.total, one.total, many.slowest, many.fastest));
    // Where the 64 clients' time goes: the processor time of a query, the server's
    // and the clients' own, against the cores the run could use.
    const double queries = many.total * kManySeconds;
    bench::reportFigure("  processor time of a query: the server's, the clients'",
                        bench::format("%.0f us, %.0f us (%.1f + %.1f cores busy)", serverCpu / queries * 1e6,
                                      many.clientCpuSeconds / queries * 1e6, serverCpu / kManySeconds,
                                      many.clientCpuSeconds / kManySeconds));

    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    std::system(("rm -rf " + folder).c_str());
    return 0;
}
