// SPDX-License-Identifier: MIT
#include "remote_address.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace visa::remote {
namespace {

// Turns the text that names a server into a socket path or a TCP host and port, and finds the
// token a client sends. chosenAddress settles which text applies, and isUnixAddress then tells
// whether unixSocketPath or tcpAddress is the parser for it. Both parsers and readClientToken fill
// their result only on success, and otherwise return false with a message in `error`. Nothing is
// cached: the environment is read again on each call.
const char* nonEmptyVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

constexpr char kUnixScheme[] = "unix:";

bool isLoopbackHost(const std::string& host, bool ipv6)
{
    if (host == "localhost") return true;
    if (ipv6) {
        in6_addr address{};
        return inet_pton(AF_INET6, host.c_str(), &address) == 1 && IN6_IS_ADDR_LOOPBACK(&address);
    }
    in_addr address{};
    return inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

bool parsePort(const std::string& text, int* port)
{
    // Five digits at most keep atoi within int: 99999 converts and then fails the range check,
    // while signs and spaces are refused here.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *port = std::atoi(text.c_str());
    return *port <= 65535;
}

}  // namespace

std::string defaultSocketPath()
{
    if (const char* runtime = nonEmptyVariable("XDG_RUNTIME_DIR")) return std::string(runtime) + "/qdio/server.sock";
    const char* temporary = nonEmptyVariable("TMPDIR");
    // The user id keeps the sockets of different users apart in a shared temporary folder.
    return std::string(temporary ? temporary : "/tmp") + "/qdio-" + std::to_string(getuid()) + "/server.sock";
}

std::string defaultAddress() { return kUnixScheme + defaultSocketPath(); }

std::string chosenAddress(const std::string& given)
{
    if (!given.empty()) return given;
    if (const char* variable = nonEmptyVariable("QDIO_SERVER")) return variable;
    return defaultAddress();
}

bool isUnixAddress(const std::string& address)
{
    return address.rfind(kUnixScheme, 0) == 0 || (!address.empty() && address[0] == '/');
}

bool unixSocketPath(const std::string& address, std::string* path, std::string* error)
{
    std::string rest = address;
    // sizeof counts the terminating zero, so five characters go: "unix:/run/a" leaves "/run/a".
    if (rest.rfind(kUnixScheme, 0) == 0) rest.erase(0, sizeof kUnixScheme - 1);
    if (rest.empty() || rest[0] != '/') {
        *error = "'" + address + "' is not a server address (unix:PATH, PATH absolute, HOST:PORT)";
        return false;
    }
    *path = rest;
    return true;
}

std::string TcpAddress::text() const { return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port); }

bool tcpAddress(const std::string& address, TcpAddress* parsed, std::string* error)
{
    TcpAddress result;
    std::string portText;
    bool hasPort = false;
    if (!address.empty() && address[0] == '[') {
        const std::size_t close = address.find(']');
        if (close == std::string::npos) {
            *error = "'" + address + "' lacks the ']' of its IPv6 address";
            return false;
        }
        // For "[::1]:4890" `close` is 4, so the host is the three characters "::1" and `rest` is
        // ":4890".
        result.host = address.substr(1, close - 1);
        result.ipv6 = true;
        const std::string rest = address.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') {
                *error = "'" + address + "' is not [IPV6]:PORT";
                return false;
            }
            hasPort = true;
            portText = rest.substr(1);
        }
        in6_addr check{};
        if (inet_pton(AF_INET6, result.host.c_str(), &check) != 1) {
            *error = "'" + result.host + "' is not an IPv6 address";
            return false;
        }
    } else {
        const std::size_t colon = address.find(':');
        // A second colon leaves host and port ambiguous, as in "::1:4890", so such text is
        // refused.
        if (colon != std::string::npos && address.find(':', colon + 1) != std::string::npos) {
            *error = "'" + address + "': an IPv6 address goes in brackets, [IPV6]:PORT";
            return false;
        }
        result.host = address.substr(0, colon);
        if (colon != std::string::npos) {
            // Kept apart from portText so that "host:" fails as an empty port instead of quietly
            // getting the default one.
            hasPort = true;
            portText = address.substr(colon + 1);
        }
        if (result.host.empty() ||
            result.host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_") !=
                std::string::npos) {
            *error = "'" + address + "' is not a server address (unix:PATH, PATH absolute, HOST:PORT)";
            return false;
        }
    }
    if (hasPort && !parsePort(portText, &result.port)) {
        *error = "'" + portText + "' in '" + address + "' is not a port number";
        return false;
    }
    // channelFor relies on this flag to refuse an unencrypted connection to other hosts.
    result.loopback = isLoopbackHost(result.host, result.ipv6);
    *parsed = result;
    return true;
}

std::string clientTokenPath()
{
    if (const char* file = nonEmptyVariable("QDIO_SERVER_TOKEN_FILE")) return file;
    const char* home = nonEmptyVariable("HOME");
    return std::string(home ? home : "") + "/.config/qdio/token";
}

bool readClientToken(const std::string& path, std::string* token, std::string* error)
{
    std::ifstream file(path);
    if (!file) {
        *error = "cannot read the token file " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string line;
    std::getline(file, line);
    std::istringstream words(line);
    std::string word, last;
    while (words >> word) last = word;
    // Only the first line counts: a blank one fails even if a token follows below it.
    if (last.empty()) {
        *error = "the token file " + path + " holds no token on its first line";
        return false;
    }
    *token = last;
    return true;
}

}  // namespace visa::remote
