// SPDX-License-Identifier: MIT
// Fixture of the configuration panel tests: start-up has connected to the first module;
// helpers open the hub and its panels with real clicks and read controls back.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "panel_fixture.h"

namespace paneltest {

class ConfigPanelTest : public StartedPanelTest {
protected:
    // The module the panel is connected to.
    sim::Qd7210r& connected() const
    {
        auto* qd7210r = dynamic_cast<sim::Qd7210r*>(chassis->instrumentOfSession(instrHndl));
        if (qd7210r == nullptr) throw std::logic_error("no QD7210R behind the session");
        return *qd7210r;
    }
    sim::ModuleState& moduleState() const { return connected().state(); }
    sim::Faults& moduleFaults() const { return connected().faults(); }

    // Clicks Configure on the main panel; the hub's handle.
    int openHub()
    {
        EXPECT_TRUE(toolkit::testing::click(handle, MAIN_CONFIGURE));
        return configHndl;
    }
    // Opens the hub, then clicks one of its commands; `handleOut` is the global the
    // opening callback writes.
    int openFromHub(int hubCommand, const int& handleOut)
    {
        openHub();
        EXPECT_TRUE(toolkit::testing::click(configHndl, hubCommand));
        return handleOut;
    }

    static int value(int panel, int control) { return toolkit::testing::ctrlValue(panel, control); }
    static int index(int panel, int control)
    {
        int i = -2;
        GetCtrlIndex(panel, control, &i);
        return i;
    }
    static bool dimmed(int panel, int control) { return toolkit::testing::isCtrlDimmed(panel, control); }
    bool popupShown(const std::string& text) const
    {
        const auto texts = popupTexts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    bool anyMessageSent() const { return !chassis->messages().empty(); }
};

}  // namespace paneltest
