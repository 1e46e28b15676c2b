// The platform's VISA library, bound with dlopen at first use. The only file
// that knows dlopen exists. Without a usable library every operation answers
// VI_ERROR_SYSTEM_ERROR and the program goes on.
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

#include "backend.h"

namespace visa {
namespace {

// Standard names first, through the loader's own search (LD_LIBRARY_PATH,
// ld.so.conf), then the usual vendor and framework folders.
const char* const kLibraryCandidates[] = {
    "libvisa.so.0",
    "libvisa.so",
    "libvisa.so.7",
    "/opt/vxipnp/linux/lib64/libvisa.so",
    "/usr/local/vxipnp/linux/lib64/libvisa.so",
    "/usr/local/vxipnp/linux/bin/libvisa.so",
    "/opt/vxipnp/linux/bin/libvisa.so",
    "/usr/local/lib/libvisa.so",
    "/usr/lib64/libvisa.so",
};

struct EntryPoints {
    ViStatus (*openDefaultRM)(ViSession*);
    ViStatus (*findRsrc)(ViSession, const char*, ViFindList*, ViUInt32*, char*);
    ViStatus (*findNext)(ViFindList, char*);
    ViStatus (*open)(ViSession, const char*, ViAccessMode, ViUInt32, ViSession*);
    ViStatus (*close)(ViObject);
    ViStatus (*setAttribute)(ViObject, ViAttr, ViAttrState);
    ViStatus (*getAttribute)(ViObject, ViAttr, void*);
    ViStatus (*statusDesc)(ViObject, ViStatus, char*);
    ViStatus (*clear)(ViSession);
    ViStatus (*write)(ViSession, const unsigned char*, ViUInt32, ViUInt32*);
    ViStatus (*read)(ViSession, unsigned char*, ViUInt32, ViUInt32*);
    ViStatus (*in16)(ViSession, ViUInt16, ViBusAddress, ViUInt16*);
    ViStatus (*out8)(ViSession, ViUInt16, ViBusAddress, ViUInt8);
};

template <typename Function>
bool bindSymbol(void* library, const char* name, Function& slot, std::string& missing)
{
    void* symbol = dlsym(library, name);
    if (!symbol) {
        missing += missing.empty() ? name : std::string(", ") + name;
        return false;
    }
    slot = reinterpret_cast<Function>(symbol);
    return true;
}

bool bindAll(void* library, EntryPoints& entry, std::string& missing)
{
    bool ok = true;
    ok &= bindSymbol(library, "viOpenDefaultRM", entry.openDefaultRM, missing);
    ok &= bindSymbol(library, "viFindRsrc", entry.findRsrc, missing);
    ok &= bindSymbol(library, "viFindNext", entry.findNext, missing);
    ok &= bindSymbol(library, "viOpen", entry.open, missing);
    ok &= bindSymbol(library, "viClose", entry.close, missing);
    ok &= bindSymbol(library, "viSetAttribute", entry.setAttribute, missing);
    ok &= bindSymbol(library, "viGetAttribute", entry.getAttribute, missing);
    ok &= bindSymbol(library, "viStatusDesc", entry.statusDesc, missing);
    ok &= bindSymbol(library, "viClear", entry.clear, missing);
    ok &= bindSymbol(library, "viWrite", entry.write, missing);
    ok &= bindSymbol(library, "viRead", entry.read, missing);
    ok &= bindSymbol(library, "viIn16", entry.in16, missing);
    ok &= bindSymbol(library, "viOut8", entry.out8, missing);
    return ok;
}

class PlatformLibrary : public Backend {
public:
    void setPath(const std::string& path)
    {
        explicitPath_ = path;
        tried_ = false;
        loaded_ = false;
    }

    std::string report()
    {
        ensureLoaded();
        return report_;
    }

    ViStatus openDefaultRM(ViSession* rm) override
    {
        return ensureLoaded() ? entry_.openDefaultRM(rm) : VI_ERROR_SYSTEM_ERROR;
    }
    ViStatus findRsrc(ViSession rm, const char* expression, ViFindList* list, ViUInt32* count,
                      char description[VI_FIND_BUFLEN]) override
    {
        return ensureLoaded() ? entry_.findRsrc(rm, expression, list, count, description)
                              : VI_ERROR_SYSTEM_ERROR;
    }
    ViStatus findNext(ViFindList list, char description[VI_FIND_BUFLEN]) override
    {
        return ensureLoaded() ? entry_.findNext(list, description) : VI_ERROR_SYSTEM_ERROR;
    }
    ViStatus open(ViSession rm, const char* name, ViAccessMode mode, ViUInt32 timeout,
                  ViSession* session) override
    {
        return ensureLoaded() ? entry_.open(rm, name, mode, timeout, session)
                              : VI_ERROR_SYSTEM_ERROR;
    }
    ViStatus close(ViObject object) override
    {
        return ensureLoaded() ? entry_.close(object) : VI_ERROR_SYSTEM_ERROR;
    }
    ViStatus setAttribute(ViObject object, ViAttr attribute, ViAttrState value) override
    {
        return ensureLoaded() ? entry_.setAttribute(object, attribute, value)
                              : VI_ERROR_SYSTEM_ERROR;
    }
    ViStatus getAttribute(ViObject object, ViAttr attribute, void* value) override
    {
        return ensureLoaded() ? entry_.getAttribute(object, attribute, value)
                              : VI_ERROR_SYSTEM_ERROR;
    }
    ViStatus statusDesc(ViObject object, ViStatus status, char description[VI_FIND_BUFLEN]) override
    {
        return ensureLoaded() ? entry_.statusDesc(object, status, description)
                              : VI_ERROR_SYSTEM_ERROR;
    }
    ViStatus clear(ViSession session) override
    {
        return ensureLoaded() ? entry_.clear(session) : VI_ERROR_SYSTEM_ERROR;
    }
    ViStatus write(ViSession session, const unsigned char* buffer, ViUInt32 count,
                   ViUInt32* written) override
    {
        return ensureLoaded() ? entry_.write(session, buffer, count, written)
                              : VI_ERROR_SYSTEM_ERROR;
    }
    ViStatus read(ViSession session, unsigned char* buffer, ViUInt32 count,
                  ViUInt32* received) override
    {
        return ensureLoaded() ? entry_.read(session, buffer, count, received)
                              : VI_ERROR_SYSTEM_ERROR;
    }
    ViStatus in16(ViSession session, ViUInt16 space, ViBusAddress offset, ViUInt16* value) override
    {
        return ensureLoaded() ? entry_.in16(session, space, offset, value) : VI_ERROR_SYSTEM_ERROR;
    }
    ViStatus out8(ViSession session, ViUInt16 space, ViBusAddress offset, ViUInt8 value) override
    {
        return ensureLoaded() ? entry_.out8(session, space, offset, value) : VI_ERROR_SYSTEM_ERROR;
    }

private:
    bool ensureLoaded()
    {
        if (tried_) return loaded_;
        tried_ = true;
        std::vector<std::string> candidates;
        if (!explicitPath_.empty())
            candidates.push_back(explicitPath_);
        else
            candidates.assign(std::begin(kLibraryCandidates), std::end(kLibraryCandidates));

        std::string reasons;
        for (const std::string& candidate : candidates) {
            // RTLD_LOCAL: the library's symbols never become visible to others.
            void* library = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!library) {
                const char* why = dlerror();
                reasons += candidate + ": " + (why ? why : "not found") + "\n";
                continue;
            }
            EntryPoints entry{};
            std::string missing;
            if (!bindAll(library, entry, missing)) {
                reasons += candidate + ": missing " + missing + "\n";
                dlclose(library);
                continue;
            }
            entry_ = entry;
            loaded_ = true;
            report_ = "VISA library: " + candidate;
            return true;
        }
        report_ = "No usable VISA library was found.\n" + reasons;
        return false;
    }

    std::string explicitPath_;
    bool tried_ = false;
    bool loaded_ = false;
    EntryPoints entry_{};
    std::string report_;
};

PlatformLibrary& library()
{
    static PlatformLibrary instance;
    return instance;
}

}  // namespace

Backend& platformLibrary() { return library(); }
void setPlatformLibraryPath(const std::string& path) { library().setPath(path); }
std::string platformLibraryReport() { return library().report(); }

}  // namespace visa
