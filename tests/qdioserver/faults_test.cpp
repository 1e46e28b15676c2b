// SPDX-License-Identifier: MIT
// What goes wrong between clients and the server: a client killed while it holds
// a lock, a server killed or stopped while clients wait, a second server, a stale
// socket, a server nobody can reach, another user, a forked client, and requests
// no client of ours would send.
#include <fcntl.h>
#include <grpcpp/grpcpp.h>

#include <future>

#include "remote_wire.h"
#include "served_fixture.h"
#include "visa_remote.grpc.pb.h"

namespace served {
namespace {

using Faults = ServedChassis;

// A client holding the exclusive lock is killed, or frozen (stopped, its socket
// still open and its kernel still taking the bytes, so it answers no keepalive
// ping): either way its sessions close and its lock goes to another client within
// two seconds, however a freeze falls between two pings.
struct HolderFate {
    const char* name;      // what happened to the holder
    int signal;            // what did it
    const char* property;  // the milliseconds until another client had the lock, as recorded
};
// SIGKILL makes the kernel close the holder's socket, so the server can notice the loss at once.
// SIGSTOP leaves the socket open, so only an unanswered ping gives the holder away. The rows use
// different property names to keep the two times apart in the test record.
constexpr HolderFate kHolderFates[] = {
    {"killed", SIGKILL, "lock_freed_ms"},
    {"frozen", SIGSTOP, "frozen_lock_freed_ms"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in HolderFate's namespace.
// Without it a failure would print the parameter as raw bytes.
void PrintTo(const HolderFate& fate, std::ostream* out) { *out << "the holder " << fate.name; }

class AClientsLock : public ServedChassis, public ::testing::WithParamInterface<HolderFate> {};

TEST_P(AClientsLock, IsFreedWithinTwoSeconds)
{
    const HolderFate& fate = GetParam();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // The child runs the holder and the parent runs the rival. The pipe carries one byte, 'L' for
    // locked or 'F' for failed, so the parent goes on only once the lock's fate is known.
    const pid_t child = fork();
    if (child == 0) {
        Client holder(address);
        char key[VI_FIND_BUFLEN];
        const bool locked = holder.backend.lock(holder.vi, VI_EXCLUSIVE_LOCK, 0, nullptr, key) == VI_SUCCESS;
        (void)!write(ready[1], locked ? "L" : "F", 1);
        // Keeps `holder` in scope, and with it the connection and the lock, until a signal
        // arrives. Returning from here instead would run the rest of the test a second time in the
        // child.
        pause();
        _exit(0);
    }
    ASSERT_GT(child, 0);
    char said = 0;
    ASSERT_EQ(read(ready[0], &said, 1), 1);
    ASSERT_EQ(said, 'L');
    Client other(address);
    char key[VI_FIND_BUFLEN];
    // A timeout of 0 makes this a single try, and VI_ERROR_TMO proves the lock is really held. It
    // also gets `other` connected before the clock starts, so connecting is not counted in the
    // time measured below.
    EXPECT_EQ(other.backend.lock(other.vi, VI_EXCLUSIVE_LOCK, 0, nullptr, key), VI_ERROR_TMO);

    kill(child, fate.signal);
    const auto struck = Clock::now();
    // The wait of 5000 ms is longer than the 2000 ms allowed. A lock freed after 3000 ms is
    // therefore still obtained and reported as 3000, where a shorter wait would only show a
    // timeout.
    EXPECT_EQ(other.backend.lock(other.vi, VI_EXCLUSIVE_LOCK, 5000, nullptr, key), VI_SUCCESS);
    const long long took = millisecondsSince(struck);
    EXPECT_LT(took, 2000);
    RecordProperty(fate.property, std::to_string(took));
    std::printf("the %s client's lock went to another client after %lld ms\n", fate.name, took);
    // SIGKILL also ends a stopped process, so the frozen holder needs no SIGCONT first. The killed
    // holder has not been waited for yet, so its pid cannot have passed to another process and
    // this second signal does no harm.
    kill(child, SIGKILL);
    exitStatus(child);
}

// The row's name becomes the test's suffix, as in
// Faults/AClientsLock.IsFreedWithinTwoSeconds/killed. Names must therefore be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Faults, AClientsLock, ::testing::ValuesIn(kHolderFates),
                         [](const ::testing::TestParamInfo<HolderFate>& row) { return std::string(row.param.name); });

TEST_F(Faults, AServerKilledWhileAClientWaitsForEverAnswersConnectionLostWithinOneSecond)
{
    Client waiter(address);
    ViUInt32 type = 0;
    ViObject event = 0;
    auto waiting = waiter.awaitServiceRequest(&type, &event);
    // The call still being unanswered after 200 ms shows that it is waiting when the server dies,
    // and did not fail early for some other reason.
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);

    kill(server, SIGKILL);
    const auto killed = Clock::now();
    // The 5 s bound only keeps a broken build from hanging here. The limit under test is the 1000
    // ms checked below.
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const long long took = millisecondsSince(killed);
    EXPECT_EQ(waiting.get(), VI_ERROR_CONN_LOST);
    EXPECT_LT(took, 1000);
    std::printf("the waiting client heard the connection lost after %lld ms\n", took);
    exitStatus(server);

    // The stale socket is taken over; the old session stays dead, a new one works.
    startServing();
    EXPECT_EQ(waiter.write("*IDN?"), VI_ERROR_CONN_LOST);
    Client again(address);
    EXPECT_EQ(again.write("*IDN?"), VI_SUCCESS);
    // Asked again now that `again` holds a session on the new server: the old handle must not
    // reach anything the new server has opened since.
    EXPECT_EQ(waiter.write("*IDN?"), VI_ERROR_CONN_LOST);
    char text[VI_FIND_BUFLEN] = {};
    // The text of a status can still be had through a lost session, so a program can explain the
    // error it was given.
    EXPECT_EQ(waiter.backend.statusDesc(waiter.vi, VI_ERROR_CONN_LOST, text), VI_SUCCESS);
    EXPECT_STREQ(text, "The connection for the given session has been lost.");
    EXPECT_EQ(waiter.backend.close(waiter.rm), VI_ERROR_CONN_LOST);
}

TEST_F(Faults, SigtermEndsTheServerCleanly)
{
    Client client(address);
    std::string reply;
    auto reading = client.readForEver(&reply);
    ASSERT_EQ(reading.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    kill(server, SIGTERM);
    const auto stopped = Clock::now();
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(reading.get(), VI_ERROR_CONN_LOST);
    EXPECT_LT(millisecondsSince(stopped), 1000);
    EXPECT_EQ(exitStatus(server), 0) << fileText(errorFile);
    // The process has been waited for, so its pid no longer belongs to this test and may be
    // reused. Clearing the field keeps later code from signalling or waiting on it.
    server = -1;
    struct stat gone {};
    EXPECT_NE(lstat(socketPath.c_str(), &gone), 0) << "the socket file is removed";
}

TEST_F(Faults, ASecondServerOnTheSameSocketIsRefused)
{
    const std::string secondErrors = folder + "/second.txt";
    const pid_t second = startServer({"--simulate", "--listen", address}, secondErrors);
    EXPECT_EQ(exitStatus(second), 1);
    EXPECT_NE(fileText(secondErrors).find("another qdioserver is listening on " + socketPath), std::string::npos)
        << fileText(secondErrors);
    Client client(address);
    EXPECT_EQ(client.write("*IDN?"), VI_SUCCESS) << "the first server still serves";
}

TEST_F(Faults, AServerThatCannotBeReachedRefusesTheResourceManagerAndSaysWhy)
{
    visa::RemoteBackend nowhere("unix:" + folder + "/nobody.sock");
    nowhere.setReportsToStderr(false);
    ViSession rm = 0;
    // Constructing the back end reports nothing. The failure shows when the resource manager is
    // opened, and serverInfo() then holds the reason, here with the socket's path in it.
    EXPECT_EQ(nowhere.openDefaultRM(&rm), VI_ERROR_SYSTEM_ERROR);
    const visa::RemoteServerInfo info = nowhere.serverInfo();
    EXPECT_FALSE(info.connected);
    EXPECT_NE(info.problem.find(folder + "/nobody.sock"), std::string::npos) << info.problem;
    visa::RemoteBackend malformed("no such host!");
    malformed.setReportsToStderr(false);
    EXPECT_EQ(malformed.openDefaultRM(&rm), VI_ERROR_SYSTEM_ERROR);
    EXPECT_NE(malformed.serverInfo().problem.find("not a server address"), std::string::npos);
}

TEST_F(Faults, TheServerSaysWhatItServes)
{
    // No resource manager is opened here, so serverInfo() has to make the connection by itself.
    visa::RemoteBackend client(address);
    const visa::RemoteServerInfo info = client.serverInfo();
    EXPECT_TRUE(info.connected) << info.problem;
    EXPECT_EQ(info.backEnd, "simulated chassis (built-in)");
    EXPECT_EQ(info.client, "pid " + std::to_string(getpid()));
}

TEST_F(Faults, AnotherUsersConnectionIsRefused)
{
    if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // Opens the folder and the socket to every user, so that the file system lets the stranger
    // through and the refusal has to come from the server.
    chmod(folder.c_str(), 0755);
    chmod(socketPath.c_str(), 0777);
    const pid_t child = fork();
    if (child == 0) {
        // The group goes first, because after setuid the process has no right left to change it.
        // Exit status 2 tells a failed switch of user from a wrong answer by the server, which
        // gives 1.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        visa::RemoteBackend stranger(address);
        stranger.setReportsToStderr(false);
        ViSession rm = 0;
        const ViStatus status = stranger.openDefaultRM(&rm);
        const bool said = stranger.serverInfo().problem.find("uid 65534") != std::string::npos;
        _exit(status == VI_ERROR_NPERMISSION && said ? 0 : 1);
    }
    EXPECT_EQ(exitStatus(child), 0);
}

TEST_F(Faults, AForkedChildOpensItsOwnConnection)
{
    Client parent(address);
    ASSERT_EQ(parent.write("*IDN?"), VI_SUCCESS);
    const pid_t child = fork();
    if (child == 0) {
        // The parent's session is not the child's; the child's own works.
        std::string reply;
        // Checked before the child opens anything, while the back end it inherited still holds
        // only the parent's session.
        const bool parentsRefused = parent.write("*CLS") == VI_ERROR_CONN_LOST;
        ViSession rm = 0, vi = 0;
        bool ownWorks = parent.backend.openDefaultRM(&rm) == VI_SUCCESS &&
                        parent.backend.open(rm, "VXI0::24::INSTR", VI_NULL, 0, &vi) == VI_SUCCESS;
        unsigned char buffer[256];
        ViUInt32 got = 0;
        // The child sends no query itself. The only one this test writes before the fork is the
        // parent's *IDN?, whose reply the parent has not read.
        ownWorks = ownWorks && parent.backend.read(vi, buffer, sizeof buffer, &got) == VI_SUCCESS && got > 10;
        _exit(parentsRefused && ownWorks ? 0 : 1);
    }
    EXPECT_EQ(exitStatus(child), 0);
    EXPECT_EQ(parent.write("*CLS"), VI_SUCCESS) << "the parent's connection goes on";
}

// A client of the protocol itself, sending what our library never would.
class RawClient {
public:
    explicit RawClient(const std::string& address)
        : channel_(grpc::CreateChannel(address, grpc::InsecureChannelCredentials())),
          stub_(qdio::remote::v1::Visa::NewStub(channel_))
    {
    }
    // Each Hello gets a fresh ClientContext, since gRPC allows a context to serve one call only.
    grpc::Status hello(std::uint32_t version, qdio::remote::v1::HelloReply* reply)
    {
        grpc::ClientContext context;
        qdio::remote::v1::HelloRequest request;
        request.set_protocol_version(version);
        return stub_->Hello(&context, request, reply);
    }
    // One call on a stream of its own; false when the stream broke.
    bool call(const qdio::remote::v1::Call& call, qdio::remote::v1::Reply* reply)
    {
        // The stream opens on the first call and is kept, so a session opened by one call can be
        // named in the next. As context_ serves a single stream, a RawClient whose stream broke
        // cannot start another.
        if (!stream_) stream_ = stub_->Calls(&context_);
        return stream_->Write(call) && stream_->Read(reply);
    }

private:
    std::shared_ptr<grpc::Channel> channel_;
    std::unique_ptr<qdio::remote::v1::Visa::Stub> stub_;
    // Declared before stream_ so that it is destroyed after it: the stream uses the context for as
    // long as it lives.
    grpc::ClientContext context_;
    std::unique_ptr<grpc::ClientReaderWriter<qdio::remote::v1::Call, qdio::remote::v1::Reply>> stream_;
};

// Arguments are positional and get only their number here. A caller that needs an argument marked
// present or carrying data sets that afterwards through mutable_arguments().
qdio::remote::v1::Call callOf(std::uint32_t function, const std::vector<std::uint64_t>& numbers)
{
    qdio::remote::v1::Call call;
    call.set_function(function);
    for (std::uint64_t number : numbers) call.add_arguments()->set_number(number);
    return call;
}

constexpr std::uint32_t kOpenDefaultRM = 1, kOpen = 4, kWrite = 10, kRead = 11, kIn16 = 12;

TEST_F(Faults, RequestsOurClientsNeverSendGetAnErrorStatus)
{
    Client owner(address);  // its objects are what a stranger's call might name
    RawClient raw(address);
    qdio::remote::v1::HelloReply hello;
    ASSERT_TRUE(raw.hello(visa::remote::kProtocolVersion, &hello).ok());

    qdio::remote::v1::Reply reply;
    qdio::remote::v1::Call openRM = callOf(kOpenDefaultRM, {0});
    // Argument 0 is where the new session goes. It is marked present as a pointer that is not null
    // would be, and the reply returns the handle in the same position.
    openRM.mutable_arguments(0)->set_present(true);
    ASSERT_TRUE(raw.call(openRM, &reply));
    ASSERT_EQ(reply.status(), VI_SUCCESS);
    const std::uint64_t rm = reply.arguments(0).number();

    struct Case {
        const char* what;
        qdio::remote::v1::Call call;
        ViStatus expected;
    };
    qdio::remote::v1::Call hugeRead = callOf(kRead, {rm, 0, 0xFFFFFFFF, 0});
    hugeRead.mutable_arguments(1)->set_present(true);
    // The count says 100 bytes while the data holds the 5 of "*IDN?".
    qdio::remote::v1::Call shortWrite = callOf(kWrite, {rm, 0, 100, 0});
    shortWrite.mutable_arguments(1)->set_present(true);
    shortWrite.mutable_arguments(1)->set_data("*IDN?");
    qdio::remote::v1::Call textWithNul = callOf(kOpen, {rm, 0, 0, 0, 0});
    textWithNul.mutable_arguments(1)->set_present(true);
    // The length has to be given: 8 characters, the NUL and 7 more make 16. Built from the literal
    // alone, the string would end at the NUL as "VXI0::24".
    textWithNul.mutable_arguments(1)->set_data(std::string("VXI0::24\0::INSTR", 16));
    // The number too wide is 0x10001. Cut to 16 bits it would become 1, which is a valid address
    // space, so the server has to check the range before it converts.
    const Case cases[] = {
        {"an unknown function", callOf(9999, {}), VI_ERROR_NSUP_OPER},
        {"too few arguments", callOf(kIn16, {rm}), VI_ERROR_SYSTEM_ERROR},
        {"a number too wide for its parameter", callOf(kIn16, {rm, 0x10001, 0x20, 0}), VI_ERROR_SYSTEM_ERROR},
        // The server's handles are small numbers from 0x100: none of them is this client's but rm.
        {"another client's session", callOf(kIn16, {rm + 1, 1, 0xC000 + 24 * 64, 0}), VI_ERROR_INV_OBJECT},
        {"a read larger than a message", hugeRead, VI_ERROR_ALLOC},
        {"a write of more bytes than it carries", shortWrite, VI_ERROR_USER_BUF},
        {"a text with a NUL in it", textWithNul, VI_ERROR_ALLOC},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        // All rows share one stream, so this also proves that the refusal before it came as a
        // status in a reply and left the stream open.
        ASSERT_TRUE(raw.call(row.call, &reply));
        EXPECT_EQ(reply.status(), row.expected);
    }
    EXPECT_EQ(owner.write("*IDN?"), VI_SUCCESS) << "the server and its other clients go on";
}

TEST_F(Faults, AnotherProtocolVersionIsRefusedAtHello)
{
    RawClient raw(address);
    qdio::remote::v1::HelloReply hello;
    // One above the server's version, so an exact match is the only thing missing from an
    // otherwise ordinary Hello.
    const grpc::Status status = raw.hello(visa::remote::kProtocolVersion + 1, &hello);
    EXPECT_EQ(status.error_code(), grpc::StatusCode::FAILED_PRECONDITION);
    EXPECT_NE(status.error_message().find("this server version " + std::to_string(visa::remote::kProtocolVersion)),
              std::string::npos)
        << status.error_message();
}

TEST_F(Faults, AMessageOverTheLimitIsRefusedAndTheServerGoesOn)
{
    RawClient raw(address);
    qdio::remote::v1::Call huge = callOf(kWrite, {1, 0, 0, 0});
    // The data alone is 1024 bytes over the limit, whatever the other fields add. The refusal then
    // shows as a broken stream, not as a reply with an error status.
    huge.mutable_arguments(1)->set_data(std::string(visa::remote::kMaxMessageBytes + 1024, 'x'));
    qdio::remote::v1::Reply reply;
    EXPECT_FALSE(raw.call(huge, &reply));
    // A new client on its own connection, because the raw one's stream is finished.
    Client client(address);
    EXPECT_EQ(client.write("*IDN?"), VI_SUCCESS);
}

}  // namespace
}  // namespace served
