#include <gtest/gtest.h>

#include "backend.h"
#include "visa.h"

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
