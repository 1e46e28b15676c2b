// SPDX-License-Identifier: MIT
// Helpers for the tests and benchmarks that run qdioserver as a program: started
// on a socket with its messages in a file, waited for until it answers, serving a
// chassis file of many modules. Link `qd_server_testing`.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qdioserver::testing {

// Whether something accepts connections on the Unix socket at `path`.
bool socketAnswers(const std::string& path);

// Waits at most `seconds` until the Unix socket at `path` answers; whether it did.
bool waitUntilAnswers(const std::string& path, double seconds = 10);

// Forks and runs `program` with `arguments`, its standard error going to
// `errorFile` ("/dev/null" to drop it): the child's pid.
pid_t startServer(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& errorFile);

// Writes to `path` a chassis file of `modules` QD7210R modules on VXI0 at logical
// addresses 1 to `modules`, each with port 0 looped back to port 2.
bool writeLoopbackChassis(const std::string& path, int modules);

}  // namespace qdioserver::testing
