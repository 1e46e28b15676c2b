// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "backend.h"
#include "clock.h"
#include "trace.h"
#include "visa.h"
#include "backend_in_use.h"
#include "clock_in_use.h"

namespace {

// Answers every call with `status` and fixed outputs; each register read takes 1 ms.
class ScriptedBackend : public visa::Backend {
public:
    // Tests set this before a call. Outputs are written whatever it holds, so a row that shows "-"
    // for a failed call got that from the trace, not from an output left unset here.
    ViStatus status = VI_SUCCESS;
    ViUInt16 registerValue = 0x5B80;
    // Seven bytes with no terminator counted. A read asking for 4 bytes gets "QUAD" and a received
    // count of 4.
    std::string reply = "QUADRA\n";
    // May stay null, in which case register reads take no time. The fixture points it at the clock
    // the trace reads.
    qdclock::VirtualClock* clock = nullptr;

    // The comma operator stores the handle first and then returns the status, so the handle is set
    // on failure too.
    ViStatus openDefaultRM(ViSession* rm) override { return *rm = 0x11, status; }
    ViStatus findRsrc(ViSession, const char*, ViFindList* list, ViUInt32* count,
                      char description[VI_FIND_BUFLEN]) override
    {
        *list = 0x22;
        *count = 3;
        std::strcpy(description, "VXI0::24::INSTR");
        return status;
    }
    ViStatus findNext(ViFindList, char description[VI_FIND_BUFLEN]) override
    {
        std::strcpy(description, "VXI0::32::INSTR");
        return status;
    }
    ViStatus open(ViSession, const char*, ViAccessMode, ViUInt32, ViSession* session) override
    {
        return *session = 0x101, status;
    }
    ViStatus close(ViObject) override { return status; }
    ViStatus setAttribute(ViObject, ViAttr, ViAttrState) override { return status; }
    // The attribute decides how wide the output is: text up to VI_FIND_BUFLEN, or a 16-bit word.
    // An attribute not listed here leaves the caller's variable untouched.
    ViStatus getAttribute(ViObject, ViAttr attribute, void* value) override
    {
        if (attribute == VI_ATTR_RSRC_NAME) std::strcpy(static_cast<char*>(value), "VXI0::24::INSTR");
        if (attribute == VI_ATTR_MANF_ID) *static_cast<ViUInt16*>(value) = 0xE5C;
        // The test receives this in an unsigned word, where the bits are 0xFFFF. The trace has to
        // choose the signed type from the attribute to print -1.
        if (attribute == VI_ATTR_SLOT) *static_cast<ViInt16*>(value) = -1;
        return status;
    }
    ViStatus statusDesc(ViObject, ViStatus, char description[VI_FIND_BUFLEN]) override
    {
        std::strcpy(description, "Timeout expired before operation completed.");
        return status;
    }
    ViStatus clear(ViSession) override { return status; }
    ViStatus write(ViSession, const unsigned char*, ViUInt32 count, ViUInt32* written) override
    {
        *written = count;
        return status;
    }
    ViStatus read(ViSession, unsigned char* buffer, ViUInt32 count, ViUInt32* received) override
    {
        // Copies the smaller of the space offered and the reply's length, so a short buffer is
        // never overrun. Nothing is consumed: the next read starts at the first byte again.
        const ViUInt32 length = std::min<ViUInt32>(count, ViUInt32(reply.size()));
        std::memcpy(buffer, reply.data(), length);
        // The received count is optional for the caller, and the "null output" case passes none.
        if (received) *received = length;
        return status;
    }
    ViStatus in16(ViSession, ViUInt16, ViBusAddress, ViUInt16* value) override
    {
        // Time moves inside the call, so the trace sees 1000 microseconds between its start and
        // its end. Calls that leave the clock alone, such as clear, last 0.
        if (clock) clock->advanceMicroseconds(1000);
        *value = registerValue;
        return status;
    }
    ViStatus out8(ViSession, ViUInt16, ViBusAddress, ViUInt8) override { return status; }
    ViStatus moveIn16(ViSession, ViUInt16, ViBusAddress, ViBusSize length, ViUInt16* buffer) override
    {
        // The high byte is 0x01 in each element and the low byte counts up, so swapped bytes would
        // show: nine elements run from 0x0100 to 0x0108.
        for (ViBusSize i = 0; i < length; ++i) buffer[i] = ViUInt16(0x100 + i);
        return status;
    }
    // 0x50 is 80, and the expected row prints the status byte in decimal.
    ViStatus readSTB(ViSession, ViUInt16* statusByte) override { return *statusByte = 0x50, status; }
    ViStatus waitOnEvent(ViSession, ViUInt32, ViUInt32, ViUInt32* type, ViObject* event) override
    {
        *type = 0x3FFF200Bu;
        *event = 0x777;
        return status;
    }
};

// Puts the scripted back end and a virtual clock in use, with the process-wide trace recording on
// top. Members are destroyed in reverse order, so the two "in use" guards go before the clock and
// back end they point to; keep the guards declared last.
class TraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        backend.clock = &clock;
        visa::trace().stop();
        // The trace outlives each test, and the ring test shrinks it to 5 rows. Without this reset
        // a later test could lose rows it expects to find.
        visa::trace().setCapacity(visa::Trace::kDefaultCapacity);
        // Tests rely on a fresh start here: the first call they make is expected to be row 1.
        visa::trace().start();
    }
    void TearDown() override
    {
        visa::trace().stop();
        // Closes the file for tests that leave it open, so rows of the next test do not land in
        // it.
        visa::trace().closeFile();
    }
    // Sequence numbers start at 1, so asking from 0 returns whatever the ring still holds.
    std::vector<visa::TraceRow> rows() { return visa::trace().rowsFrom(0); }

    ScriptedBackend backend;
    qdclock::VirtualClock clock;
    testsupport::ClockInUse clockInUse{&clock};
    testsupport::BackendInUse backendInUse{&backend};
};

struct DecodeCase {
    const char* what;
    // What the back end is told to answer, which is not always what the row shows: an operation
    // ScriptedBackend does not override is recorded as VI_ERROR_NSUP_OPER even when this is
    // VI_SUCCESS.
    ViStatus status;
    // Runs later, in the loop, and writes through references to the test's local variables.
    std::function<void()> call;
    const char* expectedCall;
    const char* expectedStatus;
    // A std::string and not a C string, because raw block data may contain zero bytes.
    std::string expectedBuffer;
    bool message = false;  // for the filter: sends or receives a message
};

TEST_F(TraceTest, EachCallIsOneRowWithItsArgumentsAndStatusDecoded)
{
    ViSession session = 0;
    ViFindList list = 0;
    ViUInt32 count = 0;
    char text[VI_FIND_BUFLEN] = {};
    // Shorter than the seven-byte reply on purpose, so the read is cut at the buffer's size.
    unsigned char bytes[4] = {};
    ViUInt16 word = 0;
    char name[VI_FIND_BUFLEN] = {};
    // Seven bytes are sent: "*IDN?" is five, then the newline and 0x01. The array's terminator is
    // not counted. The last two bytes check that unprintable characters are escaped in the call
    // text but kept raw in the row's buffer.
    const unsigned char message[] = "*IDN?\n\x01";
    const ViUInt16 outWords[] = {0x1234, 0xABCD};
    // One more than the eight elements the call text lists, so the row has to end its list with
    // "..." while its buffer still keeps all 18 bytes.
    ViUInt16 words[9] = {};
    const ViUInt8 out[2] = {0x12, 0x34};
    ViUInt32 eventType = 0;
    ViObject event = 0;
    // Each entry gives the back end's status, the call, and the expected call text, status text
    // and raw bytes. With a null received count the trace cannot know how much arrived, so it
    // shows 0 bytes. The block read's bytes need an explicit length of 18, since the second byte
    // is zero and would end a C string.
    const DecodeCase cases[] = {
        {"rm", VI_SUCCESS, [&] { visa::viOpenDefaultRM(&session); }, "viOpenDefaultRM(resourceManager=0x11)",
         "VI_SUCCESS (0x00000000)", ""},
        {"find", VI_SUCCESS, [&] { visa::viFindRsrc(0x11, "?*VXI[0-9]*::?*INSTR", &list, &count, text); },
         "viFindRsrc(resourceManager=0x11, expression=\"?*VXI[0-9]*::?*INSTR\", list=0x22, count=3, "
         "description=\"VXI0::24::INSTR\")",
         "VI_SUCCESS (0x00000000)", ""},
        {"open", VI_SUCCESS, [&] { visa::viOpen(0x11, "VXI0::24::INSTR", VI_NULL, 0, &session); },
         "viOpen(resourceManager=0x11, name=\"VXI0::24::INSTR\", mode=0, timeout=0 ms, session=0x101)",
         "VI_SUCCESS (0x00000000)", ""},
        {"timeout attribute", VI_SUCCESS, [&] { visa::viSetAttribute(0x101, VI_ATTR_TMO_VALUE, 2000); },
         "viSetAttribute(object=0x101, attribute=VI_ATTR_TMO_VALUE, value=2000)", "VI_SUCCESS (0x00000000)", ""},
        {"infinite timeout", VI_SUCCESS, [&] { visa::viSetAttribute(0x101, VI_ATTR_TMO_VALUE, VI_TMO_INFINITE); },
         "viSetAttribute(object=0x101, attribute=VI_ATTR_TMO_VALUE, value=VI_TMO_INFINITE)",
         "VI_SUCCESS (0x00000000)", ""},
        {"16-bit attribute", VI_SUCCESS, [&] { visa::viGetAttribute(0x101, VI_ATTR_MANF_ID, &word); },
         "viGetAttribute(object=0x101, attribute=VI_ATTR_MANF_ID, value=0x0E5C)", "VI_SUCCESS (0x00000000)", ""},
        {"signed attribute", VI_SUCCESS, [&] { visa::viGetAttribute(0x101, VI_ATTR_SLOT, &word); },
         "viGetAttribute(object=0x101, attribute=VI_ATTR_SLOT, value=-1)", "VI_SUCCESS (0x00000000)", ""},
        {"text attribute", VI_SUCCESS, [&] { visa::viGetAttribute(0x101, VI_ATTR_RSRC_NAME, name); },
         "viGetAttribute(object=0x101, attribute=VI_ATTR_RSRC_NAME, value=\"VXI0::24::INSTR\")",
         "VI_SUCCESS (0x00000000)", ""},
        {"unknown attribute", VI_ERROR_NSUP_ATTR, [&] { visa::viGetAttribute(0x101, 0x3FFF0999u, &word); },
         "viGetAttribute(object=0x101, attribute=0x3FFF0999, value=-)", "VI_ERROR_NSUP_ATTR (0xBFFF001D)", ""},
        {"status text", VI_SUCCESS, [&] { visa::viStatusDesc(0x101, VI_ERROR_TMO, text); },
         "viStatusDesc(object=0x101, status=VI_ERROR_TMO (0xBFFF0015), "
         "description=\"Timeout expired before operation completed.\")",
         "VI_SUCCESS (0x00000000)", ""},
        {"write", VI_SUCCESS, [&] { visa::viWrite(0x101, message, 7, &count); },
         "viWrite(session=0x101, buffer=\"*IDN?\\n\\x01\" (7 bytes), count=7, written=7)", "VI_SUCCESS (0x00000000)",
         "*IDN?\n\x01", true},
        {"read, bounded by the buffer", VI_SUCCESS, [&] { visa::viRead(0x101, bytes, 4, &count); },
         "viRead(session=0x101, buffer=\"QUAD\" (4 bytes), count=4, received=4)", "VI_SUCCESS (0x00000000)", "QUAD",
         true},
        {"failed read shows no output", VI_ERROR_TMO, [&] { visa::viRead(0x101, bytes, 4, &count); },
         "viRead(session=0x101, buffer=-, count=4, received=-)", "VI_ERROR_TMO (0xBFFF0015)", "", true},
        {"null output", VI_SUCCESS, [&] { visa::viRead(0x101, bytes, 4, nullptr); },
         "viRead(session=0x101, buffer=\"\" (0 bytes), count=4, received=NULL)", "VI_SUCCESS (0x00000000)", "", true},
        {"register read", VI_SUCCESS, [&] { visa::viIn16(0x101, VI_A16_SPACE, 0x0A, &word); },
         "viIn16(session=0x101, space=A16, offset=0x0A, value=0x5B80)", "VI_SUCCESS (0x00000000)", ""},
        {"register write", VI_ERROR_INV_SPACE, [&] { visa::viOut8(0x101, 7, 0x21, 0x5A); },
         "viOut8(session=0x101, space=7, offset=0x21, value=0x5A)", "VI_ERROR_INV_SPACE (0xBFFF004E)", ""},
        {"block move, the first elements shown", VI_SUCCESS,
         [&] { visa::viMoveIn16(0x101, VI_A16_SPACE, 0x20, 9, words); },
         "viMoveIn16(session=0x101, space=A16, offset=0x20, length=9, buffer=[0x0100 0x0101 0x0102 0x0103 "
         "0x0104 0x0105 0x0106 0x0107 ...] (9 elements))",
         "VI_SUCCESS (0x00000000)",
         std::string("\x01\x00\x01\x01\x01\x02\x01\x03\x01\x04\x01\x05\x01\x06\x01\x07\x01\x08", 18)},
        {"block move out, not served by this back end", VI_SUCCESS,
         [&] { visa::viMoveOut8(0x101, VI_A16_SPACE, 0x20, 2, out); },
         "viMoveOut8(session=0x101, space=A16, offset=0x20, length=2, buffer=[0x12 0x34] (2 elements))",
         "VI_ERROR_NSUP_OPER (0xBFFF0067)", "\x12\x34"},
        {"32-bit write", VI_SUCCESS, [&] { visa::viOut32(0x101, VI_A16_SPACE, 0x20, 0x01020304u); },
         "viOut32(session=0x101, space=A16, offset=0x20, value=0x01020304)", "VI_ERROR_NSUP_OPER (0xBFFF0067)", ""},
        {"status byte", VI_SUCCESS, [&] { visa::viReadSTB(0x101, &word); },
         "viReadSTB(session=0x101, statusByte=80)", "VI_SUCCESS (0x00000000)", ""},
        {"event", VI_SUCCESS, [&] { visa::viWaitOnEvent(0x101, 0x3FFF200Bu, 100, &eventType, &event); },
         "viWaitOnEvent(session=0x101, eventType=0x3FFF200B, timeout=100 ms, receivedType=0x3FFF200B, event=0x777)",
         "VI_SUCCESS (0x00000000)", ""},
        {"block move out, the words most significant byte first", VI_SUCCESS,
         [&] { visa::viMoveOut16(0x101, VI_A16_SPACE, 0x20, 2, outWords); },
         "viMoveOut16(session=0x101, space=A16, offset=0x20, length=2, buffer=[0x1234 0xABCD] (2 elements))",
         "VI_ERROR_NSUP_OPER (0xBFFF0067)", "\x12\x34\xAB\xCD"},
        {"unnamed status", static_cast<ViStatus>(0xBFFF0ABCu), [&] { visa::viClear(0x101); },
         "viClear(session=0x101)", "0xBFFF0ABC", ""},
    };
    for (const DecodeCase& c : cases) {
        // Empties the ring so that row 0 is this case's own. Numbering goes on across a clear,
        // which is why the sequence is not checked here.
        visa::trace().clear();
        backend.status = c.status;
        c.call();
        const auto recorded = rows();
        // Stops the whole test when the count is wrong, because the checks below index the first
        // row.
        ASSERT_EQ(recorded.size(), 1u) << c.what;
        EXPECT_EQ(recorded[0].call, c.expectedCall) << c.what;
        EXPECT_EQ(visa::statusText(recorded[0].status), c.expectedStatus) << c.what;
        EXPECT_EQ(recorded[0].buffer, c.expectedBuffer) << c.what;
        EXPECT_EQ(recorded[0].message, c.message) << c.what;
    }
}

// A row keeps at most 64 KiB of a buffer; the call text still says how many bytes went.
TEST_F(TraceTest, ALargeBufferIsKeptInPart)
{
    // Well over the limit of 65,536 bytes, so the last 34,464 are cut from the row.
    const std::string large(100'000, 'x');
    ViUInt32 written = 0;
    visa::viWrite(0x101, reinterpret_cast<const unsigned char*>(large.data()), ViUInt32(large.size()), &written);
    const auto recorded = rows();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].buffer, large.substr(0, 64 * 1024));
    // The count in the text is the size of the call, not the size of the part that was kept.
    EXPECT_NE(recorded[0].call.find("(100000 bytes)"), std::string::npos);
}

TEST_F(TraceTest, RowsCarrySequenceTimeDurationThreadAndSession)
{
    ViUInt16 word = 0;
    // Gives the first row a start other than 0, so a start time that was never filled in would be
    // noticed.
    clock.advanceMicroseconds(250);
    visa::viClear(0x101);
    visa::viIn16(0x102, VI_A16_SPACE, 0x0A, &word);
    // Joined at once, so this call is certain to be the third row and the order of rows is fixed.
    std::thread([&] { visa::viClear(0x103); }).join();
    const auto recorded = rows();
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_EQ(recorded[0].sequence, 1u);
    EXPECT_EQ(recorded[0].startMicroseconds, 250);
    EXPECT_EQ(recorded[0].durationMicroseconds, 0);
    EXPECT_EQ(recorded[1].sequence, 2u);
    EXPECT_EQ(recorded[1].startMicroseconds, 250);
    EXPECT_EQ(recorded[1].durationMicroseconds, 1000);
    EXPECT_EQ(recorded[1].session, 0x102u);
    // The clear starts at 250 and takes no time, the register read runs from 250 to 1250, and the
    // third call starts where that one ended.
    EXPECT_EQ(recorded[2].startMicroseconds, 1250);
    EXPECT_EQ(recorded[0].thread, recorded[1].thread);
    EXPECT_NE(recorded[2].thread, recorded[0].thread);
    // Tab-separated fields in this order: sequence, start, duration, thread, session, repeats,
    // call, status. The thread number is taken from the row because it is not fixed.
    EXPECT_EQ(visa::traceLine(recorded[1]),
              "2\t250\t1000\t" + std::to_string(recorded[1].thread) +
                  "\t0x102\t1\tviIn16(session=0x102, space=A16, offset=0x0A, value=0x5B80)\t"
                  "VI_SUCCESS (0x00000000)");
}

// A 10-second readiness wait (10,000 reads of 1 ms) is one row; anything that
// differs starts a new one.
TEST_F(TraceTest, RepeatedIdenticalRegisterReadsFoldIntoOneRow)
{
    ViUInt16 word = 0;
    // The clock is virtual, so the ten seconds pass without waiting.
    for (int i = 0; i < 10'000; ++i) visa::viIn16(0x101, VI_A16_SPACE, 0x0A, &word);
    auto recorded = rows();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].repeats, 10'000u);
    // The folded row covers the whole run: 10,000 reads of 1000 microseconds each.
    EXPECT_EQ(recorded[0].durationMicroseconds, 10'000'000);

    struct Break {
        const char* what;
        std::function<void()> call;
    };
    // The order matters. Each entry differs from the one before it in a single respect, so only
    // that difference can start the new row: first the value, then the session, the register and
    // the status.
    const Break breaks[] = {
        {"another value",
         [&] {
             backend.registerValue = 0x7B80;
             visa::viIn16(0x101, VI_A16_SPACE, 0x0A, &word);
         }},
        {"another session", [&] { visa::viIn16(0x102, VI_A16_SPACE, 0x0A, &word); }},
        {"another register", [&] { visa::viIn16(0x102, VI_A16_SPACE, 0x20, &word); }},
        {"another status",
         [&] {
             backend.status = VI_ERROR_IO;
             visa::viIn16(0x102, VI_A16_SPACE, 0x20, &word);
         }},
    };
    for (const Break& b : breaks) {
        const std::size_t before = rows().size();
        b.call();
        // The first call must open a new row and the second must fold into it, which gives one
        // more row with 2 repeats. Failed reads fold as well, as the last entry shows.
        b.call();
        recorded = rows();
        ASSERT_EQ(recorded.size(), before + 1) << b.what;
        EXPECT_EQ(recorded.back().repeats, 2u) << b.what;
    }
    // Undoes the error status left by the last entry before the writes are checked.
    backend.status = VI_SUCCESS;
    visa::viOut8(0x101, VI_A16_SPACE, 0x21, 1);
    visa::viOut8(0x101, VI_A16_SPACE, 0x21, 1);
    EXPECT_EQ(rows().back().repeats, 1u) << "only reads fold";
    // A folded run uses one number: 1 for the long run, 2 to 5 for the four breaks, 6 and 7 for
    // the two writes.
    EXPECT_EQ(rows().back().sequence, 7u);
}

// Calls from several threads at once: every one is a row, numbered without gaps,
// and a reader may fetch rows meanwhile.
TEST_F(TraceTest, CallsFromSeveralThreadsAreEachOneRow)
{
    // Makes 2,000 rows, which the default capacity has to hold for the count below to match. The
    // calls are clears because identical register reads would fold.
    constexpr int kThreads = 4, kCallsEach = 500;
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t)
        callers.emplace_back([t] {
            for (int i = 0; i < kCallsEach; ++i) visa::viClear(static_cast<ViObject>(0x100 + t));
        });
    std::size_t seen = 0;
    // Fetches rows while the callers may still be running. How many it sees depends on timing, so
    // only the upper bound is checked at the end.
    for (int i = 0; i < 50; ++i) seen = std::max(seen, rows().size());
    for (std::thread& caller : callers) caller.join();
    const auto recorded = rows();
    ASSERT_EQ(recorded.size(), std::size_t(kThreads * kCallsEach));
    std::map<unsigned, int> perThread;
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        // Rows must lie in the ring in the order of their numbers, without a gap or a duplicate,
        // whichever thread made them.
        EXPECT_EQ(recorded[i].sequence, i + 1);
        ++perThread[recorded[i].thread];
    }
    EXPECT_EQ(perThread.size(), std::size_t(kThreads));
    for (const auto& [thread, count] : perThread) EXPECT_EQ(count, kCallsEach) << "thread " << thread;
    EXPECT_LE(seen, recorded.size());
}

TEST_F(TraceTest, TheRingKeepsTheNewestRowsAndCountsTheDropped)
{
    visa::trace().setCapacity(5);
    // Twelve calls into five places: rows 8 to 12 stay and 1 to 7 are dropped.
    for (ViObject session = 1; session <= 12; ++session) visa::viClear(session);
    auto recorded = rows();
    ASSERT_EQ(recorded.size(), 5u);
    EXPECT_EQ(recorded.front().sequence, 8u);
    EXPECT_EQ(recorded.back().sequence, 12u);
    EXPECT_EQ(visa::trace().droppedRows(), 7u);
    // The starting number is included, so 11 gives rows 11 and 12. A number past the newest row
    // gives an empty result, not an error.
    EXPECT_EQ(visa::trace().rowsFrom(11).size(), 2u);
    EXPECT_EQ(visa::trace().rowsFrom(13).size(), 0u);

    visa::trace().clear();
    EXPECT_TRUE(rows().empty());
    // Clearing also resets the count of dropped rows, unlike the numbering.
    EXPECT_EQ(visa::trace().droppedRows(), 0u);
    visa::viClear(1);
    EXPECT_EQ(rows().at(0).sequence, 13u) << "numbering goes on after a clear";
}

TEST_F(TraceTest, NothingIsRecordedWhileStopped)
{
    visa::trace().stop();
    visa::viClear(1);
    // Accepts rows left from before the stop; what matters is that this call is not among them.
    EXPECT_TRUE(rows().empty() || rows().back().call != "viClear(session=0x1)");
    // Compares addresses: while stopped, no recording layer stands between the caller and the back
    // end.
    EXPECT_EQ(&visa::currentBackend(), &backend) << "calls go straight to the back end";
}

// Opens the file afresh on each call, so it sees only what has already been written out. A file
// that cannot be opened gives an empty string.
std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each row is on disk as soon as the call returns; a folded run is written again
// with its final count when it ends.
TEST_F(TraceTest, TheFileGetsEachRowAtOnceAndAFoldedRunWhenItEnds)
{
    // A writable array, because mkstemp replaces the X characters in place. Only the name is
    // needed, so the descriptor is closed and the trace opens the file itself.
    char path[] = "/tmp/qdio-trace-XXXXXX";
    const int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    ::close(descriptor);
    std::string error;
    ASSERT_TRUE(visa::trace().openFile(path, &error)) << error;

    ViUInt16 word = 0;
    visa::viClear(0x101);
    // Read while the trace still has the file open, so the row cannot be waiting in a buffer until
    // the file is closed.
    EXPECT_EQ(fileText(path), "1\t0\t0\t" + std::to_string(rows()[0].thread) +
                                  "\t0x101\t1\tviClear(session=0x101)\tVI_SUCCESS (0x00000000)\n");
    for (int i = 0; i < 3; ++i) visa::viIn16(0x101, VI_A16_SPACE, 0x0A, &word);
    std::string text = fileText(path);
    // One line for the clear and one for the first of the three reads. The two folded reads have
    // added nothing yet.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    // A different call ends the run, so two lines follow: the run's final state, then this call.
    visa::viClear(0x101);
    text = fileText(path);
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u) << text;
    EXPECT_EQ(lines[1].substr(0, 2), "2\t");
    EXPECT_NE(lines[1].find("\t1\tviIn16"), std::string::npos) << lines[1];
    // The same number as the line before, now with 3 repeats and 3000 microseconds. Someone
    // reading the file has to let the later line with a number replace the earlier one.
    EXPECT_EQ(lines[2].substr(0, 2), "2\t");
    EXPECT_NE(lines[2].find("\t3000\t"), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find("\t3\tviIn16"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3].substr(0, 2), "3\t");
    std::remove(path);
}

// A trace file whose reader goes away (a pipe here, as a FIFO's reader sees it)
// costs the rows written after, never the program: no SIGPIPE reaches it.
TEST_F(TraceTest, AReaderThatGoesAwayNeverKillsTheProgram)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Opening this path gives the trace a write end of its own, so the test can close its copy and
    // leave the trace as the only writer.
    const std::string path = "/proc/self/fd/" + std::to_string(ends[1]);
    std::string error;
    ASSERT_TRUE(visa::trace().openFile(path, &error)) << error;
    ::close(ends[1]);
    visa::viClear(0x101);
    char first[256];
    // Waits for the first row, which proves the pipe worked before the read end is closed. After
    // that there is no reader, and writes fail with a broken pipe.
    ASSERT_GT(::read(ends[0], first, sizeof first), 0) << "the first row arrives";
    ::close(ends[0]);

    testing::internal::CaptureStderr();
    for (int i = 0; i < 10; ++i) visa::viClear(0x101);
    // Closed before the captured text is fetched, so that anything printed on closing is part of
    // it. The failure is expected to be reported once, not for each of the ten lost rows.
    visa::trace().closeFile();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "qdio: writing the trace to " + path +
                                                          " failed: Broken pipe; its rows are lost from here on\n"
                                                          "qdio: 10 trace rows did not reach " +
                                                          path + ": Broken pipe\n");
    // One row that reached the reader and ten that did not; losing the file takes nothing from the
    // ring.
    EXPECT_EQ(rows().size(), 11u) << "the ring keeps every row";
}

TEST_F(TraceTest, AnUnopenableFileIsRefusedWithTheReason)
{
    std::string error;
    // The folder does not exist, so opening fails whatever rights the user running the test has.
    EXPECT_FALSE(visa::trace().openFile("/nonexistent-folder/trace.txt", &error));
    EXPECT_EQ(error, "cannot open the trace file /nonexistent-folder/trace.txt: No such file or directory");
    EXPECT_FALSE(visa::trace().writesFile());
    // Recording was started in SetUp and must not be stopped by the refused file.
    visa::viClear(1);
    EXPECT_EQ(rows().size(), 1u) << "the ring records on";
}

}  // namespace
