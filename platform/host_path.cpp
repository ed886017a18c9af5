#include "platform/host_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

#include "platform/sjis_text.h"

namespace {

bool IsTrailByte(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// A component as the host names it: UTF-8, or the bytes as they are when
// they are no valid Shift-JIS (such a name can only exist with those bytes).
std::string HostComponent(std::string_view comp) {
    std::string utf8;
    if (NxSjisToUtf8Exact(comp, utf8)) return utf8;
    return std::string(comp);
}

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

std::vector<std::string_view> NxSplitSystemName(std::string_view name) {
    std::vector<std::string_view> comps;
    size_t start = 0, i = 0;
    while (i < name.size()) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (NxIsLeadByte(c) && i + 1 < name.size() && IsTrailByte(static_cast<unsigned char>(name[i + 1]))) {
            i += 2;
            continue;
        }
        if (c == '\\' || c == '/') {
            if (i > start) comps.push_back(name.substr(start, i - start));
            start = i + 1;
        }
        ++i;
    }
    if (name.size() > start) comps.push_back(name.substr(start));
    return comps;
}

std::string HostPathIn(const std::string& baseDir, std::string_view systemName) {
    const std::vector<std::string_view> comps = NxSplitSystemName(systemName);
    bool absolute = !systemName.empty() && (systemName[0] == '\\' || systemName[0] == '/');

    std::string result = absolute ? "/" : "";
    std::string probeBase = absolute ? "/" : baseDir;
    if (!probeBase.empty() && probeBase.back() != '/') probeBase += '/';
    bool resolving = true;  // stop probing once a component is missing
    for (size_t i = 0; i < comps.size(); ++i) {
        std::string comp = HostComponent(comps[i]);
        if (resolving && comp != "." && comp != "..") {
            std::string dir = probeBase + result.substr(absolute ? 1 : 0);
            if (!Exists(dir + comp)) {
                std::string found;
                const std::string raw(comps[i]);
                if (raw != comp && Exists(dir + raw)) comp = raw;  // a host folder given in UTF-8
                else if (FindEntry(dir.empty() ? "." : dir, comp, found)) comp = found;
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
