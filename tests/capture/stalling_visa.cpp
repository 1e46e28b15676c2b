// SPDX-License-Identifier: MIT
// A loadable VISA library for the program tests of qdiocapture: a simulated chassis
// with one QD7210R at VXI0::24, whose block reads of registers stop returning once
// QD_STALL_AFTER_READS of them have been answered, as a module that stops
// answering (a hung bus, a server that went quiet) looks to its caller.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "chassis.h"

namespace {

class StallingChassis final : public sim::Chassis {
public:
    StallingChassis()
    {
        const char* limit = std::getenv("QD_STALL_AFTER_READS");
        answered_ = limit ? std::strtol(limit, nullptr, 10) : 1000;
        addModule(24, 3);
    }

    ViStatus moveIn16(ViSession session, ViUInt16 space, ViBusAddress offset, ViBusSize length,
                      ViUInt16* buffer) override
    {
        if (answered_-- <= 0)
            for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
        return Chassis::moveIn16(session, space, offset, length, buffer);
    }

private:
    long answered_;  // only the capture's sampling thread reads blocks
};

sim::Chassis& chassis()
{
    static StallingChassis instance;
    return instance;
}

}  // namespace

#define QD_STALLING_EXPORT(viName, method, need, wire, ...)      \
    extern "C" ViStatus viName(QD_VISA_PARAMETERS(__VA_ARGS__))  \
    {                                                            \
        return chassis().method(QD_VISA_ARGUMENTS(__VA_ARGS__)); \
    }
QD_VISA_FUNCTIONS(QD_STALLING_EXPORT)
#undef QD_STALLING_EXPORT
