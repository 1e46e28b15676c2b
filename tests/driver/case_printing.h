// SPDX-License-Identifier: MIT
// Readable table rows in test names and failure messages: texts quoted with
// their escapes, statuses in hexadecimal.
#pragma once

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "vitypes.h"

namespace drivertest {

inline std::string quoted(const char* text)
{
    return text ? ::testing::PrintToString(std::string(text)) : std::string("null");
}

inline std::string hexStatus(ViStatus status)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

}  // namespace drivertest
