#include "platform/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <utility>

namespace {

TDurableFaultHook& FaultHook() {
    static TDurableFaultHook hook;
    return hook;
}

bool Allowed(TDurableStep step) { return !FaultHook() || FaultHook()(step); }

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool WriteAll(int fd, const unsigned char* p, size_t size) {
    size_t done = 0;
    do {
        if (!Allowed(dsWrite)) return false;
        const size_t want = std::min(size - done, kDurableChunk);
        size_t chunk = 0;
        while (chunk < want) {
            const ssize_t n = ::write(fd, p + done + chunk, want - chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            chunk += static_cast<size_t>(n);
        }
        done += chunk;
    } while (done < size);
    return true;
}

int SyncFd(int fd) {
    int r;
    do r = ::fsync(fd);
    while (r != 0 && errno == EINTR);
    return r;
}

}  // namespace

void SetDurableFaultHook(TDurableFaultHook hook) { FaultHook() = std::move(hook); }

bool DurableReplaceFile(const std::string& path, const void* data, size_t size) {
    const std::string tmp = path + ".tmp";
    if (!Allowed(dsOpen)) return false;
    // O_NOFOLLOW: a planted link named like the temporary file is not followed.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, static_cast<const unsigned char*>(data), size);
    ok = ok && Allowed(dsSyncFile) && SyncFd(fd) == 0;
    const bool closeAllowed = Allowed(dsClose);
    ok = ::close(fd) == 0 && closeAllowed && ok;
    ok = ok && Allowed(dsRename) && std::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    // The rename is only on the disk once the folder's entry is.
    if (!Allowed(dsSyncFolder)) return false;
    const int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    // Some file systems cannot flush a folder (EINVAL); their renames are
    // as durable as they get.
    const bool synced = SyncFd(dir) == 0 || errno == EINVAL;
    ::close(dir);
    return synced;
}

TReadResult ReadRegularFile(const std::string& path, size_t limit, std::vector<uint8_t>& bytes) {
    bytes.clear();
    // O_NONBLOCK: opening a pipe named like the file must not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? rrMissing : rrUnreadable;
    struct stat st {};
    TReadResult result = rrOk;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result = rrUnreadable;
    } else if (static_cast<uint64_t>(st.st_size) > limit) {
        result = rrTooLarge;
    } else {
        try {
            // One byte more than the size found, to notice a file that grows.
            bytes.resize(static_cast<size_t>(st.st_size) + 1);
        } catch (const std::bad_alloc&) {
            ::close(fd);
            return rrUnreadable;
        }
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) { result = rrUnreadable; break; }
            if (n == 0) break;
            done += static_cast<size_t>(n);
        }
        if (result == rrOk && done > limit) result = rrTooLarge;
        bytes.resize(result == rrOk ? done : 0);
    }
    ::close(fd);
    return result;
}
