// SPDX-License-Identifier: MIT
// The server on TCP: TLS with the server's certificate and host name checked, the
// tokens and their roles, what an observer may not do, the addresses the server
// refuses to start on, and the token file read again on SIGHUP.
#include <set>

#include "network_fixture.h"

namespace served {
namespace {

using Network = NetworkChassis;

// The fixture has already selected the control token and the server's certificate as the client's
// authority, so this covers the plain good path: a message query, a register read and the
// connection details the client reports.
TEST_F(Network, AControlClientQueriesAndReadsRegistersOverTls)
{
    startServing(secured());
    Client client(address);
    ASSERT_EQ(client.write("*IDN?\n"), VI_SUCCESS);
    std::string reply;
    ASSERT_EQ(client.read(&reply), VI_SUCCESS);
    // A comma is enough to recognise an identity reply, whose fields are separated by commas,
    // without tying the test to one module's text.
    EXPECT_NE(reply.find(','), std::string::npos) << reply;
    ViUInt16 id = 0;
    EXPECT_EQ(client.backend.in16(client.vi, VI_A16_SPACE, 0, &id), VI_SUCCESS);
    EXPECT_NE(id, 0) << "the module's identity register";
    const visa::RemoteServerInfo info = client.backend.serverInfo();
    EXPECT_TRUE(info.connected);
    // With position 0, rfind works as a starts-with test. Only the address is compared, because
    // the client's own port differs from run to run.
    EXPECT_EQ(info.client.rfind("127.0.0.1:", 0), 0u) << info.client;
}

TEST_F(Network, TheServerListensOnSeveralAddressesIncludingIpv6)
{
    // The first address goes in through secured(), the second is appended behind the token file,
    // so here the last argument is no longer the token file as it is in a plain secured() list.
    std::vector<std::string> arguments = secured("[::1]:0");
    arguments.insert(arguments.end(), {"--listen", "127.0.0.1:0"});
    startServing(arguments);
    const std::string said = fileText(errorFile);
    std::smatch found;
    // The IPv6 port is taken from the server's own message, since port 0 lets the system choose.
    // For "[::1]:40123" the group captures "40123".
    ASSERT_TRUE(std::regex_search(said, found, std::regex(R"(\[::1\]:([0-9]+))"))) << said;
    // The pipeline's result is that of grep, so run() is true only if the loopback interface
    // carries ::1. The announced address has been checked by then; only the connection is skipped.
    if (!run("ip -6 addr show dev lo | grep -q ::1")) GTEST_SKIP() << "no IPv6 loopback here";
    Client overIpv6("[::1]:" + std::string(found[1]));
    ViUInt16 id = 0;
    EXPECT_EQ(overIpv6.backend.in16(overIpv6.vi, VI_A16_SPACE, 0, &id), VI_SUCCESS);
}

TEST_F(Network, AnObserverWatchesThroughRegistersAndChangesNothing)
{
    startServing(secured());
    // The token file has to be chosen before the client connects, as the environment is how a
    // client in this process learns which token to present.
    useToken("observe");
    visa::RemoteBackend observer(address);
    observer.setReportsToStderr(false);
    ViSession rm = 0, vi = 0;
    ASSERT_EQ(observer.openDefaultRM(&rm), VI_SUCCESS);
    ViFindList list = 0;
    ViUInt32 count = 0;
    char name[VI_FIND_BUFLEN];
    EXPECT_EQ(observer.findRsrc(rm, "?*", &list, &count, name), VI_SUCCESS);
    EXPECT_GT(count, 0u);
    // Asking for an exclusive lock while opening is refused like viLock itself, so an observer
    // can't get a lock by this route. The plain open that follows supplies the session for the
    // table below.
    EXPECT_EQ(observer.open(rm, "VXI0::24::INSTR", VI_EXCLUSIVE_LOCK, 0, &vi), VI_ERROR_NPERMISSION);
    ASSERT_EQ(observer.open(rm, "VXI0::24::INSTR", VI_NULL, 0, &vi), VI_SUCCESS);

    // The five characters of "*CLS" and its newline match the count of 5 given to viWrite. viRead
    // then reuses the whole buffer as its destination.
    unsigned char buffer[64] = {'*', 'C', 'L', 'S', '\n'};
    ViUInt32 moved = 0;
    ViUInt16 word = 0;
    ViUInt16 block[4] = {};
    char key[VI_FIND_BUFLEN];
    ViUInt32 timeout = 0;
    struct Case {
        const char* call;
        ViStatus status;
    };
    // The calls run while the array is being built, in the order written, so every status is
    // collected before the first one is checked. Order matters: the timeout is set to 500 here and
    // read back after the loop.
    const Case cases[] = {
        {"viIn16", observer.in16(vi, VI_A16_SPACE, 0, &word)},
        {"viMoveIn16", observer.moveIn16(vi, VI_A16_SPACE, 0, 1, block)},
        {"viGetAttribute", observer.getAttribute(vi, VI_ATTR_TMO_VALUE, &timeout)},
        {"viSetAttribute TMO", observer.setAttribute(vi, VI_ATTR_TMO_VALUE, 500)},
        {"viSetAttribute TERMCHAR_EN", observer.setAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE)},
        {"viWrite", observer.write(vi, buffer, 5, &moved)},
        {"viRead", observer.read(vi, buffer, sizeof buffer, &moved)},
        {"viReadSTB", observer.readSTB(vi, &word)},
        {"viOut8", observer.out8(vi, VI_A16_SPACE, 0x0C, 0x5A)},
        {"viOut16", observer.out16(vi, VI_A16_SPACE, 0x0C, 0x5A)},
        {"viMoveOut16", observer.moveOut16(vi, VI_A16_SPACE, 0x0C, 1, block)},
        {"viClear", observer.clear(vi)},
        {"viAssertTrigger", observer.assertTrigger(vi, VI_TRIG_PROT_DEFAULT)},
        {"viLock", observer.lock(vi, VI_EXCLUSIVE_LOCK, 0, nullptr, key)},
        {"viSetAttribute SEND_END_EN", observer.setAttribute(vi, VI_ATTR_SEND_END_EN, VI_FALSE)},
    };
    // The strings must match the table's labels exactly. A call that isn't listed here is expected
    // to be refused, so a new table entry counts as forbidden until its label is added.
    const std::set<std::string> allowed = {"viIn16", "viMoveIn16", "viGetAttribute", "viSetAttribute TMO",
                                           "viSetAttribute TERMCHAR_EN"};
    for (const Case& c : cases) {
        if (allowed.count(c.call))
            EXPECT_EQ(c.status, VI_SUCCESS) << c.call;
        else
            EXPECT_EQ(c.status, VI_ERROR_NPERMISSION) << c.call;
    }
    // Reading the value back shows that the permitted change took effect, beyond merely returning
    // success.
    EXPECT_EQ(observer.getAttribute(vi, VI_ATTR_TMO_VALUE, &timeout), VI_SUCCESS);
    EXPECT_EQ(timeout, 500u);

    // A control client on the same module is undisturbed: the observer's write and
    // clear never reached it.
    useToken("control");
    Client control(address);
    ASSERT_EQ(control.write("*IDN?\n"), VI_SUCCESS);
    std::string reply;
    EXPECT_EQ(control.read(&reply), VI_SUCCESS);
    EXPECT_NE(reply.find(','), std::string::npos) << reply;
}

TEST_F(Network, AMissingOrUnknownTokenIsRefusedAndTheRefusalIsLoggedWithoutIt)
{
    startServing(secured());
    const std::string wrong = folder + "/wrong.token";
    writeFile(wrong, "not-a-known-token\n");
    // One path names a file that doesn't exist, the other a file whose token the server doesn't
    // know. Both must end in the same status.
    for (const std::string& token : {folder + "/absent.token", wrong}) {
        useToken(token);
        visa::RemoteBackend client(address);
        client.setReportsToStderr(false);
        ViSession rm = 0;
        EXPECT_EQ(client.openDefaultRM(&rm), VI_ERROR_NPERMISSION) << token;
        const std::string problem = client.serverInfo().problem;
        EXPECT_NE(problem.find("refused"), std::string::npos) << problem;
        // Only the absent file has to be named in the client's explanation.
        if (token != wrong) {
            EXPECT_NE(problem.find("absent.token"), std::string::npos) << problem;
        }
    }
    // The log is read after both attempts, so one search covers the two refusals. Neither the
    // rejected token nor the valid one may appear in it.
    const std::string log = fileText(errorFile);
    EXPECT_NE(log.find("refused 127.0.0.1:"), std::string::npos) << log;
    EXPECT_EQ(log.find("not-a-known-token"), std::string::npos) << "a token in the log";
    EXPECT_EQ(log.find(kControlToken), std::string::npos) << "a token in the log";
}

TEST_F(Network, TheServersCertificateAndHostNameAreChecked)
{
    ASSERT_TRUE(makeCertificate(folder, "elsewhere", "DNS:elsewhere.example"));
    // This certificate carries names that fit the server's address but has a key of its own, so
    // trusting it does not extend to the server's certificate.
    ASSERT_TRUE(makeCertificate(folder, "stranger", "DNS:localhost,IP:127.0.0.1"));
    struct Case {
        const char* what;
        std::string certificate;  // the server's
        std::string authority;    // the client's QDIO_SERVER_CA
    };
    const Case cases[] = {
        {"a certificate for another host", "elsewhere", folder + "/elsewhere.pem"},
        {"a certificate the client does not trust", "server", folder + "/stranger.pem"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = secured();
        // Positions 4 and 6 are the values after --tls-cert and --tls-key in the list secured()
        // builds; a change of order there must be followed here.
        arguments[4] = folder + "/" + c.certificate + ".pem";
        arguments[6] = folder + "/" + c.certificate + ".key";
        startServing(arguments);
        setenv("QDIO_SERVER_CA", c.authority.c_str(), 1);
        visa::RemoteBackend client(address);
        client.setReportsToStderr(false);
        ViSession rm = 0;
        EXPECT_EQ(client.openDefaultRM(&rm), VI_ERROR_SYSTEM_ERROR) << c.what;
        EXPECT_NE(client.serverInfo().problem.find(address), std::string::npos) << client.serverInfo().problem;
        // The next turn's startServing overwrites the fixture's process id and port, so this
        // server has to be ended first.
        stop();
    }
}

TEST_F(Network, TheServerRefusesToStartWhereItWouldBeOpenToAll)
{
    const std::string open = folder + "/open-tokens";
    // Mode 0644 replaces writeFile's default of 0600. The content is valid, which leaves the
    // permissions as the only reason for refusal.
    writeFile(open, std::string("control ") + kControlToken + "\n", 0644);
    std::vector<std::string> readableTokens = secured();
    // The token file's path is the last argument secured() gives.
    readableTokens.back() = open;
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int exit;
        const char* says;
    };
    // In this table, status 2 goes with an unacceptable command line and status 1 with a token
    // file that can't be accepted. The lambdas run as the array is built, so the malformed file
    // exists before any server starts.
    const Case cases[] = {
        {"no TLS off loopback", {"--simulate", "--listen", "192.0.2.1:4890"}, 2, "needs --tls-cert"},
        {"no TLS on loopback without --insecure", {"--simulate", "--listen", "127.0.0.1:0"}, 2, "--insecure"},
        {"--insecure off loopback", {"--simulate", "--insecure", "--listen", "0.0.0.0:4890"}, 2, "loopback"},
        {"--insecure with TLS",
         [&] {
             auto a = secured();
             a.push_back("--insecure");
             return a;
         }(),
         2, "excludes"},
        {"a token file others can read", readableTokens, 1, "chmod 600"},
        {"a malformed token line",
         [&] {
             writeFile(folder + "/bad-tokens", "admin secret\n");
             auto a = secured();
             a.back() = folder + "/bad-tokens";
             return a;
         }(),
         1, ":1: not"},
        {"an IPv6 address without brackets", {"--simulate", "--insecure", "--listen", "::1:4890"}, 2, "brackets"},
    };
    for (const Case& c : cases) {
        // startServer is used directly because these processes are expected to exit, whereas
        // startServing would fail the test when no port is announced.
        const pid_t refused = startServer(c.arguments, errorFile);
        EXPECT_EQ(exitStatus(refused), c.exit) << c.what;
        const std::string said = fileText(errorFile);
        EXPECT_NE(said.find(c.says), std::string::npos) << c.what << ": " << said;
        // "secret" is the token in the malformed line: the message may give the file and line
        // number but must not quote the content.
        EXPECT_EQ(said.find("secret"), std::string::npos) << "a token in the message";
    }
}

TEST_F(Network, InsecureLoopbackServesClientsThatAskForIt)
{
    startServing({"--simulate", "--insecure", "--listen", "127.0.0.1:0"});
    EXPECT_NE(fileText(errorFile).find("insecure"), std::string::npos);
    setenv("QDIO_SERVER_INSECURE", "1", 1);
    // Pointing at a file that doesn't exist shows that this mode needs no token; over TLS the same
    // path leads to a refusal.
    useToken(folder + "/absent.token");
    Client client(address);
    ViUInt16 id = 0;
    EXPECT_EQ(client.backend.in16(client.vi, VI_A16_SPACE, 0, &id), VI_SUCCESS);
    // The environment belongs to the whole process, so the setting would otherwise still be in
    // force after this test.
    unsetenv("QDIO_SERVER_INSECURE");
}

TEST_F(Network, SighupReadsTheTokensAgainAndKeepsItsClients)
{
    startServing(secured());
    // A fatal assertion inside startServing returns from that helper alone, and startListening
    // stores -1 when the process has ended. The test must therefore check the id itself before it
    // signals.
    ASSERT_GT(server, 0) << "kill(-1) would signal every process";
    Client before(address);
    const std::string newcomer = folder + "/newcomer.token";
    writeFile(newcomer, "n3wcomer-55aa\n");
    useToken(newcomer);
    {
        // The new token must fail first; otherwise its later success would not prove that the file
        // was read again.
        visa::RemoteBackend refused(address);
        refused.setReportsToStderr(false);
        ViSession rm = 0;
        EXPECT_EQ(refused.openDefaultRM(&rm), VI_ERROR_NPERMISSION);
    }
    // The original control token stays in the list, so the earlier client's token is still valid
    // after the reload. writeFile also keeps the mode at 0600, which the server insists on.
    writeFile(tokenFile, std::string("control ") + kControlToken + "\ncontrol n3wcomer-55aa\n");
    kill(server, SIGHUP);
    const auto sent = Clock::now();
    // The signal is handled asynchronously, so the test polls the log every 5 ms for up to 5
    // seconds. If the message never comes, the loop just ends and the checks below decide.
    while (fileText(errorFile).find("SIGHUP") == std::string::npos && millisecondsSince(sent) < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Client after(address);
    ViUInt16 id = 0;
    EXPECT_EQ(after.backend.in16(after.vi, VI_A16_SPACE, 0, &id), VI_SUCCESS);
    EXPECT_EQ(before.backend.in16(before.vi, VI_A16_SPACE, 0, &id), VI_SUCCESS) << "the client before was dropped";
}

}  // namespace
}  // namespace served

namespace served {
namespace {

// A program with sessions on two servers at once: the default one (QDIO_SERVER)
// and another named by visa:// resources.
TEST_F(Network, VisaNamesReachAnotherServerBesideTheDefaultOne)
{
    startServing(secured());
    pid_t other = -1;
    // The second server shares the certificate and token file but has its own message file, since
    // startListening takes the port from the first announcement it finds there.
    const int otherPort = startListening(secured(), folder + "/other-stderr.txt", &other);
    ASSERT_GT(otherPort, 0) << fileText(folder + "/other-stderr.txt");
    const std::string prefix = "visa://127.0.0.1:" + std::to_string(otherPort) + "/";

    Client local(address);
    ViFindList list = 0;
    ViUInt32 count = 0;
    char name[VI_FIND_BUFLEN] = {};
    ASSERT_EQ(local.backend.findRsrc(local.rm, (prefix + "?*INSTR").c_str(), &list, &count, name), VI_SUCCESS);
    ASSERT_GT(count, 0u);
    std::vector<std::string> names = {name};
    // findRsrc has already delivered the first name, so the loop starts at 1: a count of 3 means
    // two findNext calls.
    for (ViUInt32 i = 1; i < count; ++i) {
        ASSERT_EQ(local.backend.findNext(list, name), VI_SUCCESS);
        names.push_back(name);
    }
    for (const std::string& found : names) EXPECT_EQ(found.rfind(prefix, 0), 0u) << found;
    local.backend.close(list);

    ViSession remote = 0;
    ASSERT_EQ(local.backend.open(local.rm, (prefix + "VXI0::24::INSTR").c_str(), VI_NULL, 0, &remote), VI_SUCCESS);
    ViSession found = 0;
    // A name that the search returned must be usable for opening exactly as it stands, prefix
    // included.
    ASSERT_EQ(local.backend.open(local.rm, names.front().c_str(), VI_NULL, 0, &found), VI_SUCCESS) << names.front();
    ViUInt16 id = 0;
    EXPECT_EQ(local.backend.in16(remote, VI_A16_SPACE, 0, &id), VI_SUCCESS);

    // The other server goes: its sessions are lost, the default server's go on.
    kill(other, SIGKILL);
    exitStatus(other);
    const auto killed = Clock::now();
    EXPECT_EQ(local.backend.in16(remote, VI_A16_SPACE, 0, &id), VI_ERROR_CONN_LOST);
    // The limit of one second requires the loss to be noticed promptly from the dead connection.
    EXPECT_LT(millisecondsSince(killed), 1000);
    EXPECT_EQ(local.backend.in16(local.vi, VI_A16_SPACE, 0, &id), VI_SUCCESS);
    EXPECT_EQ(local.backend.close(remote), VI_ERROR_CONN_LOST) << "a lost session closes with what it is";

    // Started again on the same port, the next visa:// open connects anew.
    pid_t again = -1;
    std::vector<std::string> samePort = secured("127.0.0.1:" + std::to_string(otherPort));
    ASSERT_EQ(startListening(samePort, folder + "/again-stderr.txt", &again), otherPort);
    EXPECT_EQ(local.backend.open(local.rm, (prefix + "VXI0::24::INSTR").c_str(), VI_NULL, 0, &remote), VI_SUCCESS);
    EXPECT_EQ(local.backend.in16(remote, VI_A16_SPACE, 0, &id), VI_SUCCESS);
    // This process id is held only in a local variable, not in the fixture's server member, so the
    // test ends the process itself.
    kill(again, SIGKILL);
    exitStatus(again);
}

TEST_F(Network, AVisaNameOfAServerThatRefusesTheTokenAnswersNoPermission)
{
    startServing(secured());
    pid_t other = -1;
    std::vector<std::string> arguments = secured();
    // The second server presents the same certificate, so TLS succeeds and only the token differs.
    // The client's control token is good for the default server and unknown to this one.
    const std::string strangers = folder + "/strangers";
    writeFile(strangers, "control someone-elses-token\n");
    arguments.back() = strangers;
    const int otherPort = startListening(arguments, folder + "/other-stderr.txt", &other);
    ASSERT_GT(otherPort, 0);
    Client local(address);
    ViSession remote = 0;
    // The refusal surfaces from open, as the resource manager belongs to the default server, which
    // accepted the client.
    EXPECT_EQ(local.backend.open(local.rm,
                                 ("visa://127.0.0.1:" + std::to_string(otherPort) + "/VXI0::24::INSTR").c_str(),
                                 VI_NULL, 0, &remote),
              VI_ERROR_NPERMISSION);
    kill(other, SIGKILL);
    exitStatus(other);
}

}  // namespace
}  // namespace served
