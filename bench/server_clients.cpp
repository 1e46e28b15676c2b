// SPDX-License-Identifier: MIT
#include "server_clients.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "bench_support.h"
#include "remote_address.h"
#include "remote_backend.h"
#include "remote_wire.h"

namespace bench {
namespace {

// RUSAGE_CHILDREN covers only children that have ended and been waited for, so a reading taken
// before waitpid misses their time. The total runs over the whole life of this process; a caller
// subtracts an earlier reading to get one crowd's share.
double childrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One client process's queries, answered on its own connection.
long clientQueries(const std::string& address, const std::string& resource, double seconds)
{
    visa::RemoteBackend remote(address);
    visa::useBackend(&remote);
    ViSession vi = 0;
    long queries = 0;
    if (qdio_init(resource.c_str(), VI_FALSE, VI_FALSE, &vi) >= VI_SUCCESS) {
        qdio_setReadinessMode(vi, QDIO_READINESS_IMMEDIATE);
        char reply[1024];
        // The deadline is set once the session is open, so connecting costs no measuring time. A
        // query begun just before it still runs to its end and counts.
        const double end = nowSeconds() + seconds;
        while (nowSeconds() < end)
            if (qdio_directIO(vi, "*IDN?", reply) >= VI_SUCCESS) ++queries;
        qdio_close(vi);
    }
    // The back end in use points at the local `remote`, so it is unset before that object is
    // destroyed on return.
    visa::useBackend(nullptr);
    return queries;
}

}  // namespace

grpc::Status EchoService::Hello(grpc::ServerContext*, const qdio::remote::v1::HelloRequest*,
                                qdio::remote::v1::HelloReply* reply)
{
    reply->set_protocol_version(visa::remote::kProtocolVersion);
    reply->set_max_message_bytes(visa::remote::kMaxMessageBytes);
    reply->set_server_version("echo");
    return grpc::Status::OK;
}

grpc::Status EchoService::Calls(grpc::ServerContext*,
                                grpc::ServerReaderWriter<qdio::remote::v1::Reply, qdio::remote::v1::Call>* stream)
{
    qdio::remote::v1::Call call;
    // Read returns false once the client has called WritesDone or the stream breaks, which ends
    // the loop and the call.
    while (stream->Read(&call)) {
        qdio::remote::v1::Reply reply;
        reply.set_id(call.id());
        reply.set_status(0);
        for (int i = 0; i < call.arguments_size(); ++i) *reply.add_arguments() = call.arguments(i);
        stream->Write(reply);
    }
    return grpc::Status::OK;
}

double echoRoundTripSeconds(const std::shared_ptr<grpc::Channel>& channel, int count, const char* token)
{
    auto stub = qdio::remote::v1::Visa::NewStub(channel);
    grpc::ClientContext context;
    if (token) context.AddMetadata(visa::remote::kTokenMetadata, token);
    auto stream = stub->Calls(&context);
    qdio::remote::v1::Call call;
    // The call is built once, with arguments 0 to 3; each round trip changes only its id, starting
    // from 1, so building the message stays out of the timing.
    for (std::uint64_t i = 0; i < 4; ++i) call.add_arguments()->set_number(i);
    qdio::remote::v1::Reply reply;
    std::vector<double> samples = timeEach(count, [&] {
        call.set_id(call.id() + 1);
        stream->Write(call);
        stream->Read(&reply);
    });
    // Ends the echo's read loop; Finish then waits for the stream's final status.
    stream->WritesDone();
    stream->Finish();
    return median(samples);
}

QueryRate totalQueryRate(const std::string& address, int clients, int modules, double seconds)
{
    int pipes[2];
    if (pipe(pipes) != 0) return {};
    const double clientCpuBefore = childrenCpuSeconds();
    std::vector<pid_t> children;
    for (int c = 0; c < clients; ++c) {
        const pid_t child = fork();
        if (child == 0) {
            // With 32 modules, client 0 asks VXI0::1, client 31 VXI0::32, and client 32 would
            // share VXI0::1 again.
            const long queries = clientQueries(address, "VXI0::" + std::to_string(c % modules + 1) + "::INSTR",
                                               seconds);
            (void)!write(pipes[1], &queries, sizeof queries);
            // _exit skips the exit handlers and the stdio buffers copied from the parent, which
            // would otherwise be run or flushed a second time.
            _exit(0);
        }
        if (child > 0) children.push_back(child);
    }
    QueryRate rate;
    rate.slowest = 1e300;
    // Counts arrive in the order the clients finish, not by client number, which is enough for a
    // sum and extremes. For example, 6000 queries in 3 seconds add 2000 to the total.
    for (std::size_t i = 0; i < children.size(); ++i) {
        long queries = 0;
        if (read(pipes[0], &queries, sizeof queries) != sizeof queries) queries = 0;
        const double perSecond = static_cast<double>(queries) / seconds;
        rate.total += perSecond;
        rate.slowest = std::min(rate.slowest, perSecond);
        rate.fastest = std::max(rate.fastest, perSecond);
    }
    // Must come before the second CPU reading, which sees only reaped children.
    for (pid_t child : children) waitpid(child, nullptr, 0);
    rate.clientCpuSeconds = childrenCpuSeconds() - clientCpuBefore;
    close(pipes[0]);
    close(pipes[1]);
    return rate;
}

double driverQuerySeconds(const char* resource, ViInt32 mode, int count)
{
    ViSession vi = 0;
    if (qdio_init(resource, VI_FALSE, VI_FALSE, &vi) < VI_SUCCESS) return 0;
    qdio_setReadinessMode(vi, mode);
    char reply[1024];
    // Opening the session and setting its mode stay outside the timed part.
    const double seconds = median(timeEach(count, [&] { qdio_directIO(vi, "*IDN?", reply); }));
    qdio_close(vi);
    return seconds;
}

double in16Seconds(visa::Backend& backend, int count)
{
    ViSession rm = 0, vi = 0;
    backend.openDefaultRM(&rm);
    backend.open(rm, "VXI0::1::INSTR", VI_NULL, 0, &vi);
    ViUInt16 value = 0;
    const double seconds = median(timeEach(count, [&] { backend.in16(vi, VI_A16_SPACE, 0x0A, &value); }));
    // Closing the resource manager session also closes `vi`, as VISA does for sessions opened
    // through it.
    backend.close(rm);
    return seconds;
}

}  // namespace bench
