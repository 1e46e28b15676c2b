// SPDX-License-Identifier: MIT
// The VISA back end a test's visa:: calls go to, for as long as the guard lives;
// then they go to the one in use before it again, whatever way the test ends.
#pragma once

#include "backend.h"

namespace testsupport {

class BackendInUse {
public:
    // nullptr: the platform library. The caller keeps the back end alive meanwhile.
    explicit BackendInUse(visa::Backend* backend) : before_(visa::useBackend(backend)) {}
    ~BackendInUse() { visa::useBackend(before_); }
    BackendInUse(const BackendInUse&) = delete;
    BackendInUse& operator=(const BackendInUse&) = delete;

private:
    visa::Backend* before_;
};

}  // namespace testsupport
