#include "script/script_files.h"

#include <algorithm>
#include <cctype>

#include "platform/host_path.h"

std::unique_ptr<TStream> TScriptDirFiles::Open(const std::string& name) {
    // Only plain member names are served: no separators, no parent steps.
    if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "..") return nullptr;
    return TFileStream::Open(HostPathIn(dir_, name), fmOpenRead);
}

namespace {
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}
}  // namespace

void TScriptMemFiles::Add(const std::string& name, std::vector<uint8_t> bytes) {
    files_[Lower(name)] = std::move(bytes);
}

void TScriptMemFiles::Remove(const std::string& name) { files_.erase(Lower(name)); }

std::unique_ptr<TStream> TScriptMemFiles::Open(const std::string& name) {
    auto it = files_.find(Lower(name));
    if (it == files_.end()) return nullptr;
    return std::make_unique<TMemoryStream>(it->second);
}
