// The Trace panel's formatting, as plain functions.
#pragma once

#include <string>
#include <vector>

#include "trace.h"

// The row as a list box label: sequence, start, duration, thread, session, repeats,
// status and call in columns.
std::string traceRowLabel(const visa::TraceRow& row);

// A buffer as escaped text, a line after each newline byte.
std::vector<std::string> bufferTextLines(const std::string& buffer);

// A buffer as "OFFS  HH HH ...  text" lines of 16 bytes.
std::vector<std::string> bufferHexLines(const std::string& buffer);
