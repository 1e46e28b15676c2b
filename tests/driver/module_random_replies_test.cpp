// SPDX-License-Identifier: MIT
// Seeded random replies, any bytes, to every query of the module functions: no
// crash, and the outputs are exactly what the parsing rules make of the replies
// the module gave (on failure: the caller's value or that, nothing else).
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <random>

#include "module_fixture.h"

namespace {

using moduletest::ModuleTest;

using Table = std::vector<std::string>;
// The position in each table is the number the driver reports for the keyword, so the order must
// not change. Here TTLT is 1 and GLOB is 2, the two sources that have a polarity.
const Table kClockSources = {"IMM", "TTLT", "GLOB", "NONE"};
// The first four match the clock sources; EXT follows as 4.
const Table kRegisterSources = {"IMM", "TTLT", "GLOB", "NONE", "EXT"};
// EXT n sits at index n. The trigger test relies on 6 and 7 being IMM and NONE, which have no
// polarity.
const Table kTriggerSources = {"EXT 0", "EXT 1", "EXT 2", "EXT 3", "EXT 4", "EXT 5", "IMM", "NONE"};
// Index 6 is GLOB here, not IMM, and only 7 (NONE) goes without an edge query.
const Table kInterruptSources = {"EXT 0", "EXT 1", "EXT 2", "EXT 3", "EXT 4", "EXT 5", "GLOB", "NONE"};
const Table kPolarities = {"NORM", "INV"};

// The reply as the driver sees it: a C text, at most 1023 bytes.
std::string asText(const std::string& reply)
{
    // Without a NUL, find returns npos and the minimum becomes 1023, so a reply of 1050 characters
    // is cut there.
    return reply.substr(0, std::min(reply.find('\0'), std::size_t{1023}));
}

// The test's own reading of the rules: atoi, saturating, and exact keyword match.
int number(const std::string& reply)
{
    // Text without digits gives 0. "99999999999999" ends as INT_MAX whatever the width of long,
    // since strtol saturates and the clamp handles the rest.
    const long value = std::strtol(asText(reply).c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

int keyword(const std::string& reply, const Table& table)
{
    std::string text = asText(reply);
    // Only the part before the first newline counts: "TTLT\n" matches, while "ttlt" gives -1.
    text = text.substr(0, text.find('\n'));
    const auto found = std::find(table.begin(), table.end(), text);
    return found == table.end() ? -1 : static_cast<int>(found - table.begin());
}

// Each test clears served, calls the driver and works out the expected outputs from the replies
// recorded meanwhile. Index n in served is the reply to the call's query n, counted from 0 without
// the error checks.
class RandomReplyTest : public ModuleTest {
protected:
    // Tests that step through the six ports with round % 6 reach each one 50 times.
    static constexpr int kRounds = 300;
    static constexpr ViInt16 kUntouched = 0x7A;  // what every output holds before a call

    void SetUp() override
    {
        // The override goes in after the base set-up, so anything sent during that is still
        // answered by the module itself.
        ModuleTest::SetUp();
        // The error checks keep the module's own answers; every other reply is random.
        module.faults().replyOverride = [this](const std::string& message) -> std::optional<std::string> {
            if (message == "*ESR?") return std::nullopt;
            // Recorded before it is handed out, so the model works from exactly the bytes the
            // driver was given.
            served.push_back(randomReply());
            return served.back();
        };
    }

    // Half of the replies come from the list of likely texts, a quarter are 1 to 24 arbitrary
    // bytes, NUL and newline included, and a quarter are long runs of digits around the 1023-byte
    // limit.
    std::string randomReply()
    {
        // Mixes valid answers with near misses: "EXT4" lacks the blank, "inv" has the wrong case,
        // and 65537 becomes 1 when cut to 16 bits.
        static const Table known = {
            "0",    "1",   "2",       "-1",   "65537",  "0\n", "1\n", "IMM",  "TTLT\n",         "GLOB",
            "NONE", "EXT", "EXT 3\n", "EXT4", "NORM\n", "INV", "inv", "ttlt", "99999999999999", " 1",
            "+1x"};
        std::uniform_int_distribution<int> kind(0, 3);
        switch (kind(random)) {
        case 0:
        case 1: return known[std::uniform_int_distribution<std::size_t>(0, known.size() - 1)(random)];
        case 2: {
            std::string bytes(std::uniform_int_distribution<std::size_t>(1, 24)(random), '\0');
            for (char& byte : bytes) byte = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
            return bytes;
        }
        // So many sevens saturate to INT_MAX, which gives -1 in 16 bits and 255 in eight.
        default: return std::string(std::uniform_int_distribution<std::size_t>(1000, 1100)(random), '7');
        }
    }

    // Value of an output: the model's when its step was reached and succeeded,
    // the caller's otherwise.
    static void expectOutput(ViStatus status, int actual, int modelled, const char* what)
    {
        if (status == VI_SUCCESS) {
            EXPECT_EQ(actual, modelled) << what;
        } else {
            EXPECT_TRUE(actual == modelled || actual == kUntouched) << what << " " << actual;
        }
    }

    // The value a keyword output takes: the index, or the caller's value on no match.
    static int keywordOutput(std::size_t replyIndex, const std::vector<std::string>& replies, const Table& table)
    {
        // An index past the end means the driver never got as far as this query.
        if (replyIndex >= replies.size()) return kUntouched;
        const int index = keyword(replies[replyIndex], table);
        return index < 0 ? kUntouched : index;
    }

    static int numberOutput(std::size_t replyIndex, const std::vector<std::string>& replies, int bits)
    {
        if (replyIndex >= replies.size()) return kUntouched;
        // Going through unsigned makes the cut to eight bits a plain mask: -1 gives 255, and 65537
        // gives 1 at either width.
        const unsigned value = static_cast<unsigned>(number(replies[replyIndex]));
        return bits == 16 ? static_cast<ViInt16>(value) : static_cast<int>(value & 0xFFu);
    }

    // The fixed seed and a new fixture for each test make a failing round repeatable. The
    // distributions are not specified exactly, so another standard library may produce other
    // replies.
    std::mt19937 random{20240611};
    std::vector<std::string> served;
};

TEST_F(RandomReplyTest, PortParameters)
{
    for (int round = 0; round < kRounds; ++round) {
        served.clear();
        ViBoolean direction = kUntouched, enable = kUntouched, polarity = kUntouched;
        ViInt16 source = kUntouched;
        const ViStatus status = qdio_getPortParameters(vi, static_cast<ViInt16>(round % 6), &direction, &enable,
                                                       &source, &polarity);
        // ViBoolean is unsigned, so the model takes the same cast as the output: a reply of "-1"
        // is 65535 on both sides.
        expectOutput(status, direction, static_cast<ViBoolean>(numberOutput(0, served, 16)), "direction");
        expectOutput(status, enable, static_cast<ViBoolean>(numberOutput(1, served, 16)), "enable");
        const int sourceModel = keywordOutput(2, served, kClockSources);
        expectOutput(status, source, sourceModel, "source");
        // An unmatched source is modelled as kUntouched, which is neither 1 nor 2, so no polarity
        // is expected for it.
        const bool polarityAsked = sourceModel == 1 || sourceModel == 2;
        if (status == VI_SUCCESS) {
            EXPECT_EQ(served.size(), polarityAsked ? 4u : 3u);
        }
        expectOutput(status, polarity, polarityAsked ? keywordOutput(3, served, kPolarities) : kUntouched,
                     "polarity");
    }
}

TEST_F(RandomReplyTest, RegisterStatus)
{
    for (int round = 0; round < kRounds; ++round) {
        served.clear();
        ViInt16 source = kUntouched;
        ViBoolean polarity = kUntouched;
        const ViStatus status = qdio_getRegisterStatus(vi, static_cast<ViInt16>(round % 6), &source, &polarity);
        // Index 1, because the direction is asked first to choose the side.
        const int sourceModel = keywordOutput(1, served, kRegisterSources);
        expectOutput(status, source, sourceModel, "source");
        // Also true for an unmatched source, but if the call stopped there, no third reply exists
        // and the helper gives kUntouched.
        const bool polarityAsked = sourceModel != 0 && sourceModel != 3;
        expectOutput(status, polarity, polarityAsked ? keywordOutput(2, served, kPolarities) : kUntouched,
                     "polarity");
        // The side follows the direction reply.
        const auto messages = sent();
        // Entries 0 and 1 are the direction query and its check, so entry 2 is the source query.
        // It is missing when the direction could not be read.
        if (messages.size() > 2) {
            // Only the low 16 bits decide, so 65536 would count as input just like 0.
            const bool input = number(served[0]) % 65536 == 0;
            EXPECT_EQ(messages[2].rfind(input ? "INP:REG:" : "OUT:REG:", 0), 0u) << messages[2];
        }
        // Needed so that entry 2 belongs to the current round.
        chassis.clearTraffic();
    }
}

TEST_F(RandomReplyTest, TriggerStatus)
{
    for (int round = 0; round < kRounds; ++round) {
        served.clear();
        ViBoolean state = kUntouched;
        ViInt16 line = kUntouched;
        ViStatus status = qdio_getTRIGINStatus(vi, &state, &line);
        const int stateModel = static_cast<ViBoolean>(numberOutput(0, served, 16));
        expectOutput(status, state, stateModel, "in state");
        // The line is asked for only when the state is exactly 1; any other number leaves it
        // untouched.
        expectOutput(status, line, stateModel == 1 ? numberOutput(1, served, 16) : kUntouched, "in line");

        // Starts the reply indexes again at 0 for the second call, whose reused variables also
        // need their preset back.
        served.clear();
        ViBoolean polarity = kUntouched;
        ViInt16 source = kUntouched;
        state = kUntouched;
        line = kUntouched;
        status = qdio_getTRIGOUTStatus(vi, &state, &polarity, &line, &source);
        const int outStateModel = static_cast<ViBoolean>(numberOutput(0, served, 16));
        expectOutput(status, state, outStateModel, "out state");
        const bool on = outStateModel == 1;
        expectOutput(status, line, on ? numberOutput(1, served, 16) : kUntouched, "out line");
        // Replies arrive as state, line, source and polarity, which is not the parameter order of
        // the call.
        const int sourceModel = on ? keywordOutput(2, served, kTriggerSources) : kUntouched;
        expectOutput(status, source, sourceModel, "out source");
        const bool polarityAsked = on && sourceModel != 6 && sourceModel != 7;
        expectOutput(status, polarity, polarityAsked ? keywordOutput(3, served, kPolarities) : kUntouched,
                     "out polarity");
    }
}

TEST_F(RandomReplyTest, InterruptStatus)
{
    for (int round = 0; round < kRounds; ++round) {
        served.clear();
        ViInt16 source = kUntouched;
        ViBoolean edge = kUntouched;
        const ViStatus status = qdio_getInterruptStatus(vi, &source, &edge);
        const int sourceModel = keywordOutput(0, served, kInterruptSources);
        expectOutput(status, source, sourceModel, "source");
        int edgeModel = kUntouched;
        // The edge is the reverse of the reply: any non-zero number gives 0 and zero gives 1. The
        // size test guards the index when the call ended after the source.
        if (sourceModel != 7 && served.size() > 1) edgeModel = number(served[1]) != 0 ? 0 : 1;
        expectOutput(status, edge, edgeModel, "edge");
    }
}

TEST_F(RandomReplyTest, StatusRegistersAndOperationComplete)
{
    for (int round = 0; round < kRounds; ++round) {
        served.clear();
        ViInt32 value = kUntouched;
        // Goes through the selectors 0 to 5.
        const ViInt16 selector = static_cast<ViInt16>(round % 6);
        ViStatus status = qdio_queryDeviceStatusReg(vi, selector, &value);
        // Selector 1 asks "*ESR?", which the module itself answers here.
        if (selector != 1) expectOutput(status, value, numberOutput(0, served, 8), "register");
        // Covers selector 1 as well, where no model value is available.
        if (status == VI_SUCCESS) {
            EXPECT_GE(value, 0);
            EXPECT_LE(value, 255);
        }

        served.clear();
        ViInt16 complete = kUntouched;
        status = qdio_getOperComplete(vi, &complete);
        // Kept as a signed 16-bit number, unlike the registers around it, which are cut to eight
        // bits.
        expectOutput(status, complete, numberOutput(0, served, 16), "complete");

        served.clear();
        ViInt16 overcurrent = kUntouched;
        status = qdio_readOvercurrent(vi, &overcurrent);
        expectOutput(status, overcurrent, numberOutput(0, served, 8), "overcurrent");
    }
}

TEST_F(RandomReplyTest, PortDataFollowsTheDirectionReply)
{
    // Even ports are outputs in the module, but the driver sees a random direction reply, so the
    // two often disagree and only the reply may count.
    for (ViInt16 port = 0; port < 6; ++port) module.state().ports[port].output = port % 2 == 0;
    for (int round = 0; round < kRounds; ++round) {
        const ViInt16 port = static_cast<ViInt16>(round % 6);
        served.clear();
        chassis.clearTraffic();
        // The mask keeps the data within 0 to 255, so no round is refused for its value.
        const ViInt16 data = static_cast<ViInt16>(round & 0xFF);
        const ViStatus writeStatus = qdio_sourceData(vi, port, data);
        const bool reachedRegister = !dataRegisterAccesses().empty();
        // A register access is allowed only if the low 16 bits of the direction reply are not
        // zero.
        if (!served.empty() && reachedRegister) {
            EXPECT_NE(static_cast<ViInt16>(number(served[0])), 0);
        }
        if (writeStatus == QDIO_ERROR_WRITE_INPUT_PORT) {
            EXPECT_FALSE(reachedRegister);
        }

        served.clear();
        chassis.clearTraffic();
        ViInt16 readBack = kUntouched;
        const ViStatus readStatus = qdio_readInstrument(vi, port, &readBack);
        // Reading is refused only for exactly 1 after the cut to 16 bits, so "65537" counts as
        // well. The output must then be untouched.
        if (readStatus == QDIO_ERROR_READ_OUTPUT_PORT) {
            EXPECT_EQ(static_cast<ViInt16>(number(served[0])), 1);
            EXPECT_EQ(readBack, kUntouched);
        }
        if (readStatus == VI_SUCCESS) {
            EXPECT_GE(readBack, 0);
            EXPECT_LE(readBack, 255);
        }
    }
}

}  // namespace
