// SPDX-License-Identifier: MIT
// The seam behind the visa:: operations: one interface, two back ends (the
// platform's VISA library opened with dlopen, and the simulated chassis). One
// method per row of the list in visa_functions.h; a back end need not override an
// optional one.
#pragma once

#include <string>
#include <vector>

#include "visa_functions.h"
#include "vitypes.h"

namespace visa {

class Backend {
public:
    virtual ~Backend() = default;
#define QD_VISA_BACKEND_METHOD(viName, method, need, wire, ...) QD_VISA_BACKEND_##need(method, __VA_ARGS__)
#define QD_VISA_BACKEND_Required(method, ...) virtual ViStatus method(QD_VISA_PARAMETERS(__VA_ARGS__)) = 0;
#define QD_VISA_BACKEND_Optional(method, ...) \
    virtual ViStatus method(QD_VISA_TYPES(__VA_ARGS__)) { return VI_ERROR_NSUP_OPER; }
    QD_VISA_FUNCTIONS(QD_VISA_BACKEND_METHOD)
#undef QD_VISA_BACKEND_METHOD
#undef QD_VISA_BACKEND_Required
#undef QD_VISA_BACKEND_Optional

    // Whether a call of `viName` may wait (for a device, another client, its
    // timeout): a server serves one that cannot on the thread that read it. Any
    // may, unless the back end knows better.
    virtual bool mayWait(const char* viName) const
    {
        (void)viName;
        return true;
    }
    // Whether a call of `viName` that may wait answers kWouldWait at once, having
    // done nothing, when it finds it must wait on a thread that refuses waits
    // (RefusingWaits): a server tries it on the thread that read it and hands only
    // a call that must wait to another. None does, unless the back end says so.
    virtual bool refusesWaits(const char* viName) const
    {
        (void)viName;
        return false;
    }
};

// What a call answers in place of waiting while its thread refuses waits. Never a
// VISA status, and never passed on to a caller.
inline constexpr ViStatus kWouldWait = static_cast<ViStatus>(0x80005157u);

// While one lives, this thread's calls refuse to wait (of the back ends that can).
class RefusingWaits {
public:
    RefusingWaits();
    ~RefusingWaits();
    RefusingWaits(const RefusingWaits&) = delete;
    RefusingWaits& operator=(const RefusingWaits&) = delete;
};
bool waitsRefused();  // on this thread

// Routes every visa:: call to `backend`; nullptr goes back to the platform library.
// The caller keeps ownership and keeps the back end alive while it is in use.
// Returns the one used before (nullptr: the platform library), to give back.
Backend* useBackend(Backend* backend);

// The back end the visa:: calls go to now: the trace's while it records, which
// passes each call on to the untraced one.
Backend& currentBackend();

// The back end in use, without the trace.
Backend& untracedBackend();

// The back end for resources named "visa://HOST[:PORT]/RESOURCE" while the back end
// in use runs in this process (a simulated chassis, the platform library): viOpen
// and viFindRsrc of such a name go to it (a remote back end, which reaches that
// server), and so does every later call on what it opened. nullptr, as at the
// start: such names go to the back end in use like any other. The caller keeps it
// alive while it is in use.
void useForRemoteNames(Backend* backend);

// The untraced back end with the remote names routed off it (the trace's way on).
Backend& routedBackend();

// Whether `name` is a remote resource, "visa://..." (the scheme in any case).
bool isRemoteResourceName(const char* name);
// "visa://HOST[:PORT]/REST" as HOST[:PORT] and REST; false for another name.
bool splitRemoteResourceName(const std::string& name, std::string* server, std::string* rest);

// The back end that records each call in the trace (trace.h).
Backend& tracingBackend();

// The platform's VISA library, opened with dlopen at first use.
Backend& platformLibrary();

// An explicit library path (the panel's --visa-library) tried instead of the
// standard search; "" goes back to QDIO_VISA_LIBRARY or the search. Takes effect
// at the next first use; call it before any I/O. Without it, QDIO_VISA_LIBRARY=PATH
// names the library; set but empty, it is refused (no library, and the report
// says why) rather than taken as "search".
void setPlatformLibraryPath(const std::string& path);

// Which library was loaded and from where, or why none could be: for messages.
// "VISA library: PATH" when one was loaded; otherwise a first line and one line
// per candidate tried.
std::string platformLibraryReport();

struct LibraryCandidate {
    std::string name;     // as tried: a name for the loader's search, or a path
    std::string outcome;  // "loaded", "not found", the loader's message, "missing viA, viB"
};

struct PlatformLibraryInfo {
    std::vector<LibraryCandidate> tried;  // in order
    bool loaded = false;
    std::string used;             // the candidate loaded
    std::string realPath;         // the file it is, symlinks resolved
    std::string missingOptional;  // optional entry points it lacks, by name
    // The first reason no library was loaded, in one line ("" when one was).
    std::string firstReason() const;
};

// The platform library's search, loading it if that was not tried yet.
PlatformLibraryInfo platformLibraryInfo();

// The libraries tried with their outcomes and the one loaded with its file, as
// lines ending "\n" (or that a simulated chassis in process is the back end);
// `usable` (may be null) is set to whether the calls have somewhere to go. The one
// text of qdio_visaLibraryInfo and of qdiopanel --visa-info.
std::string libraryInfoText(bool* usable);

}  // namespace visa
