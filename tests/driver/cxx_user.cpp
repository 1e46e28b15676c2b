// SPDX-License-Identifier: MIT
// A user's C++ program: includes only qdio.h, in the oldest C++ the header
// promises, and links the shared libqdio by the functions' C names.
#include <cstdio>
#include <cstring>

#include "qdio.h"

int main()
{
    char text[256];
    if (qdio_error_message(VI_NULL, QDIO_ERROR_INVALID_RESPONSE, text) != VI_SUCCESS) return 1;
    if (std::strcmp(text, "Invalid Response") != 0) {
        std::fprintf(stderr, "unexpected text \"%s\"\n", text);
        return 1;
    }
    // No session: refused before any I/O, so no VISA library is needed.
    if (qdio_reset(VI_NULL) != VI_ERROR_INV_SESSION) return 1;
    ViInt16 slot = 0;
    if (qdio_getSlot(VI_NULL, &slot) != VI_ERROR_INV_SESSION) return 1;
    // NOLINTNEXTLINE(modernize-use-nullptr): a C++ program of C's habits
    if (qdio_getSlot(1, NULL) != VI_ERROR_PARAMETER2) return 1;
    return 0;
}
