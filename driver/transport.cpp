// SPDX-License-Identifier: MIT
// Word-serial transport: the response-register handshake before every transfer,
// the write and read of one message, the error check after each exchange, and
// the optional command log.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "clock.h"
#include "qdio_internal.h"
#include "scpi_headers.h"
#include "viconstants.h"
#include "visa.h"

namespace {

constexpr ViBusAddress kResponseRegisterOffset = 0x0A;
constexpr ViUInt16 kNoErrorPendingBit = 0x0800;  // ERR*: 1 = no error pending
constexpr ViUInt16 kWriteMask = 0x1200;          // DIR and Write Ready
constexpr ViUInt16 kReadMask = 0x2000;           // DOR
constexpr ViUInt16 kIdlePattern = 0x5B80;        // nothing pending, no reply waiting
constexpr std::time_t kReadyLimitSeconds = 10;

// Command error, execution error and query error of the standard event status.
constexpr unsigned kInstrumentErrorBits = 0x34;

// Empty means logging is off. Process-wide, like the log itself; the mutex holds
// the path still while a line goes to it, so a line is written whole to the file
// that was switched on, or not at all.
std::mutex logMutex;
char logFilePath[qdio::kLogPathCapacity] = "";

ViStatus appendLogLine(const ViChar* command)
{
    std::FILE* file = std::fopen(logFilePath, "a");
    if (file == nullptr) return QDIO_ERROR_LOG_OPEN;

    const std::size_t length = std::strlen(command);
    char* line = static_cast<char*>(std::calloc(length + 5, 1));
    if (line == nullptr) {
        std::fclose(file);
        return QDIO_ERROR_LOW_RESOURCES;
    }
    std::memcpy(line, command, length);
    line[length] = '\n';

    if (std::fputs(line, file) == EOF) {
        std::fclose(file);
        std::free(line);
        return QDIO_ERROR_LOG_WRITE;
    }
    if (std::fclose(file) < 0) {
        std::free(line);
        return QDIO_ERROR_LOG_CLOSE;
    }
    std::free(line);
    return VI_SUCCESS;
}

// Logs the command when logging is on.
ViStatus logIfOn(const ViChar* command)
{
    const std::lock_guard<std::mutex> guard(logMutex);
    return logFilePath[0] == '\0' ? VI_SUCCESS : appendLogLine(command);
}

// A calendar clock set back while waiting would stretch the wait by the step:
// the start moves back with it, so a wait still ends within the limit.
bool limitReached(std::time_t& start)
{
    const std::time_t now = qdclock::calendarSeconds();
    if (now < start) start = now;
    return now - start >= kReadyLimitSeconds;
}

// The sleeps between a wait's reads of the response register, by readiness mode:
// the sleep before the first read, the first sleep after a read that found the
// module not ready, and the longest sleep that doubling reaches.
struct Pacing {
    double firstSleep;
    double backOffStart;
    double longestSleep;
};
constexpr Pacing kPaced{0.001, 0.001, 0.001};
constexpr Pacing kImmediate{0.0, 0.00001, 0.001};

class ReadPacing {
public:
    explicit ReadPacing(ViSession vi)
        : pacing_(qdio::readinessMode(vi) == QDIO_READINESS_IMMEDIATE ? kImmediate : kPaced),
          nextSleep_(pacing_.firstSleep)
    {
    }
    void beforeRead()
    {
        if (nextSleep_ > 0.0) qdclock::sleepSeconds(nextSleep_);
        nextSleep_ = nextSleep_ > 0.0 ? std::min(2.0 * nextSleep_, pacing_.longestSleep) : pacing_.backOffStart;
    }

private:
    Pacing pacing_;
    double nextSleep_;
};

// What a poll of the response register found.
enum class Verdict {
    Ready,
    NotReady,      // the limit passed, or a read wait saw the idle pattern
    ErrorFlagged,  // ERR* asserted: the module flagged an error
    SessionGone,   // VISA refused the read in a way that can never recover
};

// Whether a wait heeds ERR*: every transfer does, except those that read the
// error state out after ERR* was seen.
enum class ErrStar { Heeded, Ignored };

// A read of the register that VISA refuses because the session is not (or no
// longer) a session, or its server connection is gone, cannot succeed later.
bool neverRecovers(ViStatus status) { return status == VI_ERROR_INV_OBJECT || status == VI_ERROR_CONN_LOST; }

// One poll of the response register until a verdict or the limit. Any other
// failed register read is neither returned nor counted: polling goes on.
Verdict pollResponseRegister(ViSession vi, ViUInt16 mask, ReadPacing& pacing, ErrStar errStar, ViStatus* readStatus)
{
    std::time_t start = qdclock::calendarSeconds();
    for (;;) {
        pacing.beforeRead();
        if (limitReached(start)) return Verdict::NotReady;
        ViUInt16 responseRegister = 0;
        const ViStatus status = visa::viIn16(vi, VI_A16_SPACE, kResponseRegisterOffset, &responseRegister);
        if (neverRecovers(status)) {
            *readStatus = status;
            return Verdict::SessionGone;
        }
        if (status < VI_SUCCESS) continue;
        const bool errorFlagged = (responseRegister & kNoErrorPendingBit) == 0 && errStar == ErrStar::Heeded;
        // A reply that is waiting is read whatever ERR* says, so that nothing sent
        // to read the error out interrupts it; the error check after it reports the error.
        if ((responseRegister & mask) == mask && (!errorFlagged || mask == kReadMask)) return Verdict::Ready;
        if (errorFlagged) return Verdict::ErrorFlagged;
        if (mask == kReadMask && responseRegister == kIdlePattern) return Verdict::NotReady;
    }
}

ViStatus readOutErrorState(ViSession vi);

// The outer wait of a transfer: polls again until it sees the state or the limit
// of this loop has passed (a poll ends early on the idle pattern). The polls share
// one pacing, so that in immediate mode an idle module backs the reads off too.
// An error the module flags ends the wait at once: its error state is read out,
// as the error check reads it, so that this call reports it and the next starts clean.
ViStatus waitUntilReady(ViSession vi, ViUInt16 mask, ErrStar errStar = ErrStar::Heeded)
{
    ReadPacing pacing(vi);
    std::time_t start = qdclock::calendarSeconds();
    while (!limitReached(start)) {
        ViStatus readStatus = VI_SUCCESS;
        switch (pollResponseRegister(vi, mask, pacing, errStar, &readStatus)) {
        case Verdict::Ready: return VI_SUCCESS;
        case Verdict::NotReady: break;
        case Verdict::ErrorFlagged: readOutErrorState(vi); return QDIO_ERROR_INSTR_ERROR;
        case Verdict::SessionGone: return readStatus;
        }
    }
    return QDIO_ERROR_NOT_READY;
}

ViStatus writeMessage(ViSession vi, const ViChar* command, ViUInt32 count, ErrStar errStar)
{
    ViStatus status = waitUntilReady(vi, kWriteMask, errStar);
    if (status < VI_SUCCESS) return status;
    ViUInt32 written = 0;
    status = visa::viWrite(vi, reinterpret_cast<const unsigned char*>(command), count, &written);
    if (status < VI_SUCCESS) return status;
    if (written != count) return QDIO_ERROR_WRITE_COUNT;
    return VI_SUCCESS;
}

ViStatus readReply(ViSession vi, ViChar* reply, ViUInt32 count, ErrStar errStar)
{
    ViStatus status = waitUntilReady(vi, kReadMask, errStar);
    if (status < VI_SUCCESS) return status;
    const ViUInt32 capacity = count - 1;
    ViUInt32 received = 0;
    status = visa::viRead(vi, reinterpret_cast<unsigned char*>(reply), capacity, &received);
    if (status < VI_SUCCESS) return status;
    // A library that claims more than it was asked for must not move the terminator
    // past the buffer.
    if (received > capacity) received = capacity;
    reply[received] = '\0';
    return VI_SUCCESS;
}

// The event status query of the error check, sent while ERR* is asserted: the
// module clears its flagged state when the register is read. What it answers
// does not matter, the caller reports the error either way.
ViStatus readOutErrorState(ViSession vi)
{
    const qdio::scpi::QueryText eventStatusQuery(qdio::scpi::common::kEventStatus);
    const ViUInt32 count = static_cast<ViUInt32>(std::strlen(eventStatusQuery.text));
    ViStatus status = writeMessage(vi, eventStatusQuery.text, count, ErrStar::Ignored);
    if (status < VI_SUCCESS) return status;
    logIfOn(eventStatusQuery.text);
    char reply[qdio::kReplyCapacity];
    return readReply(vi, reply, sizeof reply, ErrStar::Ignored);
}

}  // namespace

extern "C" {

ViStatus qdio_isWSReady(ViSession vi, ViUInt16 mask, ViInt16* ready)
{
    ReadPacing pacing(vi);
    ViStatus readStatus = VI_SUCCESS;
    const Verdict verdict = pollResponseRegister(vi, mask, pacing, ErrStar::Heeded, &readStatus);
    if (ready) *ready = verdict == Verdict::Ready ? 1 : 0;
    return verdict == Verdict::SessionGone ? readStatus : VI_SUCCESS;
}

ViStatus qdio_sendWSCmd(ViSession vi, const ViChar* command, ViUInt32 count)
{
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    if (command == nullptr || command[0] == '\0') return VI_ERROR_PARAMETER2;
    if (count == 0) return VI_ERROR_PARAMETER3;

    status = writeMessage(vi, command, count, ErrStar::Heeded);
    if (status < VI_SUCCESS) return status;

    status = logIfOn(command);
    // The query went out: its reply is read and dropped, or the module would
    // answer the next message with "Query INTERRUPTED".
    if (status < VI_SUCCESS && std::memchr(command, '?', count) != nullptr) {
        char reply[qdio::kReplyCapacity];
        readReply(vi, reply, sizeof reply, ErrStar::Heeded);
    }
    return status;
}

ViStatus qdio_readInstrBuff(ViSession vi, ViChar* reply, ViUInt32 count)
{
    const ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    if (reply == nullptr) return VI_ERROR_PARAMETER2;
    // Room for at least one byte and the terminator.
    if (count < 2) return VI_ERROR_PARAMETER3;
    return readReply(vi, reply, count, ErrStar::Heeded);
}

ViStatus qdio_checkInstrError(ViSession vi)
{
    ViStatus status = qdio_invalidSession(vi);
    if (status < VI_SUCCESS) return status;
    const qdio::ExchangeLock exchange(vi);
    if (exchange.status() < VI_SUCCESS) return exchange.status();
    const qdio::scpi::QueryText eventStatusQuery(qdio::scpi::common::kEventStatus);
    status = qdio_sendWSCmd(vi, eventStatusQuery.text, static_cast<ViUInt32>(std::strlen(eventStatusQuery.text)));
    if (status < VI_SUCCESS) return status;
    char reply[qdio::kReplyCapacity];
    status = qdio_readInstrBuff(vi, reply, sizeof reply);
    if (status < VI_SUCCESS) return status;
    // A reply that is no number says nothing of the module's errors.
    int eventStatus = 0;
    status = qdio::replyNumber(reply, &eventStatus);
    if (status < VI_SUCCESS) return status;
    return (static_cast<unsigned>(eventStatus) & kInstrumentErrorBits) != 0 ? QDIO_ERROR_INSTR_ERROR : VI_SUCCESS;
}

ViStatus qdio_logCmd(const ViChar* command)
{
    if (command == nullptr || command[0] == '\0') return VI_ERROR_PARAMETER1;
    const std::lock_guard<std::mutex> guard(logMutex);
    return appendLogLine(command);
}

QDIO_API ViStatus qdio_enableDisableSCPILog(ViInt16 logState, const ViChar* logPath)
{
    const ViStatus status = qdio_invalidIntegerRange(logState, QDIO_LOG_ON, QDIO_LOG_OFF, VI_ERROR_PARAMETER1);
    if (status < VI_SUCCESS) return status;
    const std::lock_guard<std::mutex> guard(logMutex);
    if (logState == QDIO_LOG_OFF) {
        logFilePath[0] = '\0';
        return VI_SUCCESS;
    }
    if (logPath == nullptr || logPath[0] == '\0') return VI_ERROR_PARAMETER2;
    // A path the log state cannot hold whole is refused, leaving the state as it was.
    const std::size_t length = std::strlen(logPath);
    if (length >= sizeof logFilePath) return VI_ERROR_PARAMETER2;
    std::memcpy(logFilePath, logPath, length + 1);

    std::FILE* file = std::fopen(logFilePath, "w");
    if (file == nullptr) return QDIO_ERROR_LOG_OPEN;
    if (std::fclose(file) != 0) return QDIO_ERROR_LOG_CLOSE;
    return VI_SUCCESS;
}

}  // extern "C"

namespace qdio {

int replyToInt(const char* text)
{
    if (text == nullptr) return 0;
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    // Accumulated as a negative number so that INT_MIN itself is reachable.
    int value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        const int digit = *text - '0';
        if (value < (INT_MIN + digit) / 10) return negative ? INT_MIN : INT_MAX;
        value = value * 10 - digit;
    }
    if (negative) return value;
    return value == INT_MIN ? INT_MAX : -value;
}

unsigned replyLowByte(const char* text) { return static_cast<unsigned>(replyToInt(text)) & 0xFFu; }

bool replyHasNumber(const char* text)
{
    if (text == nullptr) return false;
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    if (*text == '+' || *text == '-') ++text;
    return std::isdigit(static_cast<unsigned char>(*text)) != 0;
}

ViStatus replyNumber(const char* reply, int* value)
{
    if (!replyHasNumber(reply)) return QDIO_ERROR_INVALID_RESPONSE;
    *value = replyToInt(reply);
    return VI_SUCCESS;
}

ViStatus queryNumber(ViSession vi, const char* query, int* value)
{
    char reply[kReplyCapacity];
    const ViStatus status = queryStep(vi, query, reply);
    if (status < VI_SUCCESS) return status;
    return replyNumber(reply, value);
}

ViStatus commandStep(ViSession vi, const char* command)
{
    const ViUInt32 count = command ? static_cast<ViUInt32>(std::strlen(command)) : 0;
    const ExchangeLock exchange(vi);
    if (exchange.status() < VI_SUCCESS) return exchange.status();
    const ViStatus status = qdio_sendWSCmd(vi, command, count);
    if (status < VI_SUCCESS) return status;
    return qdio_checkInstrError(vi);
}

ViStatus queryStep(ViSession vi, const char* query, char (&reply)[kReplyCapacity])
{
    const ViUInt32 count = query ? static_cast<ViUInt32>(std::strlen(query)) : 0;
    const ExchangeLock exchange(vi);
    if (exchange.status() < VI_SUCCESS) return exchange.status();
    ViStatus status = qdio_sendWSCmd(vi, query, count);
    if (status < VI_SUCCESS) return status;
    status = qdio_readInstrBuff(vi, reply, kReplyCapacity);
    if (status < VI_SUCCESS) return status;
    return qdio_checkInstrError(vi);
}

bool nextReplyField(const char*& cursor, const char** field, std::size_t* length)
{
    cursor += std::strspn(cursor, ",");
    if (*cursor == '\0') return false;
    *field = cursor;
    *length = std::strcspn(cursor, ",");
    cursor += *length;
    return true;
}

void cutAtNewline(char* text)
{
    if (text == nullptr) return;
    char* newline = std::strchr(text, '\n');
    if (newline) *newline = '\0';
}

int keywordIndex(const char* reply, const char* const* keywords, int keywordCount)
{
    if (reply == nullptr || keywords == nullptr) return -1;
    const std::size_t length = std::strcspn(reply, "\n");
    for (int index = 0; index < keywordCount; ++index) {
        const char* keyword = keywords[index];
        if (keyword && std::strlen(keyword) == length && std::memcmp(keyword, reply, length) == 0) return index;
    }
    return -1;
}

}  // namespace qdio
