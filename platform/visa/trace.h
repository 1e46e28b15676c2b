// SPDX-License-Identifier: MIT
// The I/O trace: while it records, every visa:: call goes through a back end that
// wraps the one in use and keeps a row per call (arguments decoded, status, time)
// in a bounded ring, and optionally writes each row as a line of text to a file
// (a TraceSink: never holding up or killing the program, whatever its reader does).
// Consecutive reads of the same register with the same value on the same session
// fold into one row, so a readiness wait is one row with a repeat count.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "trace_sink.h"
#include "visa_functions.h"
#include "visa_names.h"
#include "vitypes.h"

namespace visa {

struct TraceRow {
    std::uint64_t sequence = 0;          // 1 for the first row since the trace started
    long long startMicroseconds = 0;     // since the trace started
    long long durationMicroseconds = 0;  // of all repeats together
    unsigned thread = 0;                 // 1 for the first thread that made a call, 2, ...
    ViObject session = 0;                // the object the call acts on (or opened)
    std::string function;                // "viWrite"
    std::string call;                    // the function with its arguments decoded
    ViStatus status = VI_SUCCESS;
    std::uint64_t repeats = 1;
    std::string buffer;    // the bytes written or read, whole
    bool message = false;  // a call that sends or receives a message
    std::string client;    // whom a server made the call for ("" in a program)
};

// The row as one line of text (no newline): the columns, separated by tabs, are
// sequence, start, duration, thread, session, repeats, call, status, and in a
// server's trace the client.
std::string traceLine(const TraceRow& row);

// `bytes` as C-like text: printable ASCII as is, \n \r \t \\ \" and \xNN for the rest.
std::string escapedText(const std::string& bytes);

// One argument of a call as the traced back end captures it.
struct TraceArgument {
    arg::Kind kind;
    const char* name;
    unsigned long long number;  // integer kinds
    const void* pointer;        // pointer kinds
};

class Trace {
public:
    static constexpr std::size_t kDefaultCapacity = 100'000;

    // Recording on or off. Starting afresh numbers rows from 1 and times them from now.
    void start();
    void stop();
    bool recording() const;

    // Text lines to `path` (appended; "-" is stderr): a regular file gets each line
    // as the call returns, anything else through TraceSink's bounded queue. False
    // with `error` set when the file cannot be opened; recording is not changed then.
    // Closing (or opening another) reports the rows the file lost, once.
    bool openFile(const std::string& path, std::string* error);
    void closeFile();
    bool writesFile() const;

    void setCapacity(std::size_t rows);  // at least 1
    std::size_t capacity() const;
    // Rows with sequence >= `first`, oldest first (the newest may have grown by
    // folding since it was last fetched).
    std::vector<TraceRow> rowsFrom(std::uint64_t first) const;
    std::uint64_t droppedRows() const;  // pushed out of the ring since the last clear
    void clear();                       // empties the ring; numbering goes on

    // `listener` (nullptr: none) is called after each row is added or grows, on the
    // thread that made the call, outside the trace's lock. It must be quick.
    void setRowListener(void (*listener)());

    // A row for what the binding does outside a VISA call (loading the library):
    // `what` in the function column, `text` as the call; nothing when not recording.
    void note(const char* what, const std::string& text, ViStatus status);

    // Called by the traced back end after each call.
    void record(const char* function, const TraceArgument* arguments, std::size_t count, ViStatus status,
                long long startedMicroseconds);

private:
    friend void finishTraceAtExit();
    bool addRow(const char* function, const TraceArgument* arguments, std::size_t count, ViStatus status,
                long long startedMicroseconds);
    void writeLine(const TraceRow& row);
    void finishFoldedRow();

    mutable std::mutex mutex_;
    std::atomic<bool> recording_{false};
    std::atomic<void (*)()> listener_{nullptr};
    long long originMicroseconds_ = 0;
    std::uint64_t nextSequence_ = 1;
    std::size_t capacity_ = kDefaultCapacity;
    std::deque<TraceRow> ring_;
    std::uint64_t dropped_ = 0;
    bool newestFoldedSinceWritten_ = false;
    std::unique_ptr<TraceSink> file_;
};

// The process's trace. It lives to the end of the process; a row still folding
// then is written out at exit.
Trace& trace();

// The client the calling thread's VISA calls are made for, from now on: a server
// names each client so that one trace shows every program on its chassis.
void setTraceClient(const std::string& client);

// QDIO_TRACE=FILE (or "-"): recording to that file from the first VISA call. A file
// that cannot be opened: one message on stderr, and no trace.
void startTraceFromEnvironment();


}  // namespace visa
