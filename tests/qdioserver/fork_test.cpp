// SPDX-License-Identifier: MIT
// A program that used libqdio through the remote back end and then forks (as
// Python's multiprocessing does): each child uses libqdio on a connection of its
// own, none hangs, and the parent goes on.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "qdio.h"
#include "served_fixture.h"
#include "visa.h"

namespace served {
namespace {

using ForkAfterUse = ServedChassis;

// The child's part: a session of its own, a query answered, closed. Its exit
// status says which step failed.
int useInChild()
{
    ViSession vi = 0;
    const ViStatus opened = qdio_init("VXI0::24::INSTR", VI_FALSE, VI_FALSE, &vi);
    if (opened != VI_SUCCESS) {
        std::fprintf(stderr, "the child's qdio_init: 0x%08X\n", unsigned(opened));
        return 2;
    }
    char reply[1024] = "";
    if (qdio_directIO(vi, "*IDN?", reply) != VI_SUCCESS || std::strstr(reply, "QD7210R") == nullptr) return 3;
    if (qdio_close(vi) != VI_SUCCESS) return 4;
    return 0;
}

TEST_F(ForkAfterUse, EachChildWorksAndNoneHangs)
{
    visa::RemoteBackend backend(address);
    backend.setReportsToStderr(false);
    visa::useBackend(&backend);
    ViSession vi = 0;
    ASSERT_EQ(qdio_init("VXI0::24::INSTR", VI_FALSE, VI_FALSE, &vi), VI_SUCCESS);
    char reply[1024] = "";
    ASSERT_EQ(qdio_directIO(vi, "*IDN?", reply), VI_SUCCESS);

    // The parent's resource manager, kept by the driver, is its connection's: a
    // child's first qdio_init finds it lost and opens its own.
    constexpr int kChildren = 25;
    for (int round = 0; round < kChildren; ++round) {
        const pid_t child = fork();
        if (child == 0) _exit(useInChild());
        const int status = exitStatus(child, 10);
        if (status == -1) {
            kill(child, SIGKILL);
            exitStatus(child);
        }
        ASSERT_EQ(status, 0) << "child " << round << (status == -1 ? " hung" : " failed");
        ASSERT_EQ(qdio_directIO(vi, "*IDN?", reply), VI_SUCCESS) << "the parent goes on";
    }
    EXPECT_EQ(qdio_close(vi), VI_SUCCESS);
    visa::useBackend(nullptr);
}

}  // namespace
}  // namespace served
