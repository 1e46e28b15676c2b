// The seam behind the visa:: operations: one interface, two back ends (the
// platform's VISA library opened with dlopen, and the simulated chassis).
#pragma once

#include <string>

#include "vitypes.h"

namespace visa {

class Backend {
public:
    virtual ~Backend() = default;
    virtual ViStatus openDefaultRM(ViSession* resourceManager) = 0;
    virtual ViStatus findRsrc(ViSession resourceManager, const char* expression, ViFindList* list,
                              ViUInt32* count, char description[VI_FIND_BUFLEN]) = 0;
    virtual ViStatus findNext(ViFindList list, char description[VI_FIND_BUFLEN]) = 0;
    virtual ViStatus open(ViSession resourceManager, const char* name, ViAccessMode mode,
                          ViUInt32 timeout, ViSession* session) = 0;
    virtual ViStatus close(ViObject object) = 0;
    virtual ViStatus setAttribute(ViObject object, ViAttr attribute, ViAttrState value) = 0;
    virtual ViStatus getAttribute(ViObject object, ViAttr attribute, void* value) = 0;
    virtual ViStatus statusDesc(ViObject object, ViStatus status,
                                char description[VI_FIND_BUFLEN]) = 0;
    virtual ViStatus clear(ViSession session) = 0;
    virtual ViStatus write(ViSession session, const unsigned char* buffer, ViUInt32 count,
                           ViUInt32* written) = 0;
    virtual ViStatus read(ViSession session, unsigned char* buffer, ViUInt32 count,
                          ViUInt32* received) = 0;
    virtual ViStatus in16(ViSession session, ViUInt16 space, ViBusAddress offset,
                          ViUInt16* value) = 0;
    virtual ViStatus out8(ViSession session, ViUInt16 space, ViBusAddress offset,
                          ViUInt8 value) = 0;
};

// Routes every visa:: call to `backend`; nullptr goes back to the platform library.
// The caller keeps ownership and keeps the back end alive while it is in use.
void useBackend(Backend* backend);

// The back end in use now.
Backend& currentBackend();

// The platform's VISA library, opened with dlopen at first use.
Backend& platformLibrary();

// An explicit library path (the panel's --visa-library) tried instead of the
// standard search. Takes effect at the next first use; call it before any I/O.
void setPlatformLibraryPath(const std::string& path);

// Which library was loaded and from where, or why none could be: for messages.
std::string platformLibraryReport();

}  // namespace visa
