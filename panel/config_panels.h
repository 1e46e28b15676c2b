// SPDX-License-Identifier: MIT
// Configuration hub and its four panels: helpers shared by their callbacks and the
// review-list row texts, which are plain functions so they are tested without a window.
#pragma once

#include <cstddef>
#include <vector>

#include "toolkit.h"

namespace qdio::module {
struct Setting;
}

// Room for one review row; the longest row is well under it.
constexpr std::size_t kReviewRowSize = 128;

// Review row of the port configuration panel from port's entries of the per-port
// caches: port, direction, clock, source, polarity, and any further setting's column.
void formatPortRow(char* row, std::size_t size, int port);
// The controls the port configuration panel's code uses: its editors, one a
// setting, and the review list, port selector and commands.
std::vector<ControlRequirement> configPortControls();
// Review row of the register configuration panel: port, source, polarity.
void formatRegisterRow(char* row, std::size_t size, int port, int source, int polarity);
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
