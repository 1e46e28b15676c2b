/* SPDX-License-Identifier: MIT */
/* A user's test program on a shared chassis: writes a byte to output port 0 of the
 * module at VXI0::24 through libqdio, whichever VISA library that loads (the remote
 * one, here), and leaves it there. Usage: write_port BYTE */
#include <stdio.h>
#include <stdlib.h>

#include "qdio.h"

int main(int argc, char** argv)
{
    ViSession vi = VI_NULL;
    ViStatus status;
    if (argc != 2) return 2;
    status = qdio_init("VXI0::24::INSTR", VI_TRUE, VI_TRUE, &vi);
    if (status >= VI_SUCCESS)
        status = qdio_configPort(vi, 0, QDIO_PORT_OUTPUT, QDIO_CLOCK_DISABLED, QDIO_CLOCK_IMMEDIATE,
                                 QDIO_POLARITY_NORMAL);
    if (status >= VI_SUCCESS) status = qdio_sourceData(vi, 0, (ViInt16)strtol(argv[1], NULL, 0));
    if (status < VI_SUCCESS) {
        fprintf(stderr, "write_port: 0x%08X\n", (unsigned)status);
        return 1;
    }
    return qdio_close(vi) < VI_SUCCESS;
}
