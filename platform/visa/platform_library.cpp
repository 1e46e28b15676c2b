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

// One function pointer per row of the list; an optional one stays null when the
// library lacks it.
struct EntryPoints {
#define QD_VISA_POINTER(viName, method, need, ...) \
    ViStatus (*method)(QD_VISA_TYPES(__VA_ARGS__)) = nullptr;
    QD_VISA_FUNCTIONS(QD_VISA_POINTER)
#undef QD_VISA_POINTER
};

void appendName(std::string& names, const char* name)
{
    names += names.empty() ? name : std::string(", ") + name;
}

// Names of the entry points the library lacks, required and optional apart.
struct MissingEntryPoints {
    std::string required, optional;
};

template <typename Function>
void bindSymbol(void* library, const char* name, Need need, Function& slot,
                MissingEntryPoints& missing)
{
    void* symbol = dlsym(library, name);
    if (!symbol) {
        appendName(need == Need::Required ? missing.required : missing.optional, name);
        return;
    }
    slot = reinterpret_cast<Function>(symbol);
}

MissingEntryPoints bindAll(void* library, EntryPoints& entry)
{
    MissingEntryPoints missing;
#define QD_VISA_BIND(viName, method, need, ...) \
    bindSymbol(library, #viName, Need::need, entry.method, missing);
    QD_VISA_FUNCTIONS(QD_VISA_BIND)
#undef QD_VISA_BIND
    return missing;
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

    // Without a library every call answers VI_ERROR_SYSTEM_ERROR; an optional entry
    // point the library lacks answers VI_ERROR_NSUP_OPER.
#define QD_VISA_PLATFORM_CALL(viName, method, need, ...)          \
    ViStatus method(QD_VISA_PARAMETERS(__VA_ARGS__)) override     \
    {                                                             \
        if (!ensureLoaded()) return VI_ERROR_SYSTEM_ERROR;        \
        if (!entry_.method) return VI_ERROR_NSUP_OPER;            \
        return entry_.method(QD_VISA_ARGUMENTS(__VA_ARGS__));     \
    }
    QD_VISA_FUNCTIONS(QD_VISA_PLATFORM_CALL)
#undef QD_VISA_PLATFORM_CALL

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
            const MissingEntryPoints missing = bindAll(library, entry);
            if (!missing.required.empty()) {
                reasons += candidate + ": missing " + missing.required + "\n";
                dlclose(library);
                continue;
            }
            entry_ = entry;
            loaded_ = true;
            report_ = "VISA library: " + candidate;
            if (!missing.optional.empty()) report_ += " (without " + missing.optional + ")";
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
