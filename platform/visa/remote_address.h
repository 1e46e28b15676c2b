// SPDX-License-Identifier: MIT
// Where a qdioserver listens and how a client names it: "unix:PATH" (or an
// absolute PATH) for a Unix socket; HOST, HOST:PORT or [IPV6]:PORT for TCP (with
// TLS and a token, or without either on a loopback address the server was told is
// insecure). Without an address a program uses QDIO_SERVER, or else the default
// socket of the user.
#pragma once

#include <string>

namespace visa::remote {

// The TCP port a server listens on and a client connects to when none is named.
constexpr int kDefaultTcpPort = 4890;

// $XDG_RUNTIME_DIR/qdio/server.sock, or qdio-UID/server.sock in the system's
// temporary folder ($TMPDIR, else /tmp) when XDG_RUNTIME_DIR is unset.
std::string defaultSocketPath();

// "unix:" and the default socket path.
std::string defaultAddress();

// The address a client uses: `given` when not empty, else QDIO_SERVER when set and
// not empty, else the default.
std::string chosenAddress(const std::string& given);

// Whether an address names a Unix socket ("unix:..." or a path) rather than TCP.
bool isUnixAddress(const std::string& address);

// The socket path an address names; false with `error` set for an address of no
// form this build knows.
bool unixSocketPath(const std::string& address, std::string* path, std::string* error);

struct TcpAddress {
    std::string host;  // without brackets
    int port = kDefaultTcpPort;
    bool ipv6 = false;
    bool loopback = false;  // localhost, 127.0.0.0/8 or ::1
    // "HOST:PORT" or "[HOST]:PORT", as gRPC and the messages take it.
    std::string text() const;
};

// HOST, HOST:PORT, [IPV6] or [IPV6]:PORT; false with `error` set otherwise.
bool tcpAddress(const std::string& address, TcpAddress* parsed, std::string* error);

// The file a client reads its token from: QDIO_SERVER_TOKEN_FILE, else
// ~/.config/qdio/token.
std::string clientTokenPath();

// The token in `path`: its first line's last word, so that a file holding just the
// token and a line copied from the server's token file ("control TOKEN") both
// work. False with `error` set when there is none.
bool readClientToken(const std::string& path, std::string* token, std::string* error);

// The name of the call metadata that carries a client's token.
constexpr char kTokenMetadata[] = "qdio-token";

}  // namespace visa::remote
