// SPDX-License-Identifier: MIT
// The connection panel (choose a module and connect), and the main panel's Initialize,
// Reset and Close commands.
#include <cstdio>
#include <cstring>

#include "dialogs.h"
#include "qdiopanel.h"
#include "qdiopanel_ids.h"
#include "toolkit.h"
#include "viconstants.h"

namespace {

// Connect with the reset switch on: the main panel returns to its defaults, except the
// connection LED and the slot that Connect has just set.
void mainPanelToDefaults()
{
    // The current slot and a lit connection LED are made the defaults first, so that DefaultPanel
    // below leaves them as they are instead of restoring the panel file's values.
    int slot = 0;
    GetCtrlVal(handle, MAIN_SLOT, &slot);
    SetCtrlAttribute(handle, MAIN_SLOT, ATTR_DEFAULT_VALUE, slot);
    SetCtrlAttribute(handle, MAIN_CONNECTED, ATTR_DEFAULT_VALUE, 1);
    for (int group = 0; group < kLedGroupCount; ++group) {
        switchOffLEDs(group);
        DisableLEDs(group);
    }
    DefaultPanel(handle);
}

void showDirections(int visible)
{
    for (int directionId : kDirectionIds) SetCtrlAttribute(handle, directionId, ATTR_VISIBLE, visible);
}

void clearDirections()
{
    for (int directionId : kDirectionIds) SetCtrlVal(handle, directionId, "");
}

// A session still open when the user connects again would stay open until the program
// ends: close it before opening the new one.
void closeOpenSession()
{
    // A handle of 0 stands for no session, so a first connection passes straight through.
    if (instrHndl == 0) return;
    ViStatus status = qdio_close(instrHndl);
    reportCall(status, "Error closing the instrument");
    // Cleared even when the close failed and was reported, so the connection attempt that follows
    // starts from a closed state.
    instrHndl = 0;
    deviceOpen = 0;
    connectedResource[0] = '\0';
}

}  // namespace

// Scans the chassis, then lists the modules found for Connect to choose from. Each exit after the
// panel is loaded goes through closeMainChild, which also gives the main panel its input back.
QD_CTRL_CALLBACK(Initialize)
{
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    initHndl = loadMainChild(PANEL_INIT);
    if (initHndl < 0) {
        initHndl = 0;
        return 0;
    }
    ViStatus status = qdio_scanChassis(laArray, slotArray, intfArray, &numModules, &gpibVxiFlag);
    if (!reportCall(status, "Error scanning the VXI chassis")) {
        closeMainChild(&initHndl);
        return 0;
    }
    // A scan can succeed and still find nothing, so this is checked apart from the status.
    if (numModules <= 0) {
        showError("No QD7210R modules found in the VXI chassis");
        closeMainChild(&initHndl);
        return 0;
    }
    ClearListCtrl(initHndl, INIT_MODULELIST);
    // The lists are read only up to kMaxModules, even if the scan counted more modules.
    int rows = numModules < kMaxModules ? numModules : kMaxModules;
    for (int i = 0; i < rows; ++i) {
        char row[64];
        char resource[64];
        resourceNameOf(i, resource, sizeof resource);
        formatModuleRow(row, sizeof row, slotArray[i], laArray[i], std::strcmp(resource, connectedResource) == 0);
        // Position and value are both i, which lets Connect use the chosen row as an index into
        // the scan lists.
        InsertListItem(initHndl, INIT_MODULELIST, i, row, i);
    }
    DisplayPanel(initHndl);
    SetPanelAttribute(handle, ATTR_DIMMED, 1);
    return 0;
}

// Replaces the current session with one to the chosen module. The row is checked before the old
// session is closed, so a missing selection does not close it, though the panel then takes its
// unconnected look.
QD_CTRL_CALLBACK(Connect)
{
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    int idQuery = 0, reset = 0, row = -1;
    GetCtrlVal(panel, INIT_IDQUERY, &idQuery);
    GetCtrlVal(panel, INIT_RESET, &reset);
    GetCtrlIndex(panel, INIT_MODULELIST, &row);
    if (row < 0) {
        showError("Model QD7210R not selected");
        deviceOpen = 0;
        notConnectedLook();
        return 0;
    }
    // Row i lists entry i of the scan lists.
    if (row >= numModules || row >= kMaxModules) return 0;
    int entry = row;

    closeOpenSession();
    char resource[64];
    resourceNameOf(entry, resource, sizeof resource);
    ViSession opened = 0;
    ViStatus status = slowCall(
        [&] { return openSession(resource, idQuery ? VI_TRUE : VI_FALSE, reset ? VI_TRUE : VI_FALSE, &opened); });
    // Stored before the status is judged; opened starts at 0, so a failure that yields no session
    // leaves the handle at 0.
    instrHndl = opened;
    setError(status);
    // Only negative VISA statuses are errors; a positive one is a warning and the connection goes
    // on.
    if (status < 0) {
        deviceOpen = 0;
        showError(status == VI_ERROR_NPERMISSION ? kControlTokenNeeded : "Error initializing the instrument");
        notConnectedLook();
        clearDirections();
        return 0;
    }
    deviceOpen = 1;
    SetCtrlVal(handle, MAIN_CONNECTED, 1);
    SetCtrlVal(handle, MAIN_SLOT, static_cast<int>(slotArray[entry]));
    // Must follow the two lines above, because mainPanelToDefaults reads the slot back from its
    // control.
    if (reset) mainPanelToDefaults();
    showConnectedModule(resource, slotArray[entry], laArray[entry]);
    showDirections(1);
    portRefresh(false);
    closeMainChild(&initHndl);
    enableDisableCtrls(0);
    return 0;
}

QD_CTRL_CALLBACK(Cancel)
{
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    closeMainChild(&initHndl);
    return 0;
}

// The display is refreshed only after a successful reset; a failure returns the driver's status
// instead of 0.
QD_CTRL_CALLBACK(Reset)
{
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    if (deviceOpen == 0) {
        showError("Device not open");
        return 0;
    }
    const ViSession vi = instrHndl;
    ViStatus status = slowCall([vi] { return qdio_reset(vi); });
    if (!reportCall(status, "Error resetting the instrument.")) return status;
    portRefresh(true);
    return 0;
}

// Unlike closeOpenSession, a failed close keeps the handle and the open state, so the user can try
// again.
QD_CTRL_CALLBACK(Close)
{
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    ViStatus status = qdio_close(instrHndl);
    if (!reportCall(status, "Error closing the instrument")) return 0;
    instrHndl = 0;
    deviceOpen = 0;
    notConnectedLook();
    return 0;
}
