// SPDX-License-Identifier: MIT
// Messages of the module's settings, composed from their rows.
#include "keywords.h"

namespace qdio::keywords {

// For kClockSource, port 2 and value 1 this gives "OUT:CLOC:SOUR 2 TTLT". A value outside the
// setting leaves nothing after the last space, so check it with invalidValue first.
std::string setUnit(const Setting& setting, int port, int value)
{
    return module::sentHeader(setting) + " " + std::to_string(port) + " " + module::sentValue(setting, value);
}

std::string setUnit(const Setting& setting, int value)
{
    return module::sentHeader(setting) + " " + module::sentValue(setting, value);
}

std::string queryOf(const Setting& setting, int port)
{
    return module::sentHeader(setting) + "? " + std::to_string(port);
}

std::string queryOf(const Setting& setting) { return module::sentHeader(setting) + "?"; }

// After ';' the leading ':' makes SCPI read the second header from the root of the command tree,
// not from the first unit's node.
std::string join(const std::string& first, const std::string& second) { return first + ";:" + second; }

ViStatus invalidValue(const Setting& setting, int value, ViStatus errorStatus)
{
    return qdio_invalidIntegerRange(value, setting.first, setting.last, errorStatus);
}

ViStatus queryKeyword(ViSession vi, const std::string& query, const Setting& setting, int* value)
{
    char reply[kReplyCapacity];
    const ViStatus status = queryStep(vi, query.c_str(), reply);
    if (status < VI_SUCCESS) return status;
    const int found = module::valueOfReply(setting, reply);
    // valueOfReply gives -1 for no match, while 0 is a real value, so only negatives are refused.
    if (found < 0) return QDIO_ERROR_INVALID_RESPONSE;
    *value = found;
    return VI_SUCCESS;
}

}  // namespace qdio::keywords
