/*
 * Gives the script engine one Open call over three sources of files: the game's file manager, a
 * host directory, and a map held in memory. Each Open returns a stream the caller owns, or null. A
 * stream from the file manager is wrapped so that destroying the wrapper hands it back to the
 * manager.
 */
#include "script/script_files.h"

#include <algorithm>
#include <cctype>

#include "engine/archive/file_man.h"
#include "platform/host_path.h"

namespace {

// A stream lent by the file manager, given back when the holder lets go.
class TLentStream : public TStream {
public:
    TLentStream(TFileMan& man, TStream* inner) : man_(man), inner_(inner) {}
    // The stream goes back to the manager when the unique_ptr returned by Open is destroyed, so
    // the holder never calls Close itself.
    ~TLentStream() override { man_.Close(inner_); }
    int64_t Read(void* buffer, int64_t count) override { return inner_->Read(buffer, count); }
    int64_t Write(const void* buffer, int64_t count) override { return inner_->Write(buffer, count); }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return inner_->Seek(offset, origin); }
    int64_t Size() override { return inner_->Size(); }

private:
    TFileMan& man_;
    TStream* inner_;
};

}  // namespace

std::unique_ptr<TStream> TScriptFileManFiles::Open(const std::string& name) {
    // A name the manager does not have is answered with null before any open is tried.
    if (!man_.FileIsExist(name)) return nullptr;
    TStream* s = man_.Open(name);
    if (!s) return nullptr;
    return std::make_unique<TLentStream>(man_, s);
}

std::unique_ptr<TStream> TScriptDirFiles::Open(const std::string& name) {
    // Only plain member names are served: no separators, no parent steps.
    if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "..") return nullptr;
    return TFileStream::Open(HostPathIn(dir_, name), fmOpenRead);
}

namespace {
// Keys are lowercased both when stored and when looked up, so "Scene.tbl" and "SCENE.TBL" name the
// same file.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}
}  // namespace

void TScriptMemFiles::Add(const std::string& name, std::vector<uint8_t> bytes) {
    // Adding a name that is already held replaces its bytes.
    files_[Lower(name)] = std::move(bytes);
}

// Removing a name that is not held does nothing.
void TScriptMemFiles::Remove(const std::string& name) { files_.erase(Lower(name)); }

std::unique_ptr<TStream> TScriptMemFiles::Open(const std::string& name) {
    auto it = files_.find(Lower(name));
    if (it == files_.end()) return nullptr;
    return std::make_unique<TMemoryStream>(it->second);
}
