// SPDX-License-Identifier: MIT
// The platform's VISA library, bound with dlopen at first use. The only file
// that knows dlopen exists. Without a usable library every operation answers
// VI_ERROR_SYSTEM_ERROR and the program goes on.
#include <dlfcn.h>
#include <glob.h>
#include <link.h>
#include <limits.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "backend.h"
#include "trace.h"

namespace visa {
namespace {

// Standard names first, through the loader's own search (LD_LIBRARY_PATH,
// ld.so.conf), then the names vendors give their libraries, then the usual vendor
// and framework folders. A pattern with "*" stands for every path it matches.
const char* const kLibraryCandidates[] = {
    "libvisa.so.0",
    "libvisa.so",
    "libvisa.so.7",
    "librsvisa.so",
    "libktvisa32.so",
    "libiovisa.so",
    "/opt/vxipnp/linux/lib64/libvisa.so",
    "/usr/local/vxipnp/linux/lib64/libvisa.so",
    "/usr/local/vxipnp/linux/bin/libvisa.so",
    "/opt/vxipnp/linux/bin/libvisa.so",
    "/opt/vxipnp/linux/bin/libvisa.so.7",
    "/usr/local/vxipnp/linux/bin/libvisa.so.7",
    "/usr/local/lib/libvisa.so",
    "/usr/lib64/libvisa.so",
    "/opt/*/iolibs/libktvisa32.so",
};

constexpr char kLibraryVariable[] = "QDIO_VISA_LIBRARY";

// The candidates in order, patterns expanded (a pattern matching nothing is
// tried as written, so that it shows as not found).
std::vector<std::string> searchCandidates()
{
    std::vector<std::string> candidates;
    for (const char* candidate : kLibraryCandidates) {
        glob_t matches{};
        if (std::strchr(candidate, '*') && glob(candidate, 0, nullptr, &matches) == 0) {
            for (std::size_t i = 0; i < matches.gl_pathc; ++i) candidates.push_back(matches.gl_pathv[i]);
        } else {
            candidates.push_back(candidate);
        }
        globfree(&matches);
    }
    return candidates;
}

// The loader's message without the name it starts with, or "not found" when it
// only says the file is not there.
std::string loaderOutcome(const std::string& candidate, const char* message)
{
    if (!message) return "not found";
    std::string text = message;
    if (text.find("No such file or directory") != std::string::npos) return "not found";
    if (text.rfind(candidate + ": ", 0) == 0) text.erase(0, candidate.size() + 2);
    return text;
}

// The file the loader took for `library`, symlinks resolved.
std::string realPathOf(void* library, const std::string& fallback)
{
    link_map* map = nullptr;
    std::string path = fallback;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name) path = map->l_name;
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : path;
}

// One function pointer per row of the list; an optional one stays null when the
// library lacks it.
struct EntryPoints {
#define QD_VISA_POINTER(viName, method, need, wire, ...) ViStatus (*method)(QD_VISA_TYPES(__VA_ARGS__)) = nullptr;
    QD_VISA_FUNCTIONS(QD_VISA_POINTER)
#undef QD_VISA_POINTER
};

void appendName(std::string& names, const char* name) { names += names.empty() ? name : std::string(", ") + name; }

// Names of the entry points the library lacks, required and optional apart.
struct MissingEntryPoints {
    std::string required, optional;
};

template <typename Function>
void bindSymbol(void* library, const char* name, Need need, Function& slot, MissingEntryPoints& missing)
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
#define QD_VISA_BIND(viName, method, need, wire, ...) \
    bindSymbol(library, #viName, Need::need, entry.method, missing);
    QD_VISA_FUNCTIONS(QD_VISA_BIND)
#undef QD_VISA_BIND
    return missing;
}

class PlatformLibrary : public Backend {
public:
    void setPath(const std::string& path)
    {
        const std::lock_guard<std::mutex> guard(loadMutex_);
        explicitPath_ = path;
        pathGiven_ = !path.empty();
        state_ = Untried;
    }

    std::string report()
    {
        ensureLoaded();
        if (info_.loaded) {
            std::string text = "VISA library: " + info_.used;
            if (!info_.missingOptional.empty()) text += " (without " + info_.missingOptional + ")";
            return text;
        }
        std::string text = "No usable VISA library was found.\n";
        for (const LibraryCandidate& tried : info_.tried) text += tried.name + ": " + tried.outcome + "\n";
        return text;
    }

    PlatformLibraryInfo info()
    {
        ensureLoaded();
        return info_;
    }

    // Without a library every call answers VI_ERROR_SYSTEM_ERROR; an optional entry
    // point the library lacks answers VI_ERROR_NSUP_OPER.
#define QD_VISA_PLATFORM_CALL(viName, method, need, wire, ...) \
    ViStatus method(QD_VISA_PARAMETERS(__VA_ARGS__)) override  \
    {                                                          \
        if (!ensureLoaded()) return VI_ERROR_SYSTEM_ERROR;     \
        if (!entry_.method) return VI_ERROR_NSUP_OPER;         \
        return entry_.method(QD_VISA_ARGUMENTS(__VA_ARGS__));  \
    }
    QD_VISA_FUNCTIONS(QD_VISA_PLATFORM_CALL)
#undef QD_VISA_PLATFORM_CALL

private:
    // The path to try instead of the search: the one set, else QDIO_VISA_LIBRARY.
    // False (with the reason in the report) when the variable is set but empty.
    bool chooseCandidates(std::vector<std::string>& candidates)
    {
        if (pathGiven_) {
            candidates.push_back(explicitPath_);
            return true;
        }
        const char* variable = std::getenv(kLibraryVariable);
        if (variable && !*variable) {
            info_.tried.push_back(
                {kLibraryVariable, "set but empty; give it the path of a VISA library, or unset it"});
            return false;
        }
        if (variable)
            candidates.push_back(variable);
        else
            candidates = searchCandidates();
        return true;
    }

    // Concurrent first callers wait for the one load and then all see its outcome;
    // after it, a call costs one atomic read.
    bool ensureLoaded()
    {
        State state = state_.load(std::memory_order_acquire);
        if (state == Untried) {
            const std::lock_guard<std::mutex> guard(loadMutex_);
            state = state_.load(std::memory_order_relaxed);
            if (state == Untried) {
                state = load() ? Loaded : Failed;
                state_.store(state, std::memory_order_release);
            }
        }
        return state == Loaded;
    }

    bool load()
    {
        info_ = PlatformLibraryInfo{};
        std::vector<std::string> candidates;
        const bool chosen = chooseCandidates(candidates);
        const bool loaded = chosen && loadFirstUsable(candidates);
        // In the trace (QDIO_TRACE, --trace) each attempt is a row before the call
        // that made it, so a trace shows why a program has no library.
        for (const LibraryCandidate& tried : info_.tried) {
            const bool thisOne = loaded && tried.name == info_.used && tried.outcome == "loaded";
            trace().note("dlopen", "dlopen(\"" + tried.name + "\"): " + tried.outcome,
                         thisOne ? VI_SUCCESS : VI_ERROR_SYSTEM_ERROR);
        }
        return loaded;
    }

    bool loadFirstUsable(const std::vector<std::string>& candidates)
    {
        for (const std::string& candidate : candidates) {
            // RTLD_LOCAL: the library's symbols never become visible to others.
            void* library = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!library) {
                info_.tried.push_back({candidate, loaderOutcome(candidate, dlerror())});
                continue;
            }
            EntryPoints entry{};
            const MissingEntryPoints missing = bindAll(library, entry);
            if (!missing.required.empty()) {
                info_.tried.push_back({candidate, "missing " + missing.required});
                dlclose(library);
                continue;
            }
            info_.tried.push_back({candidate, "loaded"});
            info_.loaded = true;
            info_.used = candidate;
            info_.realPath = realPathOf(library, candidate);
            info_.missingOptional = missing.optional;
            entry_ = entry;
            return true;
        }
        return false;
    }

    enum State { Untried, Loaded, Failed };
    std::mutex loadMutex_;
    std::atomic<State> state_{Untried};
    std::string explicitPath_;
    bool pathGiven_ = false;
    EntryPoints entry_{};
    PlatformLibraryInfo info_;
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
PlatformLibraryInfo platformLibraryInfo() { return library().info(); }

std::string libraryInfoText(bool* usable)
{
    currentBackend();  // a trace that QDIO_TRACE asks for starts here too, and sees the load
    const bool inProcess = &untracedBackend() != &platformLibrary();
    if (usable != nullptr) *usable = inProcess;
    if (inProcess) return "VISA library: none; a simulated chassis runs in this program\n";
    const PlatformLibraryInfo info = platformLibraryInfo();
    if (usable != nullptr) *usable = info.loaded;
    std::string text = "VISA libraries tried, in order:\n";
    for (const LibraryCandidate& candidate : info.tried)
        text += "  " + candidate.name + ": " + candidate.outcome + "\n";
    if (!info.loaded) return text + "VISA library: none loaded\n";
    text += "VISA library: " + info.used + "\n";
    text += "  file: " + info.realPath + "\n";
    if (!info.missingOptional.empty()) text += "  without the optional " + info.missingOptional + "\n";
    return text;
}

std::string PlatformLibraryInfo::firstReason() const
{
    if (loaded) return "";
    for (const LibraryCandidate& candidate : tried)
        if (candidate.outcome != "not found") return candidate.name + ": " + candidate.outcome;
    if (tried.size() == 1) return tried[0].name + ": not found";
    return "no VISA library found (" + std::to_string(tried.size()) + " names and folders tried)";
}

}  // namespace visa
