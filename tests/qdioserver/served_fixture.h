// SPDX-License-Identifier: MIT
// A qdioserver of the build, started for a test on a socket in a folder of its own,
// and clients of it in the test's process (each visa::RemoteBackend is a
// connection of its own, as another program's would be).
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "remote_backend.h"
#include "server_testing.h"
#include "viconstants.h"

namespace served {

using Clock = std::chrono::steady_clock;

inline long long millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Starts qdioserver with `arguments`; its standard error goes to `errorFile`.
inline pid_t startServer(const std::vector<std::string>& arguments, const std::string& errorFile)
{
    return qdioserver::testing::startServer(QD_QDIOSERVER, arguments, errorFile);
}

// The exit status of `pid`, waiting at most `seconds`; -1 when it is still running.
inline int exitStatus(pid_t pid, double seconds = 10)
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (Clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

inline std::string fileText(const std::string& path)
{
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "r")) {
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
        std::fclose(file);
    }
    return text;
}

// One client: a connection with a resource manager and a session to a module.
struct Client {
    explicit Client(const std::string& address, const char* resource = "VXI0::24::INSTR") : backend(address)
    {
        backend.setReportsToStderr(false);
        EXPECT_EQ(backend.openDefaultRM(&rm), VI_SUCCESS);
        EXPECT_EQ(backend.open(rm, resource, VI_NULL, 0, &vi), VI_SUCCESS);
    }
    ViStatus write(const std::string& message)
    {
        ViUInt32 written = 0;
        return backend.write(vi, reinterpret_cast<const unsigned char*>(message.data()), ViUInt32(message.size()),
                             &written);
    }
    ViStatus read(std::string* reply)
    {
        unsigned char buffer[1024];
        ViUInt32 got = 0;
        const ViStatus status = backend.read(vi, buffer, sizeof buffer, &got);
        reply->assign(reinterpret_cast<char*>(buffer), got);
        return status;
    }
    // A read with no time limit, on a thread of its own, into *reply.
    std::future<ViStatus> readForEver(std::string* reply)
    {
        EXPECT_EQ(backend.setAttribute(vi, VI_ATTR_TMO_VALUE, VI_TMO_INFINITE), VI_SUCCESS);
        return std::async(std::launch::async, [this, reply] { return read(reply); });
    }
    // Service requests enabled, and one waited for with no time limit on a thread of
    // its own: its type and event object land in *type and *event.
    std::future<ViStatus> awaitServiceRequest(ViUInt32* type, ViObject* event)
    {
        EXPECT_EQ(backend.enableEvent(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_SUCCESS);
        return std::async(std::launch::async, [this, type, event] {
            return backend.waitOnEvent(vi, VI_EVENT_SERVICE_REQ, VI_TMO_INFINITE, type, event);
        });
    }
    visa::RemoteBackend backend;
    ViSession rm = 0, vi = 0;
};

// A folder of the test's own, removed with all it holds when the test ends, and
// the server the test starts, killed then if it still runs.
class ServerTest : public ::testing::Test {
protected:
    // `folderTemplate`: mkdtemp's, "/tmp/NAME-XXXXXX".
    explicit ServerTest(std::string folderTemplate) : folderTemplate_(std::move(folderTemplate)) {}

    void SetUp() override
    {
        ASSERT_NE(mkdtemp(folderTemplate_.data()), nullptr);
        folder = folderTemplate_;
        errorFile = folder + "/stderr.txt";
    }

    void TearDown() override
    {
        stop();
        // What the server said is the first thing to read when a test of it failed.
        if (HasFailure() && !errorFile.empty())
            std::printf("the server's standard error:\n%s", fileText(errorFile).c_str());
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void stop()
    {
        if (server > 0) {
            kill(server, SIGKILL);
            exitStatus(server);
            server = -1;
        }
    }

    std::string folder, errorFile;
    pid_t server = -1;

private:
    std::string folderTemplate_;
};

// A server of its own per test, serving the built-in simulated chassis.
class ServedChassis : public ServerTest {
protected:
    ServedChassis() : ServerTest("/tmp/qdioserver-test-XXXXXX") {}

    void SetUp() override
    {
        ServerTest::SetUp();
        if (HasFatalFailure()) return;
        socketPath = folder + "/server.sock";
        address = "unix:" + socketPath;
        startServing();
    }

    // The test's server stopped and started again with `extra` arguments.
    void restartServing(std::vector<std::string> extra)
    {
        stop();
        startServing(std::move(extra));
    }

    void startServing(std::vector<std::string> extra = {})
    {
        std::vector<std::string> arguments = {"--simulate", "--listen", address};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        server = startServer(arguments, errorFile);
        waitUntilServing();
    }

    void waitUntilServing()
    {
        ASSERT_TRUE(qdioserver::testing::waitUntilAnswers(socketPath)) << fileText(errorFile);
    }

    std::string socketPath, address;
};

}  // namespace served
