/*
 * Reads the three stage animation tables from CSV text in two archive managers, keeping only rows
 * whose cells are whole decimal integers within their bounds and whose key has not been seen yet.
 * Number checks each cell and Warn writes every rejection to the error log with its file and
 * 1-based row. The two parse functions build the row vectors. TStageTables::Load fills Anime, Eye
 * and Feature from them, and the Find methods search those vectors linearly.
 */
#include "adventure/stage_tables.h"

#include <charconv>
#include <set>

#include "engine/archive/file_man.h"
#include "engine/util/csv_read.h"
#include "persist/error_log.h"

namespace {

// The row is written as given; callers pass the 0-based CSV row plus one.
void Warn(std::string_view file, int row, const std::string& what) {
    ErrLog().AddErrorLine(std::string(file) + " row " + std::to_string(row) + ": " + what);
}

// Only spaces and tabs are removed, so a cell holding other whitespace fails the later number
// check.
std::string_view Trim(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
}

// A whole cell as a decimal integer within [lo, hi]; false (with a warning)
// otherwise.
bool Number(const TNxCsvRead& csv, int x, int y, int lo, int hi, const char* what, std::string_view file,
            int32_t& out) {
    const std::string text = csv.GetAnsiString(x, y);
    std::string_view t = Trim(text);
    // A leading '+' is dropped because std::from_chars accepts '-' but not '+', so "+12" reads as
    // 12.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    // Reading into int64_t means a value beyond the int32_t range gets the out-of-range warning
    // instead of being cut, as long as it fits 64 bits.
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The whole trimmed cell must be used up: "12a" stops at 'a' and is rejected, and the quoted
    // text is cut to 32 characters.
    if (t.empty() || ec != std::errc() || end != t.data() + t.size()) {
        Warn(file, y + 1, std::string(what) + " \"" + std::string(Trim(text).substr(0, 32)) + "\" is not a number");
        return false;
    }
    if (v < lo || v > hi) {
        Warn(file, y + 1, std::string(what) + " " + std::to_string(v) + " out of range");
        return false;
    }
    out = int32_t(v);
    return true;
}

TStream* OpenQuiet(TFileMan& fm, const char* name) {
    if (!fm.Ready() || !fm.FileIsExist(name)) return nullptr;
    return fm.Open(name);
}

std::string ReadAll(TFileMan& fm, const char* name) {
    TStream* s = OpenQuiet(fm, name);
    if (!s) return {};
    std::string text;
    const int64_t size = s->Size();
    // Only streams with 1 to 2^26 bytes are read, after seeking to the start; a short read empties
    // the text, which the parsers then treat as a table without rows.
    if (size > 0 && size < (int64_t(1) << 26) && s->Seek(0, soBeginning) == 0) {
        text.resize(size_t(size));
        if (s->Read(text.data(), size) != size) text.clear();
    }
    fm.Close(s);
    return text;
}

}  // namespace

std::vector<TBGATable> ParseBGAnimeTable(std::string_view text, std::string_view file) {
    std::vector<TBGATable> out;
    // The variant is 0..3 or 255, so the packed key is unique for each pair: picture 12, variant
    // "b" gives 12 * 256 + 1 = 3073.
    std::set<int> seen;  // number * 256 + variant
    TNxCsvRead csv;
    if (!csv.ReadText(text)) return out;
    for (int y = 0; y < csv.GetSizeY(); ++y) {
        TBGATable r;
        if (!Number(csv, 0, y, 0, 999, "picture number", file, r.Number)) continue;
        const std::string v = std::string(Trim(csv.GetAnsiString(1, y)));
        // ORing with 0x20 lowercases an ASCII letter, so "B" and "b" both give variant 1; an empty
        // or unknown cell gives 255 and the row is still kept.
        const char c = v.empty() ? '\0' : char(v[0] | 0x20);
        r.Variant = c >= 'a' && c <= 'd' ? uint8_t(c - 'a') : uint8_t(255);
        if (!Number(csv, 2, y, 1, kMaxAnimeFrames, "frame count", file, r.Frames)) continue;
        if (!Number(csv, 3, y, 1, kMaxAnimeDuration, "frame duration", file, r.Duration)) continue;
        // The key is recorded only after all cells pass, so an invalid row does not block a later
        // valid row with the same key.
        if (!seen.insert(r.Number * 256 + r.Variant).second) {
            Warn(file, y + 1, "picture " + std::to_string(r.Number) + " listed again");
            continue;
        }
        out.push_back(r);
    }
    return out;
}

std::vector<TEyeTable> ParseOverlayTable(std::string_view text, std::string_view file) {
    std::vector<TEyeTable> out;
    std::set<int> seen;
    TNxCsvRead csv;
    if (!csv.ReadText(text)) return out;
    for (int y = 0; y < csv.GetSizeY(); ++y) {
        TEyeTable r;
        // Short-circuiting stops at the first bad cell, so a row produces at most one warning.
        if (!Number(csv, 0, y, 0, 999, "character number", file, r.Number) ||
            !Number(csv, 1, y, 0, kMaxOverlayPos, "x", file, r.X) ||
            !Number(csv, 2, y, 0, kMaxOverlayPos, "y", file, r.Y))
            continue;
        if (!seen.insert(r.Number).second) {
            Warn(file, y + 1, "character " + std::to_string(r.Number) + " listed again");
            continue;
        }
        out.push_back(r);
    }
    return out;
}

void TStageTables::Load(TFileMan& backgrounds, TFileMan& characters) {
    // Each vector is replaced whole; a missing or unreadable file gives empty text and so an empty
    // table.
    Anime = ParseBGAnimeTable(ReadAll(backgrounds, kBGAnimeFile), kBGAnimeFile);
    Eye = ParseOverlayTable(ReadAll(characters, kEyeAnimeFile), kEyeAnimeFile);
    Feature = ParseOverlayTable(ReadAll(characters, kFeaAnimeFile), kFeaAnimeFile);
}

void TStageTables::Clear() {
    Anime.clear();
    Eye.clear();
    Feature.clear();
}

// Parsing has removed duplicate keys, so at most one row can match; variant 255 matches only rows
// without a letter.
const TBGATable* TStageTables::FindAnime(int number, int variant) const {
    for (const TBGATable& r : Anime)
        if (r.Number == number && r.Variant == variant) return &r;
    return nullptr;
}

const TEyeTable* TStageTables::FindEye(int number) const {
    for (const TEyeTable& r : Eye)
        if (r.Number == number) return &r;
    return nullptr;
}

const TFeaTable* TStageTables::FindFeature(int number) const {
    for (const TFeaTable& r : Feature)
        if (r.Number == number) return &r;
    return nullptr;
}
