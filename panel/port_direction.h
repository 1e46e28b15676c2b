// SPDX-License-Identifier: MIT
// Asking the module which way a port points, as the port refresh and the port data
// commands do: "SOUR:DATA:ENAB? %d" through direct I/O, the reply read as atoi reads it.
#pragma once

#include "qdio.h"

constexpr int kReplyCapacity = 1024;  // what qdio_directIO may write into a reply

// atoi's reading of a reply (leading blanks, a sign, digits; no digits is 0), except
// that a number beyond int's range saturates instead of being undefined.
int replyToInteger(const char* reply);

// The module's direction value of `port` (1 output, 0 input, anything else neither)
// in *value, and the status of the query. After a failed query *value is 0.
ViStatus queryPortDirection(int port, int* value);
