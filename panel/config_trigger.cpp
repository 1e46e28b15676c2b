// SPDX-License-Identifier: MIT
// Trigger configuration panel: the input trigger's line and the output trigger's line,
// source and polarity, each applied to the module on its own.
#include "config_panels.h"
#include "module_settings.h"
#include "qdiopanel.h"
#include "qdiopanel_ids.h"
#include "toolkit.h"

namespace {
namespace module = qdio::module;

// Compares with the driver's constant, so a value other than QDIO_TRIGGER_ON counts as off.
bool isEnabled(ViBoolean enable) { return enable == QDIO_TRIGGER_ON; }

// The enable switch itself is never dimmed here, so the trigger can be turned on again.
void setInputDimming(int panel, ViBoolean enable)
{
    SetCtrlAttribute(panel, TRIGGER_IN_LINE, ATTR_DIMMED, isEnabled(enable) ? 0 : 1);
}

// Polarity has two reasons to be dimmed, the others one. With the trigger on and a source that
// takes no polarity, off is 0 and noPolarity is true: line and source stay usable while polarity
// is dimmed. With the trigger off, all three are dimmed.
void setOutputDimming(int panel, ViBoolean enable, ViInt16 source)
{
    const int off = isEnabled(enable) ? 0 : 1;
    const bool noPolarity = !module::takesPolarity(module::kTriggerOutSource, source);
    SetCtrlAttribute(panel, TRIGGER_OUT_LINE, ATTR_DIMMED, off);
    SetCtrlAttribute(panel, TRIGGER_OUT_SOURCE, ATTR_DIMMED, off);
    SetCtrlAttribute(panel, TRIGGER_OUT_POLARITY, ATTR_DIMMED, (off || noPolarity) ? 1 : 0);
}
}  // namespace

// The rings are filled before the queries so that the values read have entries to select. The
// panel is shown only when both queries succeeded.
int ConfigureTriggerPanel(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    trigHndl = loadChildPanel(panel, PANEL_TRIGGER);
    if (trigHndl < 0) return 0;
    fillNumberRing(trigHndl, TRIGGER_IN_LINE, "TTL", module::kTriggerInLine.first, module::kTriggerInLine.last);
    fillNumberRing(trigHndl, TRIGGER_OUT_LINE, "TTL", module::kTriggerOutLine.first, module::kTriggerOutLine.last);
    fillSettingRing(trigHndl, TRIGGER_OUT_SOURCE, module::kTriggerOutSource);

    // Both queries read into the same enable flag and line: with the output trigger off
    // the module reports no output line, so its control shows the input trigger's line.
    ViBoolean enable = 0, polarity = 0;
    ViInt16 line = 0, source = 0;
    ViStatus status = qdio_getTRIGINStatus(instrHndl, &enable, &line);
    if (!reportCall(status, "Error querying TRIGIN parameters")) return 0;
    // The input trigger's flag and line must reach the controls before the next query, which
    // overwrites both variables.
    setInputDimming(trigHndl, enable);
    SetCtrlVal(trigHndl, TRIGGER_IN_ENABLE, enable);
    SetCtrlVal(trigHndl, TRIGGER_IN_LINE, line);

    status = qdio_getTRIGOUTStatus(instrHndl, &enable, &polarity, &line, &source);
    if (!reportCall(status, "Error querying TRIGOUT parameters")) return 0;
    // Needs the flag and source of the second query, so it cannot be merged with the input
    // trigger's dimming above.
    setOutputDimming(trigHndl, enable, source);
    SetCtrlVal(trigHndl, TRIGGER_OUT_ENABLE, enable);
    SetCtrlVal(trigHndl, TRIGGER_OUT_POLARITY, polarity);
    SetCtrlVal(trigHndl, TRIGGER_OUT_LINE, line);
    SetCtrlVal(trigHndl, TRIGGER_OUT_SOURCE, source);
    showConfigChild(trigHndl, panel);
    return 0;
}

// Applies the input trigger alone; edits waiting in the output trigger's controls are not sent.
int TriggerInApply(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    ViBoolean enable = 0;
    ViInt16 line = 0;
    GetCtrlVal(panel, TRIGGER_IN_ENABLE, &enable);
    GetCtrlVal(panel, TRIGGER_IN_LINE, &line);
    // Dimming follows the switch as set on the panel, before the driver's answer is known, and is
    // not undone if the call fails.
    setInputDimming(panel, enable);
    ViStatus status = qdio_configTRIGIN(instrHndl, enable, line);
    reportCall(status, "Error configuring TRIGIN parameters");
    return 0;
}

// Sends all four values together, including those whose controls end up dimmed: a dimmed control
// still holds a value, and the driver call takes every argument.
int TriggerOutApply(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    ViBoolean enable = 0, polarity = 0;
    ViInt16 line = 0, source = 0;
    GetCtrlVal(panel, TRIGGER_OUT_ENABLE, &enable);
    GetCtrlVal(panel, TRIGGER_OUT_POLARITY, &polarity);
    GetCtrlVal(panel, TRIGGER_OUT_LINE, &line);
    GetCtrlVal(panel, TRIGGER_OUT_SOURCE, &source);
    // The source just read decides the polarity dimming too, so a new source takes effect on the
    // panel at Apply.
    setOutputDimming(panel, enable, source);
    ViStatus status = qdio_configTRIGOUT(instrHndl, enable, polarity, line, source);
    reportCall(status, "Error configuring TRIGOUT parameters");
    return 0;
}

int TriggerDone(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    // Sends nothing to the module; settings not applied before this are dropped with the panel.
    closeConfigChild(panel, configHndl);
    return 0;
}
