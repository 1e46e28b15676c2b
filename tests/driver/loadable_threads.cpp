// SPDX-License-Identifier: MIT
// A test executive's use of libqdio: the shared library bound to the loadable
// simulated VISA library, driven from several threads at once. Two threads each
// own a module and write bytes through its loopback, two threads share one
// session asking "*IDN?", one scans the chassis, one switches the command log
// between two files while the others send. Every answer is checked.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qdio.h"

namespace {

constexpr int kRounds = 25;

// All threads make their first driver call at the same moment.
class StartLine {
public:
    explicit StartLine(int threads) : waiting_(threads) {}
    void arriveAndWait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (--waiting_ == 0) opened_.notify_all();
        opened_.wait(lock, [this] { return waiting_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    int waiting_;
};

struct Outcome {
    std::mutex mutex;
    std::vector<std::string> failures;
    void check(bool good, const std::string& what)
    {
        if (good) return;
        const std::lock_guard<std::mutex> guard(mutex);
        failures.push_back(what);
    }
    void checkStatus(ViStatus status, const std::string& what)
    {
        char text[256] = "";
        qdio_error_message(VI_NULL, status, text);
        check(status >= VI_SUCCESS, what + ": " + text);
    }
};

std::string commonIdentity(ViSession vi, Outcome& outcome)
{
    char reply[1024] = "";
    outcome.checkStatus(qdio_directIO(vi, "*IDN?", reply), "reference *IDN?");
    return reply;
}

// Port 0 is wired to input port 2 on every module of the default chassis.
void loopbackWorker(const char* resource, StartLine& start, Outcome& outcome)
{
    start.arriveAndWait();
    ViSession vi = VI_NULL;
    outcome.checkStatus(qdio_init(resource, VI_TRUE, VI_TRUE, &vi), std::string("init ") + resource);
    if (vi == VI_NULL) return;
    outcome.checkStatus(qdio_configPort(vi, 0, 1, 0, 0, 0), "port 0 as output");
    outcome.checkStatus(qdio_configPort(vi, 2, 0, 0, 0, 0), "port 2 as input");
    for (int round = 0; round < kRounds; ++round) {
        const ViInt16 byte = static_cast<ViInt16>((round * 37 + resource[6]) & 0xFF);
        outcome.checkStatus(qdio_sourceData(vi, 0, byte), "write port 0");
        ViInt16 readBack = -1;
        outcome.checkStatus(qdio_readInstrument(vi, 2, &readBack), "read port 2");
        outcome.check(readBack == byte, std::string(resource) + " read back " + std::to_string(readBack) +
                                            " after " + std::to_string(byte));
    }
    outcome.checkStatus(qdio_close(vi), "close");
}

void identityWorker(ViSession vi, const std::string& identity, Outcome& outcome)
{
    for (int round = 0; round < kRounds * 2; ++round) {
        char reply[1024] = "";
        outcome.checkStatus(qdio_directIO(vi, "*IDN?", reply), "shared *IDN?");
        outcome.check(reply == identity, std::string("shared *IDN? answered \"") + reply + "\"");
    }
}

void scanWorker(StartLine& start, Outcome& outcome)
{
    start.arriveAndWait();
    for (int round = 0; round < kRounds; ++round) {
        ViInt16 addresses[256], slots[256], interfaces[256];
        ViInt16 count = 0, gpibVxi = -1;
        outcome.checkStatus(qdio_scanChassis(addresses, slots, interfaces, &count, &gpibVxi), "scan");
        outcome.check(count == 2 && addresses[0] == 24 && addresses[1] == 32 && gpibVxi == 0,
                      "scan found " + std::to_string(count) + " modules");
    }
}

void logSwitchWorker(const std::string& first, const std::string& second, StartLine& start, Outcome& outcome)
{
    start.arriveAndWait();
    for (int round = 0; round < kRounds * 4; ++round) {
        const std::string& path = round % 2 ? second : first;
        outcome.checkStatus(qdio_enableDisableSCPILog(0, path.c_str()), "log on");
        std::this_thread::yield();
        outcome.checkStatus(qdio_enableDisableSCPILog(1, nullptr), "log off");
    }
}

TEST(DriverThreads, SessionsScansAndTheLogRunTogether)
{
    char folderTemplate[] = "/tmp/qdio-threads-XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::filesystem::path folder = folderTemplate;
    const std::string firstLog = (folder / "first.log").string();
    const std::string secondLog = (folder / "second.log").string();

    Outcome outcome;
    StartLine start(5);
    ViSession shared = VI_NULL;
    std::string identity;
    std::vector<std::thread> threads;
    threads.emplace_back(loopbackWorker, "VXI0::24::INSTR", std::ref(start), std::ref(outcome));
    threads.emplace_back(loopbackWorker, "VXI0::32::INSTR", std::ref(start), std::ref(outcome));
    threads.emplace_back(scanWorker, std::ref(start), std::ref(outcome));
    threads.emplace_back(logSwitchWorker, firstLog, secondLog, std::ref(start), std::ref(outcome));
    // The instrument of another maker serves the shared session: it answers
    // "*IDN?" like any message-based device and no other thread talks to it.
    threads.emplace_back([&] {
        start.arriveAndWait();
        outcome.checkStatus(qdio_init("VXI0::8::INSTR", VI_FALSE, VI_FALSE, &shared), "init shared");
        identity = commonIdentity(shared, outcome);
        std::thread partner(identityWorker, shared, identity, std::ref(outcome));
        identityWorker(shared, identity, outcome);
        partner.join();
    });
    for (std::thread& thread : threads) thread.join();

    for (const std::string& failure : outcome.failures) ADD_FAILURE() << failure;
    EXPECT_NE(identity.find(','), std::string::npos) << identity;
    // Nothing interrupted a query: the shared session's error queue is empty.
    ViInt32 code = -1;
    char message[1024] = "";
    EXPECT_EQ(qdio_error_query(shared, &code, message), VI_SUCCESS);
    EXPECT_EQ(code, 0) << message;
    EXPECT_EQ(qdio_close(shared), VI_SUCCESS);

    // Only the two files switched on exist, and every line in them is a whole
    // command that some thread sent.
    const std::set<std::string> sent = {"*IDN?",
                                        "*ESR?",
                                        "*RST",
                                        "SOUR:DATA:ENAB 0 ON",
                                        "SOUR:DATA:ENAB 2 OFF",
                                        "SOUR:DATA:ENAB? 0",
                                        "SOUR:DATA:ENAB? 2"};
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files.insert(entry.path().filename().string());
        std::ifstream log(entry.path());
        for (std::string line; std::getline(log, line);)
            EXPECT_TRUE(sent.count(line) || line.rfind("OUT:CLOC:", 0) == 0) << entry.path() << ": " << line;
    }
    EXPECT_TRUE(files.count("first.log") && files.count("second.log"));
    EXPECT_EQ(files.size(), 2u);
    std::filesystem::remove_all(folder);
}

}  // namespace
