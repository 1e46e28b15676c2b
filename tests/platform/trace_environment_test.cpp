// SPDX-License-Identifier: MIT
// QDIO_TRACE as a program meets it, read at the first VISA call. Built once and run
// twice: with a file that can be written (QD_EXPECT_TRACE_FILE) and with one that
// cannot (QD_EXPECT_TRACE_FILE empty).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "backend.h"
#include "trace.h"
#include "visa.h"

namespace {

TEST(TraceFromEnvironment, TracesToTheFileOrSaysOnceWhyNot)
{
    const std::string expectedFile = QD_EXPECT_TRACE_FILE;
    if (!expectedFile.empty()) std::remove(expectedFile.c_str());
    visa::setPlatformLibraryPath("/nonexistent/libvisa.so");

    testing::internal::CaptureStderr();
    ViSession rm = 0;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(visa::viOpenDefaultRM(&rm), VI_ERROR_SYSTEM_ERROR);
    const std::string errors = testing::internal::GetCapturedStderr();

    if (expectedFile.empty()) {
        EXPECT_EQ(errors, std::string("qdio: cannot open the trace file ") + std::getenv("QDIO_TRACE") +
                              ": No such file or directory; going on without a trace\n");
        EXPECT_FALSE(visa::trace().recording());
        return;
    }
    EXPECT_EQ(errors, "");
    std::ifstream in(expectedFile);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("\tviOpenDefaultRM(resourceManager=-)\tVI_ERROR_SYSTEM_ERROR (0xBFFF0000)\n"),
              std::string::npos)
        << text.str();
    EXPECT_EQ(text.str().rfind("3\t", 0), std::string::npos);
    EXPECT_NE(text.str().find("\n3\t"), std::string::npos) << "three rows, written as they happen";
}

}  // namespace
