// Arbitrary bytes as a save file, read both as the system save and as a slot
// save. Whatever is accepted has exactly the size the game copies, is taken
// by the records as loading does, and survives being written and read again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "persist/read_mes_table.h"
#include "persist/save_data.h"
#include "persist/system_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> file(data, size);
    std::vector<uint8_t> image;
    if (DecodeSystemSave(file, image).empty()) {
        if (image.size() < static_cast<size_t>(kSystemRecordBytes) || image.size() > static_cast<size_t>(kSystemImageMax))
            __builtin_trap();
        static TSystemRecord record;
        static TReadMesTable text;
        text.Clear();
        std::memcpy(record.Bytes(), image.data(), kSystemRecordBytes);
        text.Restore(image.data() + kSystemRecordBytes, static_cast<int>(image.size()) - kSystemRecordBytes);
        std::vector<uint8_t> again, back;
        if (!EncodeSystemSave(record, text, again) || !DecodeSystemSave(again, back).empty()) __builtin_trap();
        if (std::memcmp(back.data(), image.data(), kSystemRecordBytes) != 0) __builtin_trap();
    }
    if (DecodeSlotSave(file, image).empty()) {
        if (image.size() != static_cast<size_t>(kSlotImageBytes)) __builtin_trap();
        std::vector<uint8_t> again, back;
        if (!EncodeSlotSave(image.data(), image.data() + kStateRecordBytes, again) ||
            !DecodeSlotSave(again, back).empty() || back != image)
            __builtin_trap();
    }
    return 0;
}
