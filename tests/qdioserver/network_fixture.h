// SPDX-License-Identifier: MIT
// A qdioserver of the build on loopback TCP with TLS and tokens: the test makes
// its own certificates (openssl) and token file in a folder of its own, and the
// clients in its process find them through QDIO_SERVER_CA and
// QDIO_SERVER_TOKEN_FILE as a program on another machine would.
#pragma once

#include <sys/stat.h>

#include <regex>

#include "served_fixture.h"

namespace served {

constexpr char kControlToken[] = "c0ntrol-7f3a9e1d5b";
constexpr char kObserverToken[] = "0bserve-2c8e4a6f10";

// Runs a shell command quietly; true when it succeeded.
inline bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

inline void writeFile(const std::string& path, const std::string& text, mode_t mode = 0600)
{
    if (std::FILE* file = std::fopen(path.c_str(), "w")) {
        std::fputs(text.c_str(), file);
        std::fclose(file);
    }
    chmod(path.c_str(), mode);
}

// A self-signed certificate for `names` (subjectAltName entries, "DNS:localhost,IP:127.0.0.1").
inline bool makeCertificate(const std::string& folder, const std::string& stem, const std::string& names)
{
    return run(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=qdio-test"
        " -addext subjectAltName=" +
        names + " -keyout " + folder + "/" + stem + ".key -out " + folder + "/" + stem + ".pem");
}

class NetworkChassis : public ServerTest {
protected:
    NetworkChassis() : ServerTest("/tmp/qdioserver-net-XXXXXX") {}

    void SetUp() override
    {
        ServerTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(makeCertificate(folder, "server", "DNS:localhost,IP:127.0.0.1,IP:::1"));
        tokenFile = folder + "/tokens";
        writeFile(tokenFile, std::string("# the lab's tokens\ncontrol ") + kControlToken + "\nobserve " +
                                 kObserverToken + "\n");
        writeFile(folder + "/control.token", std::string(kControlToken) + "\n");
        writeFile(folder + "/observe.token", std::string("observe ") + kObserverToken + "\n");
        setenv("QDIO_SERVER_CA", (folder + "/server.pem").c_str(), 1);
        useToken("control");
        unsetenv("QDIO_SERVER_INSECURE");
    }

    // Which token file the next client reads: "control", "observe" or a path.
    void useToken(const std::string& which)
    {
        const std::string path = which.find('/') == std::string::npos ? folder + "/" + which + ".token" : which;
        setenv("QDIO_SERVER_TOKEN_FILE", path.c_str(), 1);
    }

    std::vector<std::string> secured(const std::string& listen = "127.0.0.1:0") const
    {
        return {"--simulate",           "--listen",     listen,   "--tls-cert", folder + "/server.pem", "--tls-key",
                folder + "/server.key", "--token-file", tokenFile};
    }

    // Starts the server and waits until it names the port it listens on.
    void startServing(const std::vector<std::string>& arguments)
    {
        port = startListening(arguments, errorFile, &server);
        ASSERT_GT(port, 0) << fileText(errorFile);
        address = "127.0.0.1:" + std::to_string(port);
    }

    // Starts a server with `arguments`, its messages in `errors`: the TCP port it
    // listens on (the first it names), or 0 when it did not start.
    static int startListening(const std::vector<std::string>& arguments, const std::string& errors, pid_t* pid)
    {
        *pid = startServer(arguments, errors);
        const std::regex serving("serving the .* on [^ ]*?:([0-9]+)");
        const auto started = Clock::now();
        std::smatch found;
        while (millisecondsSince(started) < 10'000) {
            const std::string text = fileText(errors);
            if (std::regex_search(text, found, serving)) return std::stoi(found[1]);
            int status = 0;
            if (waitpid(*pid, &status, WNOHANG) == *pid) {
                *pid = -1;
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 0;
    }

    std::string tokenFile, address;
    int port = 0;
};

}  // namespace served
