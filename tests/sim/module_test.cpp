// SPDX-License-Identifier: MIT
// The QD7210R's own commands (every setting round trip, range errors, *RST
// defaults) and its registers (identity, response register, port data).
#include <gtest/gtest.h>

#include "module_settings.h"
#include "scpi.h"
#include "sim_fixture.h"

namespace {

using sim::ModuleState;
using simtest::ModuleFixture;

// One setting to send, the query that reads it back and the reply expected, written without the
// newline that the test adds.
struct RoundTrip {
    const char* command;
    const char* query;
    const char* reply;
};

// gtest prints a parameter through this operator, so a failing row is named by its command.
std::ostream& operator<<(std::ostream& out, const RoundTrip& row) { return out << row.command; }

// Each row runs on a fresh fixture, so no row sees a setting left by another. Where a row sets the
// *RST value, such as SOUR:DATA:ENAB 0 OFF, it shows only that the command is accepted and the
// query answers in the right form.
struct SettingRows : ModuleFixture, ::testing::WithParamInterface<RoundTrip> {};

TEST_P(SettingRows, SetThenQueryGivesTheDriversForm)
{
    const RoundTrip& row = GetParam();
    EXPECT_EQ(ask(row.command), "");
    EXPECT_EQ(ask(row.query), std::string(row.reply) + "\n");
    // The streamed front() is evaluated only when the check fails, that is when the queue holds an
    // error, so it is not called on an empty queue.
    EXPECT_TRUE(module.errorQueue().empty()) << module.errorQueue().front();
}

// The rows vary the spelling as well as the setting: long and short headers, a space or a comma
// after the port, lower case. "OUTPUT:CLOCK:SOURCE 4,global" still reads back as the short
// upper-case GLOB. Two queries in one message give one line, with the replies joined by a
// semicolon.
INSTANTIATE_TEST_SUITE_P(Ports, SettingRows,
                         ::testing::Values(RoundTrip{"SOUR:DATA:ENAB 3 ON", "SOUR:DATA:ENAB? 3", "1"},
                                           RoundTrip{"SOUR:DATA:ENAB 5,1", "SOUR:DATA:ENAB? 5", "1"},
                                           RoundTrip{"SOUR:DATA:ENAB 0 OFF", "SOUR:DATA:ENAB? 0", "0"},
                                           RoundTrip{"OUT:CLOC:ENAB 2 ON", "OUT:CLOC:ENAB? 2", "1"},
                                           RoundTrip{"OUT:CLOC:SOUR 1 TTLT", "OUT:CLOC:SOUR? 1", "TTLT"},
                                           RoundTrip{"OUTPUT:CLOCK:SOURCE 4,global", "OUT:CLOC:SOUR? 4", "GLOB"},
                                           RoundTrip{"OUT:CLOC:SOUR 0 NONE", "OUT:CLOC:SOUR? 0", "NONE"},
                                           RoundTrip{"OUT:CLOC:POL 3 INV", "OUT:CLOC:POL? 3", "INV"},
                                           RoundTrip{"OUT:CLOC:POL 3 normal", "OUT:CLOC:POL? 3", "NORM"},
                                           RoundTrip{"INP:REG:SOUR 0 EXT", "INP:REG:SOUR? 0", "EXT"},
                                           RoundTrip{"INP:REG:POL 1 INV", "INP:REG:POL? 1", "INV"},
                                           RoundTrip{"OUT:REG:SOUR 4 EXT;:OUT:REG:POL 4 INV",
                                                     "OUT:REG:SOUR? 4;:OUT:REG:POL? 4", "EXT;INV"},
                                           RoundTrip{"OUT:REG:SOUR 2 TTLT", "OUT:REG:SOUR? 2", "TTLT"}));

// These settings belong to the whole module, so no port follows the header. A number after EXT is
// part of the value instead: "EXT,0" reads back as "EXT 0". Flags are sent as ON or OFF and come
// back as 1 or 0.
INSTANTIATE_TEST_SUITE_P(
    TriggersAndInterrupt, SettingRows,
    ::testing::Values(RoundTrip{"INP:TTLT:STATE ON;:INP:TTLT 5", "INP:TTLT:STATE?;:INP:TTLT?", "1;5"},
                      RoundTrip{"INP:TTLT:STAT OFF", "INP:TTLT:STATE?", "0"},
                      RoundTrip{"OUT:TTLT:STATE ON;:OUT:TTLT 7;:OUT:TTLT:SOUR EXT 3;:OUT:TTLT:POL INV",
                                "OUT:TTLT:STATE?;:OUT:TTLT?;:OUT:TTLT:SOUR?;:OUT:TTLT:POL?", "1;7;EXT 3;INV"},
                      RoundTrip{"OUT:TTLT:SOUR EXT,0", "OUT:TTLT:SOUR?", "EXT 0"},
                      RoundTrip{"OUT:TTLT:SOUR IMM", "OUT:TTLT:SOUR?", "IMM"},
                      RoundTrip{"OUT:TTLT:SOUR NONE", "OUT:TTLT:SOUR?", "NONE"},
                      RoundTrip{"STAT:INT:ENAB EXT 3", "STAT:INT:ENAB?", "EXT 3"},
                      RoundTrip{"STAT:INT:ENAB GLOB", "STAT:INT:ENAB?", "GLOB"},
                      RoundTrip{"STAT:INT:ENAB NONE", "STAT:INT:ENAB?", "NONE"},
                      RoundTrip{"STAT:INT:PTR OFF", "STAT:INT:PTR?", "0"},
                      RoundTrip{"STAT:INT:NTR ON", "STAT:INT:NTR?", "1"},
                      RoundTrip{"*SRE 32;*ESE 60;STAT:OPER:ENAB 0", "*SRE?;*ESE?;STAT:OPER:ENAB?", "32;60;0"}));

// A message the module must refuse and the one error it must queue. The codes are the SCPI ones:
// -104 wrong data type, -108 parameter too many, -109 parameter missing, -222 out of range, -224
// illegal value.
struct Rejected {
    const char* message;
    int error;
};

std::ostream& operator<<(std::ostream& out, const Rejected& row) { return out << row.message; }

namespace module = qdio::module;

// Every value of every row, sent as the driver sends it, is taken and read back as
// the driver reads it, on the last port as on the first; a port past the last is
// refused.
void expectEveryValueTakenAndReadBack(ModuleFixture& fixture, const std::vector<const module::Setting*>& rows)
{
    for (const module::Setting* setting : rows) {
        const std::string header = module::sentHeader(*setting);
        const bool perPort = setting->scope == module::Scope::PerPort;
        // Only the first and last port are tried, to keep the run short of every port. The -1
        // stands for a global setting and is never sent, since onPort is then empty.
        for (int port : perPort ? std::vector<int>{0, module::kLastPort} : std::vector<int>{-1}) {
            const std::string onPort = perPort ? " " + std::to_string(port) : "";
            // Both ends are included. For a keyword setting the value is a position among its
            // choices, which sentValue turns into text.
            for (int value = setting->first; value <= setting->last; ++value) {
                const std::string sent = module::sentValue(*setting, value);
                // A keyword reads back just as it was sent; the other kinds read back as a plain
                // number, whatever form sentValue gave them.
                const std::string reply = setting->kind == module::Kind::Keyword ? sent : std::to_string(value);
                SCOPED_TRACE(header + onPort + " " + sent);
                EXPECT_EQ(fixture.ask(header + onPort + " " + sent), "");
                EXPECT_EQ(fixture.ask(header + "?" + onPort), reply + "\n");
                // Emptying the error queue after each value ties an error to the value that caused
                // it.
                EXPECT_EQ(fixture.drainedErrors(), std::vector<int>{});
            }
        }
        if (perPort) {
            const std::string pastLast = " " + std::to_string(module::kPortCount);
            // Ports count from zero, so the port count itself is the first number past the end. A
            // query is enough here: it must give no reply and queue -222.
            EXPECT_EQ(fixture.ask(header + "?" + pastLast), "");
            EXPECT_EQ(fixture.drainedErrors(), std::vector<int>{-222}) << header;
        }
    }
}

TEST_F(ModuleFixture, EverySettingOfTheTableIsTakenAndReadBack)
{
    expectEveryValueTakenAndReadBack(*this, {std::begin(module::kSettings), std::end(module::kSettings)});
}

// Rows the module's table does not have, one of each kind it has, as a new setting
// would be written in it: the simulator takes them with no code of its own.
constexpr module::Choice kScratchSpeeds[] = {{"SLOW", 0, 0, false, "Slow"},
                                             {"MEDium", 1, 0, false, "Medium"},
                                             {"FAST", 2, 0, false, "Fast"}};
// The reset value is position 1, MEDium, and not the first choice, so a reset that merely went
// back to the start of the list would be caught.
constexpr module::Setting kScratchPortSpeed = module::resetTo(
    1, module::keyword("OUTput:SPEed", module::Scope::PerPort, kScratchSpeeds));
// EXTernal needs a number after it, NONE refuses one. The tests below set EXT 3 and see EXT 4
// refused with -222.
constexpr module::Choice kScratchRoutes[] = {{"NONE", 0, 0, false, "None"}, {"EXTernal", 1, 4, true, "External"}};
constexpr module::Setting kScratchRoute = module::keyword("ROUTe:SCRatch", module::Scope::Global, kScratchRoutes);
// Takes 2 to 9. With no resetTo around it, the row goes back to its low end: the reset test
// expects 2.
constexpr module::Setting kScratchCount = module::number("SENSe:SCRatch:COUNt", module::Scope::PerPort, 2, 9);
// The last argument is not the reset value: after *RST this flag is expected to read 0.
constexpr module::Setting kScratchState = module::flag("SENSe:SCRatch:STATe", module::Scope::Global, true);
// The list holds pointers, so the rows must outlive each fixture built from it; at namespace scope
// they last for the whole run.
const std::vector<const module::Setting*> kScratchRows = {&kScratchPortSpeed, &kScratchRoute, &kScratchCount,
                                                          &kScratchState};

// Hands the extra rows to the base fixture, whose module then knows them beside the table's own.
struct ScratchRows : ModuleFixture {
    ScratchRows() : ModuleFixture(kScratchRows) {}
};

TEST_F(ScratchRows, EveryValueOfARowBeyondTheTableIsTakenAndReadBack)
{
    expectEveryValueTakenAndReadBack(*this, kScratchRows);
    // The table's rows are run again on the same module, so extra rows must not disturb them.
    expectEveryValueTakenAndReadBack(*this, {std::begin(module::kSettings), std::end(module::kSettings)});
}

TEST_F(ScratchRows, ResetGivesEachRowItsResetValue)
{
    // A part without a leading colon stays under the previous header's path, so "SPE 5 SLOW" means
    // OUT:SPE 5 SLOW; ";:" starts again from the root.
    ask("OUT:SPE 0 FAST;SPE 5 SLOW;:ROUT:SCR EXT 3;:SENS:SCR:COUN 2 7;:SENS:SCR:STATE ON;:SOUR:DATA:ENAB 2 ON");
    // Proves that the scratch settings left their reset values first; otherwise the checks after
    // *RST could pass without a reset.
    ASSERT_EQ(ask("OUT:SPE? 0;:OUT:SPE? 5;:ROUT:SCR?;:SENS:SCR:COUN? 2;:SENS:SCR:STATE?"), "FAST;SLOW;EXT 3;7;1\n");
    ask("*RST");
    EXPECT_EQ(drainedErrors(), std::vector<int>{});
    // Goes over all ports, so those never set must also read MED and 2, not just ports 0, 2 and 5.
    for (int port = 0; port < sim::kPortCount; ++port) {
        const std::string onPort = " " + std::to_string(port);
        EXPECT_EQ(ask("OUT:SPE?" + onPort + ";:SENS:SCR:COUN?" + onPort), "MED;2\n") << port;
    }
    EXPECT_EQ(ask("ROUT:SCR?;:SENS:SCR:STATE?;:SOUR:DATA:ENAB? 2"), "NONE;0;0\n");
}

// A bad message to a row beyond the table is refused as one to the table's own
// rows is, and changes nothing.
TEST_F(ScratchRows, RefusesWhatTheRowDoesNotTake)
{
    // Every value chosen differs from its reset value, so the last query can tell an untouched
    // setting from one that was reset.
    ask("OUT:SPE 3 FAST;:ROUT:SCR EXT 2;:SENS:SCR:COUN 3 5;:SENS:SCR:STAT ON");
    ASSERT_EQ(drainedErrors(), std::vector<int>{});
    // The code depends on what is wrong first. "OUT:SPE 3" has a port but no value, and "OUT:SPE
    // SLOW" a single parameter where two are needed, so both give -109. Port 6 is one past the
    // last, giving -222. A quoted 'NONE' is string data and not a keyword, giving -104, while the
    // unknown word MAYBE gives -224.
    const Rejected rows[] = {{"OUT:SPE 3 SOMETIMES", -224}, {"OUT:SPE 6 SLOW", -222},
                             {"OUT:SPE 3", -109},           {"OUT:SPE 3 SLOW 1", -108},
                             {"OUT:SPE SLOW", -109},        {"OUT:SPE? 3 4", -108},
                             {"ROUT:SCR EXT", -109},        {"ROUT:SCR EXT 4", -222},
                             {"ROUT:SCR NONE 1", -108},     {"ROUT:SCR 'NONE'", -104},
                             {"ROUT:SCR? 1", -108},         {"SENS:SCR:COUN 3 10", -222},
                             {"SENS:SCR:COUN 3 1", -222},   {"SENS:SCR:COUN 3 ON", -104},
                             {"SENS:SCR:STAT MAYBE", -224}, {"SENS:SCR:STAT", -109}};
    for (const Rejected& row : rows) {
        EXPECT_EQ(ask(row.message), "") << row.message;
        // Compares the whole list, so a second error from the same message fails too, and leaves
        // the queue empty for the next row.
        EXPECT_EQ(drainedErrors(), std::vector<int>{row.error}) << row.message;
    }
    EXPECT_EQ(ask("OUT:SPE? 3;:ROUT:SCR?;:SENS:SCR:COUN? 3;:SENS:SCR:STAT?"), "FAST;EXT 2;5;1\n");
}

struct RangeRows : ModuleFixture, ::testing::WithParamInterface<Rejected> {};

TEST_P(RangeRows, RejectsWithTheErrorAndItsEventBit)
{
    const Rejected& row = GetParam();
    // A copy and not a reference, so that it still holds the old values after the message.
    ModuleState before = module.state();
    EXPECT_EQ(ask(row.message), "");
    EXPECT_EQ(module.errorQueue(), std::vector<int>{row.error});
    // Equality, not a mask: the error's own event bit must be set and no other.
    EXPECT_EQ(module.eventStatusRegister(), sim::eventBitOfError(row.error));
    // These two fields are the targets of rows such as "OUT:CLOC:SOUR 0 EXT" and "OUT:TTLT -1",
    // which must leave them as they were.
    EXPECT_EQ(module.state().ports[0].clockSource, before.ports[0].clockSource);
    EXPECT_EQ(module.state().triggerOutLine, before.triggerOutLine);
}

// A keyword may be legal for one setting and not for another: EXT is taken by INP:REG:SOUR but
// refused with -224 by OUT:CLOC:SOUR, and GLOB by OUT:TTLT:SOUR. For "EXT 6" the keyword is right
// and only the port is past the end, so the error is -222.
INSTANTIATE_TEST_SUITE_P(Settings, RangeRows,
                         ::testing::Values(Rejected{"OUT:CLOC:ENAB -1 ON", -222},
                                           Rejected{"OUT:CLOC:SOUR 0 EXT", -224},
                                           Rejected{"OUT:CLOC:POL 0 UP", -224}, Rejected{"INP:REG:SOUR 9 IMM", -222},
                                           Rejected{"OUT:REG:SOUR 1 SOMETIMES", -224}, Rejected{"INP:TTLT 8", -222},
                                           Rejected{"OUT:TTLT -1", -222}, Rejected{"OUT:TTLT:SOUR EXT 6", -222},
                                           Rejected{"OUT:TTLT:SOUR EXT", -109}, Rejected{"OUT:TTLT:SOUR IMM 3", -108},
                                           Rejected{"OUT:TTLT:SOUR GLOB", -224}, Rejected{"STAT:INT:ENAB IMM", -224},
                                           Rejected{"STAT:INT:ENAB EXT 9", -222}, Rejected{"INP:TTLT:STATE", -109},
                                           Rejected{"INP:TTLT:STATE MAYBE", -224}, Rejected{"READ? VOLT", -224},
                                           Rejected{"READ?", -109}, Rejected{"OUT:CLOC:SOUR? 6", -222},
                                           Rejected{"TRIG:SEQ:IMM 1", -108}));

TEST_F(ModuleFixture, ResetRestoresEveryDefault)
{
    // These four messages move each setting listed in defaults away from its default, so every row
    // below depends on *RST. A new row needs a command here as well.
    ask("SOUR:DATA:ENAB 1 ON;:OUT:CLOC:ENAB 1 ON;:OUT:CLOC:SOUR 1 GLOB;:OUT:CLOC:POL 1 INV");
    ask("INP:REG:SOUR 1 EXT;:INP:REG:POL 1 INV;:OUT:REG:SOUR 1 NONE;:OUT:REG:POL 1 INV");
    ask("INP:TTLT:STATE ON;:INP:TTLT 4;:OUT:TTLT:STATE ON;:OUT:TTLT 6;:OUT:TTLT:SOUR EXT 2");
    ask("OUT:TTLT:POL INV;:STAT:INT:ENAB GLOB;:STAT:INT:PTR OFF;:STAT:INT:NTR ON");
    // A refused command would leave its setting at the default and make the later check pass for
    // nothing.
    ASSERT_TRUE(module.errorQueue().empty());
    ask("*RST");
    const char* defaults[][2] = {
        {"SOUR:DATA:ENAB? 1", "0"},  {"OUT:CLOC:ENAB? 1", "0"},  {"OUT:CLOC:SOUR? 1", "IMM"},
        {"OUT:CLOC:POL? 1", "NORM"}, {"INP:REG:SOUR? 1", "IMM"}, {"INP:REG:POL? 1", "NORM"},
        {"OUT:REG:SOUR? 1", "IMM"},  {"OUT:REG:POL? 1", "NORM"}, {"INP:TTLT:STATE?", "0"},
        {"INP:TTLT?", "0"},          {"OUT:TTLT:STATE?", "0"},   {"OUT:TTLT?", "0"},
        {"OUT:TTLT:SOUR?", "IMM"},   {"OUT:TTLT:POL?", "NORM"},  {"STAT:INT:ENAB?", "NONE"},
        {"STAT:INT:PTR?", "1"},      {"STAT:INT:NTR?", "0"},
    };
    for (auto& row : defaults) EXPECT_EQ(ask(row[0]), std::string(row[1]) + "\n") << row[0];
}

TEST_F(ModuleFixture, StateIsVisibleAndWritableByTests)
{
    // The last three parts are one command in short form, in long form and without its SEQ node,
    // so the trigger count must reach 3.
    ask("OUT:CLOC:SOUR 2 TTLT;:TRIG:SEQ:IMM;:TRIGGER:SEQUENCE:IMMEDIATE;:TRIG:IMM");
    EXPECT_EQ(module.state().ports[2].clockSource, sim::ClockSource::Ttlt);
    EXPECT_EQ(module.state().immediateTriggerCount, 3);
    // Source and port are separate in the state but read back as one reply, "EXT 4". Writing them
    // directly must have the same effect as sending the command.
    module.state().interruptSource = sim::InterruptSource::Ext;
    module.state().interruptPort = 4;
    EXPECT_EQ(ask("STAT:INT:ENAB?"), "EXT 4\n");
    module.state().ports[5].outputRegisterInverted = true;
    module.state().triggerOutLine = 6;
    EXPECT_EQ(ask("OUT:REG:POL? 5;:OUT:TTLT?"), "INV;6\n");
}

// The views of a state reach its own values: a copy stays as it was when the module
// changes, and the module stays as it is when the copy changes.
TEST_F(ModuleFixture, ACopyOfTheStateKeepsItsOwnValues)
{
    ask("OUT:CLOC:SOUR 3 GLOB;:STAT:INT:ENAB EXT 2");
    // Taken between two changes: the copy must keep GLOB and port 2 while the module goes on to
    // NONE and port 5.
    ModuleState copy = module.state();
    ask("OUT:CLOC:SOUR 3 NONE;:STAT:INT:ENAB EXT 5");
    EXPECT_EQ(copy.ports[3].clockSource, sim::ClockSource::Glob);
    EXPECT_EQ(copy.interruptPort, 2);
    copy.ports[3].clockSource = sim::ClockSource::Ttlt;
    copy.interruptSource = sim::InterruptSource::Glob;
    // The copy now says TTLT and GLOB, so an answer with either would mean that it still reached
    // the module's values.
    EXPECT_EQ(ask("OUT:CLOC:SOUR? 3;:STAT:INT:ENAB?"), "NONE;EXT 5\n");
    EXPECT_EQ(module.state().interruptPort, 5);
}

TEST_F(ModuleFixture, IdentityAndDeviceTypeRegisters)
{
    ViUInt16 value = 0;
    ASSERT_TRUE(module.readRegister(0x00, &value));
    // The top two bits give the VXI device class, and the low twelve bits checked next give the
    // manufacturer.
    EXPECT_EQ(value >> 14, 2) << "message based";
    EXPECT_EQ(value & 0x0FFF, sim::kQd7210rManufacturerId);
    ASSERT_TRUE(module.readRegister(0x02, &value));
    EXPECT_EQ(value & 0x0FFF, sim::kQd7210rModelCode);
    // An offset the module does not serve is reported by a false return, for reads and byte writes
    // alike.
    EXPECT_FALSE(module.readRegister(0x30, &value));
    EXPECT_FALSE(module.writeRegister8(0x0A, 1));
}

TEST_F(ModuleFixture, ResponseRegisterShowsDorOnlyWithAReply)
{
    EXPECT_EQ(module.responseRegister(), 0x5B80);
    module.receiveMessage("*RST");
    EXPECT_EQ(module.responseRegister(), 0x5B80) << "a command leaves nothing to read";
    module.receiveMessage("*IDN?");
    // The waiting reply adds only bit 0x2000 to the idle value: 0x5B80 becomes 0x7B80.
    EXPECT_EQ(module.responseRegister(), 0x5B80 | 0x2000);
    module.takeReply(5);
    EXPECT_EQ(module.responseRegister(), 0x7B80) << "part of the reply still waits";
    // Asks for more than is left, which takes the rest of the reply and lets the bit drop.
    module.takeReply(1000);
    EXPECT_EQ(module.responseRegister(), 0x5B80);
}

TEST_F(ModuleFixture, ResponseRegisterFaults)
{
    // The waiting reply would normally set bit 0x2000, so its absence below comes from the fault.
    module.receiveMessage("*IDN?");
    module.faults().dorNeverSet = true;
    EXPECT_EQ(module.responseRegister(), 0x5B80);
    // The faults add up, as the earlier one stays on: with 0x0800 cleared too, 0x5B80 becomes
    // 0x5380.
    module.faults().errStarLow = true;
    EXPECT_EQ(module.responseRegister(), 0x5B80 & ~0x0800);
    // A fixed value overrides the two faults before it and the real state.
    module.faults().responseRegister = 0x1234;
    EXPECT_EQ(module.responseRegister(), 0x1234);
}

// Port p's byte: even ports in bits 0-7 of 0x20 + 2*(p/2), odd ports bits 8-15.
ViUInt16 readPair(sim::Qd7210r& module, ViBusAddress offset)
{
    // A start value no caller expects, so a read that stores nothing does not pass for data.
    ViUInt16 value = 0xDEAD;
    EXPECT_TRUE(module.readRegister(offset, &value));
    return value;
}

TEST_F(ModuleFixture, InputPinsAppearInTheirByteOfTheRegister)
{
    // All six bytes differ, so a swapped port shows up. Port 0 has 0x01 and port 1 has 0x80, which
    // makes 0x8001 at offset 0x20.
    const uint8_t pins[sim::kPortCount] = {0x01, 0x80, 0x3C, 0xC3, 0x55, 0xAA};
    for (int port = 0; port < sim::kPortCount; ++port) module.setInputPins(port, pins[port]);
    EXPECT_EQ(readPair(module, 0x20), 0x8001);
    EXPECT_EQ(readPair(module, 0x22), 0xC33C);
    EXPECT_EQ(readPair(module, 0x24), 0xAA55);
    ViUInt16 value = 0;
    EXPECT_FALSE(module.readRegister(0x21, &value)) << "16-bit reads are word aligned";
}

TEST_F(ModuleFixture, ByteWritesLatchOutputPortsOnly)
{
    struct Row {
        int port;
        ViBusAddress writeOffset;
    };
    // The high byte sits at the even address, so byte offsets look swapped within a pair: port 2,
    // the low byte of 0x22, is written at 0x23, and port 3 at 0x22.
    const Row rows[] = {{0, 0x21}, {1, 0x20}, {2, 0x23}, {3, 0x22}, {4, 0x25}, {5, 0x24}};
    for (const Row& row : rows) {
        // The port must be an output before the write, because a write to an input port leaves the
        // latch alone.
        ask("SOUR:DATA:ENAB " + std::to_string(row.port) + " ON");
        ASSERT_TRUE(module.writeRegister8(row.writeOffset, uint8_t(0x10 + row.port)));
        EXPECT_EQ(module.outputLatch(row.port), 0x10 + row.port);
    }
    EXPECT_EQ(readPair(module, 0x22), 0x1312) << "an output reads back its latch";
    ask("SOUR:DATA:ENAB 2 OFF");
    module.setInputPins(2, 0x77);
    ASSERT_TRUE(module.writeRegister8(0x23, 0xEE));
    EXPECT_EQ(module.outputLatch(2), 0x12) << "a write to an input port is ignored";
    // Port 3 is still an output and shows its latch 0x13; port 2 is now an input and shows its
    // pins 0x77, not the 0x12 still latched.
    EXPECT_EQ(readPair(module, 0x22), 0x1377);
}

TEST_F(ModuleFixture, LoopbackShowsTheOutputOnTheInput)
{
    module.connectLoopback(0, 2);
    module.connectLoopback(1, 3);
    // Only the driving ports are enabled; ports 2 and 3 stay inputs, so reading them shows the
    // wired level and not a latch.
    ask("SOUR:DATA:ENAB 0 ON;ENAB 1 ON");
    module.writeRegister8(0x21, 0xA5);
    module.writeRegister8(0x20, 0x5A);
    EXPECT_EQ(module.inputPins(2), 0xA5);
    // Port 3 receives 0x5A from port 1 in the high byte, port 2 receives 0xA5 from port 0 in the
    // low byte.
    EXPECT_EQ(readPair(module, 0x22), 0x5AA5);
    module.setInputPins(4, 0x0F);
    EXPECT_EQ(readPair(module, 0x24) & 0xFF, 0x0F) << "ports without a loopback read their pins";
}

TEST_F(ModuleFixture, OvercurrentBitsAndTheFullOutputRule)
{
    // One bit per port: 0x05 marks ports 0 and 2, and the reply is the mask as a decimal number.
    module.setOvercurrent(0x05);
    EXPECT_EQ(ask("READ? ISENse"), "5\n");
    EXPECT_EQ(ask("read? isen"), "5\n");
    // Cleared first, so the bits read below come from the rule alone.
    module.setOvercurrent(0);
    module.setOvercurrentFromFullOutputs(true);
    ask("SOUR:DATA:ENAB 4 ON;ENAB 1 ON");
    module.writeRegister8(0x25, 0xFF);  // port 4
    module.writeRegister8(0x20, 0xFE);  // port 1, not all high
    // Port 4 has all eight lines high and sets bit 4, which is 16; port 1 has one line low and
    // adds nothing.
    EXPECT_EQ(ask("READ? ISEN"), "16\n");
    ask("SOUR:DATA:ENAB 4 OFF");
    EXPECT_EQ(ask("READ? ISEN"), "0\n") << "an input port drives nothing";
}

TEST_F(ModuleFixture, ResetClearsTheLatches)
{
    ask("SOUR:DATA:ENAB 0 ON");
    module.writeRegister8(0x21, 0x42);
    // Port 0 is enabled again because *RST turned it off. Switching a port off keeps its latch, so
    // the zero expected below can only come from the reset.
    ask("*RST;SOUR:DATA:ENAB 0 ON");
    EXPECT_EQ(module.outputLatch(0), 0);
}

}  // namespace
