// SPDX-License-Identifier: MIT
// The Monitor panel: sampling on a thread of its own from Start, going on while the
// panel draws, ended by Stop, the window's close, Exit or a module that stops
// answering; the figures, the capture saved as CSV or VCD, the question before an
// unsaved capture is discarded. Time is the virtual clock's: every sample (one block
// move of the three data registers) takes one microsecond.
#include <QEvent>
#include <QObject>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "internal.h"
#include "panel_fixture.h"

namespace {

using namespace paneltest;
namespace ui = toolkit::testing;

// A chassis whose data-register reads run the test's script: script(sample) before
// each sample's first read, on the sampling thread. A capture nothing stops ends by
// itself at kSampleLimit with failing reads, so a broken stop fails the test, not
// hangs it.
constexpr long kSampleLimit = 2'000'000;

// The longest a test lets the other thread take for what it waits for: a guard
// against a hang, never a time the test needs.
constexpr auto kGuard = std::chrono::seconds(20);

// Waits (yielding) until `done`, at most kGuard; false when it never came.
bool waitFor(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

class ScriptedChassis : public sim::Chassis {
public:
    explicit ScriptedChassis(qdclock::VirtualClock& clock) : clock_(clock) {}
    std::function<void(long sample)> script;
    void countFromZero() { samples_ = 0; }
    long samples() const { return samples_; }
    // A sample is one block move of the three data registers (or a read of the first).
    ViStatus moveIn16(ViSession session, ViUInt16 space, ViBusAddress offset, ViBusSize length,
                      ViUInt16* buffer) override
    {
        if (offset == 0x20 && !nextSample()) return VI_ERROR_IO;
        return sim::Chassis::moveIn16(session, space, offset, length, buffer);
    }
    ViStatus in16(ViSession session, ViUInt16 space, ViBusAddress offset, ViUInt16* value) override
    {
        if (offset == 0x20 && !nextSample()) return VI_ERROR_IO;
        return sim::Chassis::in16(session, space, offset, value);
    }

private:
    bool nextSample()
    {
        clock_.advanceMicroseconds(1);
        if (script) script(samples_);
        return ++samples_ <= kSampleLimit;
    }
    qdclock::VirtualClock& clock_;
    std::atomic<long> samples_{0};
};

class MonitorTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        auto scripted = std::make_unique<ScriptedChassis>(clock);
        scriptedChassis = scripted.get();
        scripted->addModule(24, 3);
        useChassis(std::move(scripted));
        ASSERT_TRUE(startUp());
        ASSERT_NE(instrHndl, 0u);
        clickMain(MAIN_MONITOR);
        ASSERT_GT(monitorHndl, 0);
        clearPopups();
    }
    std::string text(int control) const { return ui::ctrlText(monitorHndl, control); }
    // `action` runs as sample `sample` is read (the outside world changing a pin).
    void atSample(long sample, std::function<void()> action)
    {
        steps.push_back({sample, std::move(action)});
        scriptedChassis->script = [this](long now) {
            for (auto& step : steps)
                if (step.first == now) step.second();
        };
    }
    // At sample `sample`, `input` is the user's next input, on the panel's thread;
    // sampling holds still until the panel's thread has taken it, so what the input
    // sees (and a Stop) comes at a known sample.
    void userInputAt(long sample, const std::function<void()>& input)
    {
        atSample(sample, [input] {
            auto taken = std::make_shared<std::atomic<bool>>(false);
            CallFromEventLoop([taken, input] {
                *taken = true;
                input();
            });
            EXPECT_TRUE(waitFor([taken] { return taken->load(); })) << "the panel's thread never took the input";
        });
    }
    // Start, then the event loop turns until the capture has ended.
    void start()
    {
        scriptedChassis->countFromZero();
        ASSERT_TRUE(ui::click(monitorHndl, MONITOR_START));
        ASSERT_TRUE(ui::runUntil([] { return !monitorSampling(); }, 60'000)) << "the capture never ended";
        ui::processEvents();
    }
    std::string saved(const std::string& name)
    {
        std::string path = ::testing::TempDir() + name;
        SetFileSelectSink([path](const std::string&, const std::string&) { return path; });
        EXPECT_TRUE(ui::click(monitorHndl, MONITOR_SAVE));
        std::ifstream file(path);
        std::stringstream contents;
        contents << file.rdbuf();
        return contents.str();
    }

    ScriptedChassis* scriptedChassis = nullptr;
    std::vector<std::pair<long, std::function<void()>>> steps;
};

TEST_F(MonitorTest, OpensBesideAUsableMainPanelOnlyOnce)
{
    EXPECT_TRUE(ui::isVisible(monitorHndl));
    EXPECT_FALSE(ui::isDimmed(handle));
    EXPECT_FALSE(ui::isInputBlocked(handle, MAIN_RESET));
    const int first = monitorHndl;
    clickMain(MAIN_MONITOR);
    EXPECT_EQ(monitorHndl, first);
    EXPECT_EQ(ui::handlesOfPanelId(PANEL_MONITOR).size(), 1u);
}

TEST_F(MonitorTest, SamplesUntilStopKeepingTheChangesWhichSaveWritesExactly)
{
    sim::Qd7210r& module = *dynamic_cast<sim::Qd7210r*>(scriptedChassis->instruments()[0]);
    std::vector<bool> dimmedWhileSampling;
    atSample(1000, [&] { module.setInputPins(5, 0x5A); });
    atSample(2000, [&] { module.setInputPins(5, 0xA5); });
    atSample(2500, [&] {
        for (int control : {MONITOR_START, MONITOR_SAVE, MONITOR_CLOSE, MONITOR_STOP})
            dimmedWhileSampling.push_back(ui::isCtrlDimmed(monitorHndl, control));
        dimmedWhileSampling.push_back(ui::isCtrlDimmed(handle, MAIN_RESET));
        dimmedWhileSampling.push_back(ui::isCtrlDimmed(handle, MAIN_EXIT));
    });
    userInputAt(3000, [&] { ui::click(monitorHndl, MONITOR_STOP); });
    start();

    // Start and Save dimmed; Close and Stop usable; the main panel's commands dimmed but Exit.
    EXPECT_EQ(dimmedWhileSampling, (std::vector<bool>{true, true, false, false, true, false}));
    EXPECT_FALSE(ui::isCtrlDimmed(handle, MAIN_RESET));
    for (int control : {MONITOR_START, MONITOR_SAVE, MONITOR_CLOSE})
        EXPECT_FALSE(ui::isCtrlDimmed(monitorHndl, control));
    EXPECT_TRUE(ui::isCtrlDimmed(monitorHndl, MONITOR_STOP));
    EXPECT_TRUE(popupTexts().empty());
    EXPECT_EQ(text(MONITOR_CHANGES), "3");
    const long samples = std::stol(text(MONITOR_SAMPLES));
    EXPECT_GE(samples, 3000);  // Stop is taken between bursts, soon after
    EXPECT_LT(samples, kSampleLimit);
    EXPECT_EQ(text(MONITOR_RATE), "1000000");  // a sample a microsecond

    // The last line is the last sample's time (a sample a microsecond from 0).
    EXPECT_EQ(saved("monitor.csv"),
              "time_us,port0,port1,port2,port3,port4,port5\n"
              "0,0,0,0,0,0,0\n"
              "1000,0,0,0,0,0,90\n"
              "2000,0,0,0,0,0,165\n" +
                  std::to_string(samples - 1) + ",0,0,0,0,0,165\n");
    const std::string vcd = saved("monitor.vcd");
    EXPECT_EQ(vcd.rfind("$date\n", 0), 0u);
    EXPECT_NE(vcd.find("#1000\n1J\n1L\n1M\n1O\n#2000\n"), std::string::npos) << vcd.substr(vcd.find("#1000"));
}

// The panel as it looks while sampling the default chassis's stimuli (a counter on
// port 4, a walking one on port 5) and a square wave on port 2: saved beside the
// test program as monitor_running.png.
TEST_F(MonitorTest, APictureWhileSampling)
{
    sim::Qd7210r& module = *dynamic_cast<sim::Qd7210r*>(scriptedChassis->instruments()[0]);
    module.setStimulus(4, {sim::StimulusPattern::Counter, 1, {}});
    module.setStimulus(5, {sim::StimulusPattern::WalkingOne, 10, {}});
    module.setStimulus(2, {sim::StimulusPattern::Square, 7, {}});
    int saved = -1;
    userInputAt(150'500, [&] {
        SetTimelineCursor(monitorHndl, MONITOR_TIMELINE, 61'500);
        SetTimelineSecondCursor(monitorHndl, MONITOR_TIMELINE, 70'000);
        saved = SavePanelImage(monitorHndl, "monitor_running.png");
        ui::click(monitorHndl, MONITOR_STOP);
    });
    start();
    EXPECT_EQ(saved, 0);
    EXPECT_GT(std::stol(text(MONITOR_CHANGES)), 150);
}

TEST_F(MonitorTest, ExitOrTheWindowsCloseDuringSamplingEndIt)
{
    struct Case {
        const char* name;
        std::function<void()> input;
        bool programEnds, panelCloses;
    };
    const Case cases[] = {
        {"window manager's close", [] { ui::closeWindowAsUser(monitorHndl); }, false, true},
        {"Close", [] { ui::click(monitorHndl, MONITOR_CLOSE); }, false, true},
        {"Exit", [] { ui::click(handle, MAIN_EXIT); }, true, false},  // the program's end takes every panel
    };
    for (const Case& row : cases) {
        discardMonitorCapture();  // each case from no capture: no question before it starts
        if (monitorHndl == 0) clickMain(MAIN_MONITOR);
        steps.clear();
        userInputAt(500, row.input);
        start();
        EXPECT_EQ(UserInterfaceQuitRequested() == 1, row.programEnds) << row.name;
        EXPECT_EQ(ui::handlesOfPanelId(PANEL_MONITOR).empty(), row.panelCloses) << row.name;
        EXPECT_TRUE(popupTexts().empty()) << row.name;  // ended by the input, not by the sample limit
    }
}

TEST_F(MonitorTest, AModuleThatStopsAnsweringEndsSamplingWithAMessage)
{
    sim::Qd7210r& module = *dynamic_cast<sim::Qd7210r*>(scriptedChassis->instruments()[0]);
    atSample(700, [&] { module.faults().failDataRegisterReads = true; });
    start();
    ASSERT_FALSE(popupTexts().empty());
    EXPECT_EQ(popupTexts().back(), "Error reading the ports");
    EXPECT_FALSE(ui::isCtrlDimmed(monitorHndl, MONITOR_START));
    EXPECT_GE(std::stol(text(MONITOR_SAMPLES)), 700);  // what came before is kept
}

TEST_F(MonitorTest, ACaptureStopsAtItsChangeLimitWithAMessageKeepingWhatCameBefore)
{
    sim::Qd7210r& module = *dynamic_cast<sim::Qd7210r*>(scriptedChassis->instruments()[0]);
    EXPECT_EQ(ui::ctrlValue(monitorHndl, MONITOR_CHANGE_LIMIT), 10'000'000);
    ASSERT_TRUE(ui::setValueAsUser(monitorHndl, MONITOR_CHANGE_LIMIT, 3));
    for (long sample = 100; sample <= 500; sample += 100)
        atSample(sample, [&module, sample] { module.setInputPins(0, uint8_t(sample / 100)); });
    start();
    EXPECT_EQ(popupTexts(),
              (std::vector<std::string>{
                  "The capture stopped at its limit of 3 stored changes; everything up to it is kept."}));
    EXPECT_EQ(text(MONITOR_CHANGES), "3");
    EXPECT_EQ(text(MONITOR_SAMPLES), "300");  // the samples up to the refused change
    EXPECT_EQ(saved("limit.csv"),
              "time_us,port0,port1,port2,port3,port4,port5\n"
              "0,0,0,0,0,0,0\n"
              "100,1,0,0,0,0,0\n"
              "200,2,0,0,0,0,0\n"
              "299,2,0,0,0,0,0\n");
}

TEST_F(MonitorTest, StartWithoutAModuleAndFailedSavesSayWhy)
{
    const ViSession connected = instrHndl;
    instrHndl = 0;
    start();
    EXPECT_EQ(popupTexts(), (std::vector<std::string>{"No module is connected: connect one with Initialize..."}));
    instrHndl = connected;

    clearPopups();
    SetFileSelectSink([](const std::string&, const std::string&) { return std::string("/nonexistent/x.vcd"); });
    ASSERT_TRUE(ui::click(monitorHndl, MONITOR_SAVE));
    EXPECT_EQ(popupTexts(), (std::vector<std::string>{
                                "Error writing the capture to /nonexistent/x.vcd: No such file or directory"}));
    clearPopups();
    SetFileSelectSink([](const std::string&, const std::string&) { return std::string(); });  // cancelled
    ASSERT_TRUE(ui::click(monitorHndl, MONITOR_SAVE));
    EXPECT_TRUE(popupTexts().empty());
}

// The panel's thread is held inside a frame of the timeline until the sampling
// thread has taken a few thousand samples more: sampling does not wait for drawing.
TEST_F(MonitorTest, SamplingGoesOnWhileAFrameIsDrawn)
{
    class HeldFrame : public QObject {
    public:
        explicit HeldFrame(const ScriptedChassis& sampled) : sampled_(sampled) {}
        long during = -1;  // samples taken while the frame was drawn
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() != QEvent::Paint || during >= 0) return false;
            const long before = sampled_.samples();
            waitFor([&] { return sampled_.samples() >= before + 5000; });
            during = sampled_.samples() - before;
            return false;
        }

    private:
        const ScriptedChassis& sampled_;
    };
    QWidget* timeline = toolkit::detail::findControl(monitorHndl, MONITOR_TIMELINE)->widget;
    HeldFrame held(*scriptedChassis);
    userInputAt(1000, [&] {
        timeline->installEventFilter(&held);
        timeline->grab();  // one frame drawn, now
        timeline->removeEventFilter(&held);
    });
    userInputAt(20'000, [] { ui::click(monitorHndl, MONITOR_STOP); });
    start();
    EXPECT_GE(held.during, 5000);
    EXPECT_TRUE(popupTexts().empty());
}

TEST_F(MonitorTest, TheWindowNamesTheModuleAndStartAsksBeforeAnUnsavedCaptureIsDiscarded)
{
    EXPECT_EQ(ui::panelTitle(monitorHndl), std::string("Monitor - ") + connectedResource);
    userInputAt(400, [] { ui::click(monitorHndl, MONITOR_STOP); });
    start();
    const std::string firstSamples = text(MONITOR_SAMPLES);
    ASSERT_NE(firstSamples, "0");

    recorder->answerQuestions(false);
    ASSERT_TRUE(ui::click(monitorHndl, MONITOR_START));
    EXPECT_FALSE(monitorSampling()) << "No: the capture is kept";
    EXPECT_EQ(popupTexts(),
              (std::vector<std::string>{"The last capture has not been saved. Discard it and start a new one?"}));
    EXPECT_EQ(text(MONITOR_SAMPLES), firstSamples);

    clearPopups();
    recorder->answerQuestions(true);
    steps.clear();
    userInputAt(20'000, [] { ui::click(monitorHndl, MONITOR_STOP); });
    start();
    EXPECT_EQ(popupTexts().size(), 1u) << "asked, and Yes started a new capture";
    EXPECT_GE(std::stol(text(MONITOR_SAMPLES)), 20'000);

    clearPopups();
    saved("monitor-saved.csv");
    steps.clear();
    userInputAt(300, [] { ui::click(monitorHndl, MONITOR_STOP); });
    start();
    EXPECT_TRUE(popupTexts().empty()) << "a saved capture is discarded without a question";
}

TEST_F(MonitorTest, ZoomCommandsAndFitChangeTheViewWithinTheCapture)
{
    userInputAt(50'000, [] { ui::click(monitorHndl, MONITOR_STOP); });
    start();
    const auto span = [] {
        double start = 0, width = 0;
        int follow = 0;
        GetTimelineView(monitorHndl, MONITOR_TIMELINE, &start, &width, &follow);
        return width;
    };
    const double initial = span();
    ASSERT_TRUE(ui::click(monitorHndl, MONITOR_ZOOM_IN));
    EXPECT_NEAR(span(), initial / 2, 1e-6);
    ASSERT_TRUE(ui::click(monitorHndl, MONITOR_FIT));
    const double whole = span();
    EXPECT_NEAR(whole, std::stod(text(MONITOR_SAMPLES)), 2) << "the whole capture: its samples a microsecond apart";
    ASSERT_TRUE(ui::click(monitorHndl, MONITOR_ZOOM_OUT));
    EXPECT_NEAR(span(), whole, 1e-6) << "zooming out stops at the capture's ends";
}

}  // namespace
