// SPDX-License-Identifier: MIT
// What a test harness does beside VISA: a module's lines, forced inputs, the
// stream of output changes, a module reset to the description, the description
// read again; sessions and locks follow a rebuilt instrument.
#include <algorithm>
#include <cstdio>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "behaviour.h"
#include "chassis.h"
#include "clock.h"
#include "clock_in_use.h"

namespace {

// The module that has the loopback in describe(); the fixture's session vi is opened on it.
const char kModule[] = "VXI0::24::INSTR";

// Gives a chassis of two modules, of which only the one at 24 has a loopback, from output 0 to
// input 2. extra goes in after the second module, on the third line of the text, so it needs a
// leading comma and an instrument in it has index 2.
std::string describe(const std::string& extra)
{
    return std::string(R"({"interfaces": [{"name": "VXI0"}], "instruments": [
        {"interface": "VXI0", "logicalAddress": 24, "model": "QD7210R", "loopback": [{"output": 0, "input": 2}]},
        {"interface": "VXI0", "logicalAddress": 32, "model": "QD7210R"})") +
           extra + "]}";
}

// A chassis loaded from a file that a test can rewrite and reload, with one session open to
// kModule and a watcher that collects the output changes. The simulator's time comes from the
// virtual clock; tests that set the chassis served run calls on other threads and wait for them in
// real time.
struct ChassisControlTest : ::testing::Test {
    qdclock::VirtualClock clock;
    testsupport::ClockInUse clockInUse{&clock};
    // One file per test: ctest runs the tests of this suite in parallel processes.
    std::string path = ::testing::TempDir() + "control-chassis-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".json";
    std::unique_ptr<sim::Chassis> chassis;
    ViSession manager = 0, vi = 0;
    std::vector<sim::OutputChange> changes;

    void SetUp() override
    {
        write(describe(""));
        std::string error;
        chassis = sim::loadChassisFile(path, &error);
        ASSERT_TRUE(chassis) << error;
        ASSERT_EQ(chassis->openDefaultRM(&manager), VI_SUCCESS);
        ASSERT_EQ(chassis->open(manager, kModule, VI_NULL, 0, &vi), VI_SUCCESS);
        // Set once, after the load, and not again by the tests that rebuild a module. The callback
        // writes into this fixture, so the chassis must not outlive changes.
        chassis->watchOutputs([this](const sim::OutputChange& change) { changes.push_back(change); });
    }
    void TearDown() override
    {
        // Members are destroyed in reverse order, changes before chassis, so the chassis is let go
        // here, while what its watcher writes to still exists.
        chassis.reset();
        std::remove(path.c_str());
    }
    // Replaces the whole file. The unnamed stream closes at the end of the statement, so a reload
    // after it reads the full text.
    void write(const std::string& text) { std::ofstream(path) << text; }
    void send(ViSession session, const std::string& message)
    {
        ViUInt32 written = 0;
        ASSERT_EQ(chassis->write(session, reinterpret_cast<const ViByte*>(message.data()), ViUInt32(message.size()),
                                 &written),
                  VI_SUCCESS);
    }
    int port2(ViSession session)
    {
        // The word at 0x22 holds port 2 in its low byte and port 3 in its high one, so the mask
        // keeps port 2.
        ViUInt16 word = 0;
        EXPECT_EQ(chassis->in16(session, VI_A16_SPACE, 0x22, &word), VI_SUCCESS);
        return word & 0xFF;
    }
};

// Three steps give three changes: the port turned to an output drives its latch, 0, then the byte
// written, and the reset releases it. The second half drives the port again and lays a forced
// input over the loopback.
TEST_F(ChassisControlTest, OutputChangesAreHeardWithTheirTimesAndInputsCanBeForced)
{
    clock.advanceMicroseconds(250);
    send(vi, "SOUR:DATA:ENAB 0,ON");
    // The even port has the odd offset: 0x21 is the byte of port 0, 0x20 that of port 1.
    ASSERT_EQ(chassis->out8(vi, VI_A16_SPACE, 0x21, 0x3C), VI_SUCCESS);
    clock.advanceMicroseconds(1000);
    send(vi, "*RST");
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].resource, kModule);
    EXPECT_EQ(changes[0].port, 0);
    EXPECT_EQ(changes[0].byte, std::optional<uint8_t>(0));
    EXPECT_EQ(changes[0].timeUs, 250);
    EXPECT_EQ(changes[1].byte, std::optional<uint8_t>(0x3C));
    EXPECT_EQ(changes[2].byte, std::nullopt) << "reset: port 0 an input again";
    // 250 + 1000: the virtual clock moves only when a test advances it, so times can be compared
    // exactly.
    EXPECT_EQ(changes[2].timeUs, 1250);

    send(vi, "SOUR:DATA:ENAB 0,ON");
    ASSERT_EQ(chassis->out8(vi, VI_A16_SPACE, 0x21, 0x5A), VI_SUCCESS);
    sim::PortLines lines;
    // The lower-case name finds the same module as kModule.
    ASSERT_TRUE(chassis->portLines("vxi0::24::instr", &lines));
    EXPECT_TRUE(lines.output[0]);
    EXPECT_FALSE(lines.output[2]);
    EXPECT_EQ(lines.latch[0], 0x5A);
    EXPECT_EQ(port2(vi), 0x5A);
    // The loopback still carries 0x5A from port 0 underneath, and it shows again once std::nullopt
    // takes the force off.
    ASSERT_TRUE(chassis->forceInput(kModule, 2, 0xA5));
    EXPECT_EQ(port2(vi), 0xA5) << "a forced input wins over the loopback";
    ASSERT_TRUE(chassis->portLines(kModule, &lines));
    EXPECT_EQ(lines.forced[2], std::optional<uint8_t>(0xA5));
    ASSERT_TRUE(chassis->forceInput(kModule, 2, std::nullopt));
    EXPECT_EQ(port2(vi), 0x5A) << "released";
    // Ports run from 0 to 5. A port out of range and an unknown resource are both answered with
    // false.
    EXPECT_FALSE(chassis->forceInput(kModule, 6, 1));
    EXPECT_FALSE(chassis->forceInput("VXI0::99::INSTR", 2, 1));
    EXPECT_FALSE(chassis->portLines("VXI0::99::INSTR", &lines));
}

// State is set in several places (an output, its latch, a forced input, a lock) and the module is
// then rebuilt. What belongs to the module must be gone; what belongs to the sessions must still
// hold.
TEST_F(ChassisControlTest, AResetModuleIsTheDescriptionsAgainWithItsSessionsAndLocks)
{
    ViSession other = 0;
    ASSERT_EQ(chassis->open(manager, kModule, VI_NULL, 0, &other), VI_SUCCESS);
    char key[VI_FIND_BUFLEN] = "";
    ASSERT_EQ(chassis->lock(vi, VI_EXCLUSIVE_LOCK, 0, nullptr, key), VI_SUCCESS);
    send(vi, "SOUR:DATA:ENAB 0,ON;:*ESE 4");
    ASSERT_EQ(chassis->out8(vi, VI_A16_SPACE, 0x21, 0x77), VI_SUCCESS);
    ASSERT_TRUE(chassis->forceInput(kModule, 3, 0x11));
    // Kept only to compare addresses: the reset puts another object in the module's place.
    sim::Instrument* before = chassis->instrumentOfSession(vi);

    std::string error;
    ASSERT_TRUE(chassis->resetModule(kModule, &error)) << error;
    EXPECT_NE(chassis->instrumentOfSession(vi), before);
    // Both sessions must lead to the one new object, not just the session that holds the lock.
    EXPECT_EQ(chassis->instrumentOfSession(other), chassis->instrumentOfSession(vi));
    sim::PortLines lines;
    ASSERT_TRUE(chassis->portLines(kModule, &lines));
    EXPECT_FALSE(lines.output[0]);
    EXPECT_EQ(lines.latch[0], 0);
    EXPECT_EQ(lines.forced[3], std::nullopt);
    ViUInt16 word = 0;
    EXPECT_EQ(chassis->in16(other, VI_A16_SPACE, 0x22, &word), VI_ERROR_RSRC_LOCKED) << "the lock is kept";
    // The rebuilt module has port 0 as an input, so it must be made an output again before the
    // loopback has anything to carry.
    send(vi, "SOUR:DATA:ENAB 0,ON");
    ASSERT_EQ(chassis->out8(vi, VI_A16_SPACE, 0x21, 0x42), VI_SUCCESS);
    EXPECT_EQ(port2(vi), 0x42) << "the description's loopback";
    // The watcher was set in SetUp, on the module that has since been replaced.
    EXPECT_EQ(changes.back().byte, std::optional<uint8_t>(0x42)) << "the rebuilt module is watched too";
    EXPECT_FALSE(chassis->resetModule("VXI0::7::INSTR", &error));
    EXPECT_EQ(error, "VXI0::7::INSTR: no such module");
}

// The read starts while the module has nothing to say, and the module is rebuilt under it. The
// query then goes to the new module, so a read still tied to the old one would never see the
// reply.
TEST_F(ChassisControlTest, AServedReadWaitingThroughAResetTakesTheRebuiltModulesReply)
{
    // Only a served chassis lets the read wait; in process, a read with no reply ends with
    // VI_ERROR_TMO.
    chassis->setServed(true);
    ViSession writer = 0;
    ASSERT_EQ(chassis->open(manager, kModule, VI_NULL, 0, &writer), VI_SUCCESS);
    // Longer than the 3 s the test waits below, so a read stuck on the old module shows as not
    // ready and not as a timeout.
    ASSERT_EQ(chassis->setAttribute(vi, VI_ATTR_TMO_VALUE, 5000), VI_SUCCESS);
    std::string reply;
    // The lambda writes to reply, which is declared before reading. The destructor of a future
    // from std::async waits for its thread, so reply outlives the thread even when an ASSERT
    // leaves the test early.
    auto reading = std::async(std::launch::async, [&] {
        unsigned char buffer[256];
        ViUInt32 got = 0;
        const ViStatus status = chassis->read(vi, buffer, sizeof buffer, &got);
        reply.assign(reinterpret_cast<char*>(buffer), got);
        return status;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the read is waiting
    std::string error;
    ASSERT_TRUE(chassis->resetModule(kModule, &error)) << error;
    send(writer, "*IDN?");
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(3)), std::future_status::ready) << "it waits on the old module";
    EXPECT_EQ(reading.get(), VI_SUCCESS);
    // reply may be looked at only after get(), which makes sure the other thread has finished
    // writing it.
    EXPECT_EQ(reply, "QUADRA DYNAMICS,QD7210R,QD100240,A.01.02\n");
}

// Served, the chassis's clients run on threads of their own: wait, in real time and
// bounded, for one to be in the lock's queue.
bool waitersReach(sim::Chassis& chassis, ViSession session, int count)
{
    // Real time is needed here, as the virtual clock stands still unless a test moves it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // The count must be met exactly, so ask for one the queue will stay at until the test's next
    // step. session only picks the module; it need not be waiting itself.
    while (chassis.lockWaiterCount(session) != count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A server tries a read on the thread that took it, refusing waits, and hands it
// on only when it must wait: that try must answer at once and leave no trace (no
// record, no query error), or the read made again would not be the only one.
TEST_F(ChassisControlTest, AReadOnAThreadRefusingWaitsWaitsOnlyWhereItMay)
{
    // Only a served chassis with no reply has a reason to wait, so only that case gives
    // kWouldWait. The other two end on the spot, with the reply or with the timeout.
    const struct {
        const char* name;
        bool served;
        bool queried;
        ViStatus status;
    } cases[] = {
        {"served, no reply yet", true, false, visa::kWouldWait},
        {"served, a reply waiting", true, true, VI_SUCCESS},
        {"in process, no reply", false, false, VI_ERROR_TMO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        chassis->setServed(c.served);
        // Without this the reads of the case before would be counted with this one's.
        chassis->clearTraffic();
        if (c.queried) send(vi, "*IDN?");
        unsigned char buffer[256];
        ViUInt32 got = 0;
        {
            // Waits are refused for as long as this object lives, so the block ends it before the
            // reads below. The check after the loop confirms that nothing of it is left.
            const visa::RefusingWaits refusing;
            EXPECT_EQ(chassis->read(vi, buffer, sizeof buffer, &got), c.status);
        }
        const std::size_t reads = std::size_t(
            std::count_if(chassis->traffic().begin(), chassis->traffic().end(), [](const sim::TrafficEntry& entry) {
                return entry.kind == sim::TrafficEntry::Kind::Read;
            }));
        // A refused read leaves no record; one that succeeds or times out counts once.
        EXPECT_EQ(reads, c.status == visa::kWouldWait ? 0u : 1u);
        // Nothing is left pending by a refused read: the error queue is empty.
        chassis->setServed(false);
        send(vi, "SYST:ERR?");
        ASSERT_EQ(chassis->read(vi, buffer, sizeof buffer, &got), VI_SUCCESS);
        const std::string error(reinterpret_cast<char*>(buffer), got);
        // A reply that begins with "0," means an empty queue. The read that timed out had no query
        // before it and leaves an error there; the other two must leave none.
        EXPECT_EQ(error.rfind("0,", 0) == 0, c.status != VI_ERROR_TMO) << error;
    }
    EXPECT_FALSE(visa::waitsRefused());
}

// vi holds the lock while first and then second queue for it, each on a thread of its own. The
// lock must pass to first, stay there while it is nested, and go to second only after the last
// unlock.
TEST_F(ChassisControlTest, AServedLockGoesToItsWaitersInTheOrderTheyAskedAndNotBackToWhoLetItGo)
{
    chassis->setServed(true);
    ViSession first = 0, second = 0;
    ASSERT_EQ(chassis->open(manager, kModule, VI_NULL, 0, &first), VI_SUCCESS);
    ASSERT_EQ(chassis->open(manager, kModule, VI_NULL, 0, &second), VI_SUCCESS);
    ASSERT_EQ(chassis->lock(vi, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr), VI_SUCCESS);
    // lock() blocks until its turn comes, hence a thread for each call. The 5000 ms are longer
    // than the 3 s waits below, so a lock that is not handed on shows as not ready.
    auto lockFor = [&](ViSession session) {
        return std::async(std::launch::async, [this, session] {
            return chassis->lock(session, VI_EXCLUSIVE_LOCK, 5000, nullptr, nullptr);
        });
    };
    auto firstLock = lockFor(first);
    // first must be seen in the queue before second asks, or their order would be up to the thread
    // scheduler.
    ASSERT_TRUE(waitersReach(*chassis, vi, 1));
    auto secondLock = lockFor(second);
    ASSERT_TRUE(waitersReach(*chassis, vi, 2));

    ASSERT_EQ(chassis->unlock(vi), VI_SUCCESS);
    EXPECT_EQ(chassis->lock(vi, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr), VI_ERROR_TMO)
        << "a session that let the lock go asks again behind those waiting";
    ASSERT_EQ(firstLock.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    EXPECT_EQ(firstLock.get(), VI_SUCCESS);
    // Waiting for 0 s only asks whether the call has returned.
    EXPECT_EQ(secondLock.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the first holds it";
    EXPECT_EQ(chassis->lockWaiterCount(vi), 1);
    // first got the lock on another thread, but a lock belongs to the session, so this thread can
    // nest in it.
    EXPECT_EQ(chassis->lock(first, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr), VI_SUCCESS_NESTED_EXCLUSIVE)
        << "the holder nests at once, waiters or not";
    // Two locks need two unlocks. The status of this one says that first still holds the lock; the
    // next one lets it go to second.
    ASSERT_EQ(chassis->unlock(first), VI_SUCCESS_NESTED_EXCLUSIVE);
    ASSERT_EQ(chassis->unlock(first), VI_SUCCESS);
    ASSERT_EQ(secondLock.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    EXPECT_EQ(secondLock.get(), VI_SUCCESS);
    EXPECT_EQ(chassis->lockWaiterCount(vi), 0);
}

// Three sessions queue behind vi: the first runs out of time, the second is closed while it waits,
// and the third must still get the lock. A waiter that stayed in the queue after leaving would
// hold it up.
TEST_F(ChassisControlTest, AWaiterThatGivesUpOrIsClosedLeavesTheQueueToTheNext)
{
    chassis->setServed(true);
    ViSession gives = 0, closed = 0, last = 0;
    for (ViSession* session : {&gives, &closed, &last})
        ASSERT_EQ(chassis->open(manager, kModule, VI_NULL, 0, session), VI_SUCCESS);
    ASSERT_EQ(chassis->lock(vi, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr), VI_SUCCESS);
    auto givesUp = std::async(std::launch::async,
                              [&] { return chassis->lock(gives, VI_EXCLUSIVE_LOCK, 100, nullptr, nullptr); });
    ASSERT_TRUE(waitersReach(*chassis, vi, 1));
    auto closedWait = std::async(std::launch::async, [&] {
        // With no time limit and vi holding the lock, only closing the session can end this wait.
        return chassis->lock(closed, VI_EXCLUSIVE_LOCK, VI_TMO_INFINITE, nullptr, nullptr);
    });
    ASSERT_TRUE(waitersReach(*chassis, vi, 2));
    auto lastLock = std::async(std::launch::async,
                               [&] { return chassis->lock(last, VI_EXCLUSIVE_LOCK, 5000, nullptr, nullptr); });
    ASSERT_TRUE(waitersReach(*chassis, vi, 3));
    EXPECT_EQ(givesUp.get(), VI_ERROR_TMO);
    ASSERT_EQ(chassis->close(closed), VI_SUCCESS);
    ASSERT_EQ(closedWait.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    EXPECT_EQ(closedWait.get(), VI_ERROR_INV_OBJECT);
    // One of the three has timed out and one was closed, so last alone remains for the unlock to
    // reach.
    ASSERT_TRUE(waitersReach(*chassis, vi, 1));
    ASSERT_EQ(chassis->unlock(vi), VI_SUCCESS);
    ASSERT_EQ(lastLock.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    EXPECT_EQ(lastLock.get(), VI_SUCCESS);
}

// reload() takes no path and reads the file the chassis was loaded from, so the test rewrites that
// file. A good description replaces modules and moves their sessions along; a bad one must leave
// the chassis as it is.
TEST_F(ChassisControlTest, AReloadReadsTheFileAgainAndABadOneChangesNothing)
{
    ViSession gone = 0;
    ASSERT_EQ(chassis->open(manager, "VXI0::32::INSTR", VI_NULL, 0, &gone), VI_SUCCESS);
    // The new file drops 32, adds 40 in front of 24, and has the loopback of 24 start from output
    // 1 instead of 0.
    write(
        "{\"interfaces\": [{\"name\": \"VXI0\"}], \"instruments\": [\n"
        "  {\"interface\": \"VXI0\", \"logicalAddress\": 40, \"model\": \"QD7210R\"},\n"
        "  {\"interface\": \"VXI0\", \"logicalAddress\": 24, \"model\": \"QD7210R\", \"loopback\": [{\"output\": 1, "
        "\"input\": 2}]}]}");
    std::string error;
    ASSERT_TRUE(chassis->reload(&error)) << error;
    std::vector<std::string> names;
    for (sim::Instrument* instrument : chassis->instruments()) names.push_back(instrument->resourceName());
    // The modules come in the order of the file, not by address.
    EXPECT_EQ(names, (std::vector<std::string>{"VXI0::40::INSTR", "VXI0::24::INSTR"}));
    EXPECT_EQ(chassis->instrumentOfSession(gone), nullptr) << "a session to a module the file dropped is closed";
    send(vi, "SOUR:DATA:ENAB 1,ON");
    // 0x20 is the byte of port 1, where the loopback now starts.
    ASSERT_EQ(chassis->out8(vi, VI_A16_SPACE, 0x20, 0x24), VI_SUCCESS);
    EXPECT_EQ(port2(vi), 0x24) << "the session follows its module, wired as the file now says";

    write(describe(R"(, {"interface": "VXI0", "logicalAddress": 40, "model": "QD7210R", "slot": 99})"));
    EXPECT_FALSE(chassis->reload(&error));
    EXPECT_EQ(error, path + ":3: instruments[2].slot: 99 is out of range (-1 to 18)");
    EXPECT_EQ(chassis->instruments().size(), 2u) << "the chassis as it was";
}

}  // namespace
