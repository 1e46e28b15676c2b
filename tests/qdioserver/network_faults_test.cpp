// SPDX-License-Identifier: MIT
// Faults of the network between a client and the server over TLS, made by a fault
// proxy on loopback: a link that goes silent or is cut, a slow link, a client that
// vanishes while it holds a lock, and bytes that are not the protocol at all.
#include <netinet/in.h>

#include <random>

#include "fault_proxy.h"
#include "network_fixture.h"

namespace served {
namespace {

using NetworkFaults = NetworkChassis;
using Mode = FaultProxy::Mode;

std::string through(const FaultProxy& proxy) { return "127.0.0.1:" + std::to_string(proxy.port()); }

TEST_F(NetworkFaults, ASilentOrCutLinkEndsTheCallAndTheNextResourceManagerConnects)
{
    startServing(secured());
    FaultProxy proxy(port);
    struct Case {
        const char* what;
        Mode mode;
        bool cut;
        long long withinMs;
    };
    const Case cases[] = {
        {"silent", Mode::Drop, false, 10'000},
        {"cut", Mode::Forward, true, 1'000},
    };
    for (const Case& c : cases) {
        proxy.set(Mode::Forward);
        Client client(through(proxy));
        ASSERT_EQ(client.backend.setAttribute(client.vi, VI_ATTR_TMO_VALUE, 1000), VI_SUCCESS);
        ViUInt16 id = 0;
        ASSERT_EQ(client.backend.in16(client.vi, VI_A16_SPACE, 0, &id), VI_SUCCESS);

        proxy.set(c.mode);
        if (c.cut) proxy.cut();
        const auto started = Clock::now();
        const ViStatus status = client.backend.in16(client.vi, VI_A16_SPACE, 0, &id);
        const long long took = millisecondsSince(started);
        EXPECT_TRUE(status == VI_ERROR_CONN_LOST || status == VI_ERROR_TMO) << c.what << ": " << status;
        EXPECT_LT(took, c.withinMs) << c.what;
        std::printf("%s link: status 0x%08X after %lld ms\n", c.what, unsigned(status), took);
        RecordProperty(std::string(c.what) + "_ms", std::to_string(took));

        // The link returns: the next resource manager connects, and its session works.
        proxy.set(Mode::Forward);
        ViSession rm = 0, vi = 0;
        ASSERT_EQ(client.backend.openDefaultRM(&rm), VI_SUCCESS) << c.what;
        ASSERT_EQ(client.backend.open(rm, "VXI0::24::INSTR", VI_NULL, 0, &vi), VI_SUCCESS);
        EXPECT_EQ(client.backend.in16(vi, VI_A16_SPACE, 0, &id), VI_SUCCESS);
    }
}

TEST_F(NetworkFaults, ASlowLinkGivesEveryReplyRightAndCostsItsRoundTripsAlone)
{
    startServing(secured());
    FaultProxy proxy(port);
    Client client(through(proxy));
    std::string reply;
    ASSERT_EQ(client.write("*IDN?\n"), VI_SUCCESS);
    ASSERT_EQ(client.read(&reply), VI_SUCCESS);
    const std::string identity = reply;

    constexpr auto kDelay = std::chrono::milliseconds(100);
    proxy.set(Mode::Delay, kDelay);
    constexpr int kQueries = 5;
    const auto started = Clock::now();
    for (int i = 0; i < kQueries; ++i) {
        ASSERT_EQ(client.write("*IDN?\n"), VI_SUCCESS);
        ASSERT_EQ(client.read(&reply), VI_SUCCESS);
        EXPECT_EQ(reply, identity);
        ViUInt16 id = 0;
        EXPECT_EQ(client.backend.in16(client.vi, VI_A16_SPACE, 0, &id), VI_SUCCESS);
    }
    // Three round trips a query (write, read, register read), each 2 x 100 ms.
    const long long took = millisecondsSince(started);
    const long long floor = kQueries * 3 * 2 * kDelay.count();
    EXPECT_GE(took, floor);
    EXPECT_LT(took, floor * 13 / 10) << "more than the round trips (and a sanitizer build's slower calls)";
    std::printf("100 ms each way: %d queries in %lld ms (round trips alone: %lld ms)\n", kQueries, took, floor);
}

TEST_F(NetworkFaults, AClientThatVanishesFromTheNetworkHasItsLockFreedWithinTheKeepalive)
{
    startServing(secured());
    FaultProxy proxy(port);
    Client holder(through(proxy));
    char key[VI_FIND_BUFLEN];
    ASSERT_EQ(holder.backend.lock(holder.vi, VI_EXCLUSIVE_LOCK, 0, nullptr, key), VI_SUCCESS);
    Client other(address);
    ASSERT_EQ(other.backend.lock(other.vi, VI_EXCLUSIVE_LOCK, 0, nullptr, key), VI_ERROR_TMO);

    proxy.set(Mode::Drop);  // no close, no reset: the holder is simply gone
    const auto vanished = Clock::now();
    EXPECT_EQ(other.backend.lock(other.vi, VI_EXCLUSIVE_LOCK, 8000, nullptr, key), VI_SUCCESS);
    const long long took = millisecondsSince(vanished);
    EXPECT_LT(took, 5000);
    std::printf("a vanished client's lock went to another client after %lld ms\n", took);
}

// Bytes written to the server's port on a connection of their own, then closed.
void sendRaw(int port, const std::string& bytes)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        (void)!send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        pollfd watched{fd, POLLIN, 0};
        poll(&watched, 1, 200);  // whatever the server answers, briefly
    }
    close(fd);
}

TEST_F(NetworkFaults, GarbageAndMalformedTlsLeaveTheServerServingItsClients)
{
    startServing(secured());
    Client client(address);
    std::mt19937 random(22);
    std::string garbage(4096, '\0');
    for (char& byte : garbage) byte = char(random());
    const std::string inputs[] = {
        garbage,
        std::string("\x16\x03\x01\x00\x30\x01\x00\x00\x2c\x03\x03", 11) + garbage.substr(0, 40),  // a truncated hello
        std::string("\x16\x03\x03\xff\xff", 5) + garbage,  // a record too long
        "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n" + garbage,      // HTTP/2 without TLS
        std::string("\x15\x03\x03\x00\x02\x02\x28", 7),    // an alert before any hello
    };
    for (const std::string& input : inputs) sendRaw(port, input);
    ViUInt16 id = 0;
    EXPECT_EQ(client.backend.in16(client.vi, VI_A16_SPACE, 0, &id), VI_SUCCESS);
    Client newcomer(address);
    EXPECT_EQ(newcomer.backend.in16(newcomer.vi, VI_A16_SPACE, 0, &id), VI_SUCCESS);
    EXPECT_EQ(waitpid(server, nullptr, WNOHANG), 0) << "the server ended";
}

}  // namespace
}  // namespace served
