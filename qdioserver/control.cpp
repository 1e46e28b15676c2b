// SPDX-License-Identifier: MIT
// The control service. Watch hears the chassis's output changes under the
// chassis's lock and only queues them; the stream's own thread writes them out.
#include "control.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace qdioserver {
namespace {

namespace control = qdio::control::v1;

// Serves test control of the simulated chassis: each handler passes admit first, then asks the
// chassis, and a false answer from the chassis becomes a gRPC status. Watch is the long-running
// handler. It registers a callback that fills a queue shared with the handler, and its loop
// empties that queue in batches, writing them outside the queue's lock, until the caller leaves or
// falls too far behind. Force and Release meet in setInput, differing only in whether a byte is
// given.
constexpr std::size_t kWatchQueueLimit = 100'000;  // changes a watcher may fall behind
// The longest an idle watch sleeps before looking again whether its caller has cancelled, since a
// cancellation does not signal the queue.
constexpr std::chrono::milliseconds kCancelLook{100};

grpc::Status noSuchModule(const std::string& resource)
{
    return {grpc::StatusCode::NOT_FOUND, "no module " + resource + " in the chassis"};
}

// What a watcher has heard and not yet written.
struct WatchQueue {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<sim::OutputChange> changes;
    // Set once and not cleared: the watch ends after the batch that finds it set.
    bool overflowed = false;
};

}  // namespace

ControlService::ControlService(sim::Chassis* chassis, const PeerTable& peers) : chassis_(chassis), peers_(peers) {}

// Has to come first in every handler, because it is also the null check for chassis_. The caller
// is judged before the chassis, so one who may not use the service gets that refusal whether or
// not a chassis is there.
grpc::Status ControlService::admit(grpc::ServerContext* context) const
{
    std::shared_ptr<const Peer> peer;
    if (grpc::Status refused = admitController(peers_, context, &peer); !refused.ok()) return refused;
    if (!chassis_)
        return {grpc::StatusCode::FAILED_PRECONDITION,
                "the server serves a VISA library, not a simulated chassis (qdioserver --simulate)"};
    return grpc::Status::OK;
}

grpc::Status ControlService::Outputs(grpc::ServerContext* context, const control::ModuleRequest* request,
                                     control::ModuleLines* reply)
{
    if (grpc::Status refused = admit(context); !refused.ok()) return refused;
    sim::PortLines lines;
    if (!chassis_->portLines(request->resource(), &lines)) return noSuchModule(request->resource());
    reply->set_resource(lines.resource);
    for (int port = 0; port < sim::kPortCount; ++port) {
        control::PortLine* line = reply->add_ports();
        line->set_port(static_cast<std::uint32_t>(port));
        line->set_output(lines.output[port]);
        line->set_latch(lines.latch[port]);
        // The flag tells a port forced to 0 from one not forced, as forced_byte is 0 in both
        // cases.
        line->set_forced(lines.forced[port].has_value());
        line->set_forced_byte(lines.forced[port].value_or(0));
    }
    return grpc::Status::OK;
}

grpc::Status ControlService::Watch(grpc::ServerContext* context, const control::WatchRequest* request,
                                   grpc::ServerWriter<control::OutputChange>* writer)
{
    if (grpc::Status refused = admit(context); !refused.ok()) return refused;
    sim::PortLines lines;
    if (!request->resource().empty() && !chassis_->portLines(request->resource(), &lines))
        return noSuchModule(request->resource());
    // Changes are compared with the name the chassis gave back in lines, not with the text of the
    // request.
    const std::string only = lines.resource;  // "" for every module
    auto queue = std::make_shared<WatchQueue>();
    // The callback holds its own share of the queue and a copy of the name, so it refers to
    // nothing on this handler's stack.
    const int watcher = chassis_->watchOutputs([queue, only](const sim::OutputChange& change) {
        if (!only.empty() && change.resource != only) return;
        std::lock_guard<std::mutex> lock(queue->mutex);
        // A full queue drops the new change and keeps the old ones, so what is queued remains an
        // unbroken run from the oldest unwritten change.
        if (queue->changes.size() >= kWatchQueueLimit) {
            queue->overflowed = true;
        } else {
            queue->changes.push_back(change);
        }
        queue->arrived.notify_one();
    });
    grpc::Status outcome = grpc::Status::OK;
    // The first message tells the caller the watch is on (a change it causes from now on is seen).
    writer->SendInitialMetadata();
    while (!context->IsCancelled()) {
        std::deque<sim::OutputChange> batch;
        bool overflowed = false;
        {
            std::unique_lock<std::mutex> lock(queue->mutex);
            queue->arrived.wait_for(lock, kCancelLook, [&] { return !queue->changes.empty() || queue->overflowed; });
            // The swap takes everything queued in one step and leaves an empty queue, so the
            // callback waits only for the swap and never for a network write. The flag is read
            // under the same lock and therefore belongs to this batch. After a plain timeout the
            // batch is empty and the loop just looks at the cancellation again.
            batch.swap(queue->changes);
            overflowed = queue->overflowed;
        }
        bool written = true;
        for (const sim::OutputChange& change : batch) {
            control::OutputChange message;
            message.set_resource(change.resource);
            message.set_port(static_cast<std::uint32_t>(change.port));
            message.set_driven(change.byte.has_value());
            message.set_byte(change.byte.value_or(0));
            message.set_time_us(change.timeUs);
            if (!(written = writer->Write(message))) break;
        }
        if (!written) break;  // the caller has gone
        // Tested after the batch is written: a watcher that overflowed still gets the 100,000
        // changes queued before the loss, then the error, rather than a silent gap.
        if (overflowed) {
            outcome = {grpc::StatusCode::RESOURCE_EXHAUSTED, "the watcher fell " + std::to_string(kWatchQueueLimit) +
                                                                 " changes behind; changes were lost"};
            break;
        }
    }
    // Every way out of the loop leads here, so the callback does not stay registered after the
    // stream has ended. A new early return above would have to do this too.
    chassis_->unwatchOutputs(watcher);
    return outcome;
}

grpc::Status ControlService::setInput(const std::string& resource, uint32_t port, std::optional<uint8_t> byte)
{
    // Compared while still unsigned: converted to int first, a huge port number could turn
    // negative and pass an upper limit.
    if (port > uint32_t(sim::kLastPort))
        return {grpc::StatusCode::INVALID_ARGUMENT, "port " + std::to_string(port) + " is out of range (0 to 5)"};
    if (!chassis_->forceInput(resource, int(port), byte)) return noSuchModule(resource);
    return grpc::Status::OK;
}

grpc::Status ControlService::Force(grpc::ServerContext* context, const control::ForceRequest* request, control::Done*)
{
    if (grpc::Status refused = admit(context); !refused.ok()) return refused;
    // Must come before the narrowing to uint8_t, which would turn 256 into 0 and force a wrong
    // byte without complaint.
    if (request->byte() > 255)
        return {grpc::StatusCode::INVALID_ARGUMENT,
                "byte " + std::to_string(request->byte()) + " is out of range (0 to 255)"};
    return setInput(request->resource(), request->port(), uint8_t(request->byte()));
}

grpc::Status ControlService::Release(grpc::ServerContext* context, const control::ReleaseRequest* request,
                                     control::Done*)
{
    if (grpc::Status refused = admit(context); !refused.ok()) return refused;
    // No byte means the input is no longer forced, which is different from forcing it to 0.
    return setInput(request->resource(), request->port(), std::nullopt);
}

grpc::Status ControlService::Reset(grpc::ServerContext* context, const control::ModuleRequest* request,
                                   control::Done*)
{
    if (grpc::Status refused = admit(context); !refused.ok()) return refused;
    sim::PortLines lines;
    // Looked up first so that an unknown module answers NOT_FOUND, leaving FAILED_PRECONDITION for
    // a reset the chassis refuses.
    if (!chassis_->portLines(request->resource(), &lines)) return noSuchModule(request->resource());
    std::string error;
    if (!chassis_->resetModule(request->resource(), &error)) return {grpc::StatusCode::FAILED_PRECONDITION, error};
    return grpc::Status::OK;
}

grpc::Status ControlService::Reload(grpc::ServerContext* context, const control::ReloadRequest*, control::Done*)
{
    if (grpc::Status refused = admit(context); !refused.ok()) return refused;
    std::string error;
    if (!chassis_->reload(&error)) return {grpc::StatusCode::FAILED_PRECONDITION, error};
    return grpc::Status::OK;
}

}  // namespace qdioserver
