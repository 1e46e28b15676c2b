// SPDX-License-Identifier: MIT
// The chassis description: a good file builds the chassis it says, every fault is
// one message naming the source, line and field; stimuli step with the clock.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "chassis.h"
#include "clock.h"
#include "clock_in_use.h"

namespace {

// The example of sim/README.md.
const char kExample[] = R"({"interfaces": [{"name": "VXI0"}, {"name": "GPIB-VXI0", "gpibVxi": true}],
 "instruments": [
  {"interface": "VXI0", "logicalAddress": 24, "slot": 3, "model": "QD7210R",
   "loopback": [{"output": 0, "input": 2}],
   "stimuli": [{"port": 4, "pattern": "counter", "periodMs": 1}]},
  {"interface": "VXI0", "logicalAddress": 8, "slot": 2, "model": "message-based",
   "manufacturerId": 2839, "modelCode": 929, "idn": "MAKER,MODEL,SERIAL,REV",
   "dialogues": [{"query": "MEAS:VOLT?", "reply": "1.25"}]}]})";

// Gives each test its own virtual clock, so time moves only by the sleeps the test asks for and an
// expected pin value can be an exact number. The clock is declared before clockInUse because the
// latter takes its address: members are built in this order and destroyed in reverse, so the clock
// outlives its user.
struct VirtualClockFixture : ::testing::Test {
    qdclock::VirtualClock clock;
    testsupport::ClockInUse clockInUse{&clock};
};

using ChassisFileTest = VirtualClockFixture;

// Sends one message and returns what the instrument has to say, up to 1024 bytes. Tests also use
// it for plain commands such as "SOUR:DATA:ENAB 0,ON" and then drop the result.
std::string reply(sim::Instrument& instrument, const std::string& message)
{
    instrument.receiveMessage(message);
    return instrument.takeReply(1024);
}

// Walks through the README example field by field: the first instrument is checked as a register
// module, the second as a foreign message-based one. A change to kExample has to be followed here,
// and in the other tests that parse it.
TEST_F(ChassisFileTest, TheExampleBuildsWhatItSays)
{
    // Starts with text in it, so that the later comparison with "" proves that a successful parse
    // clears the string and does not merely leave it alone.
    std::string error = "left over";
    auto chassis = sim::parseChassisDescription(kExample, "example.json", &error);
    ASSERT_TRUE(chassis) << error;
    EXPECT_EQ(error, "");
    // The positions follow the order of the description, not the addresses: the module at 24 is
    // listed first and is expected at index 0, before the instrument at 8.
    auto instruments = chassis->instruments();
    ASSERT_EQ(instruments.size(), 2u);

    // The cast shows that the model name picked the right class. It is asserted, not just
    // expected, because the lines below use the pointer.
    auto* module = dynamic_cast<sim::Qd7210r*>(instruments[0]);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->resourceName(), "VXI0::24::INSTR");
    EXPECT_EQ(module->slot(), 3);
    EXPECT_EQ(module->manufacturerId(), sim::kQd7210rManufacturerId);
    reply(*module, "SOUR:DATA:ENAB 0,ON");
    // Each 16-bit data register holds two ports with the odd port in the high byte, so port 0 is
    // the low byte of the register at 0x20, which is byte address 0x21.
    ASSERT_TRUE(module->writeRegister8(0x21, 0x5A));
    EXPECT_EQ(module->inputPins(2), 0x5A) << "loopback 0 -> 2";
    EXPECT_EQ(module->inputPins(3), 0) << "no loopback onto 3";
    // With a period of 1 ms, 7 ms of virtual time is seven steps, and a counter that starts at 0
    // then shows 7.
    clock.sleepSeconds(0.007);
    EXPECT_EQ(module->inputPins(4), 7) << "a counter stepping each millisecond";

    sim::Instrument& other = *instruments[1];
    EXPECT_EQ(dynamic_cast<sim::Qd7210r*>(&other), nullptr);
    EXPECT_EQ(other.resourceName(), "VXI0::8::INSTR");
    // These two numbers come straight from the description, where the other test of a
    // message-based instrument leaves them out and gets the default identity.
    EXPECT_EQ(other.manufacturerId(), 2839);
    EXPECT_EQ(other.modelCode(), 929);
    // The "idn" text has no line end in the description; the instrument adds the "\n" to the reply
    // itself. The same holds for the dialogue below.
    EXPECT_EQ(reply(other, "*IDN?"), "MAKER,MODEL,SERIAL,REV\n");
    EXPECT_EQ(reply(other, "meas:volt?\n"), "1.25\n") << "a dialogue answers in any case";
    // Asked last on purpose: an unrecognised query before it would have left an error bit in the
    // event status register, so "0" shows that the dialogue query was accepted.
    EXPECT_EQ(reply(other, "*ESR?"), "0\n") << "and is no error";
}

// Leaves out every optional field but the serial number to pin the defaults. The interface number
// is 2 here, so a parser that assumed interface 0 would give the wrong resource name.
TEST_F(ChassisFileTest, GpibVxiInterfaceAndDefaults)
{
    std::string error;
    auto chassis = sim::parseChassisDescription(
        R"({"interfaces": [{"name": "GPIB-VXI2", "gpibVxi": true}],
            "instruments": [{"interface": "GPIB-VXI2", "logicalAddress": 40, "model": "QD7210R", "serial": "SN9"},
                            {"interface": "GPIB-VXI2", "logicalAddress": 41, "model": "message-based"}]})",
        "gpib.json", &error);
    ASSERT_TRUE(chassis) << error;
    auto instruments = chassis->instruments();
    ASSERT_EQ(instruments.size(), 2u);
    EXPECT_EQ(instruments[0]->resourceName(), "GPIB-VXI2::40::INSTR");
    EXPECT_EQ(instruments[0]->slot(), -1) << "slot unknown unless given";
    // The "serial" field ends up as the third part of the identification reply; the other three
    // parts are the module's own.
    EXPECT_EQ(reply(*instruments[0], "*IDN?"), "QUADRA DYNAMICS,QD7210R,SN9,A.01.02\n");
    EXPECT_EQ(instruments[1]->manufacturerId(), sim::kForeignManufacturerId);
    EXPECT_EQ(instruments[1]->modelCode(), sim::kForeignModelCode);
}

// Checks two things: that the built-in description text gets through the same parser as a user's
// file, and that the chassis made by makeDefaultChassis has the expected modules and stimuli.
// Other tests rely on these addresses and positions.
TEST_F(ChassisFileTest, TheDefaultChassisIsItsDescription)
{
    std::string error;
    // Only the success of the parse matters here, so the chassis it returns is dropped at once;
    // the one examined below comes from makeDefaultChassis.
    ASSERT_TRUE(sim::parseChassisDescription(sim::defaultChassisDescription(), "default", &error)) << error;
    auto chassis = sim::makeDefaultChassis();
    auto instruments = chassis->instruments();
    ASSERT_EQ(instruments.size(), 3u);
    // Index 0 is the message-based instrument, so the two register modules are found at 1 and 2.
    auto* at24 = dynamic_cast<sim::Qd7210r*>(instruments[1]);
    auto* at32 = dynamic_cast<sim::Qd7210r*>(instruments[2]);
    ASSERT_TRUE(at24 && at32);
    EXPECT_EQ(at24->logicalAddress(), 24);
    EXPECT_TRUE(at24->stimuli().empty()) << "the module at 24 stays still";
    // The size is asserted before the lookups because at() throws when the port has no entry. The
    // key is the port number, not a position: two entries are found under 4 and 5.
    ASSERT_EQ(at32->stimuli().size(), 2u);
    EXPECT_EQ(at32->stimuli().at(4).pattern, sim::StimulusPattern::Counter);
    EXPECT_EQ(at32->stimuli().at(4).periodMs, 1);
    EXPECT_EQ(at32->stimuli().at(5).pattern, sim::StimulusPattern::WalkingOne);
    EXPECT_EQ(at32->stimuli().at(5).periodMs, 10);
    // 25 ms is 25 steps of the 1 ms counter on port 4 but only two full steps of the 10 ms walking
    // one on port 5, whose single bit has moved from 0x01 to 0x04. The module at 24 has no
    // stimuli, so its port 4 stays at 0.
    clock.sleepSeconds(0.025);
    EXPECT_EQ(at32->inputPins(4), 25);
    EXPECT_EQ(at32->inputPins(5), 0x04);
    EXPECT_EQ(at24->inputPins(4), 0);
}

// One row of the pattern table: a stimulus as a JSON object, pasted unchanged into a description,
// and the byte the port must show at each step.
struct PatternCase {
    const char* stimulus;
    // The length also sets how many steps the test runs, and the first entry is read before the
    // loop, so a row needs at least one byte.
    std::vector<int> bytes;  // at steps 0, 1, 2, ...
};

// GoogleTest prints a parameter through this operator. Without it a failing row would be shown as
// raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const PatternCase& row) { return out << row.stimulus; }

// Uses WithParamInterface and not TestWithParam because the clock fixture already derives from
// ::testing::Test; TestWithParam would bring in that base a second time.
class StimulusPatternTest : public VirtualClockFixture, public ::testing::WithParamInterface<PatternCase> {};

// Builds a module with a single stimulus on port 1 and follows it over its whole list of bytes,
// looking twice in each period so that both a late and an early step would show.
TEST_P(StimulusPatternTest, StepsOncePerPeriod)
{
    // Pastes the row's stimulus into an otherwise fixed description. The closing "]}]}" ends, in
    // this order, the stimuli list, the instrument, the instruments list and the document.
    const std::string text = std::string(
                                 R"({"interfaces": [{"name": "VXI0"}], "instruments": [)"
                                 R"({"interface": "VXI0", "logicalAddress": 24, "model": "QD7210R", "stimuli": [)") +
                             GetParam().stimulus + "]}]}";
    std::string error;
    auto chassis = sim::parseChassisDescription(text, "stimulus.json", &error);
    ASSERT_TRUE(chassis) << error;
    // A cast to a reference throws when the type is wrong, so no null check is needed. The
    // reference is good only while the chassis lives.
    auto& module = dynamic_cast<sim::Qd7210r&>(*chassis->instruments()[0]);
    // Read through the data register as the driver reads it: port 1 is the high byte.
    ViUInt16 word = 0;
    ASSERT_TRUE(module.readRegister(0x20, &word));
    EXPECT_EQ(word >> 8, GetParam().bytes[0]);
    std::vector<int> seen;
    // Each pass starts on a step boundary, looks at once and again 4 ms later, then sleeps up to
    // the next boundary. Step 2, for example, is read at 16 ms and at 20 ms.
    for (size_t step = 0; step < GetParam().bytes.size(); ++step) {
        seen.push_back(module.inputPins(1));
        clock.sleepSeconds(0.004);  // half of the 8 ms period: every byte is read twice
        EXPECT_EQ(module.inputPins(1), seen.back()) << "step " << step;
        clock.sleepSeconds(0.004);
    }
    // Compares the whole run at once, so a failure prints every byte seen and shows whether the
    // pattern is shifted, stuck or wrong.
    EXPECT_EQ(seen, GetParam().bytes);
}

// All rows use port 1 and a period of 8 ms, since the test body reads that port and sleeps in
// halves of that period. Counter and square start low at 0, the walking one starts at bit 0, and a
// sequence starts with its first value.
INSTANTIATE_TEST_SUITE_P(
    Patterns, StimulusPatternTest,
    ::testing::Values(
        PatternCase{R"({"port": 1, "pattern": "counter", "periodMs": 8})", {0, 1, 2, 3}},
        PatternCase{R"({"port": 1, "pattern": "walking-one", "periodMs": 8})", {1, 2, 4, 8, 16, 32, 64, 128}},
        PatternCase{R"({"port": 1, "pattern": "square", "periodMs": 8})", {0x00, 0xFF}},
        PatternCase{R"({"port": 1, "pattern": "sequence", "periodMs": 8, "values": [7, 255, 0]})", {7, 255, 0}}));

// Stimuli set one after the other on a running clock still step at the same instant:
// ports 4 and 5 are the two bytes of one data register.
TEST_F(ChassisFileTest, StimuliOfOneModuleStepTogether)
{
    // The module is built directly, without a parser or chassis, so that the test can let time
    // pass between the two setStimulus calls.
    sim::Qd7210r module(24, 1, 0, sim::InterfaceKind::Vxi);
    // The fields are the pattern, the period in milliseconds and the list of values, which stays
    // empty because only a sequence uses one.
    module.setStimulus(4, {sim::StimulusPattern::Counter, 1, {}});
    clock.sleepSeconds(0.0003);  // what setting up the next stimulus may take
    module.setStimulus(5, {sim::StimulusPattern::Square, 1, {}});
    clock.sleepSeconds(0.0006);  // 0.9 ms after the first: neither has stepped
    ViUInt16 word = 0;
    ASSERT_TRUE(module.readRegister(0x24, &word));
    EXPECT_EQ(word, 0x0000);
    // If each stimulus counted from the moment it was set, the square wave would first step at 1.3
    // ms and this read would give 0x0001. Both count from a common instant, so the two bytes of
    // the register change together.
    clock.sleepSeconds(0.0001);  // 1 ms: both step at once
    ASSERT_TRUE(module.readRegister(0x24, &word));
    EXPECT_EQ(word, 0xFF01);  // port 5 is the high byte
}

// Calls stimulusValue directly with a step number, so no clock is needed. The value is the step
// modulo 256: 256 gives 0 and 257 gives 1. A default Stimulus is expected to be a counter.
TEST(StimulusValue, CounterWrapsAfter255)
{
    sim::Stimulus counter;
    EXPECT_EQ(sim::stimulusValue(counter, 255), 255);
    EXPECT_EQ(sim::stimulusValue(counter, 256), 0);
    EXPECT_EQ(sim::stimulusValue(counter, 257), 1);
}

// The example puts a 1 ms counter on port 4. Once that port is enabled as an output, the value
// written to it has to win over the counter.
TEST_F(ChassisFileTest, AnOutputPortShowsItsLatchNotTheStimulus)
{
    std::string error;
    auto chassis = sim::parseChassisDescription(kExample, "example.json", &error);
    ASSERT_TRUE(chassis) << error;
    auto& module = dynamic_cast<sim::Qd7210r&>(*chassis->instruments()[0]);
    reply(module, "SOUR:DATA:ENAB 4,ON");
    ASSERT_TRUE(module.writeRegister8(0x24 + 1, 0x3C));  // port 4 is the low byte of 0x24
    // After 100 ms the counter would stand at 100, which is 0x64, so reading 0x3C cannot be a
    // chance match with the stimulus.
    clock.sleepSeconds(0.1);
    ViUInt16 word = 0;
    ASSERT_TRUE(module.readRegister(0x24, &word));
    // The register also carries port 5 in its high byte, which this test does not set, so only the
    // low byte is compared.
    EXPECT_EQ(word & 0xFF, 0x3C);
}

// One faulty description with the complete message it must give. The name serves only to tell the
// rows apart in the test output.
struct BadCase {
    const char* name;
    const char* text;
    // Compared for equality, prefix and all: a change of wording in the parser, or in the JSON
    // syntax errors it passes on, needs the same change in the table.
    const char* message;
};

// Prints the short name of the row in test output in place of the struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const BadCase& row) { return out << row.name; }

class BadDescriptionTest : public ::testing::TestWithParam<BadCase> {};

// A module at LA 24 on VXI0 with `extra` fields added.
#define MODULE(extra)                                                                                                                              \
    "{\"interfaces\": [{\"name\": \"VXI0\"}],\n\"instruments\": [\n{\"interface\": \"VXI0\", \"logicalAddress\": 24, \"model\": \"QD7210R\"" extra \
    "}]}"

// Parses the text under the source name "c.json" and requires both a null chassis and exactly one
// message, so a second fault reported in the same string would fail the comparison.
TEST_P(BadDescriptionTest, OneMessageNamingFileLineAndField)
{
    std::string error;
    EXPECT_EQ(sim::parseChassisDescription(GetParam().text, "c.json", &error), nullptr);
    EXPECT_EQ(error, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BadDescriptionTest,
    ::testing::Values(
        BadCase{
            "Empty", "",
            "c.json:1: not valid JSON: parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
        BadCase{
            "NotJson", "{\n\"interfaces\": [\n}",
            "c.json:3: not valid JSON: parse error at line 3, column 1: syntax error while parsing value - unexpected '}'; expected '[', '{', or a literal"},
        BadCase{"TopIsAList", "[]", "c.json:1: must be an object, not a list"},
        BadCase{"UnknownTopField", "{\"interfaces\": [],\n \"instruments\": [],\n \"chassis\": 1}",
                "c.json:3: chassis: unknown field"},
        BadCase{"MissingInstruments", "{\"interfaces\": []}", "c.json:1: the field \"instruments\" is missing"},
        BadCase{"InterfacesNotAList", "{\"interfaces\": {}, \"instruments\": []}",
                "c.json:1: interfaces: must be a list, not an object"},
        BadCase{"BadInterfaceName", "{\"interfaces\": [{\"name\": \"USB0\"}], \"instruments\": []}",
                "c.json:1: interfaces[0].name: \"USB0\" is not an interface name such as \"VXI0\" or \"GPIB-VXI0\""},
        BadCase{"GpibVxiWithoutFlag", "{\"interfaces\": [{\"name\": \"GPIB-VXI0\"}], \"instruments\": []}",
                "c.json:1: interfaces[0].name: \"GPIB-VXI0\" needs \"gpibVxi\": true"},
        BadCase{"FlagOnVxi", "{\"interfaces\": [{\"name\": \"VXI0\",\n \"gpibVxi\": true}], \"instruments\": []}",
                "c.json:2: interfaces[0].gpibVxi: a GPIB-VXI interface is named \"GPIB-VXI<n>\""},
        BadCase{"InterfaceTwice",
                "{\"interfaces\": [{\"name\": \"VXI0\"},\n{\"name\": \"VXI0\"}], \"instruments\": []}",
                "c.json:2: interfaces[1].name: \"VXI0\" is named twice"},
        BadCase{"UnknownInterface",
                MODULE(", \"stimuli\": []}, {\"interface\": \"VXI1\", \"logicalAddress\": 2, \"model\": \"QD7210R\""),
                "c.json:3: instruments[1].interface: \"VXI1\" is not one of the interfaces"},
        BadCase{
            "UnknownModel",
            "{\"interfaces\": [{\"name\": \"VXI0\"}], \"instruments\": [\n{\"interface\": \"VXI0\", \"logicalAddress\": 2,\n\"model\": \"QD7211\"}]}",
            "c.json:3: instruments[0].model: \"QD7211\" is not a model (\"QD7210R\", \"message-based\")"},
        BadCase{"UnknownModuleField", MODULE(",\n\"idn\": \"X\""), "c.json:4: instruments[0].idn: unknown field"},
        BadCase{"WrongType", MODULE(", \"slot\": \"3\""),
                "c.json:3: instruments[0].slot: must be an integer, not a text"},
        BadCase{
            "FractionalAddress",
            "{\"interfaces\": [{\"name\": \"VXI0\"}], \"instruments\": [{\"interface\": \"VXI0\", \"logicalAddress\": 2.5, \"model\": \"QD7210R\"}]}",
            "c.json:1: instruments[0].logicalAddress: must be an integer, not a number"},
        BadCase{
            "AddressOutOfRange",
            "{\"interfaces\": [{\"name\": \"VXI0\"}], \"instruments\": [{\"interface\": \"VXI0\", \"logicalAddress\": 256, \"model\": \"QD7210R\"}]}",
            "c.json:1: instruments[0].logicalAddress: 256 is out of range (0 to 255)"},
        BadCase{"HugeNumber", MODULE(", \"slot\": 99999999999999999999"),
                "c.json:3: instruments[0].slot: must be an integer, not a number"},
        BadCase{"DuplicateAddress",
                MODULE("}, {\"interface\": \"VXI0\",\n \"logicalAddress\": 24, \"model\": \"message-based\""),
                "c.json:4: instruments[1].logicalAddress: 24 is taken on VXI0"},
        BadCase{"FieldTwice", MODULE(", \"slot\": 3,\n \"slot\": 4"), "c.json:4: instruments[0].slot: given twice"},
        BadCase{"LoopbackPortOutOfRange",
                MODULE(", \"loopback\": [{\"output\": 0, \"input\": 2},\n{\"output\": 6, \"input\": 3}]"),
                "c.json:4: instruments[0].loopback[1].output: 6 is out of range (0 to 5)"},
        BadCase{"StimulusPortOutOfRange",
                MODULE(",\n\"stimuli\": [{\"port\": -1, \"pattern\": \"square\", \"periodMs\": 5}]"),
                "c.json:4: instruments[0].stimuli[0].port: -1 is out of range (0 to 5)"},
        BadCase{
            "StimulusOnALoopbackInput",
            MODULE(
                ", \"loopback\": [{\"output\": 0, \"input\": 2}],\n\"stimuli\": [{\"port\": 2, \"pattern\": \"square\", \"periodMs\": 5}]"),
            "c.json:4: instruments[0].stimuli[0].port: port 2 is already driven"},
        BadCase{
            "UnknownPattern", MODULE(", \"stimuli\": [{\"port\": 1, \"pattern\": \"sine\", \"periodMs\": 5}]"),
            "c.json:3: instruments[0].stimuli[0].pattern: \"sine\" is not a pattern (counter, walking-one, square, sequence)"},
        BadCase{"ZeroPeriod", MODULE(", \"stimuli\": [{\"port\": 1, \"pattern\": \"square\", \"periodMs\": 0}]"),
                "c.json:3: instruments[0].stimuli[0].periodMs: 0 is out of range (1 to 86400000)"},
        BadCase{"SequenceWithoutValues",
                MODULE(", \"stimuli\": [{\"port\": 1, \"pattern\": \"sequence\", \"periodMs\": 5}]"),
                "c.json:3: instruments[0].stimuli[0]: the field \"values\" is missing"},
        BadCase{
            "SequenceByteOutOfRange",
            MODULE(
                ", \"stimuli\": [{\"port\": 1, \"pattern\": \"sequence\", \"periodMs\": 5,\n\"values\": [1,\n 256]}]"),
            "c.json:5: instruments[0].stimuli[0].values[1]: 256 is out of range (0 to 255)"},
        BadCase{"ValuesOnACounter",
                MODULE(", \"stimuli\": [{\"port\": 1, \"pattern\": \"counter\", \"periodMs\": 5, \"values\": [1]}]"),
                "c.json:3: instruments[0].stimuli[0].values: only a \"sequence\" takes values"},
        BadCase{
            "DialogueReplyNotText",
            "{\"interfaces\": [{\"name\": \"VXI0\"}], \"instruments\": [{\"interface\": \"VXI0\", \"logicalAddress\": 8,\n\"model\": \"message-based\", \"dialogues\": [{\"query\": \"A?\",\n\"reply\": 1}]}]}",
            "c.json:3: instruments[0].dialogues[0].reply: must be a text, not an integer"},
        // Names VISA takes for one interface are one interface.
        BadCase{"InterfaceTwiceInAnotherCase",
                "{\"interfaces\": [{\"name\": \"VXI0\"},\n{\"name\": \"vxi0\"}], \"instruments\": []}",
                "c.json:2: interfaces[1].name: \"vxi0\" is named twice (as \"VXI0\" before)"},
        BadCase{
            "InterfaceTwiceWithALeadingZero",
            "{\"interfaces\": [{\"name\": \"GPIB-VXI1\", \"gpibVxi\": true},\n{\"name\": \"gpib-vxi001\", \"gpibVxi\": true}], \"instruments\": []}",
            "c.json:2: interfaces[1].name: \"gpib-vxi001\" is named twice (as \"GPIB-VXI1\" before)"},
        BadCase{"AddressTakenUnderAnotherSpelling",
                MODULE("}, {\"interface\": \"vxi00\",\n \"logicalAddress\": 24, \"model\": \"message-based\""),
                "c.json:4: instruments[1].logicalAddress: 24 is taken on VXI0"},
        // The model decides which fields an instrument has: a wrong one is named as such.
        BadCase{
            "UnknownModelWithModuleFields",
            "{\"interfaces\": [{\"name\": \"VXI0\"}], \"instruments\": [\n{\"interface\": \"VXI0\", \"logicalAddress\": 2,\n\"loopback\": [], \"model\": \"QD7211\"}]}",
            "c.json:3: instruments[0].model: \"QD7211\" is not a model (\"QD7210R\", \"message-based\")"},
        BadCase{
            "MissingModel",
            "{\"interfaces\": [{\"name\": \"VXI0\"}], \"instruments\": [\n{\"interface\": \"VXI0\", \"logicalAddress\": 2,\n\"loopback\": []}]}",
            "c.json:2: instruments[0]: the field \"model\" is missing"},
        BadCase{"ModelNotText", "{\"interfaces\": [{\"name\": \"VXI0\"}], \"instruments\": [\n{\"model\": 7210}]}",
                "c.json:2: instruments[0].model: must be a text, not an integer"},
        // Values are shown escaped and cut; the line is always there.
        BadCase{
            "NulInAName", "{\"interfaces\": [{\"name\": \"VX\\u0000I0\"}], \"instruments\": []}",
            "c.json:1: interfaces[0].name: \"VX\\x00I0\" is not an interface name such as \"VXI0\" or \"GPIB-VXI0\""},
        BadCase{"NumberBeyondADouble", MODULE(",\n\"slot\": 1e400"),
                "c.json:4: not valid JSON: number overflow parsing '1e400'"},
        BadCase{"LargeNumberOutOfRange", MODULE(", \"slot\": 123456789012345678"),
                "c.json:3: instruments[0].slot: 123456789012345678 is out of range (-1 to 18)"}));

// Long keys and values in a message: cut, not echoed whole.
TEST(ChassisFile, LongKeysAndTokensAreCutInMessages)
{
    // Far longer than the 40 characters a message may show, so an uncut echo would be plain in the
    // comparison.
    const std::string longKey(100'000, 'k');
    // The digits alone overflow as a number before the "x" is reached, so the fault is the
    // overflow and the quoted part is the first 40 digits.
    const std::string longToken = std::string(100'000, '7') + "x";
    struct Case {
        std::string text, message;
    } cases[] = {
        {"{\"interfaces\": [],\n\"" + longKey + "\": 1, \"instruments\": []}",
         "c.json:2: " + std::string(40, 'k') + "...: unknown field"},
        {"{\"interfaces\": [{\"name\": \"" + longKey + "\"}], \"instruments\": []}",
         "c.json:1: interfaces[0].name: \"" + std::string(40, 'k') +
             "...\" is not an interface name such as \"VXI0\" or \"GPIB-VXI0\""},
        {"{\"interfaces\": [],\n\"instruments\": " + longToken + "}",
         "c.json:2: not valid JSON: number overflow parsing '" + std::string(40, '7') + "...'"},
        {"{\"interfaces\": [],\n\"instruments\": \"" + longKey + "\n\"}",
         "c.json:2: not valid JSON: parse error at line 3, column 0: syntax error while parsing value - invalid string: "
         "control character U+000A (LF) must be escaped to \\u000A or \\n; last read: '\"" +
             std::string(39, 'k') + "...'"},
    };
    for (const Case& row : cases) {
        std::string error;
        EXPECT_EQ(sim::parseChassisDescription(row.text, "c.json", &error), nullptr);
        EXPECT_EQ(error, row.message);
    }
}

// Deep nesting is refused before it costs memory, wherever it is.
TEST(ChassisFile, DeepNestingIsRefused)
{
    const int levels = 5000;
    // The brackets are balanced, so the text is valid JSON and the message must come from the
    // depth limit of 32, not from a syntax error. The lists start on the second line, which is the
    // line the message names.
    const std::string text = "{\"interfaces\": [],\n\"instruments\": [" + std::string(levels, '[') +
                             std::string(levels, ']') + "]}";
    std::string error;
    EXPECT_EQ(sim::parseChassisDescription(text, "c.json", &error), nullptr);
    EXPECT_EQ(error, "c.json:2: lists and objects nest deeper than 32 levels");
}

// The interface is declared as "VXI1" and the instrument asks for "vxi01": case and leading zeros
// do not count when the two are matched. The resource name then uses the declared spelling, not
// the instrument's.
TEST_F(ChassisFileTest, AnInstrumentNamesItsInterfaceAsVisaWould)
{
    std::string error;
    auto chassis = sim::parseChassisDescription(
        R"({"interfaces": [{"name": "VXI1"}],
            "instruments": [{"interface": "vxi01", "logicalAddress": 40, "model": "QD7210R"}]})",
        "c.json", &error);
    ASSERT_TRUE(chassis) << error;
    EXPECT_EQ(chassis->instruments().at(0)->resourceName(), "VXI1::40::INSTR");
}

#undef MODULE

// The two paths fail for different reasons, and the system's own error text must follow the file
// name. The string is used again without being cleared, so the second call has to replace the
// first message, not add to it.
TEST(ChassisFile, UnreadableFilesAreNamed)
{
    std::string error;
    EXPECT_EQ(sim::loadChassisFile("/nonexistent/chassis.json", &error), nullptr);
    EXPECT_EQ(error, "/nonexistent/chassis.json: cannot read the file: No such file or directory");
    EXPECT_EQ(sim::loadChassisFile("/", &error), nullptr);
    EXPECT_EQ(error, "/: cannot read the file: Is a directory");
}

// Only a regular file of a sensible size is read; the rest is refused at once
// with the reason, never waited on or read without end.
TEST(ChassisFile, OnlyRegularFilesOfASensibleSizeAreRead)
{
    // TempDir ends with a path separator, so the name can be appended directly.
    const std::string folder = ::testing::TempDir() + "chassis_file_kinds";
    // Removes what an interrupted run may have left: mkfifo fails if the name already exists. The
    // result of mkdir below is not checked for the same reason, since the folder may be there
    // already; a real failure shows up in the mkfifo assertion.
    std::remove((folder + "/fifo").c_str());
    std::remove((folder + "/big.json").c_str());
    ::mkdir(folder.c_str(), 0700);
    ASSERT_EQ(::mkfifo((folder + "/fifo").c_str(), 0600), 0) << std::strerror(errno);
    {
        // The inner block closes the stream, so the file has its full size on disk before it is
        // loaded.
        std::ofstream big(folder + "/big.json");
        // The spaces stop 10 bytes short of 1 MiB and the example, which is longer than that,
        // takes the file over the limit. Leading spaces are valid JSON, so only the size can be
        // the reason for refusing it.
        big << std::string((1 << 20) - 10, ' ') << kExample;
    }
    // Each path would hurt a loader that simply opened and read it: /dev/zero never ends, and
    // opening a FIFO for reading normally waits until there is a writer.
    struct Case {
        std::string path, message;
    } cases[] = {
        {"/dev/zero", "/dev/zero: cannot read the file: not a regular file"},
        {folder + "/fifo", folder + "/fifo: cannot read the file: not a regular file"},
        {folder + "/big.json",
         folder + "/big.json: cannot read the file: larger than 1 MiB, far more than any chassis needs"},
    };
    for (const Case& row : cases) {
        std::string error;
        EXPECT_EQ(sim::loadChassisFile(row.path, &error), nullptr) << row.path;
        EXPECT_EQ(error, row.message);
    }
    // The files go first because rmdir removes only an empty folder.
    std::remove((folder + "/fifo").c_str());
    std::remove((folder + "/big.json").c_str());
    ::rmdir(folder.c_str());
}

// The successful counterpart of the tests above: the same example goes through loadChassisFile and
// must give both instruments.
TEST(ChassisFile, AFileOnDiskIsRead)
{
    const std::string path = ::testing::TempDir() + "chassis_file_test.json";
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the file is loaded.
        std::ofstream(path) << kExample;
    }
    std::string error;
    auto chassis = sim::loadChassisFile(path, &error);
    // Removed before the assertion, which would leave the test at once on failure and leave the
    // file behind.
    std::remove(path.c_str());
    ASSERT_TRUE(chassis) << error;
    EXPECT_EQ(chassis->instruments().size(), 2u);
}

}  // namespace
