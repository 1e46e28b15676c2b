// SPDX-License-Identifier: MIT
// The toolkit tests' fixture: the fixture panels' callbacks record what they get.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "fixture_ids.h"
#include "testing.h"
#include "toolkit.h"

namespace tktest {

struct Event {
    int panel;
    int control;  // 0 for a panel event
    int event;
    int data1;
    int data2;
};

std::vector<Event>& events();
int& polledPanel();
int& polledControl();

class ToolkitTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    int load(int id, int parent = 0);  // from the assembled qdiopanel.uir; fails the test if not loaded
    int loadShown(int id, int parent = 0);
    std::vector<Event> eventsOf(int event) const;
};

}  // namespace tktest
