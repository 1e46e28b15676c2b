// SPDX-License-Identifier: MIT
// The direct I/O panel: any SCPI command or query typed by hand, its reply, and one
// entry of the error queue after each.
#include <cstring>
#include <string>
#include <vector>

#include "dialogs.h"
#include "qdiopanel.h"
#include "qdiopanel_ids.h"
#include "toolkit.h"

namespace {

// The newest error always gets a line: once the box is full, the last line gives way.
void addErrorLine(int panel, const char* line)
{
    if (errLineCount < kMaxErrorLines)
        ++errLineCount;
    else
        DeleteTextBoxLine(panel, DIRECTIO_ERRORS, kMaxErrorLines - 1);
    InsertTextBoxLine(panel, DIRECTIO_ERRORS, -1, line);
}

// The commands sent in this run, oldest first, recalled with Up and Down in the
// command field each time the panel opens.
std::vector<std::string>& sentCommands()
{
    static std::vector<std::string> commands;
    return commands;
}

void remember(int panel, const char* command)
{
    if (sentCommands().empty() || sentCommands().back() != command) sentCommands().push_back(command);
    AddCtrlHistory(panel, DIRECTIO_COMMAND, command);
}

}  // namespace

QD_CTRL_CALLBACK(DirectIO)
{
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    directIOHndl = loadMainChild(PANEL_DIRECTIO);
    if (directIOHndl < 0) {
        directIOHndl = 0;
        return 0;
    }
    errLineCount = 0;
    for (const std::string& command : sentCommands())
        AddCtrlHistory(directIOHndl, DIRECTIO_COMMAND, command.c_str());
    DisplayPanel(directIOHndl);
    SetPanelAttribute(handle, ATTR_DIMMED, 1);
    return 0;
}

QD_CTRL_CALLBACK(Send)
{
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    char command[100] = "";
    GetCtrlVal(panel, DIRECTIO_COMMAND, command, sizeof command);
    if (command[0] == '\0') {
        SetActiveCtrl(panel, DIRECTIO_COMMAND);
        return 0;
    }
    int replyLines = 0;
    GetNumTextBoxLines(panel, DIRECTIO_REPLY, &replyLines);
    if (replyLines > 0) ResetTextBox(panel, DIRECTIO_REPLY, "");
    bool isQuery = std::strchr(command, '?') != nullptr;
    SetCtrlAttribute(panel, DIRECTIO_REPLY, ATTR_DIMMED, isQuery ? 0 : 1);

    // The command's own status is not shown: the error query below tells what went wrong.
    // The reply field is emptied before a call that may take long (a query the module
    // cannot answer), and the panel shows so while it waits.
    ViChar reply[1024] = "";
    const ViSession vi = instrHndl;
    slowCall([&] { return qdio_directIO(vi, command, reply); });
    remember(panel, command);

    ViInt32 number = 0;
    ViChar message[1024] = "";
    ViStatus status = slowCall([&] { return qdio_error_query(vi, &number, message); });
    if (!reportCall(status, "Error querying the System Error Queue")) return 0;
    if (number < 0) {
        char line[sizeof message + 16];
        formatErrorLine(line, sizeof line, number, message);
        addErrorLine(panel, line);
    }
    if (isQuery) InsertTextBoxLine(panel, DIRECTIO_REPLY, 0, reply);
    SetActiveCtrl(panel, DIRECTIO_COMMAND);
    return 0;
}

QD_CTRL_CALLBACK(DirCancel)
{
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    closeMainChild(&directIOHndl);
    // What was sent by hand ("*RST", "SOUR:DATA:ENAB ...") may have changed the ports'
    // directions: the main panel reads them back as after a connection.
    if (instrHndl != 0 && deviceOpen == 1) portRefresh(false);
    return 0;
}
