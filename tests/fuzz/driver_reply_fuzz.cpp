// SPDX-License-Identifier: MIT
// libFuzzer: any bytes as the module's reply to every query the driver sends, through
// the session and module functions. Nothing may crash or overrun, whatever the reply.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "backend.h"
#include "chassis.h"
#include "clock.h"
#include "qdio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static qdclock::VirtualClock clock;
    static sim::Chassis chassis;
    static sim::Qd7210r& module = chassis.addModule(24, 3);
    static const bool installed = [] {
        qdclock::useClock(&clock);
        visa::useBackend(&chassis);
        return true;
    }();
    (void)installed;
    chassis.setTrafficLimit(0);

    const std::string reply(reinterpret_cast<const char*>(data), size);
    ViSession vi = 0;
    if (qdio_init("VXI0::24::INSTR", 0, 0, &vi) != VI_SUCCESS) return 0;
    // Every query answers the fuzzer's bytes, the error check included.
    module.faults().replyOverride = [&reply](const std::string& message) -> std::optional<std::string> {
        if (message.find('?') == std::string::npos) return std::nullopt;
        return reply;
    };
    char text[1024], revision[4];
    ViInt32 number = 0;
    ViInt16 value = 0, source = 0, line = 0;
    ViBoolean state = 0, polarity = 0, direction = 0, enable = 0;
    qdio_error_query(vi, &number, text);
    qdio_revision_query(vi, revision, text);
    qdio_directIO(vi, "*IDN?", text);
    qdio_getPortParameters(vi, 1, &direction, &enable, &source, &polarity);
    qdio_readInstrument(vi, 2, &value);
    qdio_readOvercurrent(vi, &value);
    qdio_getRegisterStatus(vi, 3, &source, &polarity);
    qdio_getTRIGINStatus(vi, &state, &line);
    qdio_getTRIGOUTStatus(vi, &state, &polarity, &line, &source);
    qdio_getInterruptStatus(vi, &source, &polarity);
    qdio_queryDeviceStatusReg(vi, 5, &number);
    module.faults().replyOverride = nullptr;
    qdio_close(vi);
    return 0;
}
