#include "engine/archive/file_man.h"

#include <algorithm>
#include <exception>
#include <filesystem>

#include "engine/archive/call_site.h"
#include "engine/util/files.h"
#include "engine/util/report.h"
#include "engine/util/sjis.h"
#include "platform/host_path.h"

namespace fs = std::filesystem;

namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

// Names below the directory only: not absolute, no drive, no "..".
bool SafeName(const std::string& name) {
    if (name.empty() || IsSep(name[0])) return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || IsSep(name[i])) {
            if (name.compare(start, i - start, "..") == 0 && i - start == 2) return false;
            start = i + 1;
        } else if (NxIsLeadByte(static_cast<unsigned char>(name[i])) && i + 1 < name.size()) {
            ++i;  // a trail byte may equal "\"
        }
    }
    return true;
}

}  // namespace

TFileMan::~TFileMan() {
    if (OnError) {
        for (size_t i = list_.size(); i-- > 0;) {
            try {
                Error("NotClose " + NxHex8(NxPtr32(list_[i].stream)) + ":Call(" + NxHex8(list_[i].callSite) + ")");
            } catch (const std::exception& e) {
                NxReport("TFileMan", e.what());
            } catch (...) {
                NxReport("TFileMan", "unknown exception");
            }
        }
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
    if (!dir_.empty() && !IsSep(dir_.back())) dir_ += '\\';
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
            try {
                s = TFileStream::Open(DirPath(name), fmOpenRead).release();
            } catch (...) {
                return nullptr;
            }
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
        // last part, in name order.
        size_t cut = pattern_.find_last_of("\\/");
        std::string folder = cut == std::string::npos ? std::string() : pattern_.substr(0, cut);
        std::string mask = cut == std::string::npos ? pattern_ : pattern_.substr(cut + 1);
        std::string host = folder.empty() ? (dir_.empty() ? std::string(".") : HostPath(dir_)) : DirPath(folder);
        std::error_code ec;
        if (!host.empty()) {
            for (fs::directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec)) {
                if (it->is_directory(ec)) continue;
                std::string file = it->path().filename().string();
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
