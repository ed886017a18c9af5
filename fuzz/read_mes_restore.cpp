// Read-text record from an untrusted system save: the restored image is then
// walked by registrations, marks and queries.
#include <cstddef>
#include <cstdint>

#include "persist/read_mes_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TReadMesTable table;
    table.Clear();
    if (!table.Restore(data, static_cast<int>(size > 0x7FFFFFFF ? 0x7FFFFFFF : size))) return 0;
    // Drive the record with ids taken from the image itself.
    for (size_t i = 0; i + 4 <= size && i < 256; i += 4) {
        const uint32_t id = uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2] & 3) << 16;
        table.RegisterScript(static_cast<int>(id >> 16), data[i + 3] & 1);
        table.MarkRead(id);
        table.IsRead(id ^ 1);
    }
    table.Ranges(0);
    return 0;
}
