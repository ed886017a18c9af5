// Process-level services: the executable's directory, the single-instance
// lock, the current directory and requests to end the process (SIGTERM,
// SIGINT).
#pragma once

#include <functional>
#include <string>

// Directory of the running executable (from /proc/self/exe, symbolic links
// resolved), without a trailing separator except for "/". Empty when unknown.
std::string ExecutableDir();

// Where the game's data set is, given the executable's folder: that folder
// when it holds the data (a "BGM" folder or "AL.pak"), else the installed
// data folder beside it ("../share/games/amberlantern") when that exists,
// else the executable's folder all the same.
std::string GameDataDir(const std::string& exeDir);

// Where the player's own files go: dataDir when this user may write there;
// otherwise "amberlantern" in $XDG_DATA_HOME (when it is an absolute path)
// or in $HOME/.local/share, created (mode 0700) when missing. Empty when no
// such folder can be had; the game then runs without saving.
std::string UserFilesDir(const std::string& dataDir);

// The value of the environment variable name; empty when it is unset.
std::string EnvironmentValue(const char* name);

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

    // Where instance locks live, always per user: $XDG_RUNTIME_DIR (per
    // user and session) when it names a directory; otherwise the user's
    // cache folder ($XDG_CACHE_HOME, else $HOME/.cache), created when
    // missing; otherwise a folder of the user's own under the temporary
    // directory. Empty only when none of these can be made.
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

// Requests to end the process from outside (logout, shutdown, Ctrl+C in a
// terminal): SIGTERM and SIGINT.
//
// StartTerminationWatch blocks both signals in the calling thread and starts
// a thread that waits for them, so it must run before any other thread
// exists (threads inherit the blocked set). Each signal then sets the flag
// and calls the handler on the watching thread, never inside a signal
// handler, so the handler may take locks and wake other threads.
void StartTerminationWatch();
bool TerminationRequested();
// The handler called for each request; empty removes it. Once this returns
// with an empty handler, no earlier handler is still running.
void SetTerminationHandler(std::function<void()> handler);
