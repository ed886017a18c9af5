#include "engine/util/files.h"

#include <sys/stat.h>

bool FileIsExist(const std::string& hostPath) {
    struct stat st {};
    return !hostPath.empty() && ::stat(hostPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FolderIsExist(const std::string& hostPath) {
    struct stat st {};
    return !hostPath.empty() && ::stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
