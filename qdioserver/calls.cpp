// SPDX-License-Identifier: MIT
#include "calls.h"

#include <algorithm>
#include <deque>
#include <unordered_map>

#include "access.h"
#include "remote_wire.h"
#include "trace.h"
#include "viconstants.h"

namespace qdioserver {
namespace {

using qdio::remote::v1::Call;
using qdio::remote::v1::Reply;
using Stream = grpc::ServerAsyncReaderWriter<Reply, Call>;

// The objects a connection holds, with what each was made from.
class ConnectionObjects : public visa::remote::ClientObjects {
public:
    bool owns(ViObject handle) const override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return parentOf_.count(handle) != 0;
    }
    void adopt(ViObject handle, ViObject parent) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (parentOf_.emplace(handle, parent).second) order_.push_back(handle);
    }
    void closed(ViObject handle) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        forgetLocked(handle);
    }
    // What is still open, the newest first: what was made from an object closes
    // before it.
    std::vector<ViObject> takeAll()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<ViObject> open(order_.rbegin(), order_.rend());
        order_.clear();
        parentOf_.clear();
        return open;
    }

private:
    void forgetLocked(ViObject handle)
    {
        if (!parentOf_.erase(handle)) return;
        std::vector<ViObject> children;
        for (const auto& [other, parent] : parentOf_)
            if (parent == handle) children.push_back(other);
        for (ViObject child : children) forgetLocked(child);
        order_.erase(std::remove(order_.begin(), order_.end(), handle), order_.end());
    }

    mutable std::mutex mutex_;
    std::unordered_map<ViObject, ViObject> parentOf_;
    std::vector<ViObject> order_;
};

// What the completion queue hands back: an operation that ended.
class Tag {
public:
    // The tag to ask an operation with. Its release pairs with the acquire in
    // happen(): what this thread did before asking is seen by the thread that
    // takes the operation's end from the queue, as gRPC's queue ensures out of
    // sight of the thread checker.
    void* asked()
    {
        asked_.store(true, std::memory_order_release);
        return this;
    }
    static void happen(void* tag, bool ok)
    {
        Tag* taken = static_cast<Tag*>(tag);
        (void)taken->asked_.load(std::memory_order_acquire);
        taken->happened(ok);
    }

protected:
    virtual void happened(bool ok) = 0;
    ~Tag() = default;

private:
    std::atomic<bool> asked_{false};
};

// Where a call is served.
enum class Route {
    Here,     // it cannot wait
    TryHere,  // here unless the back end finds it must wait, then on a thread of its own
    Waiting,  // on a thread of its own
};

Route routeOf(const Call& call)
{
    if (visa::remote::answersAtOnce(call.function())) return Route::Here;
    const char* name = visa::remote::functionName(call.function());
    const visa::Backend& backend = visa::currentBackend();
    if (!backend.mayWait(name)) return Route::Here;
    return backend.refusesWaits(name) ? Route::TryHere : Route::Waiting;
}

}  // namespace

// One client's stream: its calls read one at a time, its replies written one at a
// time in the order they are ready, its objects closed when the stream ends.
class CallsServer::Connection {
public:
    explicit Connection(CallsServer& server) : server_(server), stream_(&context_)
    {
        server_.connectionBegins();
        auto& service = server_.service_;
        grpc::ServerCompletionQueue* queue = server_.queue_.get();
        void* tag = started_.asked();  // last: this thread reads nothing of the object after it
        service.RequestCalls(&context_, &stream_, queue, queue, tag);
    }
    ~Connection()
    {
        if (servingStream_) server_.streamsChanged(-1);
        server_.connectionEnds();
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

private:
    // An operation of this connection, with the member that goes on when it ends.
    class Step final : public Tag {
    public:
        Step(Connection& connection, void (Connection::*next)(bool)) : connection_(connection), next_(next) {}

    private:
        void happened(bool ok) override { (connection_.*next_)(ok); }

        Connection& connection_;
        void (Connection::*next_)(bool);
    };

    void started(bool ok)
    {
        if (!ok) {  // the server shuts down before a client came
            delete this;
            return;
        }
        server_.acceptNext();
        std::shared_ptr<const Peer> peer;
        const grpc::Status refused = admitPeer(server_.service_.peers(), &context_, &peer);
        server_.streamsChanged(+1);
        servingStream_ = true;
        std::lock_guard<std::mutex> lock(mutex_);
        peer_ = std::move(peer);
        if (!refused.ok()) {
            ended_ = true;
            finishing_ = true;
            stream_.Finish(refused, finished_.asked());
            return;
        }
        stream_.Read(&incoming_, read_.asked());
    }

    void read(bool ok)
    {
        if (!ok) {  // the client closed its side, went away, or the server shuts down
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ended_ = true;
            }
            closeEverything();
            std::lock_guard<std::mutex> lock(mutex_);
            finishWhenDoneLocked();
            return;
        }
        Call call = std::move(incoming_);
        incoming_.Clear();
        const Route route = routeOf(call);
        Reply reply;
        if (route != Route::Waiting && serve(call, reply, route == Route::TryHere)) {
            std::lock_guard<std::mutex> lock(mutex_);
            sendLocked(std::move(reply));
            stream_.Read(&incoming_, read_.asked());
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++waiting_;
            stream_.Read(&incoming_, read_.asked());  // the client's other calls go on meanwhile
        }
        server_.waiting_.run([this, call = std::move(call)] { serveWaiting(call); });
    }

    void serveWaiting(const Call& call)
    {
        Reply reply;
        serve(call, reply, false);
        bool ended;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended = ended_;
        }
        if (ended) closeEverything();  // what the call opened after the stream ended
        std::lock_guard<std::mutex> lock(mutex_);
        --waiting_;
        sendLocked(std::move(reply));
        finishWhenDoneLocked();
    }

    // Serves `call` into `reply`; false, with nothing done, when it must wait and
    // `here` said it may not.
    bool serve(const Call& call, Reply& reply, bool here)
    {
        visa::setTraceClient(peer_->name);
        if (peer_->observer && !observerMayCall(call)) {
            reply.set_id(call.id());
            reply.set_status(VI_ERROR_NPERMISSION);
            return true;
        }
        if (!here) {
            visa::remote::serveCall(visa::currentBackend(), call, reply, objects_);
            return true;
        }
        const visa::RefusingWaits refusing;
        if (visa::remote::serveCall(visa::currentBackend(), call, reply, objects_) != visa::kWouldWait) return true;
        reply.Clear();
        return false;
    }

    void sendLocked(Reply reply)
    {
        if (broken_) return;  // a write failed: the stream is gone
        if (writing_) {
            outbox_.push_back(std::move(reply));
            return;
        }
        writing_ = true;
        outgoing_ = std::move(reply);
        stream_.Write(outgoing_, written_.asked());
    }

    void written(bool ok)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!ok) {
            broken_ = true;
            outbox_.clear();
        }
        if (!outbox_.empty()) {
            outgoing_ = std::move(outbox_.front());
            outbox_.pop_front();
            stream_.Write(outgoing_, written_.asked());
            return;
        }
        writing_ = false;
        finishWhenDoneLocked();
    }

    // The stream ends once the client's side did, every call was answered and
    // every reply written.
    void finishWhenDoneLocked()
    {
        if (!ended_ || waiting_ > 0 || writing_ || finishing_) return;
        finishing_ = true;
        stream_.Finish(grpc::Status::OK, finished_.asked());
    }

    void finished(bool)
    {
        // The thread that asked for the finish may still hold the lock.
        {
            std::lock_guard<std::mutex> lock(mutex_);
        }
        delete this;
    }

    // The client is gone: its sessions close, and their locks go with them.
    void closeEverything()
    {
        for (ViObject handle : objects_.takeAll()) visa::currentBackend().close(handle);
    }

    CallsServer& server_;
    grpc::ServerContext context_;
    Stream stream_;
    bool servingStream_ = false;  // counted in the server's streams
    ConnectionObjects objects_;
    Step started_{*this, &Connection::started};
    Step read_{*this, &Connection::read};
    Step written_{*this, &Connection::written};
    Step finished_{*this, &Connection::finished};
    std::mutex mutex_;                  // what follows, and every operation asked of the stream
    std::shared_ptr<const Peer> peer_;  // set once, before the first read
    Call incoming_;                     // read by the stream's one Read; the thread it ends on takes it
    Reply outgoing_;                    // being written
    std::deque<Reply> outbox_;
    int waiting_ = 0;  // calls on threads of their own
    bool writing_ = false;
    bool ended_ = false;  // no more calls come
    bool broken_ = false;
    bool finishing_ = false;
};

// A connection's hello, answered on the thread that took it.
class CallsServer::Hello {
public:
    explicit Hello(CallsServer& server) : server_(server), responder_(&context_)
    {
        server_.connectionBegins();
        auto& service = server_.service_;
        grpc::ServerCompletionQueue* queue = server_.queue_.get();
        void* tag = started_.asked();  // last: this thread reads nothing of the object after it
        service.RequestHello(&context_, &request_, &responder_, queue, queue, tag);
    }
    ~Hello() { server_.connectionEnds(); }
    Hello(const Hello&) = delete;
    Hello& operator=(const Hello&) = delete;

private:
    class Step final : public Tag {
    public:
        Step(Hello& hello, void (Hello::*next)(bool)) : hello_(hello), next_(next) {}

    private:
        void happened(bool ok) override { (hello_.*next_)(ok); }

        Hello& hello_;
        void (Hello::*next_)(bool);
    };

    void started(bool ok)
    {
        if (!ok) {  // the server shuts down
            delete this;
            return;
        }
        new Hello(server_);
        qdio::remote::v1::HelloReply reply;
        const grpc::Status status = server_.service_.hello(&context_, request_, &reply);
        responder_.Finish(reply, status, finished_.asked());
    }
    void finished(bool) { delete this; }

    CallsServer& server_;
    grpc::ServerContext context_;
    qdio::remote::v1::HelloRequest request_;
    grpc::ServerAsyncResponseWriter<qdio::remote::v1::HelloReply> responder_;
    Step started_{*this, &Hello::started};
    Step finished_{*this, &Hello::finished};
};

WaitingCalls::~WaitingCalls()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void WaitingCalls::run(std::function<void()> call)
{
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(call));
    if (idle_ >= int(queue_.size())) {
        queued_.notify_one();
        return;
    }
    threads_.emplace_back([this] { work(); });
}

void WaitingCalls::work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idle_;
        while (queue_.empty() && !stopping_) queued_.wait(lock);
        --idle_;
        if (queue_.empty()) return;
        std::function<void()> call = std::move(queue_.front());
        queue_.erase(queue_.begin());
        lock.unlock();
        call();
        lock.lock();
    }
}

CallsServer::CallsServer(VisaService& service, std::unique_ptr<grpc::ServerCompletionQueue> queue)
    : service_(service), queue_(std::move(queue))
{
}

CallsServer::~CallsServer() { stop(); }

void CallsServer::start(unsigned threads)
{
    new Hello(*this);
    acceptNext();
    threadCount_ = threads;
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this, i] { take(i); });
}

void CallsServer::take(unsigned index)
{
    void* tag = nullptr;
    bool ok = false;
    for (;;) {
        if (index >= takersWanted_.load(std::memory_order_relaxed)) {
            std::unique_lock<std::mutex> lock(connectionsMutex_);
            while (index >= takersWanted_.load() && !stopping_) connectionsChanged_.wait(lock);
        }
        // A thread no longer wanted sees it at its next event, or soon after.
        const auto lookAgain = std::chrono::system_clock::now() + std::chrono::milliseconds(200);
        switch (queue_->AsyncNext(&tag, &ok, lookAgain)) {
        case grpc::CompletionQueue::SHUTDOWN: return;
        case grpc::CompletionQueue::GOT_EVENT: Tag::happen(tag, ok); break;
        case grpc::CompletionQueue::TIMEOUT: break;
        }
    }
}

void CallsServer::streamsChanged(int change)
{
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    streams_ += change;
    const unsigned wanted = std::min(threadCount_, 1 + unsigned(streams_) / kStreamsPerThread);
    if (wanted > takersWanted_.exchange(wanted)) connectionsChanged_.notify_all();
}

void CallsServer::stop()
{
    if (threads_.empty()) return;
    {
        // Every stream ended with the server's Shutdown; the last of them, and the
        // stream and hello that waited for a client, go as their operations drain.
        std::unique_lock<std::mutex> lock(connectionsMutex_);
        while (connections_ > 0) connectionsChanged_.wait(lock);
        stopping_ = true;
    }
    connectionsChanged_.notify_all();  // the threads not wanted see the end too
    queue_->Shutdown();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
}

void CallsServer::acceptNext() { new Connection(*this); }

void CallsServer::connectionBegins()
{
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    ++connections_;
}

void CallsServer::connectionEnds()
{
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    if (--connections_ == 0) connectionsChanged_.notify_all();  // stop() may wait for it
}

}  // namespace qdioserver
