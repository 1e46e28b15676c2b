// SPDX-License-Identifier: MIT
// Helpers shared by the connection, About, direct I/O and status panels.
#include "dialogs.h"

#include <cstdio>
#include <cstring>

#include "qdiopanel.h"
#include "toolkit.h"

// Child panels of the main panel are loaded and discarded here, and the text lines for the module
// list and the error box are built here, each cut to the size of the caller's buffer.
int loadMainChild(int panelId) { return loadChildPanel(handle, panelId); }

void closeMainChild(int* panelHandle)
{
    // Only a positive handle is discarded, so calling this with 0 merely undims the main panel.
    if (*panelHandle > 0) DiscardPanel(*panelHandle);
    *panelHandle = 0;
    SetPanelAttribute(handle, ATTR_DIMMED, 0);
}

void formatModuleRow(char* row, std::size_t size, int slot, int logicalAddress, bool connected)
{
    std::snprintf(row, size, "%s\033p25lSlot %d\033p125lLA %d", connected ? "\033p5l\u25B6" : "", slot,
                  logicalAddress);
}

void formatErrorLine(char* line, std::size_t size, ViInt32 number, const char* message)
{
    // With number -5 and message "Bad\nmore", the length is 3 and the line reads "-5, Bad".
    int messageLength = static_cast<int>(std::strcspn(message, "\n"));
    std::snprintf(line, size, "%d, %.*s", static_cast<int>(number), messageLength, message);
}
