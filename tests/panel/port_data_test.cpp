// SPDX-License-Identifier: MIT
// Write ports and Read ports: the LED patterns of the output ports go to the module,
// the input ports and the over-current bits come back onto the LEDs.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "panel_fixture.h"

namespace {

using Strings = std::vector<std::string>;

// Runs the port commands by clicking the main panel, then compares the simulated module's latches
// and traffic with the panel's LEDs and pop-ups. A test first calls makeOutputs, which sets the
// directions on the module, lets the panel pick them up and then empties the pop-up and traffic
// records, so that later counts cover the command alone. Failures are injected on a chosen query
// message, which places them at a known point in the middle of a command.
class PortDataTest : public paneltest::StartedPanelTest {
protected:
    // Makes these ports of the connected module outputs (the rest inputs) and lets the
    // panel follow, as the port configuration panel does.
    void makeOutputs(std::initializer_list<int> ports)
    {
        // Clearing first makes the list the complete set of outputs: with {} all ports become
        // inputs, whatever an earlier call left.
        for (auto& port : module(0).state().ports) port.output = false;
        for (int port : ports) module(0).state().ports[port].output = true;
        portRefresh(false);
        // Must follow the refresh, so that nothing it showed or sent is counted as the command's
        // own.
        clearPopups();
        chassis->clearTraffic();
    }

    // Sets an output port's LEDs by clicking them, as the user does.
    void setLedsAsUser(int port, int byte)
    {
        // Bit 0 goes to LED 0: 0x81 switches LEDs 0 and 7 on and the others off. A failed
        // assertion returns from this helper only, not from the test.
        for (int bit = 0; bit < 8; ++bit)
            ASSERT_TRUE(toolkit::testing::setValueAsUser(handle, kLedIds[port][bit], (byte >> bit) & 1));
    }
    int ledByte(int group) const
    {
        int byte = 0;
        // The & 1 keeps a control value from spilling into its neighbours' bits; LEDs 0 and 2
        // alone give 1 | 4 = 5.
        for (int bit = 0; bit < 8; ++bit) byte |= (mainValue(kLedIds[group][bit]) & 1) << bit;
        return byte;
    }
    void setLedsByCode(int group, int byte)
    {
        // Sets the value without going through user input, so it can preset LEDs that are
        // indicators, such as the over-current ones.
        for (int bit = 0; bit < 8; ++bit) SetCtrlVal(handle, kLedIds[group][bit], (byte >> bit) & 1);
    }

    // The direction queries sent for these ports, counted.
    int directionQueries(int port) const
    {
        const Strings sent = chassis->messages(instrHndl);
        return static_cast<int>(std::count(sent.begin(), sent.end(), "SOUR:DATA:ENAB? " + std::to_string(port)));
    }
    int registerWrites() const
    {
        int writes = 0;
        for (const auto& access : chassis->registerAccesses())
            if (access.kind == sim::TrafficEntry::Kind::Out8) ++writes;
        return writes;
    }
};

TEST_F(PortDataTest, WriteSendsPortTwoLedsZeroAndSevenAs129)
{
    makeOutputs({2});
    setLedsAsUser(2, 0x81);
    ASSERT_TRUE(toolkit::testing::click(handle, MAIN_WRITE_PORTS));
    EXPECT_EQ(module(0).outputLatch(2), 129);
    EXPECT_EQ(registerWrites(), 1);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(popups().empty()) << popupTexts().front();
    EXPECT_EQ(mainValue(MAIN_ERROR), 0);
}

TEST_F(PortDataTest, WriteGoesToEveryOutputPortAndOnlyThere)
{
    makeOutputs({0, 3, 5});
    const int patterns[kPortCount] = {0x3C, 0, 0, 0xFF, 0, 0x01};
    for (int port : {0, 3, 5}) setLedsAsUser(port, patterns[port]);
    clickMain(MAIN_WRITE_PORTS);
    for (int port : {0, 3, 5}) EXPECT_EQ(module(0).outputLatch(port), patterns[port]) << port;
    // Three writes in all rule out one to the input ports 1, 2 and 4, which the latch checks above
    // do not look at.
    EXPECT_EQ(registerWrites(), 3);
    EXPECT_TRUE(popups().empty());
}

TEST_F(PortDataTest, WriteWithAllInputsQueriesSixPortsAndWritesNothing)
{
    makeOutputs({});
    clickMain(MAIN_WRITE_PORTS);
    for (int port = 0; port < kPortCount; ++port) EXPECT_EQ(directionQueries(port), 1) << port;
    EXPECT_EQ(registerWrites(), 0);
    EXPECT_EQ(popupTexts(), Strings{"No output ports have been defined"});
}

TEST_F(PortDataTest, WriteFailingAtPortThreeStopsThere)
{
    makeOutputs({0, 1, 2, 3, 4, 5});
    // Distinct values, 0x10 to 0x15, so a latch that received another port's byte would show.
    for (int port = 0; port < kPortCount; ++port) setLedsAsUser(port, 0x10 + port);
    // The driver asks the direction of port 3 again right before its register write.
    injectFaultAt(module(0), "SOUR:DATA:ENAB? 3", 2, [](sim::Faults& faults) { faults.failRegisterWrites = true; });

    clickMain(MAIN_WRITE_PORTS);

    for (int port = 0; port < 3; ++port) EXPECT_EQ(module(0).outputLatch(port), 0x10 + port) << port;
    EXPECT_EQ(module(0).outputLatch(3), 0);
    // No direction query for port 4 shows that the command ended at port 3 rather than carrying on
    // after the error.
    EXPECT_EQ(directionQueries(4), 0);
    EXPECT_EQ(directionQueries(5), 0);
    EXPECT_EQ(popupTexts(), Strings{"Error writing to Port 3"});
    EXPECT_EQ(mainValue(MAIN_ERROR), 1);
}

TEST_F(PortDataTest, DirectionQueryFailureEndsEitherCommand)
{
    makeOutputs({0, 1, 2});
    setLedsAsUser(1, 0x42);
    injectFaultAt(module(0), "SOUR:DATA:ENAB? 2", 1, [](sim::Faults& faults) { faults.failReads = true; });
    clickMain(MAIN_WRITE_PORTS);
    EXPECT_EQ(module(0).outputLatch(1), 0x42);  // ports before 2 were written
    EXPECT_EQ(popupTexts(), Strings{"Error querying the port type"});

    clearPopups();
    instrHndl = 0;  // no session: the driver's session check fails the first query
    clickMain(MAIN_READ_PORTS);
    EXPECT_EQ(popupTexts(), Strings{"Error querying the port type"});
}

TEST_F(PortDataTest, ReadOfA5OnPortOneLightsLedsZeroTwoFiveSeven)
{
    makeOutputs({});
    module(0).setInputPins(1, 0xA5);
    // 0x5A is the complement of 0xA5, so all eight LEDs must change for the test to pass.
    setLedsByCode(1, 0x5A);
    clickMain(MAIN_READ_PORTS);
    for (int bit = 0; bit < 8; ++bit) EXPECT_EQ(mainValue(kLedIds[1][bit]), (0xA5 >> bit) & 1) << bit;
    EXPECT_TRUE(popups().empty()) << popupTexts().front();
}

TEST_F(PortDataTest, OvercurrentByteFiveLightsLedsZeroAndTwo)
{
    makeOutputs({});
    module(0).setOvercurrent(5);
    setLedsByCode(kOvercurrentGroup, 0xFA);
    clickMain(MAIN_READ_PORTS);
    EXPECT_EQ(ledByte(kOvercurrentGroup), 5);
    EXPECT_EQ(toolkit::testing::ctrlMode(handle, kLedIds[kOvercurrentGroup][0]), VAL_INDICATOR);
}

TEST_F(PortDataTest, ReadWithAllOutputsSaysSoThenReadsOvercurrentAndKeepsLeds)
{
    makeOutputs({0, 1, 2, 3, 4, 5});
    // The product is formed before the mask: port 0 gets 0x21 and port 5 gets 0xC6, so the six
    // patterns differ and each fits in a byte.
    for (int port = 0; port < kPortCount; ++port) setLedsAsUser(port, 0x21 * (port + 1) & 0xFF);
    module(0).setOvercurrent(0x81);
    clickMain(MAIN_READ_PORTS);
    EXPECT_EQ(popupTexts(), Strings{"No input ports have been defined"});
    EXPECT_EQ(ledByte(kOvercurrentGroup), 0x81);
    for (int port = 0; port < kPortCount; ++port) EXPECT_EQ(ledByte(port), 0x21 * (port + 1) & 0xFF) << port;
}

TEST_F(PortDataTest, WrittenOutputComesBackOnTheLoopedInput)
{
    makeOutputs({0});  // the harness wires output 0 to input 2
    setLedsAsUser(0, 0x3C);
    clickMain(MAIN_WRITE_PORTS);
    clickMain(MAIN_READ_PORTS);
    EXPECT_EQ(ledByte(2), 0x3C);
    EXPECT_EQ(ledByte(0), 0x3C);
}

TEST_F(PortDataTest, ReadFailingAtPortOneKeepsEarlierPortsAndSkipsOvercurrent)
{
    makeOutputs({});
    module(0).setInputPins(0, 0x0F);
    module(0).setOvercurrent(0xFF);
    setLedsByCode(1, 0x77);
    // The second query for port 1 comes just before its data read, so port 0 has already been read
    // when the fault strikes.
    injectFaultAt(module(0), "SOUR:DATA:ENAB? 1", 2,
                  [](sim::Faults& faults) { faults.failDataRegisterReads = true; });

    clickMain(MAIN_READ_PORTS);

    EXPECT_EQ(ledByte(0), 0x0F);
    EXPECT_EQ(ledByte(1), 0x77);
    EXPECT_EQ(ledByte(kOvercurrentGroup), 0);
    EXPECT_EQ(popupTexts(), Strings{"Error reading from Port 1"});
    EXPECT_EQ(mainValue(MAIN_ERROR), 1);
}

TEST_F(PortDataTest, OvercurrentReadFailureLeavesItsLeds)
{
    makeOutputs({});
    setLedsByCode(kOvercurrentGroup, 0x24);
    // Strikes as the over-current query arrives; failing reads from the start would already stop
    // the command at its first direction query.
    injectFaultAt(module(0), "READ? ISENse", 1, [](sim::Faults& faults) { faults.failReads = true; });
    clickMain(MAIN_READ_PORTS);
    EXPECT_EQ(popupTexts(), Strings{"Error reading Over current"});
    EXPECT_EQ(ledByte(kOvercurrentGroup), 0x24);
    EXPECT_EQ(mainValue(MAIN_ERROR), 1);
}

TEST_F(PortDataTest, OtherEventsDoNothing)
{
    makeOutputs({2});
    EXPECT_EQ(WritePortApply(handle, MAIN_WRITE_PORTS, EVENT_VAL_CHANGED, nullptr, 0, 0), 0);
    EXPECT_EQ(ReadPortApply(handle, MAIN_READ_PORTS, EVENT_LEFT_CLICK, nullptr, 0, 0), 0);
    EXPECT_TRUE(chassis->traffic().empty());
    EXPECT_TRUE(popups().empty());
}

}  // namespace
