// SPDX-License-Identifier: MIT
// Binds this group's callbacks by the names the resource file uses.
#include "qdiopanel.h"
#include "toolkit.h"

// Hands the toolkit one table that ties each callback name used by the configuration panels to its
// function. The names are plain text matched against the resource file, so renaming a function
// here does not rename it there. It has to run before a panel that uses these names can find its
// callbacks.
void registerConfigCallbacks()
{
    static const CallbackBinding bindings[] = {
        {"Configure", Configure, nullptr},
        {"ConfigCancel", ConfigCancel, nullptr},
        {"ConfigPortPanel", ConfigPortPanel, nullptr},
        {"InputPort", InputPort, nullptr},
        {"PortReviewTable", PortReviewTable, nullptr},
        {"PortUpdate", PortUpdate, nullptr},
        {"ConfigPortCancel", ConfigPortCancel, nullptr},
        {"ConfigRegPanel", ConfigRegPanel, nullptr},
        {"InputRegPort", InputRegPort, nullptr},
        {"ReviewTable", ReviewTable, nullptr},
        {"RegUpdate", RegUpdate, nullptr},
        {"ConfigRegCancel", ConfigRegCancel, nullptr},
        {"ConfigureTriggerPanel", ConfigureTriggerPanel, nullptr},
        {"TriggerInApply", TriggerInApply, nullptr},
        {"TriggerOutApply", TriggerOutApply, nullptr},
        {"TriggerDone", TriggerDone, nullptr},
        {"ConfigureInterruptPanel", ConfigureInterruptPanel, nullptr},
        {"InterruptApply", InterruptApply, nullptr},
        {"InterruptCancel", InterruptCancel, nullptr},
    };
    // The count comes from the array itself, so a new row needs no other change here.
    RegisterCallbacks(bindings, static_cast<int>(sizeof bindings / sizeof bindings[0]));
}
