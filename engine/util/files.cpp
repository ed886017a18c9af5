/*
 * Thin wrappers over std::filesystem that use the error_code overloads, so a missing path or an
 * error yields false instead of an exception.
 */
#include "engine/util/files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

bool FileIsExist(const std::string& hostPath) {
    std::error_code ec;
    const auto st = std::filesystem::status(hostPath, ec);
    return std::filesystem::exists(st) && !std::filesystem::is_directory(st);
}

bool FolderIsExist(const std::string& hostPath) {
    std::error_code ec;
    return std::filesystem::is_directory(hostPath, ec);
}

bool ListFolders(const std::string& hostPath, std::vector<std::string>& names) {
    names.clear();
    std::error_code ec;
    std::filesystem::directory_iterator it(hostPath.empty() ? "." : hostPath, ec);
    if (ec) return false;
    // An empty path lists the current directory. An entry whose type cannot be read is skipped,
    // and an iteration error stops the listing but still returns true with the names found so far.
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code dirEc;
        if (it->is_directory(dirEc)) names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return true;
}
