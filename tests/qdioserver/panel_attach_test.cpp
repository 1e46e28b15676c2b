// SPDX-License-Identifier: MIT
// The panel and a user's C program on one served chassis: the program writes port 0
// of the module at 24 through libqdio and the remote VISA library, the panel, attached
// through its --server back end, reads the byte back on input port 2 (the harness's
// loopback), and the server's trace shows both programs.
#include <cstdlib>

#include "network_fixture.h"
#include "panel_fixture.h"
#include "backend_in_use.h"

namespace served {
namespace {

// A served chassis fixture with the panel around each test: every callback
// registered, pop-ups recorded, and the panel's globals, back end and attach
// choice put back after.
template <class Chassis>
class WithPanel : public Chassis {
protected:
    void SetUp() override
    {
        Chassis::SetUp();
        if (this->HasFatalFailure()) return;
        registerAllCallbacks();
        paneltest::resetPanelState();
        recorder = std::make_unique<toolkit::testing::PopupRecorder>();
    }
    void TearDown() override
    {
        recorder.reset();
        paneltest::resetPanelState();
        visa::useBackend(nullptr);
        setStartupAttach(false);
        Chassis::TearDown();
    }
    std::unique_ptr<toolkit::testing::PopupRecorder> recorder;
};

class PanelOnServedChassis : public WithPanel<ServedChassis> {
protected:
    void SetUp() override
    {
        WithPanel::SetUp();
        if (HasFatalFailure()) return;
        traceFile = folder + "/trace.txt";
        restartServing({"--trace", traceFile});
    }
    int ledByte(int group) const
    {
        int byte = 0;
        for (int bit = 0; bit < 8; ++bit) {
            int on = 0;
            GetCtrlVal(handle, kLedIds[group][bit], &on);
            byte |= (on & 1) << bit;
        }
        return byte;
    }
    std::string traceFile;
};

TEST_F(PanelOnServedChassis, ThePanelShowsWhatTheProgramWrote)
{
    const pid_t program = fork();
    if (program == 0) {
        setenv("QDIO_VISA_LIBRARY", QD_REMOTE_LIBRARY, 1);
        setenv("QDIO_SERVER", address.c_str(), 1);
        execl(QD_WRITE_PORT, QD_WRITE_PORT, "0x5A", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_EQ(exitStatus(program), 0) << fileText(errorFile);

    visa::RemoteBackend remote(address, "qdiopanel");
    const testsupport::BackendInUse backendInUse(&remote);
    setStartupAttach(true);
    ASSERT_TRUE(startMainPanel());
    ASSERT_TRUE(recorder->popups().empty()) << recorder->popups().front().text;
    ASSERT_TRUE(toolkit::testing::click(handle, MAIN_READ_PORTS));
    EXPECT_EQ(ledByte(2), 0x5A);

    const std::string trace = fileText(traceFile);
    EXPECT_NE(trace.find("\tpid " + std::to_string(program) + "\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("\tpid " + std::to_string(getpid()) + "\n"), std::string::npos) << trace;
    // Attached, the panel sent no reset: the program's *RST is the only one.
    std::size_t resets = 0;
    for (std::size_t at = trace.find("\"*RST"); at != std::string::npos; at = trace.find("\"*RST", at + 1)) ++resets;
    EXPECT_EQ(resets, 1u) << trace;
    // Nor a device clear, which would drop a reply pending for the program.
    const std::string panelsClient = "\tpid " + std::to_string(getpid()) + "\n";
    for (std::size_t at = trace.find("\tviClear("); at != std::string::npos; at = trace.find("\tviClear(", at + 1))
        EXPECT_NE(trace.substr(trace.find('\n', at) - panelsClient.size() + 1, panelsClient.size()), panelsClient)
            << trace;
}

// The panel given an observer's token (over TCP with TLS) says it needs a control
// token, instead of failing at every call it makes.
using PanelAsObserver = WithPanel<NetworkChassis>;

TEST_F(PanelAsObserver, SaysItNeedsAControlToken)
{
    startServing(secured());
    struct Case {
        const char* token;
        bool connects;
    };
    const Case cases[] = {{"observe", false}, {"control", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        useToken(c.token);
        visa::RemoteBackend remote(address, "qdiopanel");
        remote.setReportsToStderr(false);
        const testsupport::BackendInUse backendInUse(&remote);
        setStartupAttach(true);  // as --server sets them
        chooseExchangeLocking(true);
        ASSERT_TRUE(startMainPanel());
        std::string said;
        for (const auto& popup : recorder->popups()) said += popup.text + "\n";
        EXPECT_EQ(said.find("needs a control token") != std::string::npos, !c.connects) << said;
        EXPECT_EQ(instrHndl != 0, c.connects) << said;
        if (c.connects) {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_EQ(recorder->popups().size(), 1u) << said;  // one plain message, not one per call
        }
        paneltest::resetPanelState();
        recorder = std::make_unique<toolkit::testing::PopupRecorder>();
    }
}

}  // namespace
}  // namespace served
