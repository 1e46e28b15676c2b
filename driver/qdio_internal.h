// SPDX-License-Identifier: MIT
// Driver-internal helpers: shared by the driver's sources and its tests, not
// exported from libqdio.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "qdio.h"

extern "C" {
ViStatus qdio_invalidSession(ViSession vi);
ViStatus qdio_invalidIntegerRange(ViInt32 value, ViInt32 minimum, ViInt32 maximum, ViStatus errorStatus);
ViStatus qdio_invalidRealRange(ViReal64 value, ViReal64 minimum, ViReal64 maximum, ViStatus errorStatus);

ViStatus qdio_isWSReady(ViSession vi, ViUInt16 mask, ViInt16* ready);
ViStatus qdio_sendWSCmd(ViSession vi, const ViChar* command, ViUInt32 count);
ViStatus qdio_readInstrBuff(ViSession vi, ViChar* reply, ViUInt32 count);
ViStatus qdio_checkInstrError(ViSession vi);
ViStatus qdio_logCmd(const ViChar* command);
}

namespace qdio {

// A recursive lock that lets waiting threads in by turn, in the order they
// came: a thread that lets go and asks again goes behind those already waiting.
class TicketLock {
public:
    void lock();
    void unlock();
    bool heldByThisThread() const;
    int waiting() const;  // threads that asked and have not had their turn yet

private:
    mutable std::mutex mutex_;
    std::condition_variable turn_;
    unsigned long long nextTicket_ = 0;
    unsigned long long nowServing_ = 0;
    std::thread::id owner_;
    int depth_ = 0;
};

struct SessionState;

// Held for the whole of a public function that talks to a session: two threads
// sharing a session take turns, whole call by whole call, in the order they
// asked. Recursive, since public functions call one another on the same session.
// A function holds only the lock of its own session, so one session never waits
// on another.
class SessionLock {
public:
    explicit SessionLock(ViSession vi);
    ~SessionLock();
    SessionLock(const SessionLock&) = delete;
    SessionLock& operator=(const SessionLock&) = delete;

private:
    std::shared_ptr<SessionState> state_;
};

// Each session's readiness mode (QDIO_READINESS_PACED or _IMMEDIATE): a session
// never started or set is paced. qdio_init starts each session it opens in the
// mode QDIO_READINESS names; qdio_close forgets it.
ViInt32 readinessMode(ViSession vi);
void startReadinessMode(ViSession vi);
void forgetReadinessMode(ViSession vi);

// After a session is closed its lock goes; a thread still holding or waiting for
// it keeps it alive and then finds the session invalid.
void forgetSessionLock(ViSession vi);

// How many calls wait for the session's lock now (for tests).
int callsWaitingFor(ViSession vi);

// Held around one message exchange (a command or a query with its reply, and the
// error check after it): the sessions of this process that reach one module take
// turns on it, so a reply always goes to the call that asked for it. Register
// accesses take no exchange lock. With exchange locking on for the session it
// also holds an exclusive VISA lock, for sessions of other processes; status()
// is the failure to get it (the exchange must not go ahead then). Taken inside a
// session lock, never the other way round; nested exchanges are part of the outer one.
class ExchangeLock {
public:
    explicit ExchangeLock(ViSession vi);
    ~ExchangeLock();
    ExchangeLock(const ExchangeLock&) = delete;
    ExchangeLock& operator=(const ExchangeLock&) = delete;
    ViStatus status() const { return status_; }

private:
    std::shared_ptr<TicketLock> moduleLock_;  // null for a nested exchange
    ViSession session_ = 0;                   // the VISA lock to release, if any
    ViStatus status_ = VI_SUCCESS;
};

// The module a session reaches, as VISA names it, normalised: the server of a
// visa:// resource, the interface type and number and the logical address. ""
// when VISA cannot say.
std::string moduleKeyOf(ViSession vi);
// "host[:port]" of "visa://host[:port]/...", the host in lower case; "" for a local name.
std::string serverOfResourceName(const char* resourceName);

// Whether the session's exchanges take an exclusive VISA lock (qdio_setExchangeLocking).
void setExchangeLocking(ViSession vi, bool on);

constexpr ViInt16 kLastPort = QDIO_PORT_COUNT - 1;  // ports are numbered from 0
constexpr std::size_t kReplyCapacity = 1024;        // every reply and message buffer
constexpr std::size_t kLogPathCapacity = 124;       // 123 characters and a terminator

// The scan's pattern and bound and the module's identity, as qdio.h publishes them.
constexpr char kInstrumentPattern[] = QDIO_INSTRUMENT_PATTERN;
constexpr unsigned kMaximumFoundResources = QDIO_MAX_FOUND_RESOURCES;
constexpr ViUInt16 kManufacturerId = QDIO_MANUFACTURER_ID;
constexpr ViUInt16 kModelCode = QDIO_MODEL_CODE;

// Numbers in replies are read as atoi reads them (leading blanks, a sign, digits,
// anything after ignored), but text out of range saturates instead of being
// undefined behaviour.
int replyToInt(const char* text);

// The low 8 bits of a number reply, as every 8-bit register and status byte is kept.
unsigned replyLowByte(const char* text);

// Whether a reply begins with a number as atoi reads one: blanks, a sign, a digit.
bool replyHasNumber(const char* text);

// The number a reply begins with, read as replyToInt reads it; a reply without
// one (empty, or text) is QDIO_ERROR_INVALID_RESPONSE and leaves *value alone.
ViStatus replyNumber(const char* reply, int* value);

// A query step and the number its reply begins with (replyNumber).
ViStatus queryNumber(ViSession vi, const char* query, int* value);

// A command step: send the text (its length as the count), then qdio_checkInstrError.
ViStatus commandStep(ViSession vi, const char* command);

// A query step: send the query, read the reply (capacity kReplyCapacity), then
// qdio_checkInstrError; the reply is parsed only after all three succeeded.
ViStatus queryStep(ViSession vi, const char* query, char (&reply)[kReplyCapacity]);

// One field of a reply split at ",", as strtok splits it (leading and repeated
// commas skipped, no empty fields) but without its hidden state: `cursor` moves
// past the field. False when no field is left; the field is not terminated.
bool nextReplyField(const char*& cursor, const char** field, std::size_t* length);

// Cuts text at its first "\n" in place.
void cutAtNewline(char* text);

// Index of `reply` (cut at its first "\n") in a keyword table, exact and
// case-sensitive, or -1 when no keyword matches.
int keywordIndex(const char* reply, const char* const* keywords, int keywordCount);
template <std::size_t N>
int keywordIndex(const char* reply, const char* const (&keywords)[N])
{
    return keywordIndex(reply, keywords, static_cast<int>(N));
}

}  // namespace qdio
