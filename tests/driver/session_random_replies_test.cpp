// SPDX-License-Identifier: MIT
// Any bytes of any length as the reply to every query of the session functions:
// nothing is overrun and every text output is terminated inside its buffer.
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "fake_module.h"

namespace {

using drivertest::FakeModuleTest;

// Feeds seeded random bytes to the session calls as module replies and checks the caller's memory
// afterwards. The fixture's setup seeds the generator and installs a reply callback drawing from
// it. Each test round then passes fresh buffers with guard bytes behind them to self test, error
// query, revision query and direct I/O. The guards are checked whatever status a call returns.
constexpr unsigned char kGuard = 0xA5;
constexpr std::size_t kGuardBytes = 32;

// A caller buffer of `size` bytes followed by guard bytes that must survive.
struct GuardedBuffer {
    // The whole allocation starts as guard bytes, the caller's part too. With capacity 7, bytes 0
    // to 6 belong to the call and 7 to 38 must stay unchanged.
    explicit GuardedBuffer(std::size_t capacity) : size(capacity), bytes(capacity + kGuardBytes, kGuard) {}
    char* data() { return reinterpret_cast<char*>(bytes.data()); }
    bool guardIntact() const
    {
        for (std::size_t i = size; i < bytes.size(); ++i)
            if (bytes[i] != kGuard) return false;
        return true;
    }
    // The fill is nonzero, so a zero found here was written by the call under test.
    bool terminatedInside() const { return std::memchr(bytes.data(), '\0', size) != nullptr; }
    std::size_t size;
    std::vector<unsigned char> bytes;
};

class RandomRepliesTest : public FakeModuleTest, public ::testing::WithParamInterface<unsigned> {
protected:
    void SetUp() override
    {
        FakeModuleTest::SetUp();
        random.seed(GetParam());
        module.answer = [this](const std::string&) -> std::optional<std::string> { return randomReply(); };
        vi = openDirect();
    }

    std::string randomReply()
    {
        static const std::size_t kLengths[] = {0, 1, 2, 5, 100, 1022, 1023, 1024, 1500, 4000};
        // Adding 0 to 2 straddles the boundaries: 1022 gives 1022 to 1024.
        const std::size_t length = kLengths[random() % std::size(kLengths)] + random() % 3;
        std::string reply(length, '\0');
        const bool textLike = random() % 2 == 0;
        static const char kText[] = "0123456789,,,\n\"-+ ABCxyz;:?";
        // Text-like replies leave out kText's own terminator; binary ones may contain zero bytes
        // anywhere.
        for (char& c : reply)
            c = textLike ? kText[random() % (sizeof kText - 1)] : static_cast<char>(random() % 256);
        return reply;
    }

    std::mt19937 random;
    ViSession vi = 0;
};

TEST_P(RandomRepliesTest, EveryOutputStaysInsideItsBuffer)
{
    for (int round = 0; round < 20; ++round) {
        // Starts outside 0 to 255, so a success that leaves it unwritten fails below.
        ViInt16 testResult = -1;
        GuardedBuffer testMessage(7);
        const ViStatus selfTest = qdio_self_test(vi, &testResult, testMessage.data());
        EXPECT_TRUE(testMessage.guardIntact());
        if (selfTest == VI_SUCCESS) {
            EXPECT_TRUE(testMessage.terminatedInside());
            EXPECT_TRUE(testResult >= 0 && testResult <= 255);
        }

        ViInt32 errorCode = 0;
        GuardedBuffer errorMessage(qdio::kReplyCapacity);
        if (qdio_error_query(vi, &errorCode, errorMessage.data()) == VI_SUCCESS) {
            EXPECT_TRUE(errorMessage.terminatedInside());
        }
        EXPECT_TRUE(errorMessage.guardIntact());

        // Exactly "1.4" plus its terminator.
        GuardedBuffer driverRevision(4);
        GuardedBuffer instrumentRevision(qdio::kReplyCapacity);
        if (qdio_revision_query(vi, driverRevision.data(), instrumentRevision.data()) == VI_SUCCESS) {
            EXPECT_STREQ(driverRevision.data(), "1.4");
            EXPECT_TRUE(instrumentRevision.terminatedInside());
        }
        EXPECT_TRUE(driverRevision.guardIntact());
        EXPECT_TRUE(instrumentRevision.guardIntact());

        GuardedBuffer response(qdio::kReplyCapacity);
        // The status is ignored because the response must be terminated on failure too.
        qdio_directIO(vi, "*IDN?", response.data());
        EXPECT_TRUE(response.terminatedInside());
        EXPECT_TRUE(response.guardIntact());
        EXPECT_EQ(std::strchr(response.data(), '\n'), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomRepliesTest, ::testing::Values(1u, 2u, 3u, 7210u, 20240u));

}  // namespace
