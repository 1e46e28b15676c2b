// SPDX-License-Identifier: MIT
// Who may do what over TCP: the tokens of the token file, each with its role, and
// the calls an observer may make (it watches through registers and attributes and
// changes nothing another client relies on).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "visa_remote.pb.h"

namespace qdioserver {

enum class Role { None, Observe, Control };

class TokenTable {
public:
    // Reads `path`: lines "control TOKEN" or "observe TOKEN", blank lines and lines
    // starting with '#' ignored. Refused (false, with `error`) when the file can be
    // read by group or others or has a line of another form; the table is then
    // unchanged.
    bool load(const std::string& path, std::string* error);
    // The role of `token`, compared in constant time with every known token.
    Role roleOf(const std::string& token) const;
    std::size_t size() const;

private:
    struct Entry {
        Role role;
        std::string token;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

// Whether an observer may make `call`.
bool observerMayCall(const qdio::remote::v1::Call& call);

}  // namespace qdioserver
