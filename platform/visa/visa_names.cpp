// SPDX-License-Identifier: MIT
#include "visa_names.h"

#include <cstdio>
#include <iterator>

#include "viconstants.h"

namespace visa {
namespace {

// Each status once: its value, its name and the text viStatusDesc gives (nullptr
// where a VISA library gives none of its own and answers "unknown").
struct StatusRow {
    // The key of the row. Both lookups compare it for exact equality, so a code with no row is
    // simply unknown, even when it lies close to a listed one.
    ViStatus status;
    // The macro's spelling as a string literal, so it lives as long as the program and callers can
    // keep the pointer.
    const char* name;
    const char* description;
};

// `name` is used twice on purpose: alone it expands to the numeric status, while `#name` keeps the
// spelling, because an operand of # is not macro-expanded. VI_ERROR_INV_MECH thus gives 0xBFFF0027
// and "VI_ERROR_INV_MECH". Passing the name through another macro first would expand it too early,
// and the string would hold the cast expression instead of the name.
#define QD_STATUS_ROW(name, description) \
    {                                    \
        name, #name, description         \
    }
// statusName and statusDescription both scan this table from the top, so a status added here is
// known to both. Order matters only between rows of equal value, where the later one can never be
// found. The rows need no sorting.
const StatusRow kStatuses[] = {
    QD_STATUS_ROW(VI_SUCCESS, "Operation completed successfully."),
    QD_STATUS_ROW(VI_SUCCESS_TERM_CHAR, "The specified termination character was read."),
    QD_STATUS_ROW(VI_SUCCESS_MAX_CNT,
                  "The number of bytes transferred is equal to the requested input count. "
                  "More data may be available."),
    QD_STATUS_ROW(VI_WARN_UNKNOWN_STATUS, "The status code passed to the operation could not be interpreted."),
    QD_STATUS_ROW(VI_ERROR_SYSTEM_ERROR, "Unknown system error (miscellaneous error)."),
    QD_STATUS_ROW(VI_ERROR_INV_OBJECT, "The given session or object reference is invalid."),
    QD_STATUS_ROW(VI_ERROR_INV_EXPR, "Invalid expression specified for search."),
    QD_STATUS_ROW(VI_ERROR_RSRC_NFOUND,
                  "Insufficient location information or the requested device or "
                  "resource is not present in the system."),
    QD_STATUS_ROW(VI_ERROR_INV_RSRC_NAME, "Invalid resource reference specified. Parsing error."),
    QD_STATUS_ROW(VI_ERROR_TMO, "Timeout expired before operation completed."),
    QD_STATUS_ROW(VI_ERROR_CLOSING_FAILED,
                  "The VISA driver failed to properly close the session or object "
                  "reference. This might be due to an error freeing internal or OS "
                  "resources, a failed network connection, or a lower-level driver or OS "
                  "error."),
    QD_STATUS_ROW(VI_ERROR_NSUP_ATTR,
                  "The specified attribute is not defined or supported by the referenced "
                  "object."),
    QD_STATUS_ROW(VI_ERROR_IO, "Could not perform operation because of I/O error."),
    QD_STATUS_ROW(VI_ERROR_INV_SPACE, "Invalid address space specified."),
    QD_STATUS_ROW(VI_ERROR_NSUP_OFFSET, "Specified offset is not accessible from this hardware."),
    QD_STATUS_ROW(VI_ERROR_NSUP_OPER, "The given session or object reference does not support this operation."),
    QD_STATUS_ROW(VI_ERROR_USER_BUF,
                  "A specified user buffer is not valid or cannot be accessed for the "
                  "required size."),
    QD_STATUS_ROW(VI_ERROR_LIBRARY_NFOUND, nullptr),
    QD_STATUS_ROW(VI_SUCCESS_EVENT_EN,
                  "Specified event is already enabled for at least one of the specified mechanisms."),
    QD_STATUS_ROW(VI_SUCCESS_EVENT_DIS,
                  "Specified event is already disabled for at least one of the specified mechanisms."),
    QD_STATUS_ROW(VI_SUCCESS_QUEUE_EMPTY, "Operation completed successfully, but queue was already empty."),
    QD_STATUS_ROW(VI_SUCCESS_QUEUE_NEMPTY,
                  "Wait terminated successfully on receipt of an event notification. There is "
                  "at least one more event object of the requested type(s) available for this "
                  "session."),
    QD_STATUS_ROW(VI_SUCCESS_NESTED_SHARED,
                  "Operation completed successfully, and this session has nested shared locks."),
    QD_STATUS_ROW(VI_SUCCESS_NESTED_EXCLUSIVE,
                  "Operation completed successfully, and this session has nested exclusive locks."),
    QD_STATUS_ROW(VI_ERROR_RSRC_LOCKED,
                  "Specified type of lock cannot be obtained, or specified operation cannot be "
                  "performed, because the resource is locked."),
    QD_STATUS_ROW(VI_ERROR_INV_ACC_MODE, "Invalid access mode."),
    QD_STATUS_ROW(VI_ERROR_NSUP_ATTR_STATE,
                  "The specified state of the attribute is not valid, or is not supported as "
                  "defined by the object."),
    QD_STATUS_ROW(VI_ERROR_ATTR_READONLY, "The specified attribute is read-only."),
    QD_STATUS_ROW(VI_ERROR_INV_LOCK_TYPE, "The specified type of lock is not supported by this resource."),
    QD_STATUS_ROW(VI_ERROR_INV_ACCESS_KEY,
                  "The access key to the resource associated with the specified session is invalid."),
    QD_STATUS_ROW(VI_ERROR_INV_EVENT, "Specified event type is not supported by the resource."),
    QD_STATUS_ROW(VI_ERROR_INV_MECH, "Invalid mechanism specified."),
    QD_STATUS_ROW(VI_ERROR_HNDLR_NINSTALLED, "A handler was not installed."),
    QD_STATUS_ROW(VI_ERROR_NENABLED,
                  "You must be enabled for events of the specified type in order to receive them."),
    QD_STATUS_ROW(VI_ERROR_BERR, "Bus error occurred during transfer."),
    QD_STATUS_ROW(VI_ERROR_NSUP_ALIGN_OFFSET,
                  "The specified offset is not properly aligned for the access width of the "
                  "operation."),
    QD_STATUS_ROW(VI_ERROR_INV_PROT, "The protocol specified is invalid."),
    QD_STATUS_ROW(VI_ERROR_ALLOC, "Insufficient system resources to perform necessary memory allocation."),
    QD_STATUS_ROW(VI_ERROR_CONN_LOST, "The connection for the given session has been lost."),
    QD_STATUS_ROW(VI_ERROR_NPERMISSION,
                  "Access to the resource or remote machine is denied. This is due to lack of sufficient privileges "
                  "for the current user or machine"),
    QD_STATUS_ROW(VI_ERROR_SESN_NLOCKED, "The current session did not have a lock on the resource."),
};
#undef QD_STATUS_ROW

// Read-only: what the resource is, and what the library is; a session's own
// settings (timeout, termination, increments, queue length) are writable.
#define QD_ATTRIBUTE_ROW(name, type, access, states)     \
    {                                                    \
        name, #name, AttributeType::type, access, states \
    }
// Named so that a row reads as a word instead of a bare true or false; the flag is true for
// read-only.
constexpr bool kReadOnly = true, kWritable = false;
// The type chosen for a row is more than a label: attributeWidth turns it into a byte count, so it
// has to match the width of the attribute's C type. Hex16 and UInt16 have the same width and
// remain separate types. The last column is prose for people; nothing in these functions checks a
// value against it.
const AttributeInfo kAttributes[] = {
    QD_ATTRIBUTE_ROW(VI_ATTR_RSRC_NAME, Text, kReadOnly, "the resource's name"),
    QD_ATTRIBUTE_ROW(VI_ATTR_TMO_VALUE, UInt32, kWritable, "0 to 0xFFFFFFFF ms, VI_TMO_INFINITE"),
    QD_ATTRIBUTE_ROW(VI_ATTR_TERMCHAR, UInt8, kWritable, "0 to 0xFF"),
    QD_ATTRIBUTE_ROW(VI_ATTR_TERMCHAR_EN, Boolean, kWritable, "VI_TRUE, VI_FALSE"),
    QD_ATTRIBUTE_ROW(VI_ATTR_VXI_LA, Int16, kReadOnly, "0 to 511"),
    QD_ATTRIBUTE_ROW(VI_ATTR_MANF_ID, Hex16, kReadOnly, "0 to 0xFFF"),
    QD_ATTRIBUTE_ROW(VI_ATTR_MODEL_CODE, Hex16, kReadOnly, "0 to 0xFFFF"),
    QD_ATTRIBUTE_ROW(VI_ATTR_SLOT, Int16, kReadOnly, "0 to 18, -1 unknown"),
    QD_ATTRIBUTE_ROW(VI_ATTR_INTF_NUM, UInt16, kReadOnly, "0 to 0xFFFF"),
    QD_ATTRIBUTE_ROW(VI_ATTR_RSRC_IMPL_VERSION, Version, kReadOnly, "major.minor.sub-minor"),
    QD_ATTRIBUTE_ROW(VI_ATTR_RSRC_SPEC_VERSION, Version, kReadOnly, "major.minor.sub-minor"),
    QD_ATTRIBUTE_ROW(VI_ATTR_RSRC_MANF_NAME, Text, kReadOnly, "the library maker's name"),
    QD_ATTRIBUTE_ROW(VI_ATTR_RSRC_MANF_ID, Hex16, kReadOnly, "0 to 0x3FFF"),
    QD_ATTRIBUTE_ROW(VI_ATTR_RSRC_CLASS, Text, kReadOnly, "\"INSTR\""),
    QD_ATTRIBUTE_ROW(VI_ATTR_RSRC_LOCK_STATE, UInt32, kReadOnly, "VI_NO_LOCK, VI_EXCLUSIVE_LOCK, VI_SHARED_LOCK"),
    QD_ATTRIBUTE_ROW(VI_ATTR_MAX_QUEUE_LENGTH, UInt32, kWritable, "1 to 0xFFFFFFFF, before events are enabled"),
    QD_ATTRIBUTE_ROW(VI_ATTR_SEND_END_EN, Boolean, kWritable, "VI_TRUE, VI_FALSE"),
    QD_ATTRIBUTE_ROW(VI_ATTR_IO_PROT, UInt16, kWritable, "VI_PROT_NORMAL"),
    QD_ATTRIBUTE_ROW(VI_ATTR_DMA_ALLOW_EN, Boolean, kWritable, "VI_TRUE, VI_FALSE"),
    QD_ATTRIBUTE_ROW(VI_ATTR_SRC_INCREMENT, UInt32, kWritable, "0 (fixed offset), 1"),
    QD_ATTRIBUTE_ROW(VI_ATTR_DEST_INCREMENT, UInt32, kWritable, "0 (fixed offset), 1"),
    QD_ATTRIBUTE_ROW(VI_ATTR_CMDR_LA, Int16, kReadOnly, "0 to 255, -1 none"),
    QD_ATTRIBUTE_ROW(VI_ATTR_VXI_DEV_CLASS, UInt16, kReadOnly, "VI_VXI_CLASS_MESSAGE, ..."),
    QD_ATTRIBUTE_ROW(VI_ATTR_MAINFRAME_LA, Int16, kReadOnly, "0 to 255, -1 unknown"),
    QD_ATTRIBUTE_ROW(VI_ATTR_MANF_NAME, Text, kReadOnly, "the instrument maker's name"),
    QD_ATTRIBUTE_ROW(VI_ATTR_MODEL_NAME, Text, kReadOnly, "the instrument's model name"),
    QD_ATTRIBUTE_ROW(VI_ATTR_INTF_TYPE, UInt16, kReadOnly, "VI_INTF_VXI, VI_INTF_GPIB_VXI"),
    QD_ATTRIBUTE_ROW(VI_ATTR_4882_COMPLIANT, Boolean, kReadOnly, "VI_TRUE, VI_FALSE"),
    QD_ATTRIBUTE_ROW(VI_ATTR_EVENT_TYPE, UInt32, kReadOnly, "the event's type"),
};
#undef QD_ATTRIBUTE_ROW

}  // namespace

// Gives the macro name of a status, or nullptr when no row has that value, so the result needs a
// check before it is used as a string.
const char* statusName(ViStatus status)
{
    // VI_ERROR_INV_SESSION shares the value of VI_ERROR_INV_OBJECT: the first row wins.
    for (const StatusRow& row : kStatuses)
        if (row.status == status) return row.name;
    return nullptr;
}

// nullptr has two meanings here: the status has no row, or its row has no text, as with
// VI_ERROR_LIBRARY_NFOUND. A caller that must tell them apart can ask statusName, which still
// returns a name in the second case.
const char* statusDescription(ViStatus status)
{
    // The scan stops at the first matching row even if its description is nullptr; it does not go
    // on to look for a row with a text.
    for (const StatusRow& row : kStatuses)
        if (row.status == status) return row.description;
    return nullptr;
}

// Works for every status, listed or not: VI_ERROR_BERR gives "VI_ERROR_BERR (0xBFFF0038)", while a
// value without a row gives the hexadecimal code alone.
std::string statusText(ViStatus status)
{
    // The text takes 11 bytes: "0x", eight digits and the terminating zero.
    char code[16];
    // %X expects an unsigned int. The cast also turns a negative error status into its 32-bit
    // pattern, the form in which the constants are written.
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(status));
    const char* name = statusName(status);
    // Both branches become a std::string, so the local buffer is copied before it goes out of
    // scope.
    return name ? std::string(name) + " (" + code + ")" : code;
}

// Bytes a value of this type occupies in the caller's memory. Together with attributeInfo it sizes
// an attribute: VI_ATTR_IO_PROT has a UInt16 row, which gives the two bytes of a ViUInt16.
unsigned attributeWidth(AttributeType type)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when a type is added.
    switch (type) {
    case AttributeType::UInt8: return sizeof(ViUInt8);
    case AttributeType::Boolean: return sizeof(ViBoolean);
    case AttributeType::Int16: return sizeof(ViInt16);
    // Shares the return below, since hexadecimal display does not change the size.
    case AttributeType::UInt16:
    case AttributeType::Hex16: return sizeof(ViUInt16);
    // A version is a single 32-bit number, so it is as wide as a plain UInt32.
    case AttributeType::UInt32:
    case AttributeType::Version: return sizeof(ViUInt32);
    // The full size of a text buffer, not the length of the text in it.
    case AttributeType::Text: return VI_FIND_BUFLEN;
    }
    // Reached only by a value that matches no case above; 0 then means that the width is unknown.
    return 0;
}

// Hands out the static array itself with its number of rows (std::size counts elements, not
// bytes), in the order written above.
AttributeTable attributeTable() { return {kAttributes, std::size(kAttributes)}; }

// Returns the address of the table's own row, valid for the whole run and not to be freed.
const AttributeInfo* attributeInfo(ViAttr attribute)
{
    for (const AttributeInfo& row : kAttributes)
        if (row.attribute == attribute) return &row;
    // An attribute without a row is an ordinary outcome, so callers must test for nullptr before
    // reading the type or the access flag.
    return nullptr;
}

}  // namespace visa
