// Pack archives ("NxPack"): one file holding many named members, each stored
// plain, complemented, or compressed with Oskava or Zarnith.
//
// Layout (little-endian): a 16-byte header {magic "NxPack", u16 version,
// i32 data size, i32 entry count}, the data area (each member's stored bytes
// at a multiple of 16 from offset 16, zero-padded), the file table (32-byte
// entries for 0x0100, 40 for 0x0200, 48 for 0x0300/0x0301), and for version
// 3 a CRC-16 of everything before it. Packs of every version are read; new or
// changed packs are written as version 3 with 48-byte entries.
//
// The component reports damaged packs and failed writes through NxReport and
// never throws. Packs from outside are untrusted: a table that points outside
// the file, a member that fails to decode or a count the file cannot hold
// makes the load or the open fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/archive/codec_io.h"
#include "engine/archive/file_time.h"
#include "engine/util/stream.h"

// ---- CRC-16 ----

// ctCcitt: reflected polynomial 0x8408 (the packs' CRC); ctArc: reflected
// polynomial 0xC001.
enum TCrcType { ctCcitt = 0, ctArc = 1 };

class TCrcCheck {
public:
    explicit TCrcCheck(TCrcType type = ctCcitt) { SetCrcType(type); }
    void SetCrcType(TCrcType type);
    TCrcType CrcType() const { return type_; }
    uint16_t UpDateCrc(uint16_t crc, const void* data, size_t n) const;
    // UpDateCrc started from 0xFFFF; no final XOR.
    uint16_t Crc(const void* data, size_t n) const { return UpDateCrc(0xFFFF, data, n); }

private:
    TCrcType type_ = ctCcitt;
    uint16_t table_[256] = {};
};

// CRC (type 0, start 0xFFFF) of n bytes read from the stream's current
// position in 32 KB blocks; true and crc set only when every byte was read.
bool CrcStream(TStream& stream, int64_t n, uint16_t& crc);

// ---- file table ----

enum TCrcMode { cmNon, cmPackAll, cmEachFile };

constexpr uint16_t kNxPackV1 = 0x0100;
constexpr uint16_t kNxPackV2 = 0x0200;
constexpr uint16_t kNxPackV3 = 0x0300;
constexpr uint16_t kNxPackV31 = 0x0301;

struct TNxPackHeader {
    char magic[6];
    uint16_t version;
    int32_t dataSize;
    int32_t count;
};
static_assert(sizeof(TNxPackHeader) == 16);

// One table entry in its 48-byte file form. All 24 name bytes zero marks a
// deleted entry.
struct TNxFileTable3 {
    char name[21];
    char ext[3];
    int32_t offset;    // of the stored bytes, from file offset 16
    int32_t size;      // as read by the game
    int32_t compSize;  // stored bytes without padding
    uint8_t method;    // 0 plain, 1 Oskava, 2 Zarnith, 3 complemented; others do not open
    uint8_t crcFlag;
    uint16_t crc;      // of the stored bytes
    NxFileTime time;
};
static_assert(sizeof(TNxFileTable3) == 48);
static_assert(offsetof(TNxFileTable3, offset) == 24 && offsetof(TNxFileTable3, method) == 36 &&
              offsetof(TNxFileTable3, crc) == 38 && offsetof(TNxFileTable3, time) == 40);

// The highest storage method a member may record. Members with a higher
// method are listed but do not open (reported as "unknown storage method").
constexpr int kNxMethodLast = 3;

// Time given to members of version 1 and 2 packs (1989-12-31 15:00:00 UTC).
constexpr NxFileTime kNxOldPackTime{0xA8EE9800u, 0x01B41DDEu};

// Codec numbers: -1 none, 0 Oskava, 1 Zarnith, 2 Zarnith LE, 3 Zarnith Mini.
// AddFile methods 0..5 map to these and to the method recorded in the entry.
int NxMethodCodec(int addFileMethod);
int NxMethodRecorded(int addFileMethod);

// ---- member handle ----

struct NxFILE {
    int index = -1;
    int64_t offset = 0;  // absolute file offset of the stored bytes
    int size = 0;
    int compSize = 0;
    int method = 0;
    std::unique_ptr<TMemoryStream> stream;  // whole decoded member, or none
    int pos = 0;
};

// ---- the pack component ----

class TNxPack {
public:
    using TNotifyEvent = std::function<void(TNxPack& sender)>;

    TNxPack();
    ~TNxPack();
    TNxPack(const TNxPack&) = delete;
    TNxPack& operator=(const TNxPack&) = delete;

    bool ReadOnly() const { return readOnly_; }
    // Refused (false) while a pack is open.
    bool SetReadOnly(bool value);
    TCrcMode CrcMode() const { return crcMode_; }
    void SetCrcMode(TCrcMode mode) { crcMode_ = mode; }
    // Percentage 0..100 set before each OnProgress call.
    int Progress() const { return progress_; }
    TNotifyEvent OnProgress;

    // Paths given to LoadPack, NewPack, AddFile and GetFile are system names
    // (Shift-JIS), resolved through HostPath. Tools that take host paths
    // (UTF-8) from their command line set HostPaths: their paths are then
    // used as written.
    bool HostPaths() const { return hostPaths_; }
    void SetHostPaths(bool value) { hostPaths_ = value; }

    bool LoadPack(const std::string& path);
    // Reads a pack from a stream the caller keeps owning; only when ReadOnly.
    bool LoadPackStream(TStream* stream);
    bool NewPack(const std::string& path);
    // Closes the current file and writes a modified pack back; false when
    // that write failed (the pack is closed either way).
    bool EndPack();
    bool OpenPack(const std::string& name);
    bool SetPackName(const std::string& name) { return OpenPack(name); }
    void ClosePack() { EndPack(); }
    const std::string& PackName() const { return packName_; }
    bool IsOpen() const { return open_; }
    bool Modified() const { return modified_; }
    // Version in memory (0x0301 after any load) and data size.
    uint16_t Version() const { return header_.version; }
    int32_t DataSize() const { return header_.dataSize; }

    // ---- queries by index ----
    int GetFileNum() const;
    // Writes "base.ext" (or "base") and a terminating zero into buffer,
    // which must hold 26 bytes; a deleted entry gives "".
    bool GetFileName(int index, char* buffer) const;
    std::string GetFileName(int index) const;
    int GetFileSize(int index) const;
    int GetFileComp(int index) const;
    bool GetFileTime(int index, NxFileTime* time) const;
    bool VerifyFileCrc(int index);
    // The entry itself (null for a bad index), for tools that list packs.
    const TNxFileTable3* GetFileEntry(int index) const;
    // Index of the first entry called name (ASCII case ignored), or -1.
    int CheckFileName(const std::string& name) const;
    // The same answer found by walking the table, as the lookup is defined.
    int CheckFileNameScan(const std::string& name) const;

    // ---- members ----
    NxFILE* Nxfopen(const std::string& name) { return NxfopenComp(name, true); }
    NxFILE* NxfopenComp(const std::string& name, bool decode);
    bool Nxfclose(NxFILE* file);
    int Nxfsize(const NxFILE* file) const;
    int Nxdsize(const NxFILE* file) const;
    int NxIsComp(const NxFILE* file) const;
    bool Nxfseek(NxFILE* file, int offset, int origin);
    bool Nxfgetpos(const NxFILE* file, int* pos) const;
    bool Nxfsetpos(NxFILE* file, const int* pos);
    size_t Nxfread(void* buffer, size_t itemSize, size_t itemCount, NxFILE* file);
    bool NxIsCrc(const NxFILE* file) const;
    uint16_t NxGetCrc(const NxFILE* file) const;
    bool NxGetFileTime(const NxFILE* file, NxFileTime* time) const;
    // The whole member in a new memory stream at position 0, or null.
    std::unique_ptr<TMemoryStream> NxMakeStream(const std::string& name);
    // Writes the member into stream from its current position and rewinds
    // the stream to 0.
    bool NxfopenToStream(TStream& stream, const std::string& name, bool decode);
    // Writes the decoded member to a file and gives it the member's time; a
    // partly written file is removed.
    bool GetFile(const std::string& path, const std::string& name);

    bool OpenFile(const std::string& name);
    bool SetFileName(const std::string& name) { return OpenFile(name); }
    void CloseFile();
    const std::string& FileName() const { return fileName_; }
    TMemoryStream* FileStream() const { return fileStream_.get(); }

    // ---- writing ----
    bool AddFile(const std::string& name, const std::string& path, bool compress) {
        return AddFile(name, path, compress ? 1 : 0, true);
    }
    // method 0 plain, 1 Oskava, 2 Zarnith, 3 complemented, 4 Zarnith LE,
    // 5 Zarnith Mini. With onlyIfSmaller a member that does not shrink is
    // stored plain; a member the encoder cannot take is always stored plain.
    bool AddFile(const std::string& name, const std::string& path, int method, bool onlyIfSmaller);
    bool AddPack(const std::string& name, TNxPack& source, const std::string& sourceName);
    bool DelFile(const std::string& name);

    // Callbacks run when the component is destroyed, so that borrowers (a
    // file manager) can forget it. key identifies the registration.
    void AddFreeNotify(const void* key, std::function<void()> fn);
    void RemoveFreeNotify(const void* key);

    // ---- building blocks ----
    static void MakeFTName(TNxFileTable3& entry, const std::string& name);
    static void NotCoding(uint8_t* buffer, size_t n);
    // Copy n bytes in 32 KB blocks (complementing when asked); crc receives
    // the CRC of the bytes written.
    bool FileCopy(TStream& dest, TStream& source, bool complement, int64_t n, uint16_t& crc);
    bool PackCopy(TStream& dest, TNxPack& source, int64_t n, NxFILE* file, uint16_t& crc);
    // Encodes size bytes from source into dest; the stored size, or 0.
    int FileEncode(TStream& dest, TStream& source, int codec, int size, uint16_t* crc = nullptr,
                   int outLimit = -1);
    // Decodes into dest; true only when exactly size bytes came out.
    bool FileDecode(TStream& dest, TStream& source, int size, int compSize, int codec);
    static bool StreamRead(TStream& stream, void* buffer, int64_t& count, int64_t n);
    static bool StreamWrite(TStream& stream, const void* buffer, int64_t& count, int64_t n);
    void CallBackProgress(int percent);

private:
    bool LoadFromStream();
    void FreeTable();
    void BuildIndex();
    bool WriteBack();
    bool ComputePackCrc(int64_t length, uint16_t& crc);
    bool CheckEntryCrc(const TNxFileTable3& e);
    // Positions the pack stream for a read or a write. The stream is only
    // moved when needed, but always when the direction changes (the C library
    // requires a seek between reading and writing).
    bool SeekPack(int64_t pos, bool forWrite = false);
    bool ReadPack(void* buffer, int64_t n);
    bool WritePack(const void* buffer, int64_t n);
    bool WritePadding(int64_t storedSize, int64_t& padded);
    void AppendEntry(const TNxFileTable3& e, int64_t padded);
    bool NameUsable(const std::string& name, TNxFileTable3& entry) const;
    void ReportAddError(const std::string& text) const;

    std::string Host(const std::string& path) const;

    bool readOnly_ = true;
    bool hostPaths_ = false;
    TCrcMode crcMode_ = cmNon;
    std::unique_ptr<TStream> ownStream_;
    TStream* stream_ = nullptr;
    TNxPackHeader header_{};
    std::vector<TNxFileTable3> table_;
    std::unordered_map<std::string, int> index_;
    bool modified_ = false;
    int progress_ = 0;
    std::string packName_;
    bool open_ = false;
    std::string fileName_;
    std::unique_ptr<TMemoryStream> fileStream_;
    TCrcCheck crc_;
    bool lent_ = false;
    int64_t packPos_ = -1;  // known position of the pack stream, -1 unknown
    int ioDir_ = 0;         // direction of the last positioning: 1 read, 2 write
    std::vector<std::pair<const void*, std::function<void()>>> freeNotify_;
};

// Compresses and expands between two streams with the codec numbers above;
// no progress is reported.
class TNxCompStream {
public:
    bool EncodeBuffer(TStream& source, int size, TStream& dest, int& compSize, int codec);
    bool DecodeBuffer(TStream& source, int compSize, TStream& dest, int size, int codec);
};

// Upper-cases ASCII letters, leaving Shift-JIS double-byte characters alone.
std::string NxUpperName(const std::string& name);
