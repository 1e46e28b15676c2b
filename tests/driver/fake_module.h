// SPDX-License-Identifier: MIT
// A small scripted VISA back end for the session and transport tests: one or
// more message-based resources whose word-serial state, replies and faults a
// test sets directly, and a record of every call in order.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend.h"
#include "clock.h"
#include "qdio_internal.h"
#include "viconstants.h"
#include "backend_in_use.h"
#include "clock_in_use.h"

namespace drivertest {

constexpr ViUInt16 kIdleRegister = 0x5B80;
// One bit separates this from the idle value: 0x5B80 | 0x2000 = 0x7B80.
constexpr ViUInt16 kReplyWaitingRegister = 0x7B80;  // idle with DOR
constexpr ViUInt16 kBusyRegister = 0x4880;          // no error, nothing ready

// Brace lists fill these fields by position, so a new field belongs at the end. The default
// identifiers are the driver's own; a test changes one to make a foreign instrument.
struct FakeResource {
    std::string name;
    ViUInt16 manufacturerId = qdio::kManufacturerId;
    ViUInt16 modelCode = qdio::kModelCode;
    ViInt16 logicalAddress = 0;
    ViInt16 slot = 0;
    ViUInt16 interfaceNumber = 0;
    // Zero is no VISA attribute's number, so by default no read fails through this field.
    ViAttr failingAttribute = 0;  // this attribute's read fails with VI_ERROR_NSUP_ATTR
    // The resource is still listed by findRsrc and findNext; opening it gives VI_ERROR_IO.
    bool failOpen = false;
};

// A write containing '?' puts the answer in pendingReply_, in16 shows it as DOR, and read drains
// it. That reply belongs to the whole fake, not to a session, so two sessions used in turn disturb
// each other's replies. The recorded calls are noted before the handle check and the scripted
// faults, so refused calls appear in the record too.
class FakeModule : public visa::Backend {
public:
    // The instrument: what it answers and how it misbehaves.
    std::vector<FakeResource> resources{{"VXI0::8::INSTR", qdio::kManufacturerId, qdio::kModelCode, 8, 3, 0}};
    // The reply to a query; nullopt: none ever comes (DOR stays low).
    std::function<std::optional<std::string>(const std::string& query)> answer =
        [](const std::string& query) -> std::optional<std::string> {
        // The driver's error check after a command finds no error. A test that replaces this
        // function must answer "*ESR?" itself, or the check gets no reply.
        if (query == "*ESR?") return std::string("0\n");
        return std::nullopt;
    };
    // This hides a waiting reply, but the scripted failures and busy reads still come first.
    std::optional<ViUInt16> stuckRegister;
    // Each failing read uses one up: 2 gives two VI_ERROR_IO results and then normal reads. A
    // failing registerReadStatus is returned earlier and leaves this count alone.
    int failingRegisterReads = 0;
    ViStatus registerReadStatus = VI_SUCCESS;  // every register read fails with this
    int busyRegisterReads = 0;                 // reads that show kBusyRegister before the others
    // Just the reported count changes: the message is still recorded whole and answered.
    std::optional<ViUInt32> shortWriteCount;
    // On an error the message appears in calls but not in messages, and an earlier reply stays
    // pending.
    ViStatus writeStatus = VI_SUCCESS;
    ViStatus readStatus = VI_SUCCESS;
    ViStatus clearStatus = VI_SUCCESS;
    ViStatus setAttributeStatus = VI_SUCCESS;
    ViStatus openDefaultRMStatus = VI_SUCCESS;
    ViStatus findNextStatus = VI_SUCCESS;  // besides the end of the list
    // A read of 100 bytes then reports 110, although no more than 100 are copied.
    bool claimsMoreThanAsked = false;

    // The record.
    std::vector<std::string> calls;     // every call but register reads, in order
    std::vector<std::string> messages;  // every message written
    int registerReads = 0;
    // Failed opens are not counted.
    int resourceManagerOpens = 0;
    // Managers, find lists and sessions share this set, so whatever is left in it after a test's
    // closes was never closed.
    std::set<ViObject> openObjects;

    std::vector<std::string> messagesSince(std::size_t first) const
    {
        // A test notes messages.size() and later passes it as the start. The clamp makes a start
        // past the end give an empty list: with 3 messages, 5 becomes 3.
        return {messages.begin() + static_cast<long>(std::min(first, messages.size())), messages.end()};
    }

    ViStatus openDefaultRM(ViSession* manager) override
    {
        calls.push_back("viOpenDefaultRM");
        if (openDefaultRMStatus < VI_SUCCESS) return openDefaultRMStatus;
        ++resourceManagerOpens;
        *manager = newObject();
        managers_.insert(*manager);
        return VI_SUCCESS;
    }
    ViStatus findRsrc(ViSession manager, const char* expression, ViFindList* list, ViUInt32* count,
                      char description[VI_FIND_BUFLEN]) override
    {
        calls.push_back(std::string("viFindRsrc ") + expression);
        if (!managers_.count(manager)) return VI_ERROR_INV_OBJECT;
        // No find list is created here, so the caller has none to close.
        if (resources.empty()) return VI_ERROR_RSRC_NFOUND;
        *list = newObject();
        // This call itself delivers entry 0, so findNext goes on from 1. With three resources, two
        // findNext calls succeed and the third gives VI_ERROR_RSRC_NFOUND. The position is shared,
        // so a new search restarts it for older lists too.
        nextFound_ = 1;
        *count = static_cast<ViUInt32>(resources.size());
        copyName(description, resources[0].name);
        return VI_SUCCESS;
    }
    ViStatus findNext(ViFindList list, char description[VI_FIND_BUFLEN]) override
    {
        calls.push_back("viFindNext");
        if (!openObjects.count(list)) return VI_ERROR_INV_OBJECT;
        if (findNextStatus < VI_SUCCESS) return findNextStatus;
        if (nextFound_ >= resources.size()) return VI_ERROR_RSRC_NFOUND;
        copyName(description, resources[nextFound_++].name);
        return VI_SUCCESS;
    }
    ViStatus open(ViSession manager, const char* name, ViAccessMode mode, ViUInt32 timeout,
                  ViSession* session) override
    {
        calls.push_back(std::string("viOpen ") + name + " " + std::to_string(mode) + " " + std::to_string(timeout));
        // Both sets are needed: managers_ tells a manager from other objects but keeps closed
        // ones, and openObjects tells whether it is still open.
        if (!managers_.count(manager) || !openObjects.count(manager)) return VI_ERROR_INV_OBJECT;
        const FakeResource* resource = find(name);
        if (resource == nullptr) return VI_ERROR_RSRC_NFOUND;
        if (resource->failOpen) return VI_ERROR_IO;
        *session = newObject();
        // An index stays valid when a test adds resources and the vector moves; a pointer would
        // not. Removing or reordering entries would still redirect open sessions.
        sessions_.push_back({*session, resource - resources.data()});
        return VI_SUCCESS;
    }
    ViStatus close(ViObject object) override
    {
        calls.push_back("viClose");
        // erase returns 1 or 0, so closing the same object twice gives VI_ERROR_INV_OBJECT.
        // Closing a manager leaves its sessions open here.
        return openObjects.erase(object) ? VI_SUCCESS : VI_ERROR_INV_OBJECT;
    }
    ViStatus setAttribute(ViObject object, ViAttr attribute, ViAttrState value) override
    {
        calls.push_back("viSetAttribute " + hex(attribute) + " " + hex(value));
        if (!openObjects.count(object)) return VI_ERROR_INV_OBJECT;
        // The value is recorded but not kept: getAttribute does not give it back.
        return setAttributeStatus;
    }
    ViStatus getAttribute(ViObject object, ViAttr attribute, void* value) override
    {
        // Which module a session reaches is asked before its first exchange; the
        // tests of what a function sends leave that question out of the record.
        if (attribute != VI_ATTR_INTF_TYPE) calls.push_back("viGetAttribute " + hex(attribute));
        const FakeResource* resource = resourceOf(object);
        if (resource == nullptr) return VI_ERROR_INV_OBJECT;
        if (attribute == resource->failingAttribute) return VI_ERROR_NSUP_ATTR;
        switch (attribute) {
        case VI_ATTR_MANF_ID: return store(value, resource->manufacturerId);
        case VI_ATTR_MODEL_CODE: return store(value, resource->modelCode);
        case VI_ATTR_VXI_LA: return store(value, resource->logicalAddress);
        case VI_ATTR_SLOT: return store(value, resource->slot);
        case VI_ATTR_INTF_NUM: return store(value, resource->interfaceNumber);
        // VI_ATTR_INTF_TYPE ends here as well, so a session on this fake has no interface type to
        // report.
        default: return VI_ERROR_NSUP_ATTR;
        }
    }
    ViStatus statusDesc(ViObject, ViStatus, char description[VI_FIND_BUFLEN]) override
    {
        description[0] = '\0';
        return VI_WARN_UNKNOWN_STATUS;
    }
    ViStatus clear(ViSession session) override
    {
        calls.push_back("viClear");
        if (!openObjects.count(session)) return VI_ERROR_INV_OBJECT;
        // The reply is dropped even when clearStatus then reports a failure.
        pendingReply_.reset();
        return clearStatus;
    }
    ViStatus write(ViSession session, const unsigned char* buffer, ViUInt32 count, ViUInt32* written) override
    {
        const std::string message(reinterpret_cast<const char*>(buffer), count);
        calls.push_back("viWrite " + message);
        if (!openObjects.count(session)) return VI_ERROR_INV_OBJECT;
        if (writeStatus < VI_SUCCESS) return writeStatus;
        messages.push_back(message);
        *written = shortWriteCount ? *shortWriteCount : count;
        // A new message discards an unread reply, and one without '?' leaves nothing to read.
        pendingReply_.reset();
        if (message.find('?') != std::string::npos) pendingReply_ = answer(message);
        return VI_SUCCESS;
    }
    ViStatus read(ViSession session, unsigned char* buffer, ViUInt32 count, ViUInt32* received) override
    {
        calls.push_back("viRead " + std::to_string(count));
        if (!openObjects.count(session)) return VI_ERROR_INV_OBJECT;
        if (readStatus < VI_SUCCESS) return readStatus;
        // A reference is needed so that the erase below shortens the stored reply. With nothing
        // pending, the read succeeds with 0 bytes instead of timing out.
        std::string& reply = pendingReply_ ? *pendingReply_ : noReply_;
        // The rest waits for the next read: "12345\n" read 4 bytes at a time comes as "1234" and
        // then "5\n".
        const std::size_t length = std::min<std::size_t>(count, reply.size());
        std::memcpy(buffer, reply.data(), length);
        reply.erase(0, length);
        // Resetting makes in16 stop showing DOR. It also ends the string that reply refers to, so
        // reply must not be used after this.
        if (reply.empty()) pendingReply_.reset();
        *received = claimsMoreThanAsked ? count + 10 : static_cast<ViUInt32>(length);
        return VI_SUCCESS;
    }
    ViStatus in16(ViSession session, ViUInt16 space, ViBusAddress offset, ViUInt16* value) override
    {
        // Counted before the checks, so refused and failing reads are included.
        ++registerReads;
        if (space != VI_A16_SPACE || offset != 0x0A) return VI_ERROR_NSUP_OFFSET;
        if (!openObjects.count(session)) return VI_ERROR_INV_OBJECT;
        if (registerReadStatus < VI_SUCCESS) return registerReadStatus;
        if (failingRegisterReads > 0) {
            --failingRegisterReads;
            return VI_ERROR_IO;
        }
        // Busy reads come before the stuck value, so a test can script a wait followed by a fixed
        // register.
        if (busyRegisterReads > 0) {
            --busyRegisterReads;
            *value = kBusyRegister;
        } else if (stuckRegister)
            *value = *stuckRegister;
        else
            *value = pendingReply_ ? kReplyWaitingRegister : kIdleRegister;
        return VI_SUCCESS;
    }
    ViStatus out8(ViSession, ViUInt16, ViBusAddress, ViUInt8) override { return VI_ERROR_NSUP_OFFSET; }

    // Forgets every object, as a library that was unloaded and loaded again would.
    void forgetObjects()
    {
        // nextObject_ is not reset, so handles from before stay invalid instead of matching new
        // objects.
        openObjects.clear();
        managers_.clear();
    }

private:
    struct OpenSession {
        ViSession session;
        long resourceIndex;
    };

    ViObject newObject()
    {
        // Numbers are not reused within one fake, but each new fake starts again at 100.
        openObjects.insert(nextObject_);
        return nextObject_++;
    }
    const FakeResource* find(const char* name) const
    {
        // The match is exact: unlike a real VISA library, this accepts no other spelling of a
        // name.
        for (const FakeResource& resource : resources)
            if (resource.name == name) return &resource;
        return nullptr;
    }
    const FakeResource* resourceOf(ViObject object) const
    {
        // sessions_ keeps closed sessions, so the open set must be asked first.
        if (!openObjects.count(object)) return nullptr;
        for (const OpenSession& open : sessions_)
            if (open.session == object) return &resources[static_cast<std::size_t>(open.resourceIndex)];
        return nullptr;
    }
    template <typename T>
    static ViStatus store(void* destination, T value)
    {
        // The field's type sets how many bytes are written, so the caller's variable must have the
        // same size as that attribute.
        std::memcpy(destination, &value, sizeof value);
        return VI_SUCCESS;
    }
    static void copyName(char* description, const std::string& name)
    {
        std::snprintf(description, VI_FIND_BUFLEN, "%s", name.c_str());
    }
    static std::string hex(unsigned long long value)
    {
        char text[24];
        std::snprintf(text, sizeof text, "0x%llX", value);
        return text;
    }

    ViObject nextObject_ = 100;
    std::set<ViObject> managers_;
    std::vector<OpenSession> sessions_;
    std::size_t nextFound_ = 0;
    // An empty string differs from nullopt: it still shows DOR until a read takes it.
    std::optional<std::string> pendingReply_;
    std::string noReply_;
};

// Installs a fake module and a virtual clock for one test.
class FakeModuleTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The next test's sessions get the same numbers: none inherits a mode.
        for (ViObject object : module.openObjects) qdio::forgetReadinessMode(object);
        // The log switch takes no session, so a log left on by one test would go on recording in
        // the next.
        qdio_enableDisableSCPILog(1, nullptr);
    }

    // A session opened on the first resource directly, without qdio_init.
    ViSession openDirect()
    {
        ViSession manager = 0;
        ViSession session = 0;
        // The fake is called directly, so the driver has no part in these handles. Clearing the
        // calls lets a test compare its own traffic alone, though resourceManagerOpens is already
        // 1.
        module.openDefaultRM(&manager);
        module.open(manager, module.resources[0].name.c_str(), VI_NULL, 0, &session);
        module.calls.clear();
        return session;
    }

    // The module and clock stand before the two guards that hold their addresses: members are
    // destroyed in reverse, so the guards go first.
    FakeModule module;
    qdclock::VirtualClock clock;
    testsupport::BackendInUse backendInUse{&module};
    testsupport::ClockInUse clockInUse{&clock};
};

}  // namespace drivertest
