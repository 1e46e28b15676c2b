// SPDX-License-Identifier: MIT
// One stream per connection carries its calls. The thread that reads a call serves
// it itself, after waking (or starting) another thread to read on: a call that
// waits (an infinite viRead, viWaitOnEvent or viLock) never holds up the calls of
// the client's other threads, and a lone caller's call is served without a hand-over.
#include "service.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <condition_variable>
#include <thread>
#include <unordered_map>
#include <vector>

#include "remote_address.h"
#include "remote_wire.h"
#include "trace.h"
#include "viconstants.h"

namespace qdioserver {
namespace {

using qdio::remote::v1::Call;
using qdio::remote::v1::Reply;
using Stream = grpc::ServerReaderWriter<Reply, Call>;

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

// The threads serving one connection's stream, reading in turn.
class StreamServer {
public:
    StreamServer(Stream& stream, const Peer& peer) : stream_(stream), peer_(peer) {}

    // Runs on gRPC's thread until the stream ends and every call is done.
    void run()
    {
        serveInTurn();
        std::vector<std::thread> helpers;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            helpers.swap(helpers_);
        }
        for (std::thread& helper : helpers) helper.join();
        closeEverything();  // what a call still running at the end opened
    }

private:
    // Waits its turn to read, reads a call, lets another thread read on, serves the
    // call; until the stream ends.
    void serveInTurn()
    {
        visa::setTraceClient(peer_.name);
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ++idle_;
            while (reading_ && !ended_) changed_.wait(lock);
            --idle_;
            if (ended_) return;
            reading_ = true;
            lock.unlock();
            Call call;
            const bool ok = stream_.Read(&call);
            lock.lock();
            reading_ = false;
            if (!ok) {
                ended_ = true;
                changed_.notify_all();
                lock.unlock();
                closeEverything();
                return;
            }
            // A call that cannot wait (by its kind, or as the back end knows) is
            // served before the stream is read again: a hand-over to another thread
            // would cost more than the call. One that may wait lets another thread
            // read on first.
            const bool atOnce = visa::remote::answersAtOnce(call.function()) ||
                                !visa::currentBackend().mayWait(visa::remote::functionName(call.function()));
            if (atOnce)
                reading_ = true;
            else if (idle_ > 0)
                changed_.notify_one();
            else
                helpers_.emplace_back([this] { serveInTurn(); });
            lock.unlock();
            Reply reply;
            if (peer_.observer && !observerMayCall(call)) {
                reply.set_id(call.id());
                reply.set_status(VI_ERROR_NPERMISSION);
            } else {
                visa::remote::serveCall(visa::currentBackend(), call, reply, objects_);
            }
            {
                std::lock_guard<std::mutex> writing(writeMutex_);
                stream_.Write(reply);
            }
            lock.lock();
            if (atOnce) reading_ = false;  // this thread reads on, or waits its turn
        }
    }

    // The client is gone: its sessions close, and their locks go with them.
    void closeEverything()
    {
        for (ViObject handle : objects_.takeAll()) visa::currentBackend().close(handle);
    }

    Stream& stream_;
    const Peer& peer_;
    ConnectionObjects objects_;
    std::mutex writeMutex_;  // one Write at a time
    std::mutex mutex_;       // what follows
    std::condition_variable changed_;
    bool reading_ = false;
    bool ended_ = false;
    int idle_ = 0;
    std::vector<std::thread> helpers_;
};

}  // namespace

void PeerTable::add(int fd, Peer peer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    byDescriptor_[fd] = std::make_shared<const Peer>(std::move(peer));
}

std::shared_ptr<const Peer> PeerTable::find(const std::string& grpcPeer) const
{
    constexpr char kPrefix[] = "fd:";
    if (grpcPeer.rfind(kPrefix, 0) != 0) return nullptr;
    int fd = -1;
    try {
        fd = std::stoi(grpcPeer.substr(sizeof kPrefix - 1));
    } catch (...) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = byDescriptor_.find(fd);
    return found != byDescriptor_.end() ? found->second : nullptr;
}

VisaService::VisaService(ServiceSettings settings, const PeerTable& peers)
    : settings_(std::move(settings)), peers_(peers)
{
}

namespace {

// "ipv4:192.0.2.7:50312" or "ipv6:[::1]:50312" as "192.0.2.7:50312"; the address
// of a TCP peer, or "" for another kind.
std::string tcpPeerAddress(const std::string& grpcPeer)
{
    for (const char* scheme : {"ipv4:", "ipv6:"})
        if (grpcPeer.rfind(scheme, 0) == 0) return grpcPeer.substr(5);
    return "";
}

}  // namespace

namespace {

// A TCP client is served with a token of the token file (any, when the server
// was told TCP needs none): its role says whether it may control or observe.
grpc::Status admitTcp(const PeerTable& peers, grpc::ServerContext* context, const std::string& address,
                      std::shared_ptr<const Peer>* peer)
{
    Peer tcp;
    tcp.name = address;
    tcp.allowed = true;
    if (const TokenTable* tokens = peers.tokens()) {
        const auto& metadata = context->client_metadata();
        const auto presented = metadata.find(visa::remote::kTokenMetadata);
        const std::string token = presented == metadata.end()
                                      ? ""
                                      : std::string(presented->second.data(), presented->second.size());
        const Role role = tokens->roleOf(token);
        if (role == Role::None) {
            const char* reason = token.empty() ? "no token presented" : "a token the server does not know";
            std::fprintf(stderr, "qdioserver: refused %s: %s\n", address.c_str(), reason);
            return {grpc::StatusCode::PERMISSION_DENIED, std::string("the server refused this client: ") + reason};
        }
        tcp.observer = role == Role::Observe;
    }
    *peer = std::make_shared<const Peer>(std::move(tcp));
    return grpc::Status::OK;
}

}  // namespace

grpc::Status VisaService::admit(grpc::ServerContext* context, std::shared_ptr<const Peer>* peer) const
{
    return admitPeer(peers_, context, peer);
}

grpc::Status admitPeer(const PeerTable& peers, grpc::ServerContext* context, std::shared_ptr<const Peer>* peer)
{
    const std::string grpcPeer = context->peer();
    if (const std::string address = tcpPeerAddress(grpcPeer); !address.empty())
        return admitTcp(peers, context, address, peer);
    *peer = peers.find(grpcPeer);
    if (!*peer) return {grpc::StatusCode::PERMISSION_DENIED, "a connection the server did not accept itself"};
    if (!(*peer)->allowed)
        return {grpc::StatusCode::PERMISSION_DENIED, "the server serves its own user (uid " +
                                                         std::to_string(getuid()) + ") only, not uid " +
                                                         std::to_string((*peer)->uid)};
    return grpc::Status::OK;
}

grpc::Status admitController(const PeerTable& peers, grpc::ServerContext* context, std::shared_ptr<const Peer>* peer)
{
    if (grpc::Status refused = admitPeer(peers, context, peer); !refused.ok()) return refused;
    if ((*peer)->observer)
        return {grpc::StatusCode::PERMISSION_DENIED, "an observer's token: this needs a control token"};
    return grpc::Status::OK;
}

grpc::Status VisaService::Hello(grpc::ServerContext* context, const qdio::remote::v1::HelloRequest* request,
                                qdio::remote::v1::HelloReply* reply)
{
    std::shared_ptr<const Peer> peer;
    if (grpc::Status refused = admit(context, &peer); !refused.ok()) return refused;
    reply->set_protocol_version(visa::remote::kProtocolVersion);
    reply->set_server_version(settings_.version);
    reply->set_back_end(settings_.backEnd);
    reply->set_max_message_bytes(visa::remote::kMaxMessageBytes);
    reply->set_client(peer->name);
    if (request->protocol_version() != visa::remote::kProtocolVersion)
        return {grpc::StatusCode::FAILED_PRECONDITION,
                "the client speaks protocol version " + std::to_string(request->protocol_version()) +
                    ", this server version " + std::to_string(visa::remote::kProtocolVersion)};
    return grpc::Status::OK;
}

grpc::Status VisaService::Calls(grpc::ServerContext* context, Stream* stream)
{
    std::shared_ptr<const Peer> peer;
    if (grpc::Status refused = admit(context, &peer); !refused.ok()) return refused;
    StreamServer(*stream, *peer).run();
    return grpc::Status::OK;
}

}  // namespace qdioserver
