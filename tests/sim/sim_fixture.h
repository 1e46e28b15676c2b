// SPDX-License-Identifier: MIT
// A single module on its own, driven the way a controller drives it: write a
// message, read the reply.
#pragma once

#include <gtest/gtest.h>

#include "chassis.h"

namespace simtest {

struct ModuleFixture : ::testing::Test {
    // `furtherSettings`: rows the module keeps beyond its table.
    explicit ModuleFixture(sim::SettingRows furtherSettings = {})
        : module(24, 3, 0, sim::InterfaceKind::Vxi, "QD100240", std::move(furtherSettings))
    {
    }
    sim::Qd7210r module;

    // The reply to `message` as a controller would read it ("" for none).
    std::string ask(const std::string& message)
    {
        module.receiveMessage(message);
        return module.takeReply(1u << 20);
    }
    std::vector<int> drainedErrors()
    {
        std::vector<int> errors = module.errorQueue();
        module.receiveMessage("*CLS");
        return errors;
    }
};

}  // namespace simtest
