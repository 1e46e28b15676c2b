// SPDX-License-Identifier: MIT
// The chassis as a VISA back end: handles, find, open, attributes, status texts,
// message transfer, register access, faults and the traffic record.
#include <cstring>

#include <gtest/gtest.h>

#include "chassis.h"

namespace {

using sim::Chassis;
using Kind = sim::TrafficEntry::Kind;

// In a VISA expression "?" stands for one character and "*" repeats what comes before it, so "?*"
// is any run of characters, even none. The leading one lets "GPIB-VXI1::8::INSTR" match as well as
// "VXI0::24::INSTR", and the ending keeps out names such as "VXI0::MEMACC".
const char kFindPattern[] = "?*VXI[0-9]*::?*INSTR";

// Each test gets a fresh default chassis with one resource manager already open, so every session
// count on it starts at 1. Sessions left open at the end need no cleanup, since the chassis goes
// away with the fixture.
struct ChassisFixture : ::testing::Test {
    std::unique_ptr<Chassis> chassis = sim::makeDefaultChassis();
    ViSession rm = 0;

    // A fatal failure here makes GoogleTest skip the test body, so no test runs with an invalid
    // resource manager.
    void SetUp() override { ASSERT_EQ(chassis->openDefaultRM(&rm), VI_SUCCESS); }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a
    // failure the caller goes on with a zero handle, which the chassis refuses as an invalid
    // object.
    ViSession openSession(const char* resource)
    {
        ViSession session = 0;
        EXPECT_EQ(chassis->open(rm, resource, VI_NULL, 0, &session), VI_SUCCESS) << resource;
        return session;
    }
    // Sends the text without adding a line end. Most callers do not care how many bytes were
    // taken, so a local count stands in when they pass no pointer.
    ViStatus write(ViSession session, const std::string& text, ViUInt32* written = nullptr)
    {
        ViUInt32 count = 0;
        return chassis->write(session, reinterpret_cast<const unsigned char*>(text.data()), ViUInt32(text.size()),
                              written ? written : &count);
    }
    // Makes one read of at most capacity bytes and hands back its status. A reply longer than that
    // needs further calls, which is how the tests reach the partial-read codes.
    ViStatus read(ViSession session, std::string* text, ViUInt32 capacity = 1024)
    {
        // The extra byte keeps the buffer non-empty even for a capacity of 0; the chassis is told
        // only the capacity.
        std::vector<unsigned char> buffer(capacity + 1);
        ViUInt32 received = 0;
        ViStatus status = chassis->read(session, buffer.data(), capacity, &received);
        // Copies by the received count and not up to a zero byte, so a reply such as "a\0b"
        // arrives with all its three bytes.
        text->assign(reinterpret_cast<char*>(buffer.data()), received);
        return status;
    }
    // The module at address 24. It is at index 1 because the message-based instrument at 8 comes
    // first in the default chassis.
    sim::Qd7210r& firstModule() { return *dynamic_cast<sim::Qd7210r*>(chassis->instruments()[1]); }
};

// Checks the matcher as a plain function, without a chassis. A match must cover the whole name,
// which is why "VXI0::24::INSTRX" fails, and it ignores case.
TEST(ResourcePattern, MatchesAsVisaDoes)
{
    struct Row {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // A bracket takes one character: "VXI[0-9]" fails on "VXI12" and needs "+" to take both
    // digits. "[^1]" takes one character other than 1, "|" separates whole alternatives, and a
    // backslash makes the next character literal. A "*" with nothing before it matches any name,
    // while "?" needs one character and so fails on the empty name.
    const Row rows[] = {
        {kFindPattern, "VXI0::24::INSTR", true},
        {kFindPattern, "GPIB-VXI1::8::INSTR", true},
        {kFindPattern, "vxi0::24::instr", true},
        {kFindPattern, "VXI::24::INSTR", true},
        {kFindPattern, "VXI0::24::INSTRX", false},
        {kFindPattern, "GPIB0::5::INSTR", false},
        {kFindPattern, "VXI0::MEMACC", false},
        {"VXI?*INSTR", "VXI0::1::INSTR", true},
        {"VXI[0-9]::24::INSTR", "VXI12::24::INSTR", false},
        {"VXI[0-9]+::24::INSTR", "VXI12::24::INSTR", true},
        {"VXI[^1]::?*", "VXI1::24::INSTR", false},
        {"VXI[^1]::?*", "VXI0::24::INSTR", true},
        {"GPIB?*|VXI0::24::INSTR", "VXI0::24::INSTR", true},
        {"VXI0\\:\\:24::INSTR", "VXI0::24::INSTR", true},
        {"*", "anything", true},
        {"?", "", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(sim::matchesResourcePattern(row.pattern, row.name), row.matches) << row.pattern << " " << row.name;
    // An open bracket, a group in parentheses, a repeated repeat and a backslash with nothing
    // after it. They must be recognised as malformed, so that a search can report a bad expression
    // and not just an empty result.
    for (const char* malformed : {"VXI[0-9", "VXI(0)", "VXI0**", "VXI\\"})
        EXPECT_FALSE(sim::isValidResourcePattern(malformed)) << malformed;
}

// A pattern of many "*" is answered at once: matching never tries every way of
// splitting the name (which took seconds at 12 and hung at 20).
TEST(ResourcePattern, ManyStarsDoNotTakeExponentialTime)
{
    std::string pattern;
    for (int i = 0; i < 200; ++i) pattern += "?*";
    // The name ends in "R", so no split among the 200 wildcards can succeed. This is the costly
    // case, as a matcher that backtracks would try all of them before giving up.
    EXPECT_FALSE(sim::matchesResourcePattern(pattern + "x", "GPIB-VXI0::24::INSTR"));
    // The name is 20 characters long. With 21 single "?" at the end the pattern cannot fit; with
    // 20 it fits when each "?*" takes nothing.
    EXPECT_FALSE(sim::matchesResourcePattern(pattern + std::string(21, '?'), "GPIB-VXI0::24::INSTR"))
        << "needs 21 characters";
    EXPECT_TRUE(sim::matchesResourcePattern(pattern + std::string(20, '?'), "GPIB-VXI0::24::INSTR"));
    EXPECT_TRUE(sim::matchesResourcePattern("?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*R", "GPIB-VXI0::24::INSTR"));
}

// Follows the whole life of a find list: the first name comes from findRsrc itself, the others
// from findNext, and the list stays open until it is closed.
TEST_F(ChassisFixture, FindListsTheDefaultChassisInOrder)
{
    ViFindList list = 0;
    ViUInt32 count = 0;
    char description[VI_FIND_BUFLEN] = {};
    ASSERT_EQ(chassis->findRsrc(rm, kFindPattern, &list, &count, description), VI_SUCCESS);
    EXPECT_EQ(count, 3u);
    // Seeded with the first match, because findNext gives only those after it; leaving it out
    // would lose "VXI0::8::INSTR".
    std::vector<std::string> found{description};
    while (chassis->findNext(list, description) == VI_SUCCESS) found.push_back(description);
    EXPECT_EQ(found, (std::vector<std::string>{"VXI0::8::INSTR", "VXI0::24::INSTR", "VXI0::32::INSTR"}));
    // The loop has already run into the end once. Asking again must give the same answer, not
    // start over.
    EXPECT_EQ(chassis->findNext(list, description), VI_ERROR_RSRC_NFOUND);
    // A find list counts as an open object next to the resource manager, and running out of
    // matches does not close it.
    EXPECT_EQ(chassis->openSessionCount(), 2);
    EXPECT_EQ(chassis->close(list), VI_SUCCESS);
    EXPECT_EQ(chassis->openSessionCount(), 1);
}

// Three failures with three different codes: nothing matches, the expression is malformed, and the
// resource manager handle is unknown.
TEST_F(ChassisFixture, FindWithoutMatchOrWithABadExpression)
{
    // Starts at 77, as does the count, so that the zeros expected below must have been written by
    // the call.
    ViFindList list = 77;
    ViUInt32 count = 77;
    char description[VI_FIND_BUFLEN] = {};
    EXPECT_EQ(chassis->findRsrc(rm, "GPIB?*INSTR", &list, &count, description), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(list, 0u);
    EXPECT_EQ(chassis->findRsrc(rm, "VXI[", &list, &count, description), VI_ERROR_INV_EXPR);
    EXPECT_EQ(chassis->findRsrc(rm + 1000, kFindPattern, &list, &count, description), VI_ERROR_INV_OBJECT);
    // Only the resource manager is left, so none of the failed searches kept a list open that the
    // caller has no handle to close.
    EXPECT_EQ(chassis->openSessionCount(), 1);
}

// Uses a chassis of its own with one module on a GPIB-VXI interface, since the default one has
// only VXI0. Its resource manager is therefore separate from the fixture's.
TEST_F(ChassisFixture, GpibVxiResourcesAndCaseInsensitiveOpen)
{
    Chassis gpib;
    // Logical address 16 on interface number 1, which together with the interface kind gives the
    // name "GPIB-VXI1::16::INSTR" checked below.
    gpib.addModule(16, 4, 1, sim::InterfaceKind::GpibVxi);
    ViSession manager = 0, session = 0;
    ASSERT_EQ(gpib.openDefaultRM(&manager), VI_SUCCESS);
    ViUInt32 count = 0;
    char description[VI_FIND_BUFLEN] = {};
    // The list pointer may be null when only the count and the first match are wanted.
    ASSERT_EQ(gpib.findRsrc(manager, kFindPattern, nullptr, &count, description), VI_SUCCESS);
    EXPECT_STREQ(description, "GPIB-VXI1::16::INSTR");
    EXPECT_EQ(gpib.open(manager, "gpib-vxi1::16::instr", VI_NULL, 0, &session), VI_SUCCESS);
    // The number and address agree, but "VXI1" is another kind of interface than "GPIB-VXI1", so
    // the module must not be found.
    EXPECT_EQ(gpib.open(manager, "VXI1::16::INSTR", VI_NULL, 0, &session), VI_ERROR_RSRC_NFOUND);
    // The variable held the handle of the successful open before; the failed one overwrites it
    // with 0. The first session itself stays open, so it and the manager make up the count of 2
    // below.
    EXPECT_EQ(session, 0u);
    EXPECT_EQ(gpib.openSessionCount(), 2) << "no find list without a list pointer";
}

// Separates names that cannot be parsed from names that are well formed but have nothing behind
// them, since a caller sees a different status for each.
TEST_F(ChassisFixture, OpenFormsAndUnknownResources)
{
    struct Row {
        const char* name;
        ViStatus status;
    };
    // A missing interface number means 0 and a missing last part means INSTR, so "VXI::24::INSTR"
    // and "VXI0::24" both open the module at 24.
    const Row rows[] = {{"VXI0::24::INSTR", VI_SUCCESS},
                        {"vxi0::32::instr", VI_SUCCESS},
                        {"VXI::24::INSTR", VI_SUCCESS},
                        {"VXI0::24", VI_SUCCESS},
                        {"VXI0::25::INSTR", VI_ERROR_RSRC_NFOUND},
                        {"VXI1::24::INSTR", VI_ERROR_RSRC_NFOUND},
                        {"GPIB-VXI0::24::INSTR", VI_ERROR_RSRC_NFOUND},
                        {"VXI0::24::MEMACC", VI_ERROR_INV_RSRC_NAME},
                        {"ASRL1::INSTR", VI_ERROR_RSRC_NFOUND},
                        // Well-formed names of interfaces the chassis has none of are not present;
                        // malformed ones stay parsing errors.
                        {"TCPIP0::1.2.3.4::INSTR", VI_ERROR_RSRC_NFOUND},
                        {"tcpip::host.example::inst0", VI_ERROR_RSRC_NFOUND},
                        {"TCPIP0::1.2.3.4::5025::SOCKET", VI_ERROR_RSRC_NFOUND},
                        {"GPIB0::5::INSTR", VI_ERROR_RSRC_NFOUND},
                        {"GPIB::5::0", VI_ERROR_RSRC_NFOUND},
                        {"GPIB0::INTFC", VI_ERROR_RSRC_NFOUND},
                        {"USB0::0x1234::0x5678::SN1::INSTR", VI_ERROR_RSRC_NFOUND},
                        {"PXI0::3::INSTR", VI_ERROR_RSRC_NFOUND},
                        {"TCPIP0::INSTR", VI_ERROR_INV_RSRC_NAME},
                        {"TCPIP0::::INSTR", VI_ERROR_INV_RSRC_NAME},
                        {"GPIB0::1::2::3::INSTR", VI_ERROR_INV_RSRC_NAME},
                        {"GPIBX::5::INSTR", VI_ERROR_INV_RSRC_NAME},
                        {"USB0::0x1234::INSTR", VI_ERROR_INV_RSRC_NAME},
                        {"SERIAL1::INSTR", VI_ERROR_INV_RSRC_NAME},
                        {"GPIB-VXI0::x::INSTR", VI_ERROR_INV_RSRC_NAME},
                        {"", VI_ERROR_INV_RSRC_NAME}};
    for (const Row& row : rows) {
        // Starts non-zero, so the check below also shows that a failed open sets the handle to 0.
        ViSession session = 99;
        EXPECT_EQ(chassis->open(rm, row.name, VI_NULL, 0, &session), row.status) << row.name;
        EXPECT_EQ(session != 0, row.status == VI_SUCCESS) << row.name;
    }
    ViSession session = 0;
    EXPECT_EQ(chassis->open(rm, nullptr, VI_NULL, 0, &session), VI_ERROR_INV_RSRC_NAME);
    // A good name does not help when the resource manager handle was not given out by this
    // chassis.
    EXPECT_EQ(chassis->open(12345, "VXI0::24::INSTR", VI_NULL, 0, &session), VI_ERROR_INV_OBJECT);
}

// Two sessions to the same instrument get two handles, and each is closed on its own. A handle
// that has been closed is refused from then on, as is 0.
TEST_F(ChassisFixture, HandlesAreDistinctAndCloseOnce)
{
    ViSession a = openSession("VXI0::24::INSTR");
    ViSession b = openSession("VXI0::24::INSTR");
    ViSession otherRm = 0;
    ASSERT_EQ(chassis->openDefaultRM(&otherRm), VI_SUCCESS);
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_NE(otherRm, rm);
    // The fixture's resource manager, the second one and the two instrument sessions.
    EXPECT_EQ(chassis->openSessionCount(), 4);
    EXPECT_EQ(chassis->close(a), VI_SUCCESS);
    EXPECT_EQ(chassis->close(a), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(chassis->close(0), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(chassis->openSessionCount(), 3);
}

// Opens objects under two resource managers and closes one, to show that the closing reaches its
// own sessions and find lists and leaves those of the other alone.
TEST_F(ChassisFixture, ClosingAResourceManagerClosesWhatCameFromIt)
{
    ViSession otherRm = 0;
    ASSERT_EQ(chassis->openDefaultRM(&otherRm), VI_SUCCESS);
    ViSession kept = 0;
    ASSERT_EQ(chassis->open(otherRm, "VXI0::32::INSTR", VI_NULL, 0, &kept), VI_SUCCESS);
    ViSession session = openSession("VXI0::24::INSTR");
    ViFindList list = 0;
    ViUInt32 count = 0;
    char description[VI_FIND_BUFLEN];
    ASSERT_EQ(chassis->findRsrc(rm, kFindPattern, &list, &count, description), VI_SUCCESS);
    // Both resource managers, one instrument session under each, and the find list.
    EXPECT_EQ(chassis->openSessionCount(), 5);
    EXPECT_EQ(chassis->close(rm), VI_SUCCESS);
    // Closing rm takes the session and the list opened through it along, so only the other manager
    // and its session remain.
    EXPECT_EQ(chassis->openSessionCount(), 2);
    EXPECT_EQ(write(session, "*IDN?"), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(chassis->findNext(list, description), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(write(kept, "*IDN?"), VI_SUCCESS);
}

// getAttribute writes through an untyped pointer, so the chassis must store exactly as many bytes
// as the attribute's type has. Storing four bytes for a 16-bit attribute would overwrite whatever
// lies next to the caller's variable.
TEST_F(ChassisFixture, AttributesWriteTheirOwnWidth)
{
    ViSession session = openSession("VXI0::24::INSTR");
    // The width is the size in bytes of the attribute's VISA type: 2 for the 16-bit ones, 4 for
    // the timeout.
    struct Row {
        ViAttr attribute;
        size_t width;
        uint32_t value;
    };
    const Row rows[] = {{VI_ATTR_VXI_LA, 2, 24},
                        {VI_ATTR_SLOT, 2, 3},
                        {VI_ATTR_INTF_NUM, 2, 0},
                        {VI_ATTR_MANF_ID, 2, sim::kQd7210rManufacturerId},
                        {VI_ATTR_MODEL_CODE, 2, sim::kQd7210rModelCode},
                        {VI_ATTR_TMO_VALUE, 4, 2000}};
    for (const Row& row : rows) {
        unsigned char buffer[8];
        // Fills the buffer with a known byte so that writes past the width can be seen. The widest
        // value takes 4 of the 8 bytes, which leaves at least 4 as guard.
        std::memset(buffer, 0xAA, sizeof buffer);
        ASSERT_EQ(chassis->getAttribute(session, row.attribute, buffer), VI_SUCCESS);
        uint32_t value = 0;
        std::memcpy(&value, buffer, row.width);
        EXPECT_EQ(value, row.value) << std::hex << row.attribute;
        for (size_t i = row.width; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0xAA) << "byte " << i;
    }
    // The resource name is text and not a number: it is written with its ending zero, so the
    // caller must provide a buffer of VI_FIND_BUFLEN bytes.
    char name[VI_FIND_BUFLEN];
    ASSERT_EQ(chassis->getAttribute(session, VI_ATTR_RSRC_NAME, name), VI_SUCCESS);
    EXPECT_STREQ(name, "VXI0::24::INSTR");
    EXPECT_EQ(chassis->setAttribute(session, VI_ATTR_TMO_VALUE, VI_TMO_INFINITE), VI_SUCCESS);
    ViUInt32 timeout = 0;
    ASSERT_EQ(chassis->getAttribute(session, VI_ATTR_TMO_VALUE, &timeout), VI_SUCCESS);
    EXPECT_EQ(timeout, VI_TMO_INFINITE);
    EXPECT_EQ(chassis->getAttribute(session, 0x3FFF0001u, &timeout), VI_ERROR_NSUP_ATTR);
    EXPECT_EQ(chassis->setAttribute(session, 0x3FFF0001u, 5), VI_ERROR_NSUP_ATTR);
    // An attribute that exists but cannot be set has a code of its own, distinct from that of an
    // unknown attribute.
    EXPECT_EQ(chassis->setAttribute(session, VI_ATTR_VXI_LA, 5), VI_ERROR_ATTR_READONLY);
    EXPECT_EQ(chassis->getAttribute(session + 999, VI_ATTR_SLOT, &timeout), VI_ERROR_INV_OBJECT);
}

// The instrument at address 8 must not pass for a QD7210R by its attributes, its identification or
// its commands, so that a search for modules has something to leave out.
TEST_F(ChassisFixture, ForeignInstrumentHasAnotherIdentity)
{
    ViSession session = openSession("VXI0::8::INSTR");
    ViUInt16 manufacturer = 0, model = 0;
    ASSERT_EQ(chassis->getAttribute(session, VI_ATTR_MANF_ID, &manufacturer), VI_SUCCESS);
    ASSERT_EQ(chassis->getAttribute(session, VI_ATTR_MODEL_CODE, &model), VI_SUCCESS);
    // Only the low 12 bits hold the number in both attributes, so the rest is masked off before
    // the comparison.
    EXPECT_NE(manufacturer & 0xFFF, sim::kQd7210rManufacturerId);
    EXPECT_NE(model & 0xFFF, sim::kQd7210rModelCode);
    std::string reply;
    ASSERT_EQ(write(session, "*IDN?"), VI_SUCCESS);
    ASSERT_EQ(read(session, &reply), VI_SUCCESS);
    EXPECT_EQ(reply.find("QD7210R"), std::string::npos);
    // The write itself succeeds, because the message was delivered; that the instrument does not
    // know the command shows only in its error queue, read by the next query.
    ASSERT_EQ(write(session, "SOUR:DATA:ENAB? 1"), VI_SUCCESS);
    ASSERT_EQ(write(session, "SYST:ERR?"), VI_SUCCESS);
    ASSERT_EQ(read(session, &reply), VI_SUCCESS);
    EXPECT_EQ(reply, "-113,\"Undefined header\"\n") << "the module's commands are its own";
}

// Four statuses are pinned word for word. For the other known ones it is enough that the text is
// longer than a token.
TEST_F(ChassisFixture, StatusDescriptions)
{
    char text[VI_FIND_BUFLEN];
    struct Row {
        ViStatus status;
        const char* text;
    };
    const Row rows[] = {{VI_SUCCESS, "Operation completed successfully."},
                        {VI_ERROR_TMO, "Timeout expired before operation completed."},
                        {VI_ERROR_RSRC_NFOUND,
                         "Insufficient location information or the requested device or "
                         "resource is not present in the system."},
                        {VI_ERROR_INV_OBJECT, "The given session or object reference is invalid."}};
    for (const Row& row : rows) {
        ASSERT_EQ(chassis->statusDesc(rm, row.status, text), VI_SUCCESS);
        EXPECT_STREQ(text, row.text);
    }
    for (ViStatus status : std::initializer_list<ViStatus>{VI_ERROR_IO, VI_ERROR_NSUP_ATTR, VI_ERROR_CLOSING_FAILED,
                                                           VI_ERROR_SYSTEM_ERROR}) {
        // Passes 0 in place of a session: the description of a status must be available even when
        // nothing is open.
        EXPECT_EQ(chassis->statusDesc(0, status, text), VI_SUCCESS);
        EXPECT_GT(std::strlen(text), 10u);
    }
    // An unknown status gives a warning and not an error, and the buffer still receives some text,
    // so a caller can print it without a check.
    EXPECT_EQ(chassis->statusDesc(rm, 0x12345, text), VI_WARN_UNKNOWN_STATUS);
    EXPECT_GT(std::strlen(text), 0u);
}

// VISA's completion codes: END with the last byte taken is VI_SUCCESS, even when
// the read took exactly its count; bytes left behind give VI_SUCCESS_MAX_CNT. The
// "\n" ending a reply is no termination character unless VI_ATTR_TERMCHAR_EN is
// set: then a read stops after it with VI_SUCCESS_TERM_CHAR.
TEST_F(ChassisFixture, ReadCompletionCodes)
{
    ViSession session = openSession("VXI0::24::INSTR");
    // One read: the reply the instrument is made to give, the byte count asked for, and the status
    // and bytes expected. The termination character is off unless a row turns it on.
    struct Case {
        const char* reply;
        ViUInt32 count;
        ViStatus status;
        const char* received;
        bool terminationCharacterEnabled = false;
    };
    // The same reply "1\n" gives three codes: VI_SUCCESS when read whole, VI_SUCCESS_MAX_CNT when
    // the count of 1 leaves the "\n" behind, and VI_SUCCESS_TERM_CHAR when the termination
    // character is enabled and reached. Enabling it changes nothing for "12", which has no line
    // end, nor when the count runs out first.
    const Case cases[] = {
        {"1\n", 1024, VI_SUCCESS, "1\n"},
        {"1\n", 2, VI_SUCCESS, "1\n"},
        {"1\n", 1, VI_SUCCESS_MAX_CNT, "1"},
        {"12", 1024, VI_SUCCESS, "12"},
        {"a\nb\n", 1024, VI_SUCCESS, "a\nb\n"},
        {"a\nb\n", 1024, VI_SUCCESS_TERM_CHAR, "a\n", true},
        {"1\n", 1024, VI_SUCCESS_TERM_CHAR, "1\n", true},
        {"12", 1024, VI_SUCCESS, "12", true},
        {"1\n", 1, VI_SUCCESS_MAX_CNT, "1", true},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(chassis->setAttribute(session, VI_ATTR_TERMCHAR_EN, c.terminationCharacterEnabled), VI_SUCCESS);
        // The override supplies the reply for any message, so the "*OPC?" below serves only to
        // make the module answer.
        firstModule().faults().replyOverride = [&c](const std::string&) { return std::string(c.reply); };
        ASSERT_EQ(write(session, "*OPC?"), VI_SUCCESS);
        std::string reply;
        EXPECT_EQ(read(session, &reply, c.count), c.status) << c.reply << " count " << c.count;
        EXPECT_EQ(reply, c.received);
        // Some rows leave bytes unread. Without the clear, the next write would interrupt that
        // reply and queue an error.
        chassis->clear(session);
    }
}

// Reads one reply in two pieces and then once too often. The first read takes the 8 bytes "QUADRA
// D" and leaves the rest in place for the second.
TEST_F(ChassisFixture, ReadsEndOnTheTerminatorOrTheCount)
{
    ViSession session = openSession("VXI0::24::INSTR");
    std::string part;
    ASSERT_EQ(write(session, "*IDN?"), VI_SUCCESS);
    EXPECT_EQ(read(session, &part, 8), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(part, "QUADRA D");
    std::string rest;
    EXPECT_EQ(read(session, &rest), VI_SUCCESS);
    EXPECT_EQ(part + rest, firstModule().identity() + "\n");
    EXPECT_EQ(read(session, &rest), VI_ERROR_TMO) << "nothing left to read";
    // The read with nothing to answer is also an error on the instrument's side, which queues -420
    // while VISA reports a timeout.
    EXPECT_EQ(firstModule().errorQueue(), std::vector<int>{-420});
}

// A new message while a reply is still waiting discards that reply. The read therefore returns the
// answer to "*ESR?", never the identification.
TEST_F(ChassisFixture, NewMessageInterruptsAnUnreadReply)
{
    ViSession session = openSession("VXI0::24::INSTR");
    ASSERT_EQ(write(session, "*IDN?"), VI_SUCCESS);
    ASSERT_EQ(write(session, "*ESR?"), VI_SUCCESS);
    std::string reply;
    ASSERT_EQ(read(session, &reply), VI_SUCCESS);
    // The error is recorded before "*ESR?" is carried out, so its answer already contains the
    // query error bit, which has the value 4. Reading the register does not empty the error queue,
    // where -410 is still found below.
    EXPECT_EQ(reply, "4\n");
    ASSERT_EQ(write(session, "SYST:ERR?"), VI_SUCCESS);
    ASSERT_EQ(read(session, &reply), VI_SUCCESS);
    EXPECT_EQ(reply, "-410,\"Query INTERRUPTED\"\n");
}

// Watches the response register at 0x0A from the outside. The two values differ by 0x2000, the bit
// that is set while a reply waits and drops when the clear removes it.
TEST_F(ChassisFixture, ClearDropsThePendingReply)
{
    ViSession session = openSession("VXI0::24::INSTR");
    ASSERT_EQ(write(session, "*IDN?"), VI_SUCCESS);
    ViUInt16 response = 0;
    ASSERT_EQ(chassis->in16(session, VI_A16_SPACE, 0x0A, &response), VI_SUCCESS);
    EXPECT_EQ(response, 0x7B80);
    ASSERT_EQ(chassis->clear(session), VI_SUCCESS);
    ASSERT_EQ(chassis->in16(session, VI_A16_SPACE, 0x0A, &response), VI_SUCCESS);
    EXPECT_EQ(response, 0x5B80);
    // Dropping a reply through clear is no error, in contrast to dropping it by sending a new
    // message.
    EXPECT_TRUE(firstModule().errorQueue().empty());
}

// Goes through the VISA calls, not the module object, and pins which error belongs to which kind
// of bad access.
TEST_F(ChassisFixture, RegisterAccessThroughVisa)
{
    ViSession session = openSession("VXI0::24::INSTR");
    ASSERT_EQ(write(session, "SOUR:DATA:ENAB 0 ON"), VI_SUCCESS);
    // Port 0 is the low byte of the register at 0x20. The loopback shows it on port 2, the low
    // byte of 0x22, so the upper byte read below is masked off.
    ASSERT_EQ(chassis->out8(session, VI_A16_SPACE, 0x21, 0x96), VI_SUCCESS);
    ViUInt16 value = 0;
    ASSERT_EQ(chassis->in16(session, VI_A16_SPACE, 0x22, &value), VI_SUCCESS);
    EXPECT_EQ(value & 0xFF, 0x96) << "the default harness loops port 0 back to port 2";
    EXPECT_EQ(chassis->in16(session, 2, 0x22, &value), VI_ERROR_INV_SPACE);
    EXPECT_EQ(chassis->out8(session, 3, 0x21, 1), VI_ERROR_INV_SPACE);
    // Each bad access has its own code: 0x3E is aligned and inside the register block but has no
    // register, 0x21 is odd and so cannot be a 16-bit access, and 0x40 lies just past the end of
    // the block.
    EXPECT_EQ(chassis->in16(session, VI_A16_SPACE, 0x3E, &value), VI_ERROR_BERR) << "unmapped";
    EXPECT_EQ(chassis->in16(session, VI_A16_SPACE, 0x21, &value), VI_ERROR_NSUP_ALIGN_OFFSET);
    EXPECT_EQ(chassis->out8(session, VI_A16_SPACE, 0x40, 1), VI_ERROR_NSUP_OFFSET);
    // The low 12 bits of the register at 0x00 carry the same manufacturer number that the
    // attribute gives.
    ASSERT_EQ(chassis->in16(session, VI_A16_SPACE, 0x00, &value), VI_SUCCESS);
    EXPECT_EQ(value & 0x0FFF, sim::kQd7210rManufacturerId);
}

// Switches on each fault of one module in turn. Switches left on stay on for the rest of the test,
// so the order of the steps matters: register access, for example, is not usable again after its
// part.
TEST_F(ChassisFixture, InstrumentFaults)
{
    ViSession session = openSession("VXI0::24::INSTR");
    // A reference to the module's live settings: a change takes effect on the session that is
    // already open, with the next call.
    sim::Faults& faults = firstModule().faults();
    ViUInt16 value = 0;
    ViUInt32 written = 0;
    std::string reply;

    // Of the 4 bytes of "*RST" only 2 are reported as taken, yet the status is success. A driver
    // can notice this only by comparing the count.
    faults.shortWriteBy = 2;
    EXPECT_EQ(write(session, "*RST", &written), VI_SUCCESS);
    EXPECT_EQ(written, 2u);
    faults.shortWriteBy.reset();

    // Hits the data registers only: 0x20 fails while the response register at 0x0A can still be
    // read. The wider switch below then stops that one too.
    faults.failDataRegisterReads = true;
    EXPECT_EQ(chassis->in16(session, VI_A16_SPACE, 0x20, &value), VI_ERROR_IO);
    EXPECT_EQ(chassis->in16(session, VI_A16_SPACE, 0x0A, &value), VI_SUCCESS);
    faults.failRegisterReads = true;
    EXPECT_EQ(chassis->in16(session, VI_A16_SPACE, 0x0A, &value), VI_ERROR_IO);
    faults.failRegisterWrites = true;
    EXPECT_EQ(chassis->out8(session, VI_A16_SPACE, 0x21, 1), VI_ERROR_IO);

    // Only the listed attributes fail, so the logical address can still be read.
    faults.failingAttributes = {VI_ATTR_SLOT};
    EXPECT_EQ(chassis->getAttribute(session, VI_ATTR_SLOT, &value), VI_ERROR_NSUP_ATTR);
    EXPECT_EQ(chassis->getAttribute(session, VI_ATTR_VXI_LA, &value), VI_SUCCESS);

    // An override that returns no value lets the module answer by itself. Here "*ESR?" gets the
    // made-up reply and "*OPC?" still gets the real "1\n".
    faults.replyOverride = [](const std::string& message) -> std::optional<std::string> {
        if (message == "*ESR?") return std::string("36\n");
        return std::nullopt;
    };
    ASSERT_EQ(write(session, "*ESR?"), VI_SUCCESS);
    ASSERT_EQ(read(session, &reply), VI_SUCCESS);
    EXPECT_EQ(reply, "36\n");
    ASSERT_EQ(write(session, "*OPC?"), VI_SUCCESS);
    ASSERT_EQ(read(session, &reply), VI_SUCCESS);
    EXPECT_EQ(reply, "1\n");
    // The length is given because a string built from the plain literal would end at the zero
    // byte. The override also answers "*RST", which has no reply of its own.
    faults.replyOverride = [](const std::string&) { return std::optional<std::string>(std::string("a\0b", 3)); };
    ASSERT_EQ(write(session, "*RST"), VI_SUCCESS);
    ASSERT_EQ(read(session, &reply), VI_SUCCESS) << "no newline: ended by the end of the reply";
    EXPECT_EQ(reply, std::string("a\0b", 3));
    faults.replyOverride = nullptr;

    faults.failWrites = true;
    EXPECT_EQ(write(session, "*IDN?"), VI_ERROR_IO);
    // Writes must work again here, or the read fault below would have no waiting reply to act on.
    faults.failWrites = false;
    faults.failReads = true;
    ASSERT_EQ(write(session, "*IDN?"), VI_SUCCESS);
    EXPECT_EQ(read(session, &reply), VI_ERROR_IO);
    faults.failClear = true;
    EXPECT_EQ(chassis->clear(session), VI_ERROR_IO);
    faults.failClose = true;
    // A failed close leaves the session open, so the same handle can be closed properly once the
    // fault is gone.
    EXPECT_EQ(chassis->close(session), VI_ERROR_CLOSING_FAILED);
    faults.failClose = false;
    EXPECT_EQ(chassis->close(session), VI_SUCCESS);
}

// These faults belong to the chassis and not to one instrument: opening by name, walking a find
// list and opening a resource manager.
TEST_F(ChassisFixture, ChassisFaults)
{
    // Given in lower case on purpose: the name is compared without regard to case, like the names
    // passed to open.
    chassis->chassisFaults().failOpen = {"vxi0::32::instr"};
    ViSession session = 0;
    EXPECT_EQ(chassis->open(rm, "VXI0::32::INSTR", VI_NULL, 0, &session), VI_ERROR_IO);
    EXPECT_EQ(session, 0u);

    // Counts the calls to findNext, not the resources: the first call succeeds and the second
    // fails. The default chassis still has a third resource at that point, so the I/O error cannot
    // be confused with the normal end of the list.
    chassis->chassisFaults().failFindNextAt = 2;
    ViFindList list = 0;
    ViUInt32 count = 0;
    char description[VI_FIND_BUFLEN];
    ASSERT_EQ(chassis->findRsrc(rm, kFindPattern, &list, &count, description), VI_SUCCESS);
    EXPECT_EQ(chassis->findNext(list, description), VI_SUCCESS);
    EXPECT_EQ(chassis->findNext(list, description), VI_ERROR_IO);

    chassis->chassisFaults().failOpenDefaultRM = true;
    // Starts at 5 to show that a failed open sets the handle to 0.
    ViSession manager = 5;
    EXPECT_EQ(chassis->openDefaultRM(&manager), VI_ERROR_SYSTEM_ERROR);
    EXPECT_EQ(manager, 0u);
}

// Takes a session away while its owner still holds the handle, as a driver may meet it. Every
// later call, the owner's own close included, must report an invalid object, and only the resource
// manager remains.
TEST_F(ChassisFixture, SessionClosedBehindTheOwner)
{
    ViSession session = openSession("VXI0::24::INSTR");
    chassis->closeSessionBehindDriver(session);
    EXPECT_EQ(write(session, "*RST"), VI_ERROR_INV_OBJECT);
    ViUInt16 value = 0;
    EXPECT_EQ(chassis->in16(session, VI_A16_SPACE, 0x0A, &value), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(chassis->close(session), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(chassis->openSessionCount(), 1);
}

// Runs a fixed series of calls on two sessions and then checks the record as a whole, filtered by
// session, and filtered to register accesses.
TEST_F(ChassisFixture, TrafficRecordsEveryOperation)
{
    ViSession a = openSession("VXI0::24::INSTR");
    ViSession b = openSession("VXI0::32::INSTR");
    // Drops the entries made by opening the sessions, so that the positions checked below start
    // with the first write.
    chassis->clearTraffic();
    ViUInt16 value = 0;
    write(a, "*RST");
    chassis->in16(a, VI_A16_SPACE, 0x0A, &value);
    write(b, "*IDN?");
    std::string reply;
    read(b, &reply);
    chassis->out8(a, VI_A16_SPACE, 0x21, 0x33);
    chassis->in16(a, VI_A16_SPACE, 0x20, &value);
    chassis->clear(b);
    chassis->close(b);

    EXPECT_EQ(chassis->messages(), (std::vector<std::string>{"*RST", "*IDN?"}));
    // The filter still works after b has been closed, because the entries keep the session they
    // were made with.
    EXPECT_EQ(chassis->messages(b), std::vector<std::string>{"*IDN?"});
    std::vector<Kind> kinds;
    for (const sim::TrafficEntry& entry : chassis->traffic()) kinds.push_back(entry.kind);
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Write, Kind::In16, Kind::Write, Kind::Read, Kind::Out8, Kind::In16,
                                        Kind::Clear, Kind::Close}));
    // Entry 3 is the read. It records the bytes that were received, so replies can be checked from
    // the record as well as messages.
    EXPECT_EQ(chassis->traffic()[3].text, reply);
    EXPECT_EQ(chassis->traffic()[3].status, VI_SUCCESS);

    // Leaves out the read of the response register at 0x0A, which leaves the write to 0x21 and the
    // read of 0x20. With true as the argument that read is listed too, which makes three.
    std::vector<sim::TrafficEntry> registers = chassis->registerAccesses();
    ASSERT_EQ(registers.size(), 2u);
    EXPECT_EQ(registers[0].kind, Kind::Out8);
    EXPECT_EQ(registers[0].offset, 0x21u);
    EXPECT_EQ(registers[0].value, 0x33u);
    EXPECT_EQ(registers[1].offset, 0x20u);
    EXPECT_EQ(chassis->registerAccesses(true).size(), 3u);
    chassis->clearTraffic();
    EXPECT_TRUE(chassis->traffic().empty());
}

// A panel polling the simulated chassis for hours must not grow the record without
// bound: only the newest entries stay.
TEST_F(ChassisFixture, TrafficKeepsOnlyTheNewestEntries)
{
    const ViSession a = openSession("VXI0::24::INSTR");
    chassis->clearTraffic();
    // Five reads follow, so the first two drop out and the offsets 0x24, 0x20 and 0x0A remain,
    // oldest first.
    chassis->setTrafficLimit(3);
    ViUInt16 value = 0;
    for (ViBusAddress offset : std::initializer_list<ViBusAddress>{0x20, 0x22, 0x24, 0x20, 0x0A})
        chassis->in16(a, VI_A16_SPACE, offset, &value);
    ASSERT_EQ(chassis->traffic().size(), 3u);
    EXPECT_EQ(chassis->traffic()[0].offset, 0x24u);
    EXPECT_EQ(chassis->traffic()[2].offset, 0x0Au);
    // A lower limit trims the record at once, without waiting for another entry, and again keeps
    // the newest one.
    chassis->setTrafficLimit(1);
    ASSERT_EQ(chassis->traffic().size(), 1u);
    EXPECT_EQ(chassis->traffic()[0].offset, 0x0Au);
}

}  // namespace
