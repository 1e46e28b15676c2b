/* VISA scalar types and the status, attribute and constant values the
 * driver and its users need, with the widths of the 64-bit Linux ABI.
 * Plain C: included by qdio.h, which C programs use. */
#ifndef QD_VITYPES_H
#define QD_VITYPES_H

#include <stdint.h>

typedef int32_t ViStatus;
typedef int32_t ViInt32;
typedef uint32_t ViUInt32;
typedef int16_t ViInt16;
typedef uint16_t ViUInt16;
typedef int8_t ViInt8;
typedef uint8_t ViUInt8;
typedef uint16_t ViBoolean;
typedef char ViChar;
typedef unsigned char ViByte;
typedef double ViReal64;

typedef ViUInt32 ViObject;
typedef ViObject ViSession;
typedef ViObject ViFindList;
typedef ViUInt32 ViAttr;
typedef ViUInt32 ViAccessMode;
typedef uint64_t ViAttrState;
typedef uint64_t ViBusAddress;
typedef uint64_t ViBusSize;

#define VI_NULL 0
#define VI_FALSE 0
#define VI_TRUE 1
#define VI_FIND_BUFLEN 256

#define VI_SUCCESS ((ViStatus)0)
#define VI_SUCCESS_TERM_CHAR ((ViStatus)0x3FFF0005)
#define VI_SUCCESS_MAX_CNT ((ViStatus)0x3FFF0006)
#define VI_WARN_UNKNOWN_STATUS ((ViStatus)0x3FFF0085)

#define VI_ERROR_SYSTEM_ERROR ((ViStatus)0xBFFF0000u)
#define VI_ERROR_INV_OBJECT ((ViStatus)0xBFFF000Eu)
#define VI_ERROR_INV_SESSION ((ViStatus)0xBFFF000Eu)
#define VI_ERROR_INV_EXPR ((ViStatus)0xBFFF0010u)
#define VI_ERROR_RSRC_NFOUND ((ViStatus)0xBFFF0011u)
#define VI_ERROR_INV_RSRC_NAME ((ViStatus)0xBFFF0012u)
#define VI_ERROR_TMO ((ViStatus)0xBFFF0015u)
#define VI_ERROR_CLOSING_FAILED ((ViStatus)0xBFFF0016u)
#define VI_ERROR_NSUP_ATTR ((ViStatus)0xBFFF001Du)
#define VI_ERROR_IO ((ViStatus)0xBFFF003Eu)
#define VI_ERROR_INV_SPACE ((ViStatus)0xBFFF004Eu)
#define VI_ERROR_NSUP_OFFSET ((ViStatus)0xBFFF0054u)
#define VI_ERROR_NSUP_OPER ((ViStatus)0xBFFF0067u)
#define VI_ERROR_USER_BUF ((ViStatus)0xBFFF0071u)
#define VI_ERROR_LIBRARY_NFOUND ((ViStatus)0xBFFF009Eu)

/* Instrument-driver parameter errors: argument n (counted from 1) is wrong. */
#define VI_ERROR_PARAMETER1 ((ViStatus)0xBFFC0001u)
#define VI_ERROR_PARAMETER2 ((ViStatus)0xBFFC0002u)
#define VI_ERROR_PARAMETER3 ((ViStatus)0xBFFC0003u)
#define VI_ERROR_PARAMETER4 ((ViStatus)0xBFFC0004u)
#define VI_ERROR_PARAMETER5 ((ViStatus)0xBFFC0005u)
#define VI_ERROR_PARAMETER6 ((ViStatus)0xBFFC0006u)
#define VI_ERROR_PARAMETER7 ((ViStatus)0xBFFC0007u)
#define VI_ERROR_PARAMETER8 ((ViStatus)0xBFFC0008u)

#define VI_ATTR_RSRC_NAME ((ViAttr)0xBFFF0002u)
#define VI_ATTR_TMO_VALUE ((ViAttr)0x3FFF001Au)
#define VI_ATTR_TERMCHAR ((ViAttr)0x3FFF0018u)
#define VI_ATTR_TERMCHAR_EN ((ViAttr)0x3FFF0038u)
#define VI_ATTR_VXI_LA ((ViAttr)0x3FFF00D5u)
#define VI_ATTR_MANF_ID ((ViAttr)0x3FFF00D9u)
#define VI_ATTR_MODEL_CODE ((ViAttr)0x3FFF00DFu)
#define VI_ATTR_SLOT ((ViAttr)0x3FFF00E8u)
#define VI_ATTR_INTF_NUM ((ViAttr)0x3FFF0176u)
/* Of the resource manager: the VISA implementation itself. */
#define VI_ATTR_RSRC_IMPL_VERSION ((ViAttr)0x3FFF0003u)
#define VI_ATTR_RSRC_SPEC_VERSION ((ViAttr)0x3FFF0170u)
#define VI_ATTR_RSRC_MANF_NAME ((ViAttr)0xBFFF0174u)
#define VI_ATTR_RSRC_MANF_ID ((ViAttr)0x3FFF0175u)

#define VI_TMO_INFINITE 0xFFFFFFFFu
#define VI_A16_SPACE 1

#endif
