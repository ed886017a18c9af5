#include "platform/host_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

namespace {

bool Exists(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// Finds the entry of dir whose name equals comp without regard to case.
// An exact match is preferred; otherwise the first match in name order, so
// the answer does not depend on the directory's storage order.
bool FindEntry(const std::string& dir, std::string_view comp, std::string& found) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    bool any = false;
    while (dirent* e = ::readdir(d)) {
        std::string_view name(e->d_name);
        if (!EqualNoCase(name, comp)) continue;
        if (!any || name < found) found = std::string(name);
        any = true;
    }
    ::closedir(d);
    return any;
}

}  // namespace

std::string HostPathIn(const std::string& baseDir, std::string_view systemName) {
    std::vector<std::string_view> comps;
    bool absolute = !systemName.empty() && (systemName[0] == '\\' || systemName[0] == '/');
    size_t start = 0;
    for (size_t i = 0; i <= systemName.size(); ++i) {
        if (i == systemName.size() || systemName[i] == '\\' || systemName[i] == '/') {
            if (i > start) comps.push_back(systemName.substr(start, i - start));
            start = i + 1;
        }
    }

    std::string result = absolute ? "/" : "";
    std::string probeBase = absolute ? "/" : baseDir;
    if (!probeBase.empty() && probeBase.back() != '/') probeBase += '/';
    bool resolving = true;  // stop probing once a component is missing
    for (size_t i = 0; i < comps.size(); ++i) {
        std::string comp(comps[i]);
        if (resolving && comp != "." && comp != "..") {
            std::string dir = probeBase + result.substr(absolute ? 1 : 0);
            if (!Exists(dir + comp)) {
                std::string found;
                if (FindEntry(dir.empty() ? "." : dir, comp, found)) comp = found;
                else resolving = false;
            }
        }
        result += comp;
        if (i + 1 < comps.size()) result += '/';
    }
    if (!absolute && !baseDir.empty()) {
        std::string b = baseDir;
        if (b.back() != '/') b += '/';
        return b + result;
    }
    return result;
}

std::string HostPath(std::string_view systemName) { return HostPathIn(std::string(), systemName); }
