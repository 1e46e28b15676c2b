// SPDX-License-Identifier: MIT
#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "backend.h"
#include "visa.h"
#include "backend_in_use.h"

namespace {

// Every operation through the platform binding; all must fail with
// VI_ERROR_SYSTEM_ERROR and write no output.
void expectEveryOperationFailsWithSystemError()
{
    visa::useBackend(nullptr);
    ViSession rm = 7;
    ViFindList list = 0;
    ViUInt32 count = 0, done = 0;
    char text[VI_FIND_BUFLEN] = "";
    unsigned char bytes[4] = {};
    ViUInt16 word = 0;
    const ViStatus results[] = {
        visa::viOpenDefaultRM(&rm),
        visa::viFindRsrc(1, "?*", &list, &count, text),
        visa::viFindNext(1, text),
        visa::viOpen(1, "VXI0::1::INSTR", VI_NULL, 0, &rm),
        visa::viClose(1),
        visa::viSetAttribute(1, VI_ATTR_TMO_VALUE, VI_TMO_INFINITE),
        visa::viGetAttribute(1, VI_ATTR_SLOT, &word),
        visa::viStatusDesc(1, VI_SUCCESS, text),
        visa::viClear(1),
        visa::viWrite(1, bytes, 1, &done),
        visa::viRead(1, bytes, 1, &done),
        visa::viIn16(1, VI_A16_SPACE, 0x0A, &word),
        visa::viOut8(1, VI_A16_SPACE, 0x21, 5),
    };
    for (ViStatus status : results) EXPECT_EQ(status, VI_ERROR_SYSTEM_ERROR);
    EXPECT_EQ(rm, 7u);
}

}  // namespace

// A binding pointed at a library that does not exist answers every operation
// with VI_ERROR_SYSTEM_ERROR and explains why.
TEST(PlatformLibrary, AbsentLibraryFailsEveryOperationWithSystemError)
{
    visa::setPlatformLibraryPath("/nonexistent/libvisa.so");
    expectEveryOperationFailsWithSystemError();
    EXPECT_NE(visa::platformLibraryReport().find("/nonexistent/libvisa.so"), std::string::npos);
    visa::setPlatformLibraryPath("");
}

// A library that loads but lacks entry points is no VISA library: nothing of it is
// called (not even the one it has), and the report names what is missing.
TEST(PlatformLibrary, LibraryMissingEntryPointsCountsAsAbsent)
{
    visa::setPlatformLibraryPath(QD_PARTIAL_VISA_LIBRARY);
    expectEveryOperationFailsWithSystemError();
    const std::string report = visa::platformLibraryReport();
    EXPECT_NE(report.find(QD_PARTIAL_VISA_LIBRARY), std::string::npos) << report;
    EXPECT_NE(report.find("missing viFindRsrc, viFindNext, viOpen,"), std::string::npos) << report;
    EXPECT_NE(report.find("viOut8"), std::string::npos) << report;
    EXPECT_EQ(report.find("viOpenDefaultRM"), std::string::npos) << report;
    visa::setPlatformLibraryPath("");
}

namespace {

// Every optional entry point of the list, called with null and zero arguments
// (nothing may look at them); the status of each by name.
std::vector<std::pair<std::string, ViStatus>> callEveryOptionalEntryPoint()
{
    std::vector<std::pair<std::string, ViStatus>> results;
#define CALL_OPTIONAL(viName, method, need, wire, ...) CALL_OPTIONAL_##need(viName, __VA_ARGS__)
#define CALL_OPTIONAL_Required(viName, ...)
#define ZERO_ARGUMENT(kind, name) \
    ::visa::arg::kind::type {}
#define CALL_OPTIONAL_Optional(viName, ...) \
    results.emplace_back(#viName, visa::viName(QD_VISA_EACH(ZERO_ARGUMENT, __VA_ARGS__)));
    QD_VISA_FUNCTIONS(CALL_OPTIONAL)
#undef CALL_OPTIONAL
#undef CALL_OPTIONAL_Required
#undef CALL_OPTIONAL_Optional
#undef ZERO_ARGUMENT
    return results;
}

// Overrides nothing beyond what every back end must serve.
class RequiredOnlyBackend : public visa::Backend {
public:
#define REQUIRED_OVERRIDE(viName, method, need, wire, ...) REQUIRED_OVERRIDE_##need(method, __VA_ARGS__)
#define REQUIRED_OVERRIDE_Required(method, ...) \
    ViStatus method(QD_VISA_TYPES(__VA_ARGS__)) override { return VI_SUCCESS; }
#define REQUIRED_OVERRIDE_Optional(method, ...)
    QD_VISA_FUNCTIONS(REQUIRED_OVERRIDE)
#undef REQUIRED_OVERRIDE
#undef REQUIRED_OVERRIDE_Required
#undef REQUIRED_OVERRIDE_Optional
};

}  // namespace

// A library with the required entry points but not the optional ones is used:
// its own functions are called, the optional ones answer VI_ERROR_NSUP_OPER, and
// the report names what it lacks.
TEST(PlatformLibrary, LibraryWithoutOptionalEntryPointsLoadsAndAnswersThemUnsupported)
{
    visa::setPlatformLibraryPath(QD_REQUIRED_ONLY_VISA_LIBRARY);
    visa::useBackend(nullptr);
    ViSession rm = 0;
    EXPECT_EQ(visa::viOpenDefaultRM(&rm), VI_SUCCESS);
    EXPECT_EQ(visa::viClose(rm), VI_SUCCESS);
    const std::string report = visa::platformLibraryReport();
    EXPECT_EQ(report.rfind(std::string("VISA library: ") + QD_REQUIRED_ONLY_VISA_LIBRARY, 0), 0u) << report;
    for (const auto& [name, status] : callEveryOptionalEntryPoint()) {
        EXPECT_EQ(status, VI_ERROR_NSUP_OPER) << name;
        EXPECT_NE(report.find(name), std::string::npos) << name << " not named in: " << report;
    }
    visa::setPlatformLibraryPath("");
}

// The platform library is opened with local symbol binding: once it is loaded its
// vi* functions are not there for anything else in the process to bind to.
TEST(PlatformLibrary, TheLibrarysSymbolsStayLocalToTheBinding)
{
    ASSERT_EQ(dlsym(RTLD_DEFAULT, "viOpenDefaultRM"), nullptr) << "nothing else may define it here";
    visa::setPlatformLibraryPath(QD_REQUIRED_ONLY_VISA_LIBRARY);
    visa::useBackend(nullptr);
    ViSession rm = 0;
    ASSERT_EQ(visa::viOpenDefaultRM(&rm), VI_SUCCESS);
    void* loaded = dlopen(QD_REQUIRED_ONLY_VISA_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(loaded, nullptr) << "the binding has the library loaded";
    EXPECT_NE(dlsym(loaded, "viOpenDefaultRM"), nullptr);
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "viOpenDefaultRM"), nullptr);
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "viRead"), nullptr);
    dlclose(loaded);
    EXPECT_EQ(visa::viClose(rm), VI_SUCCESS);
    visa::setPlatformLibraryPath("");
}

// A back end that serves only the required operations answers the optional ones
// VI_ERROR_NSUP_OPER without being asked.
TEST(Backend, OptionalOperationsAnswerUnsupportedUnlessOverridden)
{
    RequiredOnlyBackend backend;
    const testsupport::BackendInUse backendInUse(&backend);
    ViSession rm = 0;
    EXPECT_EQ(visa::viOpenDefaultRM(&rm), VI_SUCCESS);
    for (const auto& [name, status] : callEveryOptionalEntryPoint()) EXPECT_EQ(status, VI_ERROR_NSUP_OPER) << name;
}

namespace {

struct CandidateCase {
    const char* what;
    std::string path;
    bool loaded;
    std::string outcome;  // the start of the outcome reported for the path
};

}  // namespace

// What the search reports for each kind of candidate, and the one-line reason.
TEST(PlatformLibrary, EachCandidateTriedIsReportedWithItsOutcome)
{
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(QD_REQUIRED_ONLY_VISA_LIBRARY, resolved), nullptr);
    const CandidateCase cases[] = {
        {"absent", "/nonexistent/libvisa.so", false, "not found"},
        {"not a library", "/bin/sh", false, "cannot dynamically load"},
        {"lacks entry points", QD_PARTIAL_VISA_LIBRARY, false, "missing viFindRsrc, viFindNext, viOpen, viClose"},
        {"usable", QD_REQUIRED_ONLY_VISA_LIBRARY, true, "loaded"},
    };
    for (const CandidateCase& c : cases) {
        visa::setPlatformLibraryPath(c.path);
        const visa::PlatformLibraryInfo info = visa::platformLibraryInfo();
        ASSERT_EQ(info.tried.size(), 1u) << c.what;
        EXPECT_EQ(info.tried[0].name, c.path) << c.what;
        EXPECT_EQ(info.tried[0].outcome.rfind(c.outcome, 0), 0u) << c.what << ": " << info.tried[0].outcome;
        EXPECT_EQ(info.loaded, c.loaded) << c.what;
        if (c.loaded) {
            EXPECT_EQ(info.used, c.path);
            EXPECT_EQ(info.realPath, resolved);
            EXPECT_EQ(info.firstReason(), "");
        } else {
            EXPECT_EQ(info.firstReason(), c.path + ": " + info.tried[0].outcome) << c.what;
            EXPECT_EQ(info.firstReason().find('\n'), std::string::npos) << c.what;
        }
    }
    visa::setPlatformLibraryPath("");
}

// QDIO_VISA_LIBRARY names the library when no path is set; set but empty it is
// refused, not taken as "search"; a path set wins over it.
TEST(PlatformLibrary, TheEnvironmentNamesTheLibraryUnlessAPathIsSet)
{
    visa::setPlatformLibraryPath("");
    ASSERT_EQ(setenv("QDIO_VISA_LIBRARY", QD_REQUIRED_ONLY_VISA_LIBRARY, 1), 0);
    visa::setPlatformLibraryPath("");
    EXPECT_TRUE(visa::platformLibraryInfo().loaded);
    EXPECT_EQ(visa::platformLibraryInfo().used, QD_REQUIRED_ONLY_VISA_LIBRARY);

    visa::setPlatformLibraryPath("/nonexistent/libvisa.so");
    EXPECT_EQ(visa::platformLibraryInfo().tried.at(0).name, "/nonexistent/libvisa.so");

    ASSERT_EQ(setenv("QDIO_VISA_LIBRARY", "", 1), 0);
    visa::setPlatformLibraryPath("");
    const visa::PlatformLibraryInfo refused = visa::platformLibraryInfo();
    EXPECT_FALSE(refused.loaded);
    ASSERT_EQ(refused.tried.size(), 1u);
    EXPECT_EQ(refused.firstReason(),
              "QDIO_VISA_LIBRARY: set but empty; give it the path of a VISA library, or unset it");
    ViSession rm = 0;
    EXPECT_EQ(visa::viOpenDefaultRM(&rm), VI_ERROR_SYSTEM_ERROR);
    unsetenv("QDIO_VISA_LIBRARY");
    visa::setPlatformLibraryPath("");
}

// The search goes through the standard names first, then the vendors' names and
// folders, and says so when none is there.
TEST(PlatformLibrary, TheSearchTriesStandardThenVendorNames)
{
    unsetenv("QDIO_VISA_LIBRARY");
    visa::setPlatformLibraryPath("");
    const visa::PlatformLibraryInfo info = visa::platformLibraryInfo();
    if (info.loaded) GTEST_SKIP() << "this machine has a VISA library: " << info.used;
    std::vector<std::string> names;
    for (const visa::LibraryCandidate& candidate : info.tried) names.push_back(candidate.name);
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "libvisa.so.0");
    EXPECT_EQ(names[1], "libvisa.so");
    for (const char* vendorName :
         {"librsvisa.so", "libktvisa32.so", "libiovisa.so", "/opt/vxipnp/linux/bin/libvisa.so.7"})
        EXPECT_NE(std::find(names.begin(), names.end(), vendorName), names.end()) << vendorName;
    EXPECT_EQ(info.firstReason().find("no VISA library found ("), 0u) << info.firstReason();
    visa::setPlatformLibraryPath("");
}
