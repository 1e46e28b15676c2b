// SPDX-License-Identifier: MIT
// The loadable simulated library with QDIO_SIM_CHASSIS naming a description (set
// by CTest): a good file is the chassis it serves; a bad one refuses every
// resource manager and prints its message once. Built twice, one per file.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "backend.h"
#include "visa.h"
#include "backend_in_use.h"

namespace {

// What the calls of `body` print on standard error.
template <typename Body>
std::string standardErrorOf(Body body)
{
    std::fflush(stderr);
    std::FILE* capture = std::tmpfile();
    const int saved = dup(2);
    dup2(fileno(capture), 2);
    body();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    std::rewind(capture);
    for (int c = std::fgetc(capture); c != EOF; c = std::fgetc(capture)) text += char(c);
    std::fclose(capture);
    return text;
}

TEST(ChassisFromTheEnvironment, ServesTheDescribedChassisOrNothing)
{
    visa::setPlatformLibraryPath(QD_SIMVISA_LIBRARY);
    const testsupport::BackendInUse backendInUse(&visa::platformLibrary());
    const std::string path = std::getenv("QDIO_SIM_CHASSIS");
    ViSession rm = 0;
    ViStatus first = VI_SUCCESS, second = VI_SUCCESS;
    const std::string printed = standardErrorOf([&] {
        first = visa::viOpenDefaultRM(&rm);
        second = visa::viOpenDefaultRM(&rm);
    });
#if QD_EXPECT_REFUSAL
    EXPECT_EQ(first, VI_ERROR_SYSTEM_ERROR);
    EXPECT_EQ(second, VI_ERROR_SYSTEM_ERROR);
    EXPECT_EQ(printed, "QDIO_SIM_CHASSIS: " + path + ":4: instruments[0].stimulus: unknown field\n");
#else
    ASSERT_EQ(first, VI_SUCCESS) << printed;
    EXPECT_EQ(printed, "");
    ViFindList list = 0;
    ViUInt32 count = 0;
    char resource[VI_FIND_BUFLEN] = {};
    ASSERT_EQ(visa::viFindRsrc(rm, "?*INSTR", &list, &count, resource), VI_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_STREQ(resource, "VXI0::24::INSTR");
    ViSession session = 0;
    ASSERT_EQ(visa::viOpen(rm, "VXI0::8::INSTR", VI_NULL, 0, &session), VI_SUCCESS);
    const std::string query = "MEAS:VOLT?";
    ViUInt32 written = 0;
    ASSERT_EQ(visa::viWrite(session, reinterpret_cast<const unsigned char*>(query.data()), ViUInt32(query.size()),
                            &written),
              VI_SUCCESS);
    unsigned char reply[64] = {};
    ViUInt32 received = 0;
    ASSERT_GE(visa::viRead(session, reply, sizeof reply, &received), VI_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), received), "1.25\n");
    EXPECT_EQ(visa::viClose(rm), VI_SUCCESS);
#endif
}

}  // namespace
