// Feeds arbitrary bytes to the CSV table reader and reads every cell back.
#include "engine/util/csv_read.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemoryStream stream(std::vector<uint8_t>(data, data + size));
    TNxCsvRead csv;
    if (!csv.Read(stream)) return 0;
    char buf[16];
    for (int y = -1; y <= csv.GetSizeY() && y < 64; ++y) {
        csv.SetPos(-1, y);
        for (int x = -1; x <= csv.GetSizeX() && x < 64; ++x) {
            (void)csv.GetValue(x, y);
            (void)csv.GetText(x, y, sizeof buf, buf);
            (void)csv.GetAnsiString();
        }
    }
    return 0;
}
