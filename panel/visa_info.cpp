// SPDX-License-Identifier: MIT
#include "visa_info.h"

#include <algorithm>
#include <cstdio>

#include "backend.h"
#include "qdiopanel.h"
#include "qdio.h"
#include "visa.h"
#include "visa_names.h"

namespace {

constexpr char kNotGiven[] = "not given";

// `digits` is the least width, not a limit: hex(0x5A, 3) gives "0x05A", while a value with more
// digits than asked for is shown whole.
std::string hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// A VISA version: major in bits 31-20, minor in 19-8, sub-minor in 7-0.
std::string versionText(ViUInt32 version)
{
    // For example 0x00500800 splits into 5, 8 and 0 and is shown as "5.8.0 (0x00500800)". The
    // widest value, all bits set, needs 26 characters, so the buffer has room to spare.
    char text[48];
    std::snprintf(text, sizeof text, "%u.%u.%u (0x%08X)", version >> 20, (version >> 8) & 0xFFF, version & 0xFF,
                  version);
    return text;
}

// Empty until setServerInfoSource() fills it. Whether it is empty decides if the report and the
// summaries speak of a server or of a local library, so it is tested before each call: calling an
// empty std::function throws.
std::function<visa::RemoteServerInfo()> serverInfoSource;

// The server's part of the report: where it is, what it serves, or why it cannot be used.
std::string serverLines(bool* reachable)
{
    // Asked once, so the address, the state and the problem in these lines all belong to the same
    // answer.
    const visa::RemoteServerInfo info = serverInfoSource();
    *reachable = info.connected;
    std::string text = "VISA server: " + info.address + "\n";
    if (!info.connected) return text + "  not reachable: " + info.problem + "\n";
    return text + "  qdioserver " + info.serverVersion + ", serving the " + info.backEnd + "\n" +
           "  this program: " + info.client + "\n";
}

// Whether the calls go to an in-process back end (the simulated chassis).
bool simulated() { return &visa::untracedBackend() != &visa::platformLibrary(); }

// Each attribute is asked for and judged by itself, so a library that refuses one of them still
// has the other two reported.
std::string implementationLines(ViSession manager)
{
    char name[VI_FIND_BUFLEN] = {};
    ViUInt32 implementation = 0, visaStandard = 0;
    const bool hasName = visa::viGetAttribute(manager, VI_ATTR_RSRC_MANF_NAME, name) >= VI_SUCCESS;
    // The last byte is forced to zero so that building a string from the buffer stops inside it,
    // even if the library filled it to the end.
    name[sizeof name - 1] = '\0';
    const bool hasImplementation = visa::viGetAttribute(manager, VI_ATTR_RSRC_IMPL_VERSION, &implementation) >=
                                   VI_SUCCESS;
    const bool hasVisaStandard = visa::viGetAttribute(manager, VI_ATTR_RSRC_SPEC_VERSION, &visaStandard) >=
                                 VI_SUCCESS;
    return std::string("VISA implementation:\n") +
           "  manufacturer: " + (hasName ? "\"" + std::string(name) + "\"" : kNotGiven) + "\n" +
           "  implementation version: " + (hasImplementation ? versionText(implementation) : kNotGiven) + "\n" +
           "  VISA standard version: " + (hasVisaStandard ? versionText(visaStandard) : kNotGiven) + "\n";
}

// viGetAttribute() writes through an untyped pointer, so Value must be exactly the type VISA
// defines for the attribute: a smaller one would be written past its end. The callers therefore
// name it explicitly.
template <typename Value>
std::string attributeText(ViSession session, ViAttr attribute, std::string (*format)(Value))
{
    Value value{};
    return visa::viGetAttribute(session, attribute, &value) >= VI_SUCCESS ? format(value) : kNotGiven;
}

// Only the low 12 bits are shown, so 0x1ABC and 0xFABC both read "0xABC". resourceLine() applies
// the same mask before it compares.
std::string identityText(ViUInt16 value) { return hex(value & 0xFFF, 3); }
std::string numberText(ViInt16 value) { return std::to_string(value); }

// A resource that does not open still yields a line, with the reason in it, so one bad device does
// not end the listing in resourceLines().
std::string resourceLine(ViSession manager, const char* resource)
{
    std::string line = std::string("  ") + resource;
    ViSession session = 0;
    const ViStatus status = visa::viOpen(manager, resource, VI_NULL, 0, &session);
    // VISA errors are negative and its warnings positive, so the test is "below VI_SUCCESS";
    // comparing for equality would turn a session opened with a warning into a failure and leave
    // it open.
    if (status < VI_SUCCESS) return line + ": cannot be opened, " + visa::statusText(status) + "\n";
    ViUInt16 manufacturer = 0, model = 0;
    // Both reads must succeed before the numbers are compared; otherwise the zeros they start with
    // would stand in for an identity the device never gave.
    const bool identified = visa::viGetAttribute(session, VI_ATTR_MANF_ID, &manufacturer) >= VI_SUCCESS &&
                            visa::viGetAttribute(session, VI_ATTR_MODEL_CODE, &model) >= VI_SUCCESS;
    line += ": manufacturer id " + attributeText<ViUInt16>(session, VI_ATTR_MANF_ID, identityText) +
            ", model code " + attributeText<ViUInt16>(session, VI_ATTR_MODEL_CODE, identityText) + ", slot " +
            attributeText<ViInt16>(session, VI_ATTR_SLOT, numberText) + ", logical address " +
            attributeText<ViInt16>(session, VI_ATTR_VXI_LA, numberText);
    if (identified && (manufacturer & 0xFFF) == QDIO_MANUFACTURER_ID && (model & 0xFFF) == QDIO_MODEL_CODE)
        line += "  <- QD7210R";
    visa::viClose(session);
    return line + "\n";
}

// viFindRsrc() delivers the first match itself and viFindNext() each later one into the same
// buffer, so three matches take one search and two further calls.
std::string resourceLines(ViSession manager)
{
    std::string text = std::string("Resources matching \"") + QDIO_INSTRUMENT_PATTERN + "\":\n";
    ViFindList list = 0;
    ViUInt32 count = 0;
    char resource[VI_FIND_BUFLEN] = {};
    const ViStatus status = visa::viFindRsrc(manager, QDIO_INSTRUMENT_PATTERN, &list, &count, resource);
    // VISA reports an empty search as an error status; here it is an ordinary result, so it is
    // told apart before the general failure test.
    if (status == VI_ERROR_RSRC_NFOUND) return text + "  none\n";
    if (status < VI_SUCCESS) return text + "  the search failed: " + visa::statusText(status) + "\n";
    // A library whose count or list never ends is not followed for ever.
    const ViUInt32 listed = std::min<ViUInt32>(count, QDIO_MAX_FOUND_RESOURCES);
    for (ViUInt32 i = 0; i < listed; ++i) {
        if (i > 0) {
            const ViStatus next = visa::viFindNext(list, resource);
            if (next < VI_SUCCESS) {
                text += "  the search stopped: " + visa::statusText(next) + "\n";
                break;
            }
        }
        resource[sizeof resource - 1] = '\0';
        text += resourceLine(manager, resource);
        // Said only after the last listed resource and only when the limit cut the count. A list
        // that broke off early has already left the loop with its own reason.
        if (i + 1 == listed && listed < count)
            text += "  the search stopped after " + std::to_string(listed) + " of the " + std::to_string(count) +
                    " resources the library counted\n";
    }
    visa::viClose(list);
    return text;
}

}  // namespace

// The flag is set before the first return, so the caller learns it on every path. Without a
// library or a reachable server the report ends there, because the remaining sections need a
// resource manager.
std::string visaInfoReport(bool* libraryLoaded)
{
    bool loaded = false;
    std::string text = serverInfoSource ? serverLines(&loaded) : visa::libraryInfoText(&loaded);
    if (libraryLoaded) *libraryLoaded = loaded;
    if (!loaded) return text;
    ViSession manager = 0;
    const ViStatus status = visa::viOpenDefaultRM(&manager);
    if (status < VI_SUCCESS)
        return text + "The default resource manager cannot be opened: " + visa::statusText(status) + "\n";
    // Both sections borrow this session, so it is closed only after they are built. Their order in
    // the text is fixed by the concatenation, not by which call happens to run first.
    text += implementationLines(manager) + resourceLines(manager);
    visa::viClose(manager);
    return text + "Readiness mode of new sessions: " + readinessSummary() + "\n";
}

// Passing an empty function returns the report and the summaries to the local library.
void setServerInfoSource(std::function<visa::RemoteServerInfo()> source) { serverInfoSource = std::move(source); }

std::string libraryProblemLine()
{
    // The server is tested first because simulated() is true for any back end other than the
    // platform library, and so could take a remote one for the chassis. visaLibrarySummary() keeps
    // the same order.
    if (serverInfoSource) {
        const visa::RemoteServerInfo info = serverInfoSource();
        return info.connected ? "" : "The VISA server cannot be used: " + info.problem + ".";
    }
    if (simulated()) return "";
    const visa::PlatformLibraryInfo info = visa::platformLibraryInfo();
    if (info.loaded) return "";
    return "No usable VISA library (" + info.firstReason() +
           "). Start with --simulate for the simulated chassis, or --visa-library PATH to name the library.";
}

std::string visaLibrarySummary()
{
    if (serverInfoSource) return "none: the chassis of the VISA server at " + serverInfoSource().address;
    if (simulated()) return "none: the simulated chassis in this program";
    const visa::PlatformLibraryInfo info = visa::platformLibraryInfo();
    return info.loaded ? info.realPath : "none loaded";
}

// Opens and closes a resource manager of its own, so it needs no session from the caller. If that
// fails the whole summary is "not given"; otherwise the name and the version fall back separately.
std::string visaImplementationSummary()
{
    ViSession manager = 0;
    if (visa::viOpenDefaultRM(&manager) < VI_SUCCESS) return kNotGiven;
    char name[VI_FIND_BUFLEN] = {};
    ViUInt32 version = 0;
    const bool hasName = visa::viGetAttribute(manager, VI_ATTR_RSRC_MANF_NAME, name) >= VI_SUCCESS;
    name[sizeof name - 1] = '\0';
    const bool hasVersion = visa::viGetAttribute(manager, VI_ATTR_RSRC_IMPL_VERSION, &version) >= VI_SUCCESS;
    visa::viClose(manager);
    return std::string(hasName ? name : kNotGiven) + ", version " + (hasVersion ? versionText(version) : kNotGiven);
}
