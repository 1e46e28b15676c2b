// SPDX-License-Identifier: MIT
// The soft front panel's shared state, helpers and callbacks. Everything here runs
// on the toolkit's one event-loop thread.
#pragma once

#include <optional>
#include <string>

#include "qdio.h"
#include "recording.h"
#include "toolkit.h"

// ---- Shared state: lives for the whole run ---------------------------------------
constexpr int kMaxModules = 256;  // one entry per VXI logical address
constexpr int kPortCount = QDIO_PORT_COUNT;
constexpr int kLedGroupCount = 7;  // six ports and the over-current row
constexpr int kOvercurrentGroup = 6;
inline bool isPort(int port) { return port >= 0 && port < kPortCount; }
// The kinds a two-state control of a panel file may have.
constexpr int kTwoState = KIND_TOGGLE | KIND_BINARY_SWITCH;

extern ViSession instrHndl;  // the one instrument session; 0 = none
extern int handle;           // the main panel
extern int initHndl, aboutHndl, directIOHndl, statusHndl;
extern int configHndl, configPortHndl, trigHndl, interruptHndl, configRegHndl;
extern int monitorHndl;
extern int traceHndl;
// The configuration panels' per-port caches: what the module holds as far as those
// panels know, zero at the start. A setting of the port panel alone keeps its cache
// beside its row in config_port.cpp.
inline ViInt16 portArray[kPortCount] = {}, portTypeArray[kPortCount] = {}, clockArray[kPortCount] = {},
               sourceArray[kPortCount] = {}, polarityArray[kPortCount] = {};
extern ViInt16 laArray[kMaxModules], slotArray[kMaxModules], intfArray[kMaxModules];
extern ViInt16 numModules, gpibVxiFlag, deviceOpen, errLineCount;
extern char connectedResource[64];  // resource name of the open session; "" when none

// The resource file beside the program.
constexpr const char* kPanelFile = "qdiopanel.uir";

// ---- LED rows (groups 0-5 ports, 6 over-current) ---------------------------------
extern const int kLedIds[kLedGroupCount][8];  // [group][bit]
extern const int kDirectionIds[kPortCount];   // MAIN_DIRECTION by port
void SetOnOffForLEDs();
void EnableLEDs(int group);
void DisableLEDs(int group);
void switchOffLEDs(int group);
void MakeLEDControls(int port);
void MakeLEDIndicators(int port);
void showPortByte(int port);  // the row's byte in hexadecimal beside its LEDs
void showPortBytes();

// ---- Start-up and main panel -----------------------------------------------------
int qdiopanelMain(int argc, char* argv[]);  // the program's main once the toolkit runs
// Start-up before the event loop (load and show the main panel, auto-connect, port
// refresh). false when the main panel cannot be shown. qdiopanelMain = this + the loop.
bool startMainPanel();
// The resource start-up connects to instead of the first module found ("" = that one).
void setStartupResource(const char* resource);
// Start-up connects without the reset (--attach, the default with --server).
void setStartupAttach(bool attach);
ViStatus autoConnectToFirst(ViSession* vi);
// The readiness mode every session the panel opens from now on waits in
// (--readiness); nullopt leaves each in the mode the driver starts it in.
void chooseReadinessMode(std::optional<ViInt32> mode);
// Whether every session the panel opens from now on takes a VISA lock around each
// message exchange (on with --server, so another program's replies never reach
// the panel's calls, nor the panel's theirs).
void chooseExchangeLocking(bool on);
// Whether a session opened without a reset attaches (qdio_attach: no device clear,
// no message), for a module another program uses; on with --attach.
void chooseAttaching(bool on);
// qdio_init (or qdio_attach when attaching and not resetting), then exchange
// locking and the chosen readiness mode; the session stays open (in *vi) when only
// one of those could not be set, and the status says so. An attached session on
// which this program may change nothing (a VISA server's observer) is closed again
// with VI_ERROR_NPERMISSION.
ViStatus openSession(const char* resource, ViBoolean idQuery, ViBoolean reset, ViSession* vi);
// What the panel says when its VISA server lets it only watch.
extern const char kControlTokenNeeded[];
// The mode in use, for the About panel and --visa-info: the session's when one is
// open, else the one a new session gets and what chose it.
std::string readinessSummary();
void portRefresh(bool switchOffFirst);  // Reset switches each port row off first
void enableDisableCtrls(int dim);
void setError(ViStatus status);
void showError(const char* text);  // modal "ERROR" box with plain text
// What every callback does after a driver call: setError(status), then on a failure
// showError(failureText). True when the call succeeded.
bool reportCall(ViStatus status, const char* failureText);
void notConnectedLook();  // Close and a failed Connect
// A driver call that may wait long on the module (one that does not answer): run so
// that the panel keeps repainting and shows the busy pointer once it takes long.
template <class Call>
ViStatus slowCall(Call call)
{
    ViStatus status = VI_SUCCESS;
    RunBlockingCall([&] { status = call(); });
    return status;
}
// The main panel's line naming the connected module; resource "" empties it.
void showConnectedModule(const char* resource, int slot, int logicalAddress);
// Loads a child panel of `parent` with the window style every panel gets, centred on
// its parent. Returns the handle, negative when the panel cannot be loaded.
int loadChildPanel(int parent, int panelId);
// The same for a panel the user works with beside its parent (Status, Trace, Monitor):
// placed beside the parent where the screen has room; sizable: its content grows with it.
int loadPanelBeside(int parent, int panelId, bool sizable);
// The Monitor's capture: whether it runs (on its own thread), and ending it (Exit
// does before it closes the session).
bool monitorSampling();
void stopMonitorSampling();
void discardMonitorCapture();                // back to no capture at all, as at the program's start
const capture::Recording& monitorCapture();  // what the capture has stored (readable while it runs)
// Builds "VXI%d::%d::INSTR" (or "GPIB-VXI...") for entry i of the scan lists.
void resourceNameOf(int entry, char* text, unsigned size);

// ---- Callbacks (toolkit signatures) ----------------------------------------------
#define QD_CTRL_CALLBACK(name) \
    int name(int panel, int control, int event, void* callbackData, int eventData1, int eventData2)
QD_CTRL_CALLBACK(Exit);
QD_CTRL_CALLBACK(WritePortApply);
QD_CTRL_CALLBACK(ReadPortApply);
QD_CTRL_CALLBACK(PortLedToggled);   // an LED clicked: its row's byte follows
QD_CTRL_CALLBACK(PortByteEntered);  // a byte typed on an output row: its LEDs follow
QD_CTRL_CALLBACK(Initialize);
QD_CTRL_CALLBACK(Connect);
QD_CTRL_CALLBACK(Cancel);
QD_CTRL_CALLBACK(Reset);
QD_CTRL_CALLBACK(Close);
QD_CTRL_CALLBACK(About);
int AboutPanel(int panel, int event, void* callbackData, int eventData1, int eventData2);
QD_CTRL_CALLBACK(DirectIO);
QD_CTRL_CALLBACK(Send);
QD_CTRL_CALLBACK(DirCancel);
QD_CTRL_CALLBACK(StatusPanel);
QD_CTRL_CALLBACK(PollStatusQuery);
QD_CTRL_CALLBACK(CpollStatusQuery);
QD_CTRL_CALLBACK(ErrorQuery);
QD_CTRL_CALLBACK(MaskClear);
QD_CTRL_CALLBACK(MaskUpdate);
QD_CTRL_CALLBACK(StatusDone);
QD_CTRL_CALLBACK(Configure);
QD_CTRL_CALLBACK(ConfigCancel);
QD_CTRL_CALLBACK(ConfigPortPanel);
QD_CTRL_CALLBACK(InputPort);
QD_CTRL_CALLBACK(PortReviewTable);
QD_CTRL_CALLBACK(PortUpdate);
QD_CTRL_CALLBACK(ConfigPortCancel);
QD_CTRL_CALLBACK(ConfigRegPanel);
QD_CTRL_CALLBACK(InputRegPort);
QD_CTRL_CALLBACK(ReviewTable);
QD_CTRL_CALLBACK(RegUpdate);
QD_CTRL_CALLBACK(ConfigRegCancel);
QD_CTRL_CALLBACK(ConfigureTriggerPanel);
QD_CTRL_CALLBACK(TriggerInApply);
QD_CTRL_CALLBACK(TriggerOutApply);
QD_CTRL_CALLBACK(TriggerDone);
QD_CTRL_CALLBACK(ConfigureInterruptPanel);
QD_CTRL_CALLBACK(InterruptApply);
QD_CTRL_CALLBACK(InterruptCancel);
QD_CTRL_CALLBACK(MonitorPanel);
QD_CTRL_CALLBACK(MonitorStart);
QD_CTRL_CALLBACK(MonitorStop);
QD_CTRL_CALLBACK(MonitorZoom);
QD_CTRL_CALLBACK(MonitorSave);
QD_CTRL_CALLBACK(MonitorClose);
QD_CTRL_CALLBACK(TracePanel);
QD_CTRL_CALLBACK(TracePause);
QD_CTRL_CALLBACK(TraceClear);
QD_CTRL_CALLBACK(TraceFilter);
QD_CTRL_CALLBACK(TraceRowSelected);
QD_CTRL_CALLBACK(TraceSave);
QD_CTRL_CALLBACK(TraceFind);
QD_CTRL_CALLBACK(TraceClose);

// ---- Callback registration: each group registers the callbacks it defines --------
void registerMainCallbacks();      // main panel, start-up, port data
void registerDialogCallbacks();    // connection, About, direct I/O, status
void registerConfigCallbacks();    // configuration hub and its four panels
void registerPanelRequirements();  // the controls each panel's code uses
void registerMonitorCallbacks();   // the Monitor panel
void registerTraceCallbacks();     // the Trace panel
inline void registerAllCallbacks()
{
    registerMainCallbacks();
    registerDialogCallbacks();
    registerConfigCallbacks();
    registerMonitorCallbacks();
    registerTraceCallbacks();
    registerPanelRequirements();
}
