// SPDX-License-Identifier: MIT
// The file-selection pop-up as a test answers it.
#include <gtest/gtest.h>

#include "toolkit.h"

namespace {

// Answers FileSelectPopup through a sink in place of a user, and checks that the path buffer is
// filled completely or left as it was, that the title and default path reach the sink, and that a
// null buffer or a size of 0 is refused.
TEST(FileSelectPopup, GivesTheChosenPathWholeOrNothing)
{
    struct Case {
        const char* answer;
        std::size_t size;
        int result;
        const char* path;
    };
    // The path has 14 characters and needs 15 bytes with its terminator, so 15 is the smallest
    // size that works.
    const Case cases[] = {
        {"/tmp/ports.vcd", 64, 1, "/tmp/ports.vcd"},
        {"", 64, 0, "unchanged"},                                // cancelled
        {"/tmp/ports.vcd", 14, TOOLKIT_ERR_VALUE, "unchanged"},  // one byte short: never cut
        {"/tmp/ports.vcd", 15, 1, "/tmp/ports.vcd"},
    };
    for (const Case& row : cases) {
        std::string askedTitle, askedDefault;
        SetFileSelectSink([&](const std::string& title, const std::string& defaultPath) {
            askedTitle = title;
            askedDefault = defaultPath;
            return std::string(row.answer);
        });
        // Filled beforehand, so a buffer cleared or partly written on failure would show.
        char path[64] = "unchanged";
        EXPECT_EQ(FileSelectPopup("capture.vcd", "*.vcd;*.csv", "Save the capture", 1, path, row.size), row.result)
            << row.answer << " " << row.size;
        EXPECT_STREQ(path, row.path);
        EXPECT_EQ(askedTitle, "Save the capture");
        EXPECT_EQ(askedDefault, "capture.vcd");
    }
    char path[8];
    EXPECT_EQ(FileSelectPopup("", "", "", 1, nullptr, 8), TOOLKIT_ERR_ARGUMENT);
    EXPECT_EQ(FileSelectPopup("", "", "", 1, path, 0), TOOLKIT_ERR_ARGUMENT);
    SetFileSelectSink(nullptr);
}

}  // namespace
