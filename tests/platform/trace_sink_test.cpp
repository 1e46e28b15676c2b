// SPDX-License-Identifier: MIT
// The trace's sink when it is not a regular file: a pipe or FIFO of the test's own
// is the reader, which goes away, stops reading, comes late or never; a device
// fails every write. The traced program is never held up or killed, and the rows
// lost are counted and reported once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "trace_sink.h"

namespace {

std::string row(int number) { return "row " + std::to_string(number) + "\n"; }

// What the reading end gives until every writer is gone.
std::string readAll(int descriptor)
{
    std::string text;
    char block[1 << 16];
    ssize_t got = 0;
    while ((got = ::read(descriptor, block, sizeof block)) > 0) text.append(block, std::size_t(got));
    return text;
}

// A pipe whose writing end the sink opens as a path of its own, as it would a FIFO.
struct Pipe {
    Pipe()
    {
        int ends[2];
        if (::pipe(ends) == 0) {
            reading = ends[0];
            writing = ends[1];
        }
    }
    ~Pipe()
    {
        closeEnd(reading);
        closeEnd(writing);
    }
    std::string path() const { return "/proc/self/fd/" + std::to_string(writing); }
    // The sink on the pipe, which holds the only writing end from here on.
    std::unique_ptr<visa::TraceSink> openSink(std::string* error)
    {
        auto sink = visa::TraceSink::open(path(), error);
        closeEnd(writing);
        return sink;
    }
    static void closeEnd(int& end)
    {
        if (end >= 0) ::close(end);
        end = -1;
    }
    int reading = -1, writing = -1;
};

// A test that would hang ends with SIGALRM instead.
struct Watchdog {
    Watchdog() { ::alarm(60); }
    ~Watchdog() { ::alarm(0); }
};

TEST(TraceSink, AReaderThatGoesAwayCostsTheRowsNotTheProgram)
{
    Pipe pipe;
    const std::string path = pipe.path();
    std::string error;
    auto sink = pipe.openSink(&error);
    ASSERT_TRUE(sink) << error;
    sink->write(row(1));
    char first[16];
    ASSERT_EQ(::read(pipe.reading, first, sizeof first), 6) << "the first row arrives";
    Pipe::closeEnd(pipe.reading);

    testing::internal::CaptureStderr();
    for (int number = 2; number <= 100; ++number) sink->write(row(number));
    sink->close();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "qdio: writing the trace to " + path +
                                                          " failed: Broken pipe; its rows are lost from here on\n"
                                                          "qdio: 99 trace rows did not reach " +
                                                          path + ": Broken pipe\n");
    EXPECT_EQ(sink->lostLines(), 99u);
}

TEST(TraceSink, AReaderThatStopsReadingNeverHoldsTheWriterUp)
{
    const Watchdog watchdog;
    Pipe pipe;
    const std::string path = pipe.path();
    std::string error;
    auto sink = pipe.openSink(&error);
    ASSERT_TRUE(sink) << error;

    // Far more than the pipe and the queue hold together.
    const int rows = 200'000;
    const std::string filler(60, '.');
    testing::internal::CaptureStderr();
    for (int number = 1; number <= rows; ++number) sink->write(filler + row(number));
    sink->close();
    const std::string errors = testing::internal::GetCapturedStderr();

    const std::string received = readAll(pipe.reading);
    const auto lines = std::uint64_t(std::count(received.begin(), received.end(), '\n'));
    EXPECT_GT(lines, 0u);
    EXPECT_GT(sink->lostLines(), 0u);
    EXPECT_EQ(lines + sink->lostLines(), std::uint64_t(rows)) << "each row arrived or was counted";
    EXPECT_EQ(errors, "qdio: " + std::to_string(sink->lostLines()) + " trace rows did not reach " + path +
                          ": its reader did not keep up\n");
    // The pipe may have taken the start of the row the writer gave up on (counted as
    // lost); the whole rows before it are what the reader got.
    const std::string whole = received.substr(0, received.rfind('\n') + 1);
    int previous = 0;
    for (std::size_t at = 0; (at = whole.find("row ", at)) != std::string::npos; at += 4) {
        const int number = std::stoi(whole.substr(at + 4));
        ASSERT_GT(number, previous) << "rows arrive in order, whole";
        previous = number;
    }
}

class TraceSinkFifo : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::remove(path.c_str());
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
    void TearDown() override { std::remove(path.c_str()); }
    const std::string path = ::testing::TempDir() + "trace_sink_fifo_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const Watchdog watchdog;
};

TEST_F(TraceSinkFifo, WithoutAReaderIsWrittenOnceOneComes)
{
    std::string error;
    auto sink = visa::TraceSink::open(path, &error);
    ASSERT_TRUE(sink) << "opening never waits for a reader: " << error;
    for (int number = 1; number <= 3; ++number) sink->write(row(number));

    std::promise<void> threeRows;
    std::string received;
    std::thread reader([&] {
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        char block[256];
        ssize_t got = 0;
        bool told = false;
        while ((got = ::read(descriptor, block, sizeof block)) > 0) {
            received.append(block, std::size_t(got));
            if (!told && std::count(received.begin(), received.end(), '\n') == 3) {
                told = true;
                threeRows.set_value();
            }
        }
        if (!told) threeRows.set_value();
        ::close(descriptor);
    });
    threeRows.get_future().wait();
    sink->close();
    reader.join();
    EXPECT_EQ(received, row(1) + row(2) + row(3));
    EXPECT_EQ(sink->lostLines(), 0u);
}

TEST_F(TraceSinkFifo, ThatNeverGetsAReaderIsReportedAtTheEnd)
{
    std::string error;
    auto sink = visa::TraceSink::open(path, &error);
    ASSERT_TRUE(sink) << error;
    sink->write(row(1));
    sink->write(row(2));
    testing::internal::CaptureStderr();
    sink->close();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "qdio: 2 trace rows did not reach " + path + ": it never had a reader\n");
}

TEST(TraceSink, ADeviceThatFailsIsReportedOnceAndAtTheEnd)
{
    std::string error;
    auto sink = visa::TraceSink::open("/dev/full", &error);
    ASSERT_TRUE(sink) << error;
    testing::internal::CaptureStderr();
    for (int number = 1; number <= 3; ++number) sink->write(row(number));
    sink->close();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "qdio: writing the trace to /dev/full failed: No space left on device; its rows are lost from here on\n"
              "qdio: 3 trace rows did not reach /dev/full: No space left on device\n");
}

TEST(TraceSink, APathThatCannotBeOpenedIsRefusedWithTheReason)
{
    std::string error;
    EXPECT_FALSE(visa::TraceSink::open("/nonexistent-folder/trace.txt", &error));
    EXPECT_EQ(error, "cannot open the trace file /nonexistent-folder/trace.txt: No such file or directory");
}

}  // namespace
