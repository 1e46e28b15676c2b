// SPDX-License-Identifier: MIT
// Saves every panel in its usual states as PNG files, for review: the program runs
// against the built-in simulated chassis on the virtual clock, offscreen, driven
// through the real widgets as a user would. Usage: qdiopanel_screenshots DIR
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backend.h"
#include "chassis.h"
#include "clock.h"
#include "qdiopanel.h"
#include "qdiopanel_ids.h"
#include "testing.h"
#include "toolkit.h"
#include "trace.h"

namespace {

namespace ui = toolkit::testing;

std::string folder;
std::vector<std::string> saved;
int failures = 0;

void save(int panel, const std::string& name)
{
    const std::string path = folder + "/" + name + ".png";
    ui::processEvents();
    if (panel <= 0 || SavePanelImage(panel, path.c_str()) < 0) {
        std::fprintf(stderr, "qdiopanel_screenshots: %s not saved\n", name.c_str());
        ++failures;
        return;
    }
    saved.push_back(path);
}

// The panel a command opened: the newest one loaded.
int newestPanel()
{
    const std::vector<int> panels = ui::loadedPanels();
    return panels.empty() ? 0 : panels.back();
}

void openSaveClose(int parent, int command, const std::string& name, int closeCommand)
{
    ui::click(parent, command);
    const int panel = newestPanel();
    save(panel, name);
    if (closeCommand != 0) ui::click(panel, closeCommand);
}

void mainPanelStates()
{
    save(handle, "main-connected");
    // Two ports made outputs from the configuration panel, a pattern on them, a read.
    ui::click(handle, MAIN_CONFIGURE);
    ui::click(configHndl, CONFIG_PORTS);
    save(configPortHndl, "config-ports");
    for (int port : {0, 2}) {
        ui::selectRowAsUser(configPortHndl, CONFIGPORT_PORTLIST, port);
        ui::setValueAsUser(configPortHndl, CONFIGPORT_DIRECTION, 1);
        ui::click(configPortHndl, CONFIGPORT_APPLY);
    }
    save(configPortHndl, "config-ports-edited");
    ui::click(configPortHndl, CONFIGPORT_CLOSE);
    save(configHndl, "config-hub");
    openSaveClose(configHndl, CONFIG_REGISTERS, "config-registers", CONFIGREG_CLOSE);
    openSaveClose(configHndl, CONFIG_TRIGGERS, "config-triggers", TRIGGER_DONE);
    openSaveClose(configHndl, CONFIG_INTERRUPT, "config-interrupt", INTERRUPT_CANCEL);
    ui::click(configHndl, CONFIG_CLOSE);
    for (int bit : {0, 2, 7}) ui::click(handle, kLedIds[0][bit]);
    ui::typeTextAsUser(handle, MAIN_PORT_BYTE_2, "5A");
    ui::click(handle, MAIN_WRITE_PORTS);
    ui::click(handle, MAIN_READ_PORTS);
    save(handle, "main-outputs-written-and-read");
}

void dialogStates()
{
    openSaveClose(handle, MAIN_ABOUT, "about", ABOUT_OK);

    ui::click(handle, MAIN_DIRECTIO);
    for (const char* command : {"*IDN?", "SOUR:DATA:ENAB? 0", "FOO:BAR"})
        ui::typeTextAsUser(directIOHndl, DIRECTIO_COMMAND, command);
    save(directIOHndl, "direct-io");
    ui::click(directIOHndl, DIRECTIO_CANCEL);

    ui::click(handle, MAIN_STATUS);
    ui::click(statusHndl, STATUS_POLL);
    ui::click(statusHndl, STATUS_ERROR_QUERY);
    save(statusHndl, "status");
    // Pictures from inside the continuous poll, a few passes in; then switched off.
    const std::function<void(int)> afterTurns = [&](int turns) {
        if (turns > 0) return ui::scheduleAsUser([&, turns] { afterTurns(turns - 1); });
        save(statusHndl, "status-polling");
        save(handle, "main-while-polling");
        ui::click(statusHndl, STATUS_POLL_TOGGLE);
    };
    afterTurns(5);
    ui::click(statusHndl, STATUS_POLL_TOGGLE);
    ui::click(statusHndl, STATUS_DONE);

    // The Trace panel with many rows (reads of the ports over and over), one found.
    for (int pass = 0; pass < 400; ++pass) ui::click(handle, MAIN_READ_PORTS);
    ui::click(handle, MAIN_TRACE);
    if (traceHndl > 0) {
        ui::typeTextAsUser(traceHndl, TRACE_FIND, "*STB?");
        save(traceHndl, "trace-many-rows");
        ui::closeWindowAsUser(traceHndl);
    }
    ui::click(handle, MAIN_INITIALIZE);
    save(initHndl, "connection");
    ui::click(initHndl, INIT_CANCEL);
}

// The Monitor after a short live capture of the module at 32 (its port 4 counts each
// millisecond, port 5 walks a one), with both cursors set. The simulated module's
// patterns follow the clock: while the capture runs, a thread moves the virtual
// clock on by a microsecond at a time, 50 ms in all.
void monitorWithTwoCursors(qdclock::VirtualClock& clock)
{
    ViSession counting = 0;
    if (qdio_init("VXI0::32::INSTR", VI_TRUE, VI_FALSE, &counting) < VI_SUCCESS) {
        std::fprintf(stderr, "qdiopanel_screenshots: the module at 32 cannot be opened\n");
        ++failures;
        return;
    }
    const ViSession connected = instrHndl;
    instrHndl = counting;
    ui::click(handle, MAIN_MONITOR);
    const long long end = clock.steadyMicroseconds() + 50'000;
    std::thread time([&] {
        while (clock.steadyMicroseconds() < end) {
            clock.advanceMicroseconds(1);
            std::this_thread::yield();
        }
    });
    ui::click(monitorHndl, MONITOR_START);
    time.join();
    ui::click(monitorHndl, MONITOR_STOP);
    SetTimelineView(monitorHndl, MONITOR_TIMELINE, 0, 20'000, 0);
    SetTimelineCursor(monitorHndl, MONITOR_TIMELINE, 4'200);
    SetTimelineSecondCursor(monitorHndl, MONITOR_TIMELINE, 11'700);
    SetActiveCtrl(monitorHndl, MONITOR_START);
    save(monitorHndl, "monitor-two-cursors");
    ui::closeWindowAsUser(monitorHndl);
    instrHndl = connected;
    qdio_close(counting);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] == '\0') {
        std::fprintf(stderr, "Usage: qdiopanel_screenshots DIR\n");
        return 2;
    }
    folder = argv[1];
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qdclock::VirtualClock clock;
    qdclock::useClock(&clock);
    const std::unique_ptr<sim::Chassis> chassis = sim::makeDefaultChassis();
    visa::useBackend(chassis.get());
    if (InitToolkit(argc, argv) != 0) return 1;
    registerAllCallbacks();
    SetPopupSink([](const std::string& title, const std::string& text) {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    });

    visa::trace().start();  // as the program records it
    if (!startMainPanel()) return 1;
    mainPanelStates();
    dialogStates();
    monitorWithTwoCursors(clock);
    ui::click(handle, MAIN_CLOSE);
    save(handle, "main-not-connected");

    // A start that finds no module.
    ui::resetUserInterface();
    SetPopupSink([](const std::string&, const std::string&) {});
    instrHndl = 0;
    auto empty = std::make_unique<sim::Chassis>();
    visa::useBackend(empty.get());
    if (startMainPanel()) save(handle, "main-no-module-found");

    for (const std::string& path : saved) std::printf("%s\n", path.c_str());
    visa::useBackend(nullptr);
    qdclock::useClock(nullptr);
    return failures == 0 ? 0 : 1;
}
