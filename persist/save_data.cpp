/*
 * Builds and reads the two kinds of save file. A system save is the save magic, a u32 image
 * length, and then the range-coded image of the system record followed by the used bytes of the
 * read-text table. A slot save is the magic followed by the range-coded image of two state records
 * of fixed total size, so no length is stored. Writing encodes the whole file in memory before
 * DurableReplaceFile touches the disk. Reading caps the file size, checks the header and requires
 * the decoded image to have exactly the expected length before anything is copied into the live
 * records.
 */
#include "persist/save_data.h"
#include "persist/user_folder.h"

#include <cstdio>
#include <cstring>

#include "engine/archive/range_coder.h"
#include "engine/util/guard.h"
#include "persist/read_mes_table.h"
#include "persist/system_record.h"
#include "platform/durable_file.h"
#include "platform/host_path.h"

// Ties the record type, the read-text table's limit and the largest accepted system image together
// at compile time.
static_assert(sizeof(TSystemRecord) == kSystemRecordBytes);
static_assert(kSystemRecordBytes + TReadMesTable::kMaxUsed + 1 == kSystemImageMax);

namespace {

constexpr int kMagicSize = 4;
// Slot files have only the magic; system files add the u32 image length after it.
constexpr int kSystemHeader = 8;  // magic and L

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Encodes image after the header bytes already in file. Nothing is kept on
// failure (running out of memory included).
bool EncodeAfter(const std::vector<uint8_t>& image, int capacity, std::vector<uint8_t>& file) {
    const bool ok = NxGuard([&] {
        TRangeEncode encoder;
        if (!encoder.Initialize()) return false;
        const size_t header = file.size();
        // The encoder gets capacity bytes of room after the header, and an image that does not fit
        // fails Encode. Otherwise the file is cut back to what was written: for example, header 8
        // and OutSize 500 leave a 508-byte file.
        file.resize(header + static_cast<size_t>(capacity));
        if (!encoder.Encode(image.data(), file.data() + header, capacity, static_cast<int>(image.size()))) return false;
        file.resize(header + static_cast<size_t>(encoder.OutSize()));
        return true;
    });
    // Any failure leaves file empty, header included, so callers never write a partial file.
    if (!ok) file.clear();
    return ok;
}

// Decodes packed into image, which must come out exactly expected bytes
// long. The decoder is given one byte more room than that, so a stream
// holding a longer image is noticed instead of cut short.
std::string DecodeExact(std::span<const uint8_t> packed, int packedMax, int expected, std::vector<uint8_t>& image) {
    image.clear();
    // Checked before any decoding work is done.
    if (packed.size() > static_cast<size_t>(packedMax))
        return "compressed data longer than " + std::to_string(packedMax) + " bytes";
    std::string error = NxGuard(
        [&]() -> std::string {
            TRangeDecode decoder;
            if (!decoder.Initialize()) return "out of memory";
            image.resize(static_cast<size_t>(expected) + 1);
            if (!decoder.Decode(packed.data(), image.data(), expected + 1, static_cast<int>(packed.size())))
                return "compressed data is damaged or cut short";
            // Example: if 100 bytes are expected, an output of 90 gives "image is 90 bytes, not
            // 100 bytes" and one of 101 gives "image is longer than 100 bytes".
            if (decoder.OutSize() != expected) {
                const int got = decoder.OutSize();
                return "image is " +
                       std::string(got > expected ? "longer than " : std::to_string(got) + " bytes, not ") +
                       std::to_string(expected) + " bytes";
            }
            // Drops the spare byte.
            image.resize(static_cast<size_t>(expected));
            return {};
        },
        std::string("out of memory"));
    // Every error leaves image empty.
    if (!error.empty()) image.clear();
    return error;
}

bool HasMagic(std::span<const uint8_t> file) {
    // The size test comes first, so memcmp never reads past a short file.
    return file.size() >= kMagicSize && std::memcmp(file.data(), kSaveMagic, kMagicSize) == 0;
}

// The file of that name in the folder, matched without regard to case.
// An empty folder is the user folder (the current directory unless start-up set another).
std::string PathIn(const std::string& folder, const std::string& name) {
    return folder.empty() ? UserFilePath(name) : HostPathIn(folder, name);
}

// Reads a whole save file of a header and at most packedMax bytes of
// compressed data.
std::string ReadSave(const std::string& hostPath, size_t header, size_t packedMax, std::vector<uint8_t>& bytes) {
    // The read is capped at the header plus the largest compressed payload; rrUnreadable falls
    // through to the generic message.
    switch (ReadRegularFile(hostPath, header + packedMax, bytes)) {
    case rrOk: return {};
    case rrMissing: return "file not found";
    case rrTooLarge: return "compressed data longer than " + std::to_string(packedMax) + " bytes";
    case rrUnreadable: break;
    }
    return "file cannot be read";
}

}  // namespace

std::string SystemSaveName() { return "ALSys.sav"; }

std::string SlotSaveName(int slot) {
    if (slot < 0) return {};
    char name[32];
    // Two digits, zero-padded: slot 3 gives "AL03.sav" and slot 123 gives "AL123.sav".
    std::snprintf(name, sizeof name, "AL%02d.sav", slot);
    return name;
}

bool EncodeSystemSave(const TSystemRecord& record, const TReadMesTable& readMes, std::vector<uint8_t>& file) {
    file.clear();
    const int used = readMes.UsedLength();
    // Only the used part of the table is saved, so an empty table adds just its 8 bytes to the
    // image.
    if (used < kSystemHeader || used > TReadMesTable::kMaxUsed) return false;
    const bool ok = NxGuard([&] {
        std::vector<uint8_t> image(static_cast<size_t>(kSystemRecordBytes + used));
        std::memcpy(image.data(), record.Bytes(), kSystemRecordBytes);
        std::memcpy(image.data() + kSystemRecordBytes, readMes.Bytes(), static_cast<size_t>(used));
        file.resize(kSystemHeader);
        std::memcpy(file.data(), kSaveMagic, kMagicSize);
        // The stored length lets decoding require an exact size, because the table part varies.
        PutU32(file.data() + kMagicSize, static_cast<uint32_t>(image.size()));
        return EncodeAfter(image, kSystemPackedMax, file);
    });
    if (!ok) file.clear();
    return ok;
}

bool EncodeSlotSave(const void* current, const void* sceneStart, std::vector<uint8_t>& file) {
    file.clear();
    if (!current || !sceneStart) return false;
    const bool ok = NxGuard([&] {
        // The image holds current at offset 0 and sceneStart right after it, each
        // kStateRecordBytes long.
        std::vector<uint8_t> image(kSlotImageBytes);
        std::memcpy(image.data(), current, kStateRecordBytes);
        std::memcpy(image.data() + kStateRecordBytes, sceneStart, kStateRecordBytes);
        file.assign(kSaveMagic, kSaveMagic + kMagicSize);
        return EncodeAfter(image, kSlotPackedMax, file);
    });
    if (!ok) file.clear();
    return ok;
}

std::string DecodeSystemSave(std::span<const uint8_t> file, std::vector<uint8_t>& image) {
    image.clear();
    if (!HasMagic(file)) return "not a save file (no \"AL20\" magic)";
    if (file.size() < kSystemHeader) return "file ends inside its header";
    const uint32_t length = GetU32(file.data() + kMagicSize);
    // The length is bounded before any buffer of that size is made.
    if (length > static_cast<uint32_t>(kSystemImageMax))
        return "image length " + std::to_string(length) + " is above " + std::to_string(kSystemImageMax);
    // Shorter images cannot hold the system record; copying it would take
    // bytes the file never had.
    if (length < static_cast<uint32_t>(kSystemRecordBytes))
        return "image length " + std::to_string(length) + " is below the system record's " +
               std::to_string(kSystemRecordBytes) + " bytes";
    // The compressed data starts after the 8-byte header and must decode to exactly the announced
    // length.
    return DecodeExact(file.subspan(kSystemHeader), kSystemPackedMax, static_cast<int>(length), image);
}

std::string DecodeSlotSave(std::span<const uint8_t> file, std::vector<uint8_t>& image) {
    image.clear();
    if (!HasMagic(file)) return "not a save file (no \"AL20\" magic)";
    // Slot images have one fixed size, so none is read from the file.
    return DecodeExact(file.subspan(kMagicSize), kSlotPackedMax, kSlotImageBytes, image);
}

std::string ReadSystemSaveFile(const std::string& hostPath, std::vector<uint8_t>& image) {
    image.clear();
    std::vector<uint8_t> file;
    std::string reason = ReadSave(hostPath, kSystemHeader, kSystemPackedMax, file);
    // A read failure's reason is returned as it is; otherwise the decoding's reason is returned.
    return reason.empty() ? DecodeSystemSave(file, image) : reason;
}

std::string ReadSlotSaveFile(const std::string& hostPath, std::vector<uint8_t>& image) {
    image.clear();
    std::vector<uint8_t> file;
    std::string reason = ReadSave(hostPath, kMagicSize, kSlotPackedMax, file);
    return reason.empty() ? DecodeSlotSave(file, image) : reason;
}

bool SaveSystemIn(const std::string& folder, const TSystemRecord& record, const TReadMesTable& readMes) {
    std::vector<uint8_t> file;
    // The file is only touched once the whole new contents exist.
    if (!EncodeSystemSave(record, readMes, file)) return false;
    return DurableReplaceFile(PathIn(folder, SystemSaveName()), file.data(), file.size());
}

bool LoadSystemFrom(const std::string& folder, TSystemRecord& record, TReadMesTable& readMes) {
    std::vector<uint8_t> image;
    // Any read or decode failure returns false before the record is touched.
    if (!ReadSystemSaveFile(PathIn(folder, SystemSaveName()), image).empty()) return false;
    std::memcpy(record.Bytes(), image.data(), kSystemRecordBytes);
    // The table part's length is never negative, because decoding refused images shorter than the
    // system record.
    readMes.Restore(image.data() + kSystemRecordBytes, static_cast<int>(image.size()) - kSystemRecordBytes);
    return true;
}

bool SaveSlotIn(const std::string& folder, int slot, const void* current, const void* sceneStart) {
    // Negative slots have no file name.
    if (slot < 0) return false;
    std::vector<uint8_t> file;
    if (!EncodeSlotSave(current, sceneStart, file)) return false;
    return DurableReplaceFile(PathIn(folder, SlotSaveName(slot)), file.data(), file.size());
}

bool LoadSlotFrom(const std::string& folder, int slot, void* current, void* sceneStart) {
    if (slot < 0 || !current) return false;
    std::vector<uint8_t> image;
    if (!ReadSlotSaveFile(PathIn(folder, SlotSaveName(slot)), image).empty()) return false;
    std::memcpy(current, image.data(), kStateRecordBytes);
    // sceneStart is required when saving but optional here; when it is null, only the current
    // record is filled.
    if (sceneStart) std::memcpy(sceneStart, image.data() + kStateRecordBytes, kStateRecordBytes);
    return true;
}

// The empty folder stands for the user folder; the outcome is not passed back to the caller.
void SaveSystem() { SaveSystemIn({}, SystemRecord(), ReadMesTable()); }

void LoadSystem() { LoadSystemFrom({}, SystemRecord(), ReadMesTable()); }

bool SaveSlot(int slot, const void* current, const void* sceneStart) {
    return SaveSlotIn({}, slot, current, sceneStart);
}

bool LoadSlot(int slot, void* current, void* sceneStart) { return LoadSlotFrom({}, slot, current, sceneStart); }
