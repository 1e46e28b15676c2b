// The Monitor panel: sampling inside Start as the continuous poll runs, ended by
// Stop, the window's close, Exit or a module that stops answering; the figures,
// and the capture saved as CSV or VCD. Time is the virtual clock's: every sample
// (one block move of the three data registers) takes one microsecond.
#include <fstream>
#include <functional>
#include <sstream>

#include "panel_fixture.h"

namespace {

using namespace paneltest;
namespace ui = toolkit::testing;

// A chassis whose data-register reads run the test's script: script(sample) before
// each sample's first read. A sampling loop nothing stops ends by itself at
// kSampleLimit with failing reads, so a broken stop fails the test, not hangs it.
constexpr long kSampleLimit = 200'000;

class ScriptedChassis : public sim::Chassis {
public:
    explicit ScriptedChassis(qdclock::VirtualClock& clock) : clock_(clock) {}
    std::function<void(long sample)> script;
    void countFromZero() { samples_ = 0; }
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
    long samples_ = 0;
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
    std::string text(int control) const
    {
        char buffer[64] = "";
        GetCtrlVal(monitorHndl, control, buffer, sizeof buffer);
        return buffer;
    }
    // `action` runs as sample `sample` is read (the outside world changing a pin).
    void atSample(long sample, std::function<void()> action)
    {
        steps.push_back({sample, std::move(action)});
        scriptedChassis->script = [this](long now) {
            for (auto& step : steps)
                if (step.first == now) step.second();
        };
    }
    // From sample `sample` on, `input` is the user's next input, which the loop
    // takes between two bursts.
    void userInputAt(long sample, std::function<void()> input)
    {
        atSample(sample, [input] { ui::scheduleAsUser(input); });
    }
    void start()
    {
        scriptedChassis->countFromZero();
        ASSERT_TRUE(ui::click(monitorHndl, MONITOR_START));
    }
    std::string saved(const std::string& name)
    {
        const std::string path = ::testing::TempDir() + name;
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
    for (int control : {MONITOR_START, MONITOR_SAVE, MONITOR_CLOSE}) EXPECT_FALSE(ui::isCtrlDimmed(monitorHndl, control));
    EXPECT_TRUE(ui::isCtrlDimmed(monitorHndl, MONITOR_STOP));
    EXPECT_TRUE(popupTexts().empty());
    EXPECT_EQ(text(MONITOR_CHANGES), "3");
    const long samples = std::stol(text(MONITOR_SAMPLES));
    EXPECT_GE(samples, 3000);  // Stop is taken between bursts
    EXPECT_LT(samples, 3000 + 4096);
    EXPECT_EQ(text(MONITOR_RATE), "1000000");  // a sample a microsecond

    EXPECT_EQ(saved("monitor.csv"),
              "time_us,port0,port1,port2,port3,port4,port5\n"
              "0,0x00,0x00,0x00,0x00,0x00,0x00\n"
              "1000,0x00,0x00,0x00,0x00,0x00,0x5A\n"
              "2000,0x00,0x00,0x00,0x00,0x00,0xA5\n");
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
    EXPECT_EQ([&] { int limit = 0; GetCtrlVal(monitorHndl, MONITOR_CHANGE_LIMIT, &limit); return limit; }(), 10'000'000);
    ASSERT_TRUE(ui::setValueAsUser(monitorHndl, MONITOR_CHANGE_LIMIT, 3));
    for (long sample = 100; sample <= 500; sample += 100)
        atSample(sample, [&module, sample] { module.setInputPins(0, uint8_t(sample / 100)); });
    start();
    EXPECT_EQ(popupTexts(),
              (std::vector<std::string>{"The capture stopped at its limit of 3 stored changes; everything up to it is kept."}));
    EXPECT_EQ(text(MONITOR_CHANGES), "3");
    EXPECT_EQ(text(MONITOR_SAMPLES), "300");  // the samples up to the refused change
    EXPECT_EQ(saved("limit.csv"),
              "time_us,port0,port1,port2,port3,port4,port5\n"
              "0,0x00,0x00,0x00,0x00,0x00,0x00\n"
              "100,0x01,0x00,0x00,0x00,0x00,0x00\n"
              "200,0x02,0x00,0x00,0x00,0x00,0x00\n");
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
    EXPECT_EQ(popupTexts(), (std::vector<std::string>{"Error writing the capture to /nonexistent/x.vcd"}));
    clearPopups();
    SetFileSelectSink([](const std::string&, const std::string&) { return std::string(); });  // cancelled
    ASSERT_TRUE(ui::click(monitorHndl, MONITOR_SAVE));
    EXPECT_TRUE(popupTexts().empty());
}

}  // namespace
