// SPDX-License-Identifier: MIT
// The remote back end: every visa:: call forwarded to a qdioserver, which serves it
// on its own back end (a simulated chassis shared by all its clients, or a VISA
// library). One connection per process, made by the first viOpenDefaultRM and
// shared by every thread; a connection that is lost stays lost for the objects
// opened on it (VI_ERROR_CONN_LOST), and the next viOpenDefaultRM connects anew.
// A forked child never touches its parent's connection: it makes its own.
// viOpen and viFindRsrc of "visa://HOST[:PORT]/..." go to that server instead, on
// a connection and a resource manager of its own, and the names such a find list
// gives carry the prefix; so one process holds sessions on several servers.
#pragma once

#include <memory>
#include <string>

#include "backend.h"

namespace grpc {
class ChannelCredentials;
}

namespace visa {

// Where a channel to the server at `address` goes (`target`, for grpc::CreateChannel)
// and how: a Unix socket as it is; TCP with TLS, the certificate checked against
// QDIO_SERVER_CA or the system's trust store, and the client's token (the file
// QDIO_SERVER_TOKEN_FILE names, else ~/.config/qdio/token) to send as the
// kTokenMetadata of each call; to a loopback address with QDIO_SERVER_INSECURE=1,
// neither. False with `problem` set; a token that cannot be read is no failure (a
// server may need none), `tokenProblem` says why there is none.
bool channelFor(const std::string& address, std::string* target,
                std::shared_ptr<grpc::ChannelCredentials>* credentials, std::string* token,
                std::string* tokenProblem, std::string* problem);

struct RemoteServerInfo {
    std::string address;        // as used
    bool connected = false;     // a connection is open now
    std::string problem;        // why the last attempt to connect failed ("" when none did)
    std::string serverVersion;  // of the connected server
    std::string backEnd;        // what it serves
    std::string client;         // how the server names this process
};

class RemoteBackend : public Backend {
public:
    // `address` "" means QDIO_SERVER, else the default socket. `clientName` is how
    // this program introduces itself.
    explicit RemoteBackend(const std::string& address = "", const std::string& clientName = "");
    ~RemoteBackend() override;
    RemoteBackend(const RemoteBackend&) = delete;
    RemoteBackend& operator=(const RemoteBackend&) = delete;

    const std::string& address() const;
    // Connects when no connection is open (false when that fails), then says what
    // the server is.
    RemoteServerInfo serverInfo();
    // A refusal of viOpenDefaultRM goes to stderr once, unless this is off.
    void setReportsToStderr(bool on);

#define QD_REMOTE_METHOD(viName, method, need, wire, ...) ViStatus method(QD_VISA_PARAMETERS(__VA_ARGS__)) override;
    QD_VISA_FUNCTIONS(QD_REMOTE_METHOD)
#undef QD_REMOTE_METHOD

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace visa
