// SPDX-License-Identifier: MIT
// Chassis scan: finds every QD7210R that VISA can reach, by opening each VXI
// and GPIB-VXI instrument resource and reading its attributes. No message is sent.
#include "qdio_internal.h"
#include "visa.h"

namespace {

// The callers' arrays have no size argument; the panel's lists hold 256, as many
// as one interface has logical addresses.
constexpr ViInt16 kMaximumEntries = 256;
constexpr std::size_t kResourceNameCapacity = 400;

// Closes a VISA object when the scan leaves, on every path.
class ScopedObject {
public:
    ScopedObject() = default;
    ScopedObject(const ScopedObject&) = delete;
    ScopedObject& operator=(const ScopedObject&) = delete;
    ~ScopedObject()
    {
        if (object_ != 0) visa::viClose(object_);
    }
    ViObject* receiver() { return &object_; }
    ViObject get() const { return object_; }

private:
    ViObject object_ = 0;
};

struct ModulePlace {
    ViInt16 logicalAddress = 0;
    ViInt16 slot = 0;
    ViUInt16 interfaceNumber = 0;
};

ViStatus readPlace(ViSession session, ModulePlace* place)
{
    ViStatus status = visa::viGetAttribute(session, VI_ATTR_VXI_LA, &place->logicalAddress);
    if (status < VI_SUCCESS) return status;
    status = visa::viGetAttribute(session, VI_ATTR_SLOT, &place->slot);
    if (status < VI_SUCCESS) return status;
    status = visa::viGetAttribute(session, VI_ATTR_INTF_NUM, &place->interfaceNumber);
    return status < VI_SUCCESS ? status : VI_SUCCESS;
}

// Opens one resource and reads its place; *isModule tells whether it is a QD7210R.
ViStatus examineResource(ViSession manager, const char* resourceName, ModulePlace* place, bool* isModule)
{
    ScopedObject session;
    const ViStatus status = visa::viOpen(manager, resourceName, VI_NULL, 0, session.receiver());
    if (status < VI_SUCCESS) return status;
    const ViStatus placeStatus = readPlace(session.get(), place);
    if (placeStatus < VI_SUCCESS) return placeStatus;
    // Any failure of the identity test, a mismatch or an unreadable attribute,
    // only means this resource is not listed.
    *isModule = qdio_verifyID(session.get()) == VI_SUCCESS;
    // The session is closed here, not by qdio_close: what the driver keeps for it goes too.
    qdio::forgetSessionLock(session.get());
    return VI_SUCCESS;
}

}  // namespace

extern "C" {

ViStatus qdio_scanChassis(ViInt16 logicalAddresses[], ViInt16 slots[], ViInt16 interfaceNumbers[],
                          ViInt16* moduleCount, ViInt16* gpibVxi)
{
    if (logicalAddresses == nullptr) return VI_ERROR_PARAMETER1;
    if (slots == nullptr) return VI_ERROR_PARAMETER2;
    if (interfaceNumbers == nullptr) return VI_ERROR_PARAMETER3;
    if (moduleCount == nullptr) return VI_ERROR_PARAMETER4;
    if (gpibVxi == nullptr) return VI_ERROR_PARAMETER5;
    *moduleCount = 0;

    ScopedObject manager;
    ViStatus status = visa::viOpenDefaultRM(manager.receiver());
    if (status < VI_SUCCESS) return status;

    ScopedObject findList;
    ViUInt32 remaining = 0;
    char resourceName[kResourceNameCapacity] = "";
    status = visa::viFindRsrc(manager.get(), qdio::kInstrumentPattern, findList.receiver(), &remaining, resourceName);
    if (status < VI_SUCCESS) return status;
    resourceName[VI_FIND_BUFLEN - 1] = '\0';
    *gpibVxi = resourceName[0] == 'V' ? 0 : 1;

    for (unsigned examined = 1;; ++examined) {
        ModulePlace place;
        bool isModule = false;
        status = examineResource(manager.get(), resourceName, &place, &isModule);
        if (status < VI_SUCCESS) return status;
        if (isModule && *moduleCount < kMaximumEntries) {
            logicalAddresses[*moduleCount] = place.logicalAddress;
            slots[*moduleCount] = place.slot;
            interfaceNumbers[*moduleCount] = static_cast<ViInt16>(place.interfaceNumber);
            ++*moduleCount;
        }
        if (remaining <= 1 || examined >= qdio::kMaximumFoundResources) return VI_SUCCESS;
        --remaining;
        status = visa::viFindNext(findList.get(), resourceName);
        if (status == VI_ERROR_RSRC_NFOUND) return VI_SUCCESS;
        if (status < VI_SUCCESS) return status;
        resourceName[VI_FIND_BUFLEN - 1] = '\0';
    }
}

}  // extern "C"
