// SPDX-License-Identifier: MIT
// Opening, identifying, resetting and closing a session.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_printing.h"
#include "fake_module.h"

namespace {

using drivertest::FakeModuleTest;
using Strings = std::vector<std::string>;

// Expected calls are compared as whole strings with the entries of module.calls, so this text must
// match the log's spelling exactly. It also relies on module.resources[0] being named
// VXI0::8::INSTR, because the tests open whatever name() returns.
const std::string kOpenFirst = "viOpen VXI0::8::INSTR 0 0";
const std::string kSetInfiniteTimeout = "viSetAttribute 0x3FFF001A 0xFFFFFFFF";
const std::string kReadManufacturer = "viGetAttribute 0x3FFF00D9";
const std::string kReadModel = "viGetAttribute 0x3FFF00DF";

// The handle starts at 0xDEAD so that three outcomes can be told apart: still 0xDEAD means the
// driver never wrote it, 0 means it failed after starting to open, and another value is a session.
class InitTest : public FakeModuleTest {
protected:
    // Everything after the resource manager is in hand, which only the first
    // init of the process opens.
    Strings callsAfterManager() const
    {
        // Works on a copy, so module.calls keeps the raw log. Removing the manager call makes the
        // expectations hold whether a test runs alone or after others in the same process.
        Strings calls = module.calls;
        calls.erase(std::remove(calls.begin(), calls.end(), "viOpenDefaultRM"), calls.end());
        // A resource manager left from another test's back end is replaced once.
        const auto stale = std::find(calls.begin(), calls.end(), kOpenFirst);
        // With a stale manager the log reads viOpen, viOpenDefaultRM, viOpen. Once the manager
        // call is gone the two opens are neighbours, and the first is dropped. The end check must
        // come before the dereference, since the open may be the last entry.
        if (stale != calls.end() && stale + 1 != calls.end() && *(stale + 1) == kOpenFirst) calls.erase(stale);
        return calls;
    }
    // The pointer refers to the string held in module.resources[0], so it stays valid only while
    // that entry and its name are unchanged.
    const char* name() const { return module.resources[0].name.c_str(); }
    ViSession vi = 0xDEAD;
};

TEST_F(InitTest, WithIdentityAndResetRunsEveryStepInOrder)
{
    ASSERT_EQ(qdio_init(name(), 1, 1, &vi), VI_SUCCESS);
    EXPECT_NE(vi, 0u);
    // The whole list is compared, so an extra, absent or reordered call fails. The identity is
    // read before *RST goes out, so a wrong instrument is never reset, and the device clear comes
    // last.
    EXPECT_EQ(callsAfterManager(), (Strings{kOpenFirst, kSetInfiniteTimeout, kReadManufacturer, kReadModel,
                                            "viWrite *RST", "viWrite *ESR?", "viRead 1023", "viClear"}));
    EXPECT_EQ(qdio_close(vi), VI_SUCCESS);
}

TEST_F(InitTest, WithoutIdentityOrResetStillClearsTheDevice)
{
    // This maker would fail the identity check, as AttachToAnotherInstrumentClosesTheSession
    // shows. Success here therefore proves that idQuery 0 skips the check, not that the check
    // passed.
    module.resources[0].manufacturerId = 0xB17;
    ASSERT_EQ(qdio_init(name(), 0, 0, &vi), VI_SUCCESS);
    EXPECT_EQ(callsAfterManager(), (Strings{kOpenFirst, kSetInfiniteTimeout, "viClear"}));
    EXPECT_TRUE(module.messages.empty());
    EXPECT_EQ(qdio_close(vi), VI_SUCCESS);
}

TEST_F(InitTest, OpensTheResourceManagerOnlyOncePerProcess)
{
    ViSession first = 0;
    ViSession second = 0;
    ASSERT_EQ(qdio_init(name(), 0, 0, &first), VI_SUCCESS);
    // The count is 0 if an earlier test in the process left a usable manager, otherwise 1. For
    // that reason the second init is compared with this saved value and not with a fixed number.
    const int managersAfterFirst = module.resourceManagerOpens;
    ASSERT_EQ(qdio_init(name(), 0, 0, &second), VI_SUCCESS);
    EXPECT_NE(first, second);
    EXPECT_EQ(module.resourceManagerOpens, managersAfterFirst);
    EXPECT_LE(managersAfterFirst, 1);
    EXPECT_EQ(qdio_close(first), VI_SUCCESS);
    EXPECT_EQ(qdio_close(second), VI_SUCCESS);
    // Only the kept resource manager stays open.
    EXPECT_LE(module.openObjects.size(), 1u);
}

TEST_F(InitTest, ResourceManagerThatVisaForgotIsReplaced)
{
    ASSERT_EQ(qdio_init(name(), 0, 0, &vi), VI_SUCCESS);
    // After this the driver still holds its manager handle, but the back end no longer accepts it.
    // The next init finds out only when its first viOpen fails.
    module.forgetObjects();
    module.calls.clear();
    const int managersBefore = module.resourceManagerOpens;
    ASSERT_EQ(qdio_init(name(), 0, 0, &vi), VI_SUCCESS);
    EXPECT_EQ(module.resourceManagerOpens, managersBefore + 1);
    // Compares the raw log, because callsAfterManager() would hide just what is tested here: the
    // failed open, the new manager and the repeated open.
    EXPECT_EQ(module.calls, (Strings{kOpenFirst, "viOpenDefaultRM", kOpenFirst, kSetInfiniteTimeout, "viClear"}));
}

// Attaching reads what it needs from VISA and sends the module nothing: no
// message, no device clear. Without the identity check it reads no attribute either.
TEST_F(InitTest, AttachOpensWithoutAnyMessageOrClear)
{
    struct Case {
        ViBoolean idQuery;
        Strings calls;
    };
    const Case cases[] = {
        {VI_TRUE, {kOpenFirst, kSetInfiniteTimeout, kReadManufacturer, kReadModel}},
        {VI_FALSE, {kOpenFirst, kSetInfiniteTimeout}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.idQuery);
        // Both cases share one module, so the log is emptied first. That also drops the calls made
        // by the previous case's qdio_close.
        module.calls.clear();
        ASSERT_EQ(qdio_attach(name(), c.idQuery, &vi), VI_SUCCESS);
        EXPECT_NE(vi, 0u);
        EXPECT_EQ(callsAfterManager(), c.calls);
        EXPECT_TRUE(module.messages.empty());
        EXPECT_EQ(qdio_close(vi), VI_SUCCESS);
    }
}

TEST_F(InitTest, AttachRefusesItsArgumentsWithoutIo)
{
    struct Case {
        const char* resourceName;
        ViBoolean idQuery;
        bool withSession;
        ViStatus expected;
    };
    // Only 0 and 1 pass as idQuery: 2 and 0xFFFF are refused rather than taken as true. Each row
    // has a single bad argument, so the status names the parameter at fault.
    const Case cases[] = {
        {"", 0, true, VI_ERROR_PARAMETER1},
        {nullptr, 1, true, VI_ERROR_PARAMETER1},
        {"VXI0::8::INSTR", 2, true, VI_ERROR_PARAMETER2},
        {"VXI0::8::INSTR", 0xFFFF, true, VI_ERROR_PARAMETER2},
        {"VXI0::8::INSTR", 1, false, VI_ERROR_PARAMETER3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(drivertest::quoted(c.resourceName) + " id " + std::to_string(c.idQuery));
        EXPECT_EQ(qdio_attach(c.resourceName, c.idQuery, c.withSession ? &vi : nullptr), c.expected);
        // Since a refused call never writes the handle, 0xDEAD survives the whole loop and needs
        // no resetting between rows.
        EXPECT_EQ(vi, 0xDEADu);
        EXPECT_TRUE(module.calls.empty());
    }
}

// Another maker's instrument: the session is closed again, as after qdio_init.
TEST_F(InitTest, AttachToAnotherInstrumentClosesTheSession)
{
    module.resources[0].manufacturerId = 0xB17;
    EXPECT_EQ(qdio_attach(name(), VI_TRUE, &vi), QDIO_ERROR_INVALID_MANF_ID);
    // Unlike a refused argument, which leaves 0xDEAD in place, a failure after the open overwrites
    // the handle with 0, so the caller is not left with a closed session.
    EXPECT_EQ(vi, 0u);
    EXPECT_LE(module.openObjects.size(), 1u);  // the kept resource manager alone
    EXPECT_TRUE(module.messages.empty());
}

struct ArgumentCase {
    const char* resourceName;
    ViBoolean idQuery;
    ViBoolean resetDevice;
    ViStatus expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// ArgumentCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const ArgumentCase& row, std::ostream* out)
{
    *out << "name " << drivertest::quoted(row.resourceName) << " id " << row.idQuery << " reset " << row.resetDevice
         << " gives " << drivertest::hexStatus(row.expected);
}

class InitArgumentTest : public InitTest, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(InitArgumentTest, RefusesWithoutIoAndLeavesTheSessionUntouched)
{
    const ArgumentCase& row = GetParam();
    EXPECT_EQ(qdio_init(row.resourceName, row.idQuery, row.resetDevice, &vi), row.expected);
    EXPECT_EQ(vi, 0xDEADu);
    EXPECT_TRUE(module.calls.empty());
}

// Rows with several bad arguments fix the order of the checks. An empty name with 2 and 2 gives
// PARAMETER1, and a good name with 2 and 2 gives PARAMETER2, so the first bad argument from the
// left decides.
INSTANTIATE_TEST_SUITE_P(Arguments, InitArgumentTest,
                         ::testing::Values(ArgumentCase{"", 0, 0, VI_ERROR_PARAMETER1},
                                           ArgumentCase{nullptr, 0, 0, VI_ERROR_PARAMETER1},
                                           ArgumentCase{"", 2, 2, VI_ERROR_PARAMETER1},
                                           ArgumentCase{"VXI0::8::INSTR", 2, 0, VI_ERROR_PARAMETER2},
                                           ArgumentCase{"VXI0::8::INSTR", 2, 2, VI_ERROR_PARAMETER2},
                                           ArgumentCase{"VXI0::8::INSTR", 1, 2, VI_ERROR_PARAMETER3},
                                           ArgumentCase{"VXI0::8::INSTR", 0, 0xFFFF, VI_ERROR_PARAMETER3}));

TEST_F(InitTest, AbsentSessionPointerIsRefused)
{
    EXPECT_EQ(qdio_init(name(), 0, 0, nullptr), VI_ERROR_PARAMETER4);
    EXPECT_TRUE(module.calls.empty());
}

TEST_F(InitTest, ResourceManagerFailureLeavesTheSessionUntouched)
{
    // The injected status must come back from qdio_init unchanged, not translated into a driver
    // error.
    module.openDefaultRMStatus = VI_ERROR_SYSTEM_ERROR;
    module.forgetObjects();  // so that a kept manager is not enough
    const ViStatus status = qdio_init(name(), 0, 0, &vi);
    EXPECT_EQ(status, VI_ERROR_SYSTEM_ERROR);
    // Either the kept manager was refused by VISA (then replaced, which failed) or
    // none was kept yet: both end at the manager, before the session was written.
    EXPECT_TRUE(vi == 0xDEADu || vi == 0u);
}

// One way for init to fail: inject changes the module before the call, and lastCall is the log
// entry expected just before the closing viClose.
struct FailureCase {
    const char* what;
    std::function<void(drivertest::FakeModule&)> inject;
    ViStatus expected;
    std::string lastCall;
};

void PrintTo(const FailureCase& row, std::ostream* out)
{
    *out << row.what << " gives " << drivertest::hexStatus(row.expected);
}

class InitFailureTest : public InitTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(InitFailureTest, ClosesTheNewSessionAndReturnsZero)
{
    GetParam().inject(module);
    EXPECT_EQ(qdio_init(name(), 1, 1, &vi), GetParam().expected);
    EXPECT_EQ(vi, 0u);
    Strings calls = callsAfterManager();
    // Guards the index below: size() is unsigned, so with fewer than two entries size() - 2 would
    // wrap around to a huge index.
    ASSERT_GE(calls.size(), 2u);
    // Init has to stop at the step that failed. The call before viClose is that step, which shows
    // that nothing further was sent to the instrument.
    EXPECT_EQ(calls[calls.size() - 2], GetParam().lastCall);
    EXPECT_EQ(calls.back(), "viClose");
    EXPECT_LE(module.openObjects.size(), 1u);  // the kept resource manager only
}

// The rows break init at its successive steps. The wrong identities differ from the accepted 0xE5C
// and 0x1D2 within the low 12 bits: 0xFB17 reduces to 0xB17, and 0x1D3 is off by one. The short
// write already ends at *RST, before any *ESR? is sent.
INSTANTIATE_TEST_SUITE_P(
    Failures, InitFailureTest,
    ::testing::Values(
        FailureCase{"timeout attribute", [](drivertest::FakeModule& m) { m.setAttributeStatus = VI_ERROR_NSUP_ATTR; },
                    VI_ERROR_NSUP_ATTR, kSetInfiniteTimeout},
        FailureCase{"other maker", [](drivertest::FakeModule& m) { m.resources[0].manufacturerId = 0xFB17; },
                    QDIO_ERROR_INVALID_MANF_ID, kReadManufacturer},
        FailureCase{"other model", [](drivertest::FakeModule& m) { m.resources[0].modelCode = 0x1D3; },
                    QDIO_ERROR_INVALID_MODEL_CODE, kReadModel},
        FailureCase{"unreadable maker",
                    [](drivertest::FakeModule& m) { m.resources[0].failingAttribute = VI_ATTR_MANF_ID; },
                    VI_ERROR_NSUP_ATTR, kReadManufacturer},
        FailureCase{"reset refused",
                    [](drivertest::FakeModule& m) {
                        // Every query gets 32, including the *ESR? that follows *RST. A nonzero
                        // event status makes the reset count as failed.
                        m.answer = [](const std::string&) { return std::string("32\n"); };
                    },
                    QDIO_ERROR_INSTR_ERROR, "viRead 1023"},
        // A library that answers every read with success and no bytes: no connection.
        FailureCase{"empty replies",
                    [](drivertest::FakeModule& m) { m.answer = [](const std::string&) { return std::string(); }; },
                    QDIO_ERROR_INVALID_RESPONSE, "viRead 1023"},
        FailureCase{"short write", [](drivertest::FakeModule& m) { m.shortWriteCount = 1; }, QDIO_ERROR_WRITE_COUNT,
                    "viWrite *RST"},
        FailureCase{"clear fails", [](drivertest::FakeModule& m) { m.clearStatus = VI_ERROR_IO; }, VI_ERROR_IO,
                    "viClear"}),
    [](const ::testing::TestParamInfo<FailureCase>& caseInfo) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, and names
        // must be unique in the suite. "other maker" becomes other_maker, so a new row needs a
        // distinct text without other punctuation.
        std::string name = caseInfo.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST_F(InitTest, IdentityComparesOnlyTheLow12Bits)
{
    // 0xFE5C & 0xFFF is 0xE5C and 0x71D2 & 0xFFF is 0x1D2, the accepted pair, so the differing top
    // four bits must be ignored.
    module.resources[0].manufacturerId = 0xFE5C;
    module.resources[0].modelCode = 0x71D2;
    EXPECT_EQ(qdio_init(name(), 1, 0, &vi), VI_SUCCESS);
    EXPECT_EQ(qdio_close(vi), VI_SUCCESS);
}

TEST_F(InitTest, OpenFailureReturnsItsStatusWithZero)
{
    module.resources[0].failOpen = true;
    EXPECT_EQ(qdio_init(name(), 0, 0, &vi), VI_ERROR_IO);
    EXPECT_EQ(vi, 0u);
    // The module has no resource of this name, so the status differs from the I/O error above.
    // Both are passed on as they are.
    EXPECT_EQ(qdio_init("VXI0::99::INSTR", 0, 0, &vi), VI_ERROR_RSRC_NFOUND);
}

TEST_F(InitTest, CloseReportsClosingFailedForAClosedSession)
{
    ASSERT_EQ(qdio_init(name(), 0, 0, &vi), VI_SUCCESS);
    EXPECT_EQ(qdio_close(vi), VI_SUCCESS);
    // The handle is still nonzero but no longer open, so the failure shows only when closing is
    // tried. Zero is reported differently, as an invalid session.
    EXPECT_EQ(qdio_close(vi), VI_ERROR_CLOSING_FAILED);
    EXPECT_EQ(qdio_close(0), VI_ERROR_INV_SESSION);
}

// A failingAttribute of 0 means that both attributes can be read.
struct VerifyCase {
    ViUInt16 manufacturerId;
    ViUInt16 modelCode;
    ViAttr failingAttribute;
    ViStatus expected;
};

// std::hex stays set on the stream, so std::dec restores it for whatever GoogleTest prints next.
void PrintTo(const VerifyCase& row, std::ostream* out)
{
    *out << std::hex << "maker 0x" << row.manufacturerId << " model 0x" << row.modelCode << " failing 0x"
         << row.failingAttribute << std::dec << " gives " << drivertest::hexStatus(row.expected);
}

class VerifyIdTest : public FakeModuleTest, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(VerifyIdTest, ReadsBothAttributesBeforeComparing)
{
    const VerifyCase& row = GetParam();
    module.resources[0].manufacturerId = row.manufacturerId;
    module.resources[0].modelCode = row.modelCode;
    module.resources[0].failingAttribute = row.failingAttribute;
    // Opens without qdio_init, so the log holds only the calls made by qdio_verifyID.
    const ViSession vi = openDirect();
    EXPECT_EQ(qdio_verifyID(vi), row.expected);
    const Strings bothRead{kReadManufacturer, kReadModel};
    // When the maker cannot be read, only the status is checked. Whether the model is still read
    // in that case is left open.
    if (row.failingAttribute != VI_ATTR_MANF_ID) {
        EXPECT_EQ(module.calls, bothRead);
    }
}

// With both values wrong the maker error wins. The last row proves the order: the maker is wrong,
// yet the unreadable model decides the status, so comparing starts only after both reads.
INSTANTIATE_TEST_SUITE_P(Identities, VerifyIdTest,
                         ::testing::Values(VerifyCase{0xE5C, 0x1D2, 0, VI_SUCCESS},
                                           VerifyCase{0xB17, 0x1D2, 0, QDIO_ERROR_INVALID_MANF_ID},
                                           VerifyCase{0xB17, 0x3A1, 0, QDIO_ERROR_INVALID_MANF_ID},
                                           VerifyCase{0xE5C, 0x3A1, 0, QDIO_ERROR_INVALID_MODEL_CODE},
                                           VerifyCase{0xE5C, 0x1D2, VI_ATTR_MANF_ID, VI_ERROR_NSUP_ATTR},
                                           VerifyCase{0xB17, 0x1D2, VI_ATTR_MODEL_CODE, VI_ERROR_NSUP_ATTR}));

struct SlotCase {
    const char* name;
    bool sessionOpen;
    ViAttr failingAttribute;
    bool givesPointer;
    ViStatus expected;
};

void PrintTo(const SlotCase& row, std::ostream* out)
{
    *out << row.name << " gives " << drivertest::hexStatus(row.expected);
}

class GetSlotTest : public FakeModuleTest, public ::testing::WithParamInterface<SlotCase> {};

// The slot is written only when VISA read it; a refused call reaches no VISA.
TEST_P(GetSlotTest, ReadsTheSlotAttributeOnceAndPassesItsStatusOn)
{
    const SlotCase& row = GetParam();
    module.resources[0].slot = 11;
    module.resources[0].failingAttribute = row.failingAttribute;
    const ViSession vi = row.sessionOpen ? openDirect() : 0;
    // Differs from the slot 11 set above, so a write can be told from no write.
    constexpr ViInt16 kUntouched = -1;
    ViInt16 slot = kUntouched;
    EXPECT_EQ(qdio_getSlot(vi, row.givesPointer ? &slot : nullptr), row.expected);
    // Either a zero session or a null pointer is enough to stop the call before VISA, and the log
    // must then be empty.
    const bool reachesVisa = row.sessionOpen && row.givesPointer;
    EXPECT_EQ(module.calls, reachesVisa ? Strings{"viGetAttribute 0x3FFF00E8"} : Strings{});
    EXPECT_EQ(slot, row.expected == VI_SUCCESS ? module.resources[0].slot : kUntouched);
}

INSTANTIATE_TEST_SUITE_P(Calls, GetSlotTest,
                         ::testing::Values(SlotCase{"read", true, 0, true, VI_SUCCESS},
                                           SlotCase{"unreadable slot", true, VI_ATTR_SLOT, true, VI_ERROR_NSUP_ATTR},
                                           SlotCase{"null slot pointer", true, 0, false, VI_ERROR_PARAMETER2},
                                           SlotCase{"no session", false, 0, true, VI_ERROR_INV_SESSION}));

TEST_F(FakeModuleTest, ResetSendsOnlyTheResetAndTheCheck)
{
    const ViSession vi = openDirect();
    EXPECT_EQ(qdio_reset(vi), VI_SUCCESS);
    EXPECT_EQ(module.calls, (Strings{"viWrite *RST", "viWrite *ESR?", "viRead 1023"}));
    // Comes after the log comparison, so this call cannot affect the list checked above.
    EXPECT_EQ(qdio_reset(0), VI_ERROR_INV_SESSION);
}

}  // namespace
