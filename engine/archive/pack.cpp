/*
 * Implements the pack archive: a 16-byte header, a data area of members each padded to 16 bytes,
 * then an entry table and a 2-byte CRC. TNxPack opens a pack from a path (owned stream) or from a
 * lent stream. It reads and bounds-checks the table, widening 32- and 40-byte entries to the
 * 48-byte form, and keeps an upper-cased name index for lookups. Members are opened as NxFILE
 * handles that read either straight from the pack or from a decoded memory stream. AddFile and
 * AddPack append stored bytes at the end of the data area and only extend the in-memory table;
 * EndPack rewrites header, table and CRC when the pack was modified. packPos_ caches the pack
 * stream's position so SeekPack can skip seeks, and every path that moves the stream behind
 * ReadPack/WritePack resets it to -1.
 */
#include "engine/archive/pack.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/util/guard.h"
#include "engine/util/report.h"
#include "platform/host_path.h"

#include "engine/archive/oskava.h"
#include "engine/archive/zarnith.h"

// Header and entries are copied between the file and the structs byte for byte, so the on-disk
// integers must match the host byte order.
static_assert(std::endian::native == std::endian::little, "the pack tables are read in place");

namespace {

// Block sizes: member copies and per-member CRCs work in 32 KiB steps, while whole-pack CRCs and
// extraction work in 1 MiB steps.
constexpr int64_t kCopyBlock = 32 * 1024;
constexpr int64_t kBigBlock = 1024 * 1024;

// "Packﾌｧｲﾙが壊れています。" (the pack file is damaged) / "CRCｴﾗｰ" (CRC error)
const std::string kMesBroken = "Pack\xCC\xA7\xB2\xD9\x82\xAA\x89\xF3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81\x42";
const std::string kCapCrc = "CRC\xB4\xD7\xB0";
// "ファイル名" (file name) ... "が不正です。" (is invalid)
const std::string kMesFileName = "\x83\x74\x83\x40\x83\x43\x83\x8B\x96\xBC";
const std::string kMesInvalid = "\x82\xAA\x95\x73\x90\xB3\x82\xC5\x82\xB7\x81\x42";
// "ファイル" (file) ... "が開けません。" (cannot be opened)
const std::string kMesFile = "\x83\x74\x83\x40\x83\x43\x83\x8B";
const std::string kMesCannotOpen = "\x82\xAA\x8A\x4A\x82\xAF\x82\xDC\x82\xB9\x82\xF1\x81\x42";
const std::string kCapPack = "NxPack";

// Maps an AddFile method (0..5) to an encoder number for RunEncoder. -1 means no encoder: method 0
// is stored plain and method 3 is stored complemented.
constexpr int kCodecOfMethod[6] = {-1, 0, 1, -1, 2, 3};
// The method written into the entry. Methods 4 and 5 are recorded as 2, so readers only meet 0..3,
// and RunDecoder sends every non-zero codec to the Zarnith decoder.
constexpr int kRecordedMethod[6] = {0, 1, 2, 3, 2, 2};

// A result of 0 marks an unknown version, which LoadFromStream rejects.
int EntrySize(uint16_t version) {
    switch (version) {
        case kNxPackV1: return 32;
        case kNxPackV2: return 40;
        case kNxPackV3:
        case kNxPackV31: return 48;
        default: return 0;
    }
}

// Shift-JIS lead bytes. The byte after one is a trail byte and may fall in 'a'..'z'.
bool IsSjisLead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// An entry whose name and extension bytes are all zero counts as deleted; DelFile marks entries
// this way.
bool IsDeleted(const TNxFileTable3& e) {
    for (char c : e.name)
        if (c) return false;
    for (char c : e.ext)
        if (c) return false;
    return true;
}

template <class TEncoder>
bool Encode(int size, int limit, const NxReadFn& rd, const NxWriteFn& wr, const NxProgressFn& pr, int& outSize) {
    TEncoder enc;
    if (!enc.Encode(size, limit, rd, wr, pr)) return false;
    outSize = enc.OutSize();
    return true;
}

// Runs the encoder of a codec number (0..3); false for any other number.
bool RunEncoder(int codec, int size, int limit, const NxReadFn& rd, const NxWriteFn& wr,
                const NxProgressFn& pr, int& outSize) {
    // Failures leave outSize at 0.
    outSize = 0;
    switch (codec) {
        case 0: return Encode<TOskavaEncode>(size, limit, rd, wr, pr, outSize);
        case 1: return Encode<TZarnithEncode>(size, limit, rd, wr, pr, outSize);
        case 2: return Encode<TZarnithLEEncode>(size, limit, rd, wr, pr, outSize);
        case 3: return Encode<TZarnithMiniEncode>(size, limit, rd, wr, pr, outSize);
        default: return false;
    }
}

// Codec 0 selects Oskava, every other number Zarnith.
bool RunDecoder(int codec, int compSize, int size, const NxReadFn& rd, const NxWriteFn& wr,
                const NxProgressFn& pr) {
    if (codec == 0) {
        TOskavaDecode dec;
        return dec.Decode(compSize, size, rd, wr, pr);
    }
    TZarnithDecode dec;
    return dec.Decode(compSize, size, rd, wr, pr);
}

// Stream reading for the decoders: exactly n bytes or false.
NxReadFn ReaderOf(TStream& s) {
    // The stream is captured by reference, so it must outlive the returned function. Negative
    // counts fail before any read.
    return [&s](uint8_t* buffer, int n) {
        int64_t got = 0;
        return n >= 0 && TNxPack::StreamRead(s, buffer, got, n);
    };
}

NxWriteFn WriterOf(TStream& s) {
    return [&s](const uint8_t* buffer, int n) {
        int64_t put = 0;
        return n >= 0 && TNxPack::StreamWrite(s, buffer, put, n);
    };
}

}  // namespace

// ---- CRC ----

void TCrcCheck::SetCrcType(TCrcType type) {
    type_ = type;
    // Builds the table for a right-shifting (reflected) CRC-16, one entry per byte value, using
    // the polynomial selected by type.
    const uint16_t poly = type == ctArc ? 0xC001 : 0x8408;
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t c = static_cast<uint16_t>(i);
        for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ poly) : static_cast<uint16_t>(c >> 1);
        table_[i] = c;
    }
}

uint16_t TCrcCheck::UpDateCrc(uint16_t crc, const void* data, size_t n) const {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // A byte-at-a-time table step. With n of 0 the CRC comes back unchanged.
    for (size_t i = 0; i < n; ++i) crc = static_cast<uint16_t>(table_[(crc ^ p[i]) & 0xFF] ^ (crc >> 8));
    return crc;
}

// The CRC starts at 0xFFFF and has no final inversion, the same convention FileCopy and
// ComputePackCrc use. With n of 0 or less nothing is read and 0xFFFF results.
bool CrcStream(TStream& stream, int64_t n, uint16_t& crc) {
    static const TCrcCheck check;
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(n, 0), kCopyBlock)));
    uint16_t c = 0xFFFF;
    int64_t left = n;
    while (left > 0) {
        int64_t want = std::min<int64_t>(left, kCopyBlock);
        int64_t got = 0;
        if (!TNxPack::StreamRead(stream, buf.data(), got, want)) return false;
        c = check.UpDateCrc(c, buf.data(), static_cast<size_t>(want));
        left -= want;
    }
    crc = c;
    return true;
}

// Out-of-range methods give -1 (no codec) and 0 (plain).
int NxMethodCodec(int m) { return m >= 0 && m < 6 ? kCodecOfMethod[m] : -1; }
int NxMethodRecorded(int m) { return m >= 0 && m < 6 ? kRecordedMethod[m] : 0; }


// Only ASCII letters are upper-cased, and each Shift-JIS trail byte is skipped. For example,
// "ab.txt" becomes "AB.TXT", and a trail byte such as 0x61 stays as it is. The result is the key
// of index_, which makes lookups case-insensitive.
std::string NxUpperName(const std::string& name) {
    std::string out = name;
    for (size_t i = 0; i < out.size(); ++i) {
        uint8_t c = static_cast<uint8_t>(out[i]);
        if (IsSjisLead(c)) {
            ++i;  // the trail byte stays as it is
        } else if (c >= 'a' && c <= 'z') {
            out[i] = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

// ---- TNxPack: basics ----

TNxPack::TNxPack() = default;

TNxPack::~TNxPack() {
    EndPack();
    // The callbacks are moved out first, so a callback that registers or removes another does not
    // change the list being walked.
    auto notify = std::move(freeNotify_);
    for (auto& n : notify) n.second();
}

void TNxPack::AddFreeNotify(const void* key, std::function<void()> fn) {
    // One callback per key: registering a key again replaces its callback.
    RemoveFreeNotify(key);
    freeNotify_.emplace_back(key, std::move(fn));
}

void TNxPack::RemoveFreeNotify(const void* key) {
    std::erase_if(freeNotify_, [key](const auto& n) { return n.first == key; });
}

bool TNxPack::SetReadOnly(bool value) {
    // The flag only changes while no pack is open.
    if (open_) return false;
    readOnly_ = value;
    return true;
}

// Success only when exactly n bytes came back. A count of 0 reads nothing and succeeds; a negative
// count fails.
bool TNxPack::StreamRead(TStream& stream, void* buffer, int64_t& count, int64_t n) {
    count = n > 0 ? NxGuard([&] { return stream.Read(buffer, n); }) : 0;
    return count == n;
}

bool TNxPack::StreamWrite(TStream& stream, const void* buffer, int64_t& count, int64_t n) {
    count = n > 0 ? NxGuard([&] { return stream.Write(buffer, n); }) : 0;
    return count == n;
}

void TNxPack::CallBackProgress(int percent) {
    progress_ = std::clamp(percent, 0, 100);
    if (OnProgress) OnProgress(*this);
}

bool TNxPack::SeekPack(int64_t pos, bool forWrite) {
    if (!stream_) return false;
    // Direction 1 is reading and 2 is writing. A switch of direction always seeks again, even to
    // the same position.
    const int dir = forWrite ? 2 : 1;
    if (packPos_ == pos && ioDir_ == dir) return true;
    ioDir_ = dir;
    const int64_t r = NxGuard([&] { return stream_->Seek(pos, soBeginning); }, int64_t(-1));
    // A failed or short seek leaves the position unknown (-1), so the next SeekPack seeks for
    // real.
    packPos_ = r == pos ? pos : -1;
    return r == pos;
}

bool TNxPack::ReadPack(void* buffer, int64_t n) {
    int64_t got = 0;
    bool ok = StreamRead(*stream_, buffer, got, n);
    // The cached position advances only when it was known and the read succeeded; any failure
    // makes it unknown.
    packPos_ = ok && packPos_ >= 0 ? packPos_ + n : -1;
    return ok;
}

bool TNxPack::WritePack(const void* buffer, int64_t n) {
    int64_t put = 0;
    bool ok = StreamWrite(*stream_, buffer, put, n);
    packPos_ = ok && packPos_ >= 0 ? packPos_ + n : -1;
    return ok;
}

void TNxPack::FreeTable() {
    table_.clear();
    table_.shrink_to_fit();
    index_.clear();
}

void TNxPack::BuildIndex() {
    index_.clear();
    index_.reserve(table_.size());
    // Names are limited to 25 characters, so 26 bytes hold a name and its terminator.
    char buf[26];
    for (int i = 0; i < static_cast<int>(table_.size()); ++i) {
        GetFileName(i, buf);
        // Deleted entries give an empty name and are left out of the index. emplace keeps the
        // first of equal upper-cased names, the same entry CheckFileNameScan finds.
        if (buf[0]) index_.emplace(NxUpperName(buf), i);  // keeps the first
    }
}

// ---- opening and closing ----

std::string TNxPack::Host(const std::string& path) const { return hostPaths_ ? path : HostPath(path); }

bool TNxPack::LoadPack(const std::string& path) {
    // Any open pack is closed first, which writes it back if it was modified.
    EndPack();
    // The open mode follows readOnly_.
    auto f = TFileStream::Open(Host(path), readOnly_ ? fmOpenRead : fmOpenReadWrite);
    if (!f) return false;
    ownStream_ = std::move(f);
    stream_ = ownStream_.get();
    lent_ = false;
    packPos_ = -1;
    // On failure the object is left closed, with no table and no stream.
    if (!LoadFromStream()) {
        FreeTable();
        ownStream_.reset();
        stream_ = nullptr;
        return false;
    }
    packName_ = path;
    open_ = true;
    return true;
}

bool TNxPack::LoadPackStream(TStream* stream) {
    EndPack();
    // A lent stream is accepted only in read-only mode. It is not owned, so EndPack leaves it to
    // the caller.
    if (!readOnly_ || !stream) return false;
    stream_ = stream;
    lent_ = true;
    packPos_ = -1;
    if (!LoadFromStream()) {
        FreeTable();
        stream_ = nullptr;
        lent_ = false;
        return false;
    }
    packName_.clear();
    open_ = true;
    return true;
}

bool TNxPack::ComputePackCrc(int64_t length, uint16_t& crc) {
    // Covers the first length bytes of the pack. Progress is reported before each read, and only
    // the last, shorter block reports 100; for 2.5 MiB the reports are 0, 40 and 100.
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(length, kBigBlock)));
    if (!SeekPack(0)) return false;
    uint16_t c = 0xFFFF;
    int64_t done = 0;
    CallBackProgress(0);
    while (done < length) {
        int64_t want = std::min<int64_t>(length - done, kBigBlock);
        CallBackProgress(want < kBigBlock ? 100 : static_cast<int>(done * 100 / length));
        if (!ReadPack(buf.data(), want)) return false;
        c = crc_.UpDateCrc(c, buf.data(), static_cast<size_t>(want));
        done += want;
    }
    // A length of whole blocks has no partial block to announce 100 before.
    if (progress_ < 100) CallBackProgress(100);
    crc = c;
    return true;
}

bool TNxPack::LoadFromStream() {
    FreeTable();
    modified_ = false;
    const int64_t fileSize = NxGuard([&] { return stream_->Size(); }, int64_t(-1));
    // The whole header is 16 bytes and lies at offset 0.
    if (fileSize < 16 || !SeekPack(0) || !ReadPack(&header_, 16)) return false;
    const int esize = EntrySize(header_.version);
    if (esize == 0) return false;
    if (header_.dataSize < 0 || header_.count < 0) return false;
    // The table must lie inside the file: this also bounds the memory the
    // table needs by the size of the file.
    const int64_t tablePos = 16 + int64_t(header_.dataSize);
    const int64_t tableLen = int64_t(header_.count) * esize;
    if (tablePos + tableLen > fileSize) return false;

    std::vector<uint8_t> raw(static_cast<size_t>(tableLen));
    if (tableLen > 0 && (!SeekPack(tablePos) || !ReadPack(raw.data(), tableLen))) return false;

    // A CRC follows only the 48-byte table, and it is checked only in cmPackAll mode.
    // ComputePackCrc stops exactly at the end of the table, so the next two bytes read are the
    // stored CRC, low byte first.
    if (esize == 48) {
        if (crcMode_ == cmPackAll) {
            uint16_t crc = 0;
            uint8_t stored[2];
            if (!ComputePackCrc(tablePos + tableLen, crc) || !ReadPack(stored, 2) ||
                crc != uint16_t(stored[0] | stored[1] << 8)) {
                NxReport(kCapCrc, kMesBroken);
                return false;
            }
        }
    }
    table_.resize(static_cast<size_t>(header_.count));
    for (int i = 0; i < header_.count; ++i) {
        TNxFileTable3& e = table_[i];
        const uint8_t* src = raw.data() + int64_t(i) * esize;
        if (esize == 48) {
            std::memcpy(&e, src, 48);
        } else {
            e = TNxFileTable3{};
            std::memcpy(static_cast<void*>(&e), src, 32);  // name, ext, offset, size
            // The 40-byte layout adds the stored size at 32 and the method byte at 36. The 32-byte
            // layout holds plain members only, so the stored size equals the size.
            if (esize == 40) {
                std::memcpy(&e.compSize, src + 32, 4);
                e.method = src[36];
            } else {
                e.compSize = e.size;
                e.method = 0;
            }
            e.time = kNxOldPackTime;
        }
        // Deleted entries skip the bounds check.
        if (IsDeleted(e)) continue;
        // Members must lie inside the data area.
        if (e.offset < 0 || e.size < 0 || e.compSize < 0 ||
            int64_t(e.offset) + e.compSize > header_.dataSize) {
            FreeTable();
            return false;
        }
    }
    // In memory every loaded pack is version 3.1, which is what WriteBack writes with the 48-byte
    // table.
    header_.version = kNxPackV31;
    BuildIndex();
    return true;
}

bool TNxPack::NewPack(const std::string& path) {
    if (readOnly_) return false;
    EndPack();
    // fmCreate truncates any existing file at path.
    auto f = TFileStream::Open(Host(path), fmCreate);
    if (!f) return false;
    ownStream_ = std::move(f);
    stream_ = ownStream_.get();
    lent_ = false;
    packPos_ = -1;
    std::memcpy(header_.magic, "NxPack", 6);
    header_.version = kNxPackV3;
    header_.dataSize = 0;
    header_.count = 0;
    // Only the header is written now, but modified_ makes EndPack add the (possibly empty) table
    // and the CRC.
    if (!SeekPack(0, true) || !WritePack(&header_, 16)) {
        ownStream_.reset();
        stream_ = nullptr;
        return false;
    }
    packName_ = path;
    open_ = true;
    modified_ = true;
    return true;
}

bool TNxPack::WriteBack() {
    std::memcpy(header_.magic, "NxPack", 6);
    const int64_t tablePos = 16 + int64_t(header_.dataSize);
    // The table always goes out in the 48-byte form, right after the data area.
    const int64_t tableLen = int64_t(table_.size()) * 48;
    if (!SeekPack(0, true) || !WritePack(&header_, 16)) return false;
    if (!SeekPack(tablePos, true) || (tableLen > 0 && !WritePack(table_.data(), tableLen))) return false;
    uint16_t crc = 0;
    // The CRC is read back from the pack over header, data and table, so the table must already be
    // written.
    if (!ComputePackCrc(tablePos + tableLen, crc)) return false;
    uint8_t out[2] = {uint8_t(crc), uint8_t(crc >> 8)};
    if (!SeekPack(tablePos + tableLen, true) || !WritePack(out, 2)) return false;
    // Anything beyond the CRC (an older, longer table) is cut off.
    auto* fs = dynamic_cast<TFileStream*>(stream_);
    // Only file streams are truncated and flushed.
    if (fs && (!fs->SetSize(tablePos + tableLen + 2) || !fs->Flush())) return false;
    packPos_ = -1;
    return true;
}

bool TNxPack::EndPack() {
    // A member opened with OpenFile is dropped first.
    CloseFile();
    bool ok = true;
    // The return value is the write-back result. The object is closed and reset either way.
    if (open_ && modified_ && !readOnly_) {
        ok = WriteBack();
        if (!ok) NxReport(kCapPack, kMesFile + packName_ + kMesCannotOpen);
    }
    FreeTable();
    ownStream_.reset();  // a lent stream stays the caller's
    stream_ = nullptr;
    lent_ = false;
    packPos_ = -1;
    packName_.clear();
    open_ = false;
    modified_ = false;
    header_ = TNxPackHeader{};
    return ok;
}

bool TNxPack::OpenPack(const std::string& name) {
    // An empty name just closes the pack.
    if (name.empty()) {
        EndPack();
        return true;
    }
    return LoadPack(name);
}

// ---- queries ----

int TNxPack::GetFileNum() const { return open_ ? static_cast<int>(table_.size()) : 0; }

const TNxFileTable3* TNxPack::GetFileEntry(int index) const {
    // The table is empty whenever no pack is open.
    if (index < 0 || index >= static_cast<int>(table_.size())) return nullptr;
    return &table_[index];
}

bool TNxPack::GetFileName(int index, char* buffer) const {
    const TNxFileTable3* e = GetFileEntry(index);
    if (!e || !buffer) return false;
    // strnlen is needed because a full name or extension field has no terminator. A deleted entry
    // yields an empty string and still returns true.
    size_t nb = strnlen(e->name, sizeof e->name);
    size_t ne = strnlen(e->ext, sizeof e->ext);
    std::memcpy(buffer, e->name, nb);
    size_t at = nb;
    if (ne > 0) {
        buffer[at++] = '.';
        std::memcpy(buffer + at, e->ext, ne);
        at += ne;
    }
    buffer[at] = 0;
    return true;
}

std::string TNxPack::GetFileName(int index) const {
    char buf[26];
    return GetFileName(index, buf) ? std::string(buf) : std::string();
}

int TNxPack::GetFileSize(int index) const {
    const TNxFileTable3* e = GetFileEntry(index);
    // Deleted entries report a size of 0, like missing ones.
    return e && !IsDeleted(*e) ? e->size : 0;
}

int TNxPack::GetFileComp(int index) const {
    const TNxFileTable3* e = GetFileEntry(index);
    return e && !IsDeleted(*e) ? e->method : 0;
}

bool TNxPack::GetFileTime(int index, NxFileTime* time) const {
    const TNxFileTable3* e = GetFileEntry(index);
    if (!e || IsDeleted(*e) || !time) return false;
    *time = e->time;
    return true;
}

bool TNxPack::CheckEntryCrc(const TNxFileTable3& e) {
    uint16_t crc = 0;
    if (!SeekPack(16 + int64_t(e.offset))) return false;
    // The CRC covers the stored bytes, the same bytes AddFile and AddPack hashed. CrcStream reads
    // past the cache, hence the reset.
    bool ok = CrcStream(*stream_, e.compSize, crc);
    packPos_ = -1;
    return ok && crc == e.crc;
}

bool TNxPack::VerifyFileCrc(int index) {
    const TNxFileTable3* e = GetFileEntry(index);
    // Returns true when there is nothing to check: no entry, a deleted entry, or no CRC flag.
    if (!e || IsDeleted(*e) || e->crcFlag != 1) return true;
    return CheckEntryCrc(*e);
}

int TNxPack::CheckFileName(const std::string& name) const {
    // A name of 26 or more characters cannot be stored, so it cannot match.
    if (!open_ || name.empty() || name.size() >= 26) return -1;
    auto it = index_.find(NxUpperName(name));
    return it == index_.end() ? -1 : it->second;
}

int TNxPack::CheckFileNameScan(const std::string& name) const {
    if (!open_ || name.empty() || name.size() >= 26) return -1;
    // Gives the same answer as CheckFileName, but by a linear scan that does not use the index.
    const std::string key = NxUpperName(name);
    char buf[26];
    for (int i = 0; i < static_cast<int>(table_.size()); ++i) {
        GetFileName(i, buf);
        if (buf[0] && NxUpperName(buf) == key) return i;
    }
    return -1;
}

// ---- members ----

NxFILE* TNxPack::NxfopenComp(const std::string& name, bool decode) {
    int index = CheckFileName(name);
    if (index < 0) return nullptr;
    const TNxFileTable3& e = table_[index];
    if (e.method > kNxMethodLast) {
        NxReport(kCapPack, "unknown storage method " + std::to_string(e.method) + " [" + GetFileName(index) + "]");
        return nullptr;
    }
    // A plain or complemented member holds exactly its size in stored bytes.
    if ((e.method == 0 || e.method == 3) && e.size != e.compSize) return nullptr;
    auto f = std::make_unique<NxFILE>();
    f->index = index;
    f->offset = 16 + int64_t(e.offset);
    f->size = e.size;
    f->compSize = e.compSize;
    f->method = e.method;
    // In cmEachFile mode a flagged member's stored bytes are checked before the handle is handed
    // out.
    if (crcMode_ == cmEachFile && e.crcFlag == 1 && !CheckEntryCrc(e)) {
        NxReport(kCapCrc, kMesBroken);
        return nullptr;
    }
    // Method 1 is decoded with codec 0 (Oskava) and method 2 with codec 1. Either way the handle
    // then reads the decoded bytes from memory.
    if (decode && (e.method == 1 || e.method == 2)) {
        auto ms = std::make_unique<TMemoryStream>();
        // Grown by the decoder rather than sized up front, so a hostile size
        // costs only what the stored bytes really expand to.
        ms->Bytes().reserve(static_cast<size_t>(std::min<int64_t>(e.size, 1 << 20)));
        if (!SeekPack(f->offset)) return nullptr;
        bool ok = FileDecode(*ms, *stream_, e.size, e.compSize, e.method == 1 ? 0 : 1);
        packPos_ = -1;
        if (!ok) return nullptr;
        ms->SetPosition(0);
        f->stream = std::move(ms);
    } else if (decode && e.method == 3) {
        auto ms = std::make_unique<TMemoryStream>();
        ms->SetSize(e.size);
        if (e.size > 0 && (!SeekPack(f->offset) || !ReadPack(ms->Memory(), e.size))) return nullptr;
        NotCoding(ms->Memory(), static_cast<size_t>(e.size));
        f->stream = std::move(ms);
    }
    // The caller owns the handle and releases it with Nxfclose. Without a memory stream the handle
    // reads stored bytes straight from the pack.
    return f.release();
}

bool TNxPack::Nxfclose(NxFILE* file) {
    if (!file) return false;
    delete file;
    return true;
}

int TNxPack::Nxfsize(const NxFILE* file) const { return open_ && file ? file->size : 0; }
int TNxPack::Nxdsize(const NxFILE* file) const { return open_ && file ? file->compSize : 0; }
int TNxPack::NxIsComp(const NxFILE* file) const { return open_ && file ? file->method : 0; }

namespace {
// A handle exposes its decoded size when it has a memory stream or is plain. Otherwise it exposes
// its stored bytes.
int Limit(const NxFILE* f) { return (f->method == 0 || f->stream) ? f->size : f->compSize; }
int Clamp(int64_t pos, const NxFILE* f) { return static_cast<int>(std::clamp<int64_t>(pos, 0, Limit(f))); }
}  // namespace

bool TNxPack::Nxfseek(NxFILE* file, int offset, int origin) {
    if (!open_ || !file) return false;
    int64_t base;
    switch (origin) {
        case 0: base = 0; break;
        case 1: base = file->pos; break;
        case 2: base = Limit(file); break;
        default: return false;
    }
    // The position is clamped instead of failing; for example, an offset of -10 from the start
    // gives 0.
    file->pos = Clamp(base + offset, file);
    return true;
}

bool TNxPack::Nxfgetpos(const NxFILE* file, int* pos) const {
    if (!open_ || !file || !pos) return false;
    *pos = file->pos;
    return true;
}

bool TNxPack::Nxfsetpos(NxFILE* file, const int* pos) {
    if (!open_ || !file || !pos) return false;
    file->pos = Clamp(*pos, file);
    return true;
}

size_t TNxPack::Nxfread(void* buffer, size_t itemSize, size_t itemCount, NxFILE* file) {
    if (!open_ || !file || itemSize == 0 || !buffer) return 0;
    const int limit = Limit(file);
    file->pos = Clamp(file->pos, file);
    const uint64_t avail = static_cast<uint64_t>(limit - file->pos);
    size_t count = itemCount;
    // Only whole items are read. For example, with limit 100, pos 90, items of 4 bytes and a
    // request for 5, only 2 items (8 bytes) are read.
    if (itemCount > avail / itemSize) count = static_cast<size_t>(avail / itemSize);
    if (count == 0) return 0;
    const int64_t bytes = static_cast<int64_t>(count * itemSize);
    bool ok;
    if (file->stream) {
        file->stream->SetPosition(file->pos);
        int64_t got = 0;
        ok = StreamRead(*file->stream, buffer, got, bytes);
    } else {
        ok = SeekPack(file->offset + file->pos) && ReadPack(buffer, bytes);
    }
    file->pos += static_cast<int>(bytes);
    return ok ? count : 0;
}

bool TNxPack::NxIsCrc(const NxFILE* file) const {
    // file->index indexes table_, so the handle must come from this pack while it is still open.
    return open_ && file && table_[file->index].crcFlag == 1;
}

uint16_t TNxPack::NxGetCrc(const NxFILE* file) const { return open_ && file ? table_[file->index].crc : 0; }

bool TNxPack::NxGetFileTime(const NxFILE* file, NxFileTime* time) const {
    if (!open_ || !file || !time) return false;
    *time = table_[file->index].time;
    return true;
}

std::unique_ptr<TMemoryStream> TNxPack::NxMakeStream(const std::string& name) {
    NxFILE* f = Nxfopen(name);
    if (!f) return nullptr;
    std::unique_ptr<TMemoryStream> ms;
    // A decoded member's memory stream is taken over instead of copied.
    if (f->stream) {
        ms = std::move(f->stream);
        ms->SetPosition(0);
    } else {
        // Undecoded: what Nxfread can give, which lies inside the file.
        const int n = Limit(f);
        ms = std::make_unique<TMemoryStream>();
        ms->SetSize(n);
        if (n > 0 && Nxfread(ms->Memory(), static_cast<size_t>(n), 1, f) != 1) ms.reset();
    }
    Nxfclose(f);
    return ms;
}

bool TNxPack::NxfopenToStream(TStream& stream, const std::string& name, bool decode) {
    // The member is opened without decoding, so compressed data streams from the pack straight
    // into the destination with no intermediate memory stream.
    NxFILE* f = NxfopenComp(name, false);
    if (!f) return false;
    bool ok = true;
    if (decode && (f->method == 1 || f->method == 2)) {
        ok = SeekPack(f->offset) && FileDecode(stream, *stream_, f->size, f->compSize, f->method == 1 ? 0 : 1);
        packPos_ = -1;
    } else {
        // A complemented member is complemented back block by block while copying.
        const bool complement = decode && f->method == 3;
        const int64_t total = Limit(f);
        std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(total, kBigBlock)));
        int64_t done = 0;
        CallBackProgress(0);
        while (ok && done < total) {
            int64_t want = std::min<int64_t>(total - done, kBigBlock);
            if (Nxfread(buf.data(), static_cast<size_t>(want), 1, f) != 1) {
                ok = false;
                break;
            }
            if (complement) NotCoding(buf.data(), static_cast<size_t>(want));
            int64_t put = 0;
            ok = StreamWrite(stream, buf.data(), put, want);
            done += want;
            CallBackProgress(static_cast<int>(done * 100 / total));
        }
    }
    Nxfclose(f);
    // The destination is rewound to its start even after a failure, and a failed rewind turns the
    // result into false.
    if (!NxGuard([&] { stream.Seek(0, soBeginning); })) ok = false;
    return ok;
}

bool TNxPack::GetFile(const std::string& path, const std::string& name) {
    int index = CheckFileName(name);
    if (index < 0) return false;
    const std::string host = Host(path);
    bool ok;
    {
        // The scope closes the output file before it is removed or its time is set.
        auto out = TFileStream::Open(host, fmCreate);
        if (!out) return false;
        ok = NxfopenToStream(*out, name, true) && out->Flush();
    }
    if (!ok) {
        std::error_code ec;
        // A partly written file is removed. Errors from the removal are ignored.
        std::filesystem::remove(host, ec);
        return false;
    }
    // The extracted file gets the member's stored time.
    NxSetHostFileTime(host, table_[index].time);
    return true;
}

bool TNxPack::OpenFile(const std::string& name) {
    CloseFile();
    // The previous member is closed even when the new one cannot be opened.
    fileStream_ = NxMakeStream(name);
    if (!fileStream_) return false;
    fileName_ = name;
    return true;
}

void TNxPack::CloseFile() {
    fileStream_.reset();
    fileName_.clear();
}

// ---- building blocks ----

void TNxPack::MakeFTName(TNxFileTable3& entry, const std::string& name) {
    std::memset(entry.name, 0, sizeof entry.name);
    std::memset(entry.ext, 0, sizeof entry.ext);
    // The split is at the last dot. The name keeps up to 21 bytes and the extension up to 3.
    // "data.bin" gives name "data" and extension "bin"; "a.tar.gz" gives "a.tar" and "gz";
    // "a.jpeg" gives "jpe"; a name with no dot or only a leading dot goes entirely into name.
    size_t dot = name.rfind('.');
    size_t L = dot == std::string::npos ? 0 : dot + 1;  // counted from 1
    if (L > 1) {
        std::memcpy(entry.name, name.data(), std::min<size_t>(L - 1, 21));
        std::memcpy(entry.ext, name.data() + L, std::min<size_t>(name.size() - L, 3));
    } else {
        std::memcpy(entry.name, name.data(), std::min<size_t>(name.size(), 21));
    }
}

void TNxPack::NotCoding(uint8_t* buffer, size_t n) {
    // Every byte is complemented, four at a time, then the tail byte by byte. Applying it twice
    // restores the data.
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t w;
        std::memcpy(&w, buffer + i, 4);
        w = ~w;
        std::memcpy(buffer + i, &w, 4);
    }
    for (; i < n; ++i) buffer[i] = static_cast<uint8_t>(~buffer[i]);
}

bool TNxPack::FileCopy(TStream& dest, TStream& source, bool complement, int64_t n, uint16_t& crc) {
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(n, 0), kCopyBlock)));
    uint16_t c = 0xFFFF;
    int64_t done = 0;
    CallBackProgress(0);
    while (done < n) {
        int64_t want = std::min<int64_t>(n - done, kCopyBlock);
        int64_t moved = 0;
        if (!StreamRead(source, buf.data(), moved, want)) return false;
        if (complement) NotCoding(buf.data(), static_cast<size_t>(want));
        if (!StreamWrite(dest, buf.data(), moved, want)) return false;
        // The CRC covers the bytes as written, after any complement, matching what CheckEntryCrc
        // reads back.
        c = crc_.UpDateCrc(c, buf.data(), static_cast<size_t>(want));
        done += want;
        // Progress is divided by n only inside the loop, where n is positive.
        CallBackProgress(static_cast<int>(done * 100 / n));
    }
    crc = c;
    return true;
}

bool TNxPack::PackCopy(TStream& dest, TNxPack& source, int64_t n, NxFILE* file, uint16_t& crc) {
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(n, 0), kCopyBlock)));
    uint16_t c = 0xFFFF;
    int64_t done = 0;
    CallBackProgress(0);
    while (done < n) {
        int64_t want = std::min<int64_t>(n - done, kCopyBlock);
        int64_t moved = 0;
        // Reads go through the source pack's handle, so the source's own position cache stays
        // correct.
        if (source.Nxfread(buf.data(), static_cast<size_t>(want), 1, file) != 1) return false;
        if (!StreamWrite(dest, buf.data(), moved, want)) return false;
        c = crc_.UpDateCrc(c, buf.data(), static_cast<size_t>(want));
        done += want;
        CallBackProgress(static_cast<int>(done * 100 / n));
    }
    crc = c;
    return true;
}

int TNxPack::FileEncode(TStream& dest, TStream& source, int codec, int size, uint16_t* crc, int outLimit) {
    // A return of 0 means either an empty source or a failure; callers fall back to a plain copy.
    if (size <= 0) return 0;
    // The default limit is twice the size, capped at INT_MAX; for example, 1000 bytes may encode
    // to at most 2000.
    if (outLimit < 0) outLimit = size > INT_MAX / 2 ? INT_MAX : size * 2;
    uint16_t c = 0xFFFF;
    NxWriteFn wr = [&](const uint8_t* b, int n) {
        int64_t put = 0;
        if (n < 0 || !StreamWrite(dest, b, put, n)) return false;
        // The CRC is taken over the encoder's output as it is written.
        c = crc_.UpDateCrc(c, b, static_cast<size_t>(n));
        return true;
    };
    int out = 0;
    const bool ok = NxGuard(
        [&] { return RunEncoder(codec, size, outLimit, ReaderOf(source), wr, [this](int p) { CallBackProgress(p); }, out); });
    if (!ok) return 0;
    if (crc) *crc = c;
    return out;
}

bool TNxPack::FileDecode(TStream& dest, TStream& source, int size, int compSize, int codec) {
    if (size < 0 || compSize < 0) return false;
    if (size == 0) return true;
    int64_t written = 0;
    NxWriteFn wr = [&](const uint8_t* b, int n) {
        int64_t put = 0;
        // Output past the expected size is refused, and success requires exactly size bytes.
        if (n < 0 || written + n > size || !StreamWrite(dest, b, put, n)) return false;
        written += n;
        return true;
    };
    const bool ok =
        NxGuard([&] { return RunDecoder(codec, compSize, size, ReaderOf(source), wr, [this](int p) { CallBackProgress(p); }); });
    return ok && written == size;
}

// ---- writing ----

void TNxPack::ReportAddError(const std::string& text) const { NxReport(kCapPack, text); }

bool TNxPack::NameUsable(const std::string& name, TNxFileTable3& entry) const {
    // The name must be non-empty, at most 25 characters and not already present.
    if (name.empty() || name.size() > 25 || CheckFileName(name) >= 0) return false;
    MakeFTName(entry, name);
    if (IsDeleted(entry)) return false;
    // A long name is cut when stored; the cut form must be new as well.
    char buf[26];
    size_t nb = strnlen(entry.name, 21), ne = strnlen(entry.ext, 3);
    std::memcpy(buf, entry.name, nb);
    size_t at = nb;
    if (ne) {
        buf[at++] = '.';
        std::memcpy(buf + at, entry.ext, ne);
        at += ne;
    }
    buf[at] = 0;
    return CheckFileName(buf) < 0;
}

bool TNxPack::WritePadding(int64_t storedSize, int64_t& padded) {
    // Rounds up to a multiple of 16 and writes the difference as zeros; for example, 37 stored
    // bytes get 11 zeros, giving 48. The stream must already sit at the end of the stored bytes.
    padded = (storedSize + 15) & ~int64_t(15);
    static const uint8_t zeros[16] = {};
    return padded == storedSize || WritePack(zeros, padded - storedSize);
}

void TNxPack::AppendEntry(const TNxFileTable3& e, int64_t padded) {
    table_.push_back(e);
    char buf[26];
    GetFileName(static_cast<int>(table_.size()) - 1, buf);
    index_.emplace(NxUpperName(buf), static_cast<int>(table_.size()) - 1);
    // The data area grows by the padded size, so the next member starts 16-aligned.
    header_.dataSize = static_cast<int32_t>(header_.dataSize + padded);
    header_.count = static_cast<int32_t>(table_.size());
    modified_ = true;
}

bool TNxPack::AddFile(const std::string& name, const std::string& path, int method, bool onlyIfSmaller) {
    if (readOnly_ || !open_ || method < 0 || method > 5) return false;
    TNxFileTable3 e{};
    if (!NameUsable(name, e)) {
        ReportAddError(kMesFileName + name + kMesInvalid);
        return false;
    }
    const std::string host = Host(path);
    auto src = TFileStream::Open(host, fmOpenRead);
    int64_t srcSize = src ? src->Size() : -1;
    // Members, and the pack as a whole, are limited to 31-bit sizes.
    if (!src || srcSize < 0 || srcSize > INT32_MAX ||
        16 + int64_t(header_.dataSize) + srcSize + 16 + 48 * int64_t(table_.size() + 1) + 2 > INT32_MAX) {
        ReportAddError(kMesFile + path + kMesCannotOpen);
        return false;
    }
    NxGetHostFileTime(host, e.time);
    e.offset = header_.dataSize;
    e.size = static_cast<int32_t>(srcSize);
    int recorded = kRecordedMethod[method];
    const int codec = kCodecOfMethod[method];
    // An empty source is always recorded as plain.
    if (srcSize == 0) recorded = 0;

    const int64_t at = 16 + int64_t(header_.dataSize);
    uint16_t crc = 0xFFFF;
    int64_t stored = -1;
    bool ok = SeekPack(at, true);
    if (ok && recorded != 0 && codec >= 0) {
        // The encoder writes straight to the end of the data area; when its
        // output is not kept the plain copy below overwrites it.
        int out = FileEncode(*stream_, *src, codec, e.size, &crc);
        packPos_ = -1;
        // Encoded output is kept when it is non-empty and, if requested, smaller than the source.
        // Otherwise the source is rewound and the plain copy starts again at the same place.
        if (out > 0 && (!onlyIfSmaller || out < e.size)) {
            stored = out;
        } else {
            recorded = 0;
            ok = src->Seek(0, soBeginning) == 0 && SeekPack(at, true);
        }
    }
    if (ok && stored < 0) {
        // Only method 3 reaches here with recorded 3; a failed encoding falls back to 0.
        ok = FileCopy(*stream_, *src, recorded == 3, e.size, crc);
        packPos_ = -1;
        stored = e.size;
    }
    int64_t padded = 0;
    // The encoder and FileCopy moved the stream behind the cache, so this seek is a real one to
    // the end of the stored bytes.
    ok = ok && SeekPack(at + stored, true) && WritePadding(stored, padded);
    if (!ok) {
        ReportAddError(kMesFile + packName_ + kMesCannotOpen);
        return false;
    }
    e.compSize = static_cast<int32_t>(stored);
    e.method = static_cast<uint8_t>(recorded);
    e.crcFlag = 1;
    e.crc = crc;
    AppendEntry(e, padded);
    return true;
}

bool TNxPack::AddPack(const std::string& name, TNxPack& source, const std::string& sourceName) {
    // Adding from the same pack is refused.
    if (readOnly_ || !open_ || &source == this) return false;
    TNxFileTable3 e{};
    if (!NameUsable(name, e)) {
        ReportAddError(kMesFileName + name + kMesInvalid);
        return false;
    }
    NxFILE* f = source.NxfopenComp(sourceName, false);
    if (!f) return false;
    const TNxFileTable3& se = source.table_[f->index];
    // The stored bytes are copied as they are, without decoding. The entry keeps the source's
    // method, size and time, and gets a CRC over the copied bytes.
    const int64_t stored = Limit(f);
    if (16 + int64_t(header_.dataSize) + stored + 16 + 48 * int64_t(table_.size() + 1) + 2 > INT32_MAX) {
        source.Nxfclose(f);
        return false;
    }
    e.offset = header_.dataSize;
    e.size = se.size;
    e.compSize = static_cast<int32_t>(stored);
    e.method = se.method;
    e.time = se.time;
    const int64_t at = 16 + int64_t(header_.dataSize);
    uint16_t crc = 0xFFFF;
    int64_t padded = 0;
    bool ok = SeekPack(at, true) && PackCopy(*stream_, source, stored, f, crc);
    packPos_ = -1;
    ok = ok && SeekPack(at + stored, true) && WritePadding(stored, padded);
    source.Nxfclose(f);
    if (!ok) {
        ReportAddError(kMesFile + packName_ + kMesCannotOpen);
        return false;
    }
    e.crcFlag = 1;
    e.crc = crc;
    AppendEntry(e, padded);
    return true;
}

bool TNxPack::DelFile(const std::string& name) {
    if (readOnly_ || !open_) return false;
    int index = CheckFileName(name);
    if (index < 0) return false;
    // Only the name is blanked. The entry and its stored bytes stay in the pack, and the rebuilt
    // index frees the name for reuse.
    std::memset(table_[index].name, 0, sizeof table_[index].name);
    std::memset(table_[index].ext, 0, sizeof table_[index].ext);
    modified_ = true;
    BuildIndex();
    return true;
}

// ---- TNxCompStream ----

bool TNxCompStream::EncodeBuffer(TStream& source, int size, TStream& dest, int& compSize, int codec) {
    compSize = 0;
    // Unlike FileEncode, an empty source is a failure here, and no progress is reported.
    if (size <= 0) return false;
    // The output limit is twice the size, capped at INT_MAX.
    int limit = size > INT_MAX / 2 ? INT_MAX : size * 2;
    int out = 0;
    const bool ok = NxGuard([&] { return RunEncoder(codec, size, limit, ReaderOf(source), WriterOf(dest), {}, out); });
    if (ok) compSize = out;
    return ok;
}

bool TNxCompStream::DecodeBuffer(TStream& source, int compSize, TStream& dest, int size, int codec) {
    if (compSize <= 0 || size <= 0) return false;
    int64_t written = 0;
    NxWriteFn wr = [&](const uint8_t* b, int n) {
        int64_t put = 0;
        if (n < 0 || written + n > size || !TNxPack::StreamWrite(dest, b, put, n)) return false;
        written += n;
        return true;
    };
    // Succeeds only when the decoder finished and produced exactly size bytes.
    return NxGuard([&] { return RunDecoder(codec, compSize, size, ReaderOf(source), wr, {}) && written == size; });
}
