// SPDX-License-Identifier: MIT
// Port configuration panel: direction and output clock of each port, one review row per
// port, one port edited and applied at a time. Closing brings the main panel's direction
// displays and LED modes in line with the directions it holds.
#include <cstdio>
#include <cstring>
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

// The port's settings on this panel: the first four are those qdio_getPortParameters
// reads and qdio_configPort sends; a further one brings its driver functions, and
// its cache beside its row.
const PortSetting kPortSettings[] = {
    {QD_CONTROL(CONFIGPORT_DIRECTION, kTwoState), portTypeArray, 75, nullptr,
     [](int port) -> std::string { return portDirectionText(portTypeArray[port]); }, nullptr, nullptr},
    {QD_CONTROL(CONFIGPORT_CLOCK, kTwoState), clockArray, 150, nullptr,
     [](int port) -> std::string { return textOf(kClockTexts, clockArray[port]); }, nullptr, nullptr},
    {QD_CONTROL(CONFIGPORT_SOURCE, KIND_RING), sourceArray, 220, &qdio::module::kClockSource, nullptr, nullptr,
     nullptr},
    {QD_CONTROL(CONFIGPORT_POLARITY, kTwoState), polarityArray, 295, nullptr,
     [](int port) -> std::string { return clockPolarityText(sourceArray[port], polarityArray[port]); }, nullptr,
     nullptr},
};
// The panel's other controls its code uses.
const ControlRequirement kPortPanelControls[] = {
    QD_CONTROL(CONFIGPORT_PORTLIST, KIND_LIST_BOX),
    QD_CONTROL(CONFIGPORT_PORT, KIND_RING),
    QD_CONTROL(CONFIGPORT_APPLY, KIND_COMMAND),
    QD_CONTROL(CONFIGPORT_CLOSE, KIND_COMMAND),
};

void setPolarityDimming(int panel, int source)
{
    SetCtrlAttribute(panel, CONFIGPORT_POLARITY, ATTR_DIMMED, polarityUnusedForSource(source) ? 1 : 0);
}

void setEditorsFromArrays(int panel, int port)
{
    setEditors(panel, port, kPortSettings);
    setPolarityDimming(panel, sourceArray[port]);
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

void formatPortRow(char* row, std::size_t size, int port) { formatSettingsRow(row, size, port, kPortSettings); }

std::vector<ControlRequirement> configPortControls() { return panelControls(kPortSettings, kPortPanelControls); }

int ConfigPortPanel(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    configPortHndl = loadChildPanel(panel, PANEL_CONFIGPORT);
    if (configPortHndl < 0) return 0;
    ClearListCtrl(configPortHndl, CONFIGPORT_PORTLIST);
    fillNumberRing(configPortHndl, CONFIGPORT_PORT, "Port", 0, kPortCount - 1);
    fillSettingRings(configPortHndl, kPortSettings);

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
        if (!queryFurtherSettings(port, kPortSettings, "Error querying the Port Parameters")) return 0;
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
    storeEditors(panel, port, kPortSettings);

    setPolarityDimming(panel, sourceArray[port]);
    char row[kReviewRowSize];
    formatPortRow(row, sizeof row, port);
    ReplaceListItem(panel, CONFIGPORT_PORTLIST, port, row, port);

    ViStatus status = qdio_configPort(instrHndl, static_cast<ViInt16>(port),
                                      static_cast<ViBoolean>(portTypeArray[port]),
                                      static_cast<ViBoolean>(clockArray[port]), sourceArray[port],
                                      static_cast<ViBoolean>(polarityArray[port]));
    if (reportCall(status, "Error configuring the Port Parameters"))
        sendFurtherSettings(port, kPortSettings, "Error configuring the Port Parameters");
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
