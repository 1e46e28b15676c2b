// SPDX-License-Identifier: MIT
// Who may be served, and the hello of a connection.
#include "service.h"

#include <unistd.h>

#include <cstdio>

#include "remote_address.h"
#include "remote_wire.h"

namespace qdioserver {

// Decides which clients are served and answers their hello. The table ties each accepted
// descriptor to a Peer, and gRPC's name for a connection leads a call back to it. admitPeer sends
// TCP clients to the token check and looks the others up in the table; admitController adds the
// demand that the peer is no observer. The mutex guards the descriptor map, while the Peers
// themselves are constant and shared, so a caller can keep using one after the lock is released.
void PeerTable::add(int fd, Peer peer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    byDescriptor_[fd] = std::make_shared<const Peer>(std::move(peer));
}

std::shared_ptr<const Peer> PeerTable::find(const std::string& grpcPeer) const
{
    constexpr char kPrefix[] = "fd:";
    // rfind with position 0 tests the start of the name only.
    if (grpcPeer.rfind(kPrefix, 0) != 0) return nullptr;
    int fd = -1;
    try {
        // sizeof counts the terminator, so the offset is 3 and "fd:12" gives 12. stoi throws when
        // no number follows or it does not fit an int; both count as an unknown peer.
        fd = std::stoi(grpcPeer.substr(sizeof kPrefix - 1));
    } catch (...) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = byDescriptor_.find(fd);
    return found != byDescriptor_.end() ? found->second : nullptr;
}

// Only a reference to the table is kept, so the table must outlive the service.
VisaService::VisaService(ServiceSettings settings, const PeerTable& peers)
    : settings_(std::move(settings)), peers_(peers)
{
}

namespace {

// "ipv4:192.0.2.7:50312" or "ipv6:[::1]:50312" as "192.0.2.7:50312"; the address
// of a TCP peer, or "" for another kind.
std::string tcpPeerAddress(const std::string& grpcPeer)
{
    // Both schemes are five characters long, hence the single offset: "ipv6:[::1]:50312" becomes
    // "[::1]:50312".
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
    // With no token table the block is skipped and observer stays false, so such a client may also
    // control.
    if (const TokenTable* tokens = peers.tokens()) {
        const auto& metadata = context->client_metadata();
        const auto presented = metadata.find(visa::remote::kTokenMetadata);
        // The metadata value is a view that need not end in a zero byte, so it is copied by its
        // length. A missing entry becomes an empty token, which also picks the wording of the
        // refusal below.
        const std::string token = presented == metadata.end()
                                      ? ""
                                      : std::string(presented->second.data(), presented->second.size());
        const Role role = tokens->roleOf(token);
        if (role == Role::None) {
            const char* reason = token.empty() ? "no token presented" : "a token the server does not know";
            std::fprintf(stderr, "qdioserver: refused %s: %s\n", address.c_str(), reason);
            return {grpc::StatusCode::PERMISSION_DENIED, std::string("the server refused this client: ") + reason};
        }
        // None was refused above, so any role other than Observe may control.
        tcp.observer = role == Role::Observe;
    }
    *peer = std::make_shared<const Peer>(std::move(tcp));
    return grpc::Status::OK;
}

}  // namespace

grpc::Status admitPeer(const PeerTable& peers, grpc::ServerContext* context, std::shared_ptr<const Peer>* peer)
{
    const std::string grpcPeer = context->peer();
    // TCP comes first because the table knows only "fd:" names and would turn each of these
    // clients away.
    if (const std::string address = tcpPeerAddress(grpcPeer); !address.empty())
        return admitTcp(peers, context, address, peer);
    *peer = peers.find(grpcPeer);
    if (!*peer) return {grpc::StatusCode::PERMISSION_DENIED, "a connection the server did not accept itself"};
    // The peer is known here but not allowed; its uid goes into the message so that the user sees
    // which account was refused.
    if (!(*peer)->allowed)
        return {grpc::StatusCode::PERMISSION_DENIED, "the server serves its own user (uid " +
                                                         std::to_string(getuid()) + ") only, not uid " +
                                                         std::to_string((*peer)->uid)};
    return grpc::Status::OK;
}

grpc::Status admitController(const PeerTable& peers, grpc::ServerContext* context, std::shared_ptr<const Peer>* peer)
{
    // admitPeer must succeed first: only then is *peer certain to be set for the observer test.
    if (grpc::Status refused = admitPeer(peers, context, peer); !refused.ok()) return refused;
    if ((*peer)->observer)
        return {grpc::StatusCode::PERMISSION_DENIED, "an observer's token: this needs a control token"};
    return grpc::Status::OK;
}

grpc::Status VisaService::hello(grpc::ServerContext* context, const qdio::remote::v1::HelloRequest& request,
                                qdio::remote::v1::HelloReply* reply) const
{
    std::shared_ptr<const Peer> peer;
    // Admission comes before the reply is filled, so a refused client gets neither the version nor
    // the back end in it.
    if (grpc::Status refused = admitPeer(peers_, context, &peer); !refused.ok()) return refused;
    reply->set_protocol_version(visa::remote::kProtocolVersion);
    reply->set_server_version(settings_.version);
    reply->set_back_end(settings_.backEnd);
    reply->set_max_message_bytes(visa::remote::kMaxMessageBytes);
    reply->set_client(peer->name);
    // The versions must be equal; an older client is refused just like a newer one, with both
    // numbers in the message.
    if (request.protocol_version() != visa::remote::kProtocolVersion)
        return {grpc::StatusCode::FAILED_PRECONDITION,
                "the client speaks protocol version " + std::to_string(request.protocol_version()) +
                    ", this server version " + std::to_string(visa::remote::kProtocolVersion)};
    return grpc::Status::OK;
}

}  // namespace qdioserver
