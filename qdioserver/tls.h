// SPDX-License-Identifier: MIT
// The server's TLS certificate chain and key, read from their files at start and
// again on request (SIGHUP). Connections accepted after a reload are served with
// the new pair; those made before keep the session they were made with. A pair
// that cannot serve (unreadable, no PEM, a key that is not the certificate's) is
// refused and the pair before stays.
#pragma once

#include <grpc/grpc_security.h>
#include <grpcpp/security/server_credentials.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qdioserver {

class TlsCertificates {
public:
    TlsCertificates(std::string certificateFile, std::string keyFile);
    TlsCertificates(const TlsCertificates&) = delete;
    TlsCertificates& operator=(const TlsCertificates&) = delete;
    ~TlsCertificates();

    // Reads and checks both files. False with `error` when they cannot serve; the
    // pair read before then stays in use.
    bool load(std::string* error);
    // Credentials for TCP ports that follow every successful load from then on.
    // Needs a successful load first; lives no longer than this object.
    std::shared_ptr<grpc::ServerCredentials> credentials();
    const std::string& certificateFile() const { return certificateFile_; }

private:
    class Credentials;
    // One listening port: gRPC asks each port's credentials on every handshake
    // whether the pair changed since that port last took it.
    struct Port {
        TlsCertificates* owner;
        unsigned generation;
    };
    static grpc_ssl_certificate_config_reload_status fetch(void* port, grpc_ssl_server_certificate_config** config);
    grpc_server_credentials* makePortCredentials();

    const std::string certificateFile_, keyFile_;
    std::mutex mutex_;
    std::string chain_, key_;                   // guarded by mutex_
    unsigned generation_ = 0;                   // guarded by mutex_; counts successful loads
    std::vector<std::unique_ptr<Port>> ports_;  // guarded by mutex_
};

}  // namespace qdioserver
