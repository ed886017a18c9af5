// The file manager: one way for the game to open its data by name, whether
// the data lives in a pack or in a directory. Streams handed out are recorded
// with the code that asked for them; streams not given back through Close are
// reported ("NotClose %08x:Call(%08x)") when the manager goes away. A missing
// file is reported as "FileOpenErr Call(%08x) [name]". Nothing throws.
//
// In directory mode names are system names below the directory ("BGM\x.wav");
// names that are absolute or climb out of it with ".." are refused, since the
// names come from the data set.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/archive/file_time.h"
#include "engine/archive/pack.h"
#include "engine/util/stream.h"

struct TFilePointer {
    TStream* stream = nullptr;
    uint32_t callSite = 0;  // 0 while OnError is not assigned
};

class TFileMan {
public:
    using TErrorEvent = std::function<void(TFileMan& sender, const std::string& mes)>;

    TFileMan() = default;
    ~TFileMan();
    TFileMan(const TFileMan&) = delete;
    TFileMan& operator=(const TFileMan&) = delete;

    TErrorEvent OnError;

    TNxPack* Pack() const { return pack_; }
    bool SetPack(TNxPack* pack) { return InitPack(pack); }
    // The directory without the separator InitDir appended.
    std::string Directory() const;
    bool SetDirectory(const std::string& dir) { return InitDir(dir); }

    // Opens the pack file (owned by the manager); false when it is missing or
    // does not load.
    bool InitPack(const std::string& path);
    // Uses the caller's open pack; the manager forgets it when it is destroyed.
    bool InitPack(TNxPack* pack);
    // Reads a pack from the caller's stream.
    bool InitPack(TStream* stream);
    // Always succeeds; "" means the current directory.
    bool InitDir(const std::string& dir);
    // base + ".pak" when that pack loads, otherwise the directory base + "_Pak".
    bool InitPackOrDir(const std::string& base);
    void Finish();

    bool Ready() const { return ready_; }
    bool ChkIsPack() const { return pack_ != nullptr; }
    bool FileIsExist(const std::string& name) const;
    // A stream on the named file (a pack member comes whole and decoded in
    // memory), or null. Give it back with Close.
    TStream* Open(const std::string& name);
    // Creates or truncates a file; directory mode only.
    TStream* Create(const std::string& name);
    void Close(TStream*& stream);
    bool FindFirst(const std::string& pattern);
    bool FindNext(std::string& name);
    bool GetFileTime(const std::string& name, NxFileTime& time) const;

    const std::vector<TFilePointer>& Streams() const { return list_; }

private:
    void Record(TStream* s, uint32_t site);
    void Error(const std::string& mes);
    void CloseSearch();
    // Host path of a name in directory mode; empty when the name is refused.
    std::string DirPath(const std::string& name) const;

    bool ready_ = false;
    TNxPack* pack_ = nullptr;
    std::unique_ptr<TNxPack> ownPack_;
    std::string dir_;
    std::vector<TFilePointer> list_;
    std::string pattern_;
    int packIndex_ = -1;
    bool searching_ = false;
    std::vector<std::string> found_;
    size_t foundPos_ = 0;
};
