// SPDX-License-Identifier: MIT
/* The VISA values beyond vitypes.h that a complete VISA library serves (the
 * simulated chassis's loadable library): statuses, attributes, events, locks,
 * interface types. Values from the VISA standard; spelled as in vitypes.h so a
 * second definition of the same name is the same token sequence. */
#ifndef QD_VICONSTANTS_H
#define QD_VICONSTANTS_H

/* Its macros cast as C casts. To C++ code the header is a system header, as it is
 * once installed, so that C++'s cast warnings keep to that code's own casts. */
#if defined(__cplusplus) && defined(__GNUC__)
#pragma GCC system_header
#endif

#include "vitypes.h"

#define VI_SUCCESS_EVENT_EN ((ViStatus)0x3FFF0002)
#define VI_SUCCESS_EVENT_DIS ((ViStatus)0x3FFF0003)
#define VI_SUCCESS_QUEUE_EMPTY ((ViStatus)0x3FFF0004)
#define VI_SUCCESS_QUEUE_NEMPTY ((ViStatus)0x3FFF0080)
#define VI_SUCCESS_NESTED_SHARED ((ViStatus)0x3FFF0099)
#define VI_SUCCESS_NESTED_EXCLUSIVE ((ViStatus)0x3FFF009A)

#define VI_ERROR_RSRC_LOCKED ((ViStatus)0xBFFF000Fu)
#define VI_ERROR_INV_ACC_MODE ((ViStatus)0xBFFF0013u)
#define VI_ERROR_NSUP_ATTR_STATE ((ViStatus)0xBFFF001Eu)
#define VI_ERROR_ATTR_READONLY ((ViStatus)0xBFFF001Fu)
#define VI_ERROR_INV_LOCK_TYPE ((ViStatus)0xBFFF0020u)
#define VI_ERROR_INV_ACCESS_KEY ((ViStatus)0xBFFF0021u)
#define VI_ERROR_INV_EVENT ((ViStatus)0xBFFF0026u)
#define VI_ERROR_INV_MECH ((ViStatus)0xBFFF0027u)
#define VI_ERROR_HNDLR_NINSTALLED ((ViStatus)0xBFFF0028u)
#define VI_ERROR_NENABLED ((ViStatus)0xBFFF002Fu)
#define VI_ERROR_BERR ((ViStatus)0xBFFF0038u)
#define VI_ERROR_NSUP_ALIGN_OFFSET ((ViStatus)0xBFFF0070u)
#define VI_ERROR_INV_PROT ((ViStatus)0xBFFF0079u)
#define VI_ERROR_SESN_NLOCKED ((ViStatus)0xBFFF009Cu)
#define VI_ERROR_CONN_LOST ((ViStatus)0xBFFF00A6u)
#define VI_ERROR_NPERMISSION ((ViStatus)0xBFFF00A8u)
#define VI_ERROR_ALLOC ((ViStatus)0xBFFF003Cu)

#define VI_ATTR_RSRC_CLASS ((ViAttr)0xBFFF0001u)
#define VI_ATTR_RSRC_LOCK_STATE ((ViAttr)0x3FFF0004u)
#define VI_ATTR_MAX_QUEUE_LENGTH ((ViAttr)0x3FFF0005u)
#define VI_ATTR_SEND_END_EN ((ViAttr)0x3FFF0016u)
#define VI_ATTR_IO_PROT ((ViAttr)0x3FFF001Cu)
#define VI_ATTR_DMA_ALLOW_EN ((ViAttr)0x3FFF001Eu)
#define VI_ATTR_SRC_INCREMENT ((ViAttr)0x3FFF0040u)
#define VI_ATTR_DEST_INCREMENT ((ViAttr)0x3FFF0041u)
#define VI_ATTR_CMDR_LA ((ViAttr)0x3FFF006Bu)
#define VI_ATTR_VXI_DEV_CLASS ((ViAttr)0x3FFF006Cu)
#define VI_ATTR_MAINFRAME_LA ((ViAttr)0x3FFF0070u)
#define VI_ATTR_MANF_NAME ((ViAttr)0xBFFF0072u)
#define VI_ATTR_MODEL_NAME ((ViAttr)0xBFFF0077u)
#define VI_ATTR_INTF_TYPE ((ViAttr)0x3FFF0171u)
#define VI_ATTR_4882_COMPLIANT ((ViAttr)0x3FFF019Fu)
#define VI_ATTR_EVENT_TYPE ((ViAttr)0x3FFF4010u)

#define VI_EVENT_SERVICE_REQ 0x3FFF200Bu
#define VI_ALL_ENABLED_EVENTS 0x3FFF7FFFu
#define VI_QUEUE 1
#define VI_HNDLR 2
#define VI_SUSPEND_HNDLR 4
#define VI_ALL_MECH 0xFFFF

#define VI_NO_LOCK 0
#define VI_EXCLUSIVE_LOCK 1
#define VI_SHARED_LOCK 2
#define VI_LOAD_CONFIG 4

#define VI_INTF_VXI 2
#define VI_INTF_GPIB_VXI 3
#define VI_PROT_NORMAL 1
#define VI_TRIG_PROT_DEFAULT 0
#define VI_VXI_CLASS_MESSAGE 2

#endif
