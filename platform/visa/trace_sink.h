// SPDX-License-Identifier: MIT
// Where the trace's text lines go. A regular file takes each line at once, on the
// calling thread, so a crash loses nothing. Anything else (a pipe, a FIFO, a
// terminal, a device) is fed by a thread of its own from a bounded queue, so a
// reader that is slow, stops reading, has not come yet or has gone away can neither
// hold up nor kill the traced program: lines that do not fit are dropped and
// counted, the writing thread blocks every signal (SIGPIPE stays with it and the
// write fails instead), and a FIFO without a reader is opened once one comes. A
// sink that fails says so once on stderr, and when it is closed (at exit too) how
// many lines it lost and why.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace visa {

class TraceSink {
public:
    static constexpr std::size_t kQueueBytes = 4 << 20;  // lines waiting for a slow reader

    // nullptr with `error` set ("cannot open the trace file PATH: reason") when
    // `path` cannot be opened; "-" is standard error. Lines are appended.
    static std::unique_ptr<TraceSink> open(const std::string& path, std::string* error);
    ~TraceSink();  // close()
    TraceSink(const TraceSink&) = delete;
    TraceSink& operator=(const TraceSink&) = delete;

    // One line, with its newline. Never waits for a reader.
    void write(const std::string& line);
    // Gives what is queued a moment to reach the reader (while it keeps taking
    // lines; 200 ms at most without progress), ends the writing and reports the
    // lines lost, once. Later lines are lost and counted.
    void close();

    std::uint64_t lostLines() const;
    // Why lines were lost, "" when none were: the write's error ("Broken pipe"),
    // "its reader did not keep up" or "it never had a reader".
    std::string lossReason() const;

private:
    TraceSink(std::string path, int descriptor, bool queued, bool nonBlocking);
    void writeNow(const std::string& line);  // regular file: under mutex_
    void run();                              // the writing thread
    bool openWhenAReaderComes();
    void deliver(const std::deque<std::string>& lines);  // on the writing thread
    void failed(int cause);                              // under mutex_
    void lose(std::uint64_t lines, const char* reason);  // under mutex_

    const std::string path_;
    int descriptor_;  // -1 while a FIFO waits for its reader
    const bool queued_;
    const bool nonBlocking_;  // writes to it never wait
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> queue_;
    std::size_t queuedBytes_ = 0;
    bool closing_ = false;
    bool closed_ = false;
    bool givenUp_ = false;  // closing, and the reader took nothing for a while
    int failure_ = 0;       // errno of the write that failed
    std::uint64_t lost_ = 0;
    std::string lossReason_;
    std::thread writer_;
};

}  // namespace visa
