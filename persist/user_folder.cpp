/*
 * Keeps one folder string behind a mutex so it can be set and read from different threads; readers
 * get a copy, and UserFilePath resolves a name with HostPath alone when the folder is empty.
 */
#include "persist/user_folder.h"

#include <mutex>

#include "platform/host_path.h"

namespace {

std::mutex& FolderMutex() {
    static std::mutex m;
    return m;
}

std::string& Folder() {
    static std::string folder;
    return folder;
}

}  // namespace

void SetUserFolder(std::string folder) {
    std::lock_guard lock(FolderMutex());
    Folder() = std::move(folder);
}

std::string UserFolder() {
    std::lock_guard lock(FolderMutex());
    return Folder();
}

std::string UserFilePath(const std::string& name) {
    const std::string folder = UserFolder();
    return folder.empty() ? HostPath(name) : HostPathIn(folder, name);
}
