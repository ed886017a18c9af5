#include "platform/process.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

std::string ExecutableDir() {
    std::vector<char> buf(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < buf.size()) {
            std::string path(buf.data(), static_cast<size_t>(n));
            const size_t slash = path.rfind('/');
            if (slash == std::string::npos) return {};
            return slash == 0 ? std::string("/") : path.substr(0, slash);
        }
        if (buf.size() >= (1u << 20)) return {};
        buf.resize(buf.size() * 2);
    }
}

bool SetCurrentDir(const std::string& dir) { return !dir.empty() && ::chdir(dir.c_str()) == 0; }

std::string TInstanceLock::DefaultDir() {
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/') {
        struct stat st {};
        if (::stat(run, &st) == 0 && S_ISDIR(st.st_mode)) return run;
    }
    return ExecutableDir();
}

TInstanceLock::TResult TInstanceLock::Acquire(const std::string& dir, const std::string& name) {
    Release();
    if (dir.empty() || name.empty()) return ilUnavailable;
    const std::string path = dir + "/" + name + ".lock";
    // O_NOFOLLOW: never follow a planted symbolic link; O_CLOEXEC: child
    // processes do not inherit the lock.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return ilUnavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? ilHeldElsewhere : ilUnavailable;
    }
    fd_ = fd;
    return ilAcquired;
}

void TInstanceLock::Release() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
}
