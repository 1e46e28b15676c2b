// SPDX-License-Identifier: MIT
// Register configuration panel: the clock source and polarity of each port's data
// register, one review row per port, one port edited and applied at a time.
#include <cstdio>

#include "config_panels.h"
#include "module_settings.h"
#include "qdiopanel.h"
#include "qdiopanel_ids.h"
#include "toolkit.h"

namespace {

void setPolarityDimming(int panel, int source)
{
    SetCtrlAttribute(panel, CONFIGREG_POLARITY, ATTR_DIMMED, polarityUnusedForSource(source) ? 1 : 0);
}

void setEditorsFromArrays(int panel, int port)
{
    SetCtrlVal(panel, CONFIGREG_SOURCE, sourceArray[port]);
    setPolarityDimming(panel, sourceArray[port]);
    SetCtrlVal(panel, CONFIGREG_POLARITY, polarityArray[port]);
}

void rowOfPort(char* row, std::size_t size, int port)
{
    formatRegisterRow(row, size, port, sourceArray[port], polarityArray[port]);
}

int highlightedPort(int panel)
{
    int port = -1;
    GetCtrlIndex(panel, CONFIGREG_PORTLIST, &port);
    return port;
}
}  // namespace

void formatRegisterRow(char* row, std::size_t size, int port, int source, int polarity)
{
    std::snprintf(row, size, "%d\033p120l%s\033p245l%s", port,
                  qdio::module::nameOf(qdio::module::kInputRegisterSource, source).c_str(),
                  clockPolarityText(source, polarity));
}

int ConfigRegPanel(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    configRegHndl = loadChildPanel(panel, PANEL_CONFIGREG);
    if (configRegHndl < 0) return 0;
    ClearListCtrl(configRegHndl, CONFIGREG_PORTLIST);
    fillNumberRing(configRegHndl, CONFIGREG_PORT, "Port", 0, kPortCount - 1);
    fillSettingRing(configRegHndl, CONFIGREG_SOURCE, qdio::module::kInputRegisterSource);

    // One pair for all ports: a polarity the module does not report for a port carries
    // over from an earlier port.
    ViInt16 source = 0;
    ViBoolean polarity = 0;
    for (int port = 0; port < kPortCount; ++port) {
        ViStatus status = qdio_getRegisterStatus(instrHndl, static_cast<ViInt16>(port), &source, &polarity);
        if (!reportCall(status, "Error querying the Register Parameters")) return 0;
        sourceArray[port] = source;
        polarityArray[port] = static_cast<ViInt16>(polarity);
        if (port == 0) {
            SetCtrlVal(configRegHndl, CONFIGREG_SOURCE, sourceArray[0]);
            SetCtrlVal(configRegHndl, CONFIGREG_POLARITY, polarityArray[0]);
        }
        char row[kReviewRowSize];
        rowOfPort(row, sizeof row, port);
        InsertListItem(configRegHndl, CONFIGREG_PORTLIST, -1, row, port);
    }
    SetCtrlIndex(configRegHndl, CONFIGREG_PORTLIST, 0);
    setPolarityDimming(configRegHndl, sourceArray[0]);
    showConfigChild(configRegHndl, panel);
    return 0;
}

int InputRegPort(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    int port = -1;
    GetCtrlIndex(panel, control, &port);
    if (!isPort(port)) return 0;
    setEditorsFromArrays(panel, port);
    SetCtrlIndex(panel, CONFIGREG_PORTLIST, port);
    return 0;
}

int ReviewTable(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_VAL_CHANGED) return 0;
    const int port = highlightedPort(panel);
    if (!isPort(port)) return 0;
    SetCtrlIndex(panel, CONFIGREG_PORT, port);
    setEditorsFromArrays(panel, port);
    return 0;
}

int RegUpdate(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    const int port = highlightedPort(panel);
    if (!isPort(port)) return 0;
    ViInt16 source = 0;
    ViBoolean polarity = 0;
    GetCtrlVal(panel, CONFIGREG_SOURCE, &source);
    GetCtrlVal(panel, CONFIGREG_POLARITY, &polarity);
    sourceArray[port] = source;
    polarityArray[port] = static_cast<ViInt16>(polarity);

    setPolarityDimming(panel, source);
    char row[kReviewRowSize];
    rowOfPort(row, sizeof row, port);
    ReplaceListItem(panel, CONFIGREG_PORTLIST, port, row, port);

    ViStatus status = qdio_configRegister(instrHndl, static_cast<ViInt16>(port), source, polarity);
    reportCall(status, "Error configuring the Register Parameters");
    return 0;
}

int ConfigRegCancel(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    closeConfigChild(panel, configHndl);
    return 0;
}
