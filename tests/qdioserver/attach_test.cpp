// SPDX-License-Identifier: MIT
// Watching a served module another program uses: libqdio's qdio_attach changes
// nothing of the module (a reply pending for another client survives it, the
// server's trace shows no clear and no message), it works with an observer's token
// over TLS where qdio_init is refused, and qdiocapture records with an observer's
// token through registers alone. Modules named "visa://HOST:PORT/..." beside an
// in-process chassis, and the programs' --resource and --visa-info on a server
// over TCP with TLS.
#include <cstdlib>
#include <cstring>
#include <string>

#include "backend.h"
#include "chassis.h"
#include "network_fixture.h"
#include "qdio.h"
#include "visa.h"
#include "backend_in_use.h"

namespace served {
namespace {

// The calls of the trace that change the module or take what another client waits for.
std::string changingCalls(const std::string& trace)
{
    static const char* const kChanging[] = {"\tviClear(",  "\tviWrite(",   "\tviOut",
                                            "\tviMoveOut", "\tviReadSTB(", "\tviAssertTrigger("};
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
    const std::string traceFile = folder + "/trace.txt";
    restartServing({"--trace", traceFile});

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

using ClientsOnNetwork = NetworkChassis;

// An observer may watch: attaching and reading the ports work, while qdio_init
// (whose device clear would drop another client's reply) is refused.
TEST_F(ClientsOnNetwork, AnObserverAttachesAndReadsRegistersButCannotInit)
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
TEST_F(ClientsOnNetwork, QdiocaptureRecordsWithAnObserversToken)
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

// A program whose back end is in process (the simulated chassis here) reaches a
// module named "visa://HOST:PORT/..." on that server: every call on that session,
// and the find list of such a pattern, goes there; the in-process chassis sees
// none of it, and its own modules stay as they were.
TEST_F(ClientsOnNetwork, RemoteNamesBesideAnInProcessChassisGoToTheirServer)
{
    const std::string traceFile = folder + "/trace.txt";
    std::vector<std::string> arguments = secured();
    arguments.insert(arguments.end(), {"--trace", traceFile});
    startServing(arguments);
    const std::unique_ptr<sim::Chassis> chassis = sim::makeDefaultChassis();
    const testsupport::BackendInUse backendInUse(chassis.get());
    visa::RemoteBackend names("", "names test");
    visa::useForRemoteNames(&names);

    const std::string prefix = "visa://" + address + "/";
    ViSession local = 0, remote = 0;
    ASSERT_EQ(qdio_attach("VXI0::24::INSTR", VI_TRUE, &local), VI_SUCCESS);
    ASSERT_EQ(qdio_init((prefix + "VXI0::24::INSTR").c_str(), VI_TRUE, VI_FALSE, &remote), VI_SUCCESS);
    chassis->clearTraffic();
    char driverRevision[16] = "", instrumentRevision[1024] = "";
    EXPECT_EQ(qdio_revision_query(remote, driverRevision, instrumentRevision), VI_SUCCESS);
    ViUInt8 ports[6] = {};
    EXPECT_EQ(qdio_readAllPorts(remote, ports), VI_SUCCESS);
    EXPECT_TRUE(chassis->traffic().empty());
    EXPECT_EQ(qdio_readAllPorts(local, ports), VI_SUCCESS);
    EXPECT_FALSE(chassis->traffic().empty());

    ViSession manager = 0;
    ASSERT_EQ(visa::viOpenDefaultRM(&manager), VI_SUCCESS);
    ViFindList list = 0;
    ViUInt32 count = 0;
    char found[VI_FIND_BUFLEN] = "";
    ASSERT_EQ(visa::viFindRsrc(manager, (prefix + "?*INSTR").c_str(), &list, &count, found), VI_SUCCESS);
    EXPECT_GE(count, 2u);
    EXPECT_EQ(std::string(found).rfind(prefix, 0), 0u) << found;
    ASSERT_EQ(visa::viFindNext(list, found), VI_SUCCESS);
    EXPECT_EQ(std::string(found).rfind(prefix, 0), 0u) << found;
    EXPECT_EQ(visa::viClose(list), VI_SUCCESS);
    // An in-process find is the in-process chassis's.
    ASSERT_EQ(visa::viFindRsrc(manager, "?*INSTR", &list, &count, found), VI_SUCCESS);
    EXPECT_EQ(std::string(found).find("visa://"), std::string::npos) << found;
    EXPECT_EQ(visa::viClose(list), VI_SUCCESS);

    EXPECT_EQ(qdio_close(remote), VI_SUCCESS);
    EXPECT_EQ(qdio_close(remote), VI_ERROR_CLOSING_FAILED);  // closed, and no in-process session by its number
    EXPECT_EQ(qdio_close(local), VI_SUCCESS);
    visa::viClose(manager);
    visa::useForRemoteNames(nullptr);

    const std::string trace = fileText(traceFile);
    EXPECT_NE(trace.find("\tviMoveIn16("), std::string::npos) << trace;
    EXPECT_NE(trace.find("*IDN?"), std::string::npos) << trace;
}

// The programs as a user runs them on a server over TCP with TLS: qdiopanel
// --visa-info reports it, and the panel and qdiocapture reach a module named
// "visa://HOST:PORT/..." with no other back end named.
TEST_F(ClientsOnNetwork, ProgramsReachAServerOverTcpByItsAddressOrAVisaName)
{
    startServing(secured());
    const std::string output = folder + "/out.txt", messages = folder + "/messages.txt";
    const std::string environment = "QT_QPA_PLATFORM=offscreen QDIO_SERVER_TOKEN_FILE=" + folder + "/control.token ";
    const auto run = [&](const std::string& program, const std::string& options) {
        return std::system((environment + program + " " + options + " >" + output + " 2>" + messages).c_str());
    };

    ASSERT_EQ(run(QD_QDIOPANEL, "--visa-info --server=" + address), 0) << fileText(messages);
    const std::string report = fileText(output);
    EXPECT_NE(report.find("VISA server: " + address + "\n  qdioserver "), std::string::npos) << report;
    EXPECT_NE(report.find("serving the simulated chassis"), std::string::npos) << report;
    EXPECT_NE(report.find(
                  "VXI0::24::INSTR: manufacturer id 0xE5C, model code 0x1D2, slot 3, logical address 24  <- QD7210R"),
              std::string::npos)
        << report;

    // With no back end named the name's server is the back end; beside the
    // simulated chassis in process, the name alone goes there.
    const std::string name = "'visa://" + address + "/VXI0::24::INSTR'";
    for (const char* backEnd : {"", "--simulate "}) {
        SCOPED_TRACE(backEnd);
        EXPECT_EQ(run(QD_QDIOPANEL,
                      std::string(backEnd) + "--resource " + name + " --screenshot " + folder + "/panel.png"),
                  0)
            << fileText(messages);
        EXPECT_EQ(fileText(messages).find("ERROR"), std::string::npos) << fileText(messages);

        EXPECT_EQ(run(QD_QDIOCAPTURE,
                      std::string(backEnd) + "--resource " + name + " --samples 20 -o " + folder + "/capture.csv"),
                  0)
            << fileText(messages);
        EXPECT_NE(fileText(messages).find("20 samples"), std::string::npos) << fileText(messages);
        EXPECT_NE(fileText(messages).find("port 0 "), std::string::npos) << fileText(messages);  // directions read
    }

    // The wrong token is said plainly, and nothing is left running.
    writeFile(folder + "/wrong.token", "n0t-a-t0ken\n");
    const std::string wrong = "QDIO_SERVER_TOKEN_FILE=" + folder + "/wrong.token ";
    EXPECT_NE(std::system((wrong + QD_QDIOCAPTURE + " --resource " + name + " --samples 5 -o " + folder +
                           "/refused.csv 2>" + messages)
                              .c_str()),
              0);
    EXPECT_NE(fileText(messages).find("0xBFFF00A8"), std::string::npos) << fileText(messages);
}

}  // namespace
}  // namespace served
