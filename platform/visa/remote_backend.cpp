// SPDX-License-Identifier: MIT
// The client of the remote protocol. A connection is one gRPC channel and one
// bidirectional stream of calls and replies. A thread that makes a call writes it
// and then reads the stream itself when no other thread is reading, handing the
// replies of other threads' calls to them; so a lone caller's round trip costs no
// hand-over between threads. Handles are the client's own, each mapped to its
// connection and the server's handle: a server that restarts hands out the same
// numbers again, and a session of the old connection must still answer
// VI_ERROR_CONN_LOST rather than reach an object of the new one.
#include "remote_backend.h"

#include <absl/synchronization/mutex.h>
#include <grpcpp/grpcpp.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "remote_address.h"
#include "remote_wire.h"
#include "visa_remote.grpc.pb.h"

namespace visa {
namespace {

using namespace qdio::remote::v1;
using Clock = std::chrono::steady_clock;

// Beyond the timeout a call names (or its session has), the time a reply may take
// before the client gives the connection up. Generous: a server under load is
// slow, not gone; a gone one is seen at once by the socket or within two seconds
// by the keepalive.
constexpr auto kReplyMargin = std::chrono::seconds(5);
constexpr auto kHelloDeadline = std::chrono::seconds(3);
constexpr int kKeepaliveMs = 1000;
// How often an idle connection looks at its socket: well within the second the
// server gives a keepalive ping to be answered.
constexpr auto kIdlePollPeriod = std::chrono::milliseconds(100);
constexpr ViUInt32 kDefaultSessionTimeout = 2000;
// The rows whose names may be visa:// names, by their wire numbers.
constexpr std::uint32_t wireOf(std::string_view name)
{
#define QD_WIRE_OF(viName, method, need, wire, ...) \
    if (name == #viName) return wire;
    QD_VISA_FUNCTIONS(QD_WIRE_OF)
#undef QD_WIRE_OF
    return 0;
}
constexpr std::uint32_t kOpenDefaultRMWire = wireOf("viOpenDefaultRM"), kFindWire = wireOf("viFindRsrc"),
                        kFindNextWire = wireOf("viFindNext"), kOpenWire = wireOf("viOpen");
constexpr char kSystemTrustStore[] = "/etc/ssl/certs/ca-certificates.crt";

std::string grpcProblem(const grpc::Status& status)
{
    return status.error_message().empty() ? "gRPC status " + std::to_string(int(status.error_code()))
                                          : status.error_message();
}

std::string fileText(const std::string& path, std::string* error)
{
    std::ifstream file(path);
    if (!file) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return "";
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

// Where the channel of an address goes and how: a Unix socket as it is; TCP with
// TLS, the server's certificate checked against QDIO_SERVER_CA or the system's
// trust store and its host name, and the client's token; or, to a loopback
// address with QDIO_SERVER_INSECURE=1, neither. A token that cannot be read is no
// failure here (a server may need none), but `tokenProblem` says why there is none.
bool channelFor(const std::string& address, std::string* target,
                std::shared_ptr<grpc::ChannelCredentials>* credentials, std::string* token,
                std::string* tokenProblem, std::string* problem)
{
    if (remote::isUnixAddress(address)) {
        std::string path;
        if (!remote::unixSocketPath(address, &path, problem)) return false;
        *target = "unix:" + path;
        *credentials = grpc::InsecureChannelCredentials();
        return true;
    }
    remote::TcpAddress tcp;
    if (!remote::tcpAddress(address, &tcp, problem)) return false;
    *target = tcp.text();
    const char* insecure = std::getenv("QDIO_SERVER_INSECURE");
    if (insecure && std::string(insecure) == "1") {
        if (!tcp.loopback) {
            *problem = "QDIO_SERVER_INSECURE=1 is for a loopback address only, not " + tcp.text();
            return false;
        }
        *credentials = grpc::InsecureChannelCredentials();
        return true;
    }
    const char* authority = std::getenv("QDIO_SERVER_CA");
    grpc::SslCredentialsOptions tls;
    tls.pem_root_certs = fileText(authority && *authority ? authority : kSystemTrustStore, problem);
    if (tls.pem_root_certs.empty()) {
        if (problem->empty())
            *problem = "no certificates in " + std::string(authority ? authority : kSystemTrustStore);
        *problem = "cannot check the server at " + tcp.text() + ": " + *problem;
        return false;
    }
    *credentials = grpc::SslCredentials(tls);
    remote::readClientToken(remote::clientTokenPath(), token, tokenProblem);
    return true;
}

namespace {

class Connection {
public:
    Connection() : pid_(getpid()) {}
    ~Connection()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        deadlineChanged_.notify_one();
        if (watchdog_.joinable()) watchdog_.join();
        idlePoller_.Shutdown();
        void* tag = nullptr;
        bool ok = false;
        while (idlePoller_.Next(&tag, &ok)) {
        }
        if (context_) context_->TryCancel();
        if (stream_) {
            std::lock_guard<std::mutex> writing(writeMutex_);
            stream_->WritesDone();
            (void)stream_->Finish();
        }
    }

    // Connects and says hello; nullptr with the reason and the status to answer.
    static std::shared_ptr<Connection> open(const std::string& address, const std::string& clientName,
                                            std::string* problem, ViStatus* status, HelloReply* hello)
    {
        std::string target, token, tokenProblem;
        std::shared_ptr<grpc::ChannelCredentials> credentials;
        if (!channelFor(address, &target, &credentials, &token, &tokenProblem, problem)) {
            *status = VI_ERROR_SYSTEM_ERROR;
            return nullptr;
        }
        grpc::ChannelArguments arguments;
        arguments.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, kKeepaliveMs);
        arguments.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, kKeepaliveMs);
        arguments.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
        arguments.SetInt(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);
        // A call is never made twice: no retries, transparent or configured.
        arguments.SetInt(GRPC_ARG_ENABLE_RETRIES, 0);
        arguments.SetInt(GRPC_ARG_MAX_RECEIVE_MESSAGE_LENGTH, int(remote::kMaxMessageBytes));
        // A channel of its own, never one shared with an earlier, lost connection.
        arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
        // A forked child holds a copy of its parent's connection that it must never
        // touch, not even to destroy it: its locks and condition may be held by
        // threads that do not exist in the child. It is left as it is.
        std::shared_ptr<Connection> connection(new Connection, [](Connection* made) {
            if (made->pid_ == getpid()) delete made;
        });
        connection->channel_ = grpc::CreateCustomChannel(target, credentials, arguments);
        connection->stub_ = Visa::NewStub(connection->channel_);

        grpc::ClientContext helloContext;
        helloContext.set_deadline(std::chrono::system_clock::now() + kHelloDeadline);
        if (!token.empty()) helloContext.AddMetadata(remote::kTokenMetadata, token);
        HelloRequest request;
        request.set_protocol_version(remote::kProtocolVersion);
        request.set_client_name(clientName);
        const grpc::Status said = connection->stub_->Hello(&helloContext, request, hello);
        if (!said.ok()) {
            const bool refused = said.error_code() == grpc::StatusCode::PERMISSION_DENIED ||
                                 said.error_code() == grpc::StatusCode::UNAUTHENTICATED;
            *status = refused ? VI_ERROR_NPERMISSION : VI_ERROR_SYSTEM_ERROR;
            *problem = "cannot use the server at " + address + ": " + grpcProblem(said);
            if (*status == VI_ERROR_NPERMISSION && !tokenProblem.empty()) *problem += " (" + tokenProblem + ")";
            return nullptr;
        }
        if (hello->protocol_version() != remote::kProtocolVersion) {
            *status = VI_ERROR_SYSTEM_ERROR;
            *problem = "the server at " + address + " speaks protocol version " +
                       std::to_string(hello->protocol_version()) + ", this client version " +
                       std::to_string(remote::kProtocolVersion);
            return nullptr;
        }
        connection->context_ = std::make_unique<grpc::ClientContext>();
        if (!token.empty()) connection->context_->AddMetadata(remote::kTokenMetadata, token);
        connection->stream_ = connection->stub_->Calls(connection->context_.get());
        connection->watchdog_ = std::thread([raw = connection.get()] { raw->watchDeadlines(); });
        return connection;
    }

    // Never locks: in a forked child the parent's lock may be held for ever.
    bool usable() const { return pid_ == getpid() && !lost_.load(); }

    // Sends `call` and waits for its reply, until `deadline` (none: Clock::time_point::max()).
    // False when the connection is lost, before or while waiting.
    bool exchange(Call& call, Reply* reply, Clock::time_point deadline)
    {
        Pending pending;
        pending.deadline = deadline;
        bool earlierDeadline;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (lost_) return false;
            call.set_id(nextId_++);
            pending_[call.id()] = &pending;
            earlierDeadline = deadline < watchedDeadline_;
        }
        // The watchdog is woken only when it must wake earlier than it meant to.
        if (earlierDeadline) deadlineChanged_.notify_one();
        bool written;
        {
            std::lock_guard<std::mutex> writing(writeMutex_);
            written = stream_->Write(call);
        }
        std::unique_lock<std::mutex> lock(mutex_);
        if (!written) loseLocked();
        while (!pending.done && !lost_) {
            if (!reading_) {
                readRepliesLocked(lock, pending);
            } else {
                changed_.wait(lock);
            }
        }
        pending_.erase(call.id());
        if (!pending.done) return false;
        *reply = std::move(pending.reply);
        return true;
    }

private:
    struct Pending {
        Clock::time_point deadline;
        bool done = false;
        Reply reply;
    };

    // This thread reads until its own reply came or the stream ends; others' replies
    // go to them. Called and returns with the lock held.
    void readRepliesLocked(std::unique_lock<std::mutex>& lock, Pending& mine)
    {
        reading_ = true;
        while (!mine.done && !lost_) {
            lock.unlock();
            Reply reply;
            const bool ok = stream_->Read(&reply);
            lock.lock();
            if (!ok) {
                loseLocked();
                break;
            }
            auto waiting = pending_.find(reply.id());
            if (waiting == pending_.end()) continue;  // not a call of ours: ignored
            waiting->second->reply = std::move(reply);
            waiting->second->done = true;
            if (waiting->second != &mine) changed_.notify_all();
        }
        reading_ = false;
        changed_.notify_all();  // another waiting thread takes over the reading
    }

    void loseLocked()
    {
        if (lost_) return;
        lost_ = true;
        if (context_) context_->TryCancel();  // a thread blocked in Read returns
        changed_.notify_all();
        deadlineChanged_.notify_one();
    }

    // A call whose reply is later than its deadline gives the connection up: the
    // server may still be doing it, and the call must not count twice or late.
    // Between calls it keeps the connection answering: gRPC reads a socket only
    // while some thread polls, and unread, the server's keepalive pings would go
    // unanswered and it would drop a client that merely paused.
    void watchDeadlines()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!closing_ && !lost_) {
            Clock::time_point earliest = Clock::time_point::max();
            for (const auto& [id, pending] : pending_) earliest = std::min(earliest, pending->deadline);
            const Clock::time_point now = Clock::now();
            if (now >= earliest) {
                loseLocked();
                break;
            }
            watchedDeadline_ = std::min(earliest, now + kIdlePollPeriod);
            if (deadlineChanged_.wait_until(lock, watchedDeadline_) == std::cv_status::timeout && !reading_ &&
                !closing_ && !lost_) {
                lock.unlock();
                pollOnce();
                lock.lock();
            }
        }
    }

    // One look at the connection's socket without waiting, which answers the pings
    // that came. The socket is polled through a queue that watches the channel's
    // state (a watch is what ties a queue to the channel); the watch is renewed
    // each time it ends, and ends by itself soon, so that closing waits little.
    void pollOnce()
    {
        void* tag = nullptr;
        bool ok = false;
        if (!watching_) {
            channel_->NotifyOnStateChange(channel_->GetState(false),
                                          std::chrono::system_clock::now() + kIdlePollPeriod * 2, &idlePoller_,
                                          &watching_);
            watching_ = true;
        }
        if (idlePoller_.AsyncNext(&tag, &ok, std::chrono::system_clock::now()) == grpc::CompletionQueue::GOT_EVENT)
            watching_ = false;
    }

    const pid_t pid_;
    grpc::CompletionQueue idlePoller_;  // of the idle watchdog's pollOnce alone
    bool watching_ = false;
    std::shared_ptr<grpc::Channel> channel_;
    std::unique_ptr<Visa::Stub> stub_;
    std::unique_ptr<grpc::ClientContext> context_;
    std::unique_ptr<grpc::ClientReaderWriter<Call, Reply>> stream_;
    std::thread watchdog_;
    std::mutex writeMutex_;                    // one Write at a time
    std::mutex mutex_;                         // what follows
    std::condition_variable changed_;          // a reply came, the reader changed, the connection was lost
    std::condition_variable deadlineChanged_;  // the watchdog's alone
    Clock::time_point watchedDeadline_ = Clock::time_point::min();  // until when the watchdog sleeps
    std::map<std::uint64_t, Pending*> pending_;
    std::uint64_t nextId_ = 1;
    bool reading_ = false;
    std::atomic<bool> lost_{false};  // changed under mutex_, read without it
    bool closing_ = false;
};

struct HandleEntry {
    std::shared_ptr<Connection> connection;
    std::uint64_t serverHandle = 0;
    ViObject parent = 0;
    ViUInt32 timeout = kDefaultSessionTimeout;
};

}  // namespace

class RemoteBackend::Impl {
public:
    Impl(const std::string& address, const std::string& clientName)
        : address_(remote::chosenAddress(address)), clientName_(clientName)
    {
    }

    // The connection a call goes on, and the timeout that bounds it. A call on no
    // object (viOpenDefaultRM) uses the open connection or makes one.
    ViStatus route(ViObject target, bool actsOnObject, std::shared_ptr<Connection>* connection, ViUInt32* timeout)
    {
        *timeout = kDefaultSessionTimeout;
        if (!actsOnObject) return connect(connection);
        std::lock_guard<std::mutex> lock(mutex_);
        if (target == 0) {
            if (!current_ || !current_->usable()) return VI_ERROR_INV_OBJECT;
            *connection = current_;
            return VI_SUCCESS;
        }
        auto found = handles_.find(target);
        if (found == handles_.end()) return VI_ERROR_INV_OBJECT;
        if (!found->second.connection->usable()) return VI_ERROR_CONN_LOST;
        *connection = found->second.connection;
        *timeout = found->second.timeout;
        return VI_SUCCESS;
    }

    ViStatus connect(std::shared_ptr<Connection>* connection)
    {
        std::lock_guard<std::mutex> connecting(connectMutex_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (current_ && current_->usable()) {
                *connection = current_;
                return VI_SUCCESS;
            }
        }
        std::string problem;
        ViStatus status = VI_ERROR_SYSTEM_ERROR;
        HelloReply hello;
        std::shared_ptr<Connection> made = Connection::open(address_, clientName_, &problem, &status, &hello);
        std::lock_guard<std::mutex> lock(mutex_);
        if (!made) {
            if (reportsToStderr_ && problem != problem_) std::fprintf(stderr, "qdio-remote: %s\n", problem.c_str());
            problem_ = problem;
            return status;
        }
        problem_.clear();
        hello_ = hello;
        // The connection before it, if lost, stays with the handles opened on it.
        current_ = made;
        *connection = made;
        return VI_SUCCESS;
    }

    // Handle translation for one call on one connection.
    class Handles : public remote::ClientHandles {
    public:
        Handles(Impl& impl, std::shared_ptr<Connection> connection, ViObject actedOn)
            : impl_(impl), connection_(std::move(connection)), actedOn_(actedOn)
        {
        }
        std::uint64_t toServer(ViObject handle) override
        {
            if (handle == 0) return 0;
            std::lock_guard<std::mutex> lock(impl_.mutex_);
            auto found = impl_.handles_.find(handle);
            if (found == impl_.handles_.end() || found->second.connection != connection_) {
                failure = VI_ERROR_INV_OBJECT;
                return 0;
            }
            return found->second.serverHandle;
        }
        ViObject adopt(std::uint64_t serverHandle) override
        {
            std::lock_guard<std::mutex> lock(impl_.mutex_);
            ViObject handle = impl_.nextHandle_++;
            while (handle == 0 || impl_.handles_.count(handle)) handle = impl_.nextHandle_++;
            impl_.handles_[handle] = HandleEntry{connection_, serverHandle, actedOn_, kDefaultSessionTimeout};
            return handle;
        }
        ViStatus failure = VI_SUCCESS;

    private:
        Impl& impl_;
        std::shared_ptr<Connection> connection_;
        ViObject actedOn_;
    };

    // The handle and what was made from it, forgotten.
    void forget(ViObject handle)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        forgetLocked(handle);
    }

    void forgetLocked(ViObject handle)
    {
        prefixOf_.erase(handle);
        std::vector<ViObject> children;
        for (const auto& [other, entry] : handles_)
            if (entry.parent == handle) children.push_back(other);
        for (ViObject child : children) forgetLocked(child);
        handles_.erase(handle);
    }

    void noteTimeout(ViObject handle, ViUInt32 timeout)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = handles_.find(handle);
        if (found != handles_.end()) found->second.timeout = timeout;
    }

    template <bool kCloses, typename... Kinds>
    ViStatus call(std::uint32_t wire, typename Kinds::type... values)
    {
        constexpr bool kActsOnObject = ((Kinds::kind == arg::Kind::Object) || ...);
        const ViObject target = firstObject<Kinds...>(values...);
        if constexpr (kActsOnObject && ((Kinds::kind == arg::Kind::Text) || ...)) {
            const char* name = firstText<Kinds...>(values...);
            std::string server, rest;
            if ((wire == kOpenWire || wire == kFindWire) && isRemoteResourceName(name) &&
                splitRemoteResourceName(name, &server, &rest))
                return callOnServer<kCloses, Kinds...>(wire, server, rest, values...);
        }
        std::shared_ptr<Connection> connection;
        ViUInt32 timeout = kDefaultSessionTimeout;
        ViStatus status = route(target, kActsOnObject, &connection, &timeout);
        if (status != VI_SUCCESS) {
            if (kCloses && status == VI_ERROR_CONN_LOST) forget(target);
            return describeLocally<Kinds...>(values...) ? VI_SUCCESS : status;
        }
        status = callOn<kCloses, Kinds...>(connection, target, timeout, wire, values...);
        // The names a find list of another server gives carry that server's prefix.
        if (wire == kFindNextWire && status >= VI_SUCCESS) prefixFoundName<Kinds...>(target, values...);
        return status;
    }

    // viOpen or viFindRsrc of "visa://HOST[:PORT]/REST": the call goes to that
    // server, on its own connection and resource manager, with REST as the name.
    template <bool kCloses, typename... Kinds>
    ViStatus callOnServer(std::uint32_t wire, const std::string& server, const std::string& rest,
                          typename Kinds::type... values)
    {
        ViObject serverRm = 0;
        if (ViStatus status = resourceManagerOf(server, &serverRm); status < VI_SUCCESS) return status;
        auto substitute = [&](auto kind, auto value) {
            if constexpr (decltype(kind)::kind == arg::Kind::Object)
                return ViObject(serverRm);
            else if constexpr (decltype(kind)::kind == arg::Kind::Text)
                return rest.c_str();
            else
                return value;
        };
        const ViStatus status = call<kCloses, Kinds...>(wire, substitute(Kinds{}, values)...);
        if (wire == kFindWire && status >= VI_SUCCESS) {
            const std::string prefix = "visa://" + server + "/";
            auto note = [&](auto kind, auto value) {
                if constexpr (decltype(kind)::kind == arg::Kind::FindListOut) {
                    if (value) {
                        std::lock_guard<std::mutex> lock(mutex_);
                        prefixOf_[*value] = prefix;
                    }
                }
                if constexpr (decltype(kind)::kind == arg::Kind::TextOut) prefixName(value, prefix);
            };
            (note(Kinds{}, values), ...);
        }
        return status;
    }

    // The resource manager this process holds on the server at `server` (HOST:PORT
    // as the name gave it), opened on a connection of its own when there is none
    // yet or the one before was lost.
    ViStatus resourceManagerOf(const std::string& server, ViObject* rm)
    {
        std::lock_guard<std::mutex> connecting(remoteMutex_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto known = remoteRms_.find(server);
            if (known != remoteRms_.end()) {
                auto entry = handles_.find(known->second);
                if (entry != handles_.end() && entry->second.connection->usable()) {
                    *rm = known->second;
                    return VI_SUCCESS;
                }
                remoteRms_.erase(known);
            }
        }
        std::string problem;
        ViStatus status = VI_ERROR_SYSTEM_ERROR;
        HelloReply hello;
        std::shared_ptr<Connection> made = Connection::open(server, clientName_, &problem, &status, &hello);
        if (!made) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (reportsToStderr_ && problem != problem_) std::fprintf(stderr, "qdio-remote: %s\n", problem.c_str());
            problem_ = problem;
            return status;
        }
        ViSession opened = 0;
        status = callOn<false, arg::SessionOut>(made, 0, kDefaultSessionTimeout, kOpenDefaultRMWire, &opened);
        if (status < VI_SUCCESS) return status;
        std::lock_guard<std::mutex> lock(mutex_);
        remoteRms_[server] = opened;
        *rm = opened;
        return VI_SUCCESS;
    }

    static void prefixName(char* text, const std::string& prefix)
    {
        if (!text) return;
        const std::string name = prefix + text;
        std::snprintf(text, VI_FIND_BUFLEN, "%s", name.c_str());
    }

    template <typename... Kinds>
    void prefixFoundName(ViObject list, typename Kinds::type... values)
    {
        std::string prefix;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto found = prefixOf_.find(list);
            if (found == prefixOf_.end()) return;
            prefix = found->second;
        }
        auto apply = [&](auto kind, auto value) {
            if constexpr (decltype(kind)::kind == arg::Kind::TextOut) prefixName(value, prefix);
        };
        (apply(Kinds{}, values), ...);
    }

    // One call on `connection`, the handles it names translated for it.
    template <bool kCloses, typename... Kinds>
    ViStatus callOn(const std::shared_ptr<Connection>& connection, ViObject target, ViUInt32 timeout,
                    std::uint32_t wire, typename Kinds::type... values)
    {
        ViStatus status = VI_SUCCESS;
        Handles handles(*this, connection, target);
        Call call;
        status = remote::encodeCall<Kinds...>(wire, call, handles, values...);
        if (status == VI_SUCCESS) status = handles.failure;
        if (status != VI_SUCCESS) return status;

        const remote::RowFacts facts = remote::factsOf<Kinds...>(values...);
        const ViUInt32 waitMs = facts.hasTimeout ? facts.timeout : timeout;
        const Clock::time_point deadline = waitMs == VI_TMO_INFINITE
                                               ? Clock::time_point::max()
                                               : Clock::now() + std::chrono::milliseconds(waitMs) + kReplyMargin;
        Reply reply;
        if (!connection->exchange(call, &reply, deadline)) {
            if (kCloses) forget(target);
            return VI_ERROR_CONN_LOST;
        }
        remote::decodeReply<Kinds...>(reply, handles, values...);
        status = reply.status();
        if (kCloses && status >= VI_SUCCESS) forget(target);
        // The client bounds its wait by the session's own timeout, so it follows it.
        if (facts.attribute == VI_ATTR_TMO_VALUE && status >= VI_SUCCESS && facts.hasAttributeValue)
            noteTimeout(target, ViUInt32(facts.attributeValue));
        return status;
    }

    // A status description asked of an object without a server (a lost session,
    // none at all) is given here, from the same table the servers use: the text of
    // VI_ERROR_CONN_LOST is wanted most when the connection is gone.
    template <typename... Kinds>
    bool describeLocally(typename Kinds::type... values)
    {
        constexpr bool kDescribes = ((Kinds::kind == arg::Kind::Status) || ...) &&
                                    ((Kinds::kind == arg::Kind::TextOut) || ...);
        if constexpr (!kDescribes) {
            return false;
        } else {
            ViStatus described = VI_SUCCESS;
            char* text = nullptr;
            auto pick = [&](auto kind, auto value) {
                if constexpr (decltype(kind)::kind == arg::Kind::Status) described = value;
                if constexpr (decltype(kind)::kind == arg::Kind::TextOut) text = value;
            };
            (pick(Kinds{}, values), ...);
            const char* description = statusDescription(described);
            if (!text || !description) return false;
            std::snprintf(text, VI_FIND_BUFLEN, "%s", description);
            return true;
        }
    }

    RemoteServerInfo info()
    {
        std::shared_ptr<Connection> connection;
        connect(&connection);
        std::lock_guard<std::mutex> lock(mutex_);
        RemoteServerInfo info;
        info.address = address_;
        info.connected = current_ && current_->usable();
        info.problem = problem_;
        if (info.connected) {
            info.serverVersion = hello_.server_version();
            info.backEnd = hello_.back_end();
            info.client = hello_.client();
        }
        return info;
    }

    const std::string address_;
    const std::string clientName_;
    std::mutex connectMutex_;  // one connection made at a time
    std::mutex mutex_;         // what follows
    std::shared_ptr<Connection> current_;
    std::unordered_map<ViObject, HandleEntry> handles_;
    std::mutex remoteMutex_;                              // one server of a visa:// name connected at a time
    std::map<std::string, ViObject> remoteRms_;           // the resource manager on each server of a visa:// name
    std::unordered_map<ViObject, std::string> prefixOf_;  // find lists of those servers: their names' prefix
    ViObject nextHandle_ = 0x10000;
    std::string problem_;
    HelloReply hello_;
    bool reportsToStderr_ = true;
};

namespace {

// Around fork the tables are consistent: no thread of the parent is halfway
// through changing them when the child gets its copy.
std::mutex liveImplsMutex;
std::set<RemoteBackend::Impl*>& liveImpls()
{
    static auto* impls = new std::set<RemoteBackend::Impl*>;
    return *impls;
}
void lockForFork()
{
    liveImplsMutex.lock();
    for (RemoteBackend::Impl* impl : liveImpls()) {
        impl->connectMutex_.lock();
        impl->mutex_.lock();
    }
}
void unlockAfterFork()
{
    for (RemoteBackend::Impl* impl : liveImpls()) {
        impl->mutex_.unlock();
        impl->connectMutex_.unlock();
    }
    liveImplsMutex.unlock();
}
std::once_flag forkHandlersInstalled;

}  // namespace

RemoteBackend::RemoteBackend(const std::string& address, const std::string& clientName)
    : impl_(std::make_unique<Impl>(address, clientName))
{
    std::call_once(forkHandlersInstalled, [] {
        pthread_atfork(lockForFork, unlockAfterFork, unlockAfterFork);
        // Debian's absl is built with its mutexes' deadlock detection on: every lock
        // of gRPC's then passes one process-wide lock of the detector's, which all
        // the calls of all threads contend for. It is a debugging aid, off here.
        absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
    });
    std::lock_guard<std::mutex> lock(liveImplsMutex);
    liveImpls().insert(impl_.get());
}

RemoteBackend::~RemoteBackend()
{
    std::lock_guard<std::mutex> lock(liveImplsMutex);
    liveImpls().erase(impl_.get());
}

const std::string& RemoteBackend::address() const { return impl_->address_; }
RemoteServerInfo RemoteBackend::serverInfo() { return impl_->info(); }
void RemoteBackend::setReportsToStderr(bool on)
{
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    impl_->reportsToStderr_ = on;
}

#define QD_REMOTE_FORWARD(viName, method, need, wire, ...)                                      \
    ViStatus RemoteBackend::method(QD_VISA_PARAMETERS(__VA_ARGS__))                             \
    {                                                                                           \
        return impl_->call<std::string_view(#viName) == "viClose", QD_VISA_KINDS(__VA_ARGS__)>( \
            wire, QD_VISA_ARGUMENTS(__VA_ARGS__));                                              \
    }
QD_VISA_FUNCTIONS(QD_REMOTE_FORWARD)
#undef QD_REMOTE_FORWARD

}  // namespace visa
