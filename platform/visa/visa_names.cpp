#include "visa_names.h"

namespace visa {
namespace {

struct StatusName {
    ViStatus status;
    const char* name;
};

#define QD_STATUS_ROW(name) {name, #name}
const StatusName kStatusNames[] = {
    QD_STATUS_ROW(VI_SUCCESS),
    QD_STATUS_ROW(VI_SUCCESS_TERM_CHAR),
    QD_STATUS_ROW(VI_SUCCESS_MAX_CNT),
    QD_STATUS_ROW(VI_WARN_UNKNOWN_STATUS),
    QD_STATUS_ROW(VI_ERROR_SYSTEM_ERROR),
    QD_STATUS_ROW(VI_ERROR_INV_OBJECT),
    QD_STATUS_ROW(VI_ERROR_INV_EXPR),
    QD_STATUS_ROW(VI_ERROR_RSRC_NFOUND),
    QD_STATUS_ROW(VI_ERROR_INV_RSRC_NAME),
    QD_STATUS_ROW(VI_ERROR_TMO),
    QD_STATUS_ROW(VI_ERROR_CLOSING_FAILED),
    QD_STATUS_ROW(VI_ERROR_NSUP_ATTR),
    QD_STATUS_ROW(VI_ERROR_IO),
    QD_STATUS_ROW(VI_ERROR_INV_SPACE),
    QD_STATUS_ROW(VI_ERROR_NSUP_OFFSET),
    QD_STATUS_ROW(VI_ERROR_NSUP_OPER),
    QD_STATUS_ROW(VI_ERROR_USER_BUF),
    QD_STATUS_ROW(VI_ERROR_LIBRARY_NFOUND),
};
#undef QD_STATUS_ROW

#define QD_ATTRIBUTE_ROW(name, type) {name, #name, AttributeType::type}
const AttributeInfo kAttributes[] = {
    QD_ATTRIBUTE_ROW(VI_ATTR_RSRC_NAME, Text),
    QD_ATTRIBUTE_ROW(VI_ATTR_TMO_VALUE, UInt32),
    QD_ATTRIBUTE_ROW(VI_ATTR_TERMCHAR, UInt8),
    QD_ATTRIBUTE_ROW(VI_ATTR_TERMCHAR_EN, Boolean),
    QD_ATTRIBUTE_ROW(VI_ATTR_VXI_LA, Int16),
    QD_ATTRIBUTE_ROW(VI_ATTR_MANF_ID, Hex16),
    QD_ATTRIBUTE_ROW(VI_ATTR_MODEL_CODE, Hex16),
    QD_ATTRIBUTE_ROW(VI_ATTR_SLOT, Int16),
    QD_ATTRIBUTE_ROW(VI_ATTR_INTF_NUM, UInt16),
    QD_ATTRIBUTE_ROW(VI_ATTR_RSRC_IMPL_VERSION, Version),
    QD_ATTRIBUTE_ROW(VI_ATTR_RSRC_SPEC_VERSION, Version),
    QD_ATTRIBUTE_ROW(VI_ATTR_RSRC_MANF_NAME, Text),
    QD_ATTRIBUTE_ROW(VI_ATTR_RSRC_MANF_ID, Hex16),
};
#undef QD_ATTRIBUTE_ROW

}  // namespace

const char* statusName(ViStatus status)
{
    // VI_ERROR_INV_SESSION shares the value of VI_ERROR_INV_OBJECT: the first row wins.
    for (const StatusName& row : kStatusNames)
        if (row.status == status) return row.name;
    return nullptr;
}

const AttributeInfo* attributeInfo(ViAttr attribute)
{
    for (const AttributeInfo& row : kAttributes)
        if (row.attribute == attribute) return &row;
    return nullptr;
}

}  // namespace visa
