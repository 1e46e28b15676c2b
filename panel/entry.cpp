// The program's entry point: our few options, then the toolkit's run-time and the
// soft front panel's main. With no arguments it binds to the platform's VISA library
// and connects to the first module found.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "backend.h"
#include "chassis.h"
#include "qdiopanel.h"
#include "qdiopanel_ids.h"
#include "toolkit.h"

namespace {

constexpr int kUsageError = 2;

const char kUsage[] =
    "Usage: qdiopanel [OPTION]...\n"
    "Soft front panel of the QD7210R 48-channel digital I/O module.\n"
    "\n"
    "  --simulate            run against the built-in simulated chassis\n"
    "  --visa-library PATH   bind to this VISA shared library\n"
    "  --screenshot PATH     after start-up save the main panel as a PNG image and exit;\n"
    "                        messages go to standard error instead of a box\n"
    "  --help                show this text and exit\n"
    "  --version             show the version and exit\n";

struct Options {
    bool simulate = false;
    std::string visaLibrary;
    std::string screenshot;
};

// 0: run; otherwise the exit code to end with at once.
int parseOptions(int argc, char** argv, Options* options, bool* endNow)
{
    *endNow = false;
    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        const bool takesPath = std::strcmp(option, "--visa-library") == 0 || std::strcmp(option, "--screenshot") == 0;
        if (takesPath && i + 1 >= argc) {
            std::fprintf(stderr, "qdiopanel: %s needs a path\n%s", option, kUsage);
            *endNow = true;
            return kUsageError;
        }
        if (std::strcmp(option, "--simulate") == 0) {
            options->simulate = true;
        } else if (std::strcmp(option, "--visa-library") == 0) {
            options->visaLibrary = argv[++i];
        } else if (std::strcmp(option, "--screenshot") == 0) {
            options->screenshot = argv[++i];
        } else if (std::strcmp(option, "--help") == 0) {
            std::fputs(kUsage, stdout);
            *endNow = true;
            return 0;
        } else if (std::strcmp(option, "--version") == 0) {
            std::printf("qdiopanel %s\n", QDIOPANEL_VERSION);
            *endNow = true;
            return 0;
        } else {
            std::fprintf(stderr, "qdiopanel: unknown option '%s'\n%s", option, kUsage);
            *endNow = true;
            return kUsageError;
        }
    }
    return 0;
}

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
    Options options;
    bool endNow = false;
    const int code = parseOptions(argc, argv, &options, &endNow);
    if (endNow) return code;

    std::unique_ptr<sim::Chassis> chassis;
    if (options.simulate) {
        chassis = sim::makeDefaultChassis();
        visa::useBackend(chassis.get());
    }
    if (!options.visaLibrary.empty()) visa::setPlatformLibraryPath(options.visaLibrary);

    if (InitToolkit(argc, argv) != 0) {
        std::fprintf(stderr, "qdiopanel: the panel toolkit cannot start\n");
        return 1;
    }
    registerAllCallbacks();
    const int result = options.screenshot.empty() ? qdiopanelMain(argc, argv) : runForScreenshot(options.screenshot);
    visa::useBackend(nullptr);
    return result;
}
