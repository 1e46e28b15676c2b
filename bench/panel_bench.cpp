// SPDX-License-Identifier: MIT
// Panel figures against the simulated chassis, offscreen, with the real clock:
//   3. port write and read of all six ports (WritePortApply, ReadPortApply) over
//      the floor of their readiness waits, and their wall time in immediate mode;
//   4. continuous status polling: passes per second against one pass's floor, and
//      the toggle's click still ending it; with the session in immediate readiness
//      mode, passes per second and the CPU the panel spends;
//   5. start-up of the qdiopanel program to a connected, refreshed main panel,
//      less the floor of the messages it sends;
//   6. an idle qdiopanel program: CPU time over 10 s;
//   7. peak resident memory of the panel in all of these;
//   8. the Trace panel with the trace recording, as the program always has it:
//      opening it with 100,000 rows in the ring, the continuous poll's passes a second
//      with it open against without (paced and immediate readiness), and new rows at
//      5,000 a second shown without falling behind.
// Floors are counted on the virtual clock: one sleep per readiness wait, 1 ms each.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QTableView>
#include <QTimer>

#include <atomic>
#include <chrono>

#include "backend.h"
#include "bench_support.h"
#include "chassis.h"
#include "clock.h"
#include "internal.h"
#include "trace.h"
#include "visa.h"
#include "qdiopanel.h"
#include "qdiopanel_ids.h"
#include "testing.h"
#include "toolkit.h"

extern char** environ;

namespace {

namespace ui = toolkit::testing;

constexpr double kPortGoal = 1.15;        // median / floor
constexpr double kPollGoal = 0.90;        // passes per second x floor of one pass
constexpr double kStartUpGoalMs = 300.0;  // wall time less the floor
constexpr double kIdleGoalPercent = 1.0;  // of one core
constexpr int kPortSamples = 40;
constexpr int kImmediatePortSamples = 400;
constexpr int kWarmUpRuns = 10;
constexpr double kImmediatePortGoalMs = 2.0;           // each of write and read, immediate mode
constexpr double kImmediatePollPassesGoal = 200.0;     // at most, per second
constexpr double kImmediatePollCpuGoalPercent = 10.0;  // below, of one core
constexpr int kStartUpRuns = 10;
constexpr int kPollMilliseconds = 5000;
constexpr int kIdleSeconds = 10;
// Output ports of the bench; the default harness loops 0 -> 2 and 1 -> 3.
constexpr int kOutputPorts[] = {0, 1};
constexpr int kPatterns[] = {0xA5, 0x3C};

std::unique_ptr<sim::Chassis> chassis;
std::unique_ptr<ui::PopupRecorder> popups;
double sleepSeconds = 0.0;  // what one 1 ms sleep takes here

sim::Qd7210r& connectedModule()
{
    auto* module = dynamic_cast<sim::Qd7210r*>(chassis->instrumentOfSession(instrHndl));
    if (module == nullptr) {
        std::fprintf(stderr, "panel_bench: not connected to a QD7210R\n");
        std::exit(1);
    }
    return *module;
}

// A message box during a figure means the figure measured a failure path.
void requireNoPopups(const char* during)
{
    if (popups->popups().empty()) return;
    for (const ui::Popup& popup : popups->popups())
        std::fprintf(stderr, "panel_bench: %s showed %s: %s\n", during, popup.title.c_str(), popup.text.c_str());
    std::exit(1);
}

void setPortLeds(int port, int pattern)
{
    for (int bit = 0; bit < 8; ++bit) SetCtrlVal(handle, kLedIds[port][bit], (pattern >> bit) & 1);
}

int portLeds(int port)
{
    int pattern = 0;
    for (int bit = 0; bit < 8; ++bit) {
        int on = 0;
        GetCtrlVal(handle, kLedIds[port][bit], &on);
        pattern |= (on & 1) << bit;
    }
    return pattern;
}

void reportPortFigure(const char* name, int control)
{
    const auto command = [control] { ui::click(handle, control); };
    const long long waits = bench::countWaits(command);
    chassis->clearTraffic();
    const double medianSeconds = bench::median(bench::timeEach(kPortSamples, command));
    chassis->clearTraffic();
    requireNoPopups(name);
    const double ratio = medianSeconds / bench::floorSeconds(waits);
    bench::reportFigure(bench::format("3 panel %s of all six ports (%lld waits)", name, waits),
                        bench::format("%.3f (%.1f ms)", ratio, medianSeconds * 1e3),
                        bench::format("<= %.2f", kPortGoal), ratio <= kPortGoal);
    bench::printOverFloor(medianSeconds, waits, sleepSeconds);
}

// The same command with the session in immediate readiness mode: no floor, the
// wall time itself is the figure.
void reportImmediatePortFigure(const char* name, int control)
{
    const auto command = [control] { ui::click(handle, control); };
    for (int i = 0; i < kWarmUpRuns; ++i) command();
    chassis->clearTraffic();
    const double medianSeconds = bench::median(bench::timeEach(kImmediatePortSamples, command));
    chassis->clearTraffic();
    requireNoPopups(name);
    bench::reportFigure(bench::format("3 panel %s of all six ports, immediate", name),
                        bench::format("%.3f ms", medianSeconds * 1e3),
                        bench::format("< %.0f ms", kImmediatePortGoalMs), medianSeconds * 1e3 < kImmediatePortGoalMs);
}

void setReadinessMode(ViInt32 mode)
{
    if (qdio_setReadinessMode(instrHndl, mode) < VI_SUCCESS) {
        std::fprintf(stderr, "panel_bench: cannot set the readiness mode\n");
        std::exit(1);
    }
}

// The figures measured the data path only if the bytes went round the loopback.
void checkLoopback()
{
    if (portLeds(2) != kPatterns[0] || portLeds(3) != kPatterns[1]) {
        std::fprintf(stderr, "panel_bench: the loopback read 0x%02X 0x%02X, not the bytes written\n", portLeds(2),
                     portLeds(3));
        std::exit(1);
    }
}

void portWriteAndRead()
{
    sim::Qd7210r& module = connectedModule();
    for (int port : kOutputPorts) module.state().ports[port].output = true;
    portRefresh(false);  // the main panel shows them as outputs, as after a Configure
    for (size_t i = 0; i < std::size(kOutputPorts); ++i) setPortLeds(kOutputPorts[i], kPatterns[i]);

    reportPortFigure("write", MAIN_WRITE_PORTS);
    reportPortFigure("read", MAIN_READ_PORTS);
    checkLoopback();

    setReadinessMode(QDIO_READINESS_IMMEDIATE);
    for (int port : {2, 3}) setPortLeds(port, 0);
    reportImmediatePortFigure("write", MAIN_WRITE_PORTS);
    reportImmediatePortFigure("read", MAIN_READ_PORTS);
    checkLoopback();
    setReadinessMode(QDIO_READINESS_PACED);
}

// If the click that ends a continuous poll were lost, a failing module ends it
// later and *taken says so. Stopped when it goes out of scope, so it never fires
// into the next figure.
class PollFallback {
public:
    PollFallback(int milliseconds, bool* taken)
    {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [taken] {
            *taken = false;
            connectedModule().faults().failReads = true;
        });
        timer_.start(milliseconds);
    }

private:
    QTimer timer_;
};

long countMessages(const char* message)
{
    const std::vector<std::string> sent = chassis->messages();
    return std::count(sent.begin(), sent.end(), std::string(message));
}

// CPU time of this process (every thread), in seconds.
double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The continuous poll of an immediate session: its passes a second and the CPU the
// whole panel spends meanwhile (poll, driver, simulator and toolkit in this process).
void continuousPollingImmediate()
{
    setReadinessMode(QDIO_READINESS_IMMEDIATE);
    chassis->clearTraffic();
    bool toggleTookInput = true;
    QTimer::singleShot(kPollMilliseconds, [&] { toggleTookInput = ui::click(statusHndl, STATUS_POLL_TOGGLE); });
    const PollFallback fallback(3 * kPollMilliseconds, &toggleTookInput);
    const double cpuStart = processCpuSeconds();
    const double start = bench::nowSeconds();
    ui::click(statusHndl, STATUS_POLL_TOGGLE);
    const double seconds = bench::nowSeconds() - start;
    const double cpuPercent = 100.0 * (processCpuSeconds() - cpuStart) / seconds;
    connectedModule().faults().failReads = false;
    const double passesPerSecond = static_cast<double>(countMessages("*STB?")) / seconds;
    chassis->clearTraffic();
    if (toggleTookInput) requireNoPopups("continuous polling, immediate");
    bench::reportFigure("4 status polling, immediate: passes/s", bench::format("%.1f passes/s", passesPerSecond),
                        bench::format("<= %.0f", kImmediatePollPassesGoal),
                        toggleTookInput && passesPerSecond <= kImmediatePollPassesGoal);
    bench::reportFigure("4 status polling, immediate: CPU of the panel process",
                        bench::format("%.1f %% of one core", cpuPercent),
                        bench::format("< %.0f %%", kImmediatePollCpuGoalPercent),
                        toggleTookInput && cpuPercent < kImmediatePollCpuGoalPercent);
    setReadinessMode(QDIO_READINESS_PACED);
}

void continuousPolling()
{
    ui::click(handle, MAIN_STATUS);
    if (statusHndl <= 0) {
        std::fprintf(stderr, "panel_bench: the status panel did not open\n");
        std::exit(1);
    }
    const auto singlePoll = [] { ui::click(statusHndl, STATUS_POLL); };
    const long long passWaits = bench::countWaits(singlePoll);
    // The same register poll from the Poll button: the pass without the loop's own
    // event processing, so the two can be told apart.
    const double singleSeconds = bench::median(bench::timeEach(kPortSamples, singlePoll));
    chassis->clearTraffic();

    // The user switches polling off after a while; if that click were lost, a
    // failing module ends the loop later and the figure says so.
    double clickedAt = 0.0;
    bool toggleTookInput = true;
    QTimer::singleShot(kPollMilliseconds, [&] {
        clickedAt = bench::nowSeconds();
        toggleTookInput = ui::click(statusHndl, STATUS_POLL_TOGGLE);
    });
    const PollFallback fallback(3 * kPollMilliseconds, &toggleTookInput);
    const double start = bench::nowSeconds();
    ui::click(statusHndl, STATUS_POLL_TOGGLE);
    const double end = bench::nowSeconds();
    connectedModule().faults().failReads = false;

    const long passes = countMessages("*STB?");
    chassis->clearTraffic();
    const double passSeconds = (end - start) / static_cast<double>(std::max(1L, passes));
    const double ratio = bench::floorSeconds(passWaits) / passSeconds;
    const double stopMs = (end - clickedAt) * 1e3;
    const bool stopped = toggleTookInput && clickedAt > 0.0;
    if (stopped) requireNoPopups("continuous polling");
    bench::reportFigure(bench::format("4 status polling: passes/s x floor (%lld waits a pass)", passWaits),
                        bench::format("%.3f (%.1f passes/s)", ratio, static_cast<double>(passes) / (end - start)),
                        bench::format(">= %.2f", kPollGoal), stopped && ratio >= kPollGoal);
    bench::printOverFloor(passSeconds, passWaits, sleepSeconds);
    bench::reportFigure(
        "4 status: one poll from the Poll button, over floor",
        bench::format("%.3f (%.2f ms; loop pass %.2f ms)",
                      bench::floorSeconds(passWaits) > 0 ? singleSeconds / bench::floorSeconds(passWaits) : 0.0,
                      singleSeconds * 1e3, passSeconds * 1e3));
    bench::reportFigure("4 status polling: toggle click to end of polling",
                        stopped ? bench::format("%.1f ms", stopMs) : std::string("click not taken"), "taken",
                        stopped);
    continuousPollingImmediate();
    ui::click(statusHndl, STATUS_DONE);
}

// ---- 8. the Trace panel ------------------------------------------------------------

constexpr double kTraceOpenGoalMs = 100;
constexpr double kTracePollGoal = 0.9;   // passes/s with Trace open over without
constexpr double kTraceLagGoalMs = 100;  // two frames
constexpr std::size_t kTraceRingRows = 100'000;
constexpr int kTracePollMilliseconds = 3000;
constexpr int kRowsPerSecond = 5000;
constexpr int kRowsSeconds = 5;

// One traced call that never folds into the row before it: reads of two registers in turn.
void makeTraceRow(std::size_t n)
{
    ViUInt16 value = 0;
    visa::viIn16(instrHndl, VI_A16_SPACE, n % 2 ? 0x0A : 0x0C, &value);
}

// The continuous poll for a while: its passes a second.
double pollPassesPerSecond()
{
    chassis->clearTraffic();
    bool toggleTookInput = true;
    QTimer::singleShot(kTracePollMilliseconds, [&] { toggleTookInput = ui::click(statusHndl, STATUS_POLL_TOGGLE); });
    const PollFallback fallback(3 * kTracePollMilliseconds, &toggleTookInput);
    const double start = bench::nowSeconds();
    ui::click(statusHndl, STATUS_POLL_TOGGLE);
    const double seconds = bench::nowSeconds() - start;
    connectedModule().faults().failReads = false;
    const double passes = static_cast<double>(countMessages("*STB?"));
    chassis->clearTraffic();
    if (!toggleTookInput) {
        std::fprintf(stderr, "panel_bench: the poll did not take the toggle's click\n");
        std::exit(1);
    }
    requireNoPopups("continuous polling with the trace");
    return passes / seconds;
}

// The sequence of the newest row the Trace table shows now (as drawn, before the next frame).
unsigned long long newestShownSequence()
{
    const toolkit::detail::Control* table = toolkit::detail::findControl(traceHndl, TRACE_ROWS);
    const QAbstractItemModel* model = static_cast<QTableView*>(table->widget.data())->model();
    const int rows = model->rowCount();
    return rows == 0 ? 0 : model->index(rows - 1, 0).data().toString().toULongLong();
}

void traceOpening()
{
    std::vector<double> samples;
    for (int run = 0; run <= 5; ++run) {  // run 0 warms the caches
        const double start = bench::nowSeconds();
        ui::click(handle, MAIN_TRACE);
        ui::processEvents();  // shown and drawn
        const double seconds = bench::nowSeconds() - start;
        if (traceHndl <= 0) {
            std::fprintf(stderr, "panel_bench: the Trace panel did not open\n");
            std::exit(1);
        }
        if (run > 0) samples.push_back(seconds);
        ui::click(traceHndl, TRACE_CLOSE);
    }
    const double ms = bench::median(samples) * 1e3;
    bench::reportFigure(bench::format("8 opening Trace with %zu rows in the ring", visa::trace().rowsFrom(0).size()),
                        bench::format("%.1f ms", ms), bench::format("< %.0f ms", kTraceOpenGoalMs),
                        ms < kTraceOpenGoalMs);
}

void tracePollRates(const char* mode)
{
    const double without = pollPassesPerSecond();
    ui::click(handle, MAIN_TRACE);
    const double with = pollPassesPerSecond();
    ui::click(traceHndl, TRACE_CLOSE);
    const double ratio = without > 0 ? with / without : 0;
    bench::reportFigure(bench::format("8 poll passes/s with Trace open over without, %s", mode),
                        bench::format("%.3f (%.1f / %.1f passes/s)", ratio, with, without),
                        bench::format(">= %.2f", kTracePollGoal), ratio >= kTracePollGoal);
}

// New rows from another thread at 5,000 a second with the Trace panel open: how far
// the table's newest row falls behind the ring's, and how soon it has the last one.
void traceRowRate()
{
    ui::click(handle, MAIN_TRACE);
    std::atomic<bool> producing{true};
    std::thread producer([&] {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        for (std::size_t row = 0; row < std::size_t(kRowsPerSecond) * kRowsSeconds; ++row) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(row * 1'000'000 / kRowsPerSecond));
            makeTraceRow(row);
        }
        producing = false;
    });
    unsigned long long newest = visa::trace().rowsFrom(0).back().sequence;
    const auto ringNewest = [&] {
        const std::vector<visa::TraceRow> rows = visa::trace().rowsFrom(newest);
        if (!rows.empty()) newest = rows.back().sequence;
        return newest;
    };
    double worstLagMs = 0;
    const double start = bench::nowSeconds();
    while (producing) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const unsigned long long inRing = ringNewest(), shown = newestShownSequence();
        worstLagMs = std::max(worstLagMs,
                              inRing > shown ? static_cast<double>(inRing - shown) * 1e3 / kRowsPerSecond : 0.0);
    }
    const double produced = bench::nowSeconds() - start;
    producer.join();
    const double lastRowAt = bench::nowSeconds();
    const unsigned long long last = ringNewest();
    while (newestShownSequence() < last && bench::nowSeconds() - lastRowAt < 5)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const double catchUpMs = (bench::nowSeconds() - lastRowAt) * 1e3;
    const bool caughtUp = newestShownSequence() >= last;
    ui::click(traceHndl, TRACE_CLOSE);
    bench::reportFigure(bench::format("8 Trace open, %d new rows/s for %d s: newest row behind the ring",
                                      kRowsPerSecond, kRowsSeconds),
                        bench::format("%.0f ms at worst (%.0f rows/s made; the last shown %.0f ms after)",
                                      worstLagMs, kRowsPerSecond * kRowsSeconds / produced, catchUpMs),
                        bench::format("< %.0f ms", kTraceLagGoalMs), caughtUp && worstLagMs < kTraceLagGoalMs);
}

void traceFigures()
{
    visa::trace().setCapacity(kTraceRingRows);
    visa::trace().start();
    for (std::size_t row = 0; row < kTraceRingRows; ++row) makeTraceRow(row);
    traceOpening();
    ui::click(handle, MAIN_STATUS);
    if (statusHndl <= 0) {
        std::fprintf(stderr, "panel_bench: the status panel did not open\n");
        std::exit(1);
    }
    tracePollRates("paced");
    setReadinessMode(QDIO_READINESS_IMMEDIATE);
    tracePollRates("immediate");
    setReadinessMode(QDIO_READINESS_PACED);
    ui::click(statusHndl, STATUS_DONE);
    traceRowRate();
    visa::trace().stop();
}

// ---- the qdiopanel program -------------------------------------------------------

struct Child {
    pid_t pid = -1;
};

// The program's standard error, shown only when it fails.
std::string childErrorsPath() { return "/tmp/qd_bench_panel_" + std::to_string(getpid()) + ".err"; }

void showChildErrors()
{
    std::ifstream file(childErrorsPath());
    std::fprintf(stderr, "%s",
                 std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()).c_str());
}

Child launch(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(QDIOPANEL_PROGRAM));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, childErrorsPath().c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Child child;
    if (posix_spawn(&child.pid, QDIOPANEL_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) {
        std::perror("panel_bench: cannot start qdiopanel");
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

int waitFor(Child child)
{
    int status = 0;
    waitpid(child.pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// User plus system CPU time of a running process, in seconds.
double cpuSeconds(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Fields after the ")" that ends the program name: state is field 3, utime 14, stime 15.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number)
        if (number >= 14) ticks += std::stoull(field);
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long statusKiB(pid_t pid, const std::string& key)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(file, line);)
        if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
    return 0;
}

void startUp(long long startUpWaits)
{
    const std::string image = "/tmp/qd_bench_startup_" + std::to_string(getpid()) + ".png";
    std::vector<double> samples;
    for (int run = 0; run <= kStartUpRuns; ++run) {  // run 0 warms the caches
        const double start = bench::nowSeconds();
        const int code = waitFor(launch({"--simulate", "--screenshot", image}));
        const double seconds = bench::nowSeconds() - start;
        if (code != 0) {
            std::fprintf(stderr, "panel_bench: qdiopanel --simulate --screenshot ended with %d\n", code);
            showChildErrors();
            std::exit(1);
        }
        if (run > 0) samples.push_back(seconds);
    }
    std::remove(image.c_str());
    const double wallMs = bench::median(samples) * 1e3;
    const double floorMs = bench::floorSeconds(startUpWaits) * 1e3;
    const double overMs = wallMs - floorMs;
    bench::reportFigure(bench::format("5 start-up of qdiopanel --simulate, less floor (%lld waits)", startUpWaits),
                        bench::format("%.0f ms (%.0f - %.0f)", overMs, wallMs, floorMs),
                        bench::format("< %.0f ms", kStartUpGoalMs), overMs < kStartUpGoalMs);
}

// Peak resident memory of the program, taken from /proc before it is ended.
void idlePanel(long* programPeakKiB)
{
    const Child child = launch({"--simulate"});
    // Start-up is over when the program's CPU time stops moving.
    double previous = -1.0;
    for (int tries = 0; tries < 50; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const double now = cpuSeconds(child.pid);
        if (now == previous) break;
        previous = now;
    }
    const double before = cpuSeconds(child.pid);
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
    const double percent = 100.0 * (cpuSeconds(child.pid) - before) / kIdleSeconds;
    *programPeakKiB = std::max(*programPeakKiB, statusKiB(child.pid, "VmHWM"));
    kill(child.pid, SIGTERM);
    waitFor(child);
    bench::reportFigure(bench::format("6 idle qdiopanel --simulate: CPU over %d s", kIdleSeconds),
                        bench::format("%.2f %% of one core", percent), bench::format("< %.0f %%", kIdleGoalPercent),
                        percent < kIdleGoalPercent);
}

}  // namespace

int main(int argc, char** argv)
{
    bench::takeResultsOption(argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (InitToolkit(argc, argv) != 0) return 1;
    registerAllCallbacks();
    popups = std::make_unique<ui::PopupRecorder>();
    sleepSeconds = bench::medianSleepSeconds(500);
    chassis = sim::makeDefaultChassis();
    visa::useBackend(chassis.get());

    // The program's start-up sends the same messages to the same default chassis.
    bool started = false;
    const long long startUpWaits = bench::countWaits([&] { started = startMainPanel(); });
    if (!started || instrHndl == 0) {
        std::fprintf(stderr, "panel_bench: start-up did not connect\n");
        return 1;
    }
    requireNoPopups("start-up");
    chassis->clearTraffic();

    portWriteAndRead();
    continuousPolling();
    traceFigures();
    const long inProcessPeakKiB = bench::peakResidentKiB();

    long programPeakKiB = 0;
    startUp(startUpWaits);
    idlePanel(&programPeakKiB);
    std::remove(childErrorsPath().c_str());
    // The idle program's high-water mark covers its start-up too. (A spawned child's
    // ru_maxrss is no use: it starts from this process's size before the exec.)
    bench::reportFigure("7 peak resident memory: qdiopanel program (5, 6)",
                        bench::format("%.1f MiB", static_cast<double>(programPeakKiB) / 1024.0));
    bench::reportFigure("7 peak resident memory: panel in process (3, 4)",
                        bench::format("%.1f MiB", static_cast<double>(inProcessPeakKiB) / 1024.0));

    popups.reset();
    visa::useBackend(nullptr);
    return 0;
}
