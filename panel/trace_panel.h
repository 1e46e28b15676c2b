// SPDX-License-Identifier: MIT
// The Trace panel's formatting, as plain functions.
#pragma once

#include <string>
#include <vector>

#include "trace.h"

// The Trace table's columns: sequence, start, duration, thread, session, repeats,
// status and call; the text of one of them for a row.
constexpr int kTraceColumnCount = 8;
std::string traceCellText(const visa::TraceRow& row, int column);

// A buffer as escaped text, a line after each newline byte.
std::vector<std::string> bufferTextLines(const std::string& buffer);

// A buffer as "OFFS  HH HH ...  text" lines of 16 bytes.
std::vector<std::string> bufferHexLines(const std::string& buffer);
