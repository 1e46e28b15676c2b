// The visa:: entry points: each forwards to the back end in use.
#include "backend.h"
#include "visa.h"

namespace visa {
namespace {
Backend* backendInUse = nullptr;
}

void useBackend(Backend* backend) { backendInUse = backend; }

Backend& currentBackend() { return backendInUse ? *backendInUse : platformLibrary(); }

#define QD_VISA_FORWARD(viName, method, need, ...)                   \
    ViStatus viName(QD_VISA_PARAMETERS(__VA_ARGS__))                 \
    {                                                                \
        return currentBackend().method(QD_VISA_ARGUMENTS(__VA_ARGS__)); \
    }
QD_VISA_FUNCTIONS(QD_VISA_FORWARD)
#undef QD_VISA_FORWARD

}  // namespace visa
