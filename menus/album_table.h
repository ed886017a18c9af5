// The album's table ("AlbumTbl.csv"): one data row per album entry. Cell 0
// is the entry (0 to 44; other rows are ignored), the following cells are
// event picture numbers up to the first 0 or the end of the row. Picture p
// counts once the story has shown it (picture flag p - 500); an entry keeps
// at most eight counting pictures, in table order.
//
// A row the album cannot use is skipped with a warning naming the file and
// the row; a picture number outside the event pictures (500 to 627) is
// skipped the same way. Nothing in the text can make the reader fail.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int kAlbumEntries = 45;
inline constexpr int kAlbumPicturesPerEntry = 8;
inline constexpr int kAlbumFirstPicture = 500;
inline constexpr int kAlbumPictureCount = 128;

struct TAlbumTable {
    // Every listed picture of each entry, in table order (seen or not).
    std::array<std::vector<int>, kAlbumEntries> pictures;
    // The warnings of the reading, one line each ("AlbumTbl.csv row 3: ...").
    std::vector<std::string> warnings;
};

// Reads the table from its text; file names the table in the warnings.
TAlbumTable ReadAlbumTable(std::string_view text, const std::string& file = "AlbumTbl.csv");

// The counting pictures of one entry: those seen, at most eight.
std::vector<int> CountingPictures(const std::vector<int>& pictures, const std::function<bool(int flag)>& seen);
