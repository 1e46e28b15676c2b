// SPDX-License-Identifier: MIT
// The configuration hub: opens from the main panel, dims it while the hub is shown, and
// carries the commands that open the four configuration panels.
#include <cstdio>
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

void formatSettingsRow(char* row, std::size_t size, int port, PortSettings settings)
{
    if (size == 0) return;
    row[0] = '\0';
    if (!isPort(port)) return;
    std::string text = std::to_string(port);
    for (const PortSetting& setting : settings) {
        text += "\033p" + std::to_string(setting.column) + "l";
        text += setting.text ? setting.text(port) : qdio::module::nameOf(*setting.choices, setting.values[port]);
    }
    std::snprintf(row, size, "%s", text.c_str());
}

void fillSettingRings(int panel, PortSettings settings)
{
    for (const PortSetting& setting : settings)
        if (setting.choices != nullptr) fillSettingRing(panel, setting.editor.id, *setting.choices);
}

void setEditors(int panel, int port, PortSettings settings)
{
    for (const PortSetting& setting : settings) SetCtrlVal(panel, setting.editor.id, setting.values[port]);
}

void storeEditors(int panel, int port, PortSettings settings)
{
    for (const PortSetting& setting : settings) GetCtrlVal(panel, setting.editor.id, &setting.values[port]);
}

bool queryFurtherSettings(int port, PortSettings settings, const char* failureText)
{
    for (const PortSetting& setting : settings) {
        if (setting.query == nullptr) continue;
        ViInt16 value = 0;
        if (!reportCall(setting.query(instrHndl, static_cast<ViInt16>(port), &value), failureText)) return false;
        setting.values[port] = value;
    }
    return true;
}

bool sendFurtherSettings(int port, PortSettings settings, const char* failureText)
{
    for (const PortSetting& setting : settings) {
        if (setting.send == nullptr) continue;
        if (!reportCall(setting.send(instrHndl, static_cast<ViInt16>(port), setting.values[port]), failureText))
            return false;
    }
    return true;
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
