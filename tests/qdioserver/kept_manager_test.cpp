// SPDX-License-Identifier: MIT
// The resource manager libqdio keeps for the life of the process belongs to a
// connection to the server: when that connection is lost (the server restarted;
// a forked child holds a copy of its parent's), the next qdio_init opens a new one
// rather than answer the lost connection's VI_ERROR_CONN_LOST for ever.
#include <csignal>
#include <cstring>

#include "qdio.h"
#include "served_fixture.h"
#include "visa.h"

namespace served {
namespace {

using KeptResourceManager = ServedChassis;

TEST_F(KeptResourceManager, QdioInitWorksAgainOnceTheServerRestarted)
{
    visa::RemoteBackend backend(address);
    backend.setReportsToStderr(false);
    visa::useBackend(&backend);
    ViSession vi = 0;
    ASSERT_EQ(qdio_init("VXI0::24::INSTR", VI_FALSE, VI_FALSE, &vi), VI_SUCCESS);
    char reply[1024] = "";
    ASSERT_EQ(qdio_directIO(vi, "*IDN?", reply), VI_SUCCESS);

    kill(server, SIGKILL);
    exitStatus(server);
    startServing();
    EXPECT_EQ(qdio_directIO(vi, "*IDN?", reply), VI_ERROR_CONN_LOST) << "the old session stays lost";
    qdio_close(vi);

    ViSession again = 0;
    ASSERT_EQ(qdio_init("VXI0::24::INSTR", VI_FALSE, VI_FALSE, &again), VI_SUCCESS);
    EXPECT_EQ(qdio_directIO(again, "*IDN?", reply), VI_SUCCESS);
    EXPECT_NE(std::strstr(reply, "QD7210R"), nullptr) << reply;
    EXPECT_EQ(qdio_close(again), VI_SUCCESS);
    visa::useBackend(nullptr);
}

}  // namespace
}  // namespace served
