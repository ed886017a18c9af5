/*
 * Replaces a file by writing the new bytes to a sibling "<path>.tmp", flushing it and then
 * renaming it over the target.
 */
#include "platform/file_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

bool ReplaceFileContents(const std::string& path, std::string_view bytes) {
    const std::string tmp = path + ".tmp";
    // O_NOFOLLOW: a planted link named like the temporary file is not followed.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // A short write (zero bytes, or an error other than EINTR) leaves done below the size, so the
    // file is neither flushed nor renamed.
    const bool written = done == bytes.size() && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || std::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}
