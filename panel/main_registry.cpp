// SPDX-License-Identifier: MIT
// Binds the main panel's own callbacks by the names the resource file uses.
#include "qdiopanel.h"
#include "toolkit.h"

void registerMainCallbacks()
{
    static const CallbackBinding bindings[] = {
        {"Exit", Exit, nullptr},
        {"WritePortApply", WritePortApply, nullptr},
        {"ReadPortApply", ReadPortApply, nullptr},
        {"PortLedToggled", PortLedToggled, nullptr},
        {"PortByteEntered", PortByteEntered, nullptr},
    };
    RegisterCallbacks(bindings, static_cast<int>(sizeof bindings / sizeof bindings[0]));
}
