// SPDX-License-Identifier: MIT
// What every benchmark program shares: timing samples and their median, the floor
// of an action (its readiness waits, counted on the virtual clock), peak memory,
// and the rows of the final table.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace bench {

// Each readiness wait sleeps this long before it reads the response register.
constexpr double kWaitSeconds = 0.001;

double nowSeconds();  // a steady clock
double median(std::vector<double> samples);
// Runs action `count` times and returns each run's wall time in seconds.
std::vector<double> timeEach(int count, const std::function<void()>& action);

// Readiness waits of one run of action: it runs once on a virtual clock, where each
// wait is one counted sleep and costs no real time. The real clock is back after.
long long countWaits(const std::function<void()>& action);
inline double floorSeconds(long long waits) { return static_cast<double>(waits) * kWaitSeconds; }

// Median real duration of the transport's 1 ms sleep on this machine: what the
// operating system adds to every wait, apart from anything we do.
double medianSleepSeconds(int count);

// Prints how far above its floor a median lies, split into the sleeps' own
// overshoot (the operating system's) and the rest (the driver's, the simulator's
// and the panel's).
void printOverFloor(double medianSeconds, long long waits, double sleepSeconds);

long peakResidentKiB();  // of this process so far

// One row of the final table. Rows go to stdout and, when the program was given
// --results PATH, are appended there as "figure<TAB>measured<TAB>goal<TAB>met".
void reportFigure(const std::string& figure, const std::string& measured, const std::string& goal, bool met);
void reportFigure(const std::string& figure, const std::string& measured);  // no goal
// Takes "--results PATH" out of argv (so other option parsers never see it).
void takeResultsOption(int& argc, char** argv);

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

}  // namespace bench
