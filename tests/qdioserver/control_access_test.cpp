// SPDX-License-Identifier: MIT
// The control service over TCP with TLS: it moves the simulated lines under the
// tests of the module, so it answers a control token alone. An observer's token,
// an unknown one and none are refused on every call, and a refused Force leaves
// the module's inputs as they were.
#include <grpcpp/grpcpp.h>

#include "network_fixture.h"
#include "qdio_control.grpc.pb.h"
#include "remote_address.h"

namespace served {
namespace {

namespace control = qdio::control::v1;

using ControlAccess = NetworkChassis;

constexpr char kModule[] = "VXI0::24::INSTR";

// A stub of the control service on a TLS channel to `address`, as a harness on
// another machine makes it, and the token it presents ("" none).
struct ControlClient {
    ControlClient(const std::string& address, const std::string& presented) : token(presented)
    {
        std::string target, ignoredToken, tokenProblem, problem;
        std::shared_ptr<grpc::ChannelCredentials> credentials;
        EXPECT_TRUE(visa::channelFor(address, &target, &credentials, &ignoredToken, &tokenProblem, &problem))
            << problem;
        stub = control::Control::NewStub(grpc::CreateChannel(target, credentials));
    }
    std::unique_ptr<grpc::ClientContext> context() const
    {
        auto made = std::make_unique<grpc::ClientContext>();
        made->set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
        if (!token.empty()) made->AddMetadata(visa::remote::kTokenMetadata, token);
        return made;
    }
    // Each call of the service once, by name, with the status it answered.
    std::vector<std::pair<std::string, grpc::Status>> everyCall() const
    {
        control::ModuleRequest module;
        module.set_resource(kModule);
        control::ForceRequest force;
        force.set_resource(kModule);
        force.set_port(2);
        force.set_byte(0xA5);
        control::ReleaseRequest release;
        release.set_resource(kModule);
        release.set_port(2);
        control::WatchRequest watch;
        watch.set_resource(kModule);
        control::ModuleLines lines;
        control::Done done;
        std::vector<std::pair<std::string, grpc::Status>> statuses;
        statuses.emplace_back("Outputs", stub->Outputs(context().get(), module, &lines));
        statuses.emplace_back("Force", stub->Force(context().get(), force, &done));
        statuses.emplace_back("Release", stub->Release(context().get(), release, &done));
        statuses.emplace_back("Reset", stub->Reset(context().get(), module, &done));
        statuses.emplace_back("Reload", stub->Reload(context().get(), control::ReloadRequest(), &done));
        // A refused watch ends before its first change; an admitted one is ended here.
        auto watchContext = context();
        watchContext->set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(500));
        auto reader = stub->Watch(watchContext.get(), watch);
        control::OutputChange change;
        while (reader->Read(&change)) {
        }
        grpc::Status watched = reader->Finish();
        if (watched.error_code() == grpc::StatusCode::DEADLINE_EXCEEDED) watched = grpc::Status::OK;
        statuses.emplace_back("Watch", watched);
        return statuses;
    }
    std::string token;
    std::unique_ptr<control::Control::Stub> stub;
};

bool inputForced(const ControlClient& controller)
{
    control::ModuleRequest module;
    module.set_resource(kModule);
    control::ModuleLines lines;
    const grpc::Status status = controller.stub->Outputs(controller.context().get(), module, &lines);
    EXPECT_TRUE(status.ok()) << status.error_message();
    for (const control::PortLine& line : lines.ports())
        if (line.port() == 2) return line.forced();
    return false;
}

TEST_F(ControlAccess, OnlyAControlTokenReachesTheControlService)
{
    startServing(secured());
    const ControlClient controller(address, kControlToken);

    struct Case {
        const char* who;
        std::string token;
        const char* reason;  // in the refusal's message
    };
    const Case refused[] = {
        {"an observer", kObserverToken, "needs a control token"},
        {"an unknown token", "n0body-1234", "does not know"},
        {"no token", "", "no token"},
    };
    for (const Case& c : refused) {
        const ControlClient client(address, c.token);
        for (const auto& [call, status] : client.everyCall()) {
            EXPECT_EQ(status.error_code(), grpc::StatusCode::PERMISSION_DENIED) << c.who << ", " << call;
            EXPECT_NE(status.error_message().find(c.reason), std::string::npos)
                << c.who << ", " << call << ": " << status.error_message();
        }
        EXPECT_FALSE(inputForced(controller)) << c.who << "'s Force reached the module";
    }
    const std::string log = fileText(errorFile);
    EXPECT_EQ(log.find(kObserverToken), std::string::npos) << "a token in the log";

    // The same calls with the control token are served (the Force, then its Release).
    control::ForceRequest force;
    force.set_resource(kModule);
    force.set_port(2);
    force.set_byte(0xA5);
    control::Done done;
    ASSERT_TRUE(controller.stub->Force(controller.context().get(), force, &done).ok());
    EXPECT_TRUE(inputForced(controller));
    for (const auto& [call, status] : controller.everyCall())
        EXPECT_TRUE(status.ok()) << "the controller's " << call << ": " << status.error_message();
}

}  // namespace
}  // namespace served
