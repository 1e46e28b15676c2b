// SPDX-License-Identifier: MIT
// The server's Unix socket: its folder made private, one server per socket (a
// lock beside it), a stale socket of a killed server taken over, and each
// connection's peer known from the socket's credentials before gRPC gets it.
#pragma once

#include <string>

namespace qdioserver {

class Listener {
public:
    ~Listener();

    // Binds and listens on `path`. With `privateFolder` the folder is made (mode
    // 0700) when missing and refused when it belongs to another user. False with
    // `error` set; `busy` when another server listens there already.
    bool open(const std::string& path, bool privateFolder, std::string* error, bool* busy);
    int descriptor() const { return fd_; }
    const std::string& path() const { return path_; }
    // Stops listening and removes the socket file.
    void close();

private:
    std::string path_;
    int fd_ = -1;
    int lockFd_ = -1;
};

}  // namespace qdioserver
