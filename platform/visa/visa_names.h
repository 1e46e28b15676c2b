// SPDX-License-Identifier: MIT
// Symbolic names of VISA statuses and attributes, for traces and reports.
#pragma once

#include <cstddef>
#include <string>

#include "vitypes.h"

namespace visa {

// "VI_ERROR_TMO", or nullptr for a status this table does not know.
const char* statusName(ViStatus status);

// "VI_ERROR_TMO (0xBFFF0015)"; a status without a name is the hex alone.
std::string statusText(ViStatus status);

// The text viStatusDesc gives for `status`, or nullptr for one it does not know.
const char* statusDescription(ViStatus status);

// How an attribute's value is stored (viGetAttribute writes exactly this width).
enum class AttributeType { UInt8, Boolean, Int16, UInt16, Hex16, UInt32, Version, Text };

// The bytes viGetAttribute writes for a value of `type`; a text is up to
// VI_FIND_BUFLEN bytes with its terminating NUL.
unsigned attributeWidth(AttributeType type);

// One descriptor per attribute: what the trace, the remote protocol (which copies
// exactly the value's width, and refuses an attribute without a descriptor), the
// simulated chassis (which refuses to set a read-only one) and the documentation
// read.
struct AttributeInfo {
    ViAttr attribute;
    const char* name;
    AttributeType type;
    bool readOnly;       // viSetAttribute answers VI_ERROR_ATTR_READONLY
    const char* states;  // the values it takes, as the documentation gives them
};

// The descriptor of `attribute`, or nullptr for one this table does not know.
const AttributeInfo* attributeInfo(ViAttr attribute);

// Every descriptor, in the table's order.
struct AttributeTable {
    const AttributeInfo* first;
    std::size_t count;
    const AttributeInfo* begin() const { return first; }
    const AttributeInfo* end() const { return first + count; }
};
AttributeTable attributeTable();

}  // namespace visa
