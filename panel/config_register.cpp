// SPDX-License-Identifier: MIT
// Register configuration panel: the clock source and polarity of each port's data
// register, one review row per port, one port edited and applied at a time.
#include <string>
#include <vector>

#include "config_panels.h"
#include "module_settings.h"
#include "qdiopanel.h"
#include "qdiopanel_ids.h"
#include "toolkit.h"

namespace {

// The register's settings, both read by qdio_getRegisterStatus and sent by
// qdio_configRegister; a further one brings its driver functions.
const PortSetting kRegisterSettings[] = {
    {QD_CONTROL(CONFIGREG_SOURCE, KIND_RING), sourceArray, 120, &qdio::module::kInputRegisterSource, nullptr,
     nullptr, nullptr},
    {QD_CONTROL(CONFIGREG_POLARITY, kTwoState), polarityArray, 245, nullptr,
     [](int port) -> std::string { return clockPolarityText(sourceArray[port], polarityArray[port]); }, nullptr,
     nullptr},
};
// The panel's other controls its code uses.
const ControlRequirement kRegisterPanelControls[] = {
    QD_CONTROL(CONFIGREG_PORTLIST, KIND_LIST_BOX),
    QD_CONTROL(CONFIGREG_PORT, KIND_RING),
    QD_CONTROL(CONFIGREG_APPLY, KIND_COMMAND),
    QD_CONTROL(CONFIGREG_CLOSE, KIND_COMMAND),
};

// Judges by the source passed in, not by what the control shows, so callers hand over the value
// already held in sourceArray. A source that uses no polarity gives 1 and dims the control; any
// other gives 0 and frees it again.
void setPolarityDimming(int panel, int source)
{
    SetCtrlAttribute(panel, CONFIGREG_POLARITY, ATTR_DIMMED, polarityUnusedForSource(source) ? 1 : 0);
}

// Works from the stored arrays without querying the module, so the arrays must already hold this
// port's values. Dimming has to be redone on each change of port, because two ports may have
// sources that differ in whether polarity applies.
void setEditorsFromArrays(int panel, int port)
{
    setEditors(panel, port, kRegisterSettings);
    setPolarityDimming(panel, sourceArray[port]);
}

// The index of a review row doubles as the port number, since the rows are inserted in port order.
// Starting from -1 means an index that was never written fails the callers' isPort check.
int highlightedPort(int panel)
{
    int port = -1;
    GetCtrlIndex(panel, CONFIGREG_PORTLIST, &port);
    return port;
}
}  // namespace

void formatRegisterRow(char* row, std::size_t size, int port)
{
    formatSettingsRow(row, size, port, kRegisterSettings);
}

std::vector<ControlRequirement> configRegisterControls()
{
    return panelControls(kRegisterSettings, kRegisterPanelControls);
}

// Reads every port from the module into the arrays and builds one review row from each. The panel
// is shown only after all ports were read; the first failed query ends the callback before that
// point.
int ConfigRegPanel(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    configRegHndl = loadChildPanel(panel, PANEL_CONFIGREG);
    if (configRegHndl < 0) return 0;
    ClearListCtrl(configRegHndl, CONFIGREG_PORTLIST);
    // The ring starts at 0, so an entry's index equals its port number; InputRegPort uses the
    // index as the port without converting it.
    fillNumberRing(configRegHndl, CONFIGREG_PORT, "Port", 0, kPortCount - 1);
    fillSettingRings(configRegHndl, kRegisterSettings);

    // One pair for all ports: a polarity the module does not report for a port carries
    // over from an earlier port.
    ViInt16 source = 0;
    ViBoolean polarity = 0;
    for (int port = 0; port < kPortCount; ++port) {
        ViStatus status = qdio_getRegisterStatus(instrHndl, static_cast<ViInt16>(port), &source, &polarity);
        if (!reportCall(status, "Error querying the Register Parameters")) return 0;
        sourceArray[port] = source;
        // The array holds ViInt16 for use with the shared settings table; RegUpdate casts the
        // value back to ViBoolean for the driver.
        polarityArray[port] = static_cast<ViInt16>(polarity);
        if (!queryFurtherSettings(port, kRegisterSettings, "Error querying the Register Parameters")) return 0;
        // The editors start on port 0, matching the row highlighted after the loop. This waits
        // until port 0's further settings are read as well.
        if (port == 0) setEditors(configRegHndl, 0, kRegisterSettings);
        char row[kReviewRowSize];
        formatRegisterRow(row, sizeof row, port);
        // Position -1 appends, so port 3 lands on row 3. RegUpdate and ReviewTable depend on this
        // match between row and port.
        InsertListItem(configRegHndl, CONFIGREG_PORTLIST, -1, row, port);
    }
    SetCtrlIndex(configRegHndl, CONFIGREG_PORTLIST, 0);
    // Uses sourceArray[0] because the local source now holds the last port's value.
    setPolarityDimming(configRegHndl, sourceArray[0]);
    showConfigChild(configRegHndl, panel);
    return 0;
}

// Counterpart of ReviewTable: choosing a port in the ring moves the highlight, which matters
// because RegUpdate takes its port from the highlighted row.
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

// Reacts to a value change rather than a commit, so moving the highlight is enough to load that
// port's settings into the editors and the port ring.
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
    // Must come first: the dimming, the new row and the driver call below all read the arrays, not
    // the controls.
    storeEditors(panel, port, kRegisterSettings);

    setPolarityDimming(panel, sourceArray[port]);
    char row[kReviewRowSize];
    formatRegisterRow(row, sizeof row, port);
    // The row is replaced before the module is called, so it shows the requested settings whatever
    // the driver answers.
    ReplaceListItem(panel, CONFIGREG_PORTLIST, port, row, port);

    ViStatus status = qdio_configRegister(instrHndl, static_cast<ViInt16>(port), sourceArray[port],
                                          static_cast<ViBoolean>(polarityArray[port]));
    // Further settings are sent only once the source and polarity were accepted, so a refused call
    // is reported once and nothing follows it.
    if (reportCall(status, "Error configuring the Register Parameters"))
        sendFurtherSettings(port, kRegisterSettings, "Error configuring the Register Parameters");
    return 0;
}

int ConfigRegCancel(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    closeConfigChild(panel, configHndl);
    return 0;
}
