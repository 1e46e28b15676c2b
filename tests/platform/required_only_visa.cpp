// SPDX-License-Identifier: MIT
// A shared library with every entry point the driver requires and none of the
// optional ones: the binding must load it and answer the optional ones itself.
#include "visa_functions.h"

#define REQUIRED_ONLY_EXPORT(viName, method, need, wire, ...) REQUIRED_ONLY_##need(viName, __VA_ARGS__)
#define REQUIRED_ONLY_Required(viName, ...)                                                       \
    extern "C" __attribute__((visibility("default"))) ViStatus viName(QD_VISA_TYPES(__VA_ARGS__)) \
    {                                                                                             \
        return VI_SUCCESS;                                                                        \
    }
#define REQUIRED_ONLY_Optional(viName, ...)
QD_VISA_FUNCTIONS(REQUIRED_ONLY_EXPORT)
