// The standard C entry points of the loadable simulated VISA library. They serve
// the default chassis, created at first use and kept for the life of the process.
#include "chassis.h"

namespace {
sim::Chassis& chassis()
{
    static std::unique_ptr<sim::Chassis> instance = sim::makeDefaultChassis();
    return *instance;
}
}  // namespace

// One standard C entry point per row of the list.
#define QD_SIM_EXPORT(viName, method, need, ...)                         \
    extern "C" ViStatus viName(QD_VISA_PARAMETERS(__VA_ARGS__))          \
    {                                                                    \
        return chassis().method(QD_VISA_ARGUMENTS(__VA_ARGS__));         \
    }
QD_VISA_FUNCTIONS(QD_SIM_EXPORT)
#undef QD_SIM_EXPORT
