// SPDX-License-Identifier: MIT
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace capture {
namespace {

// Puts a stream buffer over a POSIX descriptor, and decides in open() whether the bytes go to a
// .partial file or straight to the target. Text collects in the buffer until it is full or
// flushed, then drain() writes it out. The first write error is kept, so flush() and commit()
// report it however late they are called. renameAtEnd_ says that a .partial file is still to be
// renamed or removed.
constexpr std::size_t kBufferBytes = 1 << 16;
const char kPartial[] = ".partial";

// The file a symbolic link leads to, so the rename replaces that file, not the link.
std::string resolved(const std::string& path)
{
    char real[PATH_MAX];
    return ::realpath(path.c_str(), real) ? std::string(real) : path;
}

}  // namespace

OutputFile::Buffer::Buffer() : space_(kBufferBytes) { setp(space_.data(), space_.data() + space_.size()); }

// Loops because write may take only part of the data. Once a write has failed, later calls skip
// the loop and just empty the buffer.
bool OutputFile::Buffer::drain()
{
    const char* at = pbase();
    while (at < pptr() && failure == 0) {
        const ssize_t written = ::write(descriptor, at, std::size_t(pptr() - at));
        if (written < 0 && errno == EINTR) continue;
        if (written < 0)
            failure = errno;
        else
            at += written;
    }
    setp(space_.data(), space_.data() + space_.size());  // what failed is dropped
    return failure == 0;
}

OutputFile::Buffer::int_type OutputFile::Buffer::overflow(int_type c)
{
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
}

int OutputFile::Buffer::sync() { return drain() ? 0 : -1; }

OutputFile::OutputFile() : stream_(&buffer_) {}

OutputFile::~OutputFile()
{
    buffer_.pubsync();
    closeDescriptor();
}

void OutputFile::closeDescriptor()
{
    // Leaves descriptors 0 to 2 open, so standard output survives this object, and skips -1.
    if (buffer_.descriptor > STDERR_FILENO) ::close(buffer_.descriptor);
    buffer_.descriptor = -1;
}

bool OutputFile::open(const std::string& target, std::string* error)
{
    target_ = target;
    standardOutput_ = target == "-";
    if (standardOutput_) {
        buffer_.descriptor = STDOUT_FILENO;
        return true;
    }
    struct stat status {};
    const bool exists = ::stat(target.c_str(), &status) == 0;
    renameAtEnd_ = !exists || S_ISREG(status.st_mode);
    // For a link to data/run.vcd this gives the real path of that file plus ".partial", in the
    // same directory as the file it will replace.
    writingPath_ = renameAtEnd_ ? (exists ? resolved(target) : target) + kPartial : target;
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (renameAtEnd_ || S_ISREG(status.st_mode) ? O_TRUNC : 0);
    buffer_.descriptor = ::open(writingPath_.c_str(), flags, 0666);
    if (buffer_.descriptor < 0) {
        // Nothing was created, so a later discard() must not remove a file of that name.
        renameAtEnd_ = false;
        *error = failure("cannot write", errno);
        return false;
    }
    return true;
}

std::string OutputFile::name() const { return standardOutput_ ? "standard output" : "'" + target_ + "'"; }

std::string OutputFile::failure(const std::string& what, int cause) const
{
    return what + " " + name() + ": " + std::strerror(cause);
}

bool OutputFile::flush(std::string* error)
{
    stream_.flush();
    if (buffer_.failure == 0) return true;
    *error = failure("writing", buffer_.failure);
    return false;
}

bool OutputFile::commit(std::string* error)
{
    if (!flush(error)) return false;
    if (standardOutput_) return true;
    const int descriptor = buffer_.descriptor;
    // Cleared before the close, so that the destructor does not close the same number again, even
    // when close reports an error.
    buffer_.descriptor = -1;
    if (::close(descriptor) != 0) {
        *error = failure("writing", errno);
        return false;
    }
    if (!renameAtEnd_) return true;
    // Cleared before the rename is tried: if it fails, a discard() afterwards keeps the .partial
    // file, the sole copy of the capture.
    renameAtEnd_ = false;
    // Derived from writingPath_ and not target_, because a link was already resolved there.
    const std::string finalPath = writingPath_.substr(0, writingPath_.size() - std::strlen(kPartial));
    if (std::rename(writingPath_.c_str(), finalPath.c_str()) != 0) {
        *error = "cannot rename '" + writingPath_ + "' to " + name() + ": " + std::strerror(errno) +
                 "; the capture stays in '" + writingPath_ + "'";
        return false;
    }
    return true;
}

void OutputFile::discard()
{
    closeDescriptor();
    if (renameAtEnd_) std::remove(writingPath_.c_str());
    renameAtEnd_ = false;
}

}  // namespace capture
