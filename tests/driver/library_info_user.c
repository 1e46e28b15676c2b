// SPDX-License-Identifier: MIT
/* A C program asks the driver why it has no VISA library, or which one it uses.
 *   library_info_user EXPECTED   EXPECTED: a part of the whole text
 * Checks the text, the refusals, a buffer too small, and that qdio_init's
 * VI_ERROR_SYSTEM_ERROR goes with "none loaded". */
#include <stdio.h>
#include <string.h>

#include <qdio.h>

static int failures = 0;

static void check(int holds, const char* what)
{
    if (!holds) {
        printf("FAIL: %s\n", what);
        ++failures;
    }
}

int main(int argc, char** argv)
{
    char info[4096];
    char small[8];
    ViSession vi = VI_NULL;
    ViStatus opened;
    if (argc != 2) return 2;

    check(qdio_visaLibraryInfo((ViInt32)sizeof info, info) == VI_SUCCESS, "the whole text fits 4096 bytes");
    printf("%s", info);
    check(strstr(info, "VISA libraries tried, in order:\n") == info, "the text begins with the libraries tried");
    check(strstr(info, argv[1]) != NULL, "the text names what was expected");

    memset(small, 'x', sizeof small);
    check(qdio_visaLibraryInfo((ViInt32)sizeof small, small) == VI_SUCCESS_MAX_CNT, "a cut text says so");
    check(strlen(small) == sizeof small - 1 && strncmp(small, info, sizeof small - 1) == 0,
          "a cut text is the text's beginning, ended");
    check(qdio_visaLibraryInfo(0, small) == VI_ERROR_PARAMETER1, "no room is refused");
    check(qdio_visaLibraryInfo((ViInt32)sizeof small, NULL) == VI_ERROR_PARAMETER2, "no buffer is refused");

    opened = qdio_init("VXI0::32::INSTR", VI_FALSE, VI_FALSE, &vi);
    check((opened == VI_ERROR_SYSTEM_ERROR) == (strstr(info, "VISA library: none loaded") != NULL),
          "qdio_init has no library exactly when the text says so");
    if (opened >= VI_SUCCESS) qdio_close(vi);
    return failures == 0 ? 0 : 1;
}
