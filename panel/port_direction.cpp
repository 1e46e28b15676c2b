// SPDX-License-Identifier: MIT
#include "port_direction.h"

#include <cctype>
#include <climits>
#include <cstdio>

#include "qdiopanel.h"

// Sends the direction query for one port and turns the text reply into a number.
// queryPortDirection does the exchange and passes a successful reply to replyToInteger, which
// stops at the first non-digit, so "1\n" gives 1.
int replyToInteger(const char* reply)
{
    const char* next = reply;
    while (std::isspace(static_cast<unsigned char>(*next))) ++next;
    const bool negative = *next == '-';
    if (*next == '-' || *next == '+') ++next;
    long long magnitude = 0;
    constexpr long long limit = static_cast<long long>(INT_MAX) + 1;
    for (; std::isdigit(static_cast<unsigned char>(*next)); ++next) {
        magnitude = magnitude * 10 + (*next - '0');
        // Clamping after each digit keeps the next multiplication by ten within long long, however
        // many digits follow.
        if (magnitude > limit) magnitude = limit;
    }
    if (negative) return static_cast<int>(-magnitude);  // -limit is INT_MIN exactly
    return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

ViStatus queryPortDirection(int port, int* value)
{
    char command[kReplyCapacity];
    char reply[kReplyCapacity] = "";
    std::snprintf(command, sizeof command, "SOUR:DATA:ENAB? %d", port);
    const ViStatus status = qdio_directIO(instrHndl, command, reply);
    // Guarantees a terminator inside the buffer, so the parser's scan cannot run past its end.
    reply[sizeof reply - 1] = '\0';
    // A failed query counts as an input whatever the driver left in the reply.
    *value = status < VI_SUCCESS ? 0 : replyToInteger(reply);
    return status;
}
