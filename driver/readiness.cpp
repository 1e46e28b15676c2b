// SPDX-License-Identifier: MIT
// Each session's readiness mode: how its transport waits pace their reads of the
// response register. A session opened by qdio_init starts in the mode that
// QDIO_READINESS names, or paced.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "qdio_internal.h"
#include "readiness_names.h"

namespace {

struct Modes {
    std::mutex mutex;
    std::map<ViSession, ViInt32> bySession;  // sessions never set are paced
};

Modes& modes()
{
    static Modes* table = new Modes;  // never destroyed: usable from atexit
    return *table;
}

// The mode the environment names; a value that names none is reported once per
// process, and sessions then start paced.
ViInt32 modeFromEnvironment()
{
    const char* value = std::getenv("QDIO_READINESS");
    if (value == nullptr) return QDIO_READINESS_PACED;
    ViInt32 mode = QDIO_READINESS_PACED;
    if (qdio::readinessModeOfName(value, &mode)) return mode;
    static std::once_flag reported;
    std::call_once(reported, [value] {
        std::fprintf(stderr, "qdio: QDIO_READINESS=\"%.64s\" is neither \"immediate\" nor \"paced\"; ignored\n",
                     value);
    });
    return QDIO_READINESS_PACED;
}

void store(ViSession vi, ViInt32 mode)
{
    Modes& table = modes();
    const std::lock_guard<std::mutex> guard(table.mutex);
    table.bySession[vi] = mode;
}

}  // namespace

namespace qdio {

ViInt32 readinessMode(ViSession vi)
{
    Modes& table = modes();
    const std::lock_guard<std::mutex> guard(table.mutex);
    const auto found = table.bySession.find(vi);
    return found == table.bySession.end() ? QDIO_READINESS_PACED : found->second;
}

void startReadinessMode(ViSession vi) { store(vi, modeFromEnvironment()); }

void forgetReadinessMode(ViSession vi)
{
    Modes& table = modes();
    const std::lock_guard<std::mutex> guard(table.mutex);
    table.bySession.erase(vi);
}

}  // namespace qdio

extern "C" {

ViStatus qdio_setReadinessMode(ViSession vi, ViInt32 mode)
{
    const ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    if (qdio::readinessModeName(mode) == nullptr) return VI_ERROR_PARAMETER2;
    store(vi, mode);
    return VI_SUCCESS;
}

ViStatus qdio_getReadinessMode(ViSession vi, ViInt32* mode)
{
    const ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    if (mode == nullptr) return VI_ERROR_PARAMETER2;
    *mode = qdio::readinessMode(vi);
    return VI_SUCCESS;
}

}  // extern "C"
