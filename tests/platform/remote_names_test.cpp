// SPDX-License-Identifier: MIT
// The binding's routing of "visa://" names beside an in-process back end: which
// back end each call reaches, by the name it opens and by the object it acts on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend.h"
#include "trace.h"
#include "viconstants.h"
#include "visa.h"
#include "backend_in_use.h"

namespace {

// Answers every call with success and records its name; each object it opens
// gets the next handle of its own range.
class RecordingBackend : public visa::Backend {
public:
    explicit RecordingBackend(ViObject firstHandle) : next_(firstHandle) {}

#define QD_RECORDED(viName, method, need, wire, ...)                                          \
    ViStatus method(QD_VISA_PARAMETERS(__VA_ARGS__)) override                                 \
    {                                                                                         \
        return recorded<QD_VISA_KINDS(__VA_ARGS__)>(#viName, QD_VISA_ARGUMENTS(__VA_ARGS__)); \
    }
    QD_VISA_FUNCTIONS(QD_RECORDED)
#undef QD_RECORDED

    std::vector<std::string> calls;
    ViStatus answer = VI_SUCCESS;

private:
    template <typename... Kinds>
    ViStatus recorded(const char* name, typename Kinds::type... values)
    {
        calls.push_back(name);
        auto give = [this](auto kind, auto value) {
            constexpr visa::arg::Kind kKind = decltype(kind)::kind;
            if constexpr (kKind == visa::arg::Kind::SessionOut || kKind == visa::arg::Kind::FindListOut ||
                          kKind == visa::arg::Kind::EventOut) {
                if (value && answer >= VI_SUCCESS) *value = next_++;
            }
        };
        (give(Kinds{}, values), ...);
        return answer;
    }
    ViObject next_;
};

using Calls = std::vector<std::string>;

class RemoteNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        visa::useForRemoteNames(&remote);
        ASSERT_EQ(visa::viOpenDefaultRM(&manager), VI_SUCCESS);
    }
    void TearDown() override
    {
        visa::trace().stop();
        visa::useForRemoteNames(nullptr);
    }
    RecordingBackend inProcess{0x100};
    testsupport::BackendInUse backendInUse{&inProcess};
    RecordingBackend remote{0x10000};
    ViSession manager = 0;
};

TEST_F(RemoteNames, ARemoteNameAndEverythingOpenedFromItGoThereTheRestStaysInProcess)
{
    ViSession local = 0, far = 0;
    ASSERT_EQ(visa::viOpen(manager, "VXI0::24::INSTR", VI_NULL, 0, &local), VI_SUCCESS);
    ASSERT_EQ(visa::viOpen(manager, "VISA://controller-3:4900/VXI0::24::INSTR", VI_NULL, 0, &far), VI_SUCCESS);
    ViUInt16 value = 0;
    ASSERT_EQ(visa::viIn16(far, VI_A16_SPACE, 0, &value), VI_SUCCESS);
    ASSERT_EQ(visa::viIn16(local, VI_A16_SPACE, 0, &value), VI_SUCCESS);
    // An event received on a remote session is the remote back end's too.
    ViUInt32 type = 0;
    ViObject event = 0;
    ASSERT_EQ(visa::viWaitOnEvent(far, VI_EVENT_SERVICE_REQ, 0, &type, &event), VI_SUCCESS);
    ASSERT_EQ(visa::viClose(event), VI_SUCCESS);
    ViFindList list = 0;
    ViUInt32 count = 0;
    char name[VI_FIND_BUFLEN] = "";
    ASSERT_EQ(visa::viFindRsrc(manager, "visa://controller-3/?*", &list, &count, name), VI_SUCCESS);
    ASSERT_EQ(visa::viFindNext(list, name), VI_SUCCESS);
    ASSERT_EQ(visa::viClose(list), VI_SUCCESS);
    // Only viOpen and viFindRsrc reach a server by name.
    ViUInt16 interfaceType = 0, interfaceNumber = 0;
    visa::viParseRsrc(manager, "visa://controller-3/VXI0::24::INSTR", &interfaceType, &interfaceNumber);
    ASSERT_EQ(visa::viClose(far), VI_SUCCESS);
    // Closed, the handle is no longer the remote back end's.
    visa::viClose(far);

    EXPECT_EQ(remote.calls, (Calls{"viOpen", "viIn16", "viWaitOnEvent", "viClose", "viFindRsrc", "viFindNext",
                                   "viClose", "viClose"}));
    EXPECT_EQ(inProcess.calls, (Calls{"viOpenDefaultRM", "viOpen", "viIn16", "viParseRsrc", "viClose"}));
}

// A refused open gives the remote back end nothing to keep: a handle of the same
// number stays the in-process back end's.
TEST_F(RemoteNames, AFailedRemoteOpenKeepsNoHandle)
{
    remote.answer = VI_ERROR_NPERMISSION;
    ViSession far = 0x10000;
    EXPECT_EQ(visa::viOpen(manager, "visa://controller-3/VXI0::24::INSTR", VI_NULL, 0, &far), VI_ERROR_NPERMISSION);
    ViUInt16 value = 0;
    visa::viIn16(0x10000, VI_A16_SPACE, 0, &value);
    EXPECT_EQ(remote.calls, (Calls{"viOpen"}));
    EXPECT_EQ(inProcess.calls, (Calls{"viOpenDefaultRM", "viIn16"}));
}

// The trace records the remote calls with the rest, and without a back end for
// remote names such a name is the in-process back end's like any other.
TEST_F(RemoteNames, TheTraceSeesRemoteCallsAndWithoutTheBackEndNothingIsRouted)
{
    visa::trace().start();
    ViSession far = 0;
    ASSERT_EQ(visa::viOpen(manager, "visa://controller-3/VXI0::24::INSTR", VI_NULL, 0, &far), VI_SUCCESS);
    ASSERT_EQ(visa::viClear(far), VI_SUCCESS);
    visa::trace().stop();
    EXPECT_EQ(remote.calls, (Calls{"viOpen", "viClear"}));
    bool traced = false;
    for (const visa::TraceRow& row : visa::trace().rowsFrom(0)) traced = traced || (row.function == "viClear");
    EXPECT_TRUE(traced);

    visa::useForRemoteNames(nullptr);
    ViSession other = 0;
    ASSERT_EQ(visa::viOpen(manager, "visa://controller-3/VXI0::24::INSTR", VI_NULL, 0, &other), VI_SUCCESS);
    EXPECT_EQ(inProcess.calls, (Calls{"viOpenDefaultRM", "viOpen"}));
}

}  // namespace
