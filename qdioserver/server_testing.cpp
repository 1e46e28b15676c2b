// SPDX-License-Identifier: MIT
#include "server_testing.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

namespace qdioserver::testing {

// Starts a server program as a child process and finds out when it is ready by connecting to its
// socket. startServer returns as soon as it has forked, so a caller follows it with
// waitUntilAnswers, which repeats the socketAnswers probe until it succeeds or time runs out. A
// chassis file from writeLoopbackChassis has to be complete before a server that reads it is
// started.
bool socketAnswers(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool answered = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return answered;
}

bool waitUntilAnswers(const std::string& path, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!socketAnswers(path)) {
        // Checked after a failed probe, so the socket is tried at least once even with seconds at
        // 0.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

pid_t startServer(const std::string& program, const std::vector<std::string>& arguments, const std::string& errorFile)
{
    // Everything the child needs is made before the fork: after it, in a process
    // that may have threads, only exec and what async-signal-safe calls remain.
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    // These pointers lead into the strings of words, which must not change or go away before
    // execv.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int errors = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // The copy on descriptor 2 does not inherit O_CLOEXEC, so it survives the exec while the
        // original closes.
        if (errors >= 0) dup2(errors, 2);
        execv(argv[0], argv.data());
        // Reached only when execv failed. _exit skips the exit handlers and stdio buffers copied
        // from the parent, which exit would run and flush a second time.
        _exit(127);
    }
    return pid;
}

bool writeLoopbackChassis(const std::string& path, int modules)
{
    std::ofstream file(path);
    file << "{\"interfaces\": [{\"name\": \"VXI0\"}], \"instruments\": [";
    for (int la = 1; la <= modules; ++la)
        file << (la > 1 ? "," : "") << "{\"interface\": \"VXI0\", \"logicalAddress\": " << la
             << ", \"slot\": -1, \"model\": \"QD7210R\", \"loopback\": [{\"output\": 0, \"input\": 2}]}";
    file << "]}\n";
    // Closing flushes the buffer, so a late write error still shows in the result.
    file.close();
    return bool(file);
}

}  // namespace qdioserver::testing
