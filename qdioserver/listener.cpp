// SPDX-License-Identifier: MIT
#include "listener.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qdioserver {
namespace {

// Opens the server's Unix socket in a fixed order: check the folder if asked, take the lock, clear
// away a leftover socket file, then bind and listen. Holding the lock is what entitles a server to
// remove the file at the path, so the lock is taken before the first unlink and given up after the
// last. Closing undoes the steps in reverse.
std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// The folder exists, is a folder (not a link to one), is the user's own and is
// reachable by nobody else.
bool makePrivateFolder(const std::string& folder, std::string* error)
{
    // A folder that is already there is no failure here; the checks below decide whether it will
    // do.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = systemError("cannot make the folder " + folder);
        return false;
    }
    struct stat status {};
    // lstat does not follow a link, so a link to a folder fails the S_ISDIR test below.
    if (lstat(folder.c_str(), &status) != 0) {
        *error = systemError("cannot examine " + folder);
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        *error = folder + " is not a folder";
        return false;
    }
    if (status.st_uid != getuid()) {
        *error = "the folder " + folder + " belongs to another user (uid " + std::to_string(status.st_uid) + ")";
        return false;
    }
    if ((status.st_mode & 0777) != 0700 && chmod(folder.c_str(), 0700) != 0) {
        *error = systemError("cannot make " + folder + " private");
        return false;
    }
    return true;
}

}  // namespace

Listener::~Listener() { close(); }

bool Listener::open(const std::string& path, bool privateFolder, std::string* error, bool* busy)
{
    *busy = false;
    sockaddr_un address{};
    // The terminating zero must fit too: with Linux's 108-byte sun_path, 107 characters pass and
    // 108 are refused.
    if (path.size() >= sizeof address.sun_path) {
        *error = "the socket path " + path + " is too long";
        return false;
    }
    if (privateFolder && !makePrivateFolder(folderOf(path), error)) return false;

    // The lock says whether a server is there; a socket file without it is stale.
    const std::string lockPath = path + ".lock";
    lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) {
        *error = systemError("cannot open " + lockPath);
        return false;
    }
    // The kernel drops this lock when its holder dies, so a lock file left behind does not block a
    // new start. LOCK_NB makes a held lock answer at once instead of waiting.
    if (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        *busy = errno == EWOULDBLOCK;
        *error = *busy ? "another qdioserver is listening on " + path : systemError("cannot lock " + lockPath);
        ::close(lockFd_);
        lockFd_ = -1;
        return false;
    }
    struct stat existing {};
    if (lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            *error = path + " exists and is not a socket";
            return false;
        }
        unlink(path.c_str());  // left by a server that was killed
    }

    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        *error = systemError("cannot make a socket");
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // bind creates the file, so the mask must be in place before it. The mask belongs to the whole
    // process and is put back at once.
    const mode_t previous = umask(0077);  // the socket is the user's alone
    const int bound = bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    umask(previous);
    if (bound != 0 || listen(fd_, 128) != 0) {
        *error = systemError("cannot listen on " + path);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    path_ = path;
    return true;
}

void Listener::close()
{
    // Open only after bind and listen succeeded, so a failed open never removes a file here. The
    // file goes before the lock does; otherwise a server starting in between could lose its new
    // socket. A second call finds both descriptors at -1 and does nothing.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        unlink(path_.c_str());
    }
    if (lockFd_ >= 0) {  // the lock file stays: removing it would race a server starting
        ::close(lockFd_);
        lockFd_ = -1;
    }
}

}  // namespace qdioserver
