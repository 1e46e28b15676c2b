// SPDX-License-Identifier: MIT
// The SCPI parser and the IEEE 488.2 status model as rows: message in, reply and
// error queue out.
#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace {

using simtest::ModuleFixture;

// Drives one module with SCPI text and checks what it answers and what it leaves in its status
// registers and error queue. The row suites share one test body, and gtest builds a new fixture
// for each row, so nothing carries over between them. The tests after them are mostly sequences in
// which a step relies on the state left by the one before; there the order of queries matters,
// since reading the event register or the error queue changes it.
const std::string kIdentity = "QUADRA DYNAMICS,QD7210R,QD100240,A.01.02";

struct Exchange {
    const char* message;
    std::string reply;
    std::vector<int> errors;
};

std::ostream& operator<<(std::ostream& out, const Exchange& row) { return out << row.message; }

struct ParserRows : ModuleFixture, ::testing::WithParamInterface<Exchange> {};

TEST_P(ParserRows, AnswersAndQueuesErrors)
{
    const Exchange& row = GetParam();
    EXPECT_EQ(ask(row.message), row.reply);
    EXPECT_EQ(module.errorQueue(), row.errors);
}

// No name generator is given, so gtest numbers the rows from 0; inserting one renumbers those
// after it in its suite.
INSTANTIATE_TEST_SUITE_P(
    Headers, ParserRows,
    ::testing::Values(Exchange{"*IDN?", kIdentity + "\n", {}}, Exchange{"*idn?", kIdentity + "\n", {}},
                      Exchange{"*IDN?\n", kIdentity + "\n", {}}, Exchange{"SYST:ERR?", "0,\"No error\"\n", {}},
                      Exchange{"SYSTem:ERRor:NEXT?", "0,\"No error\"\n", {}},
                      Exchange{"syst:err:next?", "0,\"No error\"\n", {}},
                      Exchange{"  :SYST:ERR?  ", "0,\"No error\"\n", {}},
                      Exchange{"SYSTE:ERR?", "", {-113}},  // neither the short nor the long form
                      Exchange{"SYST:ERRO?", "", {-113}}, Exchange{"FOO", "", {-113}}, Exchange{"*FOO", "", {-113}},
                      Exchange{"SYST:ERR", "", {-113}},  // only the query exists
                      Exchange{"*TST?", "0\n", {}}, Exchange{"*OPC?", "1\n", {}},
                      Exchange{"*IDN?;*TST?;*OPC?", kIdentity + ";0;1\n", {}}, Exchange{"*IDN? 3", "", {-108}},
                      Exchange{"SYST:VERS?", "1999.0\n", {}}, Exchange{"SYST:ERR:COUN?", "0\n", {}}));

// 191 is 255 - 64, the mask without bit 6. A number out of range gives -222, data of the wrong
// kind -104, a missing parameter -109, one too many -108, and a comma with nothing on one side
// -102.
INSTANTIATE_TEST_SUITE_P(
    Parameters, ParserRows,
    ::testing::Values(Exchange{"*ESE 60;*ESE?", "60\n", {}},
                      Exchange{"*ESE 59.6;*ESE?", "60\n", {}},  // numbers round to the setting
                      Exchange{"*ESE +1E1;*ESE?", "10\n", {}},
                      Exchange{"*SRE 255;*SRE?", "191\n", {}},  // bit 6 cannot be enabled
                      Exchange{"*ESE 256", "", {-222}}, Exchange{"*ESE -1", "", {-222}},
                      Exchange{"*ESE", "", {-109}}, Exchange{"*ESE 1,2", "", {-108}}, Exchange{"*ESE ON", "", {-104}},
                      Exchange{"*ESE \"7\"", "", {-104}}, Exchange{"*ESE 1,", "", {-102}},
                      Exchange{"*ESE ,1", "", {-102}}, Exchange{"STAT:OPER:ENAB 255;ENAB?", "255\n", {}},
                      Exchange{"STATUS:OPERATION:ENABLE 4660;:STAT:OPER:ENAB?", "4660\n", {}},
                      Exchange{"STAT:OPER:COND?", "0\n", {}}, Exchange{"SOUR:DATA:ENAB 6 ON", "", {-222}},
                      Exchange{"SOUR:DATA:ENAB 3 MAYBE", "", {-224}}, Exchange{"SOUR:DATA:ENAB 3", "", {-109}},
                      Exchange{"SOUR:DATA:ENAB 3 ON 4", "", {-108}}, Exchange{"SOUR:DATA:ENAB? 3 4", "", {-108}},
                      Exchange{"SOUR:DATA:ENAB?", "", {-109}}, Exchange{"SOUR:DATA:ENAB X ON", "", {-104}}));

// After ";" a header without a leading colon continues from the path of the header before it:
// after SOUR:DATA:ENAB, "ENAB? 3" means SOUR:DATA:ENAB? 3, whereas a full SOUR:DATA:ENAB? is
// looked up below SOUR:DATA and fails with -113. A common command such as *IDN? leaves the path
// alone, as the third row shows.
INSTANTIATE_TEST_SUITE_P(
    Compounds, ParserRows,
    ::testing::Values(
        Exchange{"SOUR:DATA:ENAB 3 ON;ENAB? 3", "1\n", {}},            // ";" stays at SOUR:DATA
        Exchange{"SOURCE:DATA:ENABLE 3,ON;:DATA:ENAB? 3", "1\n", {}},  // optional root node
        Exchange{"sour:data:enab 2 1;:SOUR:DATA:ENAB? 2;*IDN?;ENAB? 3", "1;" + kIdentity + ";0\n", {}},
        Exchange{"OUT:CLOC:ENAB 0 ON;:OUT:CLOC:SOUR 0 TTLT;:OUT:CLOC:POL 0 INV;:OUT:CLOC:POL? 0", "INV\n", {}},
        Exchange{"SOUR:DATA:ENAB 3 ON;ENAB? 3;FOO;ENAB? 3", "1\n", {-113}},  // the rest is dropped
        Exchange{"SOUR:DATA:ENAB? 3;SOUR:DATA:ENAB? 3", "0\n", {-113}},      // relative: SOUR:DATA:SOUR...
        Exchange{"*IDN?\n*TST?", kIdentity + "\n0\n", {}}));                 // a newline ends a program message

TEST_F(ModuleFixture, ErrorsSetTheEventBitOfTheirRange)
{
    struct Row {
        int error;
        unsigned eventBit;
    };
    // One module serves all these rows, so a pass must leave nothing behind: *ESR? clears the
    // event bit and SYST:ERR? takes the entry off the queue.
    for (Row row : {Row{-113, 0x20}, Row{-102, 0x20}, Row{-222, 0x10}, Row{-224, 0x10}, Row{-350, 0x08},
                    Row{-300, 0x08}, Row{-410, 0x04}, Row{-420, 0x04}}) {
        module.queueError(row.error);
        EXPECT_EQ(ask("*ESR?"), std::to_string(row.eventBit) + "\n") << row.error;
        EXPECT_EQ(ask("*ESR?"), "0\n") << "reading clears it";
        EXPECT_EQ(ask("SYST:ERR?"),
                  std::to_string(row.error) + ",\"" + sim::Instrument::errorText(row.error) + "\"\n");
    }
}

TEST_F(ModuleFixture, ReferenceSequenceOfTheStatusModel)
{
    EXPECT_EQ(ask("*ESE?"), "255\n") << "every event is summarised from power on";
    // With the other bits enabled for service requests, whatever is set in the status byte brings
    // up 64 as well.
    EXPECT_EQ(ask("*SRE 255"), "");
    EXPECT_EQ(ask("BOGUS:HEADER"), "");
    // 100 = 64 + 32 + 4: service request, event summary and an entry in the error queue.
    EXPECT_EQ(ask("*STB?"), "100\n");
    EXPECT_EQ(ask("*ESR?"), "32\n");
    EXPECT_EQ(ask("*ESR?"), "0\n");
    // 68 = 64 + 4: reading *ESR? cleared the event, so its summary of 32 is gone, but the error is
    // still queued.
    EXPECT_EQ(ask("*STB?"), "68\n");
    EXPECT_EQ(ask("SYST:ERR?"), "-113,\"Undefined header\"\n");
    EXPECT_EQ(ask("SYST:ERR?"), "0,\"No error\"\n");
    EXPECT_EQ(ask("*STB?"), "0\n");
}

TEST_F(ModuleFixture, FullQueueKeepsTheOldestAndEndsInOverflow)
{
    for (int i = 0; i < 20; ++i) ask("FOO");
    // The last place goes to -350 and later errors are dropped; the 20 messages above must
    // outnumber the queue's depth for that.
    std::vector<int> expected(sim::kErrorQueueDepth - 1, -113);
    expected.push_back(-350);
    EXPECT_EQ(module.errorQueue(), expected);
    // Takes off the depth - 1 entries of -113, which brings the overflow entry to the front.
    for (size_t i = 0; i + 1 < sim::kErrorQueueDepth; ++i) ask("SYST:ERR?");
    EXPECT_EQ(ask("SYST:ERR?"), "-350,\"Queue overflow\"\n");
    EXPECT_EQ(ask("SYST:ERR?"), "0,\"No error\"\n");
}

TEST_F(ModuleFixture, StatusByteSummaries)
{
    // Sent without ask, which would take the reply and with it the MAV bit under test.
    module.receiveMessage("*IDN?");
    EXPECT_EQ(module.statusByte() & 0x10, 0x10) << "MAV while a reply waits";
    module.takeReply(1000);
    EXPECT_EQ(module.statusByte() & 0x10, 0);

    ask("*ESE 16");
    // -113 sets event bit 32, which the enable of 16 masks out, so the queue's bit 0x04 stands
    // alone.
    ask("FOO");
    EXPECT_EQ(module.statusByte(), 0x04) << "a command error is not enabled";
    // The event is still latched, so enabling its bit afterwards brings up the summary without a
    // new error.
    ask("*ESE 32");
    EXPECT_EQ(module.statusByte(), 0x04 | 0x20);
    ask("*CLS");
    EXPECT_EQ(module.statusByte(), 0);
    EXPECT_EQ(ask("*ESE?"), "32\n") << "*CLS keeps the enables";

    module.setOperationCondition(0x0101);
    EXPECT_EQ(ask("STAT:OPER:COND?"), "257\n");
    EXPECT_EQ(module.statusByte() & 0x80, 0);
    // Bit 0 of 0x0101 now passes the enable and raises 0x80; with *SRE 128 that also raises 0x40,
    // so *STB? reads 192.
    ask("STAT:OPER:ENAB 1");
    ask("*SRE 128");
    EXPECT_EQ(ask("*STB?"), std::to_string(0x80 | 0x40) + "\n");
}

TEST_F(ModuleFixture, OperationCompleteSetsItsEventBit)
{
    ask("*OPC");
    EXPECT_EQ(ask("*ESR?"), "1\n");
}

TEST_F(ModuleFixture, ResetKeepsStatusRegistersAndEnables)
{
    ask("*ESE 60;*SRE 16;STAT:OPER:ENAB 3;:SOUR:DATA:ENAB 1 ON");
    ask("FOO");
    ask("*RST");
    // The final 0 shows that *RST did act, turning port 1 off again, while the three enables kept
    // their values.
    EXPECT_EQ(ask("*ESE?;*SRE?;STAT:OPER:ENAB?;:SOUR:DATA:ENAB? 1"), "60;16;3;0\n");
    EXPECT_EQ(module.errorQueue(), std::vector<int>{-113});
}

TEST_F(ModuleFixture, ErrorTextsOfTheTable)
{
    struct Row {
        int code;
        const char* text;
    };
    // -199 and -241 are answered with the general text of their hundred.
    for (Row row : {Row{0, "No error"}, Row{-101, "Invalid character"}, Row{-102, "Syntax error"},
                    Row{-108, "Parameter not allowed"}, Row{-109, "Missing parameter"}, Row{-113, "Undefined header"},
                    Row{-222, "Data out of range"}, Row{-224, "Illegal parameter value"},
                    Row{-350, "Queue overflow"}, Row{-410, "Query INTERRUPTED"}, Row{-420, "Query UNTERMINATED"},
                    Row{-430, "Query DEADLOCKED"}, Row{-199, "Command error"}, Row{-241, "Execution error"}})
        EXPECT_STREQ(sim::Instrument::errorText(row.code), row.text) << row.code;
}

}  // namespace
