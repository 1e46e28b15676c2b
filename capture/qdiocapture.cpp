// SPDX-License-Identifier: MIT
// qdiocapture: records the ports of a QD7210R over time into a VCD or CSV file.
// It connects without a reset and sends nothing but the direction queries, so a
// capture never disturbs the module it watches.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "backend.h"
#include "chassis.h"
#include "clock.h"
#include "options.h"
#include "qdio.h"
#include "remote_backend.h"
#include "sampler.h"
#include "writers.h"

namespace {

constexpr int kFailed = 1;
constexpr long long kProgressPeriodMicroseconds = 250'000;

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

void catchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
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
// capture began, read once.
bool describeDirections(ViSession vi, const std::vector<int>& ports, std::string* text, std::string* error)
{
    for (int port : ports) {
        ViBoolean direction = 0, clockEnable = 0, clockPolarity = 0;
        ViInt16 clockSource = 0;
        const ViStatus status = qdio_getPortParameters(vi, static_cast<ViInt16>(port), &direction, &clockEnable,
                                                       &clockSource, &clockPolarity);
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

bool writeFile(std::ostream& file, const capture::Recording& recording, const capture::CaptureOptions& options,
               const std::string& comment)
{
    if (options.format == capture::FileFormat::Csv) {
        capture::writeCsv(file, recording, options.hex ? capture::CsvValues::Hex : capture::CsvValues::Decimal);
    } else {
        const capture::VcdHeader header{capture::vcdDate(), std::string("qdiocapture ") + QDIOCAPTURE_VERSION,
                                        comment};
        capture::writeVcd(file, recording, header, options.vectors);
    }
    file.flush();
    return file.good();
}

int capturePorts(const capture::CaptureOptions& options)
{
    // Opened first, so a path that cannot be written fails before the capture, not after it.
    const bool toStandardOutput = options.output == "-";
    std::ofstream namedFile;
    if (!toStandardOutput) {
        namedFile.open(options.output, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!namedFile) return fail("cannot write '" + options.output + "': " + std::strerror(errno));
    }
    std::ostream& file = toStandardOutput ? std::cout : namedFile;
    const std::string destination = toStandardOutput ? "standard output" : options.output;

    std::string resource, error;
    if (!chooseResource(options.resource, &resource, &error)) return fail(error);
    ViSession vi = VI_NULL;
    const ViStatus opened = qdio_init(resource.c_str(), VI_TRUE, VI_FALSE, &vi);
    if (opened < VI_SUCCESS) return fail("cannot connect to " + resource + ": " + failureReason(opened));
    if (options.readinessMode) {
        const ViStatus modeSet = qdio_setReadinessMode(vi, *options.readinessMode);
        if (modeSet < VI_SUCCESS) {
            qdio_close(vi);
            return fail("cannot set the readiness mode: " + failureReason(modeSet));
        }
    }
    std::string directions;
    if (!describeDirections(vi, options.ports, &directions, &error)) {
        qdio_close(vi);
        return fail(error);
    }
    std::fprintf(stderr, "qdiocapture: capturing %s (%s) into %s\n", resource.c_str(), directions.c_str(),
                 destination.c_str());

    capture::Recording recording(options.ports, options.changeLimit);
    capture::CaptureLimits limits;
    limits.samples = options.samples;
    if (options.durationSeconds > 0) limits.durationMicroseconds = static_cast<long long>(options.durationSeconds * 1e6);
    const bool showProgress = isatty(STDERR_FILENO) == 1;
    const long long start = qdclock::steadyMicroseconds();
    long long nextProgress = start + kProgressPeriodMicroseconds;
    catchStopSignals();
    const capture::CaptureOutcome outcome = capture::runCapture(vi, recording, limits, [&] {
        if (showProgress) {
            const long long now = qdclock::steadyMicroseconds();
            if (now >= nextProgress) {
                printProgress(recording, now - start);
                nextProgress = now + kProgressPeriodMicroseconds;
            }
        }
        return stopRequested == 0;
    });
    if (showProgress) {
        printProgress(recording, outcome.elapsedMicroseconds);
        std::fputc('\n', stderr);
    }
    qdio_close(vi);

    const bool written = writeFile(file, recording, options, resource + ": " + directions);
    const double seconds = double(outcome.elapsedMicroseconds) / 1e6;
    std::fprintf(stderr, "qdiocapture: %zu samples in %.3f s (%.0f samples/s), %zu changes%s\n",
                 recording.sampleCount(), seconds, seconds > 0 ? double(recording.sampleCount()) / seconds : 0.0,
                 recording.changeCount(), written ? (", written to " + destination).c_str() : "");
    if (!written) return fail("writing " + (toStandardOutput ? destination : "'" + destination + "'") + " failed: " + std::strerror(errno));
    switch (outcome.end) {
    case capture::CaptureEnd::ReadFailed:
        return fail("the module stopped answering: " + statusText(outcome.status) +
                    "; the file holds every sample until then");
    case capture::CaptureEnd::LimitReached:
        return fail(recording.limitMessage());
    case capture::CaptureEnd::Complete:
    case capture::CaptureEnd::Stopped:
        break;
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
        chassis = options.chassisFile.empty() ? sim::makeDefaultChassis() : sim::loadChassisFile(options.chassisFile, &error);
        if (!chassis) return fail(error);
        visa::useBackend(chassis.get());
        simulated = true;
    }
    std::unique_ptr<visa::RemoteBackend> remote;
    if (options.server) {
        remote = std::make_unique<visa::RemoteBackend>(options.serverAddress, "qdiocapture");
        visa::useBackend(remote.get());
        simulated = true;  // no library of ours to report on: the server's reason is printed
    }
    if (!options.visaLibrary.empty()) visa::setPlatformLibraryPath(options.visaLibrary);
    const int result = capturePorts(options);
    visa::useBackend(nullptr);
    return result;
}
