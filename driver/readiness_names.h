// SPDX-License-Identifier: MIT
// The names of the readiness modes, as QDIO_READINESS and the programs'
// --readiness option take them and as the programs show the mode in use.
#pragma once

#include <cstring>

#include "qdio.h"

namespace qdio {

struct ReadinessModeName {
    const char* name;
    ViInt32 mode;
};

inline constexpr ReadinessModeName kReadinessModeNames[] = {
    {"paced", QDIO_READINESS_PACED},
    {"immediate", QDIO_READINESS_IMMEDIATE},
};

// False, and *mode untouched, when `name` names no mode (exact, lower case).
inline bool readinessModeOfName(const char* name, ViInt32* mode)
{
    if (name == nullptr) return false;
    for (const ReadinessModeName& entry : kReadinessModeNames)
        if (std::strcmp(entry.name, name) == 0) {
            *mode = entry.mode;
            return true;
        }
    return false;
}

// nullptr for a value that is no mode.
inline const char* readinessModeName(ViInt32 mode)
{
    for (const ReadinessModeName& entry : kReadinessModeNames)
        if (entry.mode == mode) return entry.name;
    return nullptr;
}

}  // namespace qdio
