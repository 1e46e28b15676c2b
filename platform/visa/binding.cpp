// SPDX-License-Identifier: MIT
// The visa:: entry points: each forwards to the back end in use.
#include <atomic>
#include <mutex>

#include "backend.h"
#include "trace.h"
#include "visa.h"

namespace visa {
namespace {
std::atomic<Backend*> backendInUse{nullptr};
std::once_flag environmentRead;
}  // namespace

void useBackend(Backend* backend) { backendInUse = backend; }

Backend& untracedBackend()
{
    Backend* backend = backendInUse.load();
    return backend ? *backend : platformLibrary();
}

Backend& currentBackend()
{
    std::call_once(environmentRead, startTraceFromEnvironment);
    return trace().recording() ? tracingBackend() : untracedBackend();
}

#define QD_VISA_FORWARD(viName, method, need, wire, ...)                   \
    ViStatus viName(QD_VISA_PARAMETERS(__VA_ARGS__))                 \
    {                                                                \
        return currentBackend().method(QD_VISA_ARGUMENTS(__VA_ARGS__)); \
    }
QD_VISA_FUNCTIONS(QD_VISA_FORWARD)
#undef QD_VISA_FORWARD

}  // namespace visa
