/*
 * Works out the folders the game runs from and writes to by probing /proc, the file system and the
 * environment. It holds the single-instance lock as a flock on a file descriptor owned by
 * TInstanceLock. It turns SIGTERM and SIGINT into an atomic flag plus a handler call. The signal
 * side shares one heap object between the watching thread and SetTerminationHandler, guarded by
 * its mutex, while TerminationRequested reads the flag without locking.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

std::string ExecutableDir() {
    std::vector<char> buf(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        // readlink neither adds a terminator nor reports truncation, so a result that fills the
        // buffer may be cut short; only a shorter one is known to be complete.
        if (static_cast<size_t>(n) < buf.size()) {
            std::string path(buf.data(), static_cast<size_t>(n));
            const size_t slash = path.rfind('/');
            if (slash == std::string::npos) return {};
            // "/game" gives "/" rather than an empty string; "/opt/al/game" gives "/opt/al".
            return slash == 0 ? std::string("/") : path.substr(0, slash);
        }
        // The buffer doubles from 4096 up to 1048576 bytes; a link that still fills it is treated
        // as unknown.
        if (buf.size() >= (1u << 20)) return {};
        buf.resize(buf.size() * 2);
    }
}

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool SetCurrentDir(const std::string& dir) { return !dir.empty() && ::chdir(dir.c_str()) == 0; }

std::string GameDataDir(const std::string& exeDir) {
    namespace fs = std::filesystem;
    if (exeDir.empty()) return exeDir;
    std::error_code ec;
    const fs::path exe(exeDir);
    // The error_code overloads make an unreadable path count as absent instead of throwing.
    if (fs::is_directory(exe / "BGM", ec) || fs::is_regular_file(exe / "AL.pak", ec)) return exeDir;
    // lexically_normal folds ".." without touching the disk: "/usr/bin" becomes
    // "/usr/share/games/amberlantern".
    const fs::path installed = (exe / ".." / "share" / "games" / "amberlantern").lexically_normal();
    if (fs::is_directory(installed, ec)) return installed.string();
    return exeDir;
}

std::string UserFilesDir(const std::string& dataDir) {
    namespace fs = std::filesystem;
    if (!dataDir.empty() && ::access(dataDir.c_str(), W_OK | X_OK) == 0) return dataDir;
    fs::path base;
    if (const std::string xdg = EnvironmentValue("XDG_DATA_HOME"); !xdg.empty() && xdg[0] == '/')
        base = xdg;
    else if (const std::string home = EnvironmentValue("HOME"); !home.empty() && home[0] == '/')
        base = fs::path(home) / ".local" / "share";
    else
        return {};
    std::error_code ec;
    // Failure here is ignored; a missing base then makes the mkdir below fail, and the function
    // returns empty.
    fs::create_directories(base, ec);
    const fs::path folder = base / "amberlantern";
    // EEXIST is accepted because the folder may already exist, but it could be a file, hence the
    // directory check that follows.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    if (!fs::is_directory(folder, ec) || ::access(folder.c_str(), W_OK | X_OK) != 0) return {};
    return folder.string();
}

namespace {

bool IsDir(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder of this user's own: made if missing (mode 0700), and accepted
// only when it is a real directory (not a link) owned by the user that
// nobody else may write to.
bool OwnPrivateDir(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::string TInstanceLock::DefaultDir() {
    // The runtime folder is used only when it is absolute and already exists; it is never created.
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/' && IsDir(run)) return run;
    std::string cache;
    if (const char* c = std::getenv("XDG_CACHE_HOME"); c && *c == '/') {
        cache = c;
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        cache = std::string(home) + "/.cache";
    }
    if (!cache.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(cache, ec);
        if (IsDir(cache.c_str())) return cache;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp && *tmp == '/') ? tmp : "/tmp";
    // For uid 1000 with TMPDIR unset, this gives "/tmp/amberlantern-1000".
    const std::string own = base + "/amberlantern-" + std::to_string(::getuid());
    return OwnPrivateDir(own) ? own : std::string();
}

TInstanceLock::TResult TInstanceLock::Acquire(const std::string& dir, const std::string& name) {
    // flock conflicts between open descriptions even within one process, so a lock this object
    // already holds is dropped first; re-acquiring the same path would otherwise fail against
    // itself.
    Release();
    if (dir.empty() || name.empty()) return ilUnavailable;
    const std::string path = dir + "/" + name + ".lock";
    // O_NOFOLLOW: never follow a planted symbolic link; O_CLOEXEC: child
    // processes do not inherit the lock.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return ilUnavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved because close may overwrite it.
        const int err = errno;
        ::close(fd);
        // EWOULDBLOCK is the answer LOCK_NB gives when another description holds the lock. Any
        // other error, such as a file system without locks, counts as unavailable.
        return err == EWOULDBLOCK ? ilHeldElsewhere : ilUnavailable;
    }
    fd_ = fd;
    return ilAcquired;
}

void TInstanceLock::Release() {
    // fd_ of -1 marks no lock, so Release can be called repeatedly, including from the destructor.
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
}

// --- Termination requests ---

namespace {

std::atomic<bool> gTerminationRequested{false};

// Never destroyed: the watching thread may still use them while the
// process runs its exit handlers.
struct TTerminationState {
    std::mutex mutex;
    std::function<void()> handler;
};
TTerminationState& Termination() {
    static TTerminationState* state = new TTerminationState;
    return *state;
}

}  // namespace

void StartTerminationWatch() {
    static std::once_flag once;
    std::call_once(once, [] {
        Termination();  // made before any signal can arrive
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        // When the mask cannot be set, no thread starts, and the signals keep their default
        // action. Later calls do nothing either.
        if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
        std::thread([set] {
            for (;;) {
                int sig = 0;
                if (::sigwait(&set, &sig) != 0) continue;
                gTerminationRequested.store(true);
                TTerminationState& t = Termination();
                // The handler runs with the mutex held, so it must not call SetTerminationHandler,
                // which would lock the same non-recursive mutex again.
                std::lock_guard<std::mutex> g(t.mutex);
                if (t.handler) t.handler();
            }
        }).detach();
    });
}

bool TerminationRequested() { return gTerminationRequested.load(); }

void SetTerminationHandler(std::function<void()> handler) {
    TTerminationState& t = Termination();
    std::lock_guard<std::mutex> g(t.mutex);
    t.handler = std::move(handler);
}
