// SPDX-License-Identifier: MIT
// The server's certificate renewed while it serves: SIGHUP reads the certificate
// and key again, the clients connected before keep their connections, and new
// ones get the new certificate (a client trusting the new one alone gets in, one
// trusting the old one alone no longer does). A pair that cannot serve leaves the
// one before in use and the server says why.
#include <sstream>

#include "network_fixture.h"

namespace served {
namespace {

class CertificateReload : public NetworkChassis {
protected:
    // Sends SIGHUP and waits for the server's word on the certificate; that line.
    std::string reloadCertificates()
    {
        if (server <= 0) return "(no server to signal)";  // kill(-1) would signal every process
        const std::size_t before = certificateLines().size();
        kill(server, SIGHUP);
        const auto sent = Clock::now();
        std::vector<std::string> lines = certificateLines();
        while (lines.size() == before && millisecondsSince(sent) < 5000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            lines = certificateLines();
        }
        return lines.size() > before ? lines.back() : "(the server said nothing of its certificate)";
    }

    std::vector<std::string> certificateLines() const
    {
        std::vector<std::string> lines;
        std::istringstream text(fileText(errorFile));
        for (std::string line; std::getline(text, line);)
            if (line.find("SIGHUP") != std::string::npos && line.find("certificate") != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    // Whether a new client trusting `authority` alone is served.
    bool newClientServedTrusting(const std::string& authority)
    {
        setenv("QDIO_SERVER_CA", authority.c_str(), 1);
        visa::RemoteBackend backend(address);
        backend.setReportsToStderr(false);
        ViSession rm = 0, vi = 0;
        ViUInt16 id = 0;
        const bool served = backend.openDefaultRM(&rm) == VI_SUCCESS &&
                            backend.open(rm, "VXI0::24::INSTR", VI_NULL, 0, &vi) == VI_SUCCESS &&
                            backend.in16(vi, VI_A16_SPACE, 0, &id) == VI_SUCCESS && id != 0;
        setenv("QDIO_SERVER_CA", (folder + "/server.pem").c_str(), 1);
        return served;
    }

    std::string original() const { return folder + "/original.pem"; }
    std::string renewed() const { return folder + "/renewed.pem"; }

    void SetUp() override
    {
        NetworkChassis::SetUp();
        ASSERT_TRUE(run("cp " + folder + "/server.pem " + original()));
        ASSERT_TRUE(makeCertificate(folder, "renewed", "DNS:localhost,IP:127.0.0.1"));
    }
};

TEST_F(CertificateReload, NewClientsGetTheRenewedCertificateAndConnectedOnesStay)
{
    startServing(secured());
    ASSERT_GT(server, 0);
    Client before(address);
    ViUInt16 id = 0;
    ASSERT_EQ(before.backend.in16(before.vi, VI_A16_SPACE, 0, &id), VI_SUCCESS);
    EXPECT_FALSE(newClientServedTrusting(renewed())) << "the renewed certificate served before SIGHUP";

    ASSERT_TRUE(run("cp " + folder + "/renewed.pem " + folder + "/server.pem"));
    ASSERT_TRUE(run("cp " + folder + "/renewed.key " + folder + "/server.key"));
    const std::string said = reloadCertificates();
    EXPECT_NE(said.find("read again"), std::string::npos) << said;

    EXPECT_TRUE(newClientServedTrusting(renewed())) << fileText(errorFile);
    EXPECT_FALSE(newClientServedTrusting(original())) << "a new client still got the old certificate";
    // The client of before on its own connection, which a new handshake would have
    // refused (it trusts the old certificate alone).
    EXPECT_EQ(before.backend.in16(before.vi, VI_A16_SPACE, 0, &id), VI_SUCCESS) << "the client before was dropped";
    std::string reply;
    ASSERT_EQ(before.write("*IDN?\n"), VI_SUCCESS);
    EXPECT_EQ(before.read(&reply), VI_SUCCESS);
    EXPECT_NE(reply.find(','), std::string::npos) << reply;
}

TEST_F(CertificateReload, APairThatCannotServeLeavesTheOneBeforeAndSaysWhy)
{
    startServing(secured());
    ASSERT_GT(server, 0);
    ASSERT_TRUE(makeCertificate(folder, "other", "DNS:localhost,IP:127.0.0.1"));
    const std::string certificate = folder + "/server.pem", key = folder + "/server.key";
    const std::string renewedKey = folder + "/renewed.key", otherKey = folder + "/other.key";
    struct Case {
        const char* what;
        std::string commands;  // what happens to the files before SIGHUP
        std::string reason;    // in the server's message
    };
    const Case cases[] = {
        {"a key of another certificate", "cp " + renewed() + " " + certificate + " && cp " + otherKey + " " + key,
         "is not the key of the certificate"},
        {"no certificate in the file",
         "echo 'not a certificate' > " + certificate + " && cp " + renewedKey + " " + key,
         "holds no PEM certificate"},
        {"an empty certificate file", ": > " + certificate, "is empty"},
        {"no key file", "cp " + renewed() + " " + certificate + " && rm " + key, "cannot read " + key},
        {"a certificate as the key", "cp " + renewed() + " " + certificate + " && cp " + renewed() + " " + key,
         "holds no unencrypted PEM private key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(run(c.commands));
        const std::string said = reloadCertificates();
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        EXPECT_NE(said.find("the certificate before stays"), std::string::npos) << said;
        EXPECT_TRUE(newClientServedTrusting(original())) << "the certificate before went";
        EXPECT_FALSE(newClientServedTrusting(renewed()));
    }
    // Mended, the next SIGHUP takes it.
    ASSERT_TRUE(run("cp " + renewed() + " " + certificate + " && cp " + renewedKey + " " + key));
    EXPECT_NE(reloadCertificates().find("read again"), std::string::npos);
    EXPECT_TRUE(newClientServedTrusting(renewed()));
}

TEST_F(CertificateReload, EveryListeningAddressTakesTheRenewedCertificate)
{
    std::vector<std::string> arguments = secured();
    arguments.insert(arguments.end(), {"--listen", "127.0.0.1:0"});
    startServing(arguments);
    ASSERT_GT(server, 0);
    const std::regex ports(R"(127\.0\.0\.1:([0-9]+), 127\.0\.0\.1:([0-9]+))");
    std::smatch found;
    const std::string text = fileText(errorFile);
    ASSERT_TRUE(std::regex_search(text, found, ports)) << text;
    ASSERT_TRUE(run("cp " + renewed() + " " + folder + "/server.pem"));
    ASSERT_TRUE(run("cp " + folder + "/renewed.key " + folder + "/server.key"));
    reloadCertificates();
    for (const std::string& listeningPort : {found[1].str(), found[2].str()}) {
        SCOPED_TRACE(listeningPort);
        address = "127.0.0.1:" + listeningPort;
        EXPECT_TRUE(newClientServedTrusting(renewed()));
        EXPECT_FALSE(newClientServedTrusting(original()));
    }
}

TEST_F(CertificateReload, AServerRefusesToStartOnAPairThatCannotServe)
{
    ASSERT_TRUE(makeCertificate(folder, "other", "DNS:localhost,IP:127.0.0.1"));
    std::vector<std::string> arguments = secured();
    arguments[6] = folder + "/other.key";  // after --tls-key
    ASSERT_EQ(arguments[5], "--tls-key");
    const pid_t refused = startServer(arguments, errorFile);
    EXPECT_EQ(exitStatus(refused), 1);
    EXPECT_NE(fileText(errorFile).find("is not the key of the certificate"), std::string::npos)
        << fileText(errorFile);
}

}  // namespace
}  // namespace served
