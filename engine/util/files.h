// Existence checks on host paths (callers turn system names into host paths
// with HostPath first).
#pragma once

#include <string>

// True only for an existing file that is not a directory (symbolic links are
// followed).
bool FileIsExist(const std::string& hostPath);
// True only for an existing directory.
bool FolderIsExist(const std::string& hostPath);
