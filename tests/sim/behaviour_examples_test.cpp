// SPDX-License-Identifier: MIT
// The shipped behaviour scripts (sim/examples), each run through the chassis as a
// program would drive it: SCPI for the settings, register accesses for the data,
// on the virtual clock.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "behaviour.h"
#include "chassis.h"
#include "clock.h"
#include "clock_in_use.h"

namespace {

struct ExampleTest : ::testing::Test {
    qdclock::VirtualClock clock;
    testsupport::ClockInUse clockInUse{&clock};
    std::unique_ptr<sim::Chassis> chassis;
    ViSession manager = 0;

    void SetUp() override
    {
        std::string error;
        chassis = sim::loadChassisFile(QD_SIM_EXAMPLES_DIR "/device-under-test.json", &error);
        ASSERT_TRUE(chassis) << error;
        ASSERT_EQ(chassis->openDefaultRM(&manager), VI_SUCCESS);
    }
    void TearDown() override { chassis.reset(); }

    ViSession open(const char* resource)
    {
        ViSession session = 0;
        EXPECT_EQ(chassis->open(manager, resource, VI_NULL, 0, &session), VI_SUCCESS);
        return session;
    }
    void send(ViSession session, const std::string& message)
    {
        ViUInt32 written = 0;
        ASSERT_EQ(chassis->write(session, reinterpret_cast<const ViByte*>(message.data()), ViUInt32(message.size()),
                                 &written),
                  VI_SUCCESS);
    }
    void writePort(ViSession session, int port, uint8_t byte)
    {
        const auto offset = static_cast<ViBusAddress>(port % 2 ? 0x20 + port - 1 : 0x21 + port);
        ASSERT_EQ(chassis->out8(session, VI_A16_SPACE, offset, byte), VI_SUCCESS);
    }
    int readPort(ViSession session, int port)
    {
        ViUInt16 word = 0;
        EXPECT_EQ(chassis->in16(session, VI_A16_SPACE, static_cast<ViBusAddress>(0x20 + 2 * (port / 2)), &word),
                  VI_SUCCESS);
        return port % 2 ? word >> 8 : word & 0xFF;
    }
    sim::Behaviour& script(ViSession session)
    {
        return *dynamic_cast<sim::Qd7210r&>(*chassis->instrumentOfSession(session)).behaviour();
    }
    void advanceMs(double ms) { clock.advanceMicroseconds(static_cast<long long>(ms * 1000)); }
};

// Output bit 0 drives relay 0: its contact on input port 2 closes 5 ms later,
// bounces open three times (0.2 ms each) and settles at 6.2 ms.
TEST_F(ExampleTest, RelayBoardContactsFollowTheCoilsAfterBouncing)
{
    const ViSession relays = open("VXI0::24::INSTR");
    send(relays, "SOUR:DATA:ENAB 0,ON");
    writePort(relays, 0, 0x01);
    std::vector<int> contact;
    for (int step = 0; step < 16; ++step) {  // every 0.1 ms from 4.7 ms on
        if (step == 0)
            advanceMs(4.7);
        else
            advanceMs(0.1);
        contact.push_back(readPort(relays, 2));
    }
    //                 4.7 4.8 4.9 5.0 5.1 5.2 5.3 5.4 5.5 5.6 5.7 5.8 5.9 6.0 6.1 6.2
    EXPECT_EQ(contact, (std::vector<int>{0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1}));
    EXPECT_EQ(script(relays).messages().back(), "relay-board.lua: relay 0 closed at 6200 us");

    writePort(relays, 0, 0x80);  // relay 0 opens, relay 7 closes, both 5 ms on
    advanceMs(4.9);
    EXPECT_EQ(readPort(relays, 2), 0x01);
    advanceMs(1.4);
    EXPECT_EQ(readPort(relays, 2), 0x80);
    send(relays, "*RST");  // the coil port an input again: no coil is driven
    advanceMs(10);
    EXPECT_EQ(readPort(relays, 2), 0x00);
}

// A rising strobe (output port 1, bit 0) latches the request on output port 0;
// the answer reads on input port 3 2 ms later, "busy" (0) until then.
TEST_F(ExampleTest, StrobedDeviceAnswersARequestAfterItsDelay)
{
    const ViSession device = open("VXI0::32::INSTR");
    send(device, "SOUR:DATA:ENAB 0,ON;:SOUR:DATA:ENAB 1,ON");
    writePort(device, 0, 0x3C);
    EXPECT_EQ(readPort(device, 3), 0x00) << "no request yet";
    writePort(device, 1, 0x01);  // the strobe rises
    EXPECT_EQ(readPort(device, 3), 0x00);
    advanceMs(1.9);
    EXPECT_EQ(readPort(device, 3), 0x00);
    advanceMs(0.1);
    EXPECT_EQ(readPort(device, 3), 0xC3) << "the request's complement";
    writePort(device, 0, 0xA5);
    writePort(device, 1, 0x03);  // still high: no new request
    advanceMs(5);
    EXPECT_EQ(readPort(device, 3), 0xC3);
    writePort(device, 1, 0x00);
    writePort(device, 1, 0x01);
    advanceMs(2);
    EXPECT_EQ(readPort(device, 3), 0x5A) << "165 has its own answer in the settings";
    EXPECT_EQ(readPort(device, 2), 0x00) << "the other inputs keep their wiring";
}

// Each trigger the module drives on TTL line 3 counts one on input port 4; a wrap
// pulses line 5 into the module's trigger input; *RST clears the count.
TEST_F(ExampleTest, TriggerCounterCountsTheModulesTriggers)
{
    const ViSession counter = open("VXI0::40::INSTR");
    auto& module = dynamic_cast<sim::Qd7210r&>(*chassis->instrumentOfSession(counter));
    send(counter, "TRIG:SEQ:IMM");
    EXPECT_EQ(readPort(counter, 4), 0) << "the trigger output is off";
    send(counter, "OUT:TTLT:STATE ON;:OUT:TTLT 2;:OUT:TTLT:SOUR IMM");
    send(counter, "TRIG:SEQ:IMM");
    EXPECT_EQ(readPort(counter, 4), 0) << "line 2 is not the counter's";
    send(counter, "OUT:TTLT 3;:INP:TTLT:STATE ON;:INP:TTLT 5");
    for (int i = 0; i < 255; ++i) send(counter, "TRIG:SEQ:IMM");
    EXPECT_EQ(readPort(counter, 4), 255);
    EXPECT_EQ(module.triggersIn(), 0);
    send(counter, "TRIG:SEQ:IMM");
    EXPECT_EQ(readPort(counter, 4), 0);
    EXPECT_EQ(module.triggersIn(), 1) << "the carry reached the trigger input";
    send(counter, "OUT:TTLT:STATE ON;:OUT:TTLT 3;:OUT:TTLT:SOUR IMM;:TRIG:SEQ:IMM;:TRIG:SEQ:IMM");
    EXPECT_EQ(readPort(counter, 4), 2);
    send(counter, "*RST");
    EXPECT_EQ(readPort(counter, 4), 0);
    send(counter, "SOUR:DATA:ENAB 0,ON");
    writePort(counter, 0, 0x42);
    EXPECT_EQ(readPort(counter, 2), 0x42) << "the loopback beside the script";
}

}  // namespace
