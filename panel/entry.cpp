// SPDX-License-Identifier: MIT
// The program's entry point: our few options, then the toolkit's run-time and the
// soft front panel's main. With no arguments it binds to the platform's VISA library
// and connects to the first module found.
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "backend.h"
#include "chassis.h"
#include "command_line.h"
#include "qdiopanel.h"
#include "qdiopanel_ids.h"
#include "toolkit.h"
#include "trace.h"
#include "visa_info.h"

namespace {

// Start-up as always, then the picture of the main panel and the Exit command's path.
int runForScreenshot(const std::string& imagePath)
{
    SetPopupSink([](const std::string& title, const std::string& text) {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    });
    if (!startMainPanel()) return 1;
    if (SavePanelImage(handle, imagePath.c_str()) < 0) {
        std::fprintf(stderr, "qdiopanel: cannot save the main panel to '%s'\n", imagePath.c_str());
        return 1;
    }
    Exit(handle, MAIN_EXIT, EVENT_COMMIT, nullptr, 0, 0);
    return RunUserInterface();  // returns Exit's code at once
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The system's font configuration library keeps caches it never frees; that is
// not ours to report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

int main(int argc, char** argv)
{
    SetToolkitProgram("qdiopanel", "../share/qdiopanel");
    CommandLine options;
    std::string refusal;
    const CommandLineOutcome outcome = parseCommandLine(argc, argv, &options, &refusal);
    if (const std::optional<int> status = finishCommandLine(outcome, refusal)) return *status;

    std::unique_ptr<sim::Chassis> chassis;
    if (options.simulate) {
        std::string problem;
        chassis = options.chassisFile.empty() ? sim::makeDefaultChassis()
                                              : sim::loadChassisFile(options.chassisFile, &problem);
        if (!chassis) {  // nothing runs on a chassis that was not read whole
            std::fprintf(stderr, "qdiopanel: %s\n", problem.c_str());
            return kCommandLineRefused;
        }
        visa::useBackend(chassis.get());
    }
    // A module named by its server ("visa://HOST[:PORT]/...") is shared with that
    // server's other programs, as with --server. Without a back end named, the
    // panel uses that server's chassis; beside an in-process one, the name alone
    // goes there.
    std::string server, resourceOnServer;
    const bool remoteResource = visa::splitRemoteResourceName(options.resource, &server, &resourceOnServer);
    const bool serverOfResource = remoteResource && !options.server && !options.simulate &&
                                  options.visaLibrary.empty();
    if (remoteResource) options.attach = true;
    std::unique_ptr<visa::RemoteBackend> remote;
    if (options.server || serverOfResource) {
        remote = std::make_unique<visa::RemoteBackend>(options.server ? options.serverAddress : server, "qdiopanel");
        remote->setReportsToStderr(false);  // the panel says why itself
        visa::useBackend(remote.get());
        setServerInfoSource([&remote] { return remote->serverInfo(); });
    }
    std::unique_ptr<visa::RemoteBackend> remoteNames;
    if (remoteResource && !remote) {
        remoteNames = std::make_unique<visa::RemoteBackend>("", "qdiopanel");
        visa::useForRemoteNames(remoteNames.get());
    }
    if (!options.visaLibrary.empty()) visa::setPlatformLibraryPath(options.visaLibrary);

    // Every VISA call of the run goes into the trace's ring, for the Trace panel.
    if (!options.traceFile.empty()) {
        std::string error;
        if (!visa::trace().openFile(options.traceFile, &error)) {
            std::fprintf(stderr, "qdiopanel: %s\n", error.c_str());
            return 1;
        }
    }
    visa::trace().start();
    chooseReadinessMode(options.readinessMode);
    chooseExchangeLocking(options.server || remoteResource);
    if (options.visaInfo) {
        bool loaded = false;
        std::fputs(visaInfoReport(&loaded).c_str(), stdout);
        return loaded ? 0 : 1;
    }
    setStartupResource(options.resource.c_str());
    setStartupAttach(options.attach);

    if (InitToolkit(argc, argv) != 0) {
        std::fprintf(stderr, "qdiopanel: the panel toolkit cannot start\n");
        return 1;
    }
    registerAllCallbacks();
    const int result = options.screenshot.empty() ? qdiopanelMain(argc, argv) : runForScreenshot(options.screenshot);
    visa::useBackend(nullptr);
    visa::useForRemoteNames(nullptr);
    setServerInfoSource(nullptr);
    return result;
}
