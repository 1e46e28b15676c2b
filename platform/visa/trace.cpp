// SPDX-License-Identifier: MIT
// The trace's rows: the traced back end (generated from the list of entry points),
// the decoding of each argument by its kind, the ring with folding, the text file.
#include "trace.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "backend.h"
#include "clock.h"
#include "visa_names.h"

namespace visa {
namespace {

// Turns each finished call into a row of text, keeps the newest rows in a bounded ring and writes
// them to an optional file. A call enters through TracingBackend, which makes it, then hands the
// captured arguments and start time to Trace::record. There describeCall decodes them before the
// lock is taken; addRow then folds the call into the newest row or appends a new one. Ring,
// numbering, fold flag and file share one mutex, and the row listener runs after it is released.
// The client name below is per thread, so threads serving different clients do not mix them up.
thread_local std::string traceClient;

// "0x" and the value's upper-case hex digits, at least `digits` of them. By hand:
// this runs for most arguments of every call traced.
std::string hex(unsigned long long value, int digits = 0)
{
    // Digits are filled in from the end of the buffer backwards. Zero still yields one digit,
    // "0x0", because the loop tests after writing; hex(0x1A, 4) gives "0x001A". The 20 characters
    // hold the 16 digits of a 64-bit value and the prefix, so `digits` must not exceed 18.
    static const char kDigits[] = "0123456789ABCDEF";
    char text[20];
    char* end = text + sizeof text;
    char* at = end;
    do {
        *--at = kDigits[value & 0xF];
        value >>= 4;
    } while (value != 0 || end - at < digits);
    *--at = 'x';
    *--at = '0';
    return std::string(at, end);
}

const char* spaceName(unsigned long long space)
{
    // Index 0 has no name here, so it and everything above 4 come back as null and the caller
    // prints the number instead.
    static const char* const kNames[] = {nullptr, "A16", "A24", "A32", "A64"};
    return space < std::size(kNames) ? kNames[space] : nullptr;
}

// The first argument of that kind, or null. It lets one argument be decoded with the help of
// another, such as a buffer with its count or an attribute's value with the attribute's
// identifier.
const TraceArgument* argumentOfKind(const TraceArgument* arguments, std::size_t count, arg::Kind kind)
{
    for (std::size_t i = 0; i < count; ++i)
        if (arguments[i].kind == kind) return &arguments[i];
    return nullptr;
}

template <typename Value>
Value loadFrom(const void* pointer)
{
    // Copied rather than dereferenced, so the pointer needs no particular alignment. It must be
    // non-null and have sizeof(Value) readable bytes behind it.
    Value value{};
    std::memcpy(&value, pointer, sizeof value);
    return value;
}

std::string quoted(const std::string& bytes) { return "\"" + escapedText(bytes) + "\""; }

std::string attributeValueText(const AttributeInfo* info, const void* pointer)
{
    // Without the attribute's type the size of what lies behind the pointer is unknown, so it is
    // not read at all.
    if (!info) return "(not decoded)";
    switch (info->type) {
    case AttributeType::UInt8: return std::to_string(loadFrom<ViUInt8>(pointer));
    case AttributeType::Boolean: return loadFrom<ViBoolean>(pointer) ? "VI_TRUE" : "VI_FALSE";
    case AttributeType::Int16: return std::to_string(loadFrom<ViInt16>(pointer));
    case AttributeType::UInt16: return std::to_string(loadFrom<ViUInt16>(pointer));
    case AttributeType::Hex16: return hex(loadFrom<ViUInt16>(pointer), 4);
    case AttributeType::UInt32: return std::to_string(loadFrom<ViUInt32>(pointer));
    case AttributeType::Version: return hex(loadFrom<ViUInt32>(pointer), 8);
    case AttributeType::Text:
        // The scan ends at VI_FIND_BUFLEN characters if no terminator comes sooner, which bounds
        // the text a row can take.
        return quoted(std::string(static_cast<const char*>(pointer),
                                  strnlen(static_cast<const char*>(pointer), VI_FIND_BUFLEN)));
    }
    return "(not decoded)";
}

// What a call's arguments say, decoded.
struct DescribedCall {
    // `call` and `session` are set by describeCall; the other fields are side results that
    // argumentText leaves while it decodes the arguments one by one.
    std::string call;
    ViObject session = 0;
    std::string buffer;
    bool message = false;
    bool registerRead = false;
};
// A row keeps at most this much of a buffer: a trace of large transfers must not
// hold them all.
constexpr unsigned long long kMaxBufferBytes = 64 * 1024;

// A block move's elements, the first few of them in hexadecimal; the row's buffer
// gets them (up to kMaxBufferBytes), each most significant byte first, as the
// registers hold them.
template <typename Element>
std::string blockText(const void* pointer, const TraceArgument* all, std::size_t count, DescribedCall& described)
{
    constexpr unsigned long long kShown = 8;
    // The element count is a separate argument of the call; if the call has none, the block is
    // shown as empty and the pointer is not read.
    const TraceArgument* length = argumentOfKind(all, count, arg::Kind::Length);
    const unsigned long long elements = length ? length->number : 0;
    // The limit is in bytes, so the element limit depends on the width: 65536 / 2 = 32768 elements
    // of 16 bits. A move of 40000 such elements keeps 32768 in the buffer, while the text still
    // says 40000.
    const unsigned long long kept = std::min(elements, kMaxBufferBytes / sizeof(Element));
    std::string text = "[";
    described.buffer.clear();
    described.buffer.reserve(kept * sizeof(Element));
    for (unsigned long long i = 0; i < std::max(kept, std::min(elements, kShown)); ++i) {
        Element value{};
        std::memcpy(&value, static_cast<const unsigned char*>(pointer) + i * sizeof value, sizeof value);
        // Shifting from the top byte down makes the order independent of the host's: a 16-bit
        // 0x1234 is shifted by 8, then by 0, and appends 0x12, 0x34.
        for (int shift = 8 * int(sizeof value) - 8; i < kept && shift >= 0; shift -= 8)
            described.buffer += static_cast<char>((value >> shift) & 0xFF);
        if (i < kShown) text += (i ? " " : "") + hex(value, int(2 * sizeof value));
    }
    if (elements > kShown) text += " ...";
    return text + "] (" + std::to_string(elements) + " elements)";
}


// One argument as "name=value". Outputs are shown only after a successful call;
// VISA leaves them undefined otherwise.
std::string argumentText(const TraceArgument& argument, const TraceArgument* all, std::size_t count,
                         bool outputsValid, DescribedCall& described)
{
    using arg::Kind;
    const void* pointer = argument.pointer;
    const unsigned long long number = argument.number;
    static constexpr Kind kOutputs[] = {Kind::SessionOut,    Kind::FindListOut,  Kind::TextOut,
                                        Kind::AttributeOut,  Kind::BytesOut,     Kind::CountOut,
                                        Kind::Register16Out, Kind::Register8Out, Kind::Register32Out,
                                        Kind::Block8Out,     Kind::Block16Out,   Kind::Block32Out,
                                        Kind::UInt16Out,     Kind::EventTypeOut, Kind::EventOut};
    static constexpr Kind kInputPointers[] = {Kind::Text, Kind::BytesIn, Kind::Block8In, Kind::Block16In,
                                              Kind::Block32In};
    // An output kind must be listed in kOutputs. Left out, it would be read after a failed call
    // too, and its null pointer would not be caught below.
    const bool isOutput = std::find(std::begin(kOutputs), std::end(kOutputs), argument.kind) != std::end(kOutputs);
    const bool isPointer = isOutput || std::find(std::begin(kInputPointers), std::end(kInputPointers),
                                                 argument.kind) != std::end(kInputPointers);
    // Both flags are set before the early returns below, so they describe the kind of call even
    // when it failed or got a null pointer. A register read that keeps failing with the same
    // status therefore folds as well.
    if (argument.kind == Kind::BytesIn || argument.kind == Kind::BytesOut) described.message = true;
    if (argument.kind == Kind::Register8Out || argument.kind == Kind::Register16Out ||
        argument.kind == Kind::Register32Out)
        described.registerRead = true;
    // Null is tested before validity, so a null output shows as "NULL" even when the call failed.
    // Past these two lines the cases may read through the pointer.
    if (isPointer && !pointer) return "NULL";
    if (isOutput && !outputsValid) return "-";

    switch (argument.kind) {
    case Kind::Object: return hex(number);
    case Kind::SessionOut:
    case Kind::FindListOut: return hex(loadFrom<ViObject>(pointer));
    case Kind::Text:
    case Kind::TextOut:
        return quoted(std::string(static_cast<const char*>(pointer),
                                  strnlen(static_cast<const char*>(pointer), VI_FIND_BUFLEN)));
    case Kind::AccessMode: return std::to_string(number);
    case Kind::Timeout: return number == VI_TMO_INFINITE ? "VI_TMO_INFINITE" : std::to_string(number) + " ms";
    case Kind::Attribute: {
        // An attribute without a table entry is shown as its number in eight hex digits, so the
        // row still identifies it.
        const AttributeInfo* info = attributeInfo(static_cast<ViAttr>(number));
        return info ? info->name : hex(number, 8);
    }
    case Kind::AttributeValue: {
        const TraceArgument* attribute = argumentOfKind(all, count, Kind::Attribute);
        // The same number means "infinite" only for the timeout attribute; for other attributes it
        // stays a plain decimal.
        if (attribute && attribute->number == VI_ATTR_TMO_VALUE && number == VI_TMO_INFINITE)
            return "VI_TMO_INFINITE";
        return std::to_string(number);
    }
    case Kind::AttributeOut: {
        const TraceArgument* attribute = argumentOfKind(all, count, Kind::Attribute);
        return attributeValueText(attribute ? attributeInfo(static_cast<ViAttr>(attribute->number)) : nullptr,
                                  pointer);
    }
    // The number was widened from a signed status, so a negative one has its upper bits set; the
    // cast back to ViStatus restores it.
    case Kind::Status: return statusText(static_cast<ViStatus>(number));
    case Kind::BytesIn:
    case Kind::BytesOut: {
        const TraceArgument* size = argumentOfKind(all, count, Kind::Count);
        unsigned long long length = size ? size->number : 0;
        if (argument.kind == Kind::BytesOut) {
            // The bytes received, never more than the buffer the caller gave.
            const TraceArgument* received = argumentOfKind(all, count, Kind::CountOut);
            // With a buffer of 1024 bytes and 5 received, 5 are shown. If the caller passed no
            // place for the received count, nothing tells how much of the buffer was filled, so
            // none of it is shown.
            length = received && received->pointer
                         ? std::min<unsigned long long>(length, loadFrom<ViUInt32>(received->pointer))
                         : 0;
        }
        // The text is made from the kept bytes, at most 64 KiB, but the count after it is the full
        // length, so a shortened buffer can be recognised.
        described.buffer.assign(static_cast<const char*>(pointer), std::min(length, kMaxBufferBytes));
        return quoted(described.buffer) + " (" + std::to_string(length) + " bytes)";
    }
    case Kind::Count: return std::to_string(number);
    case Kind::CountOut: return std::to_string(loadFrom<ViUInt32>(pointer));
    case Kind::Space: {
        const char* name = spaceName(number);
        return name ? name : std::to_string(number);
    }
    case Kind::Offset: return hex(number, 2);
    case Kind::Register8: return hex(number, 2);
    case Kind::Register16Out: return hex(loadFrom<ViUInt16>(pointer), 4);
    case Kind::Register8Out: return hex(loadFrom<ViUInt8>(pointer), 2);
    case Kind::Register32Out: return hex(loadFrom<ViUInt32>(pointer), 8);
    case Kind::Register16: return hex(number, 4);
    case Kind::Register32: return hex(number, 8);
    case Kind::Length:
    case Kind::Protocol:
    case Kind::Mechanism: return std::to_string(number);
    case Kind::Block8In:
    case Kind::Block8Out: return blockText<ViUInt8>(pointer, all, count, described);
    case Kind::Block16In:
    case Kind::Block16Out: return blockText<ViUInt16>(pointer, all, count, described);
    case Kind::Block32In:
    case Kind::Block32Out: return blockText<ViUInt32>(pointer, all, count, described);
    case Kind::UInt16Out: return std::to_string(loadFrom<ViUInt16>(pointer));
    case Kind::EventType:
    case Kind::EventFilter: return hex(number, 8);
    case Kind::EventTypeOut: return hex(loadFrom<ViUInt32>(pointer), 8);
    case Kind::EventOut: return hex(loadFrom<ViObject>(pointer));
    }
    // Reached only by a kind that has no case above.
    return "?";
}

DescribedCall describeCall(const char* function, const TraceArgument* arguments, std::size_t count, ViStatus status)
{
    DescribedCall described;
    // VISA reports errors as negative statuses; zero and the positive completion codes and
    // warnings count as success, so outputs are decoded for them too.
    const bool outputsValid = status >= VI_SUCCESS;
    described.call.reserve(128);
    described.call = function;
    described.call += '(';
    // Each argument gets the whole list as well, because some need a neighbour to be decoded.
    // Output pointers are read here, so this has to run before the traced call returns to its
    // caller.
    for (std::size_t i = 0; i < count; ++i) {
        if (i) described.call += ", ";
        described.call += arguments[i].name;
        described.call += '=';
        described.call += argumentText(arguments[i], arguments, count, outputsValid, described);
    }
    described.call += ')';
    // The object acted on; viOpenDefaultRM acts on none and opens one.
    if (count && arguments[0].kind == arg::Kind::Object)
        described.session = static_cast<ViObject>(arguments[0].number);
    else if (count && arguments[0].kind == arg::Kind::SessionOut && outputsValid && arguments[0].pointer)
        described.session = loadFrom<ViObject>(arguments[0].pointer);
    return described;
}

unsigned threadNumber()
{
    // The counter is shared and atomic, while each thread takes its number once, on first use, and
    // keeps it. A number is not given out again after its thread ends, and a new recording does
    // not restart the count.
    static std::atomic<unsigned> next{1};
    thread_local const unsigned number = next++;
    return number;
}

template <typename Kind>
TraceArgument traceArgument(const char* name, typename Kind::type value)
{
    // The choice is made at compile time because the other branch would not compile: a pointer
    // cannot be static_cast to an integer, nor an integer passed as the pointer. The unused member
    // is set to 0 or null.
    if constexpr (std::is_pointer_v<typename Kind::type>)
        return {Kind::kind, name, 0, value};
    else
        return {Kind::kind, name, static_cast<unsigned long long>(value), nullptr};
}

// Every operation timed around the back end in use and recorded.
class TracingBackend final : public Backend {
public:
// Captures a parameter under its own name, which becomes the "name=" in the row. Pointers are
// stored as they are; what they point to is read later, by describeCall.
#define QD_VISA_TRACE_ARGUMENT(kind, name) traceArgument<::visa::arg::kind>(#name, name)
// The locals are named so that no parameter of the list can shadow them.
#define QD_VISA_TRACED(viName, method, need, wire, ...)                                                        \
    ViStatus method(QD_VISA_PARAMETERS(__VA_ARGS__)) override                                                  \
    {                                                                                                          \
        const long long traced_started = qdclock::steadyMicroseconds();                                        \
        const ViStatus traced_status = routedBackend().method(QD_VISA_ARGUMENTS(__VA_ARGS__));                 \
        if (traced_status == kWouldWait) return traced_status; /* not made: it is made again */                \
        const TraceArgument traced_arguments[] = {QD_VISA_EACH(QD_VISA_TRACE_ARGUMENT, __VA_ARGS__)};          \
        trace().record(#viName, traced_arguments, std::size(traced_arguments), traced_status, traced_started); \
        return traced_status;                                                                                  \
    }
    // One override for each entry of the list. The clock is read before the call and the arguments
    // are captured after it, so output pointers lead to the results.
    QD_VISA_FUNCTIONS(QD_VISA_TRACED)
#undef QD_VISA_TRACED
#undef QD_VISA_TRACE_ARGUMENT
    bool mayWait(const char* viName) const override { return untracedBackend().mayWait(viName); }
    // Like mayWait, this is passed straight on and leaves no row.
    bool refusesWaits(const char* viName) const override { return untracedBackend().refusesWaits(viName); }
};

}  // namespace

std::string escapedText(const std::string& bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (const char character : bytes) {
        // Plain char may be signed; without this cast a byte such as 0xE9 would be negative and
        // print as \xFFFFFFE9 instead of \xE9.
        const auto c = static_cast<unsigned char>(character);
        switch (c) {
        case '\n': text += "\\n"; break;
        case '\r': text += "\\r"; break;
        case '\t': text += "\\t"; break;
        // Backslash and quote are escaped too, so an escape cannot be mistaken for literal bytes
        // and a quote inside does not look like the end of the quoted text.
        case '\\': text += "\\\\"; break;
        case '"': text += "\\\""; break;
        default:
            if (c >= 0x20 && c < 0x7F) {
                text += static_cast<char>(c);
            } else {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\x%02X", c);
                text += escape;
            }
        }
    }
    return text;
}

std::string traceLine(const TraceRow& row)
{
    // The client column is left out, tab included, when it is empty, so a line has eight or nine
    // columns.
    return std::to_string(row.sequence) + '\t' + std::to_string(row.startMicroseconds) + '\t' +
           std::to_string(row.durationMicroseconds) + '\t' + std::to_string(row.thread) + '\t' + hex(row.session) +
           '\t' + std::to_string(row.repeats) + '\t' + row.call + '\t' + statusText(row.status) +
           (row.client.empty() ? "" : '\t' + row.client);
}

void setTraceClient(const std::string& client) { traceClient = client; }

void Trace::start()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Starting while already recording changes nothing: rows, numbering and time origin stay.
    // After a stop, the rows of the previous recording are discarded here, while capacity and file
    // are kept.
    if (recording_) return;
    originMicroseconds_ = qdclock::steadyMicroseconds();
    nextSequence_ = 1;
    ring_.clear();
    dropped_ = 0;
    newestFoldedSinceWritten_ = false;
    recording_ = true;
}

void Trace::stop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Writes the final count of a run before recording ends. The ring is left alone, so its rows
    // can still be fetched after stopping.
    finishFoldedRow();
    recording_ = false;
}

// Read without the mutex, so the answer may be out of date at once; addRow and note check again
// under the lock.
bool Trace::recording() const { return recording_.load(std::memory_order_acquire); }

bool Trace::openFile(const std::string& path, std::string* error)
{
    std::unique_ptr<TraceSink> file = TraceSink::open(path, error);
    // The new file is opened before the lock is taken, and a failure leaves the one in use in
    // place.
    if (!file) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    file_.swap(file);
    lock.unlock();
    file.reset();  // the one before, closed outside the lock: it may wait for its reader a moment
    return true;
}

void Trace::closeFile()
{
    std::unique_lock<std::mutex> lock(mutex_);
    finishFoldedRow();
    // Moved out under the lock, so no writeLine can be using it when it is destroyed.
    std::unique_ptr<TraceSink> file = std::move(file_);
    // `file` is declared after `lock` and so destroyed first. Without this unlock its destructor,
    // which may wait for the sink's writing thread, would run with the mutex held and stall every
    // traced call.
    lock.unlock();
}

bool Trace::writesFile() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return file_ != nullptr;
}

void Trace::setCapacity(std::size_t rows)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Never 0: adding a row first removes the oldest once the ring is full, and with a capacity of
    // 0 that would pop from an empty ring.
    capacity_ = std::max<std::size_t>(rows, 1);
    while (ring_.size() > capacity_) {
        ring_.pop_front();
        ++dropped_;
    }
}

std::size_t Trace::capacity() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return capacity_;
}

std::vector<TraceRow> Trace::rowsFrom(std::uint64_t first) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (ring_.empty() || first > ring_.back().sequence) return {};
    // Sequence numbers in the ring are consecutive.
    const std::uint64_t oldest = ring_.front().sequence;
    // With rows 5 to 9 in the ring, first = 7 skips 2 and returns 7, 8, 9; first = 3 skips none
    // and returns all five. The test above has ruled out an empty ring and a skip past the end.
    const std::size_t skip = first > oldest ? static_cast<std::size_t>(first - oldest) : 0;
    return {ring_.begin() + static_cast<std::ptrdiff_t>(skip), ring_.end()};
}

std::uint64_t Trace::droppedRows() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

void Trace::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Must come before the ring is emptied, since the row to write is the ring's newest. An
    // identical read after the clear starts a new row.
    finishFoldedRow();
    ring_.clear();
    dropped_ = 0;
}

void Trace::setRowListener(void (*listener)()) { listener_.store(listener); }

void Trace::record(const char* function, const TraceArgument* arguments, std::size_t count, ViStatus status,
                   long long startedMicroseconds)
{
    // addRow has released the mutex by the time it returns, so the listener can call rowsFrom
    // without deadlocking. The pointer is loaded once, so the one tested is the one called even if
    // another thread replaces it.
    if (addRow(function, arguments, count, status, startedMicroseconds))
        if (void (*listener)() = listener_.load()) listener();
}

void Trace::note(const char* what, const std::string& text, ViStatus status)
{
    const unsigned thread = threadNumber();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!recording_) return;
        // A note ends a run of repeats, so the run's final line goes out before the note's.
        finishFoldedRow();
        TraceRow row;
        row.sequence = nextSequence_++;
        row.startMicroseconds = std::max(0LL, qdclock::steadyMicroseconds() - originMicroseconds_);
        row.thread = thread;
        row.function = what;
        row.call = text;
        row.status = status;
        if (ring_.size() >= capacity_) {
            ring_.pop_front();
            ++dropped_;
        }
        ring_.push_back(std::move(row));
        writeLine(ring_.back());
    }
    if (void (*listener)() = listener_.load()) listener();
}

bool Trace::addRow(const char* function, const TraceArgument* arguments, std::size_t count, ViStatus status,
                   long long startedMicroseconds)
{
    // Taken before anything is decoded, so the trace's own work does not count towards the call's
    // duration.
    const long long ended = qdclock::steadyMicroseconds();
    const long long duration = std::max(0LL, ended - startedMicroseconds);
    // Decoding and building strings happen before the lock is taken, so threads do not wait for
    // each other's formatting.
    DescribedCall described = describeCall(function, arguments, count, status);
    const unsigned thread = threadNumber();

    std::lock_guard<std::mutex> lock(mutex_);
    if (!recording_) return false;
    if (described.registerRead && !ring_.empty()) {
        TraceRow& newest = ring_.back();
        // The call text contains the value read, so a register whose value changes starts a new
        // row. A 16-bit read polled 500 times at 20 microseconds each becomes one row with 500
        // repeats and a duration of 10000. The thread is not compared: the row keeps that of its
        // first read.
        if (newest.status == status && newest.session == described.session && newest.client == traceClient &&
            newest.call == described.call) {
            ++newest.repeats;
            newest.durationMicroseconds += duration;
            // The line already in the file now has an old count; this makes finishFoldedRow write
            // the row again.
            newestFoldedSinceWritten_ = true;
            return true;
        }
    }
    // Has to precede both the removal and the push below: it writes the ring's newest row, which
    // afterwards would be another one, or gone if the capacity is 1.
    finishFoldedRow();
    TraceRow row;
    row.sequence = nextSequence_++;
    // A call under way when recording started began before the origin; it is given 0 instead of a
    // negative time.
    row.startMicroseconds = std::max(0LL, startedMicroseconds - originMicroseconds_);
    row.durationMicroseconds = duration;
    row.thread = thread;
    row.session = described.session;
    row.function = function;
    row.call = std::move(described.call);
    row.status = status;
    row.buffer = std::move(described.buffer);
    row.message = described.message;
    row.client = traceClient;
    if (ring_.size() >= capacity_) {
        ring_.pop_front();
        ++dropped_;
    }
    ring_.push_back(std::move(row));
    // Written from the ring because `row` has been moved from. Still under the lock, so lines
    // reach the file in sequence order.
    writeLine(ring_.back());
    return true;
}

// A row is written when it is made; a row that then folded repeats is written again
// when its run ends, with the same sequence number and the final count and time.
void Trace::finishFoldedRow()
{
    // The caller holds the mutex. Any new row passes through here first, so in a file the two
    // lines of a run are neighbours: sequence 7 with 1 repeat, then 7 with 500. The later one
    // counts.
    if (newestFoldedSinceWritten_ && !ring_.empty()) writeLine(ring_.back());
    newestFoldedSinceWritten_ = false;
}

void Trace::writeLine(const TraceRow& row)
{
    if (file_) file_->write(traceLine(row) + '\n');
}

// The row still folding goes out, and the file gets a moment to take what is
// queued and reports what it lost; rows of calls made later are not written.
void finishTraceAtExit()
{
    Trace& process = trace();
    std::unique_lock<std::mutex> lock(process.mutex_);
    process.finishFoldedRow();
    // Taking the file away makes writeLine do nothing from here on. It is closed on return, after
    // the unlock, so threads still making calls are not held up by it.
    std::unique_ptr<TraceSink> file = std::move(process.file_);
    lock.unlock();
}

Trace& trace()
{
    // Never destroyed: a call made while the process exits still finds it.
    static Trace* const instance = [] {
        Trace* created = new Trace;
        // The initialiser of a local static runs once even when threads race, so the handler is
        // registered once.
        std::atexit(finishTraceAtExit);
        return created;
    }();
    return *instance;
}

void startTraceFromEnvironment()
{
    const char* path = std::getenv("QDIO_TRACE");
    // An empty value counts as not set, and a file the program has already opened takes precedence
    // over the variable.
    if (!path || !*path || trace().writesFile()) return;
    std::string error;
    if (!trace().openFile(path, &error)) {
        std::fprintf(stderr, "qdio: %s; going on without a trace\n", error.c_str());
        return;
    }
    if (trace().recording()) return;  // the program's own trace, now also to the file
    // Only the file is read: the ring keeps no more than the row that may fold.
    trace().setCapacity(1);
    trace().start();
}

Backend& tracingBackend()
{
    // It adds no fields of its own, since rows live in trace(), so one instance serves every
    // thread.
    static TracingBackend instance;
    return instance;
}

}  // namespace visa
