// SPDX-License-Identifier: MIT
// Port configuration panel: direction and output clock of each port, one review row per
// port, one port edited and applied at a time. Closing brings the main panel's direction
// displays and LED modes in line with the directions it holds.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "config_panels.h"
#include "module_settings.h"
#include "qdiopanel.h"
#include "qdiopanel_ids.h"
#include "toolkit.h"

namespace {
constexpr const char* kNoPolarityText = "   -  ";
constexpr const char* kDirectionTexts[] = {"Input", "Output"};
constexpr const char* kClockTexts[] = {"In", "Out"};

template <std::size_t N>
const char* textOf(const char* const (&texts)[N], int value)
{
    return value >= 0 && value < static_cast<int>(N) ? texts[value] : "";
}

// One setting a port has on this panel: the control that edits it, the per-port
// cache that holds it, its column in the review rows and the text it shows there.
// The first four are those qdio_getPortParameters reads and qdio_configPort sends;
// a further one brings the driver functions that read and send it, and its cache
// beside its row.
struct PortSetting {
    ControlRequirement editor;
    ViInt16* values;  // [kPortCount]
    int column;       // where its text starts in a review row, in pixels from the left
    // The row of the module's settings that fills the editor (a ring) and names the
    // values in the column; nullptr when `text` names them.
    const qdio::module::Setting* choices;
    std::string (*text)(int port);
    ViStatus (*query)(ViSession vi, ViInt16 port, ViInt16* value);
    ViStatus (*send)(ViSession vi, ViInt16 port, ViInt16 value);
};

#define EDITOR(control, kinds) \
    ControlRequirement { control, #control, kinds }
const PortSetting kPortSettings[] = {
    {EDITOR(CONFIGPORT_DIRECTION, kTwoState), portTypeArray, 75, nullptr,
     [](int port) -> std::string { return portDirectionText(portTypeArray[port]); }, nullptr, nullptr},
    {EDITOR(CONFIGPORT_CLOCK, kTwoState), clockArray, 150, nullptr,
     [](int port) -> std::string { return textOf(kClockTexts, clockArray[port]); }, nullptr, nullptr},
    {EDITOR(CONFIGPORT_SOURCE, KIND_RING), sourceArray, 220, &qdio::module::kClockSource, nullptr, nullptr, nullptr},
    {EDITOR(CONFIGPORT_POLARITY, kTwoState), polarityArray, 295, nullptr,
     [](int port) -> std::string { return clockPolarityText(sourceArray[port], polarityArray[port]); }, nullptr,
     nullptr},
};
// The panel's other controls its code uses.
const ControlRequirement kPortPanelControls[] = {
    EDITOR(CONFIGPORT_PORTLIST, KIND_LIST_BOX),
    EDITOR(CONFIGPORT_PORT, KIND_RING),
    EDITOR(CONFIGPORT_APPLY, KIND_COMMAND),
    EDITOR(CONFIGPORT_CLOSE, KIND_COMMAND),
};
#undef EDITOR

std::string columnText(const PortSetting& setting, int port)
{
    return setting.text ? setting.text(port) : qdio::module::nameOf(*setting.choices, setting.values[port]);
}

void setPolarityDimming(int panel, int source)
{
    SetCtrlAttribute(panel, CONFIGPORT_POLARITY, ATTR_DIMMED, polarityUnusedForSource(source) ? 1 : 0);
}

void setEditorsFromArrays(int panel, int port)
{
    for (const PortSetting& setting : kPortSettings) SetCtrlVal(panel, setting.editor.id, setting.values[port]);
    setPolarityDimming(panel, sourceArray[port]);
}

// The settings beyond the port parameters, read into their caches; false (and the
// message shown) when one cannot be.
bool queryFurtherSettings(int port)
{
    for (const PortSetting& setting : kPortSettings) {
        if (setting.query == nullptr) continue;
        ViInt16 value = 0;
        if (!reportCall(setting.query(instrHndl, static_cast<ViInt16>(port), &value),
                        "Error querying the Port Parameters"))
            return false;
        setting.values[port] = value;
    }
    return true;
}

void sendFurtherSettings(int port)
{
    for (const PortSetting& setting : kPortSettings) {
        if (setting.send == nullptr) continue;
        if (!reportCall(setting.send(instrHndl, static_cast<ViInt16>(port), setting.values[port]),
                        "Error configuring the Port Parameters"))
            return;
    }
}

int highlightedPort(int panel)
{
    int port = -1;
    GetCtrlIndex(panel, CONFIGPORT_PORTLIST, &port);
    return port;
}

// Main panel after the port panel closes: every port row off and enabled, operable for
// the ports held as outputs, an indicator for the inputs.
void showHeldDirectionsOnMainPanel()
{
    for (int directionId : kDirectionIds) SetCtrlVal(handle, directionId, "");
    for (int port = 0; port < kPortCount; ++port) {
        switchOffLEDs(port);
        DisableLEDs(port);
    }
    for (int p = 0; p < kPortCount; ++p) {
        char direction[16];
        std::snprintf(direction, sizeof direction, "%s", portDirectionText(portTypeArray[p]));
        StringUpperCase(direction);
        const int port = portArray[p];
        if (!isPort(port)) continue;
        SetCtrlVal(handle, kDirectionIds[port], direction);
        if (std::strcmp(direction, "OUTPUT") == 0)
            MakeLEDControls(port);
        else
            MakeLEDIndicators(port);
        EnableLEDs(port);
    }
}
}  // namespace

const char* portDirectionText(int direction) { return textOf(kDirectionTexts, direction); }

// The register sources are the clock sources and one more, each with the clock's rule.
constexpr bool clockSourcesAreRegisterSources()
{
    for (int source = 0; source < qdio::module::kClockSource.choiceCount; ++source)
        if (qdio::module::kClockSources[source].takesPolarity != qdio::module::kRegisterSources[source].takesPolarity)
            return false;
    return true;
}
static_assert(clockSourcesAreRegisterSources());
// A source the module does not have is shown with its polarity as set.
bool polarityUnusedForSource(int source)
{
    const qdio::module::Choice* choice = qdio::module::choiceOf(qdio::module::kInputRegisterSource, source);
    return choice != nullptr && !choice->takesPolarity;
}

const char* clockPolarityText(int source, int polarity)
{
    if (polarityUnusedForSource(source)) return kNoPolarityText;
    return polarity == QDIO_POLARITY_NORMAL ? "Normal" : "Inverted";
}

void formatPortRow(char* row, std::size_t size, int port)
{
    if (size == 0) return;
    row[0] = '\0';
    if (!isPort(port)) return;
    std::string text = std::to_string(port);
    for (const PortSetting& setting : kPortSettings)
        text += "\033p" + std::to_string(setting.column) + "l" + columnText(setting, port);
    std::snprintf(row, size, "%s", text.c_str());
}

std::vector<ControlRequirement> configPortControls()
{
    std::vector<ControlRequirement> controls(std::begin(kPortPanelControls), std::end(kPortPanelControls));
    for (const PortSetting& setting : kPortSettings) controls.push_back(setting.editor);
    return controls;
}

int ConfigPortPanel(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    configPortHndl = loadChildPanel(panel, PANEL_CONFIGPORT);
    if (configPortHndl < 0) return 0;
    ClearListCtrl(configPortHndl, CONFIGPORT_PORTLIST);
    fillNumberRing(configPortHndl, CONFIGPORT_PORT, "Port", 0, kPortCount - 1);
    for (const PortSetting& setting : kPortSettings)
        if (setting.choices != nullptr) fillSettingRing(configPortHndl, setting.editor.id, *setting.choices);

    // One set of variables for all ports: a polarity the module does not report for a
    // port carries over from an earlier port.
    ViBoolean direction = 0, clockEnable = 0, polarity = 0;
    ViInt16 source = 0;
    for (int port = 0; port < kPortCount; ++port) {
        ViStatus status = qdio_getPortParameters(instrHndl, static_cast<ViInt16>(port), &direction, &clockEnable,
                                                 &source, &polarity);
        if (!reportCall(status, "Error querying the Port Parameters")) return 0;
        portTypeArray[port] = static_cast<ViInt16>(direction);
        clockArray[port] = static_cast<ViInt16>(clockEnable);
        sourceArray[port] = source;
        polarityArray[port] = static_cast<ViInt16>(polarity);
        if (!queryFurtherSettings(port)) return 0;
        if (port == 0) setEditorsFromArrays(configPortHndl, 0);
        char row[kReviewRowSize];
        formatPortRow(row, sizeof row, port);
        InsertListItem(configPortHndl, CONFIGPORT_PORTLIST, -1, row, port);
    }
    SetCtrlIndex(configPortHndl, CONFIGPORT_PORTLIST, 0);
    setPolarityDimming(configPortHndl, sourceArray[0]);
    showConfigChild(configPortHndl, panel);
    return 0;
}

int InputPort(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    int port = -1;
    GetCtrlIndex(panel, control, &port);
    if (!isPort(port)) return 0;
    setEditorsFromArrays(panel, port);
    SetCtrlIndex(panel, CONFIGPORT_PORTLIST, port);
    return 0;
}

int PortReviewTable(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_VAL_CHANGED) return 0;
    const int port = highlightedPort(panel);
    if (!isPort(port)) return 0;
    SetCtrlIndex(panel, CONFIGPORT_PORT, port);
    setEditorsFromArrays(panel, port);
    return 0;
}

int PortUpdate(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    const int port = highlightedPort(panel);
    if (!isPort(port)) return 0;
    for (const PortSetting& setting : kPortSettings) GetCtrlVal(panel, setting.editor.id, &setting.values[port]);

    setPolarityDimming(panel, sourceArray[port]);
    char row[kReviewRowSize];
    formatPortRow(row, sizeof row, port);
    ReplaceListItem(panel, CONFIGPORT_PORTLIST, port, row, port);

    ViStatus status = qdio_configPort(instrHndl, static_cast<ViInt16>(port),
                                      static_cast<ViBoolean>(portTypeArray[port]),
                                      static_cast<ViBoolean>(clockArray[port]), sourceArray[port],
                                      static_cast<ViBoolean>(polarityArray[port]));
    if (reportCall(status, "Error configuring the Port Parameters")) sendFurtherSettings(port);
    return 0;
}

int ConfigPortCancel(int, int, int event, void*, int, int)
{
    for (int port = 0; port < kPortCount; ++port) portArray[port] = static_cast<ViInt16>(port);
    if (event != EVENT_COMMIT) return 0;
    DiscardPanel(configPortHndl);
    showHeldDirectionsOnMainPanel();
    SetPanelAttribute(configHndl, ATTR_DIMMED, 0);
    return 0;
}
