// SPDX-License-Identifier: MIT
// Status texts and the argument checks every driver function begins with.
#include <cstdint>
#include <cstdio>

#include "qdio_internal.h"
#include "visa.h"

namespace {

constexpr std::size_t kMessageCapacity = 256;  // the caller's errorMessage, at least

struct StatusText {
    ViStatus status;
    const char* text;
};

// The driver's own codes with their texts, as qdio.h lists them; the range they
// live in is kDriverRangeFirst..Last below.
const StatusText kDriverTexts[] = {
#include "error_texts.inc"
};

const StatusText kParameterTexts[] = {
    {VI_ERROR_PARAMETER1, "Error in Parameter 1"}, {VI_ERROR_PARAMETER2, "Error in Parameter 2"},
    {VI_ERROR_PARAMETER3, "Error in Parameter 3"}, {VI_ERROR_PARAMETER4, "Error in Parameter 4"},
    {VI_ERROR_PARAMETER5, "Error in Parameter 5"}, {VI_ERROR_PARAMETER6, "Error in Parameter 6"},
    {VI_ERROR_PARAMETER7, "Error in Parameter 7"}, {VI_ERROR_PARAMETER8, "Error in Parameter 8"},
};

constexpr std::uint32_t kDriverRangeFirst = 0xBFFC0800u;
constexpr std::uint32_t kDriverRangeLast = 0xBFFC0FFEu;

template <std::size_t N>
const char* findText(const StatusText (&table)[N], ViStatus status)
{
    for (const StatusText& entry : table)
        if (entry.status == status) return entry.text;
    return nullptr;
}

// Cut to the caller's buffer; the text is an argument, never the format.
void copyMessage(char* destination, const char* text) { std::snprintf(destination, kMessageCapacity, "%s", text); }

ViInt16 cutTo16Bits(ViInt32 value) { return static_cast<ViInt16>(static_cast<std::uint16_t>(value)); }

}  // namespace

extern "C" {

ViStatus qdio_error_message(ViSession vi, ViStatus statusCode, ViChar errorMessage[])
{
    // The one refusal: there is nowhere to put the text.
    if (errorMessage == nullptr) return VI_ERROR_PARAMETER3;

    const std::uint32_t code = static_cast<std::uint32_t>(statusCode);
    if (code >= kDriverRangeFirst && code <= kDriverRangeLast) {
        const char* text = findText(kDriverTexts, statusCode);
        copyMessage(errorMessage, text ? text : "Unknown Error Code");
        return VI_SUCCESS;
    }
    if (const char* text = findText(kParameterTexts, statusCode)) {
        copyMessage(errorMessage, text);
        return VI_SUCCESS;
    }
    char description[VI_FIND_BUFLEN] = "";
    const ViStatus status = visa::viStatusDesc(vi, statusCode, description);
    description[sizeof description - 1] = '\0';
    copyMessage(errorMessage, status == VI_SUCCESS ? description : "Unknown Error");
    return VI_SUCCESS;
}

ViStatus qdio_invalidSession(ViSession vi) { return vi == 0 ? VI_ERROR_INV_SESSION : VI_SUCCESS; }

ViStatus qdio_invalidIntegerRange(ViInt32 value, ViInt32 minimum, ViInt32 maximum, ViStatus errorStatus)
{
    const ViInt16 value16 = cutTo16Bits(value);
    if (value16 < cutTo16Bits(minimum) || value16 > cutTo16Bits(maximum)) return errorStatus;
    return VI_SUCCESS;
}

ViStatus qdio_invalidRealRange(ViReal64 value, ViReal64 minimum, ViReal64 maximum, ViStatus errorStatus)
{
    // Written so that a value that is not a number fails.
    if (minimum > value || !(value <= maximum)) return errorStatus;
    return VI_SUCCESS;
}

}  // extern "C"
