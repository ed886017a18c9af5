// Existence checks on host paths (callers turn system names into host paths
// with HostPath first).
#pragma once

#include <string>
#include <vector>

// True only for an existing file that is not a directory (symbolic links are
// followed).
bool FileIsExist(const std::string& hostPath);
// True only for an existing directory.
bool FolderIsExist(const std::string& hostPath);
// The names of the sub-folders of a folder, in name order; false when the
// folder cannot be listed.
bool ListFolders(const std::string& hostPath, std::vector<std::string>& names);
