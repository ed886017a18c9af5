// A private folder under the system's temporary folder, made on
// construction and removed with everything in it on destruction.
#pragma once

#include <filesystem>
#include <string>

namespace altest {

class TTempDir {
public:
    // tag becomes part of the folder's name, to tell leftovers apart.
    explicit TTempDir(const std::string& tag = "al_test");
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string Str() const { return path_.string(); }
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }
    // Leaves the folder in place (for a look after a failure).
    void Keep() { keep_ = true; }

private:
    std::filesystem::path path_;
    bool keep_ = false;
};

}  // namespace altest
