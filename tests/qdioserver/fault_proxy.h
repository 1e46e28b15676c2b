// SPDX-License-Identifier: MIT
// A TCP proxy on loopback between clients and a server, doing to the byte stream
// what a network can: forward it, delay it, drop it (the link goes silent, nothing
// is closed) or cut every connection at once, on command.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace served {

class FaultProxy {
public:
    enum class Mode { Forward, Delay, Drop };

    // Listens on a port of the system's choice (on `listenOn`, an IPv4 address in
    // network order: loopback unless the clients come from another network
    // namespace) and forwards to 127.0.0.1:`target`.
    explicit FaultProxy(int target, in_addr_t listenOn = htonl(INADDR_LOOPBACK)) : target_(target)
    {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        address.sin_addr.s_addr = listenOn;
        socklen_t length = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 64) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            const std::string why = std::strerror(errno);
            if (listener_ >= 0) ::close(listener_);
            throw std::runtime_error("the fault proxy cannot listen: " + why);
        }
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~FaultProxy()
    {
        stopping_ = true;
        acceptor_.join();  // no pump starts after it
        cut();
        for (std::thread& pump : pumps_) pump.join();
        ::close(listener_);
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : open_) ::close(fd);
    }

    int port() const { return port_; }
    void set(Mode mode, std::chrono::milliseconds delay = std::chrono::milliseconds(0))
    {
        delayMs_ = int(delay.count());
        mode_ = mode;
    }
    // Every connection through the proxy ends now, as a cable pulled and a peer
    // that answers with a reset would end it.
    void cut()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : open_) shutdown(fd, SHUT_RDWR);
    }

private:
    static sockaddr_in loopback(int port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(std::uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    void acceptLoop()
    {
        while (!stopping_) {
            pollfd watched{listener_, POLLIN, 0};
            if (poll(&watched, 1, 50) <= 0) continue;
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address = loopback(target_);
            if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            open_.push_back(client);
            open_.push_back(server);
            pumps_.emplace_back([this, client, server] { pump(client, server); });
            pumps_.emplace_back([this, client, server] { pump(server, client); });
        }
    }

    // One direction of one connection, until either end closes or is cut. Delayed,
    // each chunk goes on its delay after it arrived (a delay line, not a pause
    // after each chunk, which would add up).
    void pump(int from, int to)
    {
        using Clock = std::chrono::steady_clock;
        struct Chunk {
            Clock::time_point due;
            std::string bytes;
        };
        std::deque<Chunk> line;
        char buffer[16384];
        while (!stopping_) {
            int waitMs = 50;
            if (!line.empty())
                waitMs = int(std::clamp<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(line.front().due - Clock::now()).count(),
                    0, 50));
            pollfd watched{from, POLLIN, 0};
            if (poll(&watched, 1, waitMs) > 0) {
                const ssize_t got = read(from, buffer, sizeof buffer);
                if (got <= 0) break;
                const Mode mode = mode_;
                if (mode == Mode::Drop) continue;  // silence: nothing goes on, nothing ends
                const auto delay = std::chrono::milliseconds(mode == Mode::Delay ? delayMs_.load() : 0);
                line.push_back({Clock::now() + delay, std::string(buffer, std::size_t(got))});
            }
            while (!line.empty() && line.front().due <= Clock::now()) {
                if (mode_ != Mode::Drop && !sendAll(to, line.front().bytes)) return endBoth(from, to);
                line.pop_front();
            }
        }
        endBoth(from, to);
    }

    static bool sendAll(int to, const std::string& bytes)
    {
        for (std::size_t sent = 0; sent < bytes.size();) {
            const ssize_t put = send(to, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (put <= 0) return false;
            sent += std::size_t(put);
        }
        return true;
    }

    void endBoth(int a, int b)
    {
        shutdown(a, SHUT_RDWR);
        shutdown(b, SHUT_RDWR);
    }

    const int target_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<Mode> mode_{Mode::Forward};
    std::atomic<int> delayMs_{0};
    std::mutex mutex_;
    std::vector<int> open_;
    // The accept loop adds to the pumps (under the mutex) while it runs, so it is
    // a thread of its own, never one of the vector it grows.
    std::vector<std::thread> pumps_;
    std::thread acceptor_;
};

}  // namespace served
