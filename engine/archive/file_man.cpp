#include "engine/archive/file_man.h"

#include <algorithm>
#include <exception>
#include <filesystem>

#include "engine/archive/call_site.h"
#include "engine/util/files.h"
#include "engine/util/guard.h"
#include "engine/util/report.h"
#include "engine/util/sjis.h"
#include "platform/host_path.h"
#include "platform/sjis_text.h"

namespace fs = std::filesystem;

namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

// Names below the directory only: not absolute, no drive, no "..". The
// components are those HostPath will use.
bool SafeName(const std::string& name) {
    if (name.empty() || IsSep(name[0])) return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    for (std::string_view comp : NxSplitSystemName(name))
        if (comp == "..") return false;
    return true;
}

// Where a pattern's folder part ends: the last real separator (not the
// second byte of a double-byte character), or npos.
size_t LastSeparator(const std::string& name) {
    size_t last = std::string::npos;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (NxIsLeadByte(c) && i + 1 < name.size()) {
            const auto t = static_cast<unsigned char>(name[i + 1]);
            if (t >= 0x40 && t <= 0xFC && t != 0x7F) {
                ++i;  // a double-byte character, whose trail byte may equal "\\"
                continue;
            }
        }
        if (IsSep(name[i])) last = i;
    }
    return last;
}

}  // namespace

TFileMan::~TFileMan() {
    if (OnError) {
        // A handler that throws is reported and the loop goes on.
        for (size_t i = list_.size(); i-- > 0;)
            NxGuard([&] { Error("NotClose " + NxHex8(NxPtr32(list_[i].stream)) + ":Call(" + NxHex8(list_[i].callSite) + ")"); },
                    false, "TFileMan");
    }
    // Streams still handed out stay with whoever holds them.
    Finish();
}

void TFileMan::Error(const std::string& mes) {
    if (OnError) OnError(*this, mes);
}

void TFileMan::Finish() {
    if (pack_ && !ownPack_) pack_->RemoveFreeNotify(this);
    ownPack_.reset();
    pack_ = nullptr;
    dir_.clear();
    ready_ = false;
    CloseSearch();
    pattern_.clear();
    packIndex_ = -1;
}

std::string TFileMan::Directory() const { return dir_.empty() ? dir_ : dir_.substr(0, dir_.size() - 1); }

bool TFileMan::InitPack(const std::string& path) {
    Finish();
    if (!::FileIsExist(HostPath(path))) return false;
    auto p = std::make_unique<TNxPack>();
    if (!p->OpenPack(path)) return false;
    ownPack_ = std::move(p);
    pack_ = ownPack_.get();
    ready_ = true;
    return true;
}

bool TFileMan::InitPack(TNxPack* pack) {
    Finish();
    if (!pack) return false;
    pack_ = pack;
    pack->AddFreeNotify(this, [this] {
        pack_ = nullptr;
        ready_ = false;
    });
    ready_ = true;
    return true;
}

bool TFileMan::InitPack(TStream* stream) {
    Finish();
    auto p = std::make_unique<TNxPack>();
    if (!stream || !p->LoadPackStream(stream)) return false;
    ownPack_ = std::move(p);
    pack_ = ownPack_.get();
    ready_ = true;
    return true;
}

bool TFileMan::InitDir(const std::string& dir) {
    Finish();
    dir_ = dir;
    // A folder whose name ends in "ソ" ends in the byte of "\\" but not in a separator.
    if (!dir_.empty() && LastSeparator(dir_) != dir_.size() - 1) dir_ += '\\';
    ready_ = true;
    return true;
}

bool TFileMan::InitPackOrDir(const std::string& base) {
    return InitPack(base + ".pak") || InitDir(base + "_Pak");
}

std::string TFileMan::DirPath(const std::string& name) const {
    if (!SafeName(name)) return {};
    return HostPath(dir_ + name);
}

bool TFileMan::FileIsExist(const std::string& name) const {
    if (!ready_) return false;
    if (pack_) return pack_->CheckFileName(name) >= 0;
    std::string host = DirPath(name);
    return !host.empty() && ::FileIsExist(host);
}

void TFileMan::Record(TStream* s, uint32_t site) { list_.push_back({s, OnError ? site : 0}); }

TStream* TFileMan::Open(const std::string& name) {
    const uint32_t site = AL_CALL_SITE();
    if (!ready_) return nullptr;
    TStream* s = nullptr;
    if (FileIsExist(name)) {
        if (pack_) {
            s = pack_->NxMakeStream(name).release();
        } else {
            s = NxGuard([&] { return TFileStream::Open(DirPath(name), fmOpenRead).release(); });
            if (!s) return nullptr;  // there, but could not be opened: no message
        }
    }
    if (!s) {
        Error("FileOpenErr Call(" + NxHex8(site) + ") [" + name + "]");
        return nullptr;
    }
    Record(s, site);
    return s;
}

TStream* TFileMan::Create(const std::string& name) {
    const uint32_t site = AL_CALL_SITE();
    if (!ready_ || pack_) return nullptr;
    std::string host = DirPath(name);
    if (host.empty()) return nullptr;
    TStream* s = TFileStream::Open(host, fmCreate).release();
    if (s) Record(s, site);
    return s;
}

void TFileMan::Close(TStream*& stream) {
    if (!stream) return;
    auto it = std::find_if(list_.begin(), list_.end(), [&](const TFilePointer& p) { return p.stream == stream; });
    if (it != list_.end()) list_.erase(it);
    delete stream;
    stream = nullptr;
}

void TFileMan::CloseSearch() {
    searching_ = false;
    found_.clear();
    foundPos_ = 0;
}

bool TFileMan::FindFirst(const std::string& pattern) {
    pattern_ = pattern;
    if (pack_) {
        packIndex_ = 0;
    } else {
        CloseSearch();
    }
    return true;
}

bool TFileMan::FindNext(std::string& name) {
    if (!ready_ || pattern_.empty()) return false;
    if (pack_) {
        const int n = pack_->GetFileNum();
        while (packIndex_ >= 0 && packIndex_ < n) {
            std::string member = pack_->GetFileName(packIndex_++);
            if (!member.empty() && WildCardCmp(pattern_, member)) {
                name = member;
                return true;
            }
        }
        packIndex_ = -1;
        pattern_.clear();
        return false;
    }
    if (!searching_) {
        // The folder part of the pattern, then the file names matching its
        // last part, in name order. Host names are UTF-8; the game gets them
        // in Shift-JIS, and a name that has no Shift-JIS form is not listed
        // (the game could not name it to open it).
        size_t cut = LastSeparator(pattern_);
        std::string folder = cut == std::string::npos ? std::string() : pattern_.substr(0, cut);
        std::string mask = cut == std::string::npos ? pattern_ : pattern_.substr(cut + 1);
        std::string host = folder.empty() ? (dir_.empty() ? std::string(".") : HostPath(dir_)) : DirPath(folder);
        std::error_code ec;
        if (!host.empty()) {
            for (fs::directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec)) {
                if (it->is_directory(ec)) continue;
                std::string file;
                if (!NxUtf8ToSjisExact(it->path().filename().string(), file)) continue;
                if (WildCardCmp(mask, file)) found_.push_back(file);
            }
        }
        std::sort(found_.begin(), found_.end());
        foundPos_ = 0;
        searching_ = true;
    }
    if (foundPos_ < found_.size()) {
        name = found_[foundPos_++];
        return true;
    }
    CloseSearch();
    pattern_.clear();
    return false;
}

bool TFileMan::GetFileTime(const std::string& name, NxFileTime& time) const {
    if (!ready_) return false;
    if (pack_) {
        int i = pack_->CheckFileName(name);
        return i >= 0 && pack_->GetFileTime(i, &time);
    }
    std::string host = DirPath(name);
    return !host.empty() && ::FileIsExist(host) && NxGetHostFileTime(host, time);
}
