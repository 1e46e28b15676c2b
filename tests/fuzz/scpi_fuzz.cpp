// SPDX-License-Identifier: MIT
// libFuzzer: any bytes as one message to the simulated module. The parser must
// answer with a reply or an SCPI error, never crash or grow its queue past its depth.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "chassis.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static sim::Qd7210r module(24, 3, 0, sim::InterfaceKind::Vxi);
    module.receiveMessage(std::string(reinterpret_cast<const char*>(data), size));
    module.clearIo();
    if (module.errorQueue().size() > 32) std::abort();
    return 0;
}
