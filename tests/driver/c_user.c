/* SPDX-License-Identifier: MIT */
/* A user's C99 test program: includes only qdio.h, links the shared libqdio and
 * talks to the first module of the chassis the loadable VISA library serves. */
#include <stdio.h>
#include <string.h>

#include "qdio.h"

/* Returning 1 lets main print the reason and end with a failing exit code in a single statement. */
static int failed(const char* step, ViStatus status)
{
    /* The text is asked for without a session, so the helper also serves the steps before
       qdio_init has opened one. */
    char text[256];
    qdio_error_message(VI_NULL, status, text);
    fprintf(stderr, "%s failed: 0x%08X %s\n", step, (unsigned)status, text);
    return 1;
}

int main(void)
{
    /* The scan is given no array length, so the arrays must have room beforehand for as many
       modules as it reports. */
    ViInt16 addresses[256], slots[256], interfaces[256];
    ViInt16 count = 0, gpibVxi = 0;
    ViStatus status = qdio_scanChassis(addresses, slots, interfaces, &count, &gpibVxi);
    /* VISA errors are negative and warnings positive, so comparing with "less than" lets a warning
       pass as success. */
    if (status < VI_SUCCESS) return failed("qdio_scanChassis", status);
    /* A scan can succeed and still find nothing; entry 0 of the arrays holds a result only when
       the count is at least 1. */
    if (count < 1) return failed("finding a module", VI_ERROR_RSRC_NFOUND);

    char resource[64];
    /* Interface 0 and address 24 give "VXI0::24::INSTR", or "GPIB-VXI0::24::INSTR" when gpibVxi is
       not zero. */
    snprintf(resource, sizeof resource, gpibVxi ? "GPIB-VXI%d::%d::INSTR" : "VXI%d::%d::INSTR", interfaces[0],
             addresses[0]);
    ViSession vi = VI_NULL;
    status = qdio_init(resource, VI_TRUE, VI_TRUE, &vi);
    if (status < VI_SUCCESS) return failed("qdio_init", status);

    /* Everything after this goes as fast as the module answers. */
    ViInt32 mode = -1;
    status = qdio_getReadinessMode(vi, &mode);
    if (status < VI_SUCCESS) return failed("qdio_getReadinessMode", status);
    if (mode != QDIO_READINESS_PACED) {
        fprintf(stderr, "a new session starts in readiness mode %ld, not paced\n", (long)mode);
        return 1;
    }
    /* Here the refusal is the expected result: an accepted 2 would end the program as a failure. */
    status = qdio_setReadinessMode(vi, 2);
    if (status != VI_ERROR_PARAMETER2) return failed("refusing readiness mode 2", status);
    status = qdio_setReadinessMode(vi, QDIO_READINESS_IMMEDIATE);
    if (status < VI_SUCCESS) return failed("qdio_setReadinessMode", status);
    status = qdio_getReadinessMode(vi, &mode);
    if (status < VI_SUCCESS) return failed("qdio_getReadinessMode", status);
    if (mode != QDIO_READINESS_IMMEDIATE) {
        fprintf(stderr, "the session reads readiness mode %ld, not immediate\n", (long)mode);
        return 1;
    }

    char response[1024];
    status = qdio_directIO(vi, "*IDN?", response);
    if (status < VI_SUCCESS) return failed("qdio_directIO", status);
    if (strlen(response) == 0 || strchr(response, ',') == NULL) {
        fprintf(stderr, "unexpected identification \"%s\"\n", response);
        return 1;
    }
    printf("%s: %s\n", resource, response);

    ViInt16 slot = -1;
    status = qdio_getSlot(vi, &slot);
    if (status < VI_SUCCESS) return failed("qdio_getSlot", status);
    /* The resource name was built from entry 0, so the session must report that entry's slot. */
    if (slot != slots[0]) {
        fprintf(stderr, "the session reads slot %d, the scan found %d\n", slot, slots[0]);
        return 1;
    }

    /* Port 0 drives port 2 through the chassis's loopback harness. */
    status = qdio_configPort(vi, 0, 1, 0, 0, 0);
    if (status < VI_SUCCESS) return failed("qdio_configPort", status);
    /* 0xA5 is 10100101 in binary: it mixes ones and zeros, so a port stuck all high or all low
       cannot pass. */
    status = qdio_sourceData(vi, 0, 0xA5);
    if (status < VI_SUCCESS) return failed("qdio_sourceData", status);
    ViUInt8 ports[6] = {0, 0, 0, 0, 0, 0};
    status = qdio_readAllPorts(vi, ports);
    if (status < VI_SUCCESS) return failed("qdio_readAllPorts", status);
    if (ports[0] != 0xA5 || ports[2] != 0xA5) {
        fprintf(stderr, "ports 0 and 2 read 0x%02X and 0x%02X, not 0xA5\n", ports[0], ports[2]);
        return 1;
    }

    status = qdio_close(vi);
    if (status < VI_SUCCESS) return failed("qdio_close", status);
    return 0;
}
