// SPDX-License-Identifier: MIT
// Session lifecycle and identity: open, identify, reset, close, and the IEEE
// 488.2 housekeeping queries.
#include <cstring>
#include <mutex>

#include "clock.h"
#include "qdio_internal.h"
#include "scpi_headers.h"
#include "viconstants.h"
#include "visa.h"

namespace {

constexpr char kDriverRevision[] = "1.4";
constexpr std::size_t kDriverRevisionCapacity = 4;
constexpr std::size_t kTestMessageCapacity = 7;
constexpr double kSelfTestSeconds = 5.0;
constexpr ViUInt16 kIdentityBits = 0x0FFF;

// The default resource manager, opened by the first qdio_init and kept for the
// life of the process: opening a new one per init would leak one each time, and
// closing it would close the instrument session with it. Threads opening
// sessions at once share it: the mutex makes the first open happen once, and a
// thread whose open fails leaves the kept one as it was.
struct KeptManager {
    ViSession handle = 0;
    unsigned generation = 0;  // counts replacements: a library may reuse a handle number
};
std::mutex resourceManagerMutex;
KeptManager keptManager;

// Opens a new kept resource manager; the caller holds resourceManagerMutex. On
// failure the kept one is left as it was.
ViStatus openKeptManager()
{
    ViSession opened = 0;
    const ViStatus status = visa::viOpenDefaultRM(&opened);
    if (status < VI_SUCCESS) return status;
    keptManager.handle = opened;
    ++keptManager.generation;
    return VI_SUCCESS;
}

ViStatus resourceManager(KeptManager* manager)
{
    const std::lock_guard<std::mutex> guard(resourceManagerMutex);
    if (keptManager.handle == 0) {
        const ViStatus status = openKeptManager();
        if (status < VI_SUCCESS) return status;
    }
    *manager = keptManager;
    return VI_SUCCESS;
}

// Replaces a kept resource manager that VISA no longer knows, unless another
// thread has replaced the one `stale` saw already; on failure the kept one stays.
ViStatus renewedResourceManager(const KeptManager& stale, KeptManager* manager)
{
    const std::lock_guard<std::mutex> guard(resourceManagerMutex);
    if (keptManager.generation == stale.generation) {
        const ViStatus status = openKeptManager();
        if (status < VI_SUCCESS) return status;
    }
    *manager = keptManager;
    return VI_SUCCESS;
}

// Opens through the kept resource manager; one that VISA no longer knows (closed
// behind our back, or another library bound) or whose connection to a server is
// lost (the server restarted; a forked child's copy of its parent's) is replaced once.
ViStatus openInstrument(KeptManager manager, const char* resourceName, ViSession* session)
{
    ViStatus status = visa::viOpen(manager.handle, resourceName, VI_NULL, 0, session);
    if (status != VI_ERROR_INV_OBJECT && status != VI_ERROR_CONN_LOST) return status;
    status = renewedResourceManager(manager, &manager);
    if (status < VI_SUCCESS) return status;
    return visa::viOpen(manager.handle, resourceName, VI_NULL, 0, session);
}

ViStatus readIdentityAttribute(ViSession vi, ViAttr attribute, ViUInt16* value)
{
    ViUInt16 raw = 0;
    const ViStatus status = visa::viGetAttribute(vi, attribute, &raw);
    if (status < VI_SUCCESS) return status;
    *value = raw & kIdentityBits;
    return VI_SUCCESS;
}

// The identity check of qdio_init: the model code is read only after the
// manufacturer matched.
ViStatus checkIdentityInOrder(ViSession vi)
{
    ViUInt16 identity = 0;
    ViStatus status = readIdentityAttribute(vi, VI_ATTR_MANF_ID, &identity);
    if (status < VI_SUCCESS) return status;
    if (identity != qdio::kManufacturerId) return QDIO_ERROR_INVALID_MANF_ID;
    status = readIdentityAttribute(vi, VI_ATTR_MODEL_CODE, &identity);
    if (status < VI_SUCCESS) return status;
    if (identity != qdio::kModelCode) return QDIO_ERROR_INVALID_MODEL_CODE;
    return VI_SUCCESS;
}

// What a session needs before its first use, touching nothing of the module: the
// driver bounds its own waits, so VISA's timeout is off; the identity comes from
// the VXI attributes.
ViStatus setUpSession(ViSession vi, bool idQuery)
{
    const ViStatus status = visa::viSetAttribute(vi, VI_ATTR_TMO_VALUE, VI_TMO_INFINITE);
    if (status < VI_SUCCESS) return status;
    return idQuery ? checkIdentityInOrder(vi) : VI_SUCCESS;
}

// Everything qdio_init does once the session is open; any failure closes it.
ViStatus prepareSession(ViSession vi, bool idQuery, bool resetDevice)
{
    ViStatus status = setUpSession(vi, idQuery);
    if (status < VI_SUCCESS) return status;
    if (resetDevice) {
        status = qdio::commandStep(vi, qdio::scpi::common::kReset);
        if (status < VI_SUCCESS) return status;
    }
    // A device clear drops the module's pending reply, whichever session it was for.
    const qdio::ExchangeLock exchange(vi);
    if (exchange.status() < VI_SUCCESS) return exchange.status();
    status = visa::viClear(vi);
    return status < VI_SUCCESS ? status : VI_SUCCESS;
}

enum class Preparation { Init, Attach };

// qdio_init and qdio_attach: the resource opened through the kept resource manager,
// then prepared; on any failure it is closed again and *vi is 0.
ViStatus openSession(const ViChar* resourceName, bool idQuery, bool resetDevice, Preparation preparation,
                     ViSession* vi)
{
    KeptManager manager;
    ViStatus status = resourceManager(&manager);
    if (status < VI_SUCCESS) return status;

    ViSession session = 0;
    status = openInstrument(manager, resourceName, &session);
    if (status < VI_SUCCESS) {
        *vi = 0;
        return status;
    }
    // A handle VISA hands out again (one closed by the caller's own viClose) starts
    // afresh: its module and its exchange locking are found anew.
    qdio::forgetSessionLock(session);
    // The mode applies from the first exchange, the reset's included.
    qdio::startReadinessMode(session);
    status = preparation == Preparation::Init ? prepareSession(session, idQuery, resetDevice)
                                              : setUpSession(session, idQuery);
    if (status < VI_SUCCESS) {
        qdio_close(session);
        *vi = 0;
        return status;
    }
    *vi = session;
    return VI_SUCCESS;
}

void copyBounded(char* destination, std::size_t capacity, const char* source, std::size_t length)
{
    if (length >= capacity) length = capacity - 1;
    std::memcpy(destination, source, length);
    destination[length] = '\0';
}

}  // namespace

extern "C" {

ViStatus qdio_init(const ViChar* resourceName, ViBoolean idQuery, ViBoolean resetDevice, ViSession* vi)
{
    if (resourceName == nullptr || resourceName[0] == '\0') return VI_ERROR_PARAMETER1;
    ViStatus status = qdio_invalidIntegerRange(idQuery, 0, 1, VI_ERROR_PARAMETER2);
    if (status < VI_SUCCESS) return status;
    status = qdio_invalidIntegerRange(resetDevice, 0, 1, VI_ERROR_PARAMETER3);
    if (status < VI_SUCCESS) return status;
    if (vi == nullptr) return VI_ERROR_PARAMETER4;

    return openSession(resourceName, idQuery == 1, resetDevice == 1, Preparation::Init, vi);
}

ViStatus qdio_attach(const ViChar* resourceName, ViBoolean idQuery, ViSession* vi)
{
    if (resourceName == nullptr || resourceName[0] == '\0') return VI_ERROR_PARAMETER1;
    const ViStatus status = qdio_invalidIntegerRange(idQuery, 0, 1, VI_ERROR_PARAMETER2);
    if (status < VI_SUCCESS) return status;
    if (vi == nullptr) return VI_ERROR_PARAMETER3;
    return openSession(resourceName, idQuery == 1, false, Preparation::Attach, vi);
}

ViStatus qdio_verifyID(ViSession vi)
{
    const qdio::SessionLock sessionLock(vi);
    ViUInt16 manufacturerId = 0;
    ViStatus status = readIdentityAttribute(vi, VI_ATTR_MANF_ID, &manufacturerId);
    if (status < VI_SUCCESS) return status;
    ViUInt16 modelCode = 0;
    status = readIdentityAttribute(vi, VI_ATTR_MODEL_CODE, &modelCode);
    if (status < VI_SUCCESS) return status;
    if (manufacturerId != qdio::kManufacturerId) return QDIO_ERROR_INVALID_MANF_ID;
    if (modelCode != qdio::kModelCode) return QDIO_ERROR_INVALID_MODEL_CODE;
    return VI_SUCCESS;
}

ViStatus qdio_getSlot(ViSession vi, ViInt16* slot)
{
    const qdio::SessionLock sessionLock(vi);
    const ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    if (slot == nullptr) return VI_ERROR_PARAMETER2;
    ViInt16 raw = 0;
    const ViStatus readStatus = visa::viGetAttribute(vi, VI_ATTR_SLOT, &raw);
    if (readStatus >= VI_SUCCESS) *slot = raw;
    return readStatus;
}

ViStatus qdio_close(ViSession vi)
{
    const qdio::SessionLock sessionLock(vi);
    const ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    if (visa::viClose(vi) < VI_SUCCESS) return VI_ERROR_CLOSING_FAILED;
    qdio::forgetReadinessMode(vi);
    qdio::forgetSessionLock(vi);
    return VI_SUCCESS;
}

ViStatus qdio_reset(ViSession vi)
{
    const qdio::SessionLock sessionLock(vi);
    const ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    return qdio::commandStep(vi, qdio::scpi::common::kReset);
}

ViStatus qdio_self_test(ViSession vi, ViInt16* testResult, ViChar testMessage[])
{
    const qdio::SessionLock sessionLock(vi);
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    if (testResult == nullptr) return VI_ERROR_PARAMETER2;
    if (testMessage == nullptr) return VI_ERROR_PARAMETER3;

    const qdio::ExchangeLock exchange(vi);
    if (exchange.status() < VI_SUCCESS) return exchange.status();
    const qdio::scpi::QueryText selfTest(qdio::scpi::common::kSelfTest);
    status = qdio_sendWSCmd(vi, selfTest.text, static_cast<ViUInt32>(std::strlen(selfTest.text)));
    if (status < VI_SUCCESS) return status;
    // The module needs this long to run its test before it answers.
    qdclock::sleepSeconds(kSelfTestSeconds);
    char reply[qdio::kReplyCapacity];
    status = qdio_readInstrBuff(vi, reply, sizeof reply);
    if (status < VI_SUCCESS) return status;
    status = qdio_checkInstrError(vi);
    if (status < VI_SUCCESS) return status;

    int number = 0;
    status = qdio::replyNumber(reply, &number);
    if (status < VI_SUCCESS) return status;
    const ViInt16 result = static_cast<ViInt16>(static_cast<unsigned>(number) & 0xFFu);
    *testResult = result;
    const char* verdict = result == 0 ? "PASSED" : "FAILED";
    copyBounded(testMessage, kTestMessageCapacity, verdict, std::strlen(verdict));
    return VI_SUCCESS;
}

ViStatus qdio_error_query(ViSession vi, ViInt32* errorCode, ViChar errorMessage[])
{
    const qdio::SessionLock sessionLock(vi);
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    if (errorCode == nullptr) return VI_ERROR_PARAMETER2;
    if (errorMessage == nullptr) return VI_ERROR_PARAMETER3;

    // One exchange from the first check to the last: another session's command in
    // between could leave its error bits for the check after SYST:ERR?.
    const qdio::ExchangeLock exchange(vi);
    if (exchange.status() < VI_SUCCESS) return exchange.status();
    // Reading the event status clears it, so a bit left by an earlier command
    // cannot fail the check after SYST:ERR?; its own result does not matter.
    qdio_checkInstrError(vi);
    char reply[qdio::kReplyCapacity];
    status = qdio::scpi::queryHeader(vi, qdio::scpi::system::kError, reply);
    if (status < VI_SUCCESS) return status;

    const char* cursor = reply;
    const char* field = nullptr;
    std::size_t length = 0;
    // The error number is what the reply is read for: without one it is unreadable.
    int code = 0;
    if (!qdio::nextReplyField(cursor, &field, &length)) return QDIO_ERROR_INVALID_RESPONSE;
    status = qdio::replyNumber(field, &code);
    if (status < VI_SUCCESS) return status;
    // A reply without a message field gives an empty message.
    if (!qdio::nextReplyField(cursor, &field, &length)) length = 0;
    *errorCode = code;
    copyBounded(errorMessage, qdio::kReplyCapacity, field ? field : "", length);
    return VI_SUCCESS;
}

ViStatus qdio_revision_query(ViSession vi, ViChar driverRevision[], ViChar instrumentRevision[])
{
    const qdio::SessionLock sessionLock(vi);
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    if (driverRevision == nullptr) return VI_ERROR_PARAMETER2;
    if (instrumentRevision == nullptr) return VI_ERROR_PARAMETER3;

    char reply[qdio::kReplyCapacity];
    status = qdio::scpi::queryHeader(vi, qdio::scpi::common::kIdentify, reply);
    if (status < VI_SUCCESS) return status;

    const char* cursor = reply;
    const char* field = nullptr;
    std::size_t length = 0;
    const char* lastField = nullptr;
    std::size_t lastLength = 0;
    while (qdio::nextReplyField(cursor, &field, &length)) {
        lastField = field;
        lastLength = length;
    }
    if (lastField == nullptr) return QDIO_ERROR_INVALID_RESPONSE;

    copyBounded(instrumentRevision, qdio::kReplyCapacity, lastField, lastLength);
    qdio::cutAtNewline(instrumentRevision);
    copyBounded(driverRevision, kDriverRevisionCapacity, kDriverRevision, sizeof kDriverRevision - 1);
    return VI_SUCCESS;
}

ViStatus qdio_directIO(ViSession vi, const ViChar* command, ViChar response[])
{
    const qdio::SessionLock sessionLock(vi);
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    if (command == nullptr) return VI_ERROR_PARAMETER2;
    if (response == nullptr) return VI_ERROR_PARAMETER3;

    response[0] = '\0';
    const qdio::ExchangeLock exchange(vi);
    if (exchange.status() < VI_SUCCESS) return exchange.status();
    status = qdio_sendWSCmd(vi, command, static_cast<ViUInt32>(std::strlen(command)));
    if (status < VI_SUCCESS) return status;
    if (std::strchr(command, '?') != nullptr) {
        char reply[qdio::kReplyCapacity];
        status = qdio_readInstrBuff(vi, reply, sizeof reply);
        if (status < VI_SUCCESS) return status;
        copyBounded(response, qdio::kReplyCapacity, reply, std::strlen(reply));
        qdio::cutAtNewline(response);
    }
    return qdio_checkInstrError(vi);
}

}  // extern "C"
