// SPDX-License-Identifier: MIT
// The faults of the network between two network namespaces the test makes (a
// server's and a client's, joined by a veth pair; nothing leaves the machine):
// the server in one, each client a process in the other, the fault proxy on the
// server's side of the pair or the pair's link itself taken down. Where namespaces
// cannot be made (no root, no `ip`, a kernel or container without them) each test
// is skipped with the reason. Every run is bounded by its timeouts and removes its
// namespaces, and a run killed before it could finds its leftovers removed by the
// next one.
//
// This process never touches gRPC itself and never runs a second thread: its
// clients are processes it forks, each moved into the client's namespace first,
// and the proxy is a process of its own in the server's. A fork beside a running
// thread copies whatever lock that thread held at that moment (the sanitizer's
// allocator has no fork handlers), and the child then waits on it for ever.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>

#include <dirent.h>

#include <functional>

#include "fault_proxy.h"
#include "network_fixture.h"

namespace served {
namespace {

using Mode = FaultProxy::Mode;

constexpr char kServerAddress[] = "10.201.0.1";
constexpr char kClientAddress[] = "10.201.0.2";
constexpr int kServerPort = 4890;

// What a client process saw, sent back whole through a pipe.
struct Seen {
    ViStatus status = VI_SUCCESS;
    long long milliseconds = 0;
    char problem[200] = {};
};

// The threads of this process now.
int threadCount()
{
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
        closedir(tasks);
    }
    return count;
}

// Moves this process into the network namespace `netns`; false when it cannot.
bool enterNamespace(const std::string& netns)
{
    const int fd = open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
    const bool entered = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0) close(fd);
    return entered;
}

// A forked child of the test: it dies with the test, which may be killed at a
// timeout while the child waits on it.
pid_t forkChild()
{
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0 && (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)) _exit(125);
    return pid;
}

// Waits at most `seconds` for `fd` to be readable; false when it was not.
bool readable(int fd, double seconds)
{
    pollfd watched{fd, POLLIN, 0};
    return poll(&watched, 1, int(seconds * 1000)) > 0;
}

// The fault proxy in a process of its own, in the server's namespace, on the
// pair's address, forwarding to the server's loopback port; the test tells it
// what to do through a pipe, and each command has taken effect when it returns.
class ProxyProcess {
public:
    ProxyProcess(const std::string& netns, int target, const char* listenOn)
    {
        if (pipe2(commands_, O_CLOEXEC) != 0 || pipe2(replies_, O_CLOEXEC) != 0) {
            problem_ = "no pipe for the proxy";
            return;
        }
        pid_ = forkChild();
        if (pid_ == 0) _exit(serve(netns, target, listenOn));
        close(commands_[0]);
        close(replies_[1]);
        commands_[0] = replies_[1] = -1;
        if (pid_ < 0) {
            problem_ = "cannot fork the proxy";
        } else if (!readable(replies_[0], 20) || read(replies_[0], &port_, sizeof port_) != sizeof port_ ||
                   port_ <= 0) {
            port_ = 0;
            problem_ = "the proxy did not start";
        }
    }
    ~ProxyProcess()
    {
        if (pid_ > 0) {
            send('Q');
            if (exitStatus(pid_) < 0) {
                kill(pid_, SIGKILL);
                exitStatus(pid_);
            }
        }
        for (int fd : {commands_[0], commands_[1], replies_[0], replies_[1]})
            if (fd >= 0) close(fd);
    }
    // The port it listens on, 0 when it did not start (problem() says why).
    int port() const { return port_; }
    const std::string& problem() const { return problem_; }
    bool set(Mode mode, std::chrono::milliseconds delay = std::chrono::milliseconds(0))
    {
        return send(kModeCommands[int(mode)], int(delay.count()));
    }
    bool cut() { return send('C'); }

private:
    struct Command {
        char what;
        int delayMs;
    };
    static constexpr char kModeCommands[] = {'F', 'D', 'X'};  // by Mode: Forward, Delay, Drop

    bool send(char what, int delayMs = 0)
    {
        const Command command{what, delayMs};
        char done = 0;
        return write(commands_[1], &command, sizeof command) == sizeof command && readable(replies_[0], 10) &&
               read(replies_[0], &done, 1) == 1 && done == what;
    }

    // In the proxy's process: the proxy until the test says 'Q' or is gone.
    int serve(const std::string& netns, int target, const char* listenOn)
    {
        close(commands_[1]);
        close(replies_[0]);
        if (!enterNamespace(netns)) return 126;
        try {
            FaultProxy proxy(target, inet_addr(listenOn));
            const int port = proxy.port();
            if (write(replies_[1], &port, sizeof port) != sizeof port) return 1;
            Command command{};
            while (read(commands_[0], &command, sizeof command) == sizeof command && command.what != 'Q') {
                const char* mode = std::find(std::begin(kModeCommands), std::end(kModeCommands), command.what);
                if (mode != std::end(kModeCommands))
                    proxy.set(Mode(mode - kModeCommands), std::chrono::milliseconds(command.delayMs));
                else if (command.what == 'C')
                    proxy.cut();
                if (write(replies_[1], &command.what, 1) != 1) break;
            }
        } catch (const std::exception&) {
            return 1;
        }
        return 0;
    }

    int commands_[2] = {-1, -1}, replies_[2] = {-1, -1};
    pid_t pid_ = -1;
    int port_ = 0;
    std::string problem_;
};

// A client process: it runs in `netns` and talks with the test through two pipes;
// step() tells the test it reached a point and waits until the test lets it on.
// It is forked only from a test process with no other thread (see above).
class ClientProcess {
public:
    ClientProcess(const std::string& netns, const std::function<Seen(ClientProcess&)>& body)
    {
        if (const int threads = threadCount(); threads != 1) {
            problem_ = "not forked: the test process runs " + std::to_string(threads) + " threads";
            return;
        }
        if (pipe(toTest_) != 0 || pipe(toClient_) != 0) {
            problem_ = "no pipe for the client";
            return;
        }
        pid_ = forkChild();
        if (pid_ < 0) problem_ = "cannot fork the client";
        if (pid_ == 0) {
            Seen seen;
            if (!enterNamespace(netns))
                std::snprintf(seen.problem, sizeof seen.problem, "cannot enter %s", netns.c_str());
            else
                seen = body(*this);
            (void)!write(toTest_[1], "R", 1);
            (void)!write(toTest_[1], &seen, sizeof seen);
            _exit(0);
        }
    }
    ~ClientProcess()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            exitStatus(pid_);
        }
        for (int fd : {toTest_[0], toTest_[1], toClient_[0], toClient_[1]})
            if (fd >= 0) close(fd);
    }
    // In the client: tell the test, and wait for it.
    void step()
    {
        (void)!write(toTest_[1], "S", 1);
        char go = 0;
        (void)!read(toClient_[0], &go, 1);
    }
    // In the test: wait (at most `seconds`) for the client's next step; false when
    // it ended instead or took longer.
    bool reachedStep(double seconds = 20)
    {
        if (pid_ <= 0 || !readable(toTest_[0], seconds)) return false;
        char what = 0;
        if (read(toTest_[0], &what, 1) != 1) return false;
        if (what == 'R') ended_ = true;
        return what == 'S';
    }
    void letOn() { (void)!write(toClient_[1], "G", 1); }
    // In the test: what the client saw, once it has ended.
    Seen outcome(double seconds = 30)
    {
        Seen seen;
        while (!ended_ && reachedStep(seconds)) letOn();
        if (!problem_.empty())
            std::snprintf(seen.problem, sizeof seen.problem, "%s", problem_.c_str());
        else if (!ended_ || !readable(toTest_[0], seconds) || read(toTest_[0], &seen, sizeof seen) != sizeof seen)
            std::snprintf(seen.problem, sizeof seen.problem, "the client process gave no outcome");
        return seen;
    }

private:
    int toTest_[2] = {-1, -1}, toClient_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool ended_ = false;
    std::string problem_;
};

Seen failed(const char* step, ViStatus status)
{
    Seen seen;
    seen.status = status;
    std::snprintf(seen.problem, sizeof seen.problem, "%s: 0x%08X", step, unsigned(status));
    return seen;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

class NetnsFaults : public NetworkChassis {
protected:
    void SetUp() override
    {
        if (geteuid() != 0) GTEST_SKIP() << "making network namespaces needs root";
        if (!run("ip -V")) GTEST_SKIP() << "no ip command (iproute2) to make network namespaces";
        removeLeftovers();
        const std::string tag = std::to_string(getpid());
        serverNs = "qdio-s-" + tag;
        clientNs = "qdio-c-" + tag;
        serverLink = "qs" + tag;
        clientLink = "qc" + tag;
        std::string why;
        if (!makeNamespaces(&why)) {
            removeNamespaces();
            GTEST_SKIP() << "network namespaces cannot be made here: " << why;
        }
        made = true;
        NetworkChassis::SetUp();
        // The certificate names the server's address on the pair and its loopback.
        ASSERT_TRUE(
            makeCertificate(folder, "server", "DNS:localhost,IP:127.0.0.1,IP:" + std::string(kServerAddress)));
        startServerInNamespace();
    }

    void TearDown() override
    {
        proxy.reset();
        if (made) {
            NetworkChassis::TearDown();
            removeNamespaces();
        }
    }

    // The namespaces of test processes that are gone (killed at a timeout).
    static void removeLeftovers()
    {
        DIR* folder = opendir("/run/netns");
        if (!folder) return;
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name.rfind("qdio-s-", 0) != 0 && name.rfind("qdio-c-", 0) != 0) continue;
            const std::string pid = name.substr(7);
            if (!exists("/proc/" + pid)) run("ip netns del " + name);
        }
        closedir(folder);
    }

    bool makeNamespaces(std::string* why)
    {
        const std::string steps[] = {
            "ip netns add " + serverNs,
            "ip netns add " + clientNs,
            "ip link add " + clientLink + " netns " + clientNs + " type veth peer name " + serverLink + " netns " +
                serverNs,
            "ip -n " + serverNs + " addr add " + kServerAddress + "/24 dev " + serverLink,
            "ip -n " + clientNs + " addr add " + kClientAddress + "/24 dev " + clientLink,
            "ip -n " + serverNs + " link set lo up",
            "ip -n " + clientNs + " link set lo up",
            "ip -n " + serverNs + " link set " + serverLink + " up",
            "ip -n " + clientNs + " link set " + clientLink + " up",
        };
        for (const std::string& step : steps) {
            if (!run(step)) {
                *why = "\"" + step + "\" failed";
                return false;
            }
        }
        return true;
    }

    void removeNamespaces()
    {
        run("ip netns del " + serverNs);
        run("ip netns del " + clientNs);
    }

    // The server listens on the pair (for clients that reach it directly) and on its
    // namespace's loopback (behind the proxy, and for a client beside it).
    void startServerInNamespace()
    {
        std::vector<std::string> arguments = secured(std::string(kServerAddress) + ":" + std::to_string(kServerPort));
        arguments.insert(arguments.begin() + 1, {"--listen", "127.0.0.1:" + std::to_string(kServerPort)});
        server = fork();
        if (server == 0) {
            const int fd = open(("/run/netns/" + serverNs).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) _exit(126);
            std::vector<char*> argv;
            static std::string program = QD_QDIOSERVER;
            argv.push_back(program.data());
            for (std::string& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            if (std::FILE* errors = std::fopen(errorFile.c_str(), "w")) dup2(fileno(errors), 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
        const auto started = Clock::now();
        while (fileText(errorFile).find("serving the") == std::string::npos && millisecondsSince(started) < 10'000 &&
               waitpid(server, nullptr, WNOHANG) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_NE(fileText(errorFile).find("serving the"), std::string::npos) << fileText(errorFile);
    }

    // The fault proxy's process; the address the clients reach it on.
    std::string startProxy()
    {
        proxy = std::make_unique<ProxyProcess>(serverNs, kServerPort, kServerAddress);
        EXPECT_GT(proxy->port(), 0) << proxy->problem();
        return std::string(kServerAddress) + ":" + std::to_string(proxy->port());
    }

    std::string serverNs, clientNs, serverLink, clientLink;
    std::unique_ptr<ProxyProcess> proxy;
    bool made = false;
};

// A client's first steps: a session on the module whose register it reads.
struct Session {
    explicit Session(const std::string& address) : client(address) {}
    Client client;
    ViUInt16 id = 0;
    ViStatus in16() { return client.backend.in16(client.vi, VI_A16_SPACE, 0, &id); }
};

// A link that goes silent, by the proxy dropping the stream or the pair's link
// taken down, and a cut one: the call ends within its bound, and once the link is
// back the next resource manager connects.
TEST_F(NetnsFaults, ASilentOrCutLinkEndsTheCallAndTheNextResourceManagerConnects)
{
    const std::string throughProxy = startProxy();
    const std::string direct = std::string(kServerAddress) + ":" + std::to_string(kServerPort);
    struct Case {
        const char* what;
        std::string address;
        std::function<void()> fault, mend;
        long long withinMs;
    };
    const Case cases[] = {
        {"silent (the proxy drops)", throughProxy, [&] { EXPECT_TRUE(proxy->set(Mode::Drop)); },
         [&] { EXPECT_TRUE(proxy->set(Mode::Forward)); }, 10'000},
        {"silent (the link down)", direct, [&] { run("ip -n " + serverNs + " link set " + serverLink + " down"); },
         [&] { run("ip -n " + serverNs + " link set " + serverLink + " up"); }, 10'000},
        {"cut", throughProxy, [&] { EXPECT_TRUE(proxy->cut()); }, [] {}, 1'000},
    };
    for (const Case& c : cases) {
        ClientProcess client(clientNs, [&](ClientProcess& self) {
            Session session(c.address);
            session.client.backend.setAttribute(session.client.vi, VI_ATTR_TMO_VALUE, 1000);
            if (const ViStatus status = session.in16(); status != VI_SUCCESS)
                return failed("before the fault", status);
            self.step();  // the fault
            const auto started = Clock::now();
            Seen seen;
            seen.status = session.in16();
            seen.milliseconds = millisecondsSince(started);
            self.step();  // the link back
            ViSession rm = 0, vi = 0;
            if (ViStatus status = session.client.backend.openDefaultRM(&rm); status != VI_SUCCESS)
                return failed("the next viOpenDefaultRM", status);
            if (ViStatus status = session.client.backend.open(rm, "VXI0::24::INSTR", VI_NULL, 0, &vi);
                status != VI_SUCCESS)
                return failed("the next viOpen", status);
            if (ViStatus status = session.client.backend.in16(vi, VI_A16_SPACE, 0, &session.id); status != VI_SUCCESS)
                return failed("a register read after it", status);
            return seen;
        });
        ASSERT_TRUE(client.reachedStep()) << c.what << ": " << client.outcome().problem;
        c.fault();
        client.letOn();
        ASSERT_TRUE(client.reachedStep()) << c.what << ": " << client.outcome().problem;
        c.mend();
        client.letOn();
        const Seen seen = client.outcome();
        EXPECT_STREQ(seen.problem, "") << c.what;
        EXPECT_TRUE(seen.status == VI_ERROR_CONN_LOST || seen.status == VI_ERROR_TMO)
            << c.what << ": " << seen.status;
        EXPECT_LT(seen.milliseconds, c.withinMs) << c.what;
        std::printf("between namespaces, %s: status 0x%08X after %lld ms\n", c.what, unsigned(seen.status),
                    seen.milliseconds);
    }
}

TEST_F(NetnsFaults, ASlowLinkGivesEveryReplyRightAndCostsItsRoundTripsAlone)
{
    const std::string throughProxy = startProxy();
    constexpr int kQueries = 5;
    constexpr long long kDelayMs = 100;
    ClientProcess client(clientNs, [&](ClientProcess& self) {
        Session session(throughProxy);
        std::string identity, reply;
        if (ViStatus status = session.client.write("*IDN?\n"); status != VI_SUCCESS) return failed("*IDN?", status);
        if (ViStatus status = session.client.read(&identity); status != VI_SUCCESS)
            return failed("the reply", status);
        self.step();  // the delay
        const auto started = Clock::now();
        for (int i = 0; i < kQueries; ++i) {
            ViStatus status = session.client.write("*IDN?\n");
            if (status == VI_SUCCESS) status = session.client.read(&reply);
            if (status == VI_SUCCESS) status = session.in16();
            if (status != VI_SUCCESS) return failed("a query on the slow link", status);
            if (reply != identity) return failed("a reply other than the identity", VI_SUCCESS);
        }
        Seen seen;
        seen.milliseconds = millisecondsSince(started);
        return seen;
    });
    ASSERT_TRUE(client.reachedStep()) << client.outcome().problem;
    ASSERT_TRUE(proxy->set(Mode::Delay, std::chrono::milliseconds(kDelayMs)));
    client.letOn();
    const Seen seen = client.outcome();
    EXPECT_STREQ(seen.problem, "");
    // Three round trips a query (write, read, register read), each 2 x 100 ms.
    const long long floor = kQueries * 3 * 2 * kDelayMs;
    EXPECT_GE(seen.milliseconds, floor);
    EXPECT_LT(seen.milliseconds, floor * 13 / 10) << "more than the round trips";
    std::printf("between namespaces, 100 ms each way: %d queries in %lld ms (round trips alone: %lld ms)\n",
                kQueries, seen.milliseconds, floor);
}

TEST_F(NetnsFaults, AClientThatVanishesFromTheNetworkHasItsLockFreedWithinTheKeepalive)
{
    const std::string throughProxy = startProxy();
    ClientProcess holder(clientNs, [&](ClientProcess& self) {
        Session session(throughProxy);
        char key[VI_FIND_BUFLEN];
        if (ViStatus status = session.client.backend.lock(session.client.vi, VI_EXCLUSIVE_LOCK, 0, nullptr, key);
            status != VI_SUCCESS)
            return failed("the holder's lock", status);
        self.step();  // holds it until it is killed
        return Seen();
    });
    ASSERT_TRUE(holder.reachedStep()) << holder.outcome().problem;
    ASSERT_TRUE(proxy->set(Mode::Drop));  // no close, no reset: the holder is simply gone
    // The other client beside the server, on its loopback.
    ClientProcess other(serverNs, [&](ClientProcess&) {
        Session session("127.0.0.1:" + std::to_string(kServerPort));
        char key[VI_FIND_BUFLEN];
        const auto started = Clock::now();
        Seen seen;
        seen.status = session.client.backend.lock(session.client.vi, VI_EXCLUSIVE_LOCK, 8000, nullptr, key);
        seen.milliseconds = millisecondsSince(started);
        return seen;
    });
    const Seen seen = other.outcome();
    EXPECT_STREQ(seen.problem, "");
    EXPECT_EQ(seen.status, VI_SUCCESS);
    EXPECT_LT(seen.milliseconds, 5000);
    std::printf("between namespaces, a vanished client's lock went to another client after %lld ms\n",
                seen.milliseconds);
}

}  // namespace
}  // namespace served
