// SPDX-License-Identifier: MIT
// The loadable simulated VISA library's query rate: "*IDN?" written and its reply
// read, as calls per second on one thread, once through the library's C entry
// points (bound with dlopen, as any VISA program binds), once through Debian's
// PyVISA MessageBasedResource.query, and once through the driver (libqdio.so's
// qdio_directIO, bound to the same library) in each readiness mode; all in this
// run, with their ratios.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "qdio.h"

namespace {

constexpr double kSecondsPerRate = 2.0;
constexpr double kImmediateOverRawGoal = 0.25;
constexpr double kImmediateOverPyvisaGoal = 2.0;
constexpr char kModule[] = "VXI0::24::INSTR";

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "simvisa_bench: %s\n", why.c_str());
    std::exit(1);
}

template <typename Function>
Function entry(void* library, const char* name)
{
    void* symbol = dlsym(library, name);
    if (!symbol) fail(std::string("the library has no ") + name);
    return reinterpret_cast<Function>(symbol);
}

// Queries per second through the C entry points.
double rawQueryRate()
{
    void* library = dlopen(QD_SIMVISA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) fail(std::string("cannot load ") + QD_SIMVISA_LIBRARY);
    auto openDefaultRM = entry<ViStatus (*)(ViSession*)>(library, "viOpenDefaultRM");
    auto open = entry<ViStatus (*)(ViSession, const char*, ViAccessMode, ViUInt32, ViSession*)>(library, "viOpen");
    auto write = entry<ViStatus (*)(ViSession, const unsigned char*, ViUInt32, ViUInt32*)>(library, "viWrite");
    auto read = entry<ViStatus (*)(ViSession, unsigned char*, ViUInt32, ViUInt32*)>(library, "viRead");
    auto close = entry<ViStatus (*)(ViObject)>(library, "viClose");

    ViSession rm = 0, session = 0;
    if (openDefaultRM(&rm) != VI_SUCCESS || open(rm, kModule, VI_NULL, 0, &session) != VI_SUCCESS)
        fail("cannot open VXI0::24::INSTR");
    const unsigned char query[] = "*IDN?";
    unsigned char reply[256];
    long long queries = 0;
    const double started = bench::nowSeconds();
    double elapsed = 0;
    do {
        for (int i = 0; i < 1000; ++i) {
            ViUInt32 count = 0;
            if (write(session, query, 5, &count) != VI_SUCCESS ||
                read(session, reply, sizeof reply, &count) < VI_SUCCESS)
                fail("a query failed");
        }
        queries += 1000;
        elapsed = bench::nowSeconds() - started;
    } while (elapsed < kSecondsPerRate);
    close(rm);
    dlclose(library);
    return double(queries) / elapsed;
}

// Queries per second through PyVISA, measured by the Python program itself.
double pyvisaQueryRate()
{
    const std::string command = std::string(
                                    "/usr/bin/python3 -c '\n"
                                    "import time, pyvisa\n"
                                    "from pyvisa.resources import MessageBasedResource\n"
                                    "rm = pyvisa.ResourceManager(\"") +
                                QD_SIMVISA_LIBRARY +
                                "\")\n"
                                "m = rm.open_resource(\"VXI0::24::INSTR\", resource_pyclass=MessageBasedResource,"
                                " read_termination=\"\\n\")\n"
                                "n, start = 0, time.perf_counter()\n"
                                "while time.perf_counter() - start < " +
                                std::to_string(kSecondsPerRate) +
                                ":\n"
                                "    for i in range(100): m.query(\"*IDN?\")\n"
                                "    n += 100\n"
                                "print(n / (time.perf_counter() - start))\n"
                                "rm.close()\n'";
    std::FILE* output = popen(command.c_str(), "r");
    if (!output) fail("cannot start python3");
    double rate = 0;
    const bool read = std::fscanf(output, "%lf", &rate) == 1;
    if (pclose(output) != 0 || !read) fail("PyVISA did not measure (is python3-pyvisa installed? scripts/setup)");
    return rate;
}

// qdio_directIO("*IDN?") per second through libqdio on the same library: a
// session in the given readiness mode, each query with its error check, as the
// driver makes every query.
double driverQueryRate(ViInt32 mode)
{
    ViSession vi = VI_NULL;
    ViStatus status = qdio_init(kModule, VI_TRUE, VI_FALSE, &vi);
    if (status < VI_SUCCESS) fail("qdio_init of " + std::string(kModule) + " failed");
    if (qdio_setReadinessMode(vi, mode) < VI_SUCCESS) fail("qdio_setReadinessMode failed");
    char response[1024];
    long long queries = 0;
    const double started = bench::nowSeconds();
    double elapsed = 0;
    do {
        for (int i = 0; i < 100; ++i)
            if (qdio_directIO(vi, "*IDN?", response) < VI_SUCCESS) fail("a qdio_directIO query failed");
        queries += 100;
        elapsed = bench::nowSeconds() - started;
    } while (elapsed < kSecondsPerRate);
    qdio_close(vi);
    return double(queries) / elapsed;
}

}  // namespace

int main(int argc, char** argv)
{
    bench::takeResultsOption(argc, argv);
    // libqdio binds to the simulated library as it would to any named one.
    setenv("QDIO_VISA_LIBRARY", QD_SIMVISA_LIBRARY, 1);
    unsetenv("QDIO_READINESS");
    const double raw = rawQueryRate();
    const double python = pyvisaQueryRate();
    const double immediate = driverQueryRate(QDIO_READINESS_IMMEDIATE);
    const double paced = driverQueryRate(QDIO_READINESS_PACED);
    bench::reportFigure("simulated library: *IDN? write + read, C calls (1 thread)",
                        bench::format("%.0f queries/s", raw));
    bench::reportFigure("simulated library: PyVISA MessageBasedResource.query",
                        bench::format("%.0f queries/s (%.3f of the C rate)", python, python / raw));
    bench::reportFigure("driver, immediate: qdio_directIO *IDN? / C viWrite + viRead",
                        bench::format("%.3f (%.0f queries/s)", immediate / raw, immediate),
                        bench::format(">= %.2f", kImmediateOverRawGoal), immediate / raw >= kImmediateOverRawGoal);
    bench::reportFigure("driver, immediate: qdio_directIO *IDN? / PyVISA query",
                        bench::format("%.2f", immediate / python), bench::format(">= %.1f", kImmediateOverPyvisaGoal),
                        immediate / python >= kImmediateOverPyvisaGoal);
    bench::reportFigure("driver, paced: qdio_directIO *IDN? / C viWrite + viRead",
                        bench::format("%.5f (%.0f queries/s)", paced / raw, paced));
    bench::reportFigure("driver, paced: qdio_directIO *IDN? / PyVISA query", bench::format("%.3f", paced / python));
    return 0;
}
