// Binds this group's callbacks by the names the resource file uses.
#include "qdiopanel.h"
#include "toolkit.h"

void registerConfigCallbacks()
{
    static const CallbackBinding bindings[] = {
        {"", nullptr, nullptr},  // placeholder until the group's callbacks exist
    };
    RegisterCallbacks(bindings, 0);
}
