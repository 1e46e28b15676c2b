// SPDX-License-Identifier: MIT
#include "remote_address.h"

#include <unistd.h>

#include <cstdlib>

namespace visa::remote {
namespace {

const char* nonEmptyVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

constexpr char kUnixScheme[] = "unix:";

}  // namespace

std::string defaultSocketPath()
{
    if (const char* runtime = nonEmptyVariable("XDG_RUNTIME_DIR")) return std::string(runtime) + "/qdio/server.sock";
    const char* temporary = nonEmptyVariable("TMPDIR");
    return std::string(temporary ? temporary : "/tmp") + "/qdio-" + std::to_string(getuid()) + "/server.sock";
}

std::string defaultAddress() { return kUnixScheme + defaultSocketPath(); }

std::string chosenAddress(const std::string& given)
{
    if (!given.empty()) return given;
    if (const char* variable = nonEmptyVariable("QDIO_SERVER")) return variable;
    return defaultAddress();
}

bool unixSocketPath(const std::string& address, std::string* path, std::string* error)
{
    std::string rest = address;
    if (rest.rfind(kUnixScheme, 0) == 0) rest.erase(0, sizeof kUnixScheme - 1);
    if (rest.empty() || rest[0] != '/') {
        *error = "'" + address + "' is not a server address (unix:PATH, PATH absolute)";
        return false;
    }
    *path = rest;
    return true;
}

}  // namespace visa::remote
