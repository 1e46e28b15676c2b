// SPDX-License-Identifier: MIT
/* Stand-in for a VISA library's visa.h, written for the header tests from the
 * definitions VPP-4.3.2 publishes (64-bit Linux): its own types, a few of its
 * operations, and values both beside and beyond the ones qdio.h's type header
 * defines. Every value is defined unconditionally, as a library's header does. */
#ifndef __VISA_HEADER__
#define __VISA_HEADER__

#include "visatype.h"

#if defined(__cplusplus)
extern "C" {
#endif

#if defined(_VISA_ENV_IS_64_BIT)
// Declares, with C linkage, the VISA types, operations and constants that client code compiles
// against; nothing is implemented here. The basic types and the calling convention macros come
// from visatype.h. Attribute values, bus addresses and bus sizes change width together with
// _VISA_ENV_IS_64_BIT, which alters the prototypes using them, so code linked together must agree
// on that macro.
typedef ViUInt64 ViAttrState;
typedef ViUInt64 ViBusAddress;
typedef ViUInt64 ViBusSize;
#else
typedef ViUInt32 ViAttrState;
typedef ViUInt32 ViBusAddress;
typedef ViUInt32 ViBusSize;
#endif
typedef ViAttrState _VI_PTR ViPAttrState;
typedef ViBusAddress _VI_PTR ViPBusAddress;
// A find list is an object handle like a session, so viClose accepts it.
typedef ViObject ViFindList;
typedef ViFindList _VI_PTR ViPFindList;
typedef ViUInt32 ViAccessMode;
typedef ViAccessMode _VI_PTR ViPAccessMode;
typedef ViUInt32 ViEventType;
typedef ViObject ViEvent;
typedef ViEvent _VI_PTR ViPEvent;
typedef ViString ViKeyId;
typedef ViConstString ViConstKeyId;

ViStatus _VI_FUNC viOpenDefaultRM(ViPSession vi);
ViStatus _VI_FUNC viFindRsrc(ViSession sesn, ViConstString expr, ViPFindList vi, ViPUInt32 retCnt,
                             ViChar _VI_FAR desc[]);
ViStatus _VI_FUNC viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout, ViPSession vi);
ViStatus _VI_FUNC viClose(ViObject vi);
// The untyped pointer hides the width written: the caller's variable must have the attribute's own
// type, whereas viSetAttribute takes its value widened to ViAttrState.
ViStatus _VI_FUNC viGetAttribute(ViObject vi, ViAttr attrName, void _VI_PTR attrValue);
ViStatus _VI_FUNC viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue);
ViStatus _VI_FUNC viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt);
ViStatus _VI_FUNC viRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt);
ViStatus _VI_FUNC viIn16(ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt16 val16);
ViStatus _VI_FUNC viOut8(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt8 val8);
ViStatus _VI_FUNC viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout, ViConstKeyId requestedKey,
                         ViChar _VI_FAR accessKey[]);

#define VI_FIND_BUFLEN (256)
#define VI_A16_SPACE (1)
#define VI_A24_SPACE (2)
#define VI_TMO_INFINITE (0xFFFFFFFFUL)
#define VI_TMO_IMMEDIATE (0L)
#define VI_EXCLUSIVE_LOCK (1)

// The two text attributes, this and VI_ATTR_RSRC_MANF_NAME, have bit 31 set (0xBFFF...); the
// numeric ones start with 0x3FFF.
#define VI_ATTR_RSRC_NAME (0xBFFF0002UL)
#define VI_ATTR_RSRC_IMPL_VERSION (0x3FFF0003UL)
#define VI_ATTR_TERMCHAR (0x3FFF0018UL)
#define VI_ATTR_TMO_VALUE (0x3FFF001AUL)
#define VI_ATTR_TERMCHAR_EN (0x3FFF0038UL)
#define VI_ATTR_VXI_LA (0x3FFF00D5UL)
#define VI_ATTR_MANF_ID (0x3FFF00D9UL)
#define VI_ATTR_MODEL_CODE (0x3FFF00DFUL)
#define VI_ATTR_SLOT (0x3FFF00E8UL)
#define VI_ATTR_RSRC_SPEC_VERSION (0x3FFF0170UL)
#define VI_ATTR_RSRC_MANF_NAME (0xBFFF0174UL)
#define VI_ATTR_RSRC_MANF_ID (0x3FFF0175UL)
#define VI_ATTR_INTF_NUM (0x3FFF0176UL)

// Completion codes are positive, so success is tested as status >= VI_SUCCESS, not by equality.
#define VI_SUCCESS_TERM_CHAR (0x3FFF0005L)
#define VI_SUCCESS_MAX_CNT (0x3FFF0006L)
#define VI_WARN_UNKNOWN_STATUS (0x3FFF0085L)
// Adding _VI_ERROR, the lowest 32-bit integer, makes each error negative: VI_ERROR_TMO is
// 0xBFFF0015 as bits, or -1073807339.
#define VI_ERROR_SYSTEM_ERROR (_VI_ERROR + 0x3FFF0000L)
#define VI_ERROR_INV_OBJECT (_VI_ERROR + 0x3FFF000EL)
#define VI_ERROR_RSRC_LOCKED (_VI_ERROR + 0x3FFF000FL)
#define VI_ERROR_INV_EXPR (_VI_ERROR + 0x3FFF0010L)
#define VI_ERROR_RSRC_NFOUND (_VI_ERROR + 0x3FFF0011L)
#define VI_ERROR_INV_RSRC_NAME (_VI_ERROR + 0x3FFF0012L)
#define VI_ERROR_TMO (_VI_ERROR + 0x3FFF0015L)
#define VI_ERROR_CLOSING_FAILED (_VI_ERROR + 0x3FFF0016L)
#define VI_ERROR_NSUP_ATTR (_VI_ERROR + 0x3FFF001DL)
#define VI_ERROR_IO (_VI_ERROR + 0x3FFF003EL)
#define VI_ERROR_INV_SPACE (_VI_ERROR + 0x3FFF004EL)
#define VI_ERROR_NSUP_OFFSET (_VI_ERROR + 0x3FFF0054L)
#define VI_ERROR_NSUP_OPER (_VI_ERROR + 0x3FFF0067L)
#define VI_ERROR_USER_BUF (_VI_ERROR + 0x3FFF0071L)
#define VI_ERROR_LIBRARY_NFOUND (_VI_ERROR + 0x3FFF009EL)
// Same value as VI_ERROR_INV_OBJECT, so the two can't be separate case labels in one switch.
#define VI_ERROR_INV_SESSION (_VI_ERROR + 0x3FFF000EL)

#if defined(__cplusplus)
}
#endif

#endif
