// SPDX-License-Identifier: MIT
// The platform back end bound to the loadable simulated VISA library through
// dlopen: the standard C entry points with the real ABI. Built twice: once
// naming the library by path, once finding libvisa.so.0 on the loader's path.
#include <cstring>

#include <gtest/gtest.h>

#include "backend.h"
#include "visa.h"
#include "backend_in_use.h"

namespace {

// Binds the platform back end to a loadable simulated library and goes through a controller's
// usual session: search, identify the module, exchange a message, use registers, close. The steps
// build on each other: the search fills resource, the loop turns it into an open session on the
// module, and the register and message calls use that session. ASSERT stops the test where a later
// step would lack what it needs, EXPECT lets it go on.
TEST(LoadableSimulator, ServesTheDefaultChassisThroughThePlatformBinding)
{
    if (QD_BIND_BY_PATH) visa::setPlatformLibraryPath(QD_SIMVISA_LIBRARY);
    const testsupport::BackendInUse backendInUse(&visa::platformLibrary());

    ViSession rm = 0;
    ASSERT_EQ(visa::viOpenDefaultRM(&rm), VI_SUCCESS) << visa::platformLibraryReport();
    ViFindList list = 0;
    ViUInt32 count = 0;
    char resource[VI_FIND_BUFLEN] = {};
    ASSERT_EQ(visa::viFindRsrc(rm, "?*VXI[0-9]*::?*INSTR", &list, &count, resource), VI_SUCCESS);
    EXPECT_EQ(count, 3u);

    ViSession module = 0;
    for (ViUInt32 i = 0; i < count && !module; ++i) {
        // viFindRsrc has already given the first name, so viFindNext starts with the second pass.
        // The loop ends at the first match, which leaves resource naming the module.
        if (i) {
            ASSERT_EQ(visa::viFindNext(list, resource), VI_SUCCESS);
        }
        ViSession session = 0;
        ASSERT_EQ(visa::viOpen(rm, resource, VI_NULL, 0, &session), VI_SUCCESS) << resource;
        ViUInt16 manufacturer = 0, model = 0;
        ASSERT_EQ(visa::viGetAttribute(session, VI_ATTR_MANF_ID, &manufacturer), VI_SUCCESS);
        ASSERT_EQ(visa::viGetAttribute(session, VI_ATTR_MODEL_CODE, &model), VI_SUCCESS);
        // The low 12 bits are compared; the upper four of either register do not affect the match.
        if ((manufacturer & 0xFFF) == 0xE5C && (model & 0xFFF) == 0x1D2)
            module = session;
        else
            ASSERT_EQ(visa::viClose(session), VI_SUCCESS);
    }
    ASSERT_NE(module, 0u);
    EXPECT_STREQ(resource, "VXI0::24::INSTR");
    ViInt16 logicalAddress = 0;
    ASSERT_EQ(visa::viGetAttribute(module, VI_ATTR_VXI_LA, &logicalAddress), VI_SUCCESS);
    EXPECT_EQ(logicalAddress, 24);
    ASSERT_EQ(visa::viSetAttribute(module, VI_ATTR_TMO_VALUE, VI_TMO_INFINITE), VI_SUCCESS);

    const char query[] = "*IDN?";
    ViUInt32 written = 0;
    // The length is 5, without the literal's terminating NUL, which sizeof would count.
    ASSERT_EQ(visa::viWrite(module, reinterpret_cast<const unsigned char*>(query), 5, &written), VI_SUCCESS);
    EXPECT_EQ(written, 5u);
    ViUInt16 response = 0;
    ASSERT_EQ(visa::viIn16(module, VI_A16_SPACE, 0x0A, &response), VI_SUCCESS);
    EXPECT_EQ(response & 0x2000, 0x2000) << "DOR with the reply waiting";
    unsigned char reply[1024] = {};
    ViUInt32 received = 0;
    // VISA has positive success codes too, and its errors are negative, hence GE.
    ASSERT_GE(visa::viRead(module, reply, sizeof reply - 1, &received), VI_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), received), "QUADRA DYNAMICS,QD7210R,QD100240,A.01.02\n");
    ASSERT_EQ(visa::viIn16(module, VI_A16_SPACE, 0x0A, &response), VI_SUCCESS);
    // Bit 0x2000 is clear in 0x5B80: the reply has been read.
    EXPECT_EQ(response, 0x5B80);

    ASSERT_EQ(visa::viOut8(module, VI_A16_SPACE, 0x21, 0x5A), VI_SUCCESS);
    char text[VI_FIND_BUFLEN] = {};
    EXPECT_EQ(visa::viStatusDesc(module, VI_ERROR_TMO, text), VI_SUCCESS);
    EXPECT_STREQ(text, "Timeout expired before operation completed.");
    EXPECT_EQ(visa::viClear(module), VI_SUCCESS);
    EXPECT_EQ(visa::viClose(list), VI_SUCCESS);
    EXPECT_EQ(visa::viClose(rm), VI_SUCCESS);
    EXPECT_EQ(visa::viClose(module), VI_ERROR_INV_OBJECT) << "closed with its resource manager";
}

}  // namespace
