// SPDX-License-Identifier: MIT
// The visa:: entry points: each forwards to the back end in use, or, for a
// "visa://" resource while that back end is an in-process one, to the back end for
// remote names.
#include <atomic>
#include <cctype>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "backend.h"
#include "trace.h"
#include "visa.h"

namespace visa {
namespace {
std::atomic<Backend*> backendInUse{nullptr};
std::atomic<Backend*> remoteNamesBackend{nullptr};
std::once_flag environmentRead;

constexpr std::string_view kRemoteScheme = "visa://";

// The objects the back end for remote names gave out (sessions, find lists,
// events): every call on one of them goes there too. The flag spares the calls on
// in-process objects the lock while there are none.
std::mutex remoteObjectsMutex;
std::unordered_set<ViObject> remoteObjects;
std::atomic<bool> anyRemoteObject{false};

bool isRemoteObject(ViObject object)
{
    if (!anyRemoteObject.load()) return false;
    const std::lock_guard<std::mutex> lock(remoteObjectsMutex);
    return remoteObjects.count(object) != 0;
}

void noteRemoteObject(ViObject object)
{
    const std::lock_guard<std::mutex> lock(remoteObjectsMutex);
    remoteObjects.insert(object);
    anyRemoteObject = true;
}

void forgetRemoteObject(ViObject object)
{
    const std::lock_guard<std::mutex> lock(remoteObjectsMutex);
    remoteObjects.erase(object);
    anyRemoteObject = !remoteObjects.empty();
}

void forgetRemoteObjects()
{
    const std::lock_guard<std::mutex> lock(remoteObjectsMutex);
    remoteObjects.clear();
    anyRemoteObject = false;
}

// The calls that name a resource to reach: only they can start on another server.
constexpr bool namesAResource(std::string_view viName) { return viName == "viOpen" || viName == "viFindRsrc"; }

// The back end in use with the remote names routed off it: viOpen and viFindRsrc
// of a "visa://" name, and every call on what they gave, go to the back end for
// remote names, which reaches that server itself; everything else as before.
class NameRouter final : public Backend {
public:
#define QD_VISA_ROUTED(viName, method, need, wire, ...)                                      \
    ViStatus method(QD_VISA_PARAMETERS(__VA_ARGS__)) override                                \
    {                                                                                        \
        Backend& routed_to = chosen<namesAResource(#viName), QD_VISA_KINDS(__VA_ARGS__)>(    \
            QD_VISA_ARGUMENTS(__VA_ARGS__));                                                 \
        const ViStatus routed_status = routed_to.method(QD_VISA_ARGUMENTS(__VA_ARGS__));     \
        if (&routed_to != &untracedBackend())                                                \
            noteObjects<std::string_view(#viName) == "viClose", QD_VISA_KINDS(__VA_ARGS__)>( \
                routed_status, QD_VISA_ARGUMENTS(__VA_ARGS__));                              \
        return routed_status;                                                                \
    }
    QD_VISA_FUNCTIONS(QD_VISA_ROUTED)
#undef QD_VISA_ROUTED

private:
    template <bool kNamesAResource, typename... Kinds>
    static Backend& chosen(typename Kinds::type... values)
    {
        Backend& inProcess = untracedBackend();
        Backend* remote = remoteNamesBackend.load();
        if (remote == nullptr || remote == &inProcess) return inProcess;
        if constexpr (kNamesAResource) {
            if (isRemoteResourceName(firstText<Kinds...>(values...))) return *remote;
        }
        if constexpr (((Kinds::kind == arg::Kind::Object) || ...)) {
            if (isRemoteObject(firstObject<Kinds...>(values...))) return *remote;
        }
        return inProcess;
    }

    // What a call on the back end for remote names opened is its from now on; what
    // it closed (or tried to: a lost one stays lost) is forgotten.
    template <bool kCloses, typename... Kinds>
    static void noteObjects(ViStatus status, typename Kinds::type... values)
    {
        if constexpr (kCloses) {
            forgetRemoteObject(firstObject<Kinds...>(values...));
        } else {
            if (status < VI_SUCCESS) return;
            auto note = [](auto kind, auto value) {
                constexpr arg::Kind kKind = decltype(kind)::kind;
                if constexpr (kKind == arg::Kind::SessionOut || kKind == arg::Kind::FindListOut ||
                              kKind == arg::Kind::EventOut) {
                    if (value) noteRemoteObject(*value);
                }
            };
            (note(Kinds{}, values), ...);
        }
    }
};

thread_local int waitsRefusedDepth = 0;

}  // namespace

RefusingWaits::RefusingWaits() { ++waitsRefusedDepth; }
RefusingWaits::~RefusingWaits() { --waitsRefusedDepth; }
bool waitsRefused() { return waitsRefusedDepth > 0; }

Backend* useBackend(Backend* backend) { return backendInUse.exchange(backend); }

void useForRemoteNames(Backend* backend)
{
    remoteNamesBackend = backend;
    forgetRemoteObjects();
}

bool isRemoteResourceName(const char* name)
{
    if (name == nullptr) return false;
    for (std::size_t i = 0; i < kRemoteScheme.size(); ++i)
        if (name[i] == '\0' || std::tolower(static_cast<unsigned char>(name[i])) != kRemoteScheme[i]) return false;
    return true;
}

bool splitRemoteResourceName(const std::string& name, std::string* server, std::string* rest)
{
    if (!isRemoteResourceName(name.c_str())) return false;
    const std::size_t slash = name.find('/', kRemoteScheme.size());
    if (slash == std::string::npos || slash == kRemoteScheme.size()) return false;
    *server = name.substr(kRemoteScheme.size(), slash - kRemoteScheme.size());
    *rest = name.substr(slash + 1);
    return true;
}

Backend& untracedBackend()
{
    Backend* backend = backendInUse.load();
    return backend ? *backend : platformLibrary();
}

Backend& routedBackend()
{
    static NameRouter router;
    return remoteNamesBackend.load() ? router : untracedBackend();
}

Backend& currentBackend()
{
    std::call_once(environmentRead, startTraceFromEnvironment);
    return trace().recording() ? tracingBackend() : routedBackend();
}

#define QD_VISA_FORWARD(viName, method, need, wire, ...)                \
    ViStatus viName(QD_VISA_PARAMETERS(__VA_ARGS__))                    \
    {                                                                   \
        return currentBackend().method(QD_VISA_ARGUMENTS(__VA_ARGS__)); \
    }
QD_VISA_FUNCTIONS(QD_VISA_FORWARD)
#undef QD_VISA_FORWARD

}  // namespace visa
