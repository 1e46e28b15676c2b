// SPDX-License-Identifier: MIT
// The configuration hub: opens from the main panel, dims it while the hub is shown, and
// carries the commands that open the four configuration panels.
#include <string>

#include "config_panels.h"
#include "module_settings.h"
#include "qdiopanel.h"
#include "qdiopanel_ids.h"
#include "toolkit.h"

void fillSettingRing(int panel, int control, const qdio::module::Setting& setting)
{
    ClearListCtrl(panel, control);
    for (int value = setting.first; value <= setting.last; ++value)
        InsertListItem(panel, control, -1, qdio::module::nameOf(setting, value).c_str(), value);
}

void fillNumberRing(int panel, int control, const char* prefix, int first, int last)
{
    ClearListCtrl(panel, control);
    for (int value = first; value <= last; ++value)
        InsertListItem(panel, control, -1, (std::string(prefix) + " " + std::to_string(value)).c_str(), value);
}

void showConfigChild(int child, int parent)
{
    DisplayPanel(child);
    SetPanelAttribute(parent, ATTR_DIMMED, 1);
}

void closeConfigChild(int child, int parent)
{
    // A panel left loaded (hidden) by a failed open is a child of `child` only for the
    // hub; the toolkit discards it together with its parent.
    DiscardPanel(child);
    SetPanelAttribute(parent, ATTR_DIMMED, 0);
}

int Configure(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    configHndl = loadChildPanel(panel, PANEL_CONFIG);
    // Without a hub the main panel must stay usable: dimming it would leave the user
    // no way back.
    if (configHndl < 0) return 0;
    showConfigChild(configHndl, handle);
    return 0;
}

int ConfigCancel(int panel, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    closeConfigChild(panel, handle);
    return 0;
}
