// SPDX-License-Identifier: MIT
// The status panel: status byte and event status register bit by bit, polled once or
// continuously, the error queue one entry at a time, and the three enable masks.
#include <cstdio>
#include <ctime>
#include <iterator>

#include "clock.h"
#include "dialogs.h"
#include "qdiopanel.h"
#include "qdiopanel_ids.h"
#include "toolkit.h"

namespace {

struct BitIndicator {
    int bit;
    int control;
};
// Status byte bits 0, 1 and 3 have no meaning on this module and are not shown.
constexpr BitIndicator kStatusByteBits[] = {
    {2, STATUS_STB_BIT_2}, {4, STATUS_STB_BIT_4}, {5, STATUS_STB_BIT_5},
    {6, STATUS_STB_BIT_6}, {7, STATUS_STB_BIT_7},
};
constexpr BitIndicator kEventStatusBits[] = {
    {0, STATUS_ESR_BIT_0}, {1, STATUS_ESR_BIT_1}, {2, STATUS_ESR_BIT_2}, {3, STATUS_ESR_BIT_3},
    {4, STATUS_ESR_BIT_4}, {5, STATUS_ESR_BIT_5}, {6, STATUS_ESR_BIT_6}, {7, STATUS_ESR_BIT_7},
};
constexpr int kCommandButtons[] = {STATUS_POLL, STATUS_ERROR_QUERY, STATUS_MASK_CLEAR, STATUS_MASK_UPDATE,
                                   STATUS_DONE};

struct RegisterView {
    ViInt16 selector;
    int valueControl;
    const BitIndicator* bits;
    int bitCount;
};
constexpr RegisterView kRegisters[] = {
    {0, STATUS_STB, kStatusByteBits, static_cast<int>(std::size(kStatusByteBits))},
    {1, STATUS_ESR, kEventStatusBits, static_cast<int>(std::size(kEventStatusBits))},
};

// Reads both registers into the panel; false when a read failed (already reported).
bool pollRegisters(int panel)
{
    for (const RegisterView& view : kRegisters) {
        ViInt32 value = 0;
        ViStatus status = qdio_queryDeviceStatusReg(instrHndl, view.selector, &value);
        if (!reportCall(status, "Error querying device status register")) return false;
        SetCtrlVal(panel, view.valueControl, static_cast<int>(value));
        for (int i = 0; i < view.bitCount; ++i)
            SetCtrlAttribute(panel, view.bits[i].control, ATTR_COLOR, bitColor(value, view.bits[i].bit));
    }
    return true;
}

void dimCommandButtons(int panel, int dim)
{
    for (int control : kCommandButtons) SetCtrlAttribute(panel, control, ATTR_DIMMED, dim);
}

enum class PollStep { Continue, Stop, ExitProgram };

// One fetched commit during continuous polling. The toolkit may show the toggle's new
// value before or after it queues the toggle's commit, so a 0 in either the last value
// read or the current one ends polling.
PollStep handleFetchedCommit(int panel, int eventPanel, int eventControl, int lastToggleValue)
{
    if (eventPanel == handle && eventControl == MAIN_EXIT) return PollStep::ExitProgram;
    if (eventPanel != panel || eventControl != STATUS_POLL_TOGGLE) return PollStep::Continue;
    int currentValue = 0;
    GetCtrlVal(panel, STATUS_POLL_TOGGLE, &currentValue);
    int polling = lastToggleValue != 0 && currentValue != 0;
    SetCtrlVal(panel, STATUS_POLL_TOGGLE, polling);
    return polling ? PollStep::Continue : PollStep::Stop;
}

// The poll shows it is alive: the passes of this run and the time of the last one.
void showPass(int panel, int pass)
{
    SetCtrlVal(panel, STATUS_PASSES, pass);
    const std::time_t now = qdclock::calendarSeconds();
    std::tm local{};
    char text[16] = "";
    if (localtime_r(&now, &local) != nullptr) std::strftime(text, sizeof text, "%H:%M:%S", &local);
    SetCtrlVal(panel, STATUS_LAST_PASS, text);
}

// The shortest pass of the continuous poll: at most 200 passes a second. A session
// in immediate readiness mode polls a ready module in microseconds, and the loop
// would spin a core on the module and the toolkit; a paced pass (eight 1 ms waits)
// is longer than this and never waits here.
constexpr long long kShortestPassMicroseconds = 5000;

void waitOutPass(long long passStart)
{
    const long long rest = kShortestPassMicroseconds - (qdclock::steadyMicroseconds() - passStart);
    if (rest > 0) qdclock::sleepSeconds(static_cast<double>(rest) * 1e-6);
}

// Polls until the toggle is switched off, a poll fails, or the program is ending.
// GetUserEvent lets the toolkit handle input on every pass, which keeps the program
// responsive; other commits fetched here are dropped.
PollStep pollContinuously(int panel, int toggleValue)
{
    for (int pass = 1;; ++pass) {
        const long long passStart = qdclock::steadyMicroseconds();
        if (UserInterfaceQuitRequested()) return PollStep::Stop;
        int eventPanel = 0, eventControl = 0;
        if (GetUserEvent(0, &eventPanel, &eventControl) == 1) {
            PollStep step = handleFetchedCommit(panel, eventPanel, eventControl, toggleValue);
            if (step != PollStep::Continue) return step;
        }
        if (UserInterfaceQuitRequested()) return PollStep::Stop;
        if (!pollRegisters(panel)) return PollStep::Stop;
        showPass(panel, pass);
        GetCtrlVal(panel, STATUS_POLL_TOGGLE, &toggleValue);
        waitOutPass(passStart);
    }
}

// The toolkit keeps the commits it queued while polling until the next GetUserEvent.
// Those that came in behind the one that ended polling would otherwise be taken as
// input by the next poll (a stale Exit would end the program then): handle them now as
// the loop does, so an Exit still ends the program and the rest are dropped.
PollStep handleCommitsLeftQueued()
{
    int eventPanel = 0, eventControl = 0;
    while (GetUserEvent(0, &eventPanel, &eventControl) == 1)
        if (eventPanel == handle && eventControl == MAIN_EXIT) return PollStep::ExitProgram;
    return PollStep::Stop;
}

}  // namespace

QD_CTRL_CALLBACK(StatusPanel)
{
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    // One status panel at a time: a second Status command brings the open one forward.
    if (statusHndl > 0) {
        DisplayPanel(statusHndl);
        return 0;
    }
    statusHndl = loadPanelBeside(handle, PANEL_STATUS, false);
    if (statusHndl < 0) {
        statusHndl = 0;
        return 0;
    }
    DisplayPanel(statusHndl);
    SetCtrlAttribute(handle, MAIN_ERROR, ATTR_DIMMED, 1);
    return 0;
}

QD_CTRL_CALLBACK(PollStatusQuery)
{
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    pollRegisters(panel);
    return 0;
}

QD_CTRL_CALLBACK(CpollStatusQuery)
{
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    int toggleValue = 0;
    GetCtrlVal(panel, STATUS_POLL_TOGGLE, &toggleValue);
    if (toggleValue != 1) return 0;
    dimCommandButtons(panel, 1);
    // The loop fetches every commit; the commands of the other panels cannot run
    // until it ends, so they say so. Exit (and the main window's close) still works.
    DimOtherCommands(panel, handle, MAIN_EXIT);
    SetCtrlVal(panel, STATUS_PASSES, 0);
    PollStep end = pollContinuously(panel, toggleValue);
    if (end == PollStep::Stop) end = handleCommitsLeftQueued();
    RestoreOtherCommands();
    showPortBytes();  // LEDs clicked during the poll: their callbacks were dropped
    if (end == PollStep::ExitProgram) {
        // Exit or the main window's close: the program ends as Exit ends it.
        Exit(handle, MAIN_EXIT, EVENT_COMMIT, nullptr, 0, 0);
        return 0;
    }
    dimCommandButtons(panel, 0);
    return 0;
}

QD_CTRL_CALLBACK(ErrorQuery)
{
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    ViInt32 number = 0;
    ViChar message[1024] = "";
    const ViSession vi = instrHndl;
    ViStatus status = slowCall([&] { return qdio_error_query(vi, &number, message); });
    if (!reportCall(status, "Error querying System Error Queue")) return 0;
    char text[sizeof message + 16];
    std::snprintf(text, sizeof text, "%d, %s", static_cast<int>(number), message);
    SetCtrlVal(panel, STATUS_ERROR_TEXT, text);
    return 0;
}

QD_CTRL_CALLBACK(MaskClear)
{
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    const ViSession vi = instrHndl;
    ViStatus status = slowCall([vi] { return qdio_setStatusMask(vi, 0, 0, 0); });
    if (!reportCall(status, "Error setting the Status Masks")) return 0;
    for (int mask : {STATUS_SRE_MASK, STATUS_OPER_MASK, STATUS_ESE_MASK}) SetCtrlVal(panel, mask, 0);
    return 0;
}

QD_CTRL_CALLBACK(MaskUpdate)
{
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    ViInt16 serviceRequest = 0, eventStatus = 0, operation = 0;
    GetCtrlVal(panel, STATUS_SRE_MASK, &serviceRequest);
    GetCtrlVal(panel, STATUS_ESE_MASK, &eventStatus);
    GetCtrlVal(panel, STATUS_OPER_MASK, &operation);
    const ViSession vi = instrHndl;
    ViStatus status = slowCall([=] { return qdio_setStatusMask(vi, serviceRequest, eventStatus, operation); });
    reportCall(status, "Error setting the Status Masks");
    return 0;
}

QD_CTRL_CALLBACK(StatusDone)
{
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    if (statusHndl > 0) DiscardPanel(statusHndl);
    statusHndl = 0;
    // The status panel never dims the main panel; another dialog open beside it keeps
    // the main panel dimmed until that dialog closes.
    SetCtrlAttribute(handle, MAIN_ERROR, ATTR_DIMMED, 0);
    return 0;
}
