// SPDX-License-Identifier: MIT
#include "trace_sink.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace visa {
namespace {

// While closing, a reader that takes nothing for this long is given up on.
constexpr int kGiveUpMilliseconds = 200;
// How often the writing thread looks for a FIFO's reader, and for a close.
constexpr int kLookMilliseconds = 50;

int openForAppending(const std::string& path)
{
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
}

}  // namespace

std::unique_ptr<TraceSink> TraceSink::open(const std::string& path, std::string* error)
{
    int descriptor = -1;
    bool shared = false;  // the program's own standard error, which may block
    if (path == "-") {
        // A description of its own where one can be had, so that not waiting on it
        // changes nothing for the program's own writes to standard error.
        descriptor = ::open("/proc/self/fd/2", O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0) {
            descriptor = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
            shared = true;
        }
    } else {
        descriptor = openForAppending(path);
    }
    struct stat status {};
    if (descriptor < 0) {
        const int cause = errno;
        // A FIFO nobody reads yet: opened by the writing thread once a reader comes.
        if (!(cause == ENXIO && ::stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode))) {
            if (error) *error = "cannot open the trace file " + path + ": " + std::strerror(cause);
            return nullptr;
        }
        return std::unique_ptr<TraceSink>(new TraceSink(path, -1, true, true));
    }
    const bool regular = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    return std::unique_ptr<TraceSink>(new TraceSink(path, descriptor, !regular, !shared));
}

TraceSink::TraceSink(std::string path, int descriptor, bool queued, bool nonBlocking)
    : path_(std::move(path)), descriptor_(descriptor), queued_(queued), nonBlocking_(nonBlocking)
{
    if (!queued_) return;
    // Every signal blocked on the writing thread: a SIGPIPE raised by its writes
    // stays pending there, and no signal meant for the program is taken by it.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    writer_ = std::thread([this] { run(); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

TraceSink::~TraceSink() { close(); }

void TraceSink::write(const std::string& line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (closing_ || failure_ != 0) {
        lose(1, nullptr);
        return;
    }
    if (!queued_) {
        writeNow(line);
        return;
    }
    if (queuedBytes_ + line.size() > kQueueBytes) {
        lose(1, "its reader did not keep up");
        return;
    }
    queue_.push_back(line);
    queuedBytes_ += line.size();
    if (queue_.size() == 1) wake_.notify_one();
}

void TraceSink::writeNow(const std::string& line)
{
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t written = ::write(descriptor_, line.data() + done, line.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) {
            failed(errno);
            lose(1, nullptr);
            return;
        }
        done += std::size_t(written);
    }
}

void TraceSink::failed(int cause)
{
    if (failure_ != 0) return;
    failure_ = cause;
    lossReason_ = std::strerror(cause);
    std::fprintf(stderr, "qdio: writing the trace to %s failed: %s; its rows are lost from here on\n", path_.c_str(),
                 lossReason_.c_str());
}

void TraceSink::lose(std::uint64_t lines, const char* reason)
{
    lost_ += lines;
    if (reason && lossReason_.empty()) lossReason_ = reason;
}

bool TraceSink::openWhenAReaderComes()
{
    while (descriptor_ < 0) {
        descriptor_ = openForAppending(path_);
        if (descriptor_ >= 0) return true;
        std::unique_lock<std::mutex> lock(mutex_);
        if (closing_) return false;
        wake_.wait_for(lock, std::chrono::milliseconds(kLookMilliseconds));
    }
    return true;
}

void TraceSink::deliver(const std::deque<std::string>& lines)
{
    std::string bytes;
    std::vector<std::size_t> ends;  // where each line ends in `bytes`
    ends.reserve(lines.size());
    for (const std::string& line : lines) {
        bytes += line;
        ends.push_back(bytes.size());
    }
    // A line counts as lost unless all of it went out.
    const auto loseUnwritten = [&](std::size_t done, const char* reason) {
        lose(std::size_t(ends.end() - std::upper_bound(ends.begin(), ends.end(), done)), reason);
    };
    std::size_t done = 0;
    int idle = 0;
    while (done < bytes.size()) {
        pollfd ready{descriptor_, POLLOUT, 0};
        const int polled = ::poll(&ready, 1, kLookMilliseconds);
        if (polled == 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            idle += kLookMilliseconds;
            if (closing_ && idle >= kGiveUpMilliseconds) {
                givenUp_ = true;
                loseUnwritten(done, "its reader did not keep up");
                return;
            }
            continue;
        }
        // A descriptor of our own never blocks; a shared one (standard error) is
        // given no more than a pipe takes at once after it said it was ready.
        const std::size_t most = nonBlocking_ ? bytes.size() - done
                                              : std::min<std::size_t>(bytes.size() - done, PIPE_BUF);
        const ssize_t written = polled < 0 ? -1 : ::write(descriptor_, bytes.data() + done, most);
        if (written < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (written < 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            failed(errno);
            loseUnwritten(done, nullptr);
            return;
        }
        done += std::size_t(written);
        idle = 0;
    }
}

void TraceSink::run()
{
    for (;;) {
        std::deque<std::string> lines;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return !queue_.empty() || closing_; });
            if (queue_.empty()) return;
            lines.swap(queue_);
            queuedBytes_ = 0;
            if (failure_ != 0 || givenUp_) {
                lose(lines.size(), nullptr);
                continue;
            }
        }
        if (!openWhenAReaderComes()) {
            std::lock_guard<std::mutex> lock(mutex_);
            lose(lines.size(), "it never had a reader");
            continue;
        }
        deliver(lines);
    }
}

void TraceSink::close()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return;
        closed_ = true;
        closing_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
    std::lock_guard<std::mutex> lock(mutex_);
    if (lost_ > 0)
        std::fprintf(stderr, "qdio: %llu trace %s did not reach %s: %s\n", static_cast<unsigned long long>(lost_),
                     lost_ == 1 ? "row" : "rows", path_.c_str(), lossReason_.c_str());
}

std::uint64_t TraceSink::lostLines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lost_;
}

std::string TraceSink::lossReason() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lossReason_;
}

}  // namespace visa
