// SPDX-License-Identifier: MIT
// The standard C entry points of the loadable simulated VISA library. They serve
// the chassis described by the file QDIO_SIM_CHASSIS names, or the default chassis,
// created at first use and kept for the life of the process.
#include <cstdio>
#include <cstdlib>

#include "chassis.h"

namespace {

// A description that cannot be read leaves a chassis with nothing in it that
// refuses every resource manager, so nothing runs on half of it; the message is
// printed once.
std::unique_ptr<sim::Chassis> makeChassis()
{
    const char* path = std::getenv("QDIO_SIM_CHASSIS");
    if (!path || !*path) return sim::makeDefaultChassis();
    std::string error;
    std::unique_ptr<sim::Chassis> described = sim::loadChassisFile(path, &error);
    if (described) return described;
    std::fprintf(stderr, "QDIO_SIM_CHASSIS: %s\n", error.c_str());
    auto refusing = std::make_unique<sim::Chassis>();
    refusing->chassisFaults().failOpenDefaultRM = true;
    return refusing;
}

sim::Chassis& chassis()
{
    static std::unique_ptr<sim::Chassis> instance = makeChassis();
    return *instance;
}

}  // namespace

// One standard C entry point per row of the list.
#define QD_SIM_EXPORT(viName, method, need, wire, ...)           \
    extern "C" ViStatus viName(QD_VISA_PARAMETERS(__VA_ARGS__))  \
    {                                                            \
        return chassis().method(QD_VISA_ARGUMENTS(__VA_ARGS__)); \
    }
QD_VISA_FUNCTIONS(QD_SIM_EXPORT)
#undef QD_SIM_EXPORT
