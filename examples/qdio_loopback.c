/* SPDX-License-Identifier: MIT */
/* Example: a byte out of port 0 and back in through port 2.
 *
 * Scans the chassis, opens the first QD7210R with an identity check and a reset,
 * makes port 0 an output (port 2 stays an input), writes a byte to port 0 and reads
 * port 2. On the simulated chassis a loopback harness wires output port 0 to input
 * port 2, so the byte comes back; on a real module, wire the ports the same way.
 *
 *   qdio_loopback [BYTE]     BYTE: 0..255, decimal or 0x hex (default 0xA5)
 *
 * Exit code 0 when the byte read back is the byte written. */
#include <stdio.h>
#include <stdlib.h>

#include "qdio.h"

enum { OUTPUT_PORT = 0, INPUT_PORT = 2, MAX_MODULES = 256 };

static int report(const char* step, ViStatus status)
{
    char text[256];
    qdio_error_message(VI_NULL, status, text);
    fprintf(stderr, "qdio_loopback: %s failed: 0x%08X %s\n", step, (unsigned)status, text);
    return 1;
}

static int parseByte(const char* text, ViInt16* byte)
{
    char* end = NULL;
    long value = strtol(text, &end, 0);
    if (end == text || *end != '\0' || value < 0 || value > 255) return 0;
    *byte = (ViInt16)value;
    return 1;
}

/* Resource string of the first module the scan found. */
static int firstModule(char* resource, size_t size)
{
    ViInt16 addresses[MAX_MODULES], slots[MAX_MODULES], interfaces[MAX_MODULES];
    ViInt16 count = 0, gpibVxi = 0;
    ViStatus status = qdio_scanChassis(addresses, slots, interfaces, &count, &gpibVxi);
    if (status == VI_ERROR_SYSTEM_ERROR) {
        char info[4096];
        qdio_visaLibraryInfo((ViInt32)sizeof info, info);
        fprintf(stderr,
                "qdio_loopback: no usable VISA library:\n%s"
                "For the simulated chassis set LD_LIBRARY_PATH=<libdir>/qdio-sim\n"
                "(from the qdio-sim package: /usr/lib/<multiarch>/qdio-sim)\n",
                info);
    }
    if (status < VI_SUCCESS) return report("scanning the chassis", status);
    if (count < 1) {
        fprintf(stderr, "qdio_loopback: no QD7210R in the chassis\n");
        return 1;
    }
    snprintf(resource, size, gpibVxi ? "GPIB-VXI%d::%d::INSTR" : "VXI%d::%d::INSTR", interfaces[0], addresses[0]);
    printf("found %d module(s); first in slot %d: %s\n", count, slots[0], resource);
    return 0;
}

static int loopback(ViSession vi, ViInt16 written)
{
    ViStatus status = qdio_configPort(vi, OUTPUT_PORT, QDIO_PORT_OUTPUT, QDIO_CLOCK_DISABLED, QDIO_CLOCK_IMMEDIATE,
                                      QDIO_POLARITY_NORMAL);
    if (status < VI_SUCCESS) return report("making port 0 an output", status);
    status = qdio_sourceData(vi, OUTPUT_PORT, written);
    if (status < VI_SUCCESS) return report("writing port 0", status);
    ViInt16 read = 0;
    status = qdio_readInstrument(vi, INPUT_PORT, &read);
    if (status < VI_SUCCESS) return report("reading port 2", status);

    printf("wrote 0x%02X to port %d, read 0x%02X from port %d\n", (unsigned)written, OUTPUT_PORT, (unsigned)read,
           INPUT_PORT);
    if (read != written) {
        fprintf(stderr, "qdio_loopback: the byte did not come back\n");
        return 1;
    }
    return 0;
}

int main(int argc, char** argv)
{
    ViInt16 written = 0xA5;
    if (argc > 2 || (argc == 2 && !parseByte(argv[1], &written))) {
        fprintf(stderr, "usage: qdio_loopback [BYTE]   (0..255, default 0xA5)\n");
        return 2;
    }

    char resource[64];
    if (firstModule(resource, sizeof resource) != 0) return 1;

    ViSession vi = VI_NULL;
    ViStatus status = qdio_init(resource, VI_TRUE, VI_TRUE, &vi);
    if (status < VI_SUCCESS) return report("opening the module", status);

    int result = loopback(vi, written);
    status = qdio_close(vi);
    if (status < VI_SUCCESS) return report("closing the module", status);
    return result;
}
