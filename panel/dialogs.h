// SPDX-License-Identifier: MIT
// Connection, About, direct I/O and status panels: helpers shared by their callbacks,
// and the texts they build, as plain functions so they are tested without a window.
#pragma once

#include <cstddef>

#include "qdio.h"

// Loads a child panel of the main panel, styled and centred like every child panel.
// Returns the handle, negative when the panel cannot be loaded.
int loadMainChild(int panelId);
// Discards a child panel of the main panel and gives the main panel its input back.
void closeMainChild(int* panelHandle);

// Row of the connection panel's module list: slot at 25 pixels, address at 125; the
// module connected now is marked at 5.
void formatModuleRow(char* row, std::size_t size, int slot, int logicalAddress, bool connected = false);

// Line of the direct I/O error box: "<number>, " and the message up to its first newline.
void formatErrorLine(char* line, std::size_t size, ViInt32 number, const char* message);
// The error box holds at most this many lines.
constexpr int kMaxErrorLines = 100;

// A register bit's indicator colour (24-bit RGB).
constexpr int kBitSetColor = 0x008000;
constexpr int kBitClearColor = 0xFF0000;
constexpr int bitColor(ViInt32 value, int bit) { return (value >> bit) & 1 ? kBitSetColor : kBitClearColor; }

// The About panel's OK command: closes the panel like a click on it.
int AboutClose(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
