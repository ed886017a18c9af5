/*
 * Reads the album CSV into one picture list per album entry, then narrows a list to the pictures
 * the story has shown. ReadAlbumTable checks every row and picture and turns each problem into a
 * warning, so it always returns a table. CountingPictures takes one entry's list and a callback
 * that is asked with the picture's flag number.
 */
#include "menus/album_table.h"

#include "engine/util/csv_read.h"

TAlbumTable ReadAlbumTable(std::string_view text, const std::string& file) {
    TAlbumTable t;
    TNxCsvRead csv;
    // When the text gives no rows, the table has 45 empty lists and this one warning.
    if (!csv.ReadText(text)) {
        t.warnings.push_back(file + ": no data rows");
        return t;
    }
    const int rows = csv.GetSizeY(), cols = csv.GetSizeX();
    for (int y = 0; y < rows; ++y) {
        const std::string where = file + " row " + std::to_string(y + 1) + ": ";
        if (csv.GetAnsiString(0, y).empty()) {
            t.warnings.push_back(where + "no entry number, row skipped");
            continue;
        }
        const int entry = csv.GetValue(0, y);
        if (entry < 0 || entry >= kAlbumEntries) {
            t.warnings.push_back(where + "entry " + std::to_string(entry) + " is not 0 to 44, row skipped");
            continue;
        }
        std::vector<int>& list = t.pictures[size_t(entry)];
        // A repeated entry number appends to the earlier list and does not replace it.
        if (!list.empty())
            t.warnings.push_back(where + "entry " + std::to_string(entry) + " listed again, pictures added");
        for (int x = 1; x < cols; ++x) {
            const int p = csv.GetValue(x, y);
            // A 0 ends the row's pictures: "3,501,0,502" gives entry 3 only [501].
            if (p == 0) break;
            if (p < kAlbumFirstPicture || p >= kAlbumFirstPicture + kAlbumPictureCount) {
                t.warnings.push_back(where + "picture " + std::to_string(p) + " is not an event picture, skipped");
                continue;
            }
            list.push_back(p);
        }
    }
    return t;
}

std::vector<int> CountingPictures(const std::vector<int>& pictures, const std::function<bool(int flag)>& seen) {
    std::vector<int> out;
    for (int p : pictures) {
        // The list stops at eight. The flag is p minus 500, so picture 503 asks seen(3).
        if (int(out.size()) >= kAlbumPicturesPerEntry) break;
        if (p >= kAlbumFirstPicture && p < kAlbumFirstPicture + kAlbumPictureCount && seen(p - kAlbumFirstPicture))
            out.push_back(p);
    }
    return out;
}
