// SPDX-License-Identifier: MIT
// Interrupt configuration panel: the source that raises the module's interrupt and the
// edge it reacts to, sent back whole on apply.
#include "config_panels.h"
#include "module_settings.h"
#include "qdiopanel.h"
#include "qdiopanel_ids.h"
#include "toolkit.h"

namespace {
// With no source there is no edge to react to.
void setEdgeDimming(int panel, ViInt16 source)
{
    const bool noEdge = !qdio::module::takesPolarity(qdio::module::kInterruptSource, source);
    SetCtrlAttribute(panel, INTERRUPT_EDGE, ATTR_DIMMED, noEdge ? 1 : 0);
}
}  // namespace

int ConfigureInterruptPanel(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    interruptHndl = loadChildPanel(panel, PANEL_INTERRUPT);
    if (interruptHndl < 0) return 0;
    fillSettingRing(interruptHndl, INTERRUPT_SOURCE, qdio::module::kInterruptSource);
    ViInt16 source = 0;
    ViBoolean edge = 0;
    ViStatus status = qdio_getInterruptStatus(instrHndl, &source, &edge);
    if (!reportCall(status, "Error querying the Interrupt Parameters")) return 0;
    setEdgeDimming(interruptHndl, source);
    SetCtrlVal(interruptHndl, INTERRUPT_SOURCE, source);
    SetCtrlVal(interruptHndl, INTERRUPT_EDGE, edge);
    showConfigChild(interruptHndl, panel);
    return 0;
}

int InterruptApply(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    ViInt16 source = 0;
    ViBoolean edge = 0;
    GetCtrlVal(panel, INTERRUPT_SOURCE, &source);
    GetCtrlVal(panel, INTERRUPT_EDGE, &edge);
    setEdgeDimming(panel, source);
    ViStatus status = qdio_configInterrupt(instrHndl, source, edge);
    reportCall(status, "Error configuring the Interrupt Parameters");
    return 0;
}

int InterruptCancel(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    closeConfigChild(panel, configHndl);
    return 0;
}
