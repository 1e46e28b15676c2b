// SPDX-License-Identifier: MIT
// Many clients on one served chassis: what one writes another reads, a wait really
// waits for what another client does, locks exclude other clients, events reach
// the client that enabled them, and each client's objects are its own.
#include <atomic>
#include <future>
#include <thread>

#include "served_fixture.h"

namespace served {
namespace {

constexpr char kIdentity[] = "QUADRA DYNAMICS,QD7210R,QD100240,A.01.02\n";

using Sharing = ServedChassis;

TEST_F(Sharing, AReplyToOneClientsQueryIsReadByAnother)
{
    Client writer(address), reader(address);
    ASSERT_EQ(writer.write("*IDN?"), VI_SUCCESS);
    std::string reply;
    EXPECT_EQ(reader.read(&reply), VI_SUCCESS);
    EXPECT_EQ(reply, kIdentity);
}

TEST_F(Sharing, AnInfiniteReadWaitsUntilAnotherClientSendsTheQuery)
{
    Client writer(address), reader(address);
    std::string reply;
    auto reading = reader.readForEver(&reply);
    EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "the read answered before anything could satisfy it";
    ASSERT_EQ(writer.write("*IDN?"), VI_SUCCESS);
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(reading.get(), VI_SUCCESS);
    EXPECT_EQ(reply, kIdentity);
}

TEST_F(Sharing, AFiniteReadTimesOutOnTheServersClock)
{
    Client reader(address);
    ASSERT_EQ(reader.backend.setAttribute(reader.vi, VI_ATTR_TMO_VALUE, 200), VI_SUCCESS);
    std::string reply;
    const auto started = Clock::now();
    EXPECT_EQ(reader.read(&reply), VI_ERROR_TMO);
    EXPECT_GE(millisecondsSince(started), 190);
    EXPECT_LT(millisecondsSince(started), 2000);
}

TEST_F(Sharing, AnExclusiveLockExcludesOtherClientsUntilReleased)
{
    Client holder(address), other(address);
    char key[VI_FIND_BUFLEN] = {};
    ASSERT_EQ(holder.backend.lock(holder.vi, VI_EXCLUSIVE_LOCK, 0, nullptr, key), VI_SUCCESS);
    EXPECT_EQ(other.write("*IDN?"), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(other.backend.lock(other.vi, VI_EXCLUSIVE_LOCK, 100, nullptr, key), VI_ERROR_TMO);
    EXPECT_EQ(holder.write("*IDN?"), VI_SUCCESS);

    auto waiting = std::async(std::launch::async, [&] {
        return other.backend.lock(other.vi, VI_EXCLUSIVE_LOCK, VI_TMO_INFINITE, nullptr, key);
    });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    ASSERT_EQ(holder.backend.unlock(holder.vi), VI_SUCCESS);
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), VI_SUCCESS);
    EXPECT_EQ(holder.write("*IDN?"), VI_ERROR_RSRC_LOCKED);
}

// A program that pauses between calls (a test step that waits for the device, a
// person at a prompt) is not a vanished one: its connection answers the server's
// keepalive pings while no call is under way, and it keeps its sessions and its
// lock. The pause is real time, several times the server's detection window.
TEST_F(Sharing, AClientThatPausesBetweenCallsKeepsItsSessionsAndItsLock)
{
    Client holder(address), other(address);
    char key[VI_FIND_BUFLEN] = {};
    ASSERT_EQ(holder.backend.lock(holder.vi, VI_EXCLUSIVE_LOCK, 0, nullptr, key), VI_SUCCESS);
    std::this_thread::sleep_for(std::chrono::seconds(4));
    ViUInt16 id = 0;
    EXPECT_EQ(holder.backend.in16(holder.vi, VI_A16_SPACE, 0, &id), VI_SUCCESS);
    EXPECT_EQ(id & 0xFFF, 0xE5C) << "the identification register";
    EXPECT_EQ(other.backend.lock(other.vi, VI_EXCLUSIVE_LOCK, 0, nullptr, key), VI_ERROR_TMO)
        << "the lock is still the first client's";
    EXPECT_EQ(holder.backend.unlock(holder.vi), VI_SUCCESS);
}

TEST_F(Sharing, ASharedLockIsSharedByTheClientsThatKnowItsKey)
{
    Client first(address), second(address), stranger(address);
    char key[VI_FIND_BUFLEN] = {}, secondKey[VI_FIND_BUFLEN] = {};
    ASSERT_EQ(first.backend.lock(first.vi, VI_SHARED_LOCK, 0, "bench-7", key), VI_SUCCESS);
    EXPECT_STREQ(key, "bench-7");
    EXPECT_EQ(second.backend.lock(second.vi, VI_SHARED_LOCK, 0, "bench-7", secondKey), VI_SUCCESS);
    EXPECT_EQ(second.write("*IDN?"), VI_SUCCESS);
    EXPECT_EQ(stranger.write("*CLS"), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(stranger.backend.lock(stranger.vi, VI_SHARED_LOCK, 0, "another", secondKey), VI_ERROR_INV_ACCESS_KEY);
}

TEST_F(Sharing, AServiceRequestReachesTheClientThatEnabledIt)
{
    Client listener(address), causer(address);
    ViUInt32 type = 0;
    ViObject event = 0;
    auto waiting = listener.awaitServiceRequest(&type, &event);
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // A reply available (MAV) with MAV enabled in the service request enable register.
    ASSERT_EQ(causer.write("*SRE 16;*IDN?"), VI_SUCCESS);
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), VI_SUCCESS);
    EXPECT_EQ(type, VI_EVENT_SERVICE_REQ);
    EXPECT_NE(event, ViObject(0));
    EXPECT_EQ(listener.backend.close(event), VI_SUCCESS);
    EXPECT_EQ(causer.backend.waitOnEvent(causer.vi, VI_EVENT_SERVICE_REQ, 0, &type, &event), VI_ERROR_NENABLED);
}

TEST_F(Sharing, AClientsHandlesNameNothingOfAnothersConnection)
{
    Client first(address), second(address);
    // The same number means another object, or nothing, on another connection.
    std::string reply;
    ViUInt32 got = 0;
    unsigned char buffer[16];
    EXPECT_EQ(second.backend.read(first.vi + 0x1000, buffer, sizeof buffer, &got), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(first.backend.close(first.rm), VI_SUCCESS);
    EXPECT_EQ(first.backend.read(first.vi, buffer, sizeof buffer, &got), VI_ERROR_INV_OBJECT)
        << "closing the resource manager closes its sessions";
    EXPECT_EQ(second.write("*IDN?"), VI_SUCCESS);
    EXPECT_EQ(second.read(&reply), VI_SUCCESS);
}

TEST_F(Sharing, AnAttributeWithoutADescriptorIsRefusedAtTheClient)
{
    Client client(address);
    unsigned char value[VI_FIND_BUFLEN];
    std::memset(value, 0xEE, sizeof value);
    EXPECT_EQ(client.backend.getAttribute(client.vi, 0x3FFF0FFF, value), VI_ERROR_NSUP_ATTR);
    EXPECT_EQ(value[0], 0xEE) << "nothing is copied into the caller's buffer";
    // A descriptor's width is what is written, no more.
    struct {
        ViInt16 slot;
        unsigned char after[2];
    } placed{0, {0xEE, 0xEE}};
    EXPECT_EQ(client.backend.getAttribute(client.vi, VI_ATTR_SLOT, &placed.slot), VI_SUCCESS);
    EXPECT_EQ(placed.slot, 3);
    EXPECT_EQ(placed.after[0], 0xEE);
    char name[VI_FIND_BUFLEN];
    EXPECT_EQ(client.backend.getAttribute(client.vi, VI_ATTR_RSRC_NAME, name), VI_SUCCESS);
    EXPECT_STREQ(name, "VXI0::24::INSTR");
}

TEST_F(Sharing, ManyThreadsOfOneClientShareItsConnection)
{
    Client client(address, "VXI0::32::INSTR");
    constexpr int kThreads = 8, kCalls = 200;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kCalls; ++i) {
                ViInt16 la = 0;
                if (client.backend.getAttribute(client.vi, VI_ATTR_VXI_LA, &la) != VI_SUCCESS || la != 32) ++wrong;
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
}

// Register accesses are served on the thread that read them, calls that may wait
// on threads of their own: neither may hold up the other. The waits are long but
// finite, so that a server that gets this wrong fails the test rather than hang it.
TEST_F(Sharing, CallsThatWaitNeverHoldUpTheClientsOtherCalls)
{
    constexpr ViUInt32 kLongWaitMs = 20'000;
    Client waiter(address), other(address, "VXI0::32::INSTR");
    char key[VI_FIND_BUFLEN] = {};
    ASSERT_EQ(other.backend.lock(other.vi, VI_EXCLUSIVE_LOCK, 0, nullptr, key), VI_SUCCESS);
    ViSession events = 0, locking = 0;
    ASSERT_EQ(waiter.backend.open(waiter.rm, "VXI0::24::INSTR", VI_NULL, 0, &events), VI_SUCCESS);
    ASSERT_EQ(waiter.backend.open(waiter.rm, "VXI0::32::INSTR", VI_NULL, 0, &locking), VI_SUCCESS);
    ASSERT_EQ(waiter.backend.setAttribute(waiter.vi, VI_ATTR_TMO_VALUE, kLongWaitMs), VI_SUCCESS);
    ASSERT_EQ(waiter.backend.enableEvent(events, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS);

    std::string reply;
    auto reading = std::async(std::launch::async, [&] { return waiter.read(&reply); });
    ViUInt32 type = 0;
    ViObject event = 0;
    auto waitingForEvent = std::async(std::launch::async, [&] {
        return waiter.backend.waitOnEvent(events, VI_EVENT_SERVICE_REQ, kLongWaitMs, &type, &event);
    });
    char grantedKey[VI_FIND_BUFLEN] = {};
    auto locked = std::async(std::launch::async, [&] {
        return waiter.backend.lock(locking, VI_EXCLUSIVE_LOCK, kLongWaitMs, nullptr, grantedKey);
    });
    ASSERT_EQ(reading.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    ASSERT_EQ(waitingForEvent.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    ASSERT_EQ(locked.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    // Meanwhile the same connection's register and attribute calls are answered.
    auto quick = std::async(std::launch::async, [&] {
        ViUInt16 registers[3] = {};
        ViInt16 la = 0;
        ViStatus status = waiter.backend.moveIn16(waiter.vi, VI_A16_SPACE, 0x20, 3, registers);
        for (int i = 0; i < 100 && status == VI_SUCCESS; ++i)
            status = waiter.backend.getAttribute(events, VI_ATTR_VXI_LA, &la);
        return status == VI_SUCCESS && la == 24;
    });
    ASSERT_EQ(quick.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "held up by a waiting call";
    EXPECT_TRUE(quick.get());

    // And each wait ends when another client gives it what it waits for.
    ASSERT_EQ(other.backend.unlock(other.vi), VI_SUCCESS);
    ASSERT_EQ(other.backend.close(other.vi), VI_SUCCESS);
    Client causer(address);
    ASSERT_EQ(causer.write("*SRE 16;*IDN?"), VI_SUCCESS);
    for (auto* waiting : {&reading, &waitingForEvent, &locked}) {
        ASSERT_EQ(waiting->wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_EQ(waiting->get(), VI_SUCCESS);
    }
    EXPECT_EQ(reply, kIdentity);
    EXPECT_EQ(type, VI_EVENT_SERVICE_REQ);
}

// The second client is a process forked before this one made any connection:
// forked from a process whose gRPC threads run, a child inherits their locks and
// state mid-operation (the sanitizers' allocator's too) and may hang or fail.
TEST_F(Sharing, TheTraceShowsEveryClient)
{
    const std::string traceFile = folder + "/trace.txt";
    restartServing({"--trace", traceFile});
    int written[2];
    ASSERT_EQ(pipe(written), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(written[1]);
        char said = 0;
        if (read(written[0], &said, 1) != 1 || said != 'W') _exit(2);
        Client second(address);
        std::string reply;
        _exit(second.read(&reply) == VI_SUCCESS && reply == kIdentity ? 0 : 1);
    }
    close(written[0]);
    {
        Client first(address);
        EXPECT_EQ(first.write("*IDN?"), VI_SUCCESS);
        (void)!write(written[1], "W", 1);
        close(written[1]);
        EXPECT_EQ(exitStatus(child), 0);
    }
    const std::string trace = fileText(traceFile);
    EXPECT_NE(trace.find("viWrite(session=0x"), std::string::npos) << trace;
    EXPECT_NE(trace.find("\tpid " + std::to_string(getpid()) + "\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("viRead("), std::string::npos) << trace;
    // The read's row names the child, not this process.
    const std::size_t read = trace.find("viRead(");
    const std::size_t lineEnd = trace.find('\n', read);
    EXPECT_EQ(trace.substr(read, lineEnd - read).find("\tpid " + std::to_string(getpid())), std::string::npos);
}

// The server first tries a read where it took it, and makes it again where it may
// wait only when it must: the trace shows the one read the client made.
TEST_F(Sharing, AReadThatWaitedIsTracedOnce)
{
    const std::string traceFile = folder + "/trace.txt";
    restartServing({"--trace", traceFile});
    {
        Client writer(address), reader(address);
        std::string reply;
        auto reading = reader.readForEver(&reply);
        ASSERT_EQ(reading.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        ASSERT_EQ(writer.write("*IDN?"), VI_SUCCESS);
        ASSERT_EQ(reading.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_EQ(reading.get(), VI_SUCCESS);
        EXPECT_EQ(reply, kIdentity);
    }
    const std::string trace = fileText(traceFile);
    std::size_t reads = 0;
    for (std::size_t at = trace.find("viRead("); at != std::string::npos; at = trace.find("viRead(", at + 1))
        ++reads;
    EXPECT_EQ(reads, 1u) << trace;
}

}  // namespace
}  // namespace served
