// SPDX-License-Identifier: MIT
// Watching a served module another program uses: libqdio's qdio_attach changes
// nothing of the module (a reply pending for another client survives it, the
// server's trace shows no clear and no message), it works with an observer's token
// over TLS where qdio_init is refused, and qdiocapture records with an observer's
// token through registers alone.
#include <cstdlib>
#include <cstring>
#include <string>

#include "network_fixture.h"
#include "qdio.h"
#include "visa.h"

namespace served {
namespace {

// The calls of the trace that change the module or take what another client waits for.
std::string changingCalls(const std::string& trace)
{
    static const char* const kChanging[] = {"\tviClear(", "\tviWrite(", "\tviOut", "\tviMoveOut", "\tviReadSTB(",
                                            "\tviAssertTrigger("};
    std::string found;
    std::size_t start = 0;
    while (start < trace.size()) {
        std::size_t end = trace.find('\n', start);
        if (end == std::string::npos) end = trace.size();
        const std::string line = trace.substr(start, end - start);
        for (const char* call : kChanging)
            if (line.find(call) != std::string::npos) found += line + "\n";
        start = end + 1;
    }
    return found;
}

// The driver in this process, on a connection of its own to `address`.
class DriverOn {
public:
    explicit DriverOn(const std::string& address) : backend_(address, "attach test")
    {
        backend_.setReportsToStderr(false);
        visa::useBackend(&backend_);
    }
    ~DriverOn() { visa::useBackend(nullptr); }

private:
    visa::RemoteBackend backend_;
};

using AttachOnServedChassis = ServedChassis;

TEST_F(AttachOnServedChassis, AReplyPendingForAnotherClientSurvivesTheAttachAndNothingChanges)
{
    kill(server, SIGKILL);
    exitStatus(server);
    const std::string traceFile = folder + "/trace.txt";
    startServing({"--trace", traceFile});

    Client other(address);
    ASSERT_EQ(other.write("*IDN?\n"), VI_SUCCESS);
    {
        DriverOn driver(address);
        ViSession vi = 0;
        ASSERT_EQ(qdio_attach("VXI0::24::INSTR", VI_TRUE, &vi), VI_SUCCESS);
        ViUInt8 ports[6] = {};
        EXPECT_EQ(qdio_readAllPorts(vi, ports), VI_SUCCESS);
        EXPECT_EQ(qdio_close(vi), VI_SUCCESS);
    }
    std::string reply;
    ASSERT_EQ(other.read(&reply), VI_SUCCESS);
    EXPECT_NE(reply.find(','), std::string::npos) << reply;  // the identity's fields
    EXPECT_EQ(reply.back(), '\n');

    const std::string trace = fileText(traceFile);
    EXPECT_NE(trace.find("\tviMoveIn16("), std::string::npos) << trace;
    // The other client's query is the one call that changed anything.
    const std::string changing = changingCalls(trace);
    EXPECT_EQ(changing.find("\tviWrite("), changing.rfind("\tviWrite(")) << changing;
    EXPECT_NE(changing.find("\"*IDN?"), std::string::npos) << changing;
    EXPECT_EQ(changing.find("\tviClear("), std::string::npos) << changing;
}

using ObserverOnNetwork = NetworkChassis;

// An observer may watch: attaching and reading the ports work, while qdio_init
// (whose device clear would drop another client's reply) is refused.
TEST_F(ObserverOnNetwork, AnObserverAttachesAndReadsRegistersButCannotInit)
{
    startServing(secured());
    useToken("observe");
    DriverOn driver(address);
    ViSession vi = 0;
    ASSERT_EQ(qdio_attach("VXI0::24::INSTR", VI_TRUE, &vi), VI_SUCCESS);
    ViUInt8 ports[6] = {};
    EXPECT_EQ(qdio_readAllPorts(vi, ports), VI_SUCCESS);
    ViInt16 slot = 0;
    EXPECT_EQ(qdio_getSlot(vi, &slot), VI_SUCCESS);
    EXPECT_EQ(slot, 3);
    EXPECT_EQ(qdio_close(vi), VI_SUCCESS);

    ViSession refused = 0xDEAD;
    EXPECT_EQ(qdio_init("VXI0::24::INSTR", VI_TRUE, VI_FALSE, &refused), VI_ERROR_NPERMISSION);
    EXPECT_EQ(refused, 0u);
}

// qdiocapture with an observer's token over TLS, as a recording that must never
// disturb the test: every sample comes through registers, the server refuses it
// nothing, and what the observer did shows no change in the server's trace.
TEST_F(ObserverOnNetwork, QdiocaptureRecordsWithAnObserversToken)
{
    const std::string traceFile = folder + "/trace.txt";
    std::vector<std::string> arguments = secured();
    arguments.insert(arguments.end(), {"--trace", traceFile});
    startServing(arguments);

    struct Case {
        const char* how;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"--server", {"--server=" + address, "--resource", "VXI0::24::INSTR"}},
        {"visa:// resource", {"--server=" + address, "--resource", "visa://" + address + "/VXI0::24::INSTR"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const std::string output = folder + "/capture.vcd", messages = folder + "/capture.txt";
        std::string command = std::string("QDIO_SERVER_TOKEN_FILE=") + folder + "/observe.token " + QD_QDIOCAPTURE;
        for (const std::string& option : c.options) command += " '" + option + "'";
        command += " --samples 50 --ports 0-5 -o " + output + " 2>" + messages;
        EXPECT_EQ(std::system(command.c_str()), 0) << fileText(messages);
        const std::string said = fileText(messages);
        EXPECT_NE(said.find("50 samples"), std::string::npos) << said;
        EXPECT_NE(said.find("registers only"), std::string::npos) << said;
        const std::string recording = fileText(output);
        EXPECT_NE(recording.find("$enddefinitions"), std::string::npos) << recording;
    }
    const std::string trace = fileText(traceFile);
    EXPECT_NE(trace.find("\tviMoveIn16("), std::string::npos) << trace;
    EXPECT_EQ(changingCalls(trace), "");
}

}  // namespace
}  // namespace served
