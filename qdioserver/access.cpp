// SPDX-License-Identifier: MIT
#include "access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string_view>

#include "remote_wire.h"
#include "viconstants.h"

namespace qdioserver {
namespace {

// Equal texts, in a time that depends on their lengths only.
bool sameInConstantTime(const std::string& a, const std::string& b)
{
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    const std::size_t length = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        difference |= x ^ y;
    }
    return difference == 0;
}

// The calls that change a module, or take what another client waits for (a reply,
// a service request, a lock).
constexpr std::string_view kRefusedToObservers[] = {
    "viWrite", "viRead",  "viReadSTB", "viClear",    "viAssertTrigger", "viLock",
    "viOut8",  "viOut16", "viOut32",   "viMoveOut8", "viMoveOut16",     "viMoveOut32",
};

// What an observer may set of its own session: how long it waits and how a read ends.
constexpr ViAttr kObserverAttributes[] = {VI_ATTR_TMO_VALUE, VI_ATTR_TERMCHAR, VI_ATTR_TERMCHAR_EN};

std::uint64_t argumentNumber(const qdio::remote::v1::Call& call, int index)
{
    return index < call.arguments_size() ? call.arguments(index).number() : 0;
}

}  // namespace

bool TokenTable::load(const std::string& path, std::string* error)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot read the token file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat status {};
    fstat(fd, &status);
    if (status.st_mode & (S_IRGRP | S_IROTH)) {
        close(fd);
        *error = "the token file " + path + " can be read by others than its owner (chmod 600 " + path + ")";
        return false;
    }
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, std::size_t(got));
    close(fd);

    std::vector<Entry> entries;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        std::istringstream words(line);
        std::string role, token, extra;
        words >> role >> token >> extra;
        if (role.empty() || role[0] == '#') continue;
        const Role parsed = role == "control" ? Role::Control : role == "observe" ? Role::Observe : Role::None;
        if (parsed == Role::None || token.empty() || !extra.empty()) {
            // The line itself is never shown: it may hold a token.
            *error = path + ":" + std::to_string(number) + ": not 'control TOKEN' or 'observe TOKEN'";
            return false;
        }
        entries.push_back({parsed, token});
    }
    std::lock_guard<std::mutex> lock(mutex_);
    entries_ = std::move(entries);
    return true;
}

Role TokenTable::roleOf(const std::string& token) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    Role role = Role::None;
    for (const Entry& entry : entries_)  // every entry compared, whichever matches
        if (sameInConstantTime(entry.token, token) && !token.empty()) role = entry.role;
    return role;
}

std::size_t TokenTable::size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

bool observerMayCall(const qdio::remote::v1::Call& call)
{
    const char* name = visa::remote::functionName(call.function());
    if (!name) return true;  // unknown: the server answers it is not supported
    const std::string_view function = name;
    for (std::string_view refused : kRefusedToObservers)
        if (function == refused) return false;
    if (function == "viOpen") return (argumentNumber(call, 2) & (VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK)) == 0;
    if (function == "viSetAttribute") {
        const ViAttr attribute = ViAttr(argumentNumber(call, 1));
        for (ViAttr allowed : kObserverAttributes)
            if (attribute == allowed) return true;
        return false;
    }
    return true;
}

}  // namespace qdioserver
