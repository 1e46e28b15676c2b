// SPDX-License-Identifier: MIT
// A shared library with only one of the VISA entry points the binding needs: the
// binding must count it as absent and say which symbols are missing.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t viOpenDefaultRM(uint32_t* resourceManager)
{
    if (resourceManager) *resourceManager = 1;
    return 0;
}
