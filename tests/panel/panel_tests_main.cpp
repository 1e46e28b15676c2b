// SPDX-License-Identifier: MIT
// The panel tests need the toolkit's application object before any test runs, and
// run headless unless told otherwise.
#include <cstdlib>

#include <gtest/gtest.h>

#include "toolkit.h"

#if defined(__SANITIZE_ADDRESS__)
// The system's font configuration and D-Bus libraries keep caches they never free; that is
// not ours to report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }
#endif

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    if (InitToolkit(argc, argv) != 0) return 1;
    return RUN_ALL_TESTS();
}
