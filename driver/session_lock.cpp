// One lock per instrument session, so that each public function's exchange with
// the module is atomic on its session while other sessions run in parallel.
#include <map>
#include <memory>
#include <mutex>

#include "qdio_internal.h"

namespace qdio {
namespace {

struct SessionLocks {
    std::mutex mutex;  // guards the map only, never held while a session's lock is
    std::map<ViSession, std::shared_ptr<std::recursive_mutex>> bySession;
};

SessionLocks& sessionLocks()
{
    static SessionLocks* locks = new SessionLocks;  // never destroyed: usable from atexit
    return *locks;
}

std::shared_ptr<std::recursive_mutex> lockOf(ViSession vi)
{
    SessionLocks& locks = sessionLocks();
    const std::lock_guard<std::mutex> guard(locks.mutex);
    std::shared_ptr<std::recursive_mutex>& lock = locks.bySession[vi];
    if (!lock) lock = std::make_shared<std::recursive_mutex>();
    return lock;
}

}  // namespace

SessionLock::SessionLock(ViSession vi) : lock_(lockOf(vi)) { lock_->lock(); }

SessionLock::~SessionLock() { lock_->unlock(); }

void forgetSessionLock(ViSession vi)
{
    SessionLocks& locks = sessionLocks();
    const std::lock_guard<std::mutex> guard(locks.mutex);
    locks.bySession.erase(vi);
}

}  // namespace qdio
