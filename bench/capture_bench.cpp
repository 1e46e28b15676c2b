// SPDX-License-Identifier: MIT
// Capture figures against the simulated chassis with the real clock:
//   qdiocapture's samples per second of all six ports (the program itself, on the
//   module at 32 whose port 4 counts), beside the simulator's own cost of one
//   sample (its block move of the three data registers, called directly);
//   the Monitor panel over a 10-second live capture of the module at 32 while its
//   timeline is drawn at 20 frames a second or more: samples per second, the longest
//   gap between two samples, and the steps of port 4's 1 ms counter missed;
//   the time to draw one timeline frame with a million samples captured;
//   the memory one stored change takes.
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "backend.h"
#include "behaviour.h"
#include "bench_support.h"
#include "chassis.h"
#include "clock.h"
#include "internal.h"
#include "qdiopanel.h"
#include "qdiopanel_ids.h"
#include "recording.h"
#include "testing.h"
#include "toolkit.h"

namespace {

namespace ui = toolkit::testing;

constexpr double kCaptureRateGoal = 200'000;          // samples/s of all six ports
constexpr double kScriptedCaptureRateGoal = 100'000;  // the same, every port from a script
constexpr double kScriptInputGoalNs = 1000;           // one call into a script's input
constexpr double kMonitorRateGoal = 50'000;           // samples/s while drawing
constexpr double kFramesPerSecondGoal = 20;
constexpr double kFrameGoalMs = 5;
constexpr int kMonitorMilliseconds = 10'000;
constexpr double kGapGoalMs = 1.0;
constexpr std::size_t kFrameSamples = 1'000'000;
constexpr std::size_t kMemoryChanges = 5'000'000;
const char kCountingModule[] = "VXI0::32::INSTR";

void fail(const std::string& why)
{
    std::fprintf(stderr, "capture_bench: %s\n", why.c_str());
    std::exit(1);
}

// Resident memory now (not the peak), from /proc.
long residentKiB()
{
    long pages = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct CaptureRun {
    double rate = 0;  // samples/s
    long long changes = 0;
};

// qdiocapture for 2 s on `resource` of the simulated chassis (`chassisFile`: "" for the built-in one).
CaptureRun runCapture(const std::string& chassisFile, const char* resource)
{
    const std::string output = std::string(P_tmpdir) + "/capture_bench.vcd";
    const std::string simulate = chassisFile.empty() ? " --simulate" : " --simulate=" + chassisFile;
    const std::string command = std::string(QDIOCAPTURE_PROGRAM) + simulate + " --resource " + resource +
                                " --duration 2 -o " + output + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) fail("cannot start qdiocapture");
    CaptureRun run;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        const char* figures = std::strstr(line, " s (");
        if (figures != nullptr) std::sscanf(figures, " s (%lf samples/s), %lld changes", &run.rate, &run.changes);
    }
    if (pclose(pipe) != 0 || run.rate <= 0) fail("qdiocapture did not finish its capture");
    std::remove(output.c_str());
    return run;
}

// A script whose input gives every port a byte that moves with the clock.
const char kEveryPortScript[] = "function input(port, t_us) return (t_us // 1000 + port) & 0xFF end\n";

void captureProgram()
{
    const CaptureRun plain = runCapture("", kCountingModule);
    bench::reportFigure("capture: qdiocapture samples/s of all six ports (simulated module)",
                        bench::format("%.0f (%lld changes)", plain.rate, plain.changes),
                        bench::format(">= %.0f", kCaptureRateGoal), plain.rate >= kCaptureRateGoal);

    const std::string folder = std::string(P_tmpdir) + "/capture_bench_uut";
    const std::string script = folder + "/every-port.lua", chassisFile = folder + "/chassis.json";
    mkdir(folder.c_str(), 0700);
    if (FILE* file = std::fopen(script.c_str(), "w")) {
        std::fputs(kEveryPortScript, file);
        std::fclose(file);
    }
    if (FILE* file = std::fopen(chassisFile.c_str(), "w")) {
        std::fputs(R"({"interfaces": [{"name": "VXI0"}], "instruments": [{"interface": "VXI0", "logicalAddress": 24,
                    "model": "QD7210R", "uut": {"script": "every-port.lua"}}]})",
                   file);
        std::fclose(file);
    }
    const CaptureRun scripted = runCapture(chassisFile, "VXI0::24::INSTR");
    std::remove(script.c_str());
    std::remove(chassisFile.c_str());
    std::remove(folder.c_str());
    bench::reportFigure("capture: the same, every port's byte from a script's input",
                        bench::format("%.0f (%.2f of the rate without; %lld changes)", scripted.rate,
                                      scripted.rate / plain.rate, scripted.changes),
                        bench::format(">= %.0f", kScriptedCaptureRateGoal),
                        scripted.rate >= kScriptedCaptureRateGoal);

    // The simulator's share: the block move of a sample's three data registers, straight into the chassis.
    auto chassis = sim::makeDefaultChassis();
    ViSession manager = 0, vi = 0;
    chassis->openDefaultRM(&manager);
    if (chassis->open(manager, kCountingModule, 0, 0, &vi) < VI_SUCCESS) fail("cannot open the module");
    constexpr int kSamples = 1'000'000;
    ViUInt16 registers[3] = {};
    const double start = bench::nowSeconds();
    for (int i = 0; i < kSamples; ++i) chassis->moveIn16(vi, VI_A16_SPACE, 0x20, 3, registers);
    const double seconds = bench::nowSeconds() - start;
    bench::reportFigure("capture: the simulator's own cost of one sample (block move of 3 registers)",
                        bench::format("%.0f ns (%.0f samples/s)", seconds / kSamples * 1e9, kSamples / seconds));
}

// One read of an input port that asks the script's input function, beside the
// same read of a module without a script.
void scriptInputCall()
{
    constexpr int kReads = 2'000'000;
    auto nanosecondsPerRead = [](sim::Qd7210r& module) {
        unsigned sum = 0;
        const double start = bench::nowSeconds();
        for (int i = 0; i < kReads; ++i) sum += module.inputPins(i % 6);
        const double seconds = bench::nowSeconds() - start;
        if (sum == 1) std::puts("");  // keeps the reads
        return seconds / kReads * 1e9;
    };
    sim::Qd7210r plain{24, 3, 0, sim::InterfaceKind::Vxi};
    sim::Qd7210r scripted{24, 3, 0, sim::InterfaceKind::Vxi};
    std::string error;
    auto behaviour = sim::Behaviour::load(scripted, "every-port.lua", kEveryPortScript, "{}", {}, &error);
    if (!behaviour) fail("the script did not load: " + error);
    scripted.attachBehaviour(std::move(behaviour));
    const double without = nanosecondsPerRead(plain);
    const double with = nanosecondsPerRead(scripted);
    bench::reportFigure("sim: one call into a script's input (an input port read, less one without a script)",
                        bench::format("%.0f ns (%.0f ns a read, %.0f without)", with - without, with, without),
                        bench::format("< %.0f ns", kScriptInputGoalNs), with - without < kScriptInputGoalNs);
}

// Counts the paints of one widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

QWidget* timelineWidget()
{
    const toolkit::detail::Control* control = toolkit::detail::findControl(monitorHndl, MONITOR_TIMELINE);
    if (control == nullptr) fail("the Monitor panel has no timeline");
    return control->widget;
}

// The real clock, watching the sampling thread: the longest time between two of its
// readings, which it takes once a sample (and between bursts), is the longest gap
// between two samples.
class GapWatchingClock : public qdclock::Clock {
public:
    explicit GapWatchingClock(std::thread::id panelThread) : panelThread_(panelThread) {}
    void sleepSeconds(double seconds) override
    {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
    std::time_t calendarSeconds() override { return std::time(nullptr); }
    long long steadyMicroseconds() override
    {
        using namespace std::chrono;
        const long long now = duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
        if (std::this_thread::get_id() == panelThread_) return now;
        thread_local long long previous = 0;
        if (previous != 0) {
            const long long gap = now - previous;
            if (gap > longest.load()) longest = gap;
            if (gap > 1000) ++overOneMillisecond;
        }
        previous = now;
        return now;
    }
    std::atomic<long long> longest{0};
    std::atomic<long> overOneMillisecond{0};

private:
    std::thread::id panelThread_;
};

// Steps of port 4's counter between stored changes other than +1 (mod 256).
long missedCounterSteps(const capture::Recording& recording, long* steps)
{
    long missed = 0;
    *steps = 0;
    for (std::size_t i = 1; i < recording.changeCount(); ++i) {
        const unsigned before = recording.change(i - 1).ports[4], after = recording.change(i).ports[4];
        if (before == after) continue;
        ++*steps;
        if (((after - before) & 0xFF) != 1) ++missed;
    }
    return missed;
}

void monitorPanel()
{
    // The module whose port 4 counts, without a reset, so the timeline has changes to draw.
    if (instrHndl != 0) qdio_close(instrHndl);
    instrHndl = 0;
    if (qdio_init(kCountingModule, VI_TRUE, VI_FALSE, &instrHndl) < VI_SUCCESS)
        fail("cannot connect to the module at 32");
    ui::click(handle, MAIN_MONITOR);
    if (monitorHndl <= 0) fail("the Monitor panel did not open");
    PaintCounter counter;
    timelineWidget()->installEventFilter(&counter);
    GapWatchingClock clock(std::this_thread::get_id());
    qdclock::useClock(&clock);
    QTimer::singleShot(kMonitorMilliseconds, [] { ui::click(monitorHndl, MONITOR_STOP); });
    const double start = bench::nowSeconds();
    ui::click(monitorHndl, MONITOR_START);
    while (monitorSampling()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double seconds = bench::nowSeconds() - start;
    qdclock::useClock(nullptr);
    timelineWidget()->removeEventFilter(&counter);

    char text[64] = "";
    GetCtrlVal(monitorHndl, MONITOR_SAMPLES, text, sizeof text);
    const double rate = std::atof(text) / seconds;
    const double framesPerSecond = counter.paints / seconds;
    GetCtrlVal(monitorHndl, MONITOR_CHANGES, text, sizeof text);
    bench::reportFigure("capture: Monitor panel samples/s while drawing",
                        bench::format("%.0f (%.1f frames/s, %s changes)", rate, framesPerSecond, text),
                        bench::format(">= %.0f", kMonitorRateGoal),
                        rate >= kMonitorRateGoal && framesPerSecond >= kFramesPerSecondGoal);
    const double longestMs = static_cast<double>(clock.longest) / 1e3;
    bench::reportFigure(bench::format("capture: Monitor 10 s live capture, longest gap between samples"),
                        bench::format("%.3f ms (%ld gaps > 1 ms, %.1f frames/s)", longestMs,
                                      clock.overOneMillisecond.load(), framesPerSecond),
                        bench::format("<= %.0f ms", kGapGoalMs),
                        longestMs <= kGapGoalMs && framesPerSecond >= kFramesPerSecondGoal);
    long steps = 0;
    const long missed = missedCounterSteps(monitorCapture(), &steps);
    bench::reportFigure("capture: Monitor 10 s live capture, port 4 counter steps missed",
                        bench::format("%ld of %ld", missed, steps + missed), "0", missed == 0 && steps > 0);
}

// A recording whose every sample is a change: the most a frame can have to show.
class RecordingData : public TimelineData {
public:
    explicit RecordingData(const capture::Recording& recording) : recording_(recording) {}
    int groupCount() const override { return capture::kPortCount; }
    std::string groupName(int group) const override { return "Port " + std::to_string(group); }
    std::size_t changeCount() const override { return recording_.changeCount(); }
    long long endTime() const override { return recording_.endTime(); }
    std::size_t changeIndexAt(long long time) const override { return recording_.changeIndexAt(time); }
    unsigned groupByte(std::size_t change, int group) const override
    {
        return recording_.change(change).ports[static_cast<std::size_t>(group)];
    }

private:
    const capture::Recording& recording_;
};

void timelineFrame()
{
    capture::Recording recording({0, 1, 2, 3, 4, 5});
    for (std::size_t sample = 0; sample < kFrameSamples; ++sample) {
        const auto byte = [&](int shift) { return uint8_t(sample >> shift); };
        recording.add(static_cast<long long>(sample), {byte(0), byte(2), byte(4), byte(8), byte(12), byte(16)});
    }
    RecordingData data(recording);
    SetTimelineData(monitorHndl, MONITOR_TIMELINE, &data);
    QWidget* widget = timelineWidget();
    struct View {
        const char* name;
        double span;
    };
    for (const View& view :
         {View{"all of it in view", double(kFrameSamples)}, View{"the newest 100 ms", 100'000.0}}) {
        SetTimelineView(monitorHndl, MONITOR_TIMELINE, 0, view.span, 1);
        const double seconds = bench::median(bench::timeEach(30, [&] { widget->grab(); }));
        bench::reportFigure(bench::format("capture: one timeline frame, 1M samples captured, %s", view.name),
                            bench::format("%.2f ms", seconds * 1e3), bench::format("< %.0f ms", kFrameGoalMs),
                            seconds * 1e3 < kFrameGoalMs);
    }
    SetTimelineData(monitorHndl, MONITOR_TIMELINE, nullptr);
}

void memoryPerChange()
{
    const long before = residentKiB();
    auto recording = std::make_unique<capture::Recording>(std::vector<int>{0, 1, 2, 3, 4, 5}, kMemoryChanges);
    for (std::size_t sample = 0; sample < kMemoryChanges; ++sample)
        recording->add(static_cast<long long>(sample), {uint8_t(sample), uint8_t(sample >> 8), 0, 0, 0, 0});
    const long after = residentKiB();
    if (recording->changeCount() != kMemoryChanges) fail("the recording did not keep every change");
    bench::reportFigure("capture: memory per stored change",
                        bench::format("%.1f bytes (%zu changes)",
                                      static_cast<double>(after - before) * 1024.0 / kMemoryChanges, kMemoryChanges));
}

}  // namespace

int main(int argc, char** argv)
{
    bench::takeResultsOption(argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    memoryPerChange();  // first, while nothing else has grown the heap
    captureProgram();
    scriptInputCall();

    if (InitToolkit(argc, argv) != 0) return 1;
    registerAllCallbacks();
    ui::PopupRecorder popups;
    auto chassis = sim::makeDefaultChassis();
    visa::useBackend(chassis.get());
    if (!startMainPanel() || instrHndl == 0) fail("start-up did not connect");
    monitorPanel();
    timelineFrame();
    for (const ui::Popup& popup : popups.popups())
        std::fprintf(stderr, "capture_bench: popup %s\n", popup.text.c_str());
    visa::useBackend(nullptr);
    return popups.popups().empty() ? 0 : 1;
}
