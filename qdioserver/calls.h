// SPDX-License-Identifier: MIT
// The streams of calls, one per connection, served on a completion queue by a few
// threads of the server's own. The thread that takes a call from the queue serves
// it itself when it cannot wait, so that the common call costs no hand-over to
// another thread; a call that must wait (a viRead with no reply yet, viWaitOnEvent,
// viLock, or any call of a back end that cannot tell) goes to a thread of its own,
// and the stream is read on meanwhile.
#pragma once

#include <grpcpp/grpcpp.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "service.h"

namespace qdioserver {

// Threads for the calls that wait: an idle one takes the next, and one more is
// started when none is idle, so no waiting call holds up another.
class WaitingCalls {
public:
    WaitingCalls() = default;
    ~WaitingCalls();  // after every call it was given has returned
    WaitingCalls(const WaitingCalls&) = delete;
    WaitingCalls& operator=(const WaitingCalls&) = delete;

    void run(std::function<void()> call);

private:
    void work();

    std::mutex mutex_;
    std::condition_variable queued_;
    std::vector<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    int idle_ = 0;
    bool stopping_ = false;
};

class CallsServer {
public:
    // `queue` is the builder's, added before it built the server.
    CallsServer(VisaService& service, std::unique_ptr<grpc::ServerCompletionQueue> queue);
    ~CallsServer();  // stop() first
    CallsServer(const CallsServer&) = delete;
    CallsServer& operator=(const CallsServer&) = delete;

    // Takes connections and serves their calls on up to `threads` threads, until stop().
    void start(unsigned threads);
    // After the server's Shutdown, which has ended every stream: the threads end.
    void stop();

private:
    class Connection;
    class Hello;
    void acceptNext();
    void connectionBegins();
    void connectionEnds();
    // Thread `index` takes what the queue hands out while the clients need it.
    void take(unsigned index);
    void streamsChanged(int change);

    // Each thread waiting on the queue beyond the first costs every call a wake-up
    // of one (gRPC hands the polling over to another waiting thread at each event):
    // a few clients are served by one thread, more by more.
    static constexpr unsigned kStreamsPerThread = 16;

    VisaService& service_;
    std::unique_ptr<grpc::ServerCompletionQueue> queue_;
    WaitingCalls waiting_;
    std::vector<std::thread> threads_;
    std::mutex connectionsMutex_;
    std::condition_variable connectionsChanged_;
    int connections_ = 0;  // streams and hellos not yet ended (one of each waits for a client)
    int streams_ = 0;      // streams being served
    bool stopping_ = false;
    unsigned threadCount_ = 0;
    std::atomic<unsigned> takersWanted_{1};
};

}  // namespace qdioserver
