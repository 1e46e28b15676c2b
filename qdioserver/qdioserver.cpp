// SPDX-License-Identifier: MIT
// qdioserver: one VISA back end (the simulated chassis, or the platform's VISA
// library and with it a real chassis) served to any number of programs over gRPC,
// on a Unix socket. SIGINT and SIGTERM end it cleanly: the clients' calls answer
// VI_ERROR_CONN_LOST and the socket file goes. SIGHUP reads the token file and the
// TLS certificate and key again, keeping every client.
#include <absl/synchronization/mutex.h>
#include <dlfcn.h>
#include <malloc.h>
#include <grpcpp/grpcpp.h>
#include <grpcpp/server_posix.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "access.h"
#include "backend.h"
#include "calls.h"
#include "chassis.h"
#include "control.h"
#include "listener.h"
#include "remote_address.h"
#include "remote_wire.h"
#include "service.h"
#include "tls.h"
#include "trace.h"
#include "viconstants.h"

#define QD_DEFAULT_PORT_TEXT "4890"

namespace {

static_assert(visa::remote::kDefaultTcpPort == 4890, "the help text names the default port");

constexpr int kRefused = 2;  // exit status of a refused command line

struct Options {
    bool simulate = false;
    std::string chassisFile;
    std::string visaLibrary;
    std::vector<std::string> listen;  // none: the default socket
    std::string traceFile;
    std::string tlsCert, tlsKey, tokenFile;
    bool insecure = false;
};

enum class Value { None, Required, Optional };

struct OptionRow {
    const char* name;
    Value value;
    const char* valueName;
    const char* help;
    void (*apply)(Options&, const std::string&);
};

const OptionRow kOptions[] = {
    {"--simulate", Value::Optional, "[=FILE]",
     "serve the built-in simulated chassis, or the one described\n"
     "in the JSON file FILE: one chassis for every client",
     [](Options& o, const std::string& v) { o.simulate = true, o.chassisFile = v; }},
    {"--visa-library", Value::Required, "PATH", "serve this VISA shared library (default: the platform's)",
     [](Options& o, const std::string& v) { o.visaLibrary = v; }},
    {"--listen", Value::Required, "ADDRESS",
     "listen on unix:PATH, or on TCP at HOST:PORT or [IPV6]:PORT\n"
     "(port " QD_DEFAULT_PORT_TEXT " when none is named), instead of the default\n"
     "socket; may be given more than once",
     [](Options& o, const std::string& v) { o.listen.push_back(v); }},
    {"--tls-cert", Value::Required, "FILE", "the server's certificate chain (PEM) for TCP",
     [](Options& o, const std::string& v) { o.tlsCert = v; }},
    {"--tls-key", Value::Required, "FILE", "the private key (PEM) of that certificate",
     [](Options& o, const std::string& v) { o.tlsKey = v; }},
    {"--token-file", Value::Required, "FILE",
     "the tokens TCP clients present, lines 'control TOKEN' or\n"
     "'observe TOKEN'; readable by its owner alone",
     [](Options& o, const std::string& v) { o.tokenFile = v; }},
    {"--insecure", Value::None, nullptr, "TCP without TLS and without tokens, on loopback addresses only",
     [](Options& o, const std::string&) { o.insecure = true; }},
    {"--trace", Value::Required, "FILE|-", "append a line per VISA call of every client to FILE",
     [](Options& o, const std::string& v) { o.traceFile = v; }},
    {"--help", Value::None, nullptr, "show this text and exit", nullptr},
    {"--version", Value::None, nullptr, "show the version and exit", nullptr},
};

std::string usage()
{
    std::string text =
        "Usage: qdioserver [OPTION]...\n"
        "Serves one VISA back end to many programs (the qdio-remote library, --server).\n"
        "Default socket: " +
        visa::remote::defaultSocketPath() +
        "\n"
        "Default TCP port: " QD_DEFAULT_PORT_TEXT "\n\n";
    constexpr std::size_t kHelpColumn = 24;
    for (const OptionRow& row : kOptions) {
        std::string head = std::string("  ") + row.name;
        if (row.valueName) head += (row.value == Value::Optional ? "" : " ") + std::string(row.valueName);
        head.resize(std::max(head.size() + 1, kHelpColumn), ' ');
        std::string help = row.help;
        for (std::size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1))
            help.insert(at + 1, kHelpColumn, ' ');
        text += head + help + "\n";
    }
    return text;
}

enum class Outcome { Run, Help, Version, Refused };

Outcome parse(int argc, char** argv, Options* options, std::string* message)
{
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const std::size_t equals = word.find('=');
        const bool inlineValue = word.rfind("--", 0) == 0 && equals != std::string::npos;
        const std::string name = inlineValue ? word.substr(0, equals) : word;
        const OptionRow* row = nullptr;
        for (const OptionRow& candidate : kOptions)
            if (name == candidate.name) row = &candidate;
        if (!row) return *message = "unknown option '" + word + "'", Outcome::Refused;
        if (name == "--help") return Outcome::Help;
        if (name == "--version") return Outcome::Version;
        if (row->value == Value::None) {
            if (inlineValue) return *message = name + " takes no value", Outcome::Refused;
            row->apply(*options, "");
            continue;
        }
        std::string value;
        if (row->value == Value::Optional) {
            value = inlineValue ? word.substr(equals + 1) : "";
            if (inlineValue && value.empty()) return *message = name + "= needs a file name", Outcome::Refused;
        } else if (inlineValue) {
            value = word.substr(equals + 1);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            return *message = name + " needs a " + row->valueName, Outcome::Refused;
        }
        if (row->value == Value::Required && value.empty())
            return *message = name + " needs a non-empty " + row->valueName, Outcome::Refused;
        row->apply(*options, value);
    }
    if (options->simulate && !options->visaLibrary.empty())
        return *message = "--simulate and --visa-library exclude each other", Outcome::Refused;
    return Outcome::Run;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "qdioserver: %s\n", message.c_str());
    return 1;
}

// The platform library as the clients are told of it; "" with `error` when there is
// none, or when it is the remote library itself (it would serve itself).
std::string describePlatformLibrary(std::string* error)
{
    const visa::PlatformLibraryInfo info = visa::platformLibraryInfo();
    if (!info.loaded) {
        *error = "no VISA library to serve: " + info.firstReason();
        return "";
    }
    if (info.realPath.find("/qdio-remote/") != std::string::npos) {
        *error = info.realPath + " is the remote VISA library, which would serve this server itself";
        return "";
    }
    std::string text = "VISA library " + info.realPath;
    ViSession rm = 0;
    if (visa::platformLibrary().openDefaultRM(&rm) >= VI_SUCCESS) {
        char maker[VI_FIND_BUFLEN] = {};
        ViUInt32 version = 0;
        if (visa::platformLibrary().getAttribute(rm, VI_ATTR_RSRC_MANF_NAME, maker) >= VI_SUCCESS)
            text += std::string(" (") + maker;
        if (visa::platformLibrary().getAttribute(rm, VI_ATTR_RSRC_IMPL_VERSION, &version) >= VI_SUCCESS) {
            char versionText[32];
            std::snprintf(versionText, sizeof versionText, ", version %u.%u.%u", version >> 20,
                          (version >> 8) & 0xFFF, version & 0xFF);
            text += versionText;
        }
        if (*maker) text += ")";
        visa::platformLibrary().close(rm);
    }
    return text;
}

// The peer of an accepted connection, from the socket's credentials.
qdioserver::Peer peerOf(int fd)
{
    qdioserver::Peer peer;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0) {
        peer.pid = credentials.pid;
        peer.uid = credentials.uid;
        peer.allowed = credentials.uid == getuid();
    } else {
        peer.uid = static_cast<uid_t>(-1);
    }
    peer.name = "pid " + std::to_string(peer.pid);
    return peer;
}

// Where the server listens: a Unix socket, TCP addresses, or both.
struct ListenPlan {
    std::string socketPath;  // "" for none
    bool defaultSocket = false;
    std::vector<visa::remote::TcpAddress> tcp;
};

bool planListening(const Options& options, ListenPlan* plan, std::string* message)
{
    if (options.listen.empty()) {
        plan->socketPath = visa::remote::defaultSocketPath();
        plan->defaultSocket = true;
    }
    for (const std::string& address : options.listen) {
        if (visa::remote::isUnixAddress(address)) {
            if (!plan->socketPath.empty()) return *message = "--listen: one Unix socket at most", false;
            if (!visa::remote::unixSocketPath(address, &plan->socketPath, message)) return false;
            continue;
        }
        visa::remote::TcpAddress tcp;
        if (!visa::remote::tcpAddress(address, &tcp, message)) return *message = "--listen: " + *message, false;
        plan->tcp.push_back(tcp);
    }
    const bool secured = !options.tlsCert.empty() || !options.tlsKey.empty() || !options.tokenFile.empty();
    if (plan->tcp.empty()) {
        if (secured || options.insecure)
            return *message = "--tls-cert, --tls-key, --token-file and --insecure are for a TCP --listen address",
                   false;
        return true;
    }
    if (options.insecure) {
        if (secured) return *message = "--insecure excludes --tls-cert, --tls-key and --token-file", false;
        for (const visa::remote::TcpAddress& tcp : plan->tcp)
            if (!tcp.loopback)
                return *message = "--insecure is for loopback addresses only, and " + tcp.text() + " is not one",
                       false;
        return true;
    }
    if (options.tlsCert.empty() || options.tlsKey.empty() || options.tokenFile.empty())
        return *message = "listening on TCP at " + plan->tcp.front().text() +
                          " needs --tls-cert, --tls-key and --token-file (or --insecure on a loopback address)",
               false;
    return true;
}

// What SIGHUP reads again: the token file and the TLS certificate and key (each
// kept as it was when its files cannot serve).
struct Reloadable {
    qdioserver::TokenTable* tokens = nullptr;
    std::string tokenFile;                                // "" without tokens
    qdioserver::TlsCertificates* certificates = nullptr;  // nullptr without TLS
};

void reload(const Reloadable& reloadable)
{
    std::string error;
    if (reloadable.tokenFile.empty()) {
        std::fputs("qdioserver: SIGHUP: no token file to read again\n", stderr);
    } else if (reloadable.tokens->load(reloadable.tokenFile, &error)) {
        std::fprintf(stderr, "qdioserver: SIGHUP: %zu tokens read from %s\n", reloadable.tokens->size(),
                     reloadable.tokenFile.c_str());
    } else {
        std::fprintf(stderr, "qdioserver: SIGHUP: %s; the tokens before stay\n", error.c_str());
    }
    if (!reloadable.certificates) return;
    if (reloadable.certificates->load(&error))
        std::fprintf(stderr,
                     "qdioserver: SIGHUP: the certificate %s and its key read again; new connections get it\n",
                     reloadable.certificates->certificateFile().c_str());
    else
        std::fprintf(stderr, "qdioserver: SIGHUP: %s; the certificate before stays\n", error.c_str());
}

// Accepts until SIGINT or SIGTERM arrives on `signals`; SIGHUP reads the token
// file and the certificates again.
void acceptUntilStopped(qdioserver::Listener& listener, int signals, grpc::Server& server,
                        qdioserver::PeerTable& peers, const Reloadable& reloadable)
{
    pollfd watched[] = {{listener.descriptor(), POLLIN, 0}, {signals, POLLIN, 0}};
    for (;;) {
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (watched[1].revents) {
            signalfd_siginfo received{};
            if (read(signals, &received, sizeof received) != sizeof received) continue;
            if (received.ssi_signo != SIGHUP) return;
            reload(reloadable);
            continue;
        }
        if (!(watched[0].revents & POLLIN)) continue;
        const int fd = accept4(listener.descriptor(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) continue;
        // A refused user's connection is still served, so that it hears why: every
        // call it makes answers PERMISSION_DENIED.
        peers.add(fd, peerOf(fd));
        grpc::AddInsecureChannelFromFd(&server, fd);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // A few malloc arenas for all the threads: glibc's default of one per thread
    // (up to eight a core) lets the memory of a server with many clients creep
    // up for minutes, each arena keeping its own high-water mark. The
    // environment's MALLOC_ARENA_MAX, when set, still decides.
    if (!std::getenv("MALLOC_ARENA_MAX")) mallopt(M_ARENA_MAX, 4);

    Options options;
    std::string message;
    switch (parse(argc, argv, &options, &message)) {
    case Outcome::Run: break;
    case Outcome::Help: std::fputs(usage().c_str(), stdout); return 0;
    case Outcome::Version: std::printf("qdioserver %s\n", QDIOSERVER_VERSION); return 0;
    case Outcome::Refused:
        std::fprintf(stderr, "qdioserver: %s\n%s", message.c_str(), usage().c_str());
        return kRefused;
    }

    ListenPlan plan;
    if (!planListening(options, &plan, &message)) {
        std::fprintf(stderr, "qdioserver: %s\n", message.c_str());
        return kRefused;
    }

    // Debian's absl checks every mutex lock for deadlock cycles, through one lock
    // of its own that every thread serving a client would contend for: a
    // debugging aid, off in the server.
    absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);

    // The signals are taken from a descriptor; no thread of gRPC's gets them
    // (blocked before gRPC starts any, as reading the credentials may).
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    const int signals = signalfd(-1, &stopping, SFD_CLOEXEC);
    signal(SIGPIPE, SIG_IGN);

    qdioserver::ServiceSettings settings;
    settings.version = QDIOSERVER_VERSION;
    qdioserver::TokenTable tokens;
    qdioserver::PeerTable peers;
    std::shared_ptr<grpc::ServerCredentials> tcpCredentialsMade;
    std::unique_ptr<qdioserver::TlsCertificates> certificates;
    if (!plan.tcp.empty() && options.insecure) {
        tcpCredentialsMade = grpc::InsecureServerCredentials();
    } else if (!plan.tcp.empty()) {
        if (!tokens.load(options.tokenFile, &message)) return fail(message);
        peers.setTokens(&tokens);
        certificates = std::make_unique<qdioserver::TlsCertificates>(options.tlsCert, options.tlsKey);
        if (!certificates->load(&message)) return fail(message);
        tcpCredentialsMade = certificates->credentials();
    }
    std::unique_ptr<sim::Chassis> chassis;
    if (options.simulate) {
        chassis = options.chassisFile.empty() ? sim::makeDefaultChassis()
                                              : sim::loadChassisFile(options.chassisFile, &message);
        if (!chassis) return fail(message);
        chassis->setServed(true);
        // Nothing reads the record of the chassis's traffic here (no client can),
        // which would otherwise keep the last 100,000 calls and their texts.
        chassis->setTrafficLimit(0);
        visa::useBackend(chassis.get());
        settings.backEnd = options.chassisFile.empty() ? "simulated chassis (built-in)"
                                                       : "simulated chassis (" + options.chassisFile + ")";
    } else {
        if (!options.visaLibrary.empty()) visa::setPlatformLibraryPath(options.visaLibrary);
        settings.backEnd = describePlatformLibrary(&message);
        if (settings.backEnd.empty()) return fail(message);
    }

    if (!options.traceFile.empty()) {
        if (!visa::trace().openFile(options.traceFile, &message)) return fail(message);
        visa::trace().setCapacity(1);  // the file is the trace; the ring keeps the row that may fold
        visa::trace().start();
    }

    qdioserver::Listener listener;
    bool busy = false;
    if (!plan.socketPath.empty() && !listener.open(plan.socketPath, plan.defaultSocket, &message, &busy))
        return fail(message);

    qdioserver::VisaService service(settings, peers);
    // Test harnesses see and set the simulated lines on the same address (qdiosim).
    qdioserver::ControlService control(chassis.get(), peers);
    grpc::ServerBuilder builder;
    builder.RegisterService(&service);
    qdioserver::CallsServer calls(service, builder.AddCompletionQueue());
    builder.RegisterService(&control);
    builder.SetMaxReceiveMessageSize(int(visa::remote::kMaxMessageBytes));
    builder.SetMaxSendMessageSize(int(visa::remote::kMaxMessageBytes));
    // A client that vanished or froze without closing its socket is found within
    // two seconds: a ping every half second, each given a second to be answered,
    // however the freeze falls between two pings. The clients' own pings (every
    // second, with or without calls) are welcome.
    builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIME_MS, 500);
    builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 1000);
    builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
    builder.AddChannelArgument(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);
    builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, 500);
    builder.AddChannelArgument(GRPC_ARG_HTTP2_MAX_PING_STRIKES, 0);
    std::vector<int> ports(plan.tcp.size(), 0);
    for (std::size_t i = 0; i < plan.tcp.size(); ++i)
        builder.AddListeningPort(plan.tcp[i].text(), tcpCredentialsMade, &ports[i]);
    std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    for (std::size_t i = 0; i < plan.tcp.size(); ++i)
        if (!server || ports[i] == 0) return fail("cannot listen on TCP at " + plan.tcp[i].text());
    if (!server) return fail("the gRPC server cannot start");
    // Up to as many threads as cores take the calls, as many clients need.
    calls.start(std::max(2u, std::thread::hardware_concurrency()));

    std::string where;
    if (!plan.socketPath.empty()) where = "unix:" + plan.socketPath;
    for (std::size_t i = 0; i < plan.tcp.size(); ++i) {
        visa::remote::TcpAddress bound = plan.tcp[i];
        bound.port = ports[i];  // the one the system chose for port 0
        where += (where.empty() ? "" : ", ") + bound.text();
    }
    if (!plan.tcp.empty())
        where += options.insecure ? " (TCP insecure: no TLS, no token; loopback only)"
                                  : " (TCP with TLS, " + std::to_string(tokens.size()) + " tokens)";
    std::fprintf(stderr, "qdioserver: serving the %s on %s\n", settings.backEnd.c_str(), where.c_str());

    Reloadable reloadable;
    reloadable.tokens = &tokens;
    if (certificates) reloadable.tokenFile = options.tokenFile;
    reloadable.certificates = certificates.get();
    acceptUntilStopped(listener, signals, *server, peers, reloadable);

    listener.close();
    // Every stream is cancelled at once: the clients see the connection lost.
    server->Shutdown(std::chrono::system_clock::now());
    server->Wait();
    calls.stop();
    visa::trace().closeFile();
    visa::useBackend(nullptr);
    return 0;
}
