// SPDX-License-Identifier: MIT
// Configuration hub and its four panels: helpers shared by their callbacks and the
// review-list row texts, which are plain functions so they are tested without a window.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "qdio.h"
#include "toolkit.h"

namespace qdio::module {
struct Setting;
}

// Room for one review row; the longest row is well under it.
constexpr std::size_t kReviewRowSize = 128;

// One setting a port has on a per-port configuration panel (port or register): the
// control that edits it, the per-port cache that holds it, its column in the review
// rows and the text it shows there. The settings the panel's driver call reads and
// sends together (qdio_getPortParameters and qdio_configPort, say) have no functions
// of their own; a further one brings the driver functions that read and send it.
struct PortSetting {
    ControlRequirement editor;
    ViInt16* values;  // [kPortCount]
    int column;       // where its text starts in a review row, in pixels from the left
    // The row of the module's settings that fills the editor (a ring) and names the
    // values in the column; nullptr when `text` names them.
    const qdio::module::Setting* choices;
    std::string (*text)(int port);
    ViStatus (*query)(ViSession vi, ViInt16 port, ViInt16* value);
    ViStatus (*send)(ViSession vi, ViInt16 port, ViInt16 value);
};
// A control the code uses, named as in the panel file.
#define QD_CONTROL(control, kinds) \
    ControlRequirement { control, #control, kinds }

// A panel's settings in the order of its review row's columns.
struct PortSettings {
    const PortSetting* rows;
    std::size_t count;
    template <std::size_t N>
    constexpr PortSettings(const PortSetting (&table)[N]) : rows(table), count(N)
    {
    }
    const PortSetting* begin() const { return rows; }
    const PortSetting* end() const { return rows + count; }
};
// The review row of `port` from its entries of the caches: the port number, then
// each setting's text from its column; "" for a port out of range.
void formatSettingsRow(char* row, std::size_t size, int port, PortSettings settings);
// Fills the rings of the settings that have choices.
void fillSettingRings(int panel, PortSettings settings);
// Sets every editor from port's entries of the caches, or stores every editor's
// value in them.
void setEditors(int panel, int port, PortSettings settings);
void storeEditors(int panel, int port, PortSettings settings);
// Reads (sends) port's further settings, those with driver functions of their own;
// false at the first that fails, after reportCall has shown failureText.
bool queryFurtherSettings(int port, PortSettings settings, const char* failureText);
bool sendFurtherSettings(int port, PortSettings settings, const char* failureText);
// The controls a panel's code uses: its editors and the others listed.
template <std::size_t N>
std::vector<ControlRequirement> panelControls(PortSettings settings, const ControlRequirement (&others)[N])
{
    std::vector<ControlRequirement> controls(others, others + N);
    for (const PortSetting& setting : settings) controls.push_back(setting.editor);
    return controls;
}

// Review row of the port configuration panel from port's entries of the per-port
// caches: port, direction, clock, source, polarity, and any further setting's column.
void formatPortRow(char* row, std::size_t size, int port);
// The controls the port configuration panel's code uses: its editors, one a
// setting, and the review list, port selector and commands.
std::vector<ControlRequirement> configPortControls();
// Review row of the register configuration panel from the caches: port, source, polarity.
void formatRegisterRow(char* row, std::size_t size, int port);
std::vector<ControlRequirement> configRegisterControls();
// Polarity column of both review lists: "   -  " when the source takes no polarity,
// otherwise "Normal" for 0 and "Inverted" for anything else.
const char* clockPolarityText(int source, int polarity);
// "Input" for 0, "Output" for 1, "" for anything else.
const char* portDirectionText(int direction);

// The port and register clocks take a polarity only from an event source: Immediate (0)
// and None (3) have none, so the polarity control is dimmed for them.
bool polarityUnusedForSource(int source);

// Fills a ring with every value of a setting, each named as a person reads it.
void fillSettingRing(int panel, int control, const qdio::module::Setting& setting);
// Fills a ring with the numbers first..last, labelled "<prefix> n".
void fillNumberRing(int panel, int control, const char* prefix, int first, int last);

// Shows a freshly filled configuration panel and dims the panel it was opened from.
void showConfigChild(int child, int parent);
// Discards a configuration panel and gives its parent back its input.
void closeConfigChild(int child, int parent);
