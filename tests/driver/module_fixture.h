// SPDX-License-Identifier: MIT
// The fixture of the module-function tests: one simulated QD7210R in a chassis,
// a session open to it, the virtual clock, and helpers to read the traffic.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chassis.h"
#include "clock.h"
#include "qdio.h"
#include "visa.h"
#include "backend_in_use.h"
#include "clock_in_use.h"

namespace moduletest {

using Messages = std::vector<std::string>;

// The messages of driver steps, each followed by the error-status query that
// ends every command and query step.
inline Messages withChecks(const Messages& steps)
{
    Messages messages;
    for (const std::string& step : steps) {
        messages.push_back(step);
        messages.push_back("*ESR?");
    }
    return messages;
}

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(visa::viOpenDefaultRM(&resourceManager), VI_SUCCESS);
        ASSERT_EQ(visa::viOpen(resourceManager, "VXI0::24::INSTR", 0, 0, &vi), VI_SUCCESS);
        chassis.clearTraffic();
    }

    void TearDown() override { visa::viClose(resourceManager); }

    // Every message written since the last clearTraffic, in order.
    Messages sent() const { return chassis.messages(); }

    // The module answers these messages with the given bytes instead of its own
    // reply; with `failingCheck` n > 0 the n-th error-status query also reports a
    // command error.
    void overrideReplies(std::map<std::string, std::string> replies, int failingCheck = 0)
    {
        module.faults().replyOverride = [replies = std::move(replies), failingCheck, checks = 0](
                                            const std::string& message) mutable -> std::optional<std::string> {
            if (message == "*ESR?" && ++checks == failingCheck) return std::string("32\n");
            const auto found = replies.find(message);
            if (found == replies.end()) return std::nullopt;
            return found->second;
        };
    }

    // Data-register accesses (the response-register polls left out).
    std::vector<sim::TrafficEntry> dataRegisterAccesses() const { return chassis.registerAccesses(); }

    qdclock::VirtualClock clock;
    sim::Chassis chassis;
    testsupport::ClockInUse clockInUse{&clock};
    testsupport::BackendInUse backendInUse{&chassis};
    sim::Qd7210r& module = chassis.addModule(24, 3);
    ViSession resourceManager = 0;
    ViSession vi = 0;
};

}  // namespace moduletest
