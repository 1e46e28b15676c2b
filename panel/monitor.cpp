// The Monitor panel: the ports sampled at register speed into a capture, shown on
// a timeline while it runs, saved as VCD or CSV. Sampling runs inside the Start
// callback as the continuous status poll does: bursts of samples with the
// toolkit's pending commits fetched between them.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "clock.h"
#include "qdiopanel.h"
#include "qdiopanel_ids.h"
#include "recording.h"
#include "sampler.h"
#include "toolkit.h"
#include "writers.h"

namespace {

// One burst of sampling between two looks at the user's input, and the period of
// the timeline's and the figures' redraws (20 frames a second).
constexpr long long kBurstMicroseconds = 5'000;
constexpr long long kFramePeriodMicroseconds = 50'000;
constexpr std::size_t kPathCapacity = 4096;
// The window first shown: long enough for a millisecond's steps to read well.
constexpr double kInitialSpanMicroseconds = 100'000;
// Also bounded by count: on the virtual clock time does not pass while sampling.
constexpr std::size_t kSamplesPerBurst = 2048;

capture::Recording recording({0, 1, 2, 3, 4, 5});
long long captureStartSteady = 0;
long long captureEndSteady = 0;

// The recording as the timeline sees it: one group per port.
class RecordingTimeline : public TimelineData {
public:
    int groupCount() const override { return capture::kPortCount; }
    std::string groupName(int group) const override { return "Port " + std::to_string(group); }
    std::size_t changeCount() const override { return recording.changeCount(); }
    long long endTime() const override { return recording.endTime(); }
    std::size_t changeIndexAt(long long time) const override { return recording.changeIndexAt(time); }
    unsigned groupByte(std::size_t change, int group) const override { return recording.change(change).ports[group]; }
};
RecordingTimeline timelineData;

// Close stays usable while sampling: it stops and closes, as the window's close does.
constexpr int kIdleCommands[] = {MONITOR_START, MONITOR_SAVE, MONITOR_CHANGE_LIMIT};

void showFigures(long long nowSteady)
{
    const long long elapsed = nowSteady - captureStartSteady;
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", elapsed > 0 ? double(recording.sampleCount()) * 1e6 / double(elapsed) : 0.0);
    SetCtrlVal(monitorHndl, MONITOR_RATE, text);
    std::snprintf(text, sizeof text, "%zu", recording.sampleCount());
    SetCtrlVal(monitorHndl, MONITOR_SAMPLES, text);
    std::snprintf(text, sizeof text, "%zu", recording.changeCount());
    SetCtrlVal(monitorHndl, MONITOR_CHANGES, text);
    RefreshTimeline(monitorHndl, MONITOR_TIMELINE);
}

void showSampling(bool sampling)
{
    for (int control : kIdleCommands) SetCtrlAttribute(monitorHndl, control, ATTR_DIMMED, sampling ? 1 : 0);
    SetCtrlAttribute(monitorHndl, MONITOR_STOP, ATTR_DIMMED, sampling ? 0 : 1);
}

void closeMonitor()
{
    if (monitorHndl > 0) DiscardPanel(monitorHndl);
    monitorHndl = 0;
}

enum class SamplingEnd { Stopped, ClosePanel, ExitProgram };

// What a commit fetched while sampling does: Stop ends sampling, the monitor's
// close ends it and closes the panel, Exit (or the main window's close) ends the
// program; anything else is dropped, as the continuous poll drops it.
bool endsSampling(int eventPanel, int eventControl, SamplingEnd* end)
{
    if (eventPanel == handle && eventControl == MAIN_EXIT) *end = SamplingEnd::ExitProgram;
    else if (eventPanel == monitorHndl && eventControl == MONITOR_STOP) *end = SamplingEnd::Stopped;
    else if (eventPanel == monitorHndl && eventControl == MONITOR_CLOSE) *end = SamplingEnd::ClosePanel;
    else return false;
    return true;
}

SamplingEnd sampleUntilStopped()
{
    long long nextFrame = captureStartSteady;
    for (;;) {
        if (UserInterfaceQuitRequested()) return SamplingEnd::Stopped;
        int eventPanel = 0, eventControl = 0;
        SamplingEnd end = SamplingEnd::Stopped;
        if (GetUserEvent(0, &eventPanel, &eventControl) == 1 && endsSampling(eventPanel, eventControl, &end))
            return end;
        std::size_t taken = 0;
        const ViStatus status = capture::sampleBurst(instrHndl, recording, kSamplesPerBurst,
                                                     qdclock::steadyMicroseconds() + kBurstMicroseconds, &taken);
        const long long now = qdclock::steadyMicroseconds();
        captureEndSteady = now;
        if (status < VI_SUCCESS) {
            showFigures(now);
            setError(status);
            showError("Error reading the ports");
            return SamplingEnd::Stopped;
        }
        if (recording.full()) {
            showFigures(now);
            MessagePopup("Monitor", recording.limitMessage().c_str());
            return SamplingEnd::Stopped;
        }
        if (now >= nextFrame) {
            showFigures(now);
            nextFrame = now + kFramePeriodMicroseconds;
        }
    }
}

// Commits queued behind the one that ended sampling are handled as the loop
// would: an Exit still ends the program, a close still closes, the rest are dropped.
SamplingEnd handleCommitsLeftQueued(SamplingEnd end)
{
    int eventPanel = 0, eventControl = 0;
    while (end != SamplingEnd::ExitProgram && GetUserEvent(0, &eventPanel, &eventControl) == 1) {
        SamplingEnd queued = end;
        if (endsSampling(eventPanel, eventControl, &queued) && queued != SamplingEnd::Stopped) end = queued;
    }
    return end;
}

bool endsWith(const std::string& text, const char* tail)
{
    const std::string ending(tail);
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

}  // namespace

int monitorHndl = 0;

QD_CTRL_CALLBACK(MonitorPanel)
{
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    // One Monitor panel at a time; it leaves the main panel usable.
    if (monitorHndl > 0) {
        DisplayPanel(monitorHndl);
        return 0;
    }
    monitorHndl = loadPanelBeside(handle, PANEL_MONITOR, true);
    if (monitorHndl < 0) {
        monitorHndl = 0;
        return 0;
    }
    SetTimelineData(monitorHndl, MONITOR_TIMELINE, &timelineData);
    SetTimelineView(monitorHndl, MONITOR_TIMELINE, 0, kInitialSpanMicroseconds, 1);
    showFigures(captureEndSteady);
    DisplayPanel(monitorHndl);
    return 0;
}

QD_CTRL_CALLBACK(MonitorStart)
{
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT || panel != monitorHndl) return 0;
    if (instrHndl == 0) {
        showError("No module is connected: connect one with Initialize...");
        return 0;
    }
    int changeLimit = static_cast<int>(capture::kDefaultChangeLimit);
    GetCtrlVal(monitorHndl, MONITOR_CHANGE_LIMIT, &changeLimit);
    recording = capture::Recording(recording.ports(), static_cast<std::size_t>(std::max(changeLimit, 1)));
    SetTimelineCursor(monitorHndl, MONITOR_TIMELINE, -1);
    captureStartSteady = captureEndSteady = qdclock::steadyMicroseconds();
    showSampling(true);
    // The commits the loop fetches never reach the other panels' callbacks, so
    // their commands say so by being dimmed; Exit (and the main window's close) works.
    DimOtherCommands(monitorHndl, handle, MAIN_EXIT);
    SamplingEnd end = handleCommitsLeftQueued(sampleUntilStopped());
    RestoreOtherCommands();
    if (end == SamplingEnd::ExitProgram) {
        Exit(handle, MAIN_EXIT, EVENT_COMMIT, nullptr, 0, 0);
        return 0;
    }
    showSampling(false);
    showFigures(captureEndSteady);
    if (end == SamplingEnd::ClosePanel) closeMonitor();
    return 0;
}

// Stop commits are taken by the sampling loop; outside it there is nothing to stop.
QD_CTRL_CALLBACK(MonitorStop)
{
    (void)panel, (void)control, (void)event, (void)callbackData, (void)eventData1, (void)eventData2;
    return 0;
}

QD_CTRL_CALLBACK(MonitorSave)
{
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT || panel != monitorHndl) return 0;
    char path[kPathCapacity] = "";
    const int chosen = FileSelectPopup("capture.vcd", "*.vcd;*.csv", "Save the capture (VCD or CSV)", 1, path, sizeof path);
    if (chosen < 0) showError("The chosen file name is too long");
    if (chosen != 1) return 0;
    std::ofstream file(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (file) {
        if (endsWith(path, ".csv")) {
            capture::writeCsv(file, recording);
        } else {
            capture::writeVcd(file, recording, {capture::vcdDate(), std::string("qdiopanel ") + QDIOPANEL_VERSION, ""},
                              false);
        }
        file.flush();
    }
    if (!file) {
        const std::string message = std::string("Error writing the capture to ") + path;
        showError(message.c_str());
    }
    return 0;
}

QD_CTRL_CALLBACK(MonitorClose)
{
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    closeMonitor();
    return 0;
}

void registerMonitorCallbacks()
{
    static const CallbackBinding bindings[] = {
        {"MonitorPanel", MonitorPanel, nullptr},
        {"MonitorStart", MonitorStart, nullptr},
        {"MonitorStop", MonitorStop, nullptr},
        {"MonitorSave", MonitorSave, nullptr},
        {"MonitorClose", MonitorClose, nullptr},
    };
    RegisterCallbacks(bindings, static_cast<int>(sizeof bindings / sizeof bindings[0]));
}
