// Process-level services: the executable's directory, the single-instance
// lock and the current directory.
#pragma once

#include <string>

// Directory of the running executable (from /proc/self/exe, symbolic links
// resolved), without a trailing separator except for "/". Empty when unknown.
std::string ExecutableDir();

// Makes dir the current directory; false when that fails.
bool SetCurrentDir(const std::string& dir);

// An advisory lock on a file named after the instance name, held until the
// object is destroyed or Release is called. Unlike a lock file that is merely
// created, a lock left behind by a crashed process vanishes with it.
class TInstanceLock {
public:
    enum TResult { ilAcquired, ilHeldElsewhere, ilUnavailable };

    TInstanceLock() = default;
    ~TInstanceLock() { Release(); }
    TInstanceLock(const TInstanceLock&) = delete;
    TInstanceLock& operator=(const TInstanceLock&) = delete;

    // Where instance locks live: $XDG_RUNTIME_DIR (per user and session)
    // when it names a directory, otherwise the executable's directory.
    static std::string DefaultDir();

    // Tries to take the lock "<dir>/<name>.lock" without blocking.
    // ilHeldElsewhere: another process (or another TInstanceLock) holds it.
    // ilUnavailable: the lock file cannot be created or locked at all.
    TResult Acquire(const std::string& dir, const std::string& name);
    void Release();
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};
