// SPDX-License-Identifier: MIT
// The panel tests' fixture: the simulated chassis as the VISA back end, the virtual
// clock (the driver's readiness waits cost no real time), every callback registered,
// pop-ups recorded instead of shown, and the panel globals and panels reset around
// each test so no test sees another's state.
//
//   PanelTest         nothing started yet: adjust the chassis, then call startUp().
//   StartedPanelTest  start-up has run on the default chassis (two modules and one
//                     instrument of another maker); its pop-ups are cleared.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend.h"
#include "chassis.h"
#include "clock.h"
#include "qdiopanel.h"
#include "qdiopanel_ids.h"
#include "testing.h"
#include "toolkit.h"
#include "backend_in_use.h"
#include "clock_in_use.h"

namespace paneltest {

// Discards every panel still loaded and puts every shared global back to its
// value at program start.
inline void resetPanelState()
{
    discardMonitorCapture();
    toolkit::testing::resetUserInterface();  // panels, queued commits, a quit request
    instrHndl = 0;
    handle = 0;
    initHndl = aboutHndl = directIOHndl = statusHndl = 0;
    configHndl = configPortHndl = trigHndl = interruptHndl = configRegHndl = 0;
    monitorHndl = 0;
    traceHndl = 0;
    for (ViInt16* perPort : {portArray, portTypeArray, clockArray, sourceArray, polarityArray})
        std::memset(perPort, 0, sizeof(ViInt16) * kPortCount);
    for (ViInt16* scanList : {laArray, slotArray, intfArray})
        std::memset(scanList, 0, sizeof(ViInt16) * kMaxModules);
    numModules = gpibVxiFlag = deviceOpen = errLineCount = 0;
    connectedResource[0] = '\0';
    chooseReadinessMode(std::nullopt);
    chooseExchangeLocking(false);
}

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        useChassis(sim::makeDefaultChassis());
        registerAllCallbacks();
        resetPanelState();
        recorder = std::make_unique<toolkit::testing::PopupRecorder>();
    }

    void TearDown() override
    {
        recorder.reset();
        resetPanelState();
    }

    // Installs another chassis as the VISA back end (before startUp()).
    void useChassis(std::unique_ptr<sim::Chassis> replacement)
    {
        backendInUse.reset();
        chassis = std::move(replacement);
        backendInUse.emplace(chassis.get());
    }

    // The program's start-up, without the event loop.
    bool startUp() { return startMainPanel(); }

    // Every message box shown so far, in order.
    const std::vector<toolkit::testing::Popup>& popups() const { return recorder->popups(); }
    std::vector<std::string> popupTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& popup : popups()) texts.push_back(popup.text);
        return texts;
    }
    void clearPopups() { recorder->clear(); }

    // Main-panel control values.
    int mainValue(int control) const { return toolkit::testing::ctrlValue(handle, control); }
    std::string mainText(int control) const { return toolkit::testing::ctrlText(handle, control); }
    void clickMain(int control) { toolkit::testing::click(handle, control); }

    // The n-th QD7210R of the chassis in the order of addition (0 = the first).
    sim::Qd7210r& module(int n = 0) const
    {
        for (sim::Instrument* instrument : chassis->instruments()) {
            auto* qd7210r = dynamic_cast<sim::Qd7210r*>(instrument);
            if (qd7210r != nullptr && n-- == 0) return *qd7210r;
        }
        throw std::out_of_range("no such QD7210R in the chassis");
    }

    // From the occurrence-th time (1 = the first) the module receives `message`,
    // `fault` is applied to its faults: a failure in the middle of a command.
    static void injectFaultAt(sim::Qd7210r& target, const std::string& message, int occurrence,
                              const std::function<void(sim::Faults&)>& fault)
    {
        auto seen = std::make_shared<int>(0);
        sim::Faults* faults = &target.faults();
        faults->replyOverride = [=](const std::string& received) -> std::optional<std::string> {
            if (received == message && ++*seen == occurrence) fault(*faults);
            return std::nullopt;
        };
    }

    qdclock::VirtualClock clock;
    testsupport::ClockInUse clockInUse{&clock};
    std::unique_ptr<sim::Chassis> chassis;
    std::optional<testsupport::BackendInUse> backendInUse;      // on `chassis`
    std::unique_ptr<toolkit::testing::PopupRecorder> recorder;  // made after the reset, which drops sinks
};

class StartedPanelTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        ASSERT_TRUE(startUp());
        ASSERT_NE(instrHndl, 0u) << "start-up did not connect to the first module";
        clearPopups();
        chassis->clearTraffic();
    }
};

}  // namespace paneltest
