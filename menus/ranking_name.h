// Ranking names: up to four characters of the ranking alphabet, drawn with
// the glyphs of a picture strip shared by the song ranking and the name
// entry. Glyph i of the alphabet is the 17 x 34 cell at y = 34 * i of the
// strip; any other character (space included) draws nothing but keeps its
// place.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class TFileMan;
class TNxAlpha;
class TNxRGBBits;
class TNxRGBPanel;

inline constexpr int kGlyphW = 17;
inline constexpr int kGlyphH = 34;
inline constexpr int kRankingNameLength = 4;
// The glyph order of the strips: A-Z - # . : / ! ? 0-9 * +
inline constexpr std::string_view kRankingAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ-#.:/!?0123456789*+";
static_assert(kRankingAlphabet.size() == 45);
// The glyph of the digit 0 (the digits follow in order).
inline constexpr int kDigitGlyph0 = 33;

// The glyph index of a character, -1 when it has none.
int RankingGlyph(char c);

class TRankingName {
public:
    TRankingName();
    ~TRankingName();

    // Loads a glyph strip (replacing the previous one); a strip without an
    // alpha channel is drawn opaque.
    bool Load(const std::string& file, TFileMan& fm, std::string* cause = nullptr);
    // Takes a strip made elsewhere (alpha may be null: opaque).
    void SetStrip(std::unique_ptr<TNxRGBBits> bits, std::unique_ptr<TNxAlpha> alpha);
    bool Loaded() const { return FBits != nullptr; }
    void Clear();

    // The 17 x 340 column of the digit glyphs 0-9 as a picture and alpha
    // plane of their own, for number panels. False without a strip.
    bool CutDigits(std::unique_ptr<TNxRGBBits>& bits, std::unique_ptr<TNxAlpha>& alpha) const;

    // Draws text into a panel that has a picture and an alpha plane and is
    // at most 34 pixels high: the panel becomes 17 pixels wide a character,
    // its picture and alpha are cleared, and each character up to the first
    // double-byte one (or until the picture is full) gets its glyph.
    // False when the panel does not qualify or there is no strip.
    bool Draw(TNxRGBPanel& panel, std::string_view text) const;

private:
    std::unique_ptr<TNxRGBBits> FBits;
    std::unique_ptr<TNxAlpha> FAlpha;
};
