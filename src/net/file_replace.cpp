/*
 * Replaces a file's contents by writing a fresh temporary file beside it, syncing and closing it,
 * and then renaming it over the target. The target either keeps its old bytes or receives all of
 * the new ones. A failed step removes the temporary file and reports the step name and the system
 * message.
 */
#include "net/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace cl::net {

namespace {

std::string TempPath(const std::string& path) {
    // The process id plus an atomic per-process counter gives each call its own name, across
    // processes and across threads of one process.
    static std::atomic<unsigned> counter{0};
    return path + "." + std::to_string(::getpid()) + "." + std::to_string(++counter) + ".tmp";
}

bool Failed(const std::string& temp, int fd, const char* what, std::string* error) {
    // errno is saved first because close and unlink may overwrite it.
    const int err = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    if (error) *error = std::string(what) + ": " + std::strerror(err);
    return false;
}

}  // namespace

bool ReplaceFileContents(const std::string& path, std::string_view contents, std::string* error) {
    const std::string temp = TempPath(path);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return Failed(temp, -1, "create", error);
    const char* p = contents.data();
    size_t left = contents.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write returning 0 sets no errno, so ENOSPC gives the message a cause.
            if (n == 0) errno = ENOSPC;
            return Failed(temp, fd, "write", error);
        }
        p += n;
        left -= size_t(n);
    }
    // On disk before the rename: otherwise a crash soon after could leave the
    // new name pointing at blocks never written.
    if (::fsync(fd) != 0) return Failed(temp, fd, "sync", error);
    const int closed = ::close(fd);
    if (closed != 0) return Failed(temp, -1, "close", error);
    if (::rename(temp.c_str(), path.c_str()) != 0) return Failed(temp, -1, "rename", error);
    return true;
}

}  // namespace cl::net
