// SPDX-License-Identifier: MIT
// libFuzzer: any bytes as a chassis description. Reading must end in a chassis or
// in one message naming the source, never crash; a chassis read is a whole one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "chassis.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    auto chassis = sim::parseChassisDescription(std::string(reinterpret_cast<const char*>(data), size), "f.json",
                                                &error);
    if (!chassis && error.rfind("f.json", 0) != 0) std::abort();
    if (chassis && !error.empty()) std::abort();
    if (chassis)
        for (sim::Instrument* instrument : chassis->instruments()) instrument->execute("*IDN?");
    return 0;
}
