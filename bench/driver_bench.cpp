// SPDX-License-Identifier: MIT
// Driver figures against the simulated chassis:
//   1. message latency with the real clock, as the median over the floor its
//      readiness waits set (1 ms each), and in immediate readiness mode the median;
//   2. CPU cost per query step and per qdio_sourceData on the virtual clock (no
//      sleeping), with Google Benchmark;
//   the same byte round trips on two modules from two threads, over the time they
//   take one after the other (sessions must not serialise each other);
// and the simulator's own cost per message, so overhead can be told apart.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "backend.h"
#include "bench_support.h"
#include "chassis.h"
#include "clock.h"
#include "qdio.h"
#include "trace.h"
#include "visa.h"

namespace {

constexpr double kLatencyGoal = 1.10;      // median / floor
constexpr double kQueryStepGoalUs = 20.0;  // per query step, no sleeping
constexpr double kTraceRowGoalUs = 1.0;    // the trace's cost per call, into the ring
constexpr int kLatencySamples = 200;
constexpr int kWarmUpRuns = 10;
constexpr int kImmediateLatencySamples = 2000;
constexpr double kTwoThreadGoal = 0.55;  // two threads / one after the other
constexpr int kRoundTripsPerModule = 40;
// The chassis records all traffic; the CPU benchmarks empty the record this often
// (untimed) so memory stays flat however many iterations run.
constexpr int kTrafficClearPeriod = 1024;

const char kPortDirectionQuery[] = "SOUR:DATA:ENAB? 0";
const char kEventStatusQuery[] = "*ESR?";

std::unique_ptr<sim::Chassis> chassis;
ViSession session = 0;

void check(ViStatus status, const char* what)
{
    if (status >= VI_SUCCESS) return;
    std::fprintf(stderr, "driver_bench: %s failed with status %ld\n", what, static_cast<long>(status));
    std::exit(1);
}

void directCommand()
{
    char response[1024];
    check(qdio_directIO(session, "*CLS", response), "qdio_directIO of a command");
}

void directQuery()
{
    char response[1024];
    check(qdio_directIO(session, kPortDirectionQuery, response), "qdio_directIO of a query");
}

void portParameters()
{
    ViBoolean direction = 0, clockEnable = 0, clockPolarity = 0;
    ViInt16 clockSource = 0;
    check(qdio_getPortParameters(session, 0, &direction, &clockEnable, &clockSource, &clockPolarity),
          "qdio_getPortParameters");
}

void sourceData() { check(qdio_sourceData(session, 0, 0x5A), "qdio_sourceData"); }

struct Operation {
    const char* name;
    void (*run)();
};
const Operation kOperations[] = {
    {"qdio_directIO command", directCommand},
    {"qdio_directIO query", directQuery},
    {"qdio_getPortParameters", portParameters},
    {"qdio_sourceData", sourceData},
};

// ---- 2 and the simulator: CPU cost with the virtual clock ------------------------

void runOnVirtualClock(benchmark::State& state, void (*operation)())
{
    qdclock::VirtualClock clock;
    qdclock::useClock(&clock);
    long iteration = 0;
    for (auto _ : state) {
        operation();
        if (++iteration % kTrafficClearPeriod == 0) {
            state.PauseTiming();
            chassis->clearTraffic();
            state.ResumeTiming();
        }
    }
    qdclock::useClock(nullptr);
    chassis->clearTraffic();
}

void BM_QueryStep(benchmark::State& state) { runOnVirtualClock(state, directQuery); }
void BM_SourceData(benchmark::State& state) { runOnVirtualClock(state, sourceData); }

// The simulator alone: one message written and its reply read, straight at the
// back end, as the driver's transfer does after its waits.
void simulatorExchange(const char* message, size_t length)
{
    ViUInt32 written = 0, received = 0;
    unsigned char reply[1024];
    chassis->write(session, reinterpret_cast<const unsigned char*>(message), static_cast<ViUInt32>(length), &written);
    chassis->read(session, reply, sizeof reply - 1, &received);
}

void BM_SimulatorMessage(benchmark::State& state, const char* message)
{
    const size_t length = std::strlen(message);
    long iteration = 0;
    for (auto _ : state) {
        simulatorExchange(message, length);
        if (++iteration % kTrafficClearPeriod == 0) {
            state.PauseTiming();
            chassis->clearTraffic();
            state.ResumeTiming();
        }
    }
    chassis->clearTraffic();
}

void BM_SimulatorResponseRegisterRead(benchmark::State& state)
{
    long iteration = 0;
    for (auto _ : state) {
        ViUInt16 value = 0;
        chassis->in16(session, VI_A16_SPACE, 0x0A, &value);
        benchmark::DoNotOptimize(value);
        if (++iteration % kTrafficClearPeriod == 0) {
            state.PauseTiming();
            chassis->clearTraffic();
            state.ResumeTiming();
        }
    }
    chassis->clearTraffic();
}

// The trace: register reads through the visa:: binding on the virtual clock,
// untraced and traced. Reads of two registers in turn never fold, so each traced
// read makes a row in the ring (of the default size, so it also drops rows);
// reads of one register fold into one row.
void bindingReads(benchmark::State& state, bool traced, bool alternate)
{
    qdclock::VirtualClock clock;
    qdclock::useClock(&clock);
    if (traced) visa::trace().start();
    long iteration = 0;
    for (auto _ : state) {
        ViUInt16 value = 0;
        visa::viIn16(session, VI_A16_SPACE, alternate && (iteration & 1) ? 0x00 : 0x0A, &value);
        benchmark::DoNotOptimize(value);
        if (++iteration % kTrafficClearPeriod == 0) {
            state.PauseTiming();
            chassis->clearTraffic();
            state.ResumeTiming();
        }
    }
    visa::trace().stop();
    visa::trace().clear();
    qdclock::useClock(nullptr);
    chassis->clearTraffic();
}
void BM_ReadUntraced(benchmark::State& state) { bindingReads(state, false, true); }
void BM_ReadTracedRow(benchmark::State& state) { bindingReads(state, true, true); }
void BM_ReadTracedFolded(benchmark::State& state) { bindingReads(state, true, false); }

BENCHMARK(BM_QueryStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadUntraced)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadTracedRow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadTracedFolded)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SourceData)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SimulatorMessage, port_direction_query, kPortDirectionQuery)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SimulatorMessage, event_status_query, kEventStatusQuery)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SimulatorResponseRegisterRead)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per iteration (microseconds) for the table.
class KeepingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration) microseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> microseconds;
};

void reportCpuCost(const KeepingReporter& reporter)
{
    const auto us = [&](const char* name) {
        const auto found = reporter.microseconds.find(name);
        return found == reporter.microseconds.end() ? -1.0 : found->second;
    };
    const double queryStep = us("BM_QueryStep");
    if (queryStep <= 0.0) return;  // the CPU benchmarks were filtered out
    const double simQuery = us("BM_SimulatorMessage/port_direction_query");
    const double simEventStatus = us("BM_SimulatorMessage/event_status_query");
    const double simRegister = us("BM_SimulatorResponseRegisterRead");
    // A query step is two exchanges (the query, then *ESR?) and four register reads
    // (one per readiness wait when the module is ready at once).
    const double simShare = simQuery + simEventStatus + 4 * simRegister;
    bench::reportFigure("2 driver CPU: query step (virtual clock)", bench::format("%.2f us", queryStep),
                        bench::format("< %.0f us", kQueryStepGoalUs), queryStep >= 0 && queryStep < kQueryStepGoalUs);
    bench::reportFigure("2 driver CPU: qdio_sourceData (virtual clock)",
                        bench::format("%.2f us", us("BM_SourceData")));
    bench::reportFigure(bench::format("sim: message \"%s\" written and read", kPortDirectionQuery),
                        bench::format("%.2f us", simQuery));
    bench::reportFigure(bench::format("sim: message \"%s\" written and read", kEventStatusQuery),
                        bench::format("%.2f us", simEventStatus));
    bench::reportFigure("sim: one response-register read", bench::format("%.3f us", simRegister));
    bench::reportFigure("sim: its share of one query step",
                        bench::format("%.2f us (%.0f%%)", simShare, 100.0 * simShare / queryStep));
    const double untraced = us("BM_ReadUntraced");
    const double rowCost = us("BM_ReadTracedRow") - untraced;
    bench::reportFigure("trace: cost of a VISA call into the ring (virtual clock)", bench::format("%.3f us", rowCost),
                        bench::format("< %.0f us", kTraceRowGoalUs), rowCost < kTraceRowGoalUs);
    bench::reportFigure("trace: cost of a register read folded into a row",
                        bench::format("%.3f us", us("BM_ReadTracedFolded") - untraced));
}

// ---- 1: latency with the real clock ---------------------------------------------

// With the trace on, every call also makes its row in the ring.
void reportLatency(bool traced)
{
    const double sleepMedian = bench::medianSleepSeconds(500);
    if (!traced)
        bench::reportFigure("OS: one 1 ms sleep of a readiness wait (median)",
                            bench::format("%.3f ms", sleepMedian * 1e3));
    if (traced) visa::trace().start();
    for (const Operation& operation : kOperations) {
        const long long waits = bench::countWaits(operation.run);
        for (int i = 0; i < kWarmUpRuns; ++i) operation.run();
        chassis->clearTraffic();
        const double medianSeconds = bench::median(bench::timeEach(kLatencySamples, operation.run));
        chassis->clearTraffic();
        const double floor = bench::floorSeconds(waits);
        const double ratio = medianSeconds / floor;
        bench::reportFigure(bench::format("1 driver latency%s: %s (%lld waits)", traced ? ", trace on" : "",
                                          operation.name, waits),
                            bench::format("%.3f (%.2f ms)", ratio, medianSeconds * 1e3),
                            bench::format("<= %.2f", kLatencyGoal), ratio <= kLatencyGoal);
        bench::printOverFloor(medianSeconds, waits, sleepMedian);
    }
    visa::trace().stop();
    visa::trace().clear();
}

// The same operations with the session in immediate readiness mode: no sleeps, so
// no floor; the median itself, beside the paced floor the same operation has.
void reportImmediateLatency()
{
    check(qdio_setReadinessMode(session, QDIO_READINESS_IMMEDIATE), "qdio_setReadinessMode");
    for (const Operation& operation : kOperations) {
        const long long sleeps = bench::countWaits(operation.run);
        for (int i = 0; i < kWarmUpRuns; ++i) operation.run();
        chassis->clearTraffic();
        const double medianSeconds = bench::median(bench::timeEach(kImmediateLatencySamples, operation.run));
        chassis->clearTraffic();
        bench::reportFigure(bench::format("1 driver latency, immediate: %s (%lld sleeps)", operation.name, sleeps),
                            bench::format("%.2f us", medianSeconds * 1e6));
    }
    check(qdio_setReadinessMode(session, QDIO_READINESS_PACED), "qdio_setReadinessMode");
}

// ---- two modules from two threads -----------------------------------------------

// A byte written to port 0 and read back on port 2 through the loopback, N times.
void roundTrips(ViSession vi)
{
    for (int trip = 0; trip < kRoundTripsPerModule; ++trip) {
        const ViInt16 byte = static_cast<ViInt16>((trip * 29) & 0xFF);
        check(qdio_sourceData(vi, 0, byte), "qdio_sourceData");
        ViInt16 readBack = -1;
        check(qdio_readInstrument(vi, 2, &readBack), "qdio_readInstrument");
        if (readBack != byte) {
            std::fprintf(stderr, "driver_bench: read back %d after writing %d\n", readBack, byte);
            std::exit(1);
        }
    }
}

void reportTwoThreads(ViSession second)
{
    const double startSerial = bench::nowSeconds();
    roundTrips(session);
    roundTrips(second);
    const double serialSeconds = bench::nowSeconds() - startSerial;
    chassis->clearTraffic();

    const double startParallel = bench::nowSeconds();
    std::thread other(roundTrips, second);
    roundTrips(session);
    other.join();
    const double parallelSeconds = bench::nowSeconds() - startParallel;
    chassis->clearTraffic();

    const double ratio = parallelSeconds / serialSeconds;
    bench::reportFigure(bench::format("threads: 2 modules x %d round trips, 2 threads / 1", kRoundTripsPerModule),
                        bench::format("%.3f (%.0f ms / %.0f ms)", ratio, parallelSeconds * 1e3, serialSeconds * 1e3),
                        bench::format("<= %.2f", kTwoThreadGoal), ratio <= kTwoThreadGoal);
}

}  // namespace

int main(int argc, char** argv)
{
    bench::takeResultsOption(argc, argv);
    chassis = sim::makeDefaultChassis();
    visa::useBackend(chassis.get());
    check(qdio_init("VXI0::24::INSTR", VI_TRUE, VI_TRUE, &session), "qdio_init");
    // Port 0 an output, so qdio_sourceData writes it.
    auto* module = dynamic_cast<sim::Qd7210r*>(chassis->instrumentOfSession(session));
    if (module == nullptr) {
        std::fprintf(stderr, "driver_bench: the session is not on a QD7210R\n");
        return 1;
    }
    module->state().ports[0].output = true;
    ViSession second = 0;
    check(qdio_init("VXI0::32::INSTR", VI_TRUE, VI_TRUE, &second), "qdio_init of the second module");
    for (ViSession vi : {session, second}) {
        check(qdio_configPort(vi, 0, QDIO_PORT_OUTPUT, QDIO_CLOCK_DISABLED, QDIO_CLOCK_IMMEDIATE,
                              QDIO_POLARITY_NORMAL),
              "port 0 as an output");
        check(qdio_configPort(vi, 2, QDIO_PORT_INPUT, QDIO_CLOCK_DISABLED, QDIO_CLOCK_IMMEDIATE,
                              QDIO_POLARITY_NORMAL),
              "port 2 as an input");
    }
    chassis->clearTraffic();

    benchmark::Initialize(&argc, argv);
    KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reportCpuCost(reporter);
    reportLatency(false);
    reportLatency(true);
    reportImmediateLatency();
    reportTwoThreads(second);

    qdio_close(second);
    qdio_close(session);
    visa::useBackend(nullptr);
    benchmark::Shutdown();
    return 0;
}
