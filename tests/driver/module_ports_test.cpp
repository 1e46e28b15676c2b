// SPDX-License-Identifier: MIT
// Port configuration and port data against the simulated module.
#include <functional>

#include "module_fixture.h"
#include "backend_in_use.h"

namespace {

using moduletest::Messages;
using moduletest::ModuleTest;
using moduletest::withChecks;

// One call with everything it must cause: the returned status and the exact list of messages. An
// empty list means the call has to be refused before anything is sent.
struct CallCase {
    const char* name;
    // Receives the fixture's session; the row without a session ignores it and passes 0 itself.
    std::function<ViStatus(ViSession)> call;
    ViStatus status;
    Messages messages;
};

class PortTest : public ModuleTest {
protected:
    // Runs the rows in order against one module. Traffic is cleared before each call, so sent()
    // holds that row's messages alone, but port settings made by earlier rows stay in place.
    void expectCases(const std::vector<CallCase>& cases)
    {
        for (const CallCase& row : cases) {
            chassis.clearTraffic();
            EXPECT_EQ(row.call(vi), row.status) << row.name;
            EXPECT_EQ(sent(), row.messages) << row.name;
        }
    }
};

TEST_F(PortTest, ConfigPortChecksEveryArgumentThenSendsDirectionThenClock)
{
    // Enable, source and polarity travel as one message joined with ";:", after the separate
    // direction message. Polarity is added only for source 1 (TTLT) and 2 (GLOB); with 0 (IMM) and
    // 3 (NONE) it is neither sent nor checked, which is why 5 passes there. The error number is
    // the argument's position with the session as 1, so a bad clock source gives
    // VI_ERROR_PARAMETER5.
    expectCases({
        {"port 3 output, clock off IMM", [](ViSession s) { return qdio_configPort(s, 3, 1, 0, 0, 0); }, VI_SUCCESS,
         withChecks({"SOUR:DATA:ENAB 3 ON", "OUT:CLOC:ENAB 3 OFF;:OUT:CLOC:SOUR 3 IMM"})},
        {"port 0 TTLT inverted", [](ViSession s) { return qdio_configPort(s, 0, 1, 1, 1, 1); }, VI_SUCCESS,
         withChecks({"SOUR:DATA:ENAB 0 ON", "OUT:CLOC:ENAB 0 ON;:OUT:CLOC:SOUR 0 TTLT;:OUT:CLOC:POL 0 INV"})},
        {"port 0 IMM", [](ViSession s) { return qdio_configPort(s, 0, 1, 1, 0, 1); }, VI_SUCCESS,
         withChecks({"SOUR:DATA:ENAB 0 ON", "OUT:CLOC:ENAB 0 ON;:OUT:CLOC:SOUR 0 IMM"})},
        {"port 5 input GLOB normal", [](ViSession s) { return qdio_configPort(s, 5, 0, 0, 2, 0); }, VI_SUCCESS,
         withChecks({"SOUR:DATA:ENAB 5 OFF", "OUT:CLOC:ENAB 5 OFF;:OUT:CLOC:SOUR 5 GLOB;:OUT:CLOC:POL 5 NORM"})},
        {"IMM ignores polarity 5", [](ViSession s) { return qdio_configPort(s, 1, 0, 1, 0, 5); }, VI_SUCCESS,
         withChecks({"SOUR:DATA:ENAB 1 OFF", "OUT:CLOC:ENAB 1 ON;:OUT:CLOC:SOUR 1 IMM"})},
        {"NONE ignores polarity 5", [](ViSession s) { return qdio_configPort(s, 1, 0, 1, 3, 5); }, VI_SUCCESS,
         withChecks({"SOUR:DATA:ENAB 1 OFF", "OUT:CLOC:ENAB 1 ON;:OUT:CLOC:SOUR 1 NONE"})},
        {"no session", [](ViSession) { return qdio_configPort(0, 0, 1, 1, 0, 0); }, VI_ERROR_INV_SESSION, {}},
        {"port 6", [](ViSession s) { return qdio_configPort(s, 6, 1, 1, 0, 0); }, VI_ERROR_PARAMETER2, {}},
        {"port -1", [](ViSession s) { return qdio_configPort(s, -1, 1, 1, 0, 0); }, VI_ERROR_PARAMETER2, {}},
        {"direction 2", [](ViSession s) { return qdio_configPort(s, 0, 2, 1, 0, 0); }, VI_ERROR_PARAMETER3, {}},
        // A refused call changes nothing: not even the direction goes out.
        {"clock enable 2", [](ViSession s) { return qdio_configPort(s, 2, 1, 2, 0, 0); }, VI_ERROR_PARAMETER4, {}},
        {"source 4", [](ViSession s) { return qdio_configPort(s, 2, 0, 1, 4, 0); }, VI_ERROR_PARAMETER5, {}},
        {"GLOB with polarity 2",
         [](ViSession s) { return qdio_configPort(s, 4, 1, 1, 2, 2); },
         VI_ERROR_PARAMETER6,
         {}},
        {"TTLT with polarity -1",
         [](ViSession s) { return qdio_configPort(s, 4, 1, 1, 1, static_cast<ViBoolean>(-1)); },
         VI_ERROR_PARAMETER6,
         {}},
    });
}

TEST_F(PortTest, ConfigPortSetsTheModule)
{
    ASSERT_EQ(qdio_configPort(vi, 4, 1, 1, 2, 1), VI_SUCCESS);
    // Looks at the simulator's state directly instead of asking through the driver, so matching
    // mistakes in the set and get functions could not cancel out.
    const sim::PortSettings& port = module.state().ports[4];
    EXPECT_TRUE(port.output);
    EXPECT_TRUE(port.clockEnabled);
    EXPECT_EQ(port.clockSource, sim::ClockSource::Glob);
    EXPECT_TRUE(port.clockInverted);
}

TEST_F(PortTest, ConfigPortStopsAtAFailedDirectionCheck)
{
    // No reply is replaced; only the first error check fails, the one after the direction message.
    // The clock message must then never be sent.
    overrideReplies({}, 1);
    EXPECT_EQ(qdio_configPort(vi, 0, 1, 1, 0, 0), QDIO_ERROR_INSTR_ERROR);
    EXPECT_EQ(sent(), withChecks({"SOUR:DATA:ENAB 0 ON"}));
}

// Arguments of one qdio_configPort call, in its parameter order.
struct PortSetting {
    ViInt16 port;
    ViBoolean direction, clockEnable;
    ViInt16 clockSource;
    ViBoolean clockPolarity;
};

TEST_F(PortTest, EverySettingReadsBackAsSet)
{
    // Each port appears once, and all four sources occur. TTLT and GLOB both come with polarity 0
    // and 1, so a constant answer could not pass.
    const PortSetting settings[] = {{0, 1, 1, 1, 1}, {1, 0, 0, 2, 0}, {2, 1, 0, 2, 1},
                                    {3, 0, 1, 3, 0}, {4, 1, 1, 0, 0}, {5, 0, 0, 1, 0}};
    for (const PortSetting& set : settings) {
        ASSERT_EQ(qdio_configPort(vi, set.port, set.direction, set.clockEnable, set.clockSource, set.clockPolarity),
                  VI_SUCCESS);
        // 9 is no valid setting, so an output the driver left alone stays recognisable.
        ViBoolean direction = 9, clockEnable = 9, clockPolarity = 9;
        ViInt16 clockSource = 9;
        // Drops the messages of the configuring call, leaving only the queries to compare.
        chassis.clearTraffic();
        ASSERT_EQ(qdio_getPortParameters(vi, set.port, &direction, &clockEnable, &clockSource, &clockPolarity),
                  VI_SUCCESS);
        EXPECT_EQ(direction, set.direction) << set.port;
        EXPECT_EQ(clockEnable, set.clockEnable) << set.port;
        EXPECT_EQ(clockSource, set.clockSource) << set.port;
        // The polarity query depends on the source just read. Port 0 with source 1 takes four
        // queries; port 4 with source 0 takes three and its polarity output must still be 9.
        const bool polarityRead = set.clockSource == 1 || set.clockSource == 2;
        EXPECT_EQ(clockPolarity, polarityRead ? set.clockPolarity : 9) << set.port;
        const std::string port = std::to_string(set.port);
        Messages queries = {"SOUR:DATA:ENAB? " + port, "OUT:CLOC:ENAB? " + port, "OUT:CLOC:SOUR? " + port};
        if (polarityRead) queries.push_back("OUT:CLOC:POL? " + port);
        EXPECT_EQ(sent(), withChecks(queries)) << set.port;
    }
}

// Canned replies for port 1 and what the caller must find afterwards. The expected outputs count
// for failing rows too, where 7 means not written.
struct PortReplyCase {
    const char* name;
    // Maps a query to its reply. Queries not listed get the module's own answer: the first row
    // gives no direction reply and still expects 0.
    std::map<std::string, std::string> replies;
    ViInt16 sourceBefore;  // what the caller's source output holds before the call
    // False passes a null polarity pointer. That is accepted when the source is NONE, because no
    // polarity is asked for, and refused with VI_ERROR_PARAMETER6 when it is TTLT, but only after
    // three queries, once the source is known.
    bool polarityPointer;
    ViStatus status;
    ViBoolean direction, clockEnable;
    ViInt16 clockSource;
    ViBoolean clockPolarity;
    unsigned queries;  // query steps exchanged
};

TEST_F(PortTest, GetPortParametersParsesRepliesAsTheRulesSay)
{
    // In the atoi row " 1 or so" gives 1 and "+0" gives 0; the source is IMM, so polarity keeps
    // its 7 after three queries. In the failing rows the count shows where the call stopped: an
    // empty direction ends it after one query, a bad enable after two.
    const PortReplyCase cases[] = {
        {"newline after TTLT",
         {{"OUT:CLOC:SOUR? 1", "TTLT\n"}, {"OUT:CLOC:POL? 1", "INV\n"}},
         0,
         true,
         VI_SUCCESS,
         0,
         0,
         1,
         1,
         4},
        {"numbers as atoi reads them",
         {{"SOUR:DATA:ENAB? 1", " 1 or so\n"}, {"OUT:CLOC:ENAB? 1", "+0\n"}},
         0,
         true,
         VI_SUCCESS,
         1,
         0,
         0,
         7,
         3},
        {"null polarity with NONE", {{"OUT:CLOC:SOUR? 1", "NONE\n"}}, 0, false, VI_SUCCESS, 0, 0, 3, 7, 3},
        // A reply that cannot be read fails the call, and no output is written.
        {"lower case source", {{"OUT:CLOC:SOUR? 1", "ttlt\n"}}, 0, true, QDIO_ERROR_INVALID_RESPONSE, 7, 7, 0, 7, 3},
        {"unknown polarity",
         {{"OUT:CLOC:SOUR? 1", "GLOB"}, {"OUT:CLOC:POL? 1", "INVERTED"}},
         0,
         true,
         QDIO_ERROR_INVALID_RESPONSE,
         7,
         7,
         0,
         7,
         4},
        {"enable not a number",
         {{"SOUR:DATA:ENAB? 1", "1\n"}, {"OUT:CLOC:ENAB? 1", "abc"}},
         0,
         true,
         QDIO_ERROR_INVALID_RESPONSE,
         7,
         7,
         0,
         7,
         2},
        {"empty direction", {{"SOUR:DATA:ENAB? 1", "\n"}}, 0, true, QDIO_ERROR_INVALID_RESPONSE, 7, 7, 0, 7, 1},
        {"null polarity with TTLT",
         {{"SOUR:DATA:ENAB? 1", "1"}, {"OUT:CLOC:SOUR? 1", "TTLT"}},
         0,
         false,
         VI_ERROR_PARAMETER6,
         7,
         7,
         0,
         7,
         3},
    };
    for (const PortReplyCase& row : cases) {
        // Replaces the replies of the row before: the third row expects direction 0 again although
        // the second one answered 1.
        overrideReplies(row.replies);
        chassis.clearTraffic();
        ViBoolean direction = 7, clockEnable = 7, clockPolarity = 7;
        ViInt16 clockSource = row.sourceBefore;
        EXPECT_EQ(qdio_getPortParameters(vi, 1, &direction, &clockEnable, &clockSource,
                                         row.polarityPointer ? &clockPolarity : nullptr),
                  row.status)
            << row.name;
        EXPECT_EQ(direction, row.direction) << row.name;
        EXPECT_EQ(clockEnable, row.clockEnable) << row.name;
        EXPECT_EQ(clockSource, row.clockSource) << row.name;
        EXPECT_EQ(clockPolarity, row.clockPolarity) << row.name;
        // Every query is followed by its own error check, so four steps make eight messages.
        EXPECT_EQ(sent().size(), 2u * row.queries) << row.name;
    }
}

// A null polarity pointer is missing from this list because its check has to wait for the source
// reply.
TEST_F(PortTest, GetPortParametersChecksPointersBeforeAnyTraffic)
{
    // One variable can serve several outputs here, since none of these calls gets as far as
    // writing.
    ViBoolean flag = 0;
    ViInt16 number = 0;
    EXPECT_EQ(qdio_getPortParameters(0, 0, &flag, &flag, &number, &flag), VI_ERROR_INV_SESSION);
    EXPECT_EQ(qdio_getPortParameters(vi, 6, &flag, &flag, &number, &flag), VI_ERROR_PARAMETER2);
    EXPECT_EQ(qdio_getPortParameters(vi, 0, nullptr, &flag, &number, &flag), VI_ERROR_PARAMETER3);
    EXPECT_EQ(qdio_getPortParameters(vi, 0, &flag, nullptr, &number, &flag), VI_ERROR_PARAMETER4);
    EXPECT_EQ(qdio_getPortParameters(vi, 0, &flag, &flag, nullptr, &flag), VI_ERROR_PARAMETER5);
    EXPECT_TRUE(sent().empty());
}

TEST_F(PortTest, GetPortParametersWritesNoOutputAfterAFailedStep)
{
    // The direction query is answered with 1 and passes its check, yet direction must stay 7.
    // Outputs are therefore stored only after the last step has succeeded, not one by one.
    overrideReplies({{"SOUR:DATA:ENAB? 0", "1"}}, 2);  // the enable query's check fails
    ViBoolean direction = 7, clockEnable = 7, clockPolarity = 7;
    ViInt16 clockSource = 7;
    EXPECT_EQ(qdio_getPortParameters(vi, 0, &direction, &clockEnable, &clockSource, &clockPolarity),
              QDIO_ERROR_INSTR_ERROR);
    EXPECT_EQ(direction, 7);
    EXPECT_EQ(clockEnable, 7);
    EXPECT_EQ(clockSource, 7);
    EXPECT_EQ(sent(), withChecks({"SOUR:DATA:ENAB? 0", "OUT:CLOC:ENAB? 0"}));
}

// Port data.

constexpr ViBusAddress kWriteOffset[] = {0x21, 0x20, 0x23, 0x22, 0x25, 0x24};
// Reads fetch a whole 16-bit register, so both ports of a pair share its even offset, while writes
// address single bytes with the odd port at the lower one. Port 2 is written at 0x23 and port 3 at
// 0x22, and both are read at 0x22.
constexpr ViBusAddress kReadOffset[] = {0x20, 0x20, 0x22, 0x22, 0x24, 0x24};

TEST_F(PortTest, SourceDataWritesTheByteAtThePortsOffset)
{
    for (ViInt16 port = 0; port < 6; ++port) {
        // The driver asks for the direction before it writes and refuses an input port, so the
        // port has to be an output first.
        module.state().ports[port].output = true;
        chassis.clearTraffic();
        // Gives 0x11 for port 0 up to 0x66 for port 5, a different byte each time, so a value that
        // lands on another port is noticed.
        const ViInt16 data = static_cast<ViInt16>(0x11 * (port + 1));
        ASSERT_EQ(qdio_sourceData(vi, port, data), VI_SUCCESS) << port;
        const std::string query = "SOUR:DATA:ENAB? " + std::to_string(port);
        // The first check belongs to the query, the second follows the register write, which sends
        // no message of its own.
        EXPECT_EQ(sent(), (Messages{query, "*ESR?", "*ESR?"})) << port;
        const auto accesses = dataRegisterAccesses();
        // Has to stop the test on a mismatch, because the next lines index the first entry.
        ASSERT_EQ(accesses.size(), 1u) << port;
        EXPECT_EQ(accesses[0].kind, sim::TrafficEntry::Kind::Out8);
        EXPECT_EQ(accesses[0].offset, kWriteOffset[port]);
        EXPECT_EQ(accesses[0].value, static_cast<unsigned>(data));
        EXPECT_EQ(module.outputLatch(port), data);
    }
}

TEST_F(PortTest, SourceDataRefusesBadArgumentsAndInputPorts)
{
    // Only port 2 becomes an output; port 3 stays an input for the refusal further down.
    module.state().ports[2].output = true;
    EXPECT_EQ(qdio_sourceData(vi, 2, 255), VI_SUCCESS);
    EXPECT_EQ(module.outputLatch(2), 0xFF);
    // Removes the query of the successful write, so the empty list below speaks for the refused
    // calls alone.
    chassis.clearTraffic();
    EXPECT_EQ(qdio_sourceData(0, 2, 1), VI_ERROR_INV_SESSION);
    EXPECT_EQ(qdio_sourceData(vi, 6, 1), VI_ERROR_PARAMETER2);
    EXPECT_EQ(qdio_sourceData(vi, 2, 256), VI_ERROR_PARAMETER3);
    EXPECT_EQ(qdio_sourceData(vi, 2, -1), VI_ERROR_PARAMETER3);
    EXPECT_TRUE(sent().empty());

    // Unlike a bad argument, a wrong direction shows only after asking the module. One query and
    // its check are sent, but the register is not touched.
    EXPECT_EQ(qdio_sourceData(vi, 3, 1), QDIO_ERROR_WRITE_INPUT_PORT);
    EXPECT_EQ(sent(), withChecks({"SOUR:DATA:ENAB? 3"}));
    EXPECT_TRUE(dataRegisterAccesses().empty());
}

TEST_F(PortTest, SourceDataTakesAnyNonZeroDirectionAsOutput)
{
    // Writing accepts 7 as an output, whereas reading refuses a port only on exactly 1.
    overrideReplies({{"SOUR:DATA:ENAB? 1", "7\n"}});
    module.state().ports[1].output = true;
    EXPECT_EQ(qdio_sourceData(vi, 1, 0x42), VI_SUCCESS);
    EXPECT_EQ(module.outputLatch(1), 0x42);
    overrideReplies({{"SOUR:DATA:ENAB? 1", "OUTPUT"}});  // not a number: the direction is unknown
    EXPECT_EQ(qdio_sourceData(vi, 1, 0x43), QDIO_ERROR_INVALID_RESPONSE);
    // The latch still holds the earlier 0x42, which proves that 0x43 never reached the register.
    EXPECT_EQ(module.outputLatch(1), 0x42);
}

TEST_F(PortTest, SourceDataPassesARegisterWriteFailureOn)
{
    module.state().ports[0].output = true;
    // The direction query still works; only the write fails. The list below has one check instead
    // of two, because the check after the write is skipped once it has failed.
    module.faults().failRegisterWrites = true;
    EXPECT_EQ(qdio_sourceData(vi, 0, 1), VI_ERROR_IO);
    EXPECT_EQ(sent(), withChecks({"SOUR:DATA:ENAB? 0"}));
}

TEST_F(PortTest, ReadInstrumentKeepsThePortsByteOfTheRegister)
{
    // Ports 3 and 2 share the register at 0x22. Different bytes on their pins show that the driver
    // picks the right half for each.
    module.setInputPins(3, 0xA5);
    module.setInputPins(2, 0x5A);
    ViInt16 data = -1;
    ASSERT_EQ(qdio_readInstrument(vi, 3, &data), VI_SUCCESS);
    EXPECT_EQ(data, 0xA5);
    ASSERT_EQ(qdio_readInstrument(vi, 2, &data), VI_SUCCESS);
    EXPECT_EQ(data, 0x5A);

    for (ViInt16 port = 0; port < 6; ++port) {
        // The values 0xF0 to 0xF5 have the top bit set, so a sign-extended byte would come back
        // negative instead of as 240 to 245.
        module.setInputPins(port, static_cast<uint8_t>(0xF0 + port));
        chassis.clearTraffic();
        ASSERT_EQ(qdio_readInstrument(vi, port, &data), VI_SUCCESS) << port;
        EXPECT_EQ(data, 0xF0 + port);
        const std::string query = "SOUR:DATA:ENAB? " + std::to_string(port);
        EXPECT_EQ(sent(), (Messages{query, "*ESR?", "*ESR?"}));
        const auto accesses = dataRegisterAccesses();
        ASSERT_EQ(accesses.size(), 1u);
        // The bus access is 16 bits wide even for one port; the driver cuts the byte out itself.
        EXPECT_EQ(accesses[0].kind, sim::TrafficEntry::Kind::In16);
        EXPECT_EQ(accesses[0].offset, kReadOffset[port]);
    }
}

TEST_F(PortTest, ReadInstrumentRefusesOutputPortsOnlyWhenTheyAnswerOne)
{
    // No pins are set to 77, so finding it again after the refusal shows that the output was not
    // written.
    ViInt16 data = 77;
    EXPECT_EQ(qdio_readInstrument(vi, 0, nullptr), VI_ERROR_PARAMETER3);
    EXPECT_EQ(qdio_readInstrument(vi, 6, &data), VI_ERROR_PARAMETER2);
    EXPECT_EQ(qdio_readInstrument(0, 0, &data), VI_ERROR_INV_SESSION);
    EXPECT_TRUE(sent().empty());

    // This refusal needs the module's answer, so a direction query goes out, but no data register
    // may be read.
    module.state().ports[4].output = true;
    EXPECT_EQ(qdio_readInstrument(vi, 4, &data), QDIO_ERROR_READ_OUTPUT_PORT);
    EXPECT_EQ(data, 77);
    EXPECT_TRUE(dataRegisterAccesses().empty());

    module.setInputPins(5, 0x3C);
    overrideReplies({{"SOUR:DATA:ENAB? 5", "2"}});  // not exactly 1: an input
    EXPECT_EQ(qdio_readInstrument(vi, 5, &data), VI_SUCCESS);
    EXPECT_EQ(data, 0x3C);
}

TEST_F(PortTest, ReadInstrumentPassesARegisterReadFailureOn)
{
    // Messages still work, so the call gets past the direction query and fails at the register.
    // The closing error check is then left out, as for a failed write.
    module.faults().failDataRegisterReads = true;
    ViInt16 data = 0;
    EXPECT_EQ(qdio_readInstrument(vi, 0, &data), VI_ERROR_IO);
    EXPECT_EQ(sent(), withChecks({"SOUR:DATA:ENAB? 0"}));
}

TEST_F(PortTest, AByteWrittenToAnOutputShowsOnItsLoopedBackInput)
{
    // Joins two ports of different registers: the byte goes out at 0x20 and comes back through the
    // word at 0x22.
    module.connectLoopback(1, 3);
    ASSERT_EQ(qdio_configPort(vi, 1, 1, 1, 0, 0), VI_SUCCESS);
    // Port 3 has to be an input, or qdio_readInstrument would refuse it.
    ASSERT_EQ(qdio_configPort(vi, 3, 0, 0, 0, 0), VI_SUCCESS);
    // All bits clear, the two end bits, all bits set and a mixed pattern. The explicit list type
    // keeps the elements ViInt16, where bare braces would give int.
    for (ViInt16 data : std::initializer_list<ViInt16>{0x00, 0x81, 0xFF, 0x5A}) {
        ASSERT_EQ(qdio_sourceData(vi, 1, data), VI_SUCCESS);
        // Reset in every turn, so a read that writes nothing cannot pass with the byte of the turn
        // before.
        ViInt16 readBack = -1;
        ASSERT_EQ(qdio_readInstrument(vi, 3, &readBack), VI_SUCCESS);
        EXPECT_EQ(readBack, data);
    }
}

// A VISA library without block moves: the all-ports read falls back to single reads.
class ChassisWithoutBlockMoves : public sim::Chassis {
public:
    // Returns without calling the base class, so the failed attempt leaves no entry in the
    // recorded register accesses. The single reads are inherited unchanged and serve as the
    // fallback.
    ViStatus moveIn16(ViSession, ViUInt16, ViBusAddress, ViBusSize, ViUInt16*) override
    {
        return VI_ERROR_NSUP_OPER;
    }
};

TEST_F(PortTest, ReadAllPortsTakesEveryByteInOneBlockMoveOrThreeReadsWithoutAMessage)
{
    ChassisWithoutBlockMoves withoutBlockMoves;
    struct Case {
        const char* name;
        sim::Chassis* chassis;
        // Expected register accesses in order, each as kind and offset.
        std::vector<std::pair<sim::TrafficEntry::Kind, ViBusAddress>> accesses;
    };
    const Case cases[] = {
        {"block move", &chassis, {{sim::TrafficEntry::Kind::MoveIn, 0x20}}},
        {"no block move",
         &withoutBlockMoves,
         {{sim::TrafficEntry::Kind::In16, 0x20},
          {sim::TrafficEntry::Kind::In16, 0x22},
          {sim::TrafficEntry::Kind::In16, 0x24}}},
    };
    for (const Case& row : cases) {
        // The first row uses the module the fixture already has. The second chassis starts without
        // one, so a module is added at address 24, the one opened below.
        sim::Qd7210r& target = row.chassis == &chassis ? module : row.chassis->addModule(24, 3);
        // Has to be in place before the manager is opened, so that the visa calls and the driver
        // reach this row's chassis.
        const testsupport::BackendInUse rowBackend(row.chassis);
        ViSession manager = 0, session = 0;
        ASSERT_EQ(visa::viOpenDefaultRM(&manager), VI_SUCCESS);
        ASSERT_EQ(visa::viOpen(manager, "VXI0::24::INSTR", 0, 0, &session), VI_SUCCESS);
        // Ports 1 and 4 are switched to output in the simulator, because qdio_sourceData refuses
        // input ports.
        target.state().ports[1].output = true;
        target.state().ports[4].output = true;
        ASSERT_EQ(qdio_sourceData(session, 1, 0xC3), VI_SUCCESS);
        ASSERT_EQ(qdio_sourceData(session, 4, 0x81), VI_SUCCESS);
        const uint8_t pins[6] = {0x01, 0x77, 0xFE, 0x5A, 0x00, 0xA5};
        // Sets the pins of the four input ports only. The entries 0x77 and 0x00 just keep the
        // array indexed by port; the expected bytes there are the written 0xC3 and 0x81.
        for (int port : {0, 2, 3, 5}) target.setInputPins(port, pins[port]);
        row.chassis->clearTraffic();

        ViUInt8 data[6] = {};
        ASSERT_EQ(qdio_readAllPorts(session, data), VI_SUCCESS) << row.name;
        const ViUInt8 expected[6] = {0x01, 0xC3, 0xFE, 0x5A, 0x81, 0xA5};  // outputs give their latch
        for (int port = 0; port < 6; ++port) EXPECT_EQ(data[port], expected[port]) << row.name << " port " << port;
        // Reading all ports asks for no direction and makes no error check, so not a single
        // message is allowed.
        EXPECT_TRUE(row.chassis->messages().empty()) << row.name;
        const auto accesses = row.chassis->registerAccesses();
        ASSERT_EQ(accesses.size(), row.accesses.size()) << row.name;
        for (size_t i = 0; i < accesses.size(); ++i) {
            EXPECT_EQ(accesses[i].kind, row.accesses[i].first) << row.name;
            EXPECT_EQ(accesses[i].offset, row.accesses[i].second) << row.name;
        }
        // Closing the resource manager also closes the session opened through it. This happens
        // while the row's backend is still selected.
        visa::viClose(manager);
    }
}

TEST_F(PortTest, ReadAllPortsRefusesBadArgumentsAndLeavesTheOutputOnAFailedRead)
{
    ViUInt8 data[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(qdio_readAllPorts(0, data), VI_ERROR_INV_SESSION);
    EXPECT_EQ(qdio_readAllPorts(vi, nullptr), VI_ERROR_PARAMETER2);
    EXPECT_TRUE(chassis.registerAccesses().empty());

    // A real byte on the pins differs from the preset 9, so data stored despite the failure would
    // show.
    module.setInputPins(0, 0x42);
    module.faults().failDataRegisterReads = true;
    EXPECT_EQ(qdio_readAllPorts(vi, data), VI_ERROR_IO);
    for (ViUInt8 byte : data) EXPECT_EQ(byte, 9);
    EXPECT_TRUE(sent().empty());
}

TEST_F(PortTest, ReadOvercurrentAsksReadIsenseAndKeepsEightBits)
{
    ViInt16 overcurrent = -1;
    EXPECT_EQ(qdio_readOvercurrent(vi, nullptr), VI_ERROR_PARAMETER2);
    EXPECT_EQ(qdio_readOvercurrent(0, &overcurrent), VI_ERROR_INV_SESSION);
    EXPECT_TRUE(sent().empty());

    // 0x15 sets bits 0, 2 and 4, a pattern that reversed or shifted bits would not reproduce.
    module.setOvercurrent(0x15);
    ASSERT_EQ(qdio_readOvercurrent(vi, &overcurrent), VI_SUCCESS);
    EXPECT_EQ(overcurrent, 0x15);
    EXPECT_EQ(sent(), withChecks({"READ? ISENse"}));

    // Only the low eight bits are kept: 300 is 256 + 44 and gives 44, and -1 gives 255. The row
    // with 7 has to stay last, because the loop below expects that value to survive.
    const std::pair<const char*, ViInt16> replies[] = {{"300\n", 44}, {"-1", 255}, {"7abc", 7}};
    for (const auto& [reply, expected] : replies) {
        overrideReplies({{"READ? ISENse", reply}});
        ASSERT_EQ(qdio_readOvercurrent(vi, &overcurrent), VI_SUCCESS) << reply;
        EXPECT_EQ(overcurrent, expected) << reply;
    }
    // None of these has a digit to read, not even the lone sign, so each fails and leaves the 7
    // from before.
    for (const char* unreadable : {"abc", "\n", "-\n"}) {
        overrideReplies({{"READ? ISENse", unreadable}});
        EXPECT_EQ(qdio_readOvercurrent(vi, &overcurrent), QDIO_ERROR_INVALID_RESPONSE) << unreadable;
        EXPECT_EQ(overcurrent, 7) << unreadable;
    }
}

TEST_F(PortTest, ReadOvercurrentLeavesTheOutputWhenTheCheckFails)
{
    // The reply 9 is readable, but the check after it fails, so it must not reach the caller.
    overrideReplies({{"READ? ISENse", "9"}}, 1);
    ViInt16 overcurrent = -1;
    EXPECT_EQ(qdio_readOvercurrent(vi, &overcurrent), QDIO_ERROR_INSTR_ERROR);
    EXPECT_EQ(overcurrent, -1);
}

}  // namespace
