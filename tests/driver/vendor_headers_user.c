/* SPDX-License-Identifier: MIT */
/* A user's program that includes a VISA library's visa.h beside qdio.h, in the
 * order QD_VENDOR_FIRST says, and uses names of both. It is only compiled (C and
 * C++, -Wall -Wextra -Werror): any clash between the two headers fails the build. */
#if defined(QD_VENDOR_FIRST)
#include <visa.h>
#include "qdio.h"
#else
#include "qdio.h"
#include <visa.h>
#endif

/* Opens a module through the driver and reads an attribute through VISA itself. */
ViStatus qdOpenAndReadSlot(ViConstRsrc resource, ViPSession vi, ViPInt16 slot)
{
    ViSession manager = VI_NULL;
    ViFindList list = 0;
    ViUInt32 count = 0;
    ViChar description[VI_FIND_BUFLEN];
    ViAttrState timeout = VI_TMO_INFINITE;
    ViBusAddress offset = 0x0A;
    ViUInt16 response = 0;
    ViStatus status = viOpenDefaultRM(&manager);
    if (status < VI_SUCCESS) return status;
    status = viFindRsrc(manager, "?*VXI[0-9]*::?*INSTR", &list, &count, description);
    if (status == VI_ERROR_RSRC_NFOUND) return VI_ERROR_PARAMETER1;
    status = qdio_init(resource, VI_TRUE, VI_FALSE, vi);
    switch (status) {
    case VI_SUCCESS: break;
    case VI_ERROR_TMO:
    case QDIO_ERROR_NOT_READY: return status;
    default: return status;
    }
    status = viSetAttribute(*vi, VI_ATTR_TMO_VALUE, timeout);
    if (status < VI_SUCCESS) return status;
    status = viIn16(*vi, VI_A16_SPACE, offset, &response);
    if (status < VI_SUCCESS) return status;
    status = viGetAttribute(*vi, VI_ATTR_SLOT, slot);
    if (status == VI_ERROR_INV_SESSION || status == VI_ERROR_RSRC_LOCKED) return status;
    return qdio_configInterrupt(*vi, QDIO_INTERRUPT_EXTERNAL(2), QDIO_INTERRUPT_FALLING);
}
