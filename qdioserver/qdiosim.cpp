// SPDX-License-Identifier: MIT
// qdiosim: the command line of qdioserver's control service. A test harness (or
// an engineer at a shell) sees and sets the simulated lines of a served chassis:
//   qdiosim outputs VXI0::24::INSTR        each port's direction and driven byte
//   qdiosim watch [VXI0::24::INSTR]        one line per output change, until ended
//   qdiosim force VXI0::24::INSTR 4 0xA5   hold input port 4 at 0xA5
//   qdiosim release VXI0::24::INSTR 4      give it back to its wiring
//   qdiosim reset VXI0::24::INSTR          the module as the chassis file has it
//   qdiosim reload                         the chassis file read again
#include <grpcpp/grpcpp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli.h"
#include "qdio_control.grpc.pb.h"
#include "remote_address.h"
#include "remote_backend.h"

namespace {

namespace control = qdio::control::v1;
using Stub = control::Control::Stub;

// Turns one command line into one control call and an exit status. main splits the options from
// the command, finds the command in kCommands and checks its argument count before it connects, so
// a mistyped command never waits for a server. It then fills a Session with address, token and
// stub, and passes it to the command's handler. Handlers other than watch go through call(), which
// adds the deadline and the token; watch opens a stream of its own. Failures end in fail(), which
// prints to standard error and gives the exit status.
constexpr int kFailed = 1;
// The limit of a single request and reply; watch sets no deadline and is not held to it.
constexpr auto kCallSeconds = std::chrono::seconds(10);
// Shorter than a call's limit, so that a server which is not running is reported quickly.
constexpr auto kConnectSeconds = std::chrono::seconds(2);

struct Session {
    std::string address;
    std::string token;         // over TCP: a control token
    std::string tokenProblem;  // why there is none
    // Set only once the channel has connected and before any handler runs, so the handlers use it
    // without a check.
    std::unique_ptr<Stub> stub;
};
// failed() gets only a status, so it reaches the token's problem through this pointer. main sets
// it before the first call, and the session it points to lives in main until the handler has
// returned.
const Session* current = nullptr;  // the one session of the program

int fail(const std::string& message)
{
    std::fprintf(stderr, "qdiosim: %s\n", message.c_str());
    return kFailed;
}

int failed(const grpc::Status& status)
{
    // A refusal for want of a token is hard to understand from the server's words alone, so the
    // local reason why no token was found is added in parentheses.
    if (status.error_code() == grpc::StatusCode::PERMISSION_DENIED && current && !current->tokenProblem.empty())
        return fail(status.error_message() + " (" + current->tokenProblem + ")");
    // A status may come without a message; the numeric code is then printed, so that the user
    // never sees an empty error.
    return fail(status.error_message().empty()
                    ? "the call failed (gRPC status " + std::to_string(int(status.error_code())) + ")"
                    : status.error_message());
}

// The exit status of a command whose call is its last step.
int finished(const grpc::Status& status) { return status.ok() ? 0 : failed(status); }

// A call's context carries the token when there is one.
void authorize(grpc::ClientContext& context, const Session& session)
{
    // Without a token no metadata entry is sent at all, rather than an empty one.
    if (!session.token.empty()) context.AddMetadata(visa::remote::kTokenMetadata, session.token);
}

// One request and its reply, within the call's deadline.
template <typename Request, typename Reply>
grpc::Status call(Session& session, grpc::Status (Stub::*method)(grpc::ClientContext*, const Request&, Reply*),
                  const Request& request, Reply* reply)
{
    // A ClientContext serves one call only, so each call makes a new one.
    grpc::ClientContext context;
    // The deadline is a point in time, not a duration: it is counted from here, and a server that
    // hangs gives DEADLINE_EXCEEDED instead of blocking the program.
    context.set_deadline(std::chrono::system_clock::now() + kCallSeconds);
    authorize(context, session);
    return (session.stub.get()->*method)(&context, request, reply);
}

control::ModuleRequest moduleRequest(const std::string& resource)
{
    control::ModuleRequest request;
    request.set_resource(resource);
    return request;
}

// "0x3C", "60": a number in 0..last.
bool number(const std::string& text, long last, long* value)
{
    // Base 0 lets the prefix choose the base: "0x3C" and "60" both give 60.
    char* end = nullptr;
    *value = std::strtol(text.c_str(), &end, 0);
    // The whole text must be used up, so "4x" fails at the x. Empty text is tested apart because
    // strtol stops at once on its terminator and would pass it as 0. A number too large for long
    // comes back as LONG_MAX and fails the range test.
    return !text.empty() && *end == '\0' && *value >= 0 && *value <= last;
}

int outputs(Session& session, const std::vector<std::string>& arguments)
{
    control::ModuleLines lines;
    const grpc::Status status = call(session, &Stub::Outputs, moduleRequest(arguments[0]), &lines);
    if (!status.ok()) return failed(status);
    for (const control::PortLine& line : lines.ports()) {
        std::printf("port %u: %s", line.port(), line.output() ? "output" : "input");
        if (line.output()) std::printf(" 0x%02X", line.latch());
        // A port can be an output and have a forced input too. An input reads "port 4: input
        // forced to 0xA5", an output "port 2: output 0x3C; input forced to 0xA5".
        if (line.forced()) std::printf("%s forced to 0x%02X", line.output() ? "; input" : "", line.forced_byte());
        std::printf("\n");
    }
    return 0;
}

int watch(Session& session, const std::vector<std::string>& arguments)
{
    grpc::ClientContext context;  // no deadline: a watch runs until it is ended
    authorize(context, session);
    control::WatchRequest request;
    // With no argument the resource stays unset in the request, which asks for a watch not limited
    // to one module.
    if (!arguments.empty()) request.set_resource(arguments[0]);
    auto reader = session.stub->Watch(&context, request);
    control::OutputChange change;
    // Read blocks until the next change and returns false once the stream is over, for whatever
    // reason; Finish then tells which.
    while (reader->Read(&change)) {
        // The word stands for a port that no longer drives its lines; a driven byte overwrites it.
        // Eight bytes hold either text with its terminator.
        char byte[8] = "input";
        if (change.driven()) std::snprintf(byte, sizeof byte, "0x%02X", change.byte() & 0xFF);
        // Microseconds are split into seconds and a fraction padded to six digits: 12000005 prints
        // as 12.000005.
        std::printf("%lld.%06lld %s port %u %s\n", static_cast<long long>(change.time_us() / 1'000'000),
                    static_cast<long long>(change.time_us() % 1'000'000), change.resource().c_str(), change.port(),
                    byte);
        // Into a pipe or a file stdout is buffered in blocks, so without the flush a harness would
        // see a change long after it happened.
        std::fflush(stdout);
    }
    const grpc::Status status = reader->Finish();
    // A watch has no end of its own, so even an OK status counts as a failure and gives exit
    // status 1.
    return status.ok() ? fail("the server ended the watch") : failed(status);
}

int setInput(Session& session, const std::vector<std::string>& arguments, bool force)
{
    long port = 0, byte = 0;
    if (!number(arguments[1], 5, &port)) return fail("the port must be 0 to 5, not \"" + arguments[1] + "\"");
    // force is tested first because release passes only two arguments: arguments[2] exists only
    // for a force.
    if (force && !number(arguments[2], 255, &byte))
        return fail("the byte must be 0 to 255 (decimal or 0x hex), not \"" + arguments[2] + "\"");
    control::Done done;
    if (force) {
        control::ForceRequest request;
        request.set_resource(arguments[0]);
        request.set_port(uint32_t(port));
        request.set_byte(uint32_t(byte));
        return finished(call(session, &Stub::Force, request, &done));
    }
    control::ReleaseRequest request;
    request.set_resource(arguments[0]);
    request.set_port(uint32_t(port));
    return finished(call(session, &Stub::Release, request, &done));
}

int reset(Session& session, const std::vector<std::string>& arguments)
{
    control::Done done;
    return finished(call(session, &Stub::Reset, moduleRequest(arguments[0]), &done));
}

int reload(Session& session, const std::vector<std::string>&)
{
    control::Done done;
    return finished(call(session, &Stub::Reload, control::ReloadRequest(), &done));
}

struct Command {
    const char* name;
    const char* arguments;  // as the usage shows them
    // The bounds main checks before run is called; the handlers index their arguments relying on
    // fewest.
    std::size_t fewest, most;
    int (*run)(Session&, const std::vector<std::string>&);
};

// force and release share setInput; the captureless lambdas fix its flag and convert to the plain
// function pointer of run.
const Command kCommands[] = {
    {"outputs", "RESOURCE", 1, 1, outputs},
    {"watch", "[RESOURCE]", 0, 1, watch},
    {"force", "RESOURCE PORT BYTE", 3, 3,
     [](Session& s, const std::vector<std::string>& a) { return setInput(s, a, true); }},
    {"release", "RESOURCE PORT", 2, 2,
     [](Session& s, const std::vector<std::string>& a) { return setInput(s, a, false); }},
    {"reset", "RESOURCE", 1, 1, reset},
    {"reload", "", 0, 0, reload},
};

}  // namespace

int main(int argc, char** argv)
{
    std::string server;
    cli::Program program{
        "qdiosim",
        "[--server=ADDRESS] COMMAND [ARGUMENT]...",
        "Sees and sets the lines of the simulated chassis a qdioserver --simulate serves.\n"
        "Commands:\n"
        "  outputs RESOURCE            each port's direction and the byte each output drives\n"
        "  watch [RESOURCE]            one line per output change (seconds, module, port, byte)\n"
        "  force RESOURCE PORT BYTE    hold input port PORT (0-5) at BYTE (0-255, or 0x hex)\n"
        "  release RESOURCE PORT       give the port back to the script and the wiring\n"
        "  reset RESOURCE              the module as the chassis file has it\n"
        "  reload                      read the chassis file again",
        {{"server", 0, cli::Value::Optional, "ADDRESS",
          "the server's address (unix:PATH, HOST[:PORT]; over TCP with\nthe control token of QDIO_SERVER_TOKEN_FILE or\n~/.config/qdio/token); default: QDIO_SERVER, else\nthe user's default socket",
          [&](const std::string& value) {
              server = value;
              return true;
          }}},
        {}};
    // The options come before the command; what follows it is the command's.
    int optionEnd = 1;
    while (optionEnd < argc && argv[optionEnd][0] == '-' && std::string(argv[optionEnd]) != "--") ++optionEnd;
    std::string message;
    // The parser gets optionEnd as its argument count, so it never sees the command or the words
    // after it.
    const cli::Outcome outcome = cli::parse(program, optionEnd, argv, &message);
    if (std::optional<int> exit = cli::finishCommandLine(program, outcome, message)) return *exit;
    // A "--" is stepped over: in "qdiosim --server=H -- watch" optionEnd is 2 and the command is
    // at 3.
    int first = optionEnd < argc && std::string(argv[optionEnd]) == "--" ? optionEnd + 1 : optionEnd;
    if (first >= argc) {
        std::fprintf(stderr, "qdiosim: a command is missing\n%s", cli::usage(program).c_str());
        return cli::kRefused;
    }
    const std::string name = argv[first];
    // Empty when the command is the last word, since both ends of the range are then argv + argc.
    const std::vector<std::string> arguments(argv + first + 1, argv + argc);
    const Command* command = nullptr;
    for (const Command& row : kCommands)
        if (name == row.name) command = &row;
    if (!command) {
        std::fprintf(stderr, "qdiosim: no command \"%s\"\n%s", name.c_str(), cli::usage(program).c_str());
        return cli::kRefused;
    }
    if (arguments.size() < command->fewest || arguments.size() > command->most) {
        std::fprintf(stderr, "qdiosim: usage: qdiosim %s %s\n", command->name, command->arguments);
        return cli::kRefused;
    }

    Session session;
    current = &session;
    session.address = visa::remote::chosenAddress(server);
    std::string target;
    std::shared_ptr<grpc::ChannelCredentials> credentials;
    if (!visa::channelFor(session.address, &target, &credentials, &session.token, &session.tokenProblem, &message))
        return fail(message);
    auto channel = grpc::CreateChannel(target, credentials);
    // CreateChannel does not connect by itself. Waiting here tells an absent server apart from a
    // call that failed.
    if (!channel->WaitForConnected(std::chrono::system_clock::now() + kConnectSeconds))
        return fail("no qdioserver answers at " + session.address);
    session.stub = control::Control::NewStub(channel);
    return command->run(session, arguments);
}
