// SPDX-License-Identifier: MIT
// What a C user without a usable VISA library is told: the binding's own account of
// the libraries it tried.
#include <cstring>
#include <string>

#include "backend.h"
#include "qdio.h"

ViStatus qdio_visaLibraryInfo(ViInt32 bufferSize, ViChar info[])
{
    if (bufferSize < 1) return VI_ERROR_PARAMETER1;
    if (info == nullptr) return VI_ERROR_PARAMETER2;
    const std::string text = visa::libraryInfoText(nullptr);
    const std::size_t room = static_cast<std::size_t>(bufferSize) - 1;
    const std::size_t length = text.size() < room ? text.size() : room;
    std::memcpy(info, text.data(), length);
    info[length] = '\0';
    return length < text.size() ? VI_SUCCESS_MAX_CNT : VI_SUCCESS;
}
