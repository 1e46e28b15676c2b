// SPDX-License-Identifier: MIT
// The Monitor panel: the ports sampled at register speed into a capture, shown on
// a timeline while it runs, saved as VCD or CSV. Sampling runs on a thread of its
// own, so it goes on at full speed while this thread draws what has been stored and
// handles the user's input; the sampling thread asks for a frame 20 times a second.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "background.h"
#include "clock.h"
#include "qdiopanel.h"
#include "qdiopanel_ids.h"
#include "recording.h"
#include "toolkit.h"
#include "writers.h"

namespace {

constexpr long long kFramePeriodMicroseconds = 50'000;  // 20 frames a second
constexpr std::size_t kPathCapacity = 4096;
// The window first shown: long enough for a millisecond's steps to read well.
constexpr double kInitialSpanMicroseconds = 100'000;
constexpr double kZoomStep = 0.5;
const std::vector<int> kAllPorts = {0, 1, 2, 3, 4, 5};

std::unique_ptr<capture::Recording> recording = std::make_unique<capture::Recording>(kAllPorts);
std::unique_ptr<capture::BackgroundCapture> sampling;
// Which capture a frame or an end posted from the sampling thread belongs to: one
// that arrives after its capture was stopped (and perhaps another started) is dropped.
std::atomic<unsigned> captureNumber{0};
std::atomic<bool> frameQueued{false};
long long captureStartSteady = 0;
long long captureEndSteady = 0;
bool captureSaved = true;  // nothing to lose: no capture yet, or the last one saved
std::string capturedResource;

// The recording as the timeline sees it: one group per port.
class RecordingTimeline : public TimelineData {
public:
    int groupCount() const override { return capture::kPortCount; }
    std::string groupName(int group) const override { return "Port " + std::to_string(group); }
    std::size_t changeCount() const override { return recording->changeCount(); }
    long long endTime() const override { return recording->endTime(); }
    std::size_t changeIndexAt(long long time) const override { return recording->changeIndexAt(time); }
    unsigned groupByte(std::size_t change, int group) const override
    {
        return recording->change(change).ports[static_cast<std::size_t>(group)];
    }
};
RecordingTimeline timelineData;

// Close stays usable while sampling: it stops and closes, as the window's close does.
constexpr int kIdleCommands[] = {MONITOR_START, MONITOR_SAVE, MONITOR_CHANGE_LIMIT};

void showFigures(long long nowSteady)
{
    const long long elapsed = nowSteady - captureStartSteady;
    char text[64];
    std::snprintf(text, sizeof text, "%.0f",
                  elapsed > 0 ? double(recording->sampleCount()) * 1e6 / double(elapsed) : 0.0);
    SetCtrlVal(monitorHndl, MONITOR_RATE, text);
    std::snprintf(text, sizeof text, "%zu", recording->sampleCount());
    SetCtrlVal(monitorHndl, MONITOR_SAMPLES, text);
    std::snprintf(text, sizeof text, "%zu", recording->changeCount());
    SetCtrlVal(monitorHndl, MONITOR_CHANGES, text);
    RefreshTimeline(monitorHndl, MONITOR_TIMELINE);
}

// The window names the module it captures (or would capture on Start).
void showTitle()
{
    const std::string module = sampling || recording->sampleCount() > 0 ? capturedResource : connectedResource;
    const std::string title = module.empty() ? "Monitor - no module connected" : "Monitor - " + module;
    SetPanelAttribute(monitorHndl, ATTR_TITLE, title.c_str());
}

void showSampling(bool running)
{
    for (int control : kIdleCommands) SetCtrlAttribute(monitorHndl, control, ATTR_DIMMED, running ? 1 : 0);
    SetCtrlAttribute(monitorHndl, MONITOR_STOP, ATTR_DIMMED, running ? 0 : 1);
}

// Ends sampling (if it runs) and shows what it stored; a capture that ended by
// itself says why.
void finishSampling()
{
    if (!sampling) return;
    sampling->stop();
    const capture::CaptureOutcome outcome = sampling->outcome();
    sampling.reset();
    ++captureNumber;
    captureEndSteady = qdclock::steadyMicroseconds();
    RestoreOtherCommands();
    if (monitorHndl <= 0) return;
    showSampling(false);
    showFigures(captureEndSteady);
    showTitle();
    if (outcome.end == capture::CaptureEnd::ReadFailed) {
        setError(outcome.status);
        showError("Error reading the ports");
    } else if (outcome.end == capture::CaptureEnd::LimitReached) {
        MessagePopup("Monitor", recording->limitMessage().c_str());
    }
}

void closeMonitor()
{
    finishSampling();
    if (monitorHndl > 0) DiscardPanel(monitorHndl);
    monitorHndl = 0;
}

// On the sampling thread, between bursts: a frame for the panel's thread every
// frame period, one queued at a time.
std::function<void()> frameTicker(unsigned number)
{
    return [number, nextFrame = captureStartSteady + kFramePeriodMicroseconds]() mutable {
        const long long now = qdclock::steadyMicroseconds();
        if (now < nextFrame) return;
        nextFrame = now + kFramePeriodMicroseconds;
        if (frameQueued.exchange(true)) return;
        CallFromEventLoop([number] {
            frameQueued = false;
            if (number == captureNumber && sampling && monitorHndl > 0) showFigures(qdclock::steadyMicroseconds());
        });
    };
}

// On the sampling thread, when the capture ended by itself: the panel's thread finishes it.
std::function<void(const capture::CaptureOutcome&)> endNotice(unsigned number)
{
    return [number](const capture::CaptureOutcome&) {
        CallFromEventLoop([number] {
            if (number == captureNumber) finishSampling();
        });
    };
}

// "" when written, else the system's reason.
std::string saveCapture(const char* path)
{
    const std::string name(path);
    const bool csv = name.size() >= 4 && name.compare(name.size() - 4, 4, ".csv") == 0;
    std::ofstream file(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!file) return std::strerror(errno);
    if (csv) {
        capture::writeCsv(file, *recording);
    } else {
        capture::writeVcd(file, *recording, {capture::vcdDate(), std::string("qdiopanel ") + QDIOPANEL_VERSION, ""},
                          false);
    }
    file.flush();
    if (!file) return errno != 0 ? std::strerror(errno) : "the file could not be written";
    file.close();
    return file ? std::string() : std::strerror(errno);
}

}  // namespace

int monitorHndl = 0;

bool monitorSampling() { return sampling != nullptr; }

void stopMonitorSampling() { finishSampling(); }

const capture::Recording& monitorCapture() { return *recording; }

void discardMonitorCapture()
{
    finishSampling();
    recording = std::make_unique<capture::Recording>(kAllPorts);
    captureSaved = true;
    capturedResource.clear();
    captureStartSteady = captureEndSteady = 0;
}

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
    showTitle();
    DisplayPanel(monitorHndl);
    return 0;
}

QD_CTRL_CALLBACK(MonitorStart)
{
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT || panel != monitorHndl || sampling) return 0;
    if (instrHndl == 0) {
        showError("No module is connected: connect one with Initialize...");
        return 0;
    }
    if (!captureSaved && recording->sampleCount() > 0 &&
        ConfirmPopup("Monitor", "The last capture has not been saved. Discard it and start a new one?") != 1)
        return 0;
    int changeLimit = static_cast<int>(capture::kDefaultChangeLimit);
    GetCtrlVal(monitorHndl, MONITOR_CHANGE_LIMIT, &changeLimit);
    SetTimelineData(monitorHndl, MONITOR_TIMELINE, nullptr);
    recording = std::make_unique<capture::Recording>(kAllPorts, static_cast<std::size_t>(std::max(changeLimit, 1)));
    SetTimelineData(monitorHndl, MONITOR_TIMELINE, &timelineData);
    SetTimelineView(monitorHndl, MONITOR_TIMELINE, 0, kInitialSpanMicroseconds, 1);
    captureSaved = false;
    capturedResource = connectedResource;
    captureStartSteady = captureEndSteady = qdclock::steadyMicroseconds();
    showSampling(true);
    // Nothing else may use or close the session while the capture reads it: the other
    // panels' commands are dimmed; Exit (and the main window's close) stops it first.
    DimOtherCommands(monitorHndl, handle, MAIN_EXIT);
    const unsigned number = ++captureNumber;
    sampling = std::make_unique<capture::BackgroundCapture>(instrHndl, *recording, frameTicker(number),
                                                            endNotice(number));
    showFigures(captureStartSteady);
    showTitle();
    return 0;
}

QD_CTRL_CALLBACK(MonitorStop)
{
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT || panel != monitorHndl) return 0;
    finishSampling();
    return 0;
}

QD_CTRL_CALLBACK(MonitorZoom)
{
    (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT || panel != monitorHndl) return 0;
    if (control == MONITOR_FIT)
        FitTimeline(monitorHndl, MONITOR_TIMELINE);
    else
        ZoomTimeline(monitorHndl, MONITOR_TIMELINE, control == MONITOR_ZOOM_IN ? kZoomStep : 1 / kZoomStep);
    return 0;
}

QD_CTRL_CALLBACK(MonitorSave)
{
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT || panel != monitorHndl) return 0;
    char path[kPathCapacity] = "";
    const int chosen = FileSelectPopup("capture.vcd", "*.vcd;*.csv", "Save the capture (VCD or CSV)", 1, path,
                                       sizeof path);
    if (chosen < 0) showError("The chosen file name is too long");
    if (chosen != 1) return 0;
    const std::string failure = saveCapture(path);
    if (failure.empty()) {
        captureSaved = true;
        return 0;
    }
    showError((std::string("Error writing the capture to ") + path + ": " + failure).c_str());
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
        {"MonitorPanel", MonitorPanel, nullptr}, {"MonitorStart", MonitorStart, nullptr},
        {"MonitorStop", MonitorStop, nullptr},   {"MonitorZoom", MonitorZoom, nullptr},
        {"MonitorSave", MonitorSave, nullptr},   {"MonitorClose", MonitorClose, nullptr},
    };
    RegisterCallbacks(bindings, static_cast<int>(sizeof bindings / sizeof bindings[0]));
}
