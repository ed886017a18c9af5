// The stage's three animation tables, read once when the stage is made:
//   "BGAnime.csv" (background pack): picture number, variant letter "a".."d",
//                 frame count, frame duration in frame updates;
//   "EyeAnime.csv", "FeaAnime.csv" (character pack): character number and
//                 the x, y of its eye or feature overlay in its picture.
// The files are marker-driven CSV tables (TNxCsvRead). A table that cannot be
// opened or has no data row is empty. A row whose numbers are missing, not
// numbers or out of range is left out and named in the error log with its
// file and data row ("BGAnime.csv row 3: frame count 0 out of range"); when
// two rows name the same key the first one counts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TFileMan;

struct TBGATable {
    int32_t Number = 0;     // picture number 0..999
    uint8_t Variant = 255;  // 0..3 for "a".."d", 255 none
    int32_t Frames = 1;     // 1..kMaxAnimeFrames
    int32_t Duration = 1;   // frame updates per frame, 1..kMaxAnimeDuration
};

struct TEyeTable {
    int32_t Number = 0;  // character number 0..999
    int32_t X = 0;       // overlay position in the character picture
    int32_t Y = 0;
};
using TFeaTable = TEyeTable;

// Bounds of a sane row. A background of more frames would not fit a
// reasonable picture (640 x 480 per frame).
constexpr int kMaxAnimeFrames = 16;
constexpr int kMaxAnimeDuration = 3000;
constexpr int kMaxOverlayPos = 2048;

constexpr char kBGAnimeFile[] = "BGAnime.csv";
constexpr char kEyeAnimeFile[] = "EyeAnime.csv";
constexpr char kFeaAnimeFile[] = "FeaAnime.csv";

// Parsers of a table's text; `file` names it in warnings (written to the
// error log).
std::vector<TBGATable> ParseBGAnimeTable(std::string_view text, std::string_view file = kBGAnimeFile);
std::vector<TEyeTable> ParseOverlayTable(std::string_view text, std::string_view file);

class TStageTables {
public:
    // Reads "BGAnime.csv" from the background manager and the two overlay
    // tables from the character manager; missing files give empty tables.
    void Load(TFileMan& backgrounds, TFileMan& characters);
    void Clear();

    std::vector<TBGATable> Anime;
    std::vector<TEyeTable> Eye;
    std::vector<TFeaTable> Feature;

    const TBGATable* FindAnime(int number, int variant) const;
    const TEyeTable* FindEye(int number) const;
    const TFeaTable* FindFeature(int number) const;
};
