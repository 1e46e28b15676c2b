// SPDX-License-Identifier: MIT
// Binds the connection, About, direct I/O and status panels' callbacks by the names
// the resource file uses.
#include "dialogs.h"
#include "qdiopanel.h"
#include "toolkit.h"

// Gives the toolkit the table that links callback names in the resource file to the functions of
// these panels. Control callbacks fill the second field; AboutPanel, which serves a whole panel,
// fills the third, and the unused field stays null. The names must match the resource file's
// spelling exactly.
void registerDialogCallbacks()
{
    static const CallbackBinding bindings[] = {
        {"Initialize", Initialize, nullptr},
        {"Connect", Connect, nullptr},
        {"Cancel", Cancel, nullptr},
        {"Reset", Reset, nullptr},
        {"Close", Close, nullptr},
        {"About", About, nullptr},
        {"AboutPanel", nullptr, AboutPanel},
        {"AboutClose", AboutClose, nullptr},
        {"DirectIO", DirectIO, nullptr},
        {"Send", Send, nullptr},
        {"DirCancel", DirCancel, nullptr},
        {"StatusPanel", StatusPanel, nullptr},
        {"PollStatusQuery", PollStatusQuery, nullptr},
        {"CpollStatusQuery", CpollStatusQuery, nullptr},
        {"ErrorQuery", ErrorQuery, nullptr},
        {"MaskClear", MaskClear, nullptr},
        {"MaskUpdate", MaskUpdate, nullptr},
        {"StatusDone", StatusDone, nullptr},
    };
    // The row count is derived from the table, so it stays right when entries are added or
    // removed.
    RegisterCallbacks(bindings, static_cast<int>(sizeof bindings / sizeof bindings[0]));
}
