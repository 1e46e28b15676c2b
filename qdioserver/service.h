// SPDX-License-Identifier: MIT
// The VISA service: the protocol of visa_remote.proto served on one back end for
// every client. Each connection's objects are its own; on the back end the
// connections share what it serves (one chassis, its locks and its events).
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "access.h"
#include "backend.h"
#include "visa_remote.grpc.pb.h"

namespace qdioserver {

// Who is at the other end of a connection, from the socket's credentials.
struct Peer {
    pid_t pid = 0;
    uid_t uid = 0;
    bool allowed = false;   // the server's own user, or a TCP client let in
    bool observer = false;  // a TCP client with an observer's token
    std::string name;       // "pid 1234" or "192.0.2.7:50312", as the trace and the messages show it
};

// The peers of the connections handed to gRPC, by the name gRPC gives them.
class PeerTable {
public:
    void add(int fd, Peer peer);
    // The peer of a call's context (gRPC names a connection made from a descriptor
    // "fd:N"); nullptr for a connection not made by our listener.
    std::shared_ptr<const Peer> find(const std::string& grpcPeer) const;
    // The tokens TCP clients present; nullptr (the default) when they need none,
    // on an insecure loopback address. Set before serving.
    void setTokens(const TokenTable* tokens) { tokens_ = tokens; }
    const TokenTable* tokens() const { return tokens_; }

private:
    const TokenTable* tokens_ = nullptr;
    mutable std::mutex mutex_;
    std::map<int, std::shared_ptr<const Peer>> byDescriptor_;
};

// OK with the peer of a call's context when it may be served: a connection the
// listener accepted, of the server's own user, or a TCP client with a token of the
// token file (an observer's included).
grpc::Status admitPeer(const PeerTable& peers, grpc::ServerContext* context, std::shared_ptr<const Peer>* peer);
// The same, for what changes the chassis: an observer is refused.
grpc::Status admitController(const PeerTable& peers, grpc::ServerContext* context, std::shared_ptr<const Peer>* peer);

struct ServiceSettings {
    std::string version;  // of the server
    std::string backEnd;  // what the clients are told it serves
};

// Served by a CallsServer (calls.h) on a completion queue of its own: no thread
// of gRPC's own serves it.
class VisaService final : public qdio::remote::v1::Visa::AsyncService {
public:
    VisaService(ServiceSettings settings, const PeerTable& peers);

    // The answer to a connection's hello.
    grpc::Status hello(grpc::ServerContext* context, const qdio::remote::v1::HelloRequest& request,
                       qdio::remote::v1::HelloReply* reply) const;

    const PeerTable& peers() const { return peers_; }

private:
    const ServiceSettings settings_;
    const PeerTable& peers_;
};

}  // namespace qdioserver
