// SPDX-License-Identifier: MIT
// The shared library shows users the public driver functions and nothing else:
// no internal helper, no VISA entry point a real library could be confused with.
#include <dlfcn.h>

#include <gtest/gtest.h>

namespace {

class LibraryExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        library = dlopen(QDIO_SHARED_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
    }
    void TearDown() override
    {
        if (library) dlclose(library);
    }
    bool exported(const char* name) const { return dlsym(library, name) != nullptr; }

    void* library = nullptr;
};

TEST_F(LibraryExportsTest, SessionAndTransportPublicFunctionsAreExported)
{
    for (const char* name :
         {"qdio_init", "qdio_attach", "qdio_close", "qdio_reset", "qdio_self_test", "qdio_error_query",
          "qdio_revision_query", "qdio_directIO", "qdio_verifyID", "qdio_getSlot", "qdio_setReadinessMode",
          "qdio_getReadinessMode", "qdio_scanChassis", "qdio_error_message", "qdio_enableDisableSCPILog"})
        EXPECT_TRUE(exported(name)) << name;
}

TEST_F(LibraryExportsTest, InternalHelpersAndVisaNamesAreNot)
{
    for (const char* name :
         {"qdio_sendWSCmd", "qdio_readInstrBuff", "qdio_isWSReady", "qdio_checkInstrError", "qdio_logCmd",
          "qdio_invalidSession", "qdio_invalidIntegerRange", "qdio_invalidRealRange", "viOpenDefaultRM", "viOpen",
          "viWrite", "viRead", "viIn16", "viClose", "viStatusDesc"})
        EXPECT_FALSE(exported(name)) << name;
}

}  // namespace
