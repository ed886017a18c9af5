// Byte streams that carry every file's bytes between the archive layer, the
// decoders and the game: an abstract stream, a growable memory stream and a
// file stream. Positions and sizes are 64-bit; Read/Write move as many bytes
// as they can and return the count; ReadBuffer/WriteBuffer demand all bytes
// and throw EStreamError ("ReadBuffer Error" / "WriteBuffer Error") otherwise.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class EStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
public:
    virtual ~TStream() = default;
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Returns the new position, or -1 when the stream cannot seek there.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t Size();
    // Truncates or extends; false when the stream cannot change size.
    virtual bool SetSize(int64_t size);

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, soBeginning); }
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    // Copies count bytes (all remaining bytes from the current position when
    // count is 0) from source; returns the number of bytes copied.
    int64_t CopyFrom(TStream& source, int64_t count);
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }
    bool SetSize(int64_t size) override;

    uint8_t* Memory() { return data_.data(); }
    const uint8_t* Memory() const { return data_.data(); }
    std::vector<uint8_t>& Bytes() { return data_; }
    void Clear() { data_.clear(); pos_ = 0; }
    bool LoadFromStream(TStream& source);
    bool LoadFromFile(const std::string& hostPath);
    bool SaveToFile(const std::string& hostPath) const;

private:
    std::vector<uint8_t> data_;
    int64_t pos_ = 0;
};

enum TFileMode {
    fmOpenRead = 0,       // existing file, read only
    fmOpenWrite = 1,      // existing file, write only
    fmOpenReadWrite = 2,  // existing file, read and write
    fmCreate = 3,         // created or truncated, read and write
};

class TFileStream : public TStream {
public:
    // Throws EStreamError ("FileOpen Error") when the file cannot be opened.
    TFileStream(const std::string& hostPath, TFileMode mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    // Non-throwing form: null when the file cannot be opened.
    static std::unique_ptr<TFileStream> Open(const std::string& hostPath, TFileMode mode);

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    bool SetSize(int64_t size) override;
    bool Flush();
    const std::string& Path() const { return path_; }

private:
    TFileStream() = default;
    bool OpenFile(const std::string& hostPath, TFileMode mode);
    struct TClose {
        void operator()(std::FILE* f) const noexcept { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, TClose> file_;
    std::string path_;
    bool writable_ = false;
};
