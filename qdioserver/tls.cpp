// SPDX-License-Identifier: MIT
#include "tls.h"

#include <grpc/grpc.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qdioserver {
namespace {

bool readWholeFile(const std::string& path, std::string* text, std::string* error)
{
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return *error = "cannot read " + path + ": " + std::strerror(errno), false;
    text->clear();
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text->append(buffer, got);
    const bool failed = std::ferror(file);
    std::fclose(file);
    if (failed) return *error = "cannot read " + path, false;
    if (text->empty()) return *error = path + " is empty", false;
    return true;
}

// OpenSSL's reason for the last failure, or `otherwise`.
std::string opensslReason(const char* otherwise)
{
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    return reason ? reason : otherwise;
}

// Whether `chain` starts with a PEM certificate and `key` is a PEM private key of
// that certificate: what a TLS handshake needs of them, checked before gRPC gets
// them, which would only fail each handshake.
bool checkPair(const std::string& chain, const std::string& key, const std::string& certificateFile,
               const std::string& keyFile, std::string* error)
{
    ERR_clear_error();
    std::unique_ptr<BIO, decltype(&BIO_free)> chainText(BIO_new_mem_buf(chain.data(), int(chain.size())), BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(
        chainText ? PEM_read_bio_X509(chainText.get(), nullptr, nullptr, nullptr) : nullptr, X509_free);
    if (!certificate)
        return *error = certificateFile + " holds no PEM certificate (" + opensslReason("unreadable") + ")", false;
    std::unique_ptr<BIO, decltype(&BIO_free)> keyText(BIO_new_mem_buf(key.data(), int(key.size())), BIO_free);
    // No passphrase callback: a server started by the system has nobody to ask.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> privateKey(
        keyText ? PEM_read_bio_PrivateKey(
                      keyText.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr)
                : nullptr,
        EVP_PKEY_free);
    if (!privateKey)
        return *error = keyFile + " holds no unencrypted PEM private key (" + opensslReason("unreadable") + ")",
               false;
    if (X509_check_private_key(certificate.get(), privateKey.get()) != 1) {
        ERR_clear_error();
        return *error = "the key " + keyFile + " is not the key of the certificate " + certificateFile, false;
    }
    return true;
}

}  // namespace

// Adds each port with credentials of its own: gRPC fetches the pair once per port
// at start, and a port must not take the change meant for another.
class TlsCertificates::Credentials final : public grpc::ServerCredentials {
public:
    explicit Credentials(TlsCertificates* owner) : owner_(owner) {}

    // Tokens are checked by the services themselves, on every call.
    void SetAuthMetadataProcessor(const std::shared_ptr<grpc::AuthMetadataProcessor>&) override {}

private:
    int AddPortToServer(const std::string& address, grpc_server* server) override
    {
        grpc_server_credentials* credentials = owner_->makePortCredentials();
        const int port = grpc_server_add_http2_port(server, address.c_str(), credentials);
        grpc_server_credentials_release(credentials);
        return port;
    }

    TlsCertificates* owner_;
};

TlsCertificates::TlsCertificates(std::string certificateFile, std::string keyFile)
    : certificateFile_(std::move(certificateFile)), keyFile_(std::move(keyFile))
{
}

TlsCertificates::~TlsCertificates() = default;

bool TlsCertificates::load(std::string* error)
{
    std::string chain, key;
    if (!readWholeFile(certificateFile_, &chain, error) || !readWholeFile(keyFile_, &key, error)) return false;
    if (!checkPair(chain, key, certificateFile_, keyFile_, error)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    chain_ = std::move(chain);
    key_ = std::move(key);
    ++generation_;
    return true;
}

std::shared_ptr<grpc::ServerCredentials> TlsCertificates::credentials()
{
    return std::make_shared<Credentials>(this);
}

grpc_server_credentials* TlsCertificates::makePortCredentials()
{
    Port* port = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ports_.push_back(std::make_unique<Port>(Port{this, 0}));
        port = ports_.back().get();
    }
    grpc_ssl_server_credentials_options* options = grpc_ssl_server_credentials_create_options_using_config_fetcher(
        GRPC_SSL_DONT_REQUEST_CLIENT_CERTIFICATE, &TlsCertificates::fetch, port);
    return grpc_ssl_server_credentials_create_with_options(options);
}

// Called by gRPC before each handshake on the port (and once as it starts
// listening): a new configuration when a load happened since the port's last.
grpc_ssl_certificate_config_reload_status TlsCertificates::fetch(void* data,
                                                                 grpc_ssl_server_certificate_config** config)
{
    Port* port = static_cast<Port*>(data);
    TlsCertificates* owner = port->owner;
    std::lock_guard<std::mutex> lock(owner->mutex_);
    if (owner->generation_ == 0) return GRPC_SSL_CERTIFICATE_CONFIG_RELOAD_FAIL;
    if (port->generation == owner->generation_) return GRPC_SSL_CERTIFICATE_CONFIG_RELOAD_UNCHANGED;
    const grpc_ssl_pem_key_cert_pair pair = {owner->key_.c_str(), owner->chain_.c_str()};
    // gRPC wants roots for client certificates in a fetched configuration even
    // when it asks clients for none, as here: the chain itself stands in, unused.
    *config = grpc_ssl_server_certificate_config_create(owner->chain_.c_str(), &pair, 1);
    port->generation = owner->generation_;
    return GRPC_SSL_CERTIFICATE_CONFIG_RELOAD_NEW;
}

}  // namespace qdioserver
