/* SPDX-License-Identifier: MIT */
/* VISA scalar types and the status, attribute and constant values the driver
 * and its users need, for the 64-bit Linux ABI. Plain C: included by qdio.h,
 * which C programs use.
 *
 * A program may include a VISA library's own visa.h (and with it visatype.h)
 * before or after this header. So the scalar types are those of the standard
 * type header, under that header's include guard and written as the standard
 * writes them for 64-bit Linux; every other name is defined only when the
 * library's header has not defined it, and then with the standard's own
 * definition, so that a second definition never differs. */
#ifndef QD_VITYPES_H
#define QD_VITYPES_H

#ifndef __VISATYPE_HEADER__
#define __VISATYPE_HEADER__

#define _VI_FAR
#define _VI_FUNC
#define _VI_FUNCC
#define _VI_FUNCH
#define _VI_SIGNED signed

#define _VI_ERROR (-2147483647L - 1)
#define _VI_PTR _VI_FAR*

#if defined(__LP64__) || defined(_LP64)
#define _VISA_ENV_IS_64_BIT
#endif

#ifndef _VI_INT64_UINT64_DEFINED
/* long long came with C99 and C++11: strict C++98 users stay warning-free. */
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wlong-long"
#endif
typedef unsigned long long ViUInt64;
typedef _VI_SIGNED long long ViInt64;
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
#define _VI_INT64_UINT64_DEFINED
#endif
typedef ViUInt64 _VI_PTR ViPUInt64;
typedef ViUInt64 _VI_PTR ViAUInt64;
typedef ViInt64 _VI_PTR ViPInt64;
typedef ViInt64 _VI_PTR ViAInt64;

#if defined(_VISA_ENV_IS_64_BIT)
typedef unsigned int ViUInt32;
typedef _VI_SIGNED int ViInt32;
#else
typedef unsigned long ViUInt32;
typedef _VI_SIGNED long ViInt32;
#endif
typedef ViUInt32 _VI_PTR ViPUInt32;
typedef ViUInt32 _VI_PTR ViAUInt32;
typedef ViInt32 _VI_PTR ViPInt32;
typedef ViInt32 _VI_PTR ViAInt32;

typedef unsigned short ViUInt16;
typedef ViUInt16 _VI_PTR ViPUInt16;
typedef ViUInt16 _VI_PTR ViAUInt16;
typedef _VI_SIGNED short ViInt16;
typedef ViInt16 _VI_PTR ViPInt16;
typedef ViInt16 _VI_PTR ViAInt16;

typedef unsigned char ViUInt8;
typedef ViUInt8 _VI_PTR ViPUInt8;
typedef ViUInt8 _VI_PTR ViAUInt8;
typedef _VI_SIGNED char ViInt8;
typedef ViInt8 _VI_PTR ViPInt8;
typedef ViInt8 _VI_PTR ViAInt8;

typedef char ViChar;
typedef ViChar _VI_PTR ViPChar;
typedef ViChar _VI_PTR ViAChar;

typedef unsigned char ViByte;
typedef ViByte _VI_PTR ViPByte;
typedef ViByte _VI_PTR ViAByte;

typedef void _VI_PTR ViAddr;
typedef ViAddr _VI_PTR ViPAddr;
typedef ViAddr _VI_PTR ViAAddr;

typedef float ViReal32;
typedef ViReal32 _VI_PTR ViPReal32;
typedef ViReal32 _VI_PTR ViAReal32;

typedef double ViReal64;
typedef ViReal64 _VI_PTR ViPReal64;
typedef ViReal64 _VI_PTR ViAReal64;

typedef ViPByte ViBuf;
typedef const ViByte _VI_PTR ViConstBuf;
typedef ViPByte ViPBuf;
typedef ViPByte _VI_PTR ViABuf;

typedef ViPChar ViString;
typedef const ViChar _VI_PTR ViConstString;
typedef ViPChar ViPString;
typedef ViPChar _VI_PTR ViAString;

typedef ViString ViRsrc;
typedef ViConstString ViConstRsrc;
typedef ViString ViPRsrc;
typedef ViString _VI_PTR ViARsrc;

typedef ViUInt16 ViBoolean;
typedef ViBoolean _VI_PTR ViPBoolean;
typedef ViBoolean _VI_PTR ViABoolean;

typedef ViInt32 ViStatus;
typedef ViStatus _VI_PTR ViPStatus;
typedef ViStatus _VI_PTR ViAStatus;

typedef ViUInt32 ViVersion;
typedef ViVersion _VI_PTR ViPVersion;
typedef ViVersion _VI_PTR ViAVersion;

typedef ViUInt32 ViObject;
typedef ViObject _VI_PTR ViPObject;
typedef ViObject _VI_PTR ViAObject;

typedef ViObject ViSession;
typedef ViSession _VI_PTR ViPSession;
typedef ViSession _VI_PTR ViASession;

typedef ViUInt32 ViAttr;

#define VI_NULL (0)
#define VI_TRUE (1)
#define VI_FALSE (0)
#define VI_SUCCESS (0L)

#endif /* __VISATYPE_HEADER__ */

/* The types the library's visa.h adds; a second, identical typedef is valid C11 and C++. */
#ifndef __VISA_HEADER__
typedef ViObject ViFindList;
typedef ViUInt32 ViAccessMode;
#if defined(_VISA_ENV_IS_64_BIT)
typedef ViUInt64 ViAttrState;
typedef ViUInt64 ViBusAddress;
typedef ViUInt64 ViBusSize;
#else
typedef ViUInt32 ViAttrState;
typedef ViUInt32 ViBusAddress;
typedef ViUInt32 ViBusSize;
#endif
#endif

/* Completion and error codes. */
#ifndef VI_SUCCESS_TERM_CHAR
#define VI_SUCCESS_TERM_CHAR (0x3FFF0005L)
#endif
#ifndef VI_SUCCESS_MAX_CNT
#define VI_SUCCESS_MAX_CNT (0x3FFF0006L)
#endif
#ifndef VI_WARN_UNKNOWN_STATUS
#define VI_WARN_UNKNOWN_STATUS (0x3FFF0085L)
#endif
#ifndef VI_ERROR_SYSTEM_ERROR
#define VI_ERROR_SYSTEM_ERROR (_VI_ERROR + 0x3FFF0000L)
#endif
#ifndef VI_ERROR_INV_OBJECT
#define VI_ERROR_INV_OBJECT (_VI_ERROR + 0x3FFF000EL)
#endif
#ifndef VI_ERROR_INV_SESSION
#define VI_ERROR_INV_SESSION (_VI_ERROR + 0x3FFF000EL)
#endif
#ifndef VI_ERROR_INV_EXPR
#define VI_ERROR_INV_EXPR (_VI_ERROR + 0x3FFF0010L)
#endif
#ifndef VI_ERROR_RSRC_NFOUND
#define VI_ERROR_RSRC_NFOUND (_VI_ERROR + 0x3FFF0011L)
#endif
#ifndef VI_ERROR_INV_RSRC_NAME
#define VI_ERROR_INV_RSRC_NAME (_VI_ERROR + 0x3FFF0012L)
#endif
#ifndef VI_ERROR_TMO
#define VI_ERROR_TMO (_VI_ERROR + 0x3FFF0015L)
#endif
#ifndef VI_ERROR_CLOSING_FAILED
#define VI_ERROR_CLOSING_FAILED (_VI_ERROR + 0x3FFF0016L)
#endif
#ifndef VI_ERROR_NSUP_ATTR
#define VI_ERROR_NSUP_ATTR (_VI_ERROR + 0x3FFF001DL)
#endif
#ifndef VI_ERROR_IO
#define VI_ERROR_IO (_VI_ERROR + 0x3FFF003EL)
#endif
#ifndef VI_ERROR_INV_SPACE
#define VI_ERROR_INV_SPACE (_VI_ERROR + 0x3FFF004EL)
#endif
#ifndef VI_ERROR_NSUP_OFFSET
#define VI_ERROR_NSUP_OFFSET (_VI_ERROR + 0x3FFF0054L)
#endif
#ifndef VI_ERROR_NSUP_OPER
#define VI_ERROR_NSUP_OPER (_VI_ERROR + 0x3FFF0067L)
#endif
#ifndef VI_ERROR_USER_BUF
#define VI_ERROR_USER_BUF (_VI_ERROR + 0x3FFF0071L)
#endif
#ifndef VI_ERROR_LIBRARY_NFOUND
#define VI_ERROR_LIBRARY_NFOUND (_VI_ERROR + 0x3FFF009EL)
#endif

/* Instrument-driver parameter errors: argument n (counted from 1) is wrong. */
#ifndef VI_ERROR_PARAMETER1
#define VI_ERROR_PARAMETER1 (_VI_ERROR + 0x3FFC0001L)
#endif
#ifndef VI_ERROR_PARAMETER2
#define VI_ERROR_PARAMETER2 (_VI_ERROR + 0x3FFC0002L)
#endif
#ifndef VI_ERROR_PARAMETER3
#define VI_ERROR_PARAMETER3 (_VI_ERROR + 0x3FFC0003L)
#endif
#ifndef VI_ERROR_PARAMETER4
#define VI_ERROR_PARAMETER4 (_VI_ERROR + 0x3FFC0004L)
#endif
#ifndef VI_ERROR_PARAMETER5
#define VI_ERROR_PARAMETER5 (_VI_ERROR + 0x3FFC0005L)
#endif
#ifndef VI_ERROR_PARAMETER6
#define VI_ERROR_PARAMETER6 (_VI_ERROR + 0x3FFC0006L)
#endif
#ifndef VI_ERROR_PARAMETER7
#define VI_ERROR_PARAMETER7 (_VI_ERROR + 0x3FFC0007L)
#endif
#ifndef VI_ERROR_PARAMETER8
#define VI_ERROR_PARAMETER8 (_VI_ERROR + 0x3FFC0008L)
#endif

/* Attributes. */
#ifndef VI_ATTR_RSRC_NAME
#define VI_ATTR_RSRC_NAME (0xBFFF0002UL)
#endif
#ifndef VI_ATTR_TMO_VALUE
#define VI_ATTR_TMO_VALUE (0x3FFF001AUL)
#endif
#ifndef VI_ATTR_TERMCHAR
#define VI_ATTR_TERMCHAR (0x3FFF0018UL)
#endif
#ifndef VI_ATTR_TERMCHAR_EN
#define VI_ATTR_TERMCHAR_EN (0x3FFF0038UL)
#endif
#ifndef VI_ATTR_VXI_LA
#define VI_ATTR_VXI_LA (0x3FFF00D5UL)
#endif
#ifndef VI_ATTR_MANF_ID
#define VI_ATTR_MANF_ID (0x3FFF00D9UL)
#endif
#ifndef VI_ATTR_MODEL_CODE
#define VI_ATTR_MODEL_CODE (0x3FFF00DFUL)
#endif
#ifndef VI_ATTR_SLOT
#define VI_ATTR_SLOT (0x3FFF00E8UL)
#endif
#ifndef VI_ATTR_INTF_NUM
#define VI_ATTR_INTF_NUM (0x3FFF0176UL)
#endif
/* Of the resource manager: the VISA implementation itself. */
#ifndef VI_ATTR_RSRC_IMPL_VERSION
#define VI_ATTR_RSRC_IMPL_VERSION (0x3FFF0003UL)
#endif
#ifndef VI_ATTR_RSRC_SPEC_VERSION
#define VI_ATTR_RSRC_SPEC_VERSION (0x3FFF0170UL)
#endif
#ifndef VI_ATTR_RSRC_MANF_NAME
#define VI_ATTR_RSRC_MANF_NAME (0xBFFF0174UL)
#endif
#ifndef VI_ATTR_RSRC_MANF_ID
#define VI_ATTR_RSRC_MANF_ID (0x3FFF0175UL)
#endif

/* Other values. */
#ifndef VI_FIND_BUFLEN
#define VI_FIND_BUFLEN (256)
#endif
#ifndef VI_TMO_INFINITE
#define VI_TMO_INFINITE (0xFFFFFFFFUL)
#endif
#ifndef VI_A16_SPACE
#define VI_A16_SPACE (1)
#endif

#endif /* QD_VITYPES_H */
