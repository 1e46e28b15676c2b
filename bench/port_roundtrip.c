// SPDX-License-Identifier: MIT
/* One port written and read back COUNT times through libqdio, timed: the C side of
 * the Python package's overhead figure (bench/python_bench.py runs both sides on
 * the same library, chassis and readiness mode).
 *
 *   port_roundtrip RESOURCE COUNT
 *
 * Makes port 0 an output, then writes a byte to it and reads it back on port 2
 * (wired to it on the simulated chassis) COUNT times; prints the microseconds one
 * write and read-back took on average. Exit code 1 on any driver failure or a
 * byte that did not come back. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "qdio.h"

static double nowMicroseconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec * 1e6 + (double)now.tv_nsec / 1e3;
}

static int failed(const char* step, ViStatus status)
{
    char text[256];
    qdio_error_message(VI_NULL, status, text);
    fprintf(stderr, "port_roundtrip: %s failed: 0x%08X %s\n", step, (unsigned)status, text);
    return 1;
}

static int roundTrips(ViSession vi, long count)
{
    ViStatus status = qdio_configPort(vi, 0, VI_TRUE, VI_FALSE, 0, VI_FALSE);
    if (status < VI_SUCCESS) return failed("making port 0 an output", status);
    const double start = nowMicroseconds();
    for (long i = 0; i < count; ++i) {
        const ViInt16 written = (ViInt16)(i & 0xFF);
        ViInt16 read = -1;
        status = qdio_sourceData(vi, 0, written);
        if (status < VI_SUCCESS) return failed("writing port 0", status);
        status = qdio_readInstrument(vi, 2, &read);
        if (status < VI_SUCCESS) return failed("reading port 2", status);
        if (read != written) {
            fprintf(stderr, "port_roundtrip: wrote 0x%02X, read 0x%02X\n", (unsigned)written, (unsigned)read);
            return 1;
        }
    }
    printf("%.3f\n", (nowMicroseconds() - start) / (double)count);
    return 0;
}

int main(int argc, char** argv)
{
    long count = argc == 3 ? strtol(argv[2], NULL, 10) : 0;
    if (count < 1) {
        fprintf(stderr, "usage: port_roundtrip RESOURCE COUNT\n");
        return 2;
    }
    ViSession vi = VI_NULL;
    ViStatus status = qdio_init(argv[1], VI_TRUE, VI_TRUE, &vi);
    if (status < VI_SUCCESS) return failed("opening the module", status);
    const int result = roundTrips(vi, count);
    qdio_close(vi);
    return result;
}
