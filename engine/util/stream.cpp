/*
 * Implements the byte streams. TStream builds Size, ReadBuffer, WriteBuffer and CopyFrom on the
 * virtual Read, Write and Seek. TMemoryStream keeps its bytes in a vector, with a position that
 * may lie past the end. TFileStream wraps a stdio file and keeps its path as well, because SetSize
 * resizes the file by path.
 */
#include "engine/util/stream.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

int64_t TStream::Size() {
    // Remembers and restores the position, so asking the size does not move the stream.
    int64_t pos = Seek(0, soCurrent);
    int64_t end = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return end;
}

bool TStream::SetSize(int64_t) { return false; }

void TStream::ReadBuffer(void* buffer, int64_t count) {
    // A zero count succeeds without reading; any short read throws.
    if (count < 0 || (count > 0 && Read(buffer, count) != count)) throw EStreamError("ReadBuffer Error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count < 0 || (count > 0 && Write(buffer, count) != count)) throw EStreamError("WriteBuffer Error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    // A zero count rewinds source and copies all of it from the start.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    // The buffer is capped at 64 KiB; a short read or a short write ends the copy early, so done
    // can fall below count.
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(count, 1 << 16)));
    int64_t done = 0;
    while (done < count) {
        int64_t want = std::min<int64_t>(count - done, static_cast<int64_t>(buf.size()));
        int64_t got = source.Read(buf.data(), want);
        if (got <= 0) break;
        if (Write(buf.data(), got) != got) break;
        done += got;
    }
    return done;
}

// ---- TMemoryStream ----

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    // Nothing is read at or past the end, a position that Seek allows.
    if (count <= 0 || pos_ >= Size()) return 0;
    int64_t n = std::min<int64_t>(count, Size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    // Writing past the end grows the vector and fills the gap with zeros: at position 10 in a
    // 4-byte stream, writing 2 bytes gives 12 bytes, with bytes 4 to 9 zero.
    if (pos_ + count > Size()) data_.resize(static_cast<size_t>(pos_ + count));
    std::memcpy(data_.data() + pos_, buffer, static_cast<size_t>(count));
    pos_ += count;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos_ : Size();
    int64_t np = base + offset;
    // Only negative positions are refused; positions past the end are kept.
    if (np < 0) return -1;
    pos_ = np;
    return pos_;
}

bool TMemoryStream::SetSize(int64_t size) {
    if (size < 0) return false;
    data_.resize(static_cast<size_t>(size));
    // Truncation pulls the position back to the new end.
    if (pos_ > size) pos_ = size;
    return true;
}

bool TMemoryStream::LoadFromStream(TStream& source) {
    int64_t n = source.Size();
    if (n < 0) return false;
    source.SetPosition(0);
    // Reading into tmp first leaves the old contents untouched when the read falls short.
    std::vector<uint8_t> tmp(static_cast<size_t>(n));
    if (n > 0 && source.Read(tmp.data(), n) != n) return false;
    data_ = std::move(tmp);
    pos_ = 0;
    return true;
}

bool TMemoryStream::LoadFromFile(const std::string& hostPath) {
    auto f = TFileStream::Open(hostPath, fmOpenRead);
    return f && LoadFromStream(*f);
}

bool TMemoryStream::SaveToFile(const std::string& hostPath) const {
    auto f = TFileStream::Open(hostPath, fmCreate);
    if (!f) return false;
    int64_t n = static_cast<int64_t>(data_.size());
    // Success needs both the whole write and a successful flush.
    return f->Write(data_.data(), n) == n && f->Flush();
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& hostPath, TFileMode mode) {
    if (!OpenFile(hostPath, mode)) throw EStreamError("FileOpen Error");
}

TFileStream::~TFileStream() = default;

std::unique_ptr<TFileStream> TFileStream::Open(const std::string& hostPath, TFileMode mode) {
    std::unique_ptr<TFileStream> s(new TFileStream());
    if (!s->OpenFile(hostPath, mode)) return nullptr;
    return s;
}

bool TFileStream::OpenFile(const std::string& hostPath, TFileMode mode) {
    // fmOpenWrite and fmOpenReadWrite both open with "r+b", so the file must exist and stays
    // readable; only fmCreate creates or truncates.
    const char* m = mode == fmOpenRead ? "rb" : mode == fmCreate ? "w+b" : "r+b";
    file_.reset(std::fopen(hostPath.c_str(), m));
    path_ = hostPath;
    writable_ = mode != fmOpenRead;
    return file_ != nullptr;
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
    if (count <= 0) return 0;
    return static_cast<int64_t>(std::fread(buffer, 1, static_cast<size_t>(count), file_.get()));
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    return static_cast<int64_t>(std::fwrite(buffer, 1, static_cast<size_t>(count), file_.get()));
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    if (fseeko(file_.get(), static_cast<off_t>(offset), whence) != 0) return -1;
    return static_cast<int64_t>(ftello(file_.get()));
}

int64_t TFileStream::Size() {
    off_t pos = ftello(file_.get());
    if (fseeko(file_.get(), 0, SEEK_END) != 0) return -1;
    off_t end = ftello(file_.get());
    fseeko(file_.get(), pos, SEEK_SET);
    return static_cast<int64_t>(end);
}

bool TFileStream::SetSize(int64_t size) {
    // Flushing first puts buffered writes into the file before its size is changed through the
    // path.
    if (size < 0 || std::fflush(file_.get()) != 0) return false;
    // Only a stream opened for writing may change the file's size.
    if (!writable_) return false;
    std::error_code ec;
    std::filesystem::resize_file(path_, static_cast<std::uintmax_t>(size), ec);
    if (ec) return false;
    // A position beyond the new size is moved back to it.
    if (ftello(file_.get()) > size) fseeko(file_.get(), static_cast<off_t>(size), SEEK_SET);
    return true;
}

bool TFileStream::Flush() { return std::fflush(file_.get()) == 0; }
