// SPDX-License-Identifier: MIT
// The control service (qdio_control.proto) on the simulated chassis the server
// serves: for test harnesses, beside VISA, on the same address. The owner's alone,
// as the VISA service is.
#pragma once

#include "chassis.h"
#include "qdio_control.grpc.pb.h"
#include "service.h"

namespace qdioserver {

class ControlService final : public qdio::control::v1::Control::Service {
public:
    // `chassis`: the chassis served, nullptr when the server serves a VISA library.
    ControlService(sim::Chassis* chassis, const PeerTable& peers);

    grpc::Status Outputs(grpc::ServerContext* context, const qdio::control::v1::ModuleRequest* request,
                         qdio::control::v1::ModuleLines* reply) override;
    grpc::Status Watch(grpc::ServerContext* context, const qdio::control::v1::WatchRequest* request,
                       grpc::ServerWriter<qdio::control::v1::OutputChange>* writer) override;
    grpc::Status Force(grpc::ServerContext* context, const qdio::control::v1::ForceRequest* request,
                       qdio::control::v1::Done* reply) override;
    grpc::Status Release(grpc::ServerContext* context, const qdio::control::v1::ReleaseRequest* request,
                         qdio::control::v1::Done* reply) override;
    grpc::Status Reset(grpc::ServerContext* context, const qdio::control::v1::ModuleRequest* request,
                       qdio::control::v1::Done* reply) override;
    grpc::Status Reload(grpc::ServerContext* context, const qdio::control::v1::ReloadRequest* request,
                        qdio::control::v1::Done* reply) override;

private:
    // OK when the caller may use the service and there is a chassis to control.
    grpc::Status admit(grpc::ServerContext* context) const;
    grpc::Status setInput(const std::string& resource, uint32_t port, std::optional<uint8_t> byte);

    sim::Chassis* const chassis_;
    const PeerTable& peers_;
};

}  // namespace qdioserver
