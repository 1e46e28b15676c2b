// Symbolic names of VISA statuses and attributes, for traces and reports.
#pragma once

#include <string>

#include "vitypes.h"

namespace visa {

// "VI_ERROR_TMO", or nullptr for a status this table does not know.
const char* statusName(ViStatus status);

// "VI_ERROR_TMO (0xBFFF0015)"; a status without a name is the hex alone.
std::string statusText(ViStatus status);

// How an attribute's value is stored (viGetAttribute writes exactly this width).
enum class AttributeType { UInt8, Boolean, Int16, UInt16, Hex16, UInt32, Version, Text };

struct AttributeInfo {
    ViAttr attribute;
    const char* name;
    AttributeType type;
};

// The row of `attribute`, or nullptr for one this table does not know.
const AttributeInfo* attributeInfo(ViAttr attribute);

}  // namespace visa
