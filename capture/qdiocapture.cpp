// SPDX-License-Identifier: MIT
// qdiocapture: records the ports of a QD7210R over time into a VCD or CSV file.
// It attaches to the module (no reset, no device clear) and sends nothing but the
// direction queries, so a capture never disturbs the module it watches; where it
// may only watch (a VISA server's observer) it reads registers alone.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "backend.h"
#include "chassis.h"
#include "clock.h"
#include "options.h"
#include "output_file.h"
#include "qdio.h"
#include "remote_backend.h"
#include "sampler.h"
#include "writers.h"

namespace {

constexpr int kFailed = 1;
constexpr long long kProgressPeriodMicroseconds = 250'000;

// Set on the main thread by the signal handler, read by the sampling thread.
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "safe in a signal handler");

void requestStop(int) { stopRequested = true; }

// Ctrl-C, kill, and the terminal going away: each ends the capture with the file written.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void catchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    for (int signal : kStopSignals) sigaction(signal, &action, nullptr);
}

std::string statusText(ViStatus status)
{
    char text[256] = {};
    qdio_error_message(VI_NULL, status, text);
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(status));
    return std::string(text) + " (" + code + ")";
}

bool simulated = false;

// Why a call failed: its status, or when no VISA library could be loaded only the
// report of the libraries tried, since the status then says nothing more.
std::string failureReason(ViStatus status)
{
    if (!simulated) {
        const std::string report = visa::platformLibraryReport();
        if (report.rfind("VISA library: ", 0) != 0) return report.substr(0, report.find_last_not_of('\n') + 1);
    }
    return statusText(status);
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "qdiocapture: %s\n", message.c_str());
    return kFailed;
}

// The resource to open: the one given, or the first module a chassis scan finds.
bool chooseResource(const std::string& given, std::string* resource, std::string* error)
{
    if (!given.empty()) {
        *resource = given;
        return true;
    }
    ViInt16 addresses[256], slots[256], interfaces[256];
    ViInt16 count = 0, gpibVxi = 0;
    const ViStatus status = qdio_scanChassis(addresses, slots, interfaces, &count, &gpibVxi);
    if (status < VI_SUCCESS) {
        *error = "the chassis scan failed: " + failureReason(status);
        return false;
    }
    if (count < 1) {
        *error = "no QD7210R module found (give one with --resource)";
        return false;
    }
    char name[64];
    std::snprintf(name, sizeof name, gpibVxi ? "GPIB-VXI%d::%d::INSTR" : "VXI%d::%d::INSTR", interfaces[0],
                  addresses[0]);
    *resource = name;
    return true;
}

// "port 4 input, port 5 output": what each captured port was set to when the
// capture began, read once. A client that may only watch the module (a VISA
// server's observer) is refused the queries; the ports are then named alone.
bool describeDirections(ViSession vi, const std::vector<int>& ports, std::string* text, std::string* error)
{
    for (int port : ports) {
        ViBoolean direction = 0, clockEnable = 0, clockPolarity = 0;
        ViInt16 clockSource = 0;
        const ViStatus status = qdio_getPortParameters(vi, static_cast<ViInt16>(port), &direction, &clockEnable,
                                                       &clockSource, &clockPolarity);
        if (status == VI_ERROR_NPERMISSION) {
            text->clear();
            for (int each : ports) *text += (text->empty() ? "port " : ", port ") + std::to_string(each);
            *text += "; directions not read, registers only (an observer)";
            return true;
        }
        if (status < VI_SUCCESS) {
            *error = "reading the direction of port " + std::to_string(port) + " failed: " + statusText(status);
            return false;
        }
        if (!text->empty()) *text += ", ";
        *text += "port " + std::to_string(port) + (direction ? " output" : " input");
    }
    return true;
}

void printProgress(const capture::Recording& recording, long long elapsed)
{
    const double rate = elapsed > 0 ? double(recording.sampleCount()) * 1e6 / double(elapsed) : 0.0;
    std::fprintf(stderr, "\r%zu samples, %.0f samples/s, %zu changes   ", recording.sampleCount(), rate,
                 recording.changeCount());
    std::fflush(stderr);
}

std::unique_ptr<capture::CaptureWriter> makeWriter(std::ostream& out, const capture::Recording& recording,
                                                   const capture::CaptureOptions& options, const std::string& comment)
{
    if (options.format == capture::FileFormat::Csv)
        return capture::makeCsvWriter(out, recording,
                                      options.hex ? capture::CsvValues::Hex : capture::CsvValues::Decimal);
    const capture::VcdHeader header{capture::vcdDate(), std::string("qdiocapture ") + QDIOCAPTURE_VERSION, comment};
    return capture::makeVcdWriter(out, recording, header, options.vectors);
}

// The longest gap beside the rate: a rate far below what the module gives is a
// few samples held up for milliseconds (a busy machine, a busy server), which the
// mean alone does not show.
void printSummary(const capture::Recording& recording, long long elapsedMicroseconds, const std::string& writtenTo)
{
    const double seconds = double(elapsedMicroseconds) / 1e6;
    std::fprintf(stderr, "qdiocapture: %zu samples in %.3f s (%.0f samples/s), %zu changes, longest gap %.3f ms%s\n",
                 recording.sampleCount(), seconds, seconds > 0 ? double(recording.sampleCount()) / seconds : 0.0,
                 recording.changeCount(), double(recording.longestGap()) / 1e3,
                 writtenTo.empty() ? "" : (", written to " + writtenTo).c_str());
}

// The capture on a thread of its own while this one watches it: a module that
// stops answering (a read that never returns) ends the capture after
// `timeoutSeconds` without a sample, and the file keeps what came before.
class WatchedCapture {
public:
    WatchedCapture(ViSession vi, capture::Recording& recording, capture::OutputFile& file,
                   capture::CaptureWriter& writer, const capture::CaptureOptions& options)
        : vi_(vi), recording_(recording), file_(file), writer_(writer), options_(options)
    {
    }

    // Returns when the capture ended, or when it stalled (`stalled()`); the
    // sampling thread is then left where it hangs.
    void run()
    {
        capture::CaptureLimits limits;
        limits.samples = options_.samples;
        if (options_.durationSeconds > 0)
            limits.durationMicroseconds = static_cast<long long>(options_.durationSeconds * 1e6);
        start_ = qdclock::steadyMicroseconds();
        nextProgress_ = start_ + kProgressPeriodMicroseconds;
        nextFlush_ = start_ + kFlushPeriodMicroseconds;
        // The stop signals are this thread's to take: the sampling thread may be
        // inside the VISA library, which need not expect them.
        sigset_t stopSignals, before;
        sigemptyset(&stopSignals);
        for (int signal : kStopSignals) sigaddset(&stopSignals, signal);
        pthread_sigmask(SIG_BLOCK, &stopSignals, &before);
        std::thread sampling([this, limits] {
            const capture::CaptureOutcome outcome = capture::runCapture(
                vi_, recording_, limits, [this] { return betweenBursts(); }, &recordingLock_);
            const std::lock_guard<std::mutex> guard(doneLock_);
            outcome_ = outcome;
            done_ = true;
            doneSignal_.notify_all();
        });
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        watch();
        if (stalled_) {
            sampling.detach();
            stallTime_ = qdclock::steadyMicroseconds();
        } else {
            sampling.join();
        }
    }

    bool stalled() const { return stalled_; }
    const capture::CaptureOutcome& outcome() const { return outcome_; }
    long long elapsedMicroseconds() const { return stalled_ ? stallTime_ - start_ : outcome_.elapsedMicroseconds; }
    // Why the file stopped taking rows during the capture, "" when it did not.
    const std::string& writeError() const { return writeError_; }
    // Holds the sampling thread off the recording and the file for good, once it
    // stalled: false when even that thread's file writing hangs.
    bool takeOver()
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (recordingLock_.try_lock()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    static constexpr long long kFlushPeriodMicroseconds = 250'000;  // what a killed run loses at most

    // On the sampling thread, a few hundred times a second.
    bool betweenBursts()
    {
        const std::lock_guard<std::mutex> guard(recordingLock_);
        if (!writeError_.empty()) return false;
        const long long now = qdclock::steadyMicroseconds();
        if (showProgress_ && now >= nextProgress_) {
            printProgress(recording_, now - start_);
            nextProgress_ = now + kProgressPeriodMicroseconds;
        }
        return !stopRequested;
    }

    // Until the capture ends, or no sample came for the timeout. The file is
    // written from here, so that it is flushed on time however slowly the module
    // answers, and the sampling thread never waits for the disk.
    void watch()
    {
        const long long timeout = static_cast<long long>(options_.timeoutSeconds * 1e6);
        std::size_t samples = 0;
        long long lastSample = qdclock::steadyMicroseconds();
        std::unique_lock<std::mutex> doneGuard(doneLock_);
        while (!done_) {
            doneSignal_.wait_for(doneGuard, std::chrono::milliseconds(20));
            if (done_) break;
            const long long now = qdclock::steadyMicroseconds();
            std::unique_lock<std::mutex> recordingGuard(recordingLock_, std::try_to_lock);
            if (recordingGuard.owns_lock() && recording_.sampleCount() != samples) {
                samples = recording_.sampleCount();
                lastSample = now;
            }
            if (recordingGuard.owns_lock() && now >= nextFlush_ && writeError_.empty()) {
                writer_.write(false);
                file_.flush(&writeError_);  // a failure ends the capture at the next burst
                nextFlush_ = now + kFlushPeriodMicroseconds;
            }
            if (now - lastSample >= timeout) {
                stalled_ = true;
                return;
            }
        }
    }

    ViSession vi_;
    capture::Recording& recording_;
    capture::OutputFile& file_;
    capture::CaptureWriter& writer_;
    const capture::CaptureOptions& options_;
    const bool showProgress_ = isatty(STDERR_FILENO) == 1;
    long long start_ = 0, nextProgress_ = 0, nextFlush_ = 0, stallTime_ = 0;
    std::mutex recordingLock_;  // the recording, the writer and the file
    std::string writeError_;
    std::mutex doneLock_;
    std::condition_variable doneSignal_;
    bool done_ = false;
    bool stalled_ = false;
    capture::CaptureOutcome outcome_;
};

int capturePorts(const capture::CaptureOptions& options)
{
    // Opened first, so a path that cannot be written fails before the capture, not after it.
    capture::OutputFile file;
    std::string error;
    if (!file.open(options.output, &error)) return fail(error);
    const auto abandon = [&file](const std::string& message) {
        file.discard();
        return fail(message);
    };

    std::string resource;
    if (!chooseResource(options.resource, &resource, &error)) return abandon(error);
    ViSession vi = VI_NULL;
    const ViStatus opened = qdio_attach(resource.c_str(), VI_TRUE, &vi);
    if (opened < VI_SUCCESS) return abandon("cannot connect to " + resource + ": " + failureReason(opened));
    // Through a server other programs share the module: the direction queries must
    // not take their replies, nor they the capture's.
    if (options.server || visa::isRemoteResourceName(resource.c_str())) qdio_setExchangeLocking(vi, VI_TRUE);
    if (options.readinessMode) {
        const ViStatus modeSet = qdio_setReadinessMode(vi, *options.readinessMode);
        if (modeSet < VI_SUCCESS) {
            qdio_close(vi);
            return abandon("cannot set the readiness mode: " + failureReason(modeSet));
        }
    }
    std::string directions;
    if (!describeDirections(vi, options.ports, &directions, &error)) {
        qdio_close(vi);
        return abandon(error);
    }
    const std::string destination = options.output == "-" ? "standard output" : options.output;
    std::fprintf(stderr, "qdiocapture: capturing %s (%s) into %s\n", resource.c_str(), directions.c_str(),
                 destination.c_str());

    capture::Recording recording(options.ports, options.changeLimit);
    const std::unique_ptr<capture::CaptureWriter> writer = makeWriter(file.stream(), recording, options,
                                                                      resource + ": " + directions);
    catchStopSignals();
    WatchedCapture capture(vi, recording, file, *writer, options);
    capture.run();
    const auto endProgressLine = [&] {
        if (isatty(STDERR_FILENO) != 1) return;
        printProgress(recording, capture.elapsedMicroseconds());
        std::fputc('\n', stderr);
    };

    if (capture.stalled()) {
        // The sampling thread hangs inside the driver, holding the session: the
        // process ends here, without the usual close and clean-up.
        std::string reason = "the module stopped answering: no sample for " + std::to_string(options.timeoutSeconds);
        reason.erase(reason.find_last_not_of('0') + 1);
        if (reason.back() == '.') reason.pop_back();
        reason += " s";
        if (!capture.takeOver()) {
            fail(reason + "; writing " + file.name() + " hangs as well, what was flushed is in " +
                 file.writingPath());
            std::fflush(stderr);
            std::_Exit(kFailed);
        }
        endProgressLine();
        writer->write(true);
        const bool written = file.commit(&error);
        printSummary(recording, capture.elapsedMicroseconds(), written ? destination : "");
        fail(written ? reason + "; the file holds every sample until then" : reason + "; " + error);
        std::fflush(stderr);
        std::fflush(stdout);
        std::_Exit(kFailed);
    }
    endProgressLine();
    qdio_close(vi);

    const capture::CaptureOutcome& outcome = capture.outcome();
    bool written = capture.writeError().empty();
    if (written) {
        writer->write(true);
        written = file.commit(&error);
    } else {
        error = capture.writeError();
    }
    printSummary(recording, capture.elapsedMicroseconds(), written ? destination : "");
    if (!written) return fail(error);
    switch (outcome.end) {
    case capture::CaptureEnd::ReadFailed:
        return fail("the module stopped answering: " + statusText(outcome.status) +
                    "; the file holds every sample until then");
    case capture::CaptureEnd::LimitReached: return fail(recording.limitMessage());
    case capture::CaptureEnd::Complete:
    case capture::CaptureEnd::Stopped: break;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    capture::CaptureOptions options;
    std::string refusal;
    const capture::OptionsOutcome outcome = capture::parseCaptureOptions(argc, argv, &options, &refusal);
    if (const std::optional<int> status = capture::finishCaptureOptions(outcome, refusal)) return *status;

    std::unique_ptr<sim::Chassis> chassis;
    if (options.simulate) {
        std::string error;
        chassis = options.chassisFile.empty() ? sim::makeDefaultChassis()
                                              : sim::loadChassisFile(options.chassisFile, &error);
        if (!chassis) return fail(error);
        visa::useBackend(chassis.get());
        simulated = true;
    }
    // A module named by its server ("visa://HOST[:PORT]/..."): without a back end
    // named, that server's chassis is the back end; beside an in-process one, the
    // name alone goes there.
    std::string server, resourceOnServer;
    const bool remoteResource = visa::splitRemoteResourceName(options.resource, &server, &resourceOnServer);
    const bool serverOfResource = remoteResource && !options.server && !options.simulate &&
                                  options.visaLibrary.empty();
    std::unique_ptr<visa::RemoteBackend> remote;
    if (options.server || serverOfResource) {
        remote = std::make_unique<visa::RemoteBackend>(options.server ? options.serverAddress : server,
                                                       "qdiocapture");
        visa::useBackend(remote.get());
        simulated = true;  // no library of ours to report on: the server's reason is printed
    }
    std::unique_ptr<visa::RemoteBackend> remoteNames;
    if (remoteResource && !remote) {
        remoteNames = std::make_unique<visa::RemoteBackend>("", "qdiocapture");
        visa::useForRemoteNames(remoteNames.get());
    }
    if (!options.visaLibrary.empty()) visa::setPlatformLibraryPath(options.visaLibrary);
    const int result = capturePorts(options);
    visa::useBackend(nullptr);
    visa::useForRemoteNames(nullptr);
    return result;
}
