// SPDX-License-Identifier: MIT
// The controls each panel's code uses, with the kinds it handles: a panel file that
// lacks one, or has it as another kind, fails to load with the control named instead
// of starting with a command or display that silently does nothing. A panel whose
// code keeps a table of its settings' editors (the port and register configuration
// panels) gives its list from that table.
#include <string>
#include <vector>

#include "config_panels.h"
#include "qdiopanel.h"
#include "qdiopanel_ids.h"
#include "toolkit.h"

namespace {

// Gathers, per panel, rows of control id, control name and accepted kinds, and hands each list to
// the toolkit through RequirePanelControls. registerPanelRequirements is the entry point and runs
// as the last step of registerAllCallbacks. Fixed tables and lists held in vectors go through the
// two require overloads. The main panel takes its own route, because its LED and direction rows
// come from id tables and need names built at run time. The macro stringizes the id as written, so
// the name in a row cannot differ from the constant it was built from.
#define NEEDS(control, kinds) \
    ControlRequirement { control, #control, kinds }

// Holds just the main panel's controls that have a constant of their own. requireMainPanel copies
// these rows and adds the ones whose ids come from kLedIds and kDirectionIds, so an LED of the
// grid does not belong here.
const ControlRequirement kMainControls[] = {
    NEEDS(MAIN_CONNECTED, KIND_LED),
    NEEDS(MAIN_SLOT, KIND_TEXT_DISPLAY),
    NEEDS(MAIN_ERROR, KIND_LED),
    NEEDS(MAIN_INITIALIZE, KIND_COMMAND),
    NEEDS(MAIN_EXIT, KIND_COMMAND),
    NEEDS(MAIN_WRITE_PORTS, KIND_COMMAND),
    NEEDS(MAIN_READ_PORTS, KIND_COMMAND),
    NEEDS(MAIN_RESET, KIND_COMMAND),
    NEEDS(MAIN_CLOSE, KIND_COMMAND),
    NEEDS(MAIN_ABOUT, KIND_COMMAND),
    NEEDS(MAIN_DIRECTIO, KIND_COMMAND),
    NEEDS(MAIN_STATUS, KIND_COMMAND),
    NEEDS(MAIN_CONFIGURE, KIND_COMMAND),
    NEEDS(MAIN_DATA_CAPTION, KIND_TEXT_MESSAGE),
    NEEDS(MAIN_MONITOR, KIND_COMMAND),
    NEEDS(MAIN_TRACE, KIND_COMMAND),
    NEEDS(MAIN_BIT_CAPTION, KIND_TEXT_MESSAGE),
    NEEDS(MAIN_DIRECTION_CAPTION, KIND_TEXT_MESSAGE),
    NEEDS(MAIN_MODULE_CAPTION, KIND_TEXT_MESSAGE),
    NEEDS(MAIN_TRANSFER_CAPTION, KIND_TEXT_MESSAGE),
    NEEDS(MAIN_OVERCURRENT_LABEL, KIND_TEXT_MESSAGE),
    NEEDS(MAIN_PORT_LABEL_0, KIND_TEXT_MESSAGE),
    NEEDS(MAIN_PORT_LABEL_1, KIND_TEXT_MESSAGE),
    NEEDS(MAIN_PORT_LABEL_2, KIND_TEXT_MESSAGE),
    NEEDS(MAIN_PORT_LABEL_3, KIND_TEXT_MESSAGE),
    NEEDS(MAIN_PORT_LABEL_4, KIND_TEXT_MESSAGE),
    NEEDS(MAIN_PORT_LABEL_5, KIND_TEXT_MESSAGE),
    NEEDS(MAIN_BIT_0, KIND_TEXT_MESSAGE),
    NEEDS(MAIN_BIT_1, KIND_TEXT_MESSAGE),
    NEEDS(MAIN_BIT_2, KIND_TEXT_MESSAGE),
    NEEDS(MAIN_BIT_3, KIND_TEXT_MESSAGE),
    NEEDS(MAIN_BIT_4, KIND_TEXT_MESSAGE),
    NEEDS(MAIN_BIT_5, KIND_TEXT_MESSAGE),
    NEEDS(MAIN_BIT_6, KIND_TEXT_MESSAGE),
    NEEDS(MAIN_BIT_7, KIND_TEXT_MESSAGE),
    NEEDS(MAIN_PORT_BYTE_0, KIND_STRING),
    NEEDS(MAIN_PORT_BYTE_1, KIND_STRING),
    NEEDS(MAIN_PORT_BYTE_2, KIND_STRING),
    NEEDS(MAIN_PORT_BYTE_3, KIND_STRING),
    NEEDS(MAIN_PORT_BYTE_4, KIND_STRING),
    NEEDS(MAIN_PORT_BYTE_5, KIND_STRING),
    NEEDS(MAIN_MODULE_NAME, KIND_TEXT_DISPLAY),
    NEEDS(MAIN_MODULE_NAME_CAPTION, KIND_TEXT_MESSAGE),
    NEEDS(MAIN_BYTE_CAPTION, KIND_TEXT_MESSAGE),
};
// The kinds field is a bit mask: kTwoState is KIND_TOGGLE | KIND_BINARY_SWITCH, so either style of
// switch is accepted for the two options.
const ControlRequirement kInitControls[] = {
    NEEDS(INIT_MODULELIST, KIND_LIST_BOX), NEEDS(INIT_IDQUERY, kTwoState),   NEEDS(INIT_RESET, kTwoState),
    NEEDS(INIT_CONNECT, KIND_COMMAND),     NEEDS(INIT_CANCEL, KIND_COMMAND),
};
const ControlRequirement kAboutControls[] = {
    NEEDS(ABOUT_DRIVER_REV, KIND_TEXT_DISPLAY),
    NEEDS(ABOUT_VISA_REV, KIND_TEXT_DISPLAY),
    NEEDS(ABOUT_NA_TEXT, KIND_TEXT_DISPLAY),
    NEEDS(ABOUT_INSTR_REV, KIND_TEXT_DISPLAY),
    NEEDS(ABOUT_OK, KIND_COMMAND),
};
const ControlRequirement kDirectIoControls[] = {
    NEEDS(DIRECTIO_COMMAND, KIND_STRING), NEEDS(DIRECTIO_SEND, KIND_COMMAND),
    NEEDS(DIRECTIO_REPLY, KIND_TEXT_BOX), NEEDS(DIRECTIO_ERRORS, KIND_TEXT_BOX),
    NEEDS(DIRECTIO_CANCEL, KIND_COMMAND),
};
// The two bit rows differ in shape: STB has indicators for bits 2, 4, 5, 6 and 7 only, while ESR
// has all eight. Code that walks the STB row by bit number has to skip 0, 1 and 3.
const ControlRequirement kStatusControls[] = {
    NEEDS(STATUS_STB, KIND_NUMERIC),
    NEEDS(STATUS_ESR, KIND_NUMERIC),
    NEEDS(STATUS_STB_BIT_2, KIND_COLOR_INDICATOR),
    NEEDS(STATUS_STB_BIT_4, KIND_COLOR_INDICATOR),
    NEEDS(STATUS_STB_BIT_5, KIND_COLOR_INDICATOR),
    NEEDS(STATUS_STB_BIT_6, KIND_COLOR_INDICATOR),
    NEEDS(STATUS_STB_BIT_7, KIND_COLOR_INDICATOR),
    NEEDS(STATUS_ESR_BIT_0, KIND_COLOR_INDICATOR),
    NEEDS(STATUS_ESR_BIT_1, KIND_COLOR_INDICATOR),
    NEEDS(STATUS_ESR_BIT_2, KIND_COLOR_INDICATOR),
    NEEDS(STATUS_ESR_BIT_3, KIND_COLOR_INDICATOR),
    NEEDS(STATUS_ESR_BIT_4, KIND_COLOR_INDICATOR),
    NEEDS(STATUS_ESR_BIT_5, KIND_COLOR_INDICATOR),
    NEEDS(STATUS_ESR_BIT_6, KIND_COLOR_INDICATOR),
    NEEDS(STATUS_ESR_BIT_7, KIND_COLOR_INDICATOR),
    NEEDS(STATUS_POLL_TOGGLE, kTwoState),
    NEEDS(STATUS_ERROR_TEXT, KIND_TEXT_DISPLAY),
    NEEDS(STATUS_SRE_MASK, KIND_NUMERIC),
    NEEDS(STATUS_ESE_MASK, KIND_NUMERIC),
    NEEDS(STATUS_OPER_MASK, KIND_NUMERIC),
    NEEDS(STATUS_POLL, KIND_COMMAND),
    NEEDS(STATUS_ERROR_QUERY, KIND_COMMAND),
    NEEDS(STATUS_MASK_CLEAR, KIND_COMMAND),
    NEEDS(STATUS_MASK_UPDATE, KIND_COMMAND),
    NEEDS(STATUS_DONE, KIND_COMMAND),
    NEEDS(STATUS_PASSES, KIND_NUMERIC),
    NEEDS(STATUS_LAST_PASS, KIND_TEXT_DISPLAY),
};
const ControlRequirement kConfigControls[] = {
    NEEDS(CONFIG_PORTS, KIND_COMMAND),    NEEDS(CONFIG_REGISTERS, KIND_COMMAND),
    NEEDS(CONFIG_TRIGGERS, KIND_COMMAND), NEEDS(CONFIG_INTERRUPT, KIND_COMMAND),
    NEEDS(CONFIG_CLOSE, KIND_COMMAND),
};
// The enables and the polarity may be drawn as either two-state kind, but the lines and the source
// must be rings.
const ControlRequirement kTriggerControls[] = {
    NEEDS(TRIGGER_IN_ENABLE, kTwoState),    NEEDS(TRIGGER_IN_LINE, KIND_RING),
    NEEDS(TRIGGER_IN_APPLY, KIND_COMMAND),  NEEDS(TRIGGER_OUT_ENABLE, kTwoState),
    NEEDS(TRIGGER_OUT_LINE, KIND_RING),     NEEDS(TRIGGER_OUT_SOURCE, KIND_RING),
    NEEDS(TRIGGER_OUT_POLARITY, kTwoState), NEEDS(TRIGGER_OUT_APPLY, KIND_COMMAND),
    NEEDS(TRIGGER_DONE, KIND_COMMAND),
};
const ControlRequirement kInterruptControls[] = {
    NEEDS(INTERRUPT_SOURCE, KIND_RING),
    NEEDS(INTERRUPT_EDGE, kTwoState),
    NEEDS(INTERRUPT_APPLY, KIND_COMMAND),
    NEEDS(INTERRUPT_CANCEL, KIND_COMMAND),
};
// The kinds match how the Monitor's code moves values: showFigures writes rate, samples and
// changes as formatted text, hence text displays, and MonitorStart reads the change limit into an
// int, hence a numeric.
const ControlRequirement kMonitorControls[] = {
    NEEDS(MONITOR_START, KIND_COMMAND),        NEEDS(MONITOR_STOP, KIND_COMMAND),
    NEEDS(MONITOR_SAVE, KIND_COMMAND),         NEEDS(MONITOR_CLOSE, KIND_COMMAND),
    NEEDS(MONITOR_RATE, KIND_TEXT_DISPLAY),    NEEDS(MONITOR_SAMPLES, KIND_TEXT_DISPLAY),
    NEEDS(MONITOR_CHANGES, KIND_TEXT_DISPLAY), NEEDS(MONITOR_TIMELINE, KIND_TIMELINE),
    NEEDS(MONITOR_CHANGE_LIMIT, KIND_NUMERIC), NEEDS(MONITOR_ZOOM_IN, KIND_COMMAND),
    NEEDS(MONITOR_ZOOM_OUT, KIND_COMMAND),     NEEDS(MONITOR_FIT, KIND_COMMAND),
};
const ControlRequirement kTraceControls[] = {
    NEEDS(TRACE_PAUSE, KIND_COMMAND),      NEEDS(TRACE_CLEAR, KIND_COMMAND),
    NEEDS(TRACE_FILTER, KIND_RING),        NEEDS(TRACE_DROPPED, KIND_TEXT_DISPLAY),
    NEEDS(TRACE_SAVE, KIND_COMMAND),       NEEDS(TRACE_CLOSE, KIND_COMMAND),
    NEEDS(TRACE_ROWS, KIND_TABLE),         NEEDS(TRACE_TEXT, KIND_TEXT_BOX),
    NEEDS(TRACE_HEX, KIND_TEXT_BOX),       NEEDS(TRACE_FIND, KIND_STRING),
    NEEDS(TRACE_FIND_NEXT, KIND_COMMAND),  NEEDS(TRACE_FIND_PREVIOUS, KIND_COMMAND),
    NEEDS(TRACE_FOUND, KIND_TEXT_DISPLAY),
};

#undef NEEDS

// Taking the array by reference keeps it from decaying to a pointer, so N is deduced from the
// table and the row count follows when a row is added or removed.
template <std::size_t N>
void require(int panelId, const ControlRequirement (&rows)[N])
{
    RequirePanelControls(panelId, rows, static_cast<int>(N));
}

// Serves lists whose length is known only at run time, which here are the two that the
// configuration panels supply.
void require(int panelId, const std::vector<ControlRequirement>& rows)
{
    RequirePanelControls(panelId, rows.data(), static_cast<int>(rows.size()));
}

// The main panel's named controls and the tables the code addresses by number: the
// LED grid and the direction displays.
void requireMainPanel()
{
    // Static because the rows keep bare c_str() pointers into these strings, which therefore stay
    // valid after this function returns.
    static std::vector<std::string> names;
    static std::vector<ControlRequirement> rows(std::begin(kMainControls), std::end(kMainControls));
    // Names are empty only on the first call. Without this guard a second call would append the
    // LED and direction rows again.
    if (names.empty()) {
        // Names come in the order the rows are added below: groups 0 to 6 with bits 0 to 7 in
        // each, 56 names in all, then one per port for the directions.
        for (int group = 0; group < kLedGroupCount; ++group) {
            for (int bit = 0; bit < 8; ++bit) {
                // Group 2, bit 3 becomes "data LED port 2 bit 3", while group 6, bit 3 becomes
                // "over-current LED bit 3".
                names.push_back(group == kOvercurrentGroup
                                    ? "over-current LED bit " + std::to_string(bit)
                                    : "data LED port " + std::to_string(group) + " bit " + std::to_string(bit));
            }
        }
        // Every name must be in the vector before the first c_str() below. A later push_back could
        // reallocate it and move the strings, leaving pointers already stored in rows dangling.
        for (int port = 0; port < kPortCount; ++port) names.push_back("MAIN_DIRECTION port " + std::to_string(port));
        // One running index pairs ids with names, so these loops must keep the order used above.
        // Group 2, bit 3 takes index 2 * 8 + 3 = 19, and the first direction display takes index
        // 56.
        std::size_t name = 0;
        for (const auto& groupIds : kLedIds)
            for (int id : groupIds) rows.push_back({id, names[name++].c_str(), KIND_LED});
        // Carries on from where the LED loop left the index, since the direction names were pushed
        // last.
        for (int directionId : kDirectionIds)
            rows.push_back({directionId, names[name++].c_str(), KIND_TEXT_DISPLAY});
    }
    // Outside the guard, so a repeated call passes the same complete list again.
    RequirePanelControls(PANEL_MAIN, rows.data(), static_cast<int>(rows.size()));
}

}  // namespace

// Each panel id is paired with its list by hand here, and nothing checks the pairing at compile
// time. A new panel needs its own line, and a table given to the wrong id would demand another
// panel's controls.
void registerPanelRequirements()
{
    requireMainPanel();
    require(PANEL_INIT, kInitControls);
    require(PANEL_ABOUT, kAboutControls);
    require(PANEL_DIRECTIO, kDirectIoControls);
    require(PANEL_STATUS, kStatusControls);
    require(PANEL_CONFIG, kConfigControls);
    // These two calls resolve to the vector overload; the neighbouring ones pass arrays and use
    // the template.
    require(PANEL_CONFIGPORT, configPortControls());
    require(PANEL_CONFIGREG, configRegisterControls());
    require(PANEL_TRIGGER, kTriggerControls);
    require(PANEL_INTERRUPT, kInterruptControls);
    require(PANEL_MONITOR, kMonitorControls);
    require(PANEL_TRACE, kTraceControls);
}
