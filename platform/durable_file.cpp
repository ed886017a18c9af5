#include "platform/durable_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <utility>

#include "engine/util/log.h"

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

std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr size_t kTagLength = 6;
constexpr char kTagChars[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Six characters that no other replacement of this process has used and
// another process is unlikely to pick (the file is made exclusively anyway).
std::string NewTag() {
    static std::atomic<uint64_t> counter{std::random_device{}() ^ (uint64_t(::getpid()) << 32)};
    uint64_t v = counter.fetch_add(0x9E3779B97F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
    std::string tag;
    for (size_t i = 0; i < kTagLength; ++i, v /= sizeof kTagChars - 1) tag += kTagChars[v % (sizeof kTagChars - 1)];
    return tag;
}

// True when name is "<target>.XXXXXX.tmp" (or "<target>.tmp", the one
// name earlier versions used).
bool IsTemporaryOf(const char* name, const std::string& target) {
    if (name == target + ".tmp") return true;
    const size_t n = std::strlen(name);
    if (n != target.size() + 1 + kTagLength + 4 || target.compare(0, target.size(), name, target.size()) != 0)
        return false;
    const char* tag = name + target.size();
    if (tag[0] != '.' || std::strcmp(tag + 1 + kTagLength, ".tmp") != 0) return false;
    for (size_t i = 1; i <= kTagLength; ++i)
        if (tag[i] == '\0' || !std::strchr(kTagChars, tag[i])) return false;
    return true;
}

bool SameFile(int fd, const std::string& path) {
    struct stat a = {}, b = {};
    return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the temporary files of path that no writer holds: a writer keeps
// its file locked from just after making it until it is renamed or removed,
// so a file that can be locked was left by a process that died.
void RemoveStaleTemporaries(const std::string& path) {
    const std::string folder = FolderOf(path), name = NameOf(path);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(dir))
        if (IsTemporaryOf(e->d_name, name)) stale.push_back(folder + "/" + e->d_name);
    ::closedir(dir);
    for (const std::string& tmp : stale) {
        const int fd = ::open(tmp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // Still the file that was locked (not renamed away and made anew).
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && SameFile(fd, tmp)) ::unlink(tmp.c_str());
        ::close(fd);
    }
}

// Makes and locks a temporary file of its own beside path. -1 when none can
// be made.
int CreateTemporary(const std::string& path, std::string& tmp) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        tmp = path + "." + NewTag() + ".tmp";
        // O_EXCL: never another writer's file; O_NOFOLLOW: never a planted link.
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        int r;
        do r = ::flock(fd, LOCK_EX);
        while (r != 0 && errno == EINTR);
        // Between making and locking it, a clean-up may have taken the file
        // for a dead writer's: then it is gone and another name is tried. A
        // file system without locks keeps its file (nothing removes it).
        if (r != 0 || SameFile(fd, tmp)) return fd;
        ::close(fd);
    }
    return -1;
}

}  // namespace

void SetDurableFaultHook(TDurableFaultHook hook) { FaultHook() = std::move(hook); }

bool DurableReplaceFile(const std::string& path, const void* data, size_t size) {
    if (!Allowed(dsOpen)) return false;
    RemoveStaleTemporaries(path);
    std::string tmp;
    const int fd = CreateTemporary(path, tmp);
    if (fd < 0) return false;
    // The lock belongs to the open file, not to the descriptor: a copy of it
    // keeps the file locked after the writing descriptor is closed, until it
    // has been renamed or removed, so no clean-up takes it in between.
    const int holder = ::dup(fd);
    bool ok = WriteAll(fd, static_cast<const unsigned char*>(data), size);
    ok = ok && Allowed(dsSyncFile) && SyncFd(fd) == 0;
    const bool closeAllowed = Allowed(dsClose);
    ok = ::close(fd) == 0 && closeAllowed && ok;
    ok = ok && Allowed(dsRename) && std::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    if (holder >= 0) ::close(holder);
    if (!ok) return false;
    // The rename is only on the disk once the folder's entry is. The new
    // file is in place whatever happens here: a failure is logged, and the
    // replacement has still succeeded.
    int err = 0;
    if (!Allowed(dsSyncFolder)) {
        err = EIO;
    } else if (const int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir < 0) {
        err = errno;
    } else {
        // Some file systems cannot flush a folder (EINVAL); their renames
        // are as durable as they get.
        if (SyncFd(dir) != 0 && errno != EINVAL) err = errno;
        ::close(dir);
    }
    if (err != 0) NxLog(path + ": saved, but its folder could not be flushed to the disk: " + std::strerror(err));
    return true;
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
