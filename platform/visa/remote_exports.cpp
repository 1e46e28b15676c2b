// SPDX-License-Identifier: MIT
// The standard C entry points of the loadable remote VISA library (qdio-remote):
// any VISA program that loads it uses the chassis a qdioserver serves, at the
// address QDIO_SERVER names or the user's default socket.
#include <cstdio>
#include <cstring>

#include "remote_backend.h"

namespace {

std::string programName()
{
    char name[64] = {};
    if (std::FILE* comm = std::fopen("/proc/self/comm", "re")) {
        if (std::fgets(name, sizeof name, comm)) name[std::strcspn(name, "\n")] = '\0';
        std::fclose(comm);
    }
    return name;
}

visa::RemoteBackend& remote()
{
    // Never destroyed: a program may still call in while it exits, and gRPC's own
    // state may be gone by then.
    static visa::RemoteBackend* const instance = new visa::RemoteBackend("", programName());
    return *instance;
}

}  // namespace

#define QD_REMOTE_EXPORT(viName, method, need, wire, ...)       \
    extern "C" ViStatus viName(QD_VISA_PARAMETERS(__VA_ARGS__)) \
    {                                                           \
        return remote().method(QD_VISA_ARGUMENTS(__VA_ARGS__)); \
    }
QD_VISA_FUNCTIONS(QD_REMOTE_EXPORT)
#undef QD_REMOTE_EXPORT
