// SPDX-License-Identifier: MIT
// What the server benchmarks measure by: the floor (an echo of the remote
// protocol's stream), a crowd of client processes asking "*IDN?" through the driver
// and the remote back end, one driver query and one viIn16 round trip timed on a
// back end.
#pragma once

#include <grpcpp/grpcpp.h>

#include <memory>
#include <string>

#include "backend.h"
#include "qdio.h"
#include "visa_remote.grpc.pb.h"

namespace bench {

// The floor: a stream that answers each call at once with its own arguments. It
// says hello as the server does, so that a remote back end can call it too: what
// the client adds to a round trip, the server apart.
class EchoService final : public qdio::remote::v1::Visa::Service {
    grpc::Status Hello(grpc::ServerContext*, const qdio::remote::v1::HelloRequest*,
                       qdio::remote::v1::HelloReply* reply) override;
    grpc::Status Calls(grpc::ServerContext*,
                       grpc::ServerReaderWriter<qdio::remote::v1::Reply, qdio::remote::v1::Call>* stream) override;
};

// Median round trip of `count` calls of viIn16's shape (four arguments) on one
// stream of the echo at the end of `channel`; `token`, when given, in the stream's
// metadata.
double echoRoundTripSeconds(const std::shared_ptr<grpc::Channel>& channel, int count, const char* token = nullptr);

// Queries a second of a crowd of clients; the spread is the slowest and the
// fastest client's own rate.
struct QueryRate {
    double total = 0, slowest = 0, fastest = 0;
    double clientCpuSeconds = 0;  // user and system time of the client processes
};

// `clients` processes, each its own connection to the server at `address`, asking
// "*IDN?" (immediate readiness) for `seconds`; client c on the module at logical
// address c % modules + 1. Call it before this process uses gRPC or the driver:
// the clients are forked.
QueryRate totalQueryRate(const std::string& address, int clients, int modules, double seconds);

// Median "*IDN?" of `count` through the driver on the back end in use, in `mode`
// (0 where the session does not open).
double driverQuerySeconds(const char* resource, ViInt32 mode, int count);

// Median viIn16 round trip of `count` on `backend`, to the module at VXI0::1.
double in16Seconds(visa::Backend& backend, int count);

}  // namespace bench
