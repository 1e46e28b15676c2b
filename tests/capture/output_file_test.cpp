// SPDX-License-Identifier: MIT
// The capture's file: written beside its target and renamed at the end, so the
// target changes only when a capture is complete.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "output_file.h"

namespace {

std::string contents(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool exists(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A folder per test: ctest runs them at once.
        folder = ::testing::TempDir() + "output_file_test_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + std::to_string(::getpid());
        std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());
        target = folder + "/capture.vcd";
        std::ofstream(target) << "an earlier capture";
    }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }

    std::string folder, target;
};

TEST_F(OutputFileTest, TheTargetChangesOnlyAtTheCommit)
{
    capture::OutputFile file;
    std::string error;
    ASSERT_TRUE(file.open(target, &error)) << error;
    EXPECT_EQ(file.writingPath(), target + ".partial");
    file.stream() << "the new capture";
    ASSERT_TRUE(file.flush(&error)) << error;
    EXPECT_EQ(contents(target), "an earlier capture");
    EXPECT_EQ(contents(target + ".partial"), "the new capture") << "flushed: a killed run keeps it";
    ASSERT_TRUE(file.commit(&error)) << error;
    EXPECT_EQ(contents(target), "the new capture");
    EXPECT_FALSE(exists(target + ".partial"));
}

TEST_F(OutputFileTest, ADiscardedRunLeavesTheTargetAsItWas)
{
    capture::OutputFile file;
    std::string error;
    ASSERT_TRUE(file.open(target, &error)) << error;
    file.stream() << "half a capture";
    file.discard();
    EXPECT_EQ(contents(target), "an earlier capture");
    EXPECT_FALSE(exists(target + ".partial"));
}

// Through a symbolic link the file it leads to is replaced, the link stays.
TEST_F(OutputFileTest, ALinkKeepsPointingAtTheNewCapture)
{
    const std::string link = folder + "/latest.vcd";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    capture::OutputFile file;
    std::string error;
    ASSERT_TRUE(file.open(link, &error)) << error;
    file.stream() << "the new capture";
    ASSERT_TRUE(file.commit(&error)) << error;
    char buffer[4096] = {};
    ASSERT_GT(::readlink(link.c_str(), buffer, sizeof buffer - 1), 0) << "still a link";
    EXPECT_EQ(contents(target), "the new capture");
}

// A device or a pipe cannot be renamed onto: it is written directly, and its
// failures are named.
TEST_F(OutputFileTest, ADeviceIsWrittenDirectly)
{
    capture::OutputFile file;
    std::string error;
    ASSERT_TRUE(file.open("/dev/full", &error)) << error;
    EXPECT_EQ(file.writingPath(), "/dev/full");
    file.stream() << std::string(1 << 16, 'x');
    EXPECT_FALSE(file.commit(&error));
    EXPECT_EQ(error, "writing '/dev/full': No space left on device");
}

TEST_F(OutputFileTest, AFolderThatIsNotThereIsNamed)
{
    capture::OutputFile file;
    std::string error;
    EXPECT_FALSE(file.open(folder + "/missing/capture.vcd", &error));
    EXPECT_EQ(error, "cannot write '" + folder + "/missing/capture.vcd': No such file or directory");
}

}  // namespace
