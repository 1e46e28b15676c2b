// SPDX-License-Identifier: MIT
// The About panel: driver, VISA and firmware revisions; a click anywhere closes it.
#include "dialogs.h"
#include "qdiopanel.h"
#include "qdiopanel_ids.h"
#include "toolkit.h"
#include "visa_info.h"

namespace {

// Shared by AboutPanel and AboutClose. It acts only if the event's panel is the one in aboutHndl,
// and a zero or negative handle counts as no panel open.
void closeAbout(int panel)
{
    if (panel != aboutHndl || aboutHndl <= 0) return;  // already closed by the other path
    closeMainChild(&aboutHndl);
}

}  // namespace

QD_CTRL_CALLBACK(About)
{
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != EVENT_COMMIT) return 0;
    aboutHndl = loadMainChild(PANEL_ABOUT);
    // The negative load result is replaced by 0, the value for no panel. Returning here also keeps
    // the main panel from being dimmed with nothing on top of it to close.
    if (aboutHndl < 0) {
        aboutHndl = 0;
        return 0;
    }
    DisplayPanel(aboutHndl);
    SetPanelAttribute(handle, ATTR_DIMMED, 1);
    // The three summaries go in before the module is queried, so they are on show even if that
    // query fails.
    SetCtrlVal(aboutHndl, ABOUT_VISA_LIBRARY, visaLibrarySummary().c_str());
    SetCtrlVal(aboutHndl, ABOUT_VISA_IMPLEMENTATION, visaImplementationSummary().c_str());
    SetCtrlVal(aboutHndl, ABOUT_READINESS, readinessSummary().c_str());

    ViChar driverRevision[1024] = "";
    ViChar instrumentRevision[1024] = "";
    const ViSession vi = instrHndl;
    ViStatus status = slowCall([&] { return qdio_revision_query(vi, driverRevision, instrumentRevision); });
    // A failed query leaves the panel open with its revision fields unset; the user closes it as
    // usual.
    if (!reportCall(status, "Error querying revision information")) return 0;
    SetCtrlVal(aboutHndl, ABOUT_DRIVER_REV, driverRevision);
    SetCtrlVal(aboutHndl, ABOUT_VISA_REV, "VISA 1.0");
    SetCtrlVal(aboutHndl, ABOUT_NA_TEXT, "NOT AVAILABLE");
    SetCtrlVal(aboutHndl, ABOUT_INSTR_REV, instrumentRevision);
    return 0;
}

// Clicks on the panel end here, while AboutClose handles the commit event of a control. Both go
// through closeAbout.
int AboutPanel(int panel, int event, void* callbackData, int eventData1, int eventData2)
{
    (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == EVENT_LEFT_CLICK) closeAbout(panel);
    return 0;
}

int AboutClose(int panel, int control, int event, void* callbackData, int eventData1, int eventData2)
{
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == EVENT_COMMIT) closeAbout(panel);
    return 0;
}
