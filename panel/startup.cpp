// SPDX-License-Identifier: MIT
// Start-up, the automatic connection to the first module, the port refresh, the
// session-dependent controls, the error reporter and Exit.
#include <cstdio>
#include <string>

#include "port_direction.h"
#include "qdiopanel.h"
#include "qdiopanel_ids.h"
#include "toolkit.h"
#include "viconstants.h"
#include "visa.h"
#include "visa_info.h"

namespace {

// The main-panel controls usable only while a session is open, dimmed and undimmed
// together in this order.
constexpr int kSessionControls[] = {
    MAIN_SLOT,
    MAIN_DATA_CAPTION,
    MAIN_CONNECTED,
    MAIN_CONFIGURE,
    MAIN_WRITE_PORTS,
    MAIN_READ_PORTS,
    MAIN_DIRECTIO,
    MAIN_RESET,
    MAIN_CLOSE,
    MAIN_STATUS,
    MAIN_ABOUT,
    MAIN_PORT_LABEL_0,
    MAIN_PORT_LABEL_1,
    MAIN_PORT_LABEL_2,
    MAIN_PORT_LABEL_3,
    MAIN_PORT_LABEL_4,
    MAIN_PORT_LABEL_5,
    MAIN_OVERCURRENT_LABEL,
    MAIN_DIRECTION_CAPTION,
    MAIN_BIT_CAPTION,
    MAIN_MODULE_CAPTION,
    MAIN_TRANSFER_CAPTION,
};

constexpr int kWindowStyle = 1;  // the one style every panel of the program gets

constexpr int kInitialSlot = 1;  // shown when the slot cannot be read

std::string startupResource;   // "" = the first module the scan finds
bool startupAttaches = false;  // --attach: no reset, the module as another program left it

ViBoolean startupResets() { return startupAttaches ? VI_FALSE : VI_TRUE; }

// The connection start-up makes: the resource given, or the first module found,
// with the identity check and reset either way (no reset when attaching). Without a usable VISA library the
// user is told why (and the whole report goes to stderr) instead of a failed scan.
// The message for a failure that did not say why itself; "" when connected.
std::string connectAtStartup(ViStatus* status)
{
    const std::string problem = libraryProblemLine();
    if (!problem.empty()) {
        std::fputs(visaInfoReport(nullptr).c_str(), stderr);
        showError(problem.c_str());
        *status = VI_ERROR_SYSTEM_ERROR;
        return "Autoconnect to first QD7210R failed";
    }
    if (startupResource.empty()) {
        *status = autoConnectToFirst(&instrHndl);
        if (*status == VI_ERROR_NPERMISSION) return kControlTokenNeeded;
        return *status < VI_SUCCESS ? "Autoconnect to first QD7210R failed" : "";
    }
    *status = openSession(startupResource.c_str(), VI_TRUE, startupResets(), &instrHndl);
    if (*status >= VI_SUCCESS) return "";
    instrHndl = 0;
    if (*status == VI_ERROR_NPERMISSION) return kControlTokenNeeded;
    return "Connecting to " + startupResource + " failed";
}

void showConnectedSlot()
{
    ViInt16 slot = kInitialSlot;
    if (qdio_getSlot(instrHndl, &slot) < VI_SUCCESS) {
        slot = kInitialSlot;
        showError("Error querying the slot number");
    }
    portRefresh(false);
    SetCtrlVal(handle, MAIN_SLOT, static_cast<int>(slot));
    // The resource named on the command line was not scanned: its address comes
    // from the session.
    char resource[VI_FIND_BUFLEN];
    ViInt16 logicalAddress = laArray[0];
    if (startupResource.empty()) {
        resourceNameOf(0, resource, sizeof resource);
    } else {
        std::snprintf(resource, sizeof resource, "%s", startupResource.c_str());
        if (visa::viGetAttribute(instrHndl, VI_ATTR_VXI_LA, &logicalAddress) < VI_SUCCESS) logicalAddress = -1;
    }
    showConnectedModule(resource, slot, logicalAddress);
}

}  // namespace

void showError(const char* text) { MessagePopup("ERROR", text); }

namespace {

int loadPanelOf(int parent, int panelId, int windowStyle, int position)
{
    const int child = LoadPanel(parent, kPanelFile, panelId);
    if (child < 0) {
        // The toolkit has written the reason to standard error; the user sees it too,
        // or the command would seem to do nothing.
        std::string text = "The panel cannot be loaded:\n";
        showError((text + GetToolkitErrorText()).c_str());
        return child;
    }
    SetPanelAttribute(child, ATTR_WINDOW_STYLE, windowStyle);
    SetPanelPos(child, position, position);
    return child;
}

}  // namespace

int loadChildPanel(int parent, int panelId) { return loadPanelOf(parent, panelId, kWindowStyle, VAL_AUTO_CENTER); }

int loadPanelBeside(int parent, int panelId, bool sizable)
{
    return loadPanelOf(parent, panelId, sizable ? VAL_SIZABLE_WINDOW : kWindowStyle, VAL_BESIDE_PARENT);
}

void resourceNameOf(int entry, char* text, unsigned size)
{
    if (text == nullptr || size == 0) return;
    if (entry < 0 || entry >= kMaxModules) {
        text[0] = '\0';
        return;
    }
    const unsigned interfaceNumber = static_cast<ViUInt16>(intfArray[entry]);
    const char* format = gpibVxiFlag == 1 ? "GPIB-VXI%u::%d::INSTR" : "VXI%u::%d::INSTR";
    std::snprintf(text, size, format, interfaceNumber, static_cast<int>(laArray[entry]));
}

ViStatus autoConnectToFirst(ViSession* vi)
{
    ViStatus status = qdio_scanChassis(laArray, slotArray, intfArray, &numModules, &gpibVxiFlag);
    if (status < VI_SUCCESS) {
        showError("Error scanning the VXI chassis");
        return status;
    }
    if (numModules == 0) {
        showError("No QD7210 modules found");
        return -1;
    }
    char resource[64];
    resourceNameOf(0, resource, sizeof resource);
    status = openSession(resource, VI_TRUE, startupResets(), vi);
    return status < VI_SUCCESS ? status : VI_SUCCESS;
}

void portRefresh(bool switchOffFirst)
{
    for (int port = 0; port < kPortCount; ++port) {
        if (switchOffFirst) switchOffLEDs(port);
        EnableLEDs(port);
        int direction = 0;
        if (queryPortDirection(port, &direction) < VI_SUCCESS) showError("Error querying the port type");
        const bool output = direction == QDIO_PORT_OUTPUT;
        SetCtrlVal(handle, kDirectionIds[port], output ? "OUTPUT" : "INPUT");
        if (output)
            MakeLEDControls(port);
        else
            MakeLEDIndicators(port);
    }
    EnableLEDs(kOvercurrentGroup);
}

void enableDisableCtrls(int dim)
{
    for (int control : kSessionControls) SetCtrlAttribute(handle, control, ATTR_DIMMED, dim);
}

void showConnectedModule(const char* resource, int slot, int logicalAddress)
{
    std::snprintf(connectedResource, sizeof connectedResource, "%s", resource);
    char text[128] = "";
    if (resource[0] != '\0')
        std::snprintf(text, sizeof text, "%s   slot %d   LA %d", resource, slot, logicalAddress);
    SetCtrlVal(handle, MAIN_MODULE_NAME, text);
    SetCtrlAttribute(handle, MAIN_MODULE_NAME_CAPTION, ATTR_DIMMED, resource[0] == '\0');
}

void notConnectedLook()
{
    showConnectedModule("", 0, 0);
    SetCtrlVal(handle, MAIN_SLOT, "");  // no module, no slot
    enableDisableCtrls(1);
    SetCtrlVal(handle, MAIN_CONNECTED, 0);
    for (int group = 0; group < kLedGroupCount; ++group) {
        switchOffLEDs(group);
        DisableLEDs(group);
    }
    // With no module no row is an output: every row looks the same however it was
    // reached (the next port refresh sets the modes again).
    for (int port = 0; port < kPortCount; ++port) MakeLEDIndicators(port);
    for (int directionId : kDirectionIds) SetCtrlAttribute(handle, directionId, ATTR_VISIBLE, 0);
}

void setError(ViStatus status)
{
    if (status >= VI_SUCCESS) {
        SetCtrlVal(handle, MAIN_ERROR, 0);
        return;
    }
    SetCtrlVal(handle, MAIN_ERROR, 1);
    if (status != QDIO_ERROR_INSTR_ERROR && status != QDIO_ERROR_NOT_READY) return;

    ViInt32 code = 0;
    char message[kReplyCapacity] = "";
    if (qdio_error_query(instrHndl, &code, message) < VI_SUCCESS) {
        showError("Error querying the System Error Queue");
        return;
    }
    if (code == 0) return;
    message[sizeof message - 1] = '\0';
    char text[kReplyCapacity + 64];
    std::snprintf(text, sizeof text, "Instrument Error : %d, %s", static_cast<int>(code), message);
    showError(text);
    SetCtrlVal(handle, MAIN_ERROR, 1);
}

bool reportCall(ViStatus status, const char* failureText)
{
    setError(status);
    if (status >= VI_SUCCESS) return true;
    showError(failureText);
    return false;
}

void setStartupResource(const char* resource) { startupResource = resource ? resource : ""; }
void setStartupAttach(bool attach)
{
    startupAttaches = attach;
    chooseAttaching(attach);
}

bool startMainPanel()
{
    handle = LoadPanel(0, kPanelFile, PANEL_MAIN);
    if (handle > 0) {
        SetPanelAttribute(handle, ATTR_WINDOW_STYLE, kWindowStyle);
        SetPanelPos(handle, VAL_AUTO_CENTER, VAL_AUTO_CENTER);
        SetOnOffForLEDs();
        // Nothing responds until a module is connected, and the panel says so from its
        // first frame (a failed start-up's message box shows over it).
        notConnectedLook();
    }
    if (handle <= 0 || DisplayPanel(handle) < 0) {
        showError("Error displaying the Main Panel");
        return false;
    }

    ViStatus status = VI_SUCCESS;
    const std::string failure = connectAtStartup(&status);
    setError(status);
    if (status < VI_SUCCESS) {
        deviceOpen = 0;
        SetCtrlVal(handle, MAIN_CONNECTED, 0);
        showError(failure.c_str());
        notConnectedLook();  // as after Close: the LED rows and directions say "no module" too
        return true;
    }
    deviceOpen = 1;
    SetCtrlVal(handle, MAIN_CONNECTED, 1);
    for (int directionId : kDirectionIds) SetCtrlAttribute(handle, directionId, ATTR_VISIBLE, 1);
    showConnectedSlot();
    enableDisableCtrls(0);
    return true;
}

int qdiopanelMain(int, char*[])
{
    if (!startMainPanel()) return 0;
    return RunUserInterface();
}

int Exit(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    stopMonitorSampling();  // it reads the session about to be closed
    if (instrHndl != 0) {
        const ViStatus status = qdio_close(instrHndl);
        reportCall(status, "Error closing the instrument");
    }
    QuitUserInterface(0);
    return 0;
}
