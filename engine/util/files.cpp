#include "engine/util/files.h"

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
