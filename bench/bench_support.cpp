// SPDX-License-Identifier: MIT
#include "bench_support.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "clock.h"

namespace bench {
namespace {

// Times actions and turns the samples into table rows. Samples flow from timeEach into median,
// while countWaits runs an action once on a virtual clock to learn its number of sleeps, which
// printOverFloor turns into a floor. This path is the state the calls share: takeResultsOption
// sets it and reportFigure reads it, so a row reported before the option is taken goes to stdout
// only.
std::string resultsPath;

}  // namespace

double nowSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> samples)
{
    if (samples.empty()) return 0.0;
    const size_t middle = samples.size() / 2;
    // A partial sort is enough, as only the middle element must be in place. An even count gives
    // the upper middle value: of 4 samples, index 2, the third smallest.
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(middle), samples.end());
    return samples[middle];
}

std::vector<double> timeEach(int count, const std::function<void()>& action)
{
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double start = nowSeconds();
        action();
        samples.push_back(nowSeconds() - start);
    }
    return samples;
}

long long countWaits(const std::function<void()>& action)
{
    qdclock::VirtualClock clock;
    qdclock::useClock(&clock);
    action();
    // The virtual clock is a local, so it must be uninstalled before this function returns.
    qdclock::useClock(nullptr);
    return clock.sleepCount();
}

double medianSleepSeconds(int count)
{
    return median(timeEach(count, [] { qdclock::sleepSeconds(kWaitSeconds); }));
}

void printOverFloor(double medianSeconds, long long waits, double sleepSeconds)
{
    const double floor = floorSeconds(waits);
    if (floor <= 0.0) return;
    // With 4 waits, a 4.4 ms median and 1.06 ms sleeps, the floor is 4 ms: overshoot 0.06, ours
    // (4.4 - 4.24) / 4 = 0.04.
    const double ours = (medianSeconds - static_cast<double>(waits) * sleepSeconds) / floor;
    std::printf("        over the floor: the sleeps' overshoot %.3f, ours (driver, simulator, panel) %.3f\n",
                sleepSeconds / kWaitSeconds - 1.0, ours);
}

long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void reportFigure(const std::string& figure, const std::string& measured, const std::string& goal, bool met)
{
    const char* verdict = goal.empty() ? "-" : (met ? "met" : "NOT met");
    std::printf("FIGURE  %-58s %-28s %-14s %s\n", figure.c_str(), measured.c_str(),
                goal.empty() ? "-" : goal.c_str(), verdict);
    std::fflush(stdout);
    if (resultsPath.empty()) return;
    if (std::FILE* file = std::fopen(resultsPath.c_str(), "a")) {
        std::fprintf(file, "%s\t%s\t%s\t%s\n", figure.c_str(), measured.c_str(), goal.empty() ? "-" : goal.c_str(),
                     verdict);
        std::fclose(file);
    }
}

void reportFigure(const std::string& figure, const std::string& measured)
{
    // The empty goal makes the verdict "-", so the false is not shown.
    reportFigure(figure, measured, "", false);
}

void takeResultsOption(int& argc, char** argv)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        // A last "--results" with no path after it stays in argv.
        if (std::strcmp(argv[i], "--results") == 0 && i + 1 < argc) {
            resultsPath = argv[++i];
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
}

std::string format(const char* pattern, ...)
{
    char text[256];
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(text, sizeof text, pattern, arguments);
    va_end(arguments);
    return text;
}

}  // namespace bench
