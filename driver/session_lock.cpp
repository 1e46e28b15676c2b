// SPDX-License-Identifier: MIT
// What the driver keeps per instrument session: the lock that makes each public
// function atomic on its session, whether its exchanges take a VISA lock, and the
// lock of the module it reaches, which serialises message exchanges of every
// session of this process on that module.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "qdio_internal.h"
#include "viconstants.h"
#include "visa.h"

namespace qdio {

void TicketLock::lock()
{
    std::unique_lock<std::mutex> guard(mutex_);
    const std::thread::id self = std::this_thread::get_id();
    if (depth_ > 0 && owner_ == self) {
        ++depth_;
        return;
    }
    const unsigned long long ticket = nextTicket_++;
    turn_.wait(guard, [&] { return nowServing_ == ticket; });
    owner_ = self;
    depth_ = 1;
}

void TicketLock::unlock()
{
    const std::lock_guard<std::mutex> guard(mutex_);
    if (--depth_ > 0) return;
    owner_ = std::thread::id();
    ++nowServing_;
    turn_.notify_all();
}

bool TicketLock::heldByThisThread() const
{
    const std::lock_guard<std::mutex> guard(mutex_);
    return depth_ > 0 && owner_ == std::this_thread::get_id();
}

struct SessionState {
    TicketLock lock;
    bool exchangeLocking = false;
    std::shared_ptr<TicketLock> moduleLock;  // found at the session's first exchange
};

int TicketLock::waiting() const
{
    const std::lock_guard<std::mutex> guard(mutex_);
    const unsigned long long asked = nextTicket_ - nowServing_;
    return static_cast<int>(depth_ > 0 ? asked - 1 : asked);
}

namespace {

// How long an exchange waits for another session's VISA lock on the module: as
// long as the transport waits for the module to get ready.
constexpr ViUInt32 kExchangeLockTimeoutMs = 10'000;
constexpr char kExchangeLockingVariable[] = "QDIO_EXCHANGE_LOCKING";

struct SessionStates {
    std::mutex mutex;  // guards the maps only, never held while a session's or module's lock is taken
    std::map<ViSession, std::shared_ptr<SessionState>> bySession;
    std::map<std::string, std::shared_ptr<TicketLock>> byModule;  // few: one per module reached
};

SessionStates& sessionStates()
{
    static SessionStates* states = new SessionStates;  // never destroyed: usable from atexit
    return *states;
}

bool exchangeLockingByDefault()
{
    const char* value = std::getenv(kExchangeLockingVariable);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

std::shared_ptr<SessionState> stateOf(ViSession vi)
{
    SessionStates& states = sessionStates();
    const std::lock_guard<std::mutex> guard(states.mutex);
    std::shared_ptr<SessionState>& state = states.bySession[vi];
    if (!state) {
        state = std::make_shared<SessionState>();
        state->exchangeLocking = exchangeLockingByDefault();
    }
    return state;
}

// A session whose module VISA cannot name keeps a lock of its own: it is still
// serialised with itself, never with a module it might not be.
std::shared_ptr<TicketLock> moduleLockOf(ViSession vi, SessionState& state)
{
    SessionStates& states = sessionStates();
    {
        const std::lock_guard<std::mutex> guard(states.mutex);
        if (state.moduleLock) return state.moduleLock;
    }
    const std::string key = moduleKeyOf(vi);  // VISA calls: outside the maps' mutex
    const std::lock_guard<std::mutex> guard(states.mutex);
    if (!state.moduleLock) {
        if (key.empty()) {
            state.moduleLock = std::make_shared<TicketLock>();
        } else {
            std::shared_ptr<TicketLock>& lock = states.byModule[key];
            if (!lock) lock = std::make_shared<TicketLock>();
            state.moduleLock = lock;
        }
    }
    return state.moduleLock;
}

}  // namespace

// "visa://Host:Port/" of a remote resource name, the host in lower case, or "" for
// a local one: two servers are two chassis, whatever the module's address.
std::string serverOfResourceName(const char* resourceName)
{
    static constexpr char kScheme[] = "visa://";
    constexpr std::size_t kSchemeLength = sizeof kScheme - 1;
    for (std::size_t index = 0; index < kSchemeLength; ++index)
        if (std::tolower(static_cast<unsigned char>(resourceName[index])) != kScheme[index]) return "";
    const char* host = resourceName + kSchemeLength;
    const char* end = std::strchr(host, '/');
    std::string server(host, end ? static_cast<std::size_t>(end - host) : std::strlen(host));
    for (char& character : server)
        character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    return server;
}

// The module as VISA names it, normalised: the same module reached by "vxi0::24",
// "VXI::24::INSTR" or an alias gives the same key, since VISA's parsed attributes
// are compared rather than the text. "" when VISA cannot say.
std::string moduleKeyOf(ViSession vi)
{
    ViUInt16 interfaceType = 0;
    ViUInt16 interfaceNumber = 0;
    ViInt16 logicalAddress = 0;
    char resourceName[VI_FIND_BUFLEN] = "";
    if (visa::viGetAttribute(vi, VI_ATTR_INTF_TYPE, &interfaceType) < VI_SUCCESS ||
        visa::viGetAttribute(vi, VI_ATTR_INTF_NUM, &interfaceNumber) < VI_SUCCESS ||
        visa::viGetAttribute(vi, VI_ATTR_VXI_LA, &logicalAddress) < VI_SUCCESS ||
        visa::viGetAttribute(vi, VI_ATTR_RSRC_NAME, resourceName) < VI_SUCCESS)
        return "";
    resourceName[sizeof resourceName - 1] = '\0';
    return serverOfResourceName(resourceName) + "|" + std::to_string(interfaceType) + "|" +
           std::to_string(interfaceNumber) + "|" + std::to_string(logicalAddress);
}

SessionLock::SessionLock(ViSession vi) : state_(stateOf(vi)) { state_->lock.lock(); }

SessionLock::~SessionLock() { state_->lock.unlock(); }

void forgetSessionLock(ViSession vi)
{
    SessionStates& states = sessionStates();
    const std::lock_guard<std::mutex> guard(states.mutex);
    states.bySession.erase(vi);
}

int callsWaitingFor(ViSession vi) { return stateOf(vi)->lock.waiting(); }

ExchangeLock::ExchangeLock(ViSession vi)
{
    const std::shared_ptr<SessionState> state = stateOf(vi);
    std::shared_ptr<TicketLock> moduleLock = moduleLockOf(vi, *state);
    // An exchange inside another on the same module (a step's error check) is part of it.
    if (moduleLock->heldByThisThread()) return;
    moduleLock->lock();
    moduleLock_ = std::move(moduleLock);
    bool locking = false;
    {
        const std::lock_guard<std::mutex> guard(sessionStates().mutex);
        locking = state->exchangeLocking;
    }
    if (!locking) return;
    const ViStatus status = visa::viLock(vi, VI_EXCLUSIVE_LOCK, kExchangeLockTimeoutMs, VI_NULL, VI_NULL);
    if (status < VI_SUCCESS) {
        status_ = status;
        return;
    }
    session_ = vi;
}

ExchangeLock::~ExchangeLock()
{
    if (session_ != 0) visa::viUnlock(session_);
    if (moduleLock_) moduleLock_->unlock();
}

void setExchangeLocking(ViSession vi, bool on)
{
    const std::shared_ptr<SessionState> state = stateOf(vi);
    const std::lock_guard<std::mutex> guard(sessionStates().mutex);
    state->exchangeLocking = on;
}

}  // namespace qdio

extern "C" {

QDIO_API ViStatus qdio_setExchangeLocking(ViSession vi, ViBoolean locking)
{
    const qdio::SessionLock sessionLock(vi);
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    status = qdio_invalidIntegerRange(locking, 0, 1, VI_ERROR_PARAMETER2);
    if (status < VI_SUCCESS) return status;
    qdio::setExchangeLocking(vi, locking == VI_TRUE);
    return VI_SUCCESS;
}

}  // extern "C"
