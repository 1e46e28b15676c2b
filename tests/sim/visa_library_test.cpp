// SPDX-License-Identifier: MIT
// The chassis as a complete VISA library: resource names parsed, attributes of
// the resource manager and of sessions, the A16 register map in every width and
// block moves, locks between sessions, the status byte, service request events,
// the bus trigger and device clear.
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "chassis.h"
#include "clock.h"
#include "clock_in_use.h"
#include "visa_names.h"

namespace {

// Calls the chassis directly as a VISA library and looks at the module behind it to see what
// arrived. The fixture gives a test its own default chassis, a virtual clock and an open resource
// manager, with helpers that open sessions, send text and read replies; a derived fixture adds a
// session and known output latches. Names, attributes and register offsets are checked row by row.
// The lock and event tests are sequences instead, in which a step depends on the locks, queued
// events and unread replies left by those before it.
struct LibraryFixture : ::testing::Test {
    std::unique_ptr<sim::Chassis> chassis = sim::makeDefaultChassis();
    qdclock::VirtualClock clock;
    // Declared after clock, so it is built later and destroyed earlier: the clock exists as long
    // as this points to it.
    testsupport::ClockInUse clockInUse{&clock};
    ViSession rm = 0;

    // A fatal failure here makes gtest skip the test body, so the tests can take rm as valid.
    void SetUp() override { ASSERT_EQ(chassis->openDefaultRM(&rm), VI_SUCCESS); }

    ViSession open(const char* resource = "VXI0::24::INSTR")
    {
        ViSession session = 0;
        // EXPECT, because ASSERT returns without a value and so cannot be used in a function that
        // returns one.
        EXPECT_EQ(chassis->open(rm, resource, VI_NULL, 0, &session), VI_SUCCESS) << resource;
        return session;
    }
    ViStatus write(ViSession session, const std::string& text)
    {
        ViUInt32 written = 0;
        return chassis->write(session, reinterpret_cast<const unsigned char*>(text.data()), ViUInt32(text.size()),
                              &written);
    }
    std::string read(ViSession session)
    {
        unsigned char buffer[256];
        ViUInt32 received = 0;
        // Success codes may be positive, as when more data is waiting, and errors are negative. A
        // reply longer than the 256 bytes would need another read.
        EXPECT_GE(chassis->read(session, buffer, sizeof buffer, &received), VI_SUCCESS);
        // The received count sets the length, since the buffer is not taken to be NUL-terminated.
        return std::string(reinterpret_cast<char*>(buffer), received);
    }
    // Relies on the default chassis holding the module of address 24 at index 1; with another kind
    // of instrument there the reference cast throws std::bad_cast.
    sim::Qd7210r& module24() { return dynamic_cast<sim::Qd7210r&>(*chassis->instruments()[1]); }
};

// ---- resource names ----

struct ParseCase {
    const char* name;
    ViStatus status;
    ViUInt16 type, board;
    // The canonical name, compared for rows that succeed; the failing rows leave it empty.
    const char* expanded;
};

class ParseRsrcTest : public LibraryFixture, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(ParseRsrcTest, AnswersTypeBoardClassAndCanonicalName)
{
    const ParseCase& row = GetParam();
    // 99 and "x" are values that no row expects, so an output the call does not write is noticed.
    // The alias must be written too, to an empty text.
    ViUInt16 type = 99, board = 99;
    char resourceClass[VI_FIND_BUFLEN] = "x", expanded[VI_FIND_BUFLEN] = "x", alias[VI_FIND_BUFLEN] = "x";
    ASSERT_EQ(chassis->parseRsrcEx(rm, row.name, &type, &board, resourceClass, expanded, alias), row.status);
    ViUInt16 shortType = 99, shortBoard = 99;
    // The short call must agree with the extended one on the status and, on success, on type and
    // board.
    EXPECT_EQ(chassis->parseRsrc(rm, row.name, &shortType, &shortBoard), row.status);
    if (row.status != VI_SUCCESS) return;
    EXPECT_EQ(type, row.type);
    EXPECT_EQ(board, row.board);
    EXPECT_EQ(shortType, row.type);
    EXPECT_EQ(shortBoard, row.board);
    EXPECT_STREQ(resourceClass, "INSTR");
    EXPECT_STREQ(expanded, row.expanded);
    EXPECT_STREQ(alias, "");
}

// Letter case does not matter, and a missing board or class becomes 0 or INSTR: "vxi::8" gives
// "VXI0::8::INSTR". Names of the GPIB and TCPIP interfaces that parse give VI_ERROR_RSRC_NFOUND.
// The single colon, the BACKPLANE class and the empty name give VI_ERROR_INV_RSRC_NAME.
INSTANTIATE_TEST_SUITE_P(
    Names, ParseRsrcTest,
    ::testing::Values(ParseCase{"VXI0::24::INSTR", VI_SUCCESS, VI_INTF_VXI, 0, "VXI0::24::INSTR"},
                      ParseCase{"vxi::8", VI_SUCCESS, VI_INTF_VXI, 0, "VXI0::8::INSTR"},
                      ParseCase{"GPIB-VXI3::77::instr", VI_SUCCESS, VI_INTF_GPIB_VXI, 3, "GPIB-VXI3::77::INSTR"},
                      ParseCase{"VXI0::99::INSTR", VI_SUCCESS, VI_INTF_VXI, 0, "VXI0::99::INSTR"},  // absent is fine
                      ParseCase{"GPIB0::5::INSTR", VI_ERROR_RSRC_NFOUND, 0, 0, ""},
                      ParseCase{"TCPIP0::1.2.3.4::INSTR", VI_ERROR_RSRC_NFOUND, 0, 0, ""},
                      ParseCase{"TCPIP0:1.2.3.4", VI_ERROR_INV_RSRC_NAME, 0, 0, ""},
                      ParseCase{"VXI0::24::BACKPLANE", VI_ERROR_INV_RSRC_NAME, 0, 0, ""},
                      ParseCase{"", VI_ERROR_INV_RSRC_NAME, 0, 0, ""}));

TEST_F(LibraryFixture, ParseNeedsAResourceManager)
{
    // A valid handle of the wrong kind: parsing is a call on the resource manager, so an
    // instrument session is refused as an object.
    ViSession session = open();
    ViUInt16 type = 0, board = 0;
    EXPECT_EQ(chassis->parseRsrc(session, "VXI0::24::INSTR", &type, &board), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(chassis->parseRsrc(rm, nullptr, &type, &board), VI_ERROR_INV_RSRC_NAME);
}

// ---- attributes ----

struct AttributeCase {
    ViAttr attribute;
    size_t width;  // bytes written; 0 for a text
    unsigned long long value;
    // Compared when width is 0; value is compared otherwise.
    const char* text;
    ViStatus setStatus;  // of setting it to 1
};

std::ostream& operator<<(std::ostream& out, const AttributeCase& row)
{
    return out << std::hex << "attribute 0x" << row.attribute;
}

class SessionAttributeTest : public LibraryFixture, public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(SessionAttributeTest, OwnWidthAndAccess)
{
    const AttributeCase& row = GetParam();
    ViSession session = open();
    unsigned char buffer[VI_FIND_BUFLEN + 8];
    // The filler marks bytes the library did not write, which is how the check after the value
    // finds a write beyond the attribute's width.
    std::memset(buffer, 0xAA, sizeof buffer);
    ASSERT_EQ(chassis->getAttribute(session, row.attribute, buffer), VI_SUCCESS);
    if (row.width == 0) {
        EXPECT_STREQ(reinterpret_cast<char*>(buffer), row.text);
    } else {
        unsigned long long value = 0;
        // Copies width bytes into a zeroed value, so the filler behind them does not enter the
        // comparison.
        std::memcpy(&value, buffer, row.width);
        EXPECT_EQ(value, row.value);
        EXPECT_EQ(buffer[row.width], 0xAA) << "nothing beyond the attribute's own width";
    }
    // 1 lies within the states of the writable rows, so they answer success; the read-only ones
    // refuse it whatever the value.
    EXPECT_EQ(chassis->setAttribute(session, row.attribute, 1), row.setStatus);
}

const ViStatus kReadOnly = VI_ERROR_ATTR_READONLY;
// The values are what a new session on VXI0::24::INSTR answers before anything is set, such as a
// timeout of 2000 and a queue length of 50. Changing a default in the chassis means changing its
// row here.
INSTANTIATE_TEST_SUITE_P(
    Instrument, SessionAttributeTest,
    ::testing::Values(AttributeCase{VI_ATTR_MANF_NAME, 0, 0, "QUADRA DYNAMICS", kReadOnly},
                      AttributeCase{VI_ATTR_MODEL_NAME, 0, 0, "QD7210R", kReadOnly},
                      AttributeCase{VI_ATTR_MANF_ID, 2, sim::kQd7210rManufacturerId, "", kReadOnly},
                      AttributeCase{VI_ATTR_MODEL_CODE, 2, sim::kQd7210rModelCode, "", kReadOnly},
                      AttributeCase{VI_ATTR_INTF_TYPE, 2, VI_INTF_VXI, "", kReadOnly},
                      AttributeCase{VI_ATTR_INTF_NUM, 2, 0, "", kReadOnly},
                      AttributeCase{VI_ATTR_RSRC_CLASS, 0, 0, "INSTR", kReadOnly},
                      AttributeCase{VI_ATTR_RSRC_NAME, 0, 0, "VXI0::24::INSTR", kReadOnly},
                      AttributeCase{VI_ATTR_RSRC_MANF_NAME, 0, 0, sim::kLibraryManufacturerName, kReadOnly},
                      AttributeCase{VI_ATTR_RSRC_SPEC_VERSION, 4, sim::kVisaStandardVersion, "", kReadOnly},
                      AttributeCase{VI_ATTR_RSRC_LOCK_STATE, 4, VI_NO_LOCK, "", kReadOnly},
                      AttributeCase{VI_ATTR_4882_COMPLIANT, 2, VI_TRUE, "", kReadOnly},
                      AttributeCase{VI_ATTR_SLOT, 2, 3, "", kReadOnly},
                      AttributeCase{VI_ATTR_VXI_LA, 2, 24, "", kReadOnly},
                      AttributeCase{VI_ATTR_MAINFRAME_LA, 2, 0, "", kReadOnly},
                      AttributeCase{VI_ATTR_SEND_END_EN, 2, VI_TRUE, "", VI_SUCCESS},
                      AttributeCase{VI_ATTR_TERMCHAR, 1, '\n', "", VI_SUCCESS},
                      AttributeCase{VI_ATTR_TERMCHAR_EN, 2, VI_FALSE, "", VI_SUCCESS},
                      AttributeCase{VI_ATTR_IO_PROT, 2, VI_PROT_NORMAL, "", VI_SUCCESS},
                      AttributeCase{VI_ATTR_TMO_VALUE, 4, 2000, "", VI_SUCCESS},
                      AttributeCase{VI_ATTR_SRC_INCREMENT, 4, 1, "", VI_SUCCESS},
                      AttributeCase{VI_ATTR_DEST_INCREMENT, 4, 1, "", VI_SUCCESS},
                      AttributeCase{VI_ATTR_MAX_QUEUE_LENGTH, 4, 50, "", VI_SUCCESS}));

TEST_F(LibraryFixture, AttributeValuesOutsideTheirStatesAreRefused)
{
    ViSession session = open();
    // 0x100 is one more than a one-byte character can hold, and the two-state attributes below
    // refuse 2 in the same way.
    EXPECT_EQ(chassis->setAttribute(session, VI_ATTR_TERMCHAR, 0x100), VI_ERROR_NSUP_ATTR_STATE);
    EXPECT_EQ(chassis->setAttribute(session, VI_ATTR_SEND_END_EN, 2), VI_ERROR_NSUP_ATTR_STATE);
    EXPECT_EQ(chassis->setAttribute(session, VI_ATTR_IO_PROT, 2), VI_ERROR_NSUP_ATTR_STATE);
    EXPECT_EQ(chassis->setAttribute(session, VI_ATTR_SRC_INCREMENT, 2), VI_ERROR_NSUP_ATTR_STATE);
    // 2^32 is one past the largest 32-bit value. The range has to be checked before the value is
    // narrowed, as narrowing would turn it into 0.
    EXPECT_EQ(chassis->setAttribute(session, VI_ATTR_TMO_VALUE, 0x100000000ull), VI_ERROR_NSUP_ATTR_STATE);
    ASSERT_EQ(chassis->enableEvent(session, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS);
    EXPECT_EQ(chassis->setAttribute(session, VI_ATTR_MAX_QUEUE_LENGTH, 5), VI_ERROR_NSUP_ATTR_STATE)
        << "fixed once events are enabled";
    ViUInt16 value = 0;
    EXPECT_EQ(chassis->getAttribute(session, 0x3FFF0FFFu, &value), VI_ERROR_NSUP_ATTR);
}

// Every attribute with a descriptor is answered, and every one answered has a
// descriptor: its value written in the descriptor's width and nothing beyond, set
// only when the descriptor makes it writable (to the value it has, which it keeps).
TEST_F(LibraryFixture, AttributesFollowTheirDescriptors)
{
    const ViSession session = open();
    // Collects the attributes with an answer row, for the check in the other direction at the end.
    std::set<ViAttr> answered;
    for (const sim::Chassis::AnsweredAttribute& row : sim::Chassis::answeredAttributes()) {
        const visa::AttributeInfo* descriptor = visa::attributeInfo(row.attribute);
        ASSERT_NE(descriptor, nullptr) << std::hex << row.attribute << " is answered without a descriptor";
        EXPECT_EQ(row.writable, !descriptor->readOnly) << descriptor->name;
        // Inserted before the objects are looked at, so an attribute that just events answer
        // counts as answered too.
        answered.insert(row.attribute);
        // Pairs an object bit with a live handle. No event is open in this test, so the event bit
        // has no pair and its values are not read here.
        for (const auto& [bit, object] : {std::pair{sim::Chassis::kAnsweredBySession, session},
                                          std::pair{sim::Chassis::kAnsweredByResourceManager, rm}}) {
            if (!(row.objects & bit)) continue;
            unsigned char buffer[VI_FIND_BUFLEN + 8];
            std::memset(buffer, 0xAA, sizeof buffer);
            ASSERT_EQ(chassis->getAttribute(object, row.attribute, buffer), VI_SUCCESS) << descriptor->name;
            const unsigned width = visa::attributeWidth(descriptor->type);
            // For a text the width is the room it may take, so the check is that the terminator
            // falls inside it; the numeric checks below do not apply.
            if (descriptor->type == visa::AttributeType::Text) {
                EXPECT_NE(std::memchr(buffer, '\0', width), nullptr) << descriptor->name;
                continue;
            }
            EXPECT_EQ(buffer[width], 0xAA) << descriptor->name << ": written beyond its width";
            ViAttrState value = 0;
            std::memcpy(&value, buffer, width);
            // Writing back the value just read is within the attribute's states, so a refusal can
            // come only from its access.
            EXPECT_EQ(chassis->setAttribute(object, row.attribute, value),
                      descriptor->readOnly ? VI_ERROR_ATTR_READONLY : VI_SUCCESS)
                << descriptor->name;
            // Starts at 0 like value above, so the bytes beyond the attribute's width are equal in
            // both and the whole variables can be compared.
            ViAttrState after = 0;
            ASSERT_EQ(chassis->getAttribute(object, row.attribute, &after), VI_SUCCESS);
            EXPECT_EQ(after, value) << descriptor->name;
        }
    }
    // The other direction: a descriptor without an answer row is reported by name. A set counts an
    // attribute once, however many rows it has.
    for (const visa::AttributeInfo& descriptor : visa::attributeTable())
        EXPECT_EQ(answered.count(descriptor.attribute), 1u) << descriptor.name << " has a descriptor but no answer";
}

TEST_F(LibraryFixture, ResourceManagerSaysWhichLibraryItIs)
{
    char text[VI_FIND_BUFLEN] = {};
    ASSERT_EQ(chassis->getAttribute(rm, VI_ATTR_RSRC_MANF_NAME, text), VI_SUCCESS);
    EXPECT_STREQ(text, sim::kLibraryManufacturerName);
    ViUInt32 version = 0;
    ASSERT_EQ(chassis->getAttribute(rm, VI_ATTR_RSRC_IMPL_VERSION, &version), VI_SUCCESS);
    EXPECT_EQ(version, sim::libraryImplementationVersion());
    // Equality alone would also hold if both sides were 0.
    EXPECT_NE(version, 0u);
    ASSERT_EQ(chassis->getAttribute(rm, VI_ATTR_RSRC_SPEC_VERSION, &version), VI_SUCCESS);
    // A VISA version keeps the major number in the top 12 bits, the minor in the next 12 and the
    // rest in the low 8, so this is 5.8.0.
    EXPECT_EQ(version, 0x00500800u);
    ViUInt16 id = 0;
    ASSERT_EQ(chassis->getAttribute(rm, VI_ATTR_RSRC_MANF_ID, &id), VI_SUCCESS);
    EXPECT_EQ(id, sim::kQd7210rManufacturerId);
    EXPECT_EQ(chassis->setAttribute(rm, VI_ATTR_RSRC_MANF_NAME, 0), VI_ERROR_ATTR_READONLY);
    // A session answers this attribute, but the resource manager does not have it: reading and
    // setting both give VI_ERROR_NSUP_ATTR, not the read-only error.
    EXPECT_EQ(chassis->getAttribute(rm, VI_ATTR_VXI_LA, &id), VI_ERROR_NSUP_ATTR);
    EXPECT_EQ(chassis->setAttribute(rm, VI_ATTR_VXI_LA, 0), VI_ERROR_NSUP_ATTR);
}

TEST_F(LibraryFixture, ForeignInstrumentNamesComeFromItsIdentity)
{
    ViSession session = open("VXI0::8::INSTR");
    char text[VI_FIND_BUFLEN] = {};
    ASSERT_EQ(chassis->getAttribute(session, VI_ATTR_MANF_NAME, text), VI_SUCCESS);
    EXPECT_STREQ(text, "BRANDT MESSTECHNIK");
    ASSERT_EQ(chassis->getAttribute(session, VI_ATTR_MODEL_NAME, text), VI_SUCCESS);
    EXPECT_STREQ(text, "VM-2608");
}

// ---- the register map ----

// Module 24 with port 0 and port 1 as outputs latched 0x12 and 0x34: the loopback
// shows them on ports 2 and 3 too, so 0x20 = 0x3412, 0x22 = 0x3412.
struct RegisterFixture : LibraryFixture {
    ViSession session = 0;
    void SetUp() override
    {
        // The base must go first, since open needs the resource manager it opens.
        LibraryFixture::SetUp();
        session = open();
        // The ports become outputs before the latch is written, because a byte written to an input
        // port is not kept. The second ENAB carries on from SOUR:DATA.
        ASSERT_EQ(write(session, "SOUR:DATA:ENAB 0,ON;ENAB 1,ON"), VI_SUCCESS);
        ASSERT_EQ(chassis->out16(session, VI_A16_SPACE, 0x20, 0x3412), VI_SUCCESS);
    }
};

TEST_F(RegisterFixture, ReadsInEveryWidth)
{
    ViUInt8 byte = 0;
    ViUInt16 word = 0;
    ViUInt32 pair = 0;
    ASSERT_EQ(chassis->in8(session, VI_A16_SPACE, 0x20, &byte), VI_SUCCESS);
    EXPECT_EQ(byte, 0x34) << "the even byte is the word's high byte (port 1)";
    ASSERT_EQ(chassis->in8(session, VI_A16_SPACE, 0x21, &byte), VI_SUCCESS);
    EXPECT_EQ(byte, 0x12);
    ASSERT_EQ(chassis->in16(session, VI_A16_SPACE, 0x22, &word), VI_SUCCESS);
    EXPECT_EQ(word, 0x3412);
    ASSERT_EQ(chassis->in32(session, VI_A16_SPACE, 0x20, &pair), VI_SUCCESS);
    // The word at the lower offset is the upper half: 0x3412 from 0x20, then 0x3412 from 0x22.
    EXPECT_EQ(pair, 0x34123412u);
    ASSERT_EQ(chassis->in32(session, VI_A16_SPACE, 0x00, &pair), VI_SUCCESS);
    // One 32-bit read covers both identification words: the manufacturer from offset 0 lands in
    // the upper half, the model from offset 2 in the lower. The mask keeps 12 bits of each.
    EXPECT_EQ(pair >> 16 & 0x0FFF, sim::kQd7210rManufacturerId);
    EXPECT_EQ(pair & 0x0FFF, sim::kQd7210rModelCode);
}

TEST_F(RegisterFixture, WritesInEveryWidth)
{
    // The odd offset addresses the low byte of the word, which is port 0; port 1 in the high byte
    // must stay as it was.
    ASSERT_EQ(chassis->out8(session, VI_A16_SPACE, 0x21, 0xA5), VI_SUCCESS);
    EXPECT_EQ(module24().outputLatch(0), 0xA5);
    EXPECT_EQ(module24().outputLatch(1), 0x34);
    ASSERT_EQ(write(session, "SOUR:DATA:ENAB 4,ON;ENAB 5,ON"), VI_SUCCESS);
    // Taken from the top, the bytes go to ports 1, 0, 3 and 2. Ports 2 and 3 are inputs here, so
    // 0x03 and 0x04 are not latched.
    ASSERT_EQ(chassis->out32(session, VI_A16_SPACE, 0x20, 0x01020304u), VI_SUCCESS);
    EXPECT_EQ(module24().outputLatch(1), 0x01);
    EXPECT_EQ(module24().outputLatch(0), 0x02);
    EXPECT_EQ(module24().outputLatch(3), 0x00) << "an input port's byte goes nowhere";
    // The first word, at 0x24, would be accepted by itself. Both words must be checked before
    // either is written, or ports 4 and 5 would change although the call fails.
    ASSERT_EQ(chassis->out32(session, VI_A16_SPACE, 0x24, 0x0506FFFFu), VI_ERROR_BERR) << "0x26 is unmapped";
    EXPECT_EQ(module24().outputLatch(4), 0) << "a failed write touches nothing";
    ASSERT_EQ(chassis->out16(session, VI_A16_SPACE, 0x24, 0x0506), VI_SUCCESS);
    EXPECT_EQ(module24().outputLatch(5), 0x05);
    EXPECT_EQ(module24().outputLatch(4), 0x06);
}

struct AccessCase {
    const char* what;
    ViUInt16 space;
    ViBusAddress offset;
    // The expected statuses of an 8, 16 and 32-bit read and of a 16-bit write at the same offset.
    ViStatus read8, read16, read32, write16;
};

std::ostream& operator<<(std::ostream& out, const AccessCase& row) { return out << row.what; }

class RegisterAccessTest : public RegisterFixture, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(RegisterAccessTest, OutsideTheMapIsRefused)
{
    const AccessCase& row = GetParam();
    ViUInt8 byte = 0;
    ViUInt16 word = 0;
    ViUInt32 pair = 0;
    EXPECT_EQ(chassis->in8(session, row.space, row.offset, &byte), row.read8);
    EXPECT_EQ(chassis->in16(session, row.space, row.offset, &word), row.read16);
    EXPECT_EQ(chassis->in32(session, row.space, row.offset, &pair), row.read32);
    EXPECT_EQ(chassis->out16(session, row.space, row.offset, 0xFFFF), row.write16);
}

// An offset within the device but not mapped is a bus error, and one outside its 0x40 bytes is
// VI_ERROR_NSUP_OFFSET. At 0x3E a word still fits, but a 32-bit read would run on to 0x41 and so
// gets the offset error. An odd offset suits byte accesses alone. In the last row the space is
// refused although 0x20 is a mapped offset in A16.
INSTANTIATE_TEST_SUITE_P(
    Offsets, RegisterAccessTest,
    ::testing::Values(
        AccessCase{"id register is read-only", VI_A16_SPACE, 0x00, VI_SUCCESS, VI_SUCCESS, VI_SUCCESS, VI_ERROR_BERR},
        AccessCase{"unmapped word", VI_A16_SPACE, 0x10, VI_ERROR_BERR, VI_ERROR_BERR, VI_ERROR_BERR, VI_ERROR_BERR},
        AccessCase{"odd offset", VI_A16_SPACE, 0x21, VI_SUCCESS, VI_ERROR_NSUP_ALIGN_OFFSET,
                   VI_ERROR_NSUP_ALIGN_OFFSET, VI_ERROR_NSUP_ALIGN_OFFSET},
        AccessCase{"last word", VI_A16_SPACE, 0x3E, VI_ERROR_BERR, VI_ERROR_BERR, VI_ERROR_NSUP_OFFSET, VI_ERROR_BERR},
        AccessCase{"beyond the device", VI_A16_SPACE, 0x40, VI_ERROR_NSUP_OFFSET, VI_ERROR_NSUP_OFFSET,
                   VI_ERROR_NSUP_OFFSET, VI_ERROR_NSUP_OFFSET},
        AccessCase{"A24", 2, 0x20, VI_ERROR_INV_SPACE, VI_ERROR_INV_SPACE, VI_ERROR_INV_SPACE, VI_ERROR_INV_SPACE}));

TEST_F(RegisterFixture, BlockMovesFollowTheIncrement)
{
    ViUInt16 words[3] = {};
    // The elements come from 0x20, 0x22 and 0x24; nothing has been latched on ports 4 and 5, so
    // the third is 0.
    ASSERT_EQ(chassis->moveIn16(session, VI_A16_SPACE, 0x20, 3, words), VI_SUCCESS);
    EXPECT_EQ(words[0], 0x3412);
    EXPECT_EQ(words[1], 0x3412);
    EXPECT_EQ(words[2], 0x0000);
    ViUInt8 bytes[4] = {};
    ASSERT_EQ(chassis->moveIn8(session, VI_A16_SPACE, 0x20, 4, bytes), VI_SUCCESS);
    // Bytes in address order show the high byte of each word first: ports 1 and 0, then 3 and 2.
    EXPECT_EQ(std::vector<int>(bytes, bytes + 4), (std::vector<int>{0x34, 0x12, 0x34, 0x12}));
    ViUInt32 pairs[2] = {};
    EXPECT_EQ(chassis->moveIn32(session, VI_A16_SPACE, 0x20, 1, pairs), VI_SUCCESS);
    EXPECT_EQ(pairs[0], 0x34123412u);
    // The second element covers 0x24 to 0x27, so one unmapped word within it fails the move.
    EXPECT_EQ(chassis->moveIn32(session, VI_A16_SPACE, 0x20, 2, pairs), VI_ERROR_BERR) << "0x26 is unmapped";
    EXPECT_EQ(chassis->moveIn16(session, VI_A16_SPACE, 0x20, 4, words), VI_ERROR_BERR) << "0x26 is unmapped";
    // Three words from 0x3C end at 0x41, past the last byte at 0x3F, so the block is refused by
    // its extent.
    EXPECT_EQ(chassis->moveIn16(session, VI_A16_SPACE, 0x3C, 3, words), VI_ERROR_NSUP_OFFSET);
    // With a count of 0 the buffer is not needed, so null is accepted; from one element on it is
    // an error.
    EXPECT_EQ(chassis->moveIn16(session, VI_A16_SPACE, 0x20, 0, nullptr), VI_SUCCESS);
    EXPECT_EQ(chassis->moveIn16(session, VI_A16_SPACE, 0x20, 1, nullptr), VI_ERROR_USER_BUF);

    const ViUInt8 out[2] = {0x77, 0x66};
    // 0x77 goes to offset 0x20, the high byte and port 1, and 0x66 to 0x21, which is port 0.
    ASSERT_EQ(chassis->moveOut8(session, VI_A16_SPACE, 0x20, 2, out), VI_SUCCESS);
    EXPECT_EQ(module24().outputLatch(1), 0x77);
    EXPECT_EQ(module24().outputLatch(0), 0x66);
    const ViUInt16 blocked[2] = {0x1111, 0x2222};
    EXPECT_EQ(chassis->moveOut16(session, VI_A16_SPACE, 0x24, 2, blocked), VI_ERROR_BERR);
    EXPECT_EQ(module24().outputLatch(5), 0) << "a bus error anywhere writes nothing of the block";

    // Increment 0: every element at the same offset (a FIFO), so long blocks are fine.
    ASSERT_EQ(chassis->setAttribute(session, VI_ATTR_SRC_INCREMENT, 0), VI_SUCCESS);
    // With an increment of 1 a hundred words would take 200 bytes, far more than the device has.
    std::vector<ViUInt16> same(100);
    ASSERT_EQ(chassis->moveIn16(session, VI_A16_SPACE, 0x0A, same.size(), same.data()), VI_SUCCESS);
    for (ViUInt16 value : same) EXPECT_EQ(value, sim::kResponseIdle);
    ASSERT_EQ(chassis->setAttribute(session, VI_ATTR_DEST_INCREMENT, 0), VI_SUCCESS);
    const ViUInt8 fifo[3] = {1, 2, 3};
    // The destination increment governs moves out, as the source increment governs moves in. The
    // bytes 1, 2 and 3 go to port 0 in turn, each replacing the one before.
    ASSERT_EQ(chassis->moveOut8(session, VI_A16_SPACE, 0x21, 3, fifo), VI_SUCCESS);
    EXPECT_EQ(module24().outputLatch(0), 3) << "the last element stays";
}

TEST_F(RegisterFixture, FaultsAndTrafficCoverEveryWidth)
{
    // SetUp has already written a register, and that access would otherwise be counted below.
    chassis->clearTraffic();
    ViUInt32 pair = 0;
    ASSERT_EQ(chassis->in32(session, VI_A16_SPACE, 0x20, &pair), VI_SUCCESS);
    ASSERT_EQ(chassis->out16(session, VI_A16_SPACE, 0x20, 0x0102), VI_SUCCESS);
    auto accesses = chassis->registerAccesses();
    // The 32-bit read is recorded as one access with its whole value, not as two words.
    ASSERT_EQ(accesses.size(), 2u);
    EXPECT_EQ(accesses[0].kind, sim::TrafficEntry::Kind::In32);
    EXPECT_EQ(accesses[0].value, 0x34123412u);
    EXPECT_EQ(accesses[1].kind, sim::TrafficEntry::Kind::Out16);
    EXPECT_EQ(accesses[1].value, 0x0102u);

    // This fault covers reads of the data registers at any width: the byte at 0x25 fails, while
    // the word at 0x0A can still be read.
    module24().faults().failDataRegisterReads = true;
    EXPECT_EQ(chassis->in8(session, VI_A16_SPACE, 0x25, reinterpret_cast<ViUInt8*>(&pair)), VI_ERROR_IO);
    EXPECT_EQ(chassis->in16(session, VI_A16_SPACE, 0x0A, reinterpret_cast<ViUInt16*>(&pair)), VI_SUCCESS)
        << "the response register is outside the data registers";
    // A separate switch for writes, which the block move has to obey as well as the single
    // accesses.
    module24().faults().failRegisterWrites = true;
    const ViUInt8 bytes[1] = {1};
    EXPECT_EQ(chassis->moveOut8(session, VI_A16_SPACE, 0x20, 1, bytes), VI_ERROR_IO);
}

// ---- locks ----

TEST_F(LibraryFixture, ExclusiveLockBarsOtherSessions)
{
    ViSession owner = open(), other = open();
    ViSession elsewhere = open("VXI0::32::INSTR");
    ASSERT_EQ(chassis->lock(owner, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr), VI_SUCCESS);
    // The owner may lock again. The nested locks are counted, and it takes as many unlocks to give
    // the resource back.
    EXPECT_EQ(chassis->lock(owner, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr), VI_SUCCESS_NESTED_EXCLUSIVE);
    ViUInt16 value = 0;
    EXPECT_EQ(write(other, "*IDN?"), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(chassis->in16(other, VI_A16_SPACE, 0x0A, &value), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(chassis->clear(other), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(chassis->readSTB(other, &value), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(chassis->assertTrigger(other, VI_TRIG_PROT_DEFAULT), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(chassis->getAttribute(other, VI_ATTR_VXI_LA, &value), VI_SUCCESS) << "reading attributes is free";
    ViAccessMode state = 0;
    // The lock state belongs to the resource, so a session that holds no lock sees the owner's.
    ASSERT_EQ(chassis->getAttribute(other, VI_ATTR_RSRC_LOCK_STATE, &state), VI_SUCCESS);
    EXPECT_EQ(state, ViAccessMode(VI_EXCLUSIVE_LOCK));
    EXPECT_EQ(write(elsewhere, "*IDN?"), VI_SUCCESS) << "another instrument is not locked";
    EXPECT_EQ(write(owner, "*IDN?"), VI_SUCCESS);
    // rfind with position 0 can match at the very start alone, so a result of 0 means that the
    // reply begins with this text.
    EXPECT_EQ(read(owner).rfind("QUADRA DYNAMICS,QD7210R,", 0), 0u);

    // Waiting for the lock costs the timeout on the clock, then gives up.
    const long long before = clock.elapsedMilliseconds();
    EXPECT_EQ(chassis->lock(other, VI_EXCLUSIVE_LOCK, 250, nullptr, nullptr), VI_ERROR_TMO);
    EXPECT_GE(clock.elapsedMilliseconds() - before, 250);
    // The wait sleeps between attempts, so it may end a little after 250 ms; 10 ms more are
    // allowed. The clock is virtual, and no real time passes.
    EXPECT_LE(clock.elapsedMilliseconds() - before, 260);
    // A shared lock is barred by another session's exclusive one too. The timeout of 0 makes this
    // a single attempt.
    EXPECT_EQ(chassis->lock(other, VI_SHARED_LOCK, 0, nullptr, nullptr), VI_ERROR_TMO);

    // The first unlock undoes the nested lock and reports that one remains; the second releases
    // the resource, and a third has nothing left to undo.
    EXPECT_EQ(chassis->unlock(owner), VI_SUCCESS_NESTED_EXCLUSIVE);
    EXPECT_EQ(chassis->unlock(owner), VI_SUCCESS);
    EXPECT_EQ(chassis->unlock(owner), VI_ERROR_SESN_NLOCKED);
    EXPECT_EQ(write(other, "*IDN?"), VI_SUCCESS);
}

TEST_F(LibraryFixture, SharedLockAdmitsTheSessionsWithItsKey)
{
    ViSession first = open(), second = open(), stranger = open();
    char key[VI_FIND_BUFLEN] = {};
    ASSERT_EQ(chassis->lock(first, VI_SHARED_LOCK, 0, "bench-7", key), VI_SUCCESS);
    EXPECT_STREQ(key, "bench-7");
    char wrong[VI_FIND_BUFLEN] = {};
    // A wrong key is refused as such, while asking without a key is treated like waiting for the
    // lock to come free and so ends in a timeout.
    EXPECT_EQ(chassis->lock(second, VI_SHARED_LOCK, 0, "other", wrong), VI_ERROR_INV_ACCESS_KEY);
    EXPECT_EQ(chassis->lock(second, VI_SHARED_LOCK, 0, nullptr, wrong), VI_ERROR_TMO) << "no key, no entry";
    char joined[VI_FIND_BUFLEN] = {};
    // Joining works by passing the key the first holder got back; the same key is then returned to
    // this session.
    ASSERT_EQ(chassis->lock(second, VI_SHARED_LOCK, 0, key, joined), VI_SUCCESS);
    EXPECT_STREQ(joined, "bench-7");
    EXPECT_EQ(write(first, "*CLS"), VI_SUCCESS);
    EXPECT_EQ(write(second, "*CLS"), VI_SUCCESS);
    EXPECT_EQ(write(stranger, "*CLS"), VI_ERROR_RSRC_LOCKED);
    // Holding a share does not help: an exclusive lock needs the other share gone, or first would
    // shut out second while it still holds its lock.
    EXPECT_EQ(chassis->lock(first, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr), VI_ERROR_TMO)
        << "exclusive while another session shares";
    ViAccessMode state = 0;
    ASSERT_EQ(chassis->getAttribute(stranger, VI_ATTR_RSRC_LOCK_STATE, &state), VI_SUCCESS);
    EXPECT_EQ(state, ViAccessMode(VI_SHARED_LOCK));

    // Closing a session gives its locks back; the key lives while anyone holds it.
    ASSERT_EQ(chassis->close(first), VI_SUCCESS);
    // second still holds its share, so the resource stays locked although the session that made
    // the key is closed.
    EXPECT_EQ(write(stranger, "*CLS"), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(chassis->unlock(second), VI_SUCCESS);
    EXPECT_EQ(write(stranger, "*CLS"), VI_SUCCESS);
    char fresh[VI_FIND_BUFLEN] = {};
    // The last share is gone, so the old key no longer counts and stranger can start a new shared
    // lock.
    ASSERT_EQ(chassis->lock(stranger, VI_SHARED_LOCK, 0, nullptr, fresh), VI_SUCCESS);
    EXPECT_STRNE(fresh, "") << "a key is made when none is asked for";
    EXPECT_STRNE(fresh, "bench-7");
    // The same session locks again, which nests as it does for exclusive locks.
    EXPECT_EQ(chassis->lock(stranger, VI_SHARED_LOCK, 0, nullptr, fresh), VI_SUCCESS_NESTED_SHARED);
    EXPECT_EQ(chassis->lock(stranger, 3, 0, nullptr, fresh), VI_ERROR_INV_LOCK_TYPE);
}

// Waits hold the chassis only for each attempt: another thread's session can release
// what one waits for. The waiter sleeps on the virtual clock between attempts; the
// other thread acts once it has seen the waiter sleep, so no real time is waited.
TEST_F(LibraryFixture, AnotherThreadReleasesWhatAWaitIsFor)
{
    // A little below VI_TMO_INFINITE (0xFFFFFFFF), so the waits still count as finite; 4294967280
    // ms is about 49.7 days.
    constexpr ViUInt32 kLongTimeout = 0xFFFFFFF0u;  // weeks of virtual time
    ViSession owner = open(), waiter = open();
    ASSERT_EQ(chassis->lock(owner, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr), VI_SUCCESS);
    // Read before the thread starts, so that the sleeps it counts are those of the wait below.
    const long long sleepsBefore = clock.sleepCount();
    std::thread releaser([&] {
        while (clock.sleepCount() < sleepsBefore + 3) std::this_thread::yield();
        // The waiter has slept three times by now, so it is in its retry loop. If it kept the
        // chassis for the whole wait, this call could not get in and the test would hang.
        EXPECT_EQ(chassis->unlock(owner), VI_SUCCESS);
    });
    EXPECT_EQ(chassis->lock(waiter, VI_EXCLUSIVE_LOCK, kLongTimeout, nullptr, nullptr), VI_SUCCESS);
    // The thread uses locals by reference, and a std::thread destroyed before it is joined ends
    // the program.
    releaser.join();
    EXPECT_EQ(write(owner, "*CLS"), VI_ERROR_RSRC_LOCKED) << "the lock moved to the waiter";
    // Needed for the second half, where owner has to write to the instrument again.
    ASSERT_EQ(chassis->unlock(waiter), VI_SUCCESS);

    ASSERT_EQ(chassis->enableEvent(waiter, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS);
    // 16 is the MAV bit. It is chosen before any reply waits, so the service request comes with
    // the *IDN? of the other thread.
    ASSERT_EQ(write(owner, "*SRE 16"), VI_SUCCESS);
    // The count goes on rising through the test, so the second wait needs its own starting point.
    const long long sleepsNow = clock.sleepCount();
    std::thread requester([&] {
        while (clock.sleepCount() < sleepsNow + 3) std::this_thread::yield();
        EXPECT_EQ(write(owner, "*IDN?"), VI_SUCCESS);  // MAV raises a service request
    });
    ViUInt32 type = 0;
    EXPECT_EQ(chassis->waitOnEvent(waiter, VI_EVENT_SERVICE_REQ, kLongTimeout, &type, nullptr), VI_SUCCESS);
    requester.join();
    EXPECT_EQ(type, VI_EVENT_SERVICE_REQ);
}

TEST_F(LibraryFixture, OpenWithALockModeTakesTheLock)
{
    // refused starts at 99 to show that a failed open sets the handle to 0.
    ViSession locked = 0, refused = 99;
    ASSERT_EQ(chassis->open(rm, "VXI0::24::INSTR", VI_EXCLUSIVE_LOCK, 0, &locked), VI_SUCCESS);
    const int openBefore = chassis->openSessionCount();
    EXPECT_EQ(chassis->open(rm, "VXI0::24::INSTR", VI_EXCLUSIVE_LOCK, 0, &refused), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(refused, 0u);
    EXPECT_EQ(chassis->openSessionCount(), openBefore) << "the refused session is not kept";
    // 0x80 is no lock mode this open accepts, and that is reported in place of the lock held by
    // the first session.
    EXPECT_EQ(chassis->open(rm, "VXI0::24::INSTR", 0x80, 0, &refused), VI_ERROR_INV_ACC_MODE);
    EXPECT_EQ(chassis->unlock(locked), VI_SUCCESS);
}

// ---- status byte, service requests, trigger, clear ----

TEST_F(LibraryFixture, ServiceRequestEventsAreQueuedWhenRqsRises)
{
    ViSession session = open(), other = open();
    ASSERT_EQ(chassis->enableEvent(session, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS);
    // Enabling twice is no error; the positive code says that the event was enabled already.
    EXPECT_EQ(chassis->enableEvent(session, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS_EVENT_EN);
    ASSERT_EQ(write(session, "*SRE 16"), VI_SUCCESS);  // message available requests service

    ViUInt32 type = 0;
    ViObject event = 0;
    // Choosing the bit is not enough: no reply waits yet, so RQS has not risen and the queue is
    // empty.
    EXPECT_EQ(chassis->waitOnEvent(session, VI_EVENT_SERVICE_REQ, 0, &type, &event), VI_ERROR_TMO);
    ASSERT_EQ(write(session, "*IDN?"), VI_SUCCESS);
    ASSERT_EQ(chassis->waitOnEvent(session, VI_ALL_ENABLED_EVENTS, 0, &type, &event), VI_SUCCESS);
    EXPECT_EQ(type, VI_EVENT_SERVICE_REQ);
    ViUInt32 eventType = 0;
    // The event is an object with its own attributes; the test closes it once its type has been
    // read.
    ASSERT_EQ(chassis->getAttribute(event, VI_ATTR_EVENT_TYPE, &eventType), VI_SUCCESS);
    EXPECT_EQ(eventType, VI_EVENT_SERVICE_REQ);
    EXPECT_EQ(chassis->close(event), VI_SUCCESS);
    EXPECT_EQ(chassis->waitOnEvent(other, VI_EVENT_SERVICE_REQ, 0, &type, nullptr), VI_ERROR_NENABLED)
        << "a session that did not enable the event gets none";

    ViUInt16 stb = 0;
    ASSERT_EQ(chassis->readSTB(session, &stb), VI_SUCCESS);
    // 0x50 = 0x40 + 0x10. The poll takes RQS away, but MAV stays up until the reply is read, hence
    // 0x10 next and 0 after the read.
    EXPECT_EQ(stb, 0x50) << "MAV and RQS";
    ASSERT_EQ(chassis->readSTB(session, &stb), VI_SUCCESS);
    EXPECT_EQ(stb, 0x10) << "a serial poll clears RQS";
    read(session);
    ASSERT_EQ(chassis->readSTB(session, &stb), VI_SUCCESS);
    EXPECT_EQ(stb, 0x00);

    // Waiting costs the timeout on the clock; a second rise is a second event.
    const long long before = clock.elapsedMilliseconds();
    EXPECT_EQ(chassis->waitOnEvent(session, VI_EVENT_SERVICE_REQ, 40, &type, nullptr), VI_ERROR_TMO);
    EXPECT_GE(clock.elapsedMilliseconds() - before, 40);
    EXPECT_EQ(chassis->waitOnEvent(session, VI_EVENT_SERVICE_REQ, VI_TMO_INFINITE, &type, nullptr), VI_ERROR_TMO)
        << "nothing could ever end an infinite wait here";
    ASSERT_EQ(write(session, "*IDN?"), VI_SUCCESS);
    // Reading the reply lets MAV fall, so the next *IDN? makes it rise again. The two rises queue
    // two events; the wait takes one and reports that the queue is not empty.
    read(session);
    ASSERT_EQ(write(session, "*IDN?"), VI_SUCCESS);
    EXPECT_EQ(chassis->waitOnEvent(session, VI_EVENT_SERVICE_REQ, 0, &type, nullptr), VI_SUCCESS_QUEUE_NEMPTY);
    EXPECT_EQ(chassis->discardEvents(session, VI_EVENT_SERVICE_REQ, VI_QUEUE), VI_SUCCESS);
    // The discard before this one removed the last event, and an empty queue is reported with a
    // success code.
    EXPECT_EQ(chassis->discardEvents(session, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH), VI_SUCCESS_QUEUE_EMPTY);

    EXPECT_EQ(chassis->disableEvent(session, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH), VI_SUCCESS);
    EXPECT_EQ(chassis->disableEvent(session, VI_EVENT_SERVICE_REQ, VI_QUEUE), VI_SUCCESS_EVENT_DIS);
    // Once disabled, waiting is refused at once with VI_ERROR_NENABLED; it does not count as a
    // timeout.
    EXPECT_EQ(chassis->waitOnEvent(session, VI_EVENT_SERVICE_REQ, 0, &type, nullptr), VI_ERROR_NENABLED);
}

TEST_F(LibraryFixture, ClosingASessionClosesItsEvents)
{
    ViSession session = open();
    ASSERT_EQ(chassis->enableEvent(session, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS);
    // 4 is the status byte's error queue bit, so the undefined header raises the request without
    // any reply waiting.
    ASSERT_EQ(write(session, "*SRE 4;BOGUS"), VI_SUCCESS);  // the error queue requests service
    ViUInt32 type = 0;
    ViObject event = 0;
    ASSERT_EQ(chassis->waitOnEvent(session, VI_EVENT_SERVICE_REQ, 0, &type, &event), VI_SUCCESS);
    // Counted while the event is open. The name hides the helper open for the rest of this test.
    const int open = chassis->openSessionCount();
    ASSERT_EQ(chassis->close(session), VI_SUCCESS);
    // Two fewer: the session and the event object it still had open, which the next line finds
    // gone.
    EXPECT_EQ(chassis->openSessionCount(), open - 2);
    EXPECT_EQ(chassis->close(event), VI_ERROR_INV_OBJECT);
}

TEST_F(LibraryFixture, EventArgumentsAreChecked)
{
    ViSession session = open();
    const ViUInt32 kIoCompletion = 0x3FFF2009u;
    EXPECT_EQ(chassis->enableEvent(session, kIoCompletion, VI_QUEUE, VI_NULL), VI_ERROR_INV_EVENT);
    // This value stands for whatever is enabled already, so it suits waiting, discarding and
    // disabling but names no event to enable.
    EXPECT_EQ(chassis->enableEvent(session, VI_ALL_ENABLED_EVENTS, VI_QUEUE, VI_NULL), VI_ERROR_INV_EVENT);
    // VI_HNDLR is a known mechanism and fails for want of an installed handler, whereas 8 and 0
    // below are refused as mechanisms.
    EXPECT_EQ(chassis->enableEvent(session, VI_EVENT_SERVICE_REQ, VI_HNDLR, VI_NULL), VI_ERROR_HNDLR_NINSTALLED);
    EXPECT_EQ(chassis->enableEvent(session, VI_EVENT_SERVICE_REQ, 8, VI_NULL), VI_ERROR_INV_MECH);
    EXPECT_EQ(chassis->disableEvent(session, VI_EVENT_SERVICE_REQ, 0), VI_ERROR_INV_MECH);
    EXPECT_EQ(chassis->discardEvents(session, kIoCompletion, VI_QUEUE), VI_ERROR_INV_EVENT);
    EXPECT_EQ(chassis->enableEvent(rm, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_ERROR_INV_OBJECT);
}

TEST_F(LibraryFixture, TriggerAndDeviceClear)
{
    ViSession session = open();
    ASSERT_EQ(chassis->assertTrigger(session, VI_TRIG_PROT_DEFAULT), VI_SUCCESS);
    EXPECT_EQ(module24().triggerCount(), 1) << "the module sees the trigger";
    EXPECT_EQ(chassis->assertTrigger(session, 5), VI_ERROR_INV_PROT);
    // The refused protocol must not reach the module, so the count stays at 1.
    EXPECT_EQ(module24().triggerCount(), 1);

    // Device clear empties the output, keeps the status registers and queue.
    ASSERT_EQ(write(session, "*ESE 32;*SRE 32;BOGUS"), VI_SUCCESS);
    // The reply is left unread so that the clear has something to empty.
    ASSERT_EQ(write(session, "*IDN?"), VI_SUCCESS);
    ASSERT_EQ(chassis->clear(session), VI_SUCCESS);
    ViUInt16 stb = 0;
    ASSERT_EQ(chassis->readSTB(session, &stb), VI_SUCCESS);
    EXPECT_EQ(stb & 0x10, 0) << "no message available";
    // 0x24 = 0x20 + 0x04: the undefined header set event 32, which *ESE 32 lets through, and its
    // -113 is still queued.
    EXPECT_EQ(stb & 0x24, 0x24) << "error queue and event summary kept";
    EXPECT_EQ(module24().serviceRequestEnable(), 32);
    EXPECT_EQ(module24().errorQueue(), (std::vector<int>{-113}));
}

TEST_F(LibraryFixture, StatusDescriptionsCoverTheNewStatuses)
{
    for (ViStatus status : {VI_ERROR_RSRC_LOCKED, VI_ERROR_BERR, VI_ERROR_ATTR_READONLY, VI_SUCCESS_NESTED_SHARED,
                            VI_ERROR_NENABLED, VI_ERROR_NSUP_ALIGN_OFFSET, VI_SUCCESS_QUEUE_EMPTY}) {
        // Zeroed for every status, so the text of the one before cannot pass for a missing
        // description.
        char text[VI_FIND_BUFLEN] = {};
        EXPECT_EQ(chassis->statusDesc(rm, status, text), VI_SUCCESS) << std::hex << status;
        EXPECT_GT(std::strlen(text), 10u);
    }
}

}  // namespace
