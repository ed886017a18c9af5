#include "platform/sdl/compose_table.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Dead keys alone (followed by space, or pressed twice) give the ASCII
// character they stand for; the rest are the traditional compose-key
// sequences for ASCII characters some keyboards lack.
constexpr char kTable[] =
    "# The game's own compose table: only sequences that give ASCII.\n"
    "<dead_grave> <space> : \"`\" grave\n"
    "<dead_grave> <dead_grave> : \"`\" grave\n"
    "<dead_acute> <space> : \"'\" apostrophe\n"
    "<dead_circumflex> <space> : \"^\" asciicircum\n"
    "<dead_circumflex> <dead_circumflex> : \"^\" asciicircum\n"
    "<dead_tilde> <space> : \"~\" asciitilde\n"
    "<dead_tilde> <dead_tilde> : \"~\" asciitilde\n"
    "<dead_diaeresis> <space> : \"\\\"\" quotedbl\n"
    "<Multi_key> <plus> <plus> : \"#\" numbersign\n"
    "<Multi_key> <A> <T> : \"@\" at\n"
    "<Multi_key> <parenleft> <parenleft> : \"[\" bracketleft\n"
    "<Multi_key> <parenright> <parenright> : \"]\" bracketright\n"
    "<Multi_key> <minus> <parenleft> : \"{\" braceleft\n"
    "<Multi_key> <minus> <parenright> : \"}\" braceright\n"
    "<Multi_key> <slash> <slash> : \"\\\\\" backslash\n"
    "<Multi_key> <slash> <asciicircum> : \"|\" bar\n"
    "<Multi_key> <asciicircum> <space> : \"^\" asciicircum\n"
    "<Multi_key> <minus> <space> : \"~\" asciitilde\n";

bool IsFile(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

const char* TComposeTable::Text() { return kTable; }

bool TComposeTable::PlayerHasOwn() {
    const char* file = std::getenv("XCOMPOSEFILE");
    if (file && *file) return true;
    const char* home = std::getenv("HOME");
    if (home && *home && IsFile(std::string(home) + "/.XCompose")) return true;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config) return IsFile(std::string(config) + "/XCompose");
    return home && *home && IsFile(std::string(home) + "/.config/XCompose");
}

TComposeTable::TComposeTable() {
    if (PlayerHasOwn()) return;
    // The table lives in memory and is read through /proc: nothing is left
    // on disk, and without /proc the locale's table is used as before.
    const int fd = ::memfd_create("amberlantern-compose", MFD_CLOEXEC);
    if (fd < 0) return;
    const size_t len = std::strlen(kTable);
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (::write(fd, kTable, len) != static_cast<ssize_t>(len) || !IsFile(path)) {
        ::close(fd);
        return;
    }
    // Set but empty is the only earlier value possible here.
    wasEmpty_ = std::getenv("XCOMPOSEFILE") != nullptr;
    if (::setenv("XCOMPOSEFILE", path.c_str(), 1) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

TComposeTable::~TComposeTable() {
    if (fd_ < 0) return;
    if (wasEmpty_)
        ::setenv("XCOMPOSEFILE", "", 1);
    else
        ::unsetenv("XCOMPOSEFILE");
    ::close(fd_);
}
