// SPDX-License-Identifier: MIT
// The chassis scan.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_printing.h"
#include "fake_module.h"

namespace {

using drivertest::FakeModuleTest;
using drivertest::FakeResource;
using Strings = std::vector<std::string>;

// Checks the chassis scan against a fake VISA layer that serves a list of resources and records
// each call made to it. The scan walks the resources in find order, opens each one, reads its
// location and identity, closes it, and stores the matching modules in three parallel arrays.
// Resources with this other manufacturer id stand for foreign instruments, which must be read but
// not listed. Besides the results, the tests follow which failures skip a resource and which end
// the scan, and that each path closes what it opened.
constexpr ViUInt16 kOtherMaker = 0xB17;

// The arrays hold 300 entries, more than the 256 the scan may store, so entries written past the
// limit land in memory the test owns and can inspect. Both counters start at -1, so a 0 afterwards
// must have been written by the scan.
class ScanTest : public FakeModuleTest {
protected:
    ViStatus scan() { return qdio_scanChassis(addresses, slots, interfaces, &count, &gpibVxi); }

    // Nothing the scan opened is left open.
    void expectAllClosed() const { EXPECT_TRUE(module.openObjects.empty()); }

    ViInt16 addresses[300] = {};
    ViInt16 slots[300] = {};
    ViInt16 interfaces[300] = {};
    ViInt16 count = -1;
    ViInt16 gpibVxi = -1;
};

TEST_F(ScanTest, ListsTheModulesInFindOrderAndSkipsOtherInstruments)
{
    module.resources = {{"VXI0::8::INSTR", kOtherMaker, 0x3A1, 8, 2, 0},
                        {"VXI0::24::INSTR", qdio::kManufacturerId, qdio::kModelCode, 24, 3, 0},
                        {"VXI1::32::INSTR", qdio::kManufacturerId, qdio::kModelCode, 32, -1, 1}};
    ASSERT_EQ(scan(), VI_SUCCESS);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(gpibVxi, 0);
    // Entry n of the three arrays describes one module, so address, slot and interface are
    // compared together. The slot of -1 is passed through as a valid value.
    EXPECT_EQ((std::vector<ViInt16>{addresses[0], slots[0], interfaces[0]}), (std::vector<ViInt16>{24, 3, 0}));
    EXPECT_EQ((std::vector<ViInt16>{addresses[1], slots[1], interfaces[1]}), (std::vector<ViInt16>{32, -1, 1}));
    // The foreign instrument must not leave a gap or an entry of its own: two modules fill entries
    // 0 and 1.
    EXPECT_EQ(addresses[2], 0);
    // The other instrument is opened, read and closed like the modules; no message is sent.
    const Strings perResource{"viGetAttribute 0x3FFF00D5", "viGetAttribute 0x3FFF00E8", "viGetAttribute 0x3FFF0176",
                              "viGetAttribute 0x3FFF00D9", "viGetAttribute 0x3FFF00DF", "viClose"};
    Strings expected{"viOpenDefaultRM", "viFindRsrc ?*VXI[0-9]*::?*INSTR", "viOpen VXI0::8::INSTR 0 0"};
    expected.insert(expected.end(), perResource.begin(), perResource.end());
    expected.insert(expected.end(), {"viFindNext", "viOpen VXI0::24::INSTR 0 0"});
    expected.insert(expected.end(), perResource.begin(), perResource.end());
    expected.insert(expected.end(), {"viFindNext", "viOpen VXI1::32::INSTR 0 0"});
    expected.insert(expected.end(), perResource.begin(), perResource.end());
    // After the viClose of the last instrument, two more close the find list and the resource
    // manager session.
    expected.insert(expected.end(), {"viClose", "viClose"});
    EXPECT_EQ(module.calls, expected);
    EXPECT_TRUE(module.messages.empty());
    EXPECT_EQ(module.registerReads, 0);
    expectAllClosed();
}

TEST_F(ScanTest, GpibVxiFlagComesFromTheFirstResourceEvenIfNotAModule)
{
    // The foreign instrument comes first and still sets the flag. In the second list the GPIB-VXI
    // resource is a real module but comes later, so the flag is 0.
    module.resources = {{"GPIB-VXI0::8::INSTR", kOtherMaker, 0x3A1, 8, 2, 0},
                        {"VXI0::24::INSTR", qdio::kManufacturerId, qdio::kModelCode, 24, 3, 0}};
    ASSERT_EQ(scan(), VI_SUCCESS);
    EXPECT_EQ(gpibVxi, 1);
    EXPECT_EQ(count, 1);
    module.resources = {{"VXI0::8::INSTR", kOtherMaker, 0x3A1, 8, 2, 0},
                        {"GPIB-VXI0::24::INSTR", qdio::kManufacturerId, qdio::kModelCode, 24, 3, 0}};
    ASSERT_EQ(scan(), VI_SUCCESS);
    EXPECT_EQ(gpibVxi, 0);
    expectAllClosed();
}

TEST_F(ScanTest, NothingFoundReturnsVisaStatusWithCountZero)
{
    module.resources.clear();
    EXPECT_EQ(scan(), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(count, 0);
    expectAllClosed();
}

TEST_F(ScanTest, ResourceManagerFailureReturnsItsStatus)
{
    module.openDefaultRMStatus = VI_ERROR_SYSTEM_ERROR;
    EXPECT_EQ(scan(), VI_ERROR_SYSTEM_ERROR);
    // The count is set to 0 even though the scan never got as far as looking for resources, so a
    // caller that ignores the status reads no stale number.
    EXPECT_EQ(count, 0);
}

TEST_F(ScanTest, NoModuleAmongTheResourcesIsSuccessWithZero)
{
    module.resources = {{"VXI0::8::INSTR", kOtherMaker, 0x3A1, 8, 2, 0}};
    EXPECT_EQ(scan(), VI_SUCCESS);
    EXPECT_EQ(count, 0);
    expectAllClosed();
}

TEST_F(ScanTest, UnreadableIdentityIsSkippedAndTheScanGoesOn)
{
    module.resources = {{"VXI0::8::INSTR", qdio::kManufacturerId, qdio::kModelCode, 8, 2, 0},
                        {"VXI0::24::INSTR", qdio::kManufacturerId, qdio::kModelCode, 24, 3, 0}};
    // A resource whose model code cannot be read is treated as not a module. A failure to open it
    // or to read its location ends the scan instead, as the parameterised cases below show.
    module.resources[0].failingAttribute = VI_ATTR_MODEL_CODE;
    ASSERT_EQ(scan(), VI_SUCCESS);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(addresses[0], 24);
    expectAllClosed();
}

// One failure that ends the scan: the index of the resource it hits, the step that fails, and the
// status that must come back unchanged.
struct EndingCase {
    const char* what;
    int failingResource;
    ViAttr failingAttribute;  // 0: the open itself fails
    ViStatus expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// EndingCase.
void PrintTo(const EndingCase& row, std::ostream* out)
{
    *out << row.what << " of resource " << row.failingResource << " fails with "
         << drivertest::hexStatus(row.expected);
}

// ScanTest already brings the test base class, so just the parameter interface is added.
class ScanEndingTest : public ScanTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(ScanEndingTest, EndsTheScanKeepingWhatWasFound)
{
    // Exactly one module comes before the earliest failing resource, and index 1 is foreign, so
    // the count is 1 whether the failure hits index 1 or 2.
    module.resources = {{"VXI0::8::INSTR", qdio::kManufacturerId, qdio::kModelCode, 8, 2, 0},
                        {"VXI0::16::INSTR", kOtherMaker, 0x3A1, 16, 4, 0},
                        {"VXI0::24::INSTR", qdio::kManufacturerId, qdio::kModelCode, 24, 3, 0}};
    FakeResource& failing = module.resources[static_cast<std::size_t>(GetParam().failingResource)];
    if (GetParam().failingAttribute == 0) failing.failOpen = true;
    failing.failingAttribute = GetParam().failingAttribute;
    EXPECT_EQ(scan(), GetParam().expected);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(addresses[0], 8);
    expectAllClosed();
}

// The address case fails on the foreign instrument and still ends the scan, which shows that the
// location is read before the identity decides whether the resource matters.
INSTANTIATE_TEST_SUITE_P(Failures, ScanEndingTest,
                         ::testing::Values(EndingCase{"open", 1, 0, VI_ERROR_IO},
                                           EndingCase{"address", 1, VI_ATTR_VXI_LA, VI_ERROR_NSUP_ATTR},
                                           EndingCase{"slot", 2, VI_ATTR_SLOT, VI_ERROR_NSUP_ATTR},
                                           EndingCase{"interface", 2, VI_ATTR_INTF_NUM, VI_ERROR_NSUP_ATTR}),
                         [](const ::testing::TestParamInfo<EndingCase>& caseInfo) {
                             // This text becomes part of the test name, where GoogleTest accepts
                             // only letters, digits and underscores, and it must differ between
                             // the rows.
                             return std::string(caseInfo.param.what);
                         });

TEST_F(ScanTest, FindNextFailureEndsTheScanWithItsStatus)
{
    module.resources = {{"VXI0::8::INSTR", qdio::kManufacturerId, qdio::kModelCode, 8, 2, 0},
                        {"VXI0::24::INSTR", qdio::kManufacturerId, qdio::kModelCode, 24, 3, 0}};
    // The first module is stored before the search for the next one fails, so the error comes back
    // together with a count of 1.
    module.findNextStatus = VI_ERROR_IO;
    EXPECT_EQ(scan(), VI_ERROR_IO);
    EXPECT_EQ(count, 1);
    expectAllClosed();
}

TEST_F(ScanTest, NeverStoresMoreThan256Entries)
{
    module.resources.clear();
    // Addresses wrap at 256 and carry into the interface number, so the names stay distinct: 299
    // becomes VXI1::43::INSTR.
    for (int address = 0; address < 300; ++address)
        module.resources.push_back(
            {"VXI" + std::to_string(address / 256) + "::" + std::to_string(address % 256) + "::INSTR",
             qdio::kManufacturerId, qdio::kModelCode, static_cast<ViInt16>(address % 256), 1,
             static_cast<ViUInt16>(address / 256)});
    const ViInt16 sentinel = 0x5A5A;
    addresses[256] = sentinel;
    slots[256] = sentinel;
    interfaces[256] = sentinel;
    // Reaching the limit is not an error. 44 of the 300 modules go unreported, and the status does
    // not say so.
    ASSERT_EQ(scan(), VI_SUCCESS);
    EXPECT_EQ(count, 256);
    EXPECT_EQ(addresses[255], 255);
    // Index 256 is the first slot past the limit, so an off-by-one in any of the three arrays
    // would overwrite its sentinel.
    EXPECT_EQ(addresses[256], sentinel);
    EXPECT_EQ(slots[256], sentinel);
    EXPECT_EQ(interfaces[256], sentinel);
    expectAllClosed();
}

TEST_F(ScanTest, AbsentOutputsAreRefusedBeforeAnyIo)
{
    EXPECT_EQ(qdio_scanChassis(nullptr, slots, interfaces, &count, &gpibVxi), VI_ERROR_PARAMETER1);
    EXPECT_EQ(qdio_scanChassis(addresses, nullptr, interfaces, &count, &gpibVxi), VI_ERROR_PARAMETER2);
    EXPECT_EQ(qdio_scanChassis(addresses, slots, nullptr, &count, &gpibVxi), VI_ERROR_PARAMETER3);
    EXPECT_EQ(qdio_scanChassis(addresses, slots, interfaces, nullptr, &gpibVxi), VI_ERROR_PARAMETER4);
    EXPECT_EQ(qdio_scanChassis(addresses, slots, interfaces, &count, nullptr), VI_ERROR_PARAMETER5);
    // Not even the resource manager was opened, so the refusals leave nothing to close.
    EXPECT_TRUE(module.calls.empty());
}

}  // namespace
