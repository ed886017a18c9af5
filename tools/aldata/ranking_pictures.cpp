// The pictures of the name entry and the song ranking, in the title's look:
// a dusky evening behind dark lacquer panels with an amber rim, cream
// lettering with a soft brown outline. Both menus draw names and scores
// with a glyph strip of the ranking alphabet (17 x 34 cells, one under the
// other; the digits 0-9 from glyph 33 on).
#include <string>

#include "menus/ranking_name.h"
#include "tools/aldata/canvas.h"
#include "tools/aldata/data_set.h"
#include "tools/aldata/menu_style.h"

namespace {

const TRgba kCream = kMenuCream;
const TRgba kInk = kMenuInk;
const TRgba kAmber = kMenuAmber;
const TRgba kLacquer = kMenuLacquer;

TCanvas Evening() {
    TCanvas c = MenuEvening();
    c.RadialGlow(560, 60, 300, Rgb(0xE08A48, 90), Rgb(0xE08A48, 0));
    MenuFineRain(c, 97, 53, 14, 36);
    return c;
}

// The alphabet strip: each glyph centred in its cell.
std::vector<uint8_t> AlphabetStrip(TRgba colour) {
    TCanvas c(kGlyphW, kGlyphH * int(kRankingAlphabet.size()));
    for (size_t i = 0; i < kRankingAlphabet.size(); ++i)
        c.TextCentred(kGlyphW / 2, int(i) * kGlyphH + kGlyphH / 2, std::string(1, kRankingAlphabet[i]), 22, colour, 1,
                      kInk, true);
    return c.Png(true);
}

// A button strip of `states` pictures: 0 normal, then in order the ones
// listed (1 pointer over, 2 selected or pressed, 3 disabled).
std::vector<uint8_t> Buttons(const char* label, int w, int h, const int* looks, int states) {
    TCanvas c(w, h * states);
    for (int s = 0; s < states; ++s) {
        const int top = s * h, look = looks[s];
        const TRgba fill = look == 0   ? Rgb(0x3A3048)
                           : look == 1 ? Rgb(0xE8963A)
                           : look == 2 ? Rgb(0xA85E20)
                                       : Rgb(0x2A2630);
        c.FillRoundRect(0, top, w, h, h / 2.0, look == 3 ? Rgb(0x6A5A48) : kAmber);
        c.FillRoundRect(1, top + 1, w - 2, h - 2, h / 2.0 - 1, fill);
        const TRgba ink = look == 3 ? Rgb(0x8A8090) : look == 0 ? kCream : Rgb(0xFFFFFF);
        c.TextCentred(w / 2, top + h / 2 + (look == 2 ? 1 : 0), label, h - 8, ink, 1, kInk);
    }
    return c.Png(true);
}

std::vector<uint8_t> NameBack() {
    TCanvas c = Evening();
    c.TextCentred(320, 34, "\x83\x6c\x81\x5b\x83\x80\x93\xfc\x97\xcd", 26, kCream, 2, Rgb(0x4A2A14, 200),
                  true);  // ネーム入力
    MenuPlate(c, 190, 59, 420, 320, 10);
    for (int k = 0; k < 48; ++k) {
        const int x = 200 + 50 * (k % 8), y = 69 + 50 * (k / 8);
        c.FillRoundRect(x + 4, y + 4, 42, 42, 8, Rgb(0x3A3048));
        c.FillRoundRect(x + 4, y + 4, 42, 2, 1, Rgb(0xF0A040, 120));
        std::string label;
        if (k < 45) label = std::string(1, kRankingAlphabet[k]);
        const char* word = k == 45 ? "SP" : k == 46 ? "BS" : k == 47 ? "END" : nullptr;
        if (word)
            c.TextCentred(x + 25, y + 25, word, 14, kCream, 1, kInk, true);
        else
            c.TextCentred(x + 25, y + 25, label, 24, kCream, 1, kInk, true);
    }
    // The score and the name places.
    c.TextCentred(90, 423, "SCORE", 18, Rgb(0xF8D8A0), 1, kInk, true);
    MenuPlate(c, 138, 400, 165, 46, 8);
    c.TextCentred(400, 423, "NAME", 18, Rgb(0xF8D8A0), 1, kInk, true);
    MenuPlate(c, 473, 400, 80, 46, 8);
    return c.Bmp();
}

// The selection frame: three glowing pictures of an amber ring (the normal
// animation) and one bright one.
std::vector<uint8_t> NameFrame() {
    TCanvas c(50, 200);
    for (int s = 0; s < 4; ++s) {
        const int top = 50 * s;
        const uint8_t glow = s == 3 ? 255 : uint8_t(150 + 40 * s);
        c.FillRoundRect(1, top + 1, 48, 48, 9, Rgb(0xFFD080, glow));
        c.FillRoundRect(4, top + 4, 42, 42, 7, Rgb(0, 0));
        for (int y = 4; y < 46; ++y)
            for (int x = 4; x < 46; ++x) c.Set(x, top + y, Rgb(0, 0));
        c.FillRoundRect(4, top + 4, 42, 42, 7, Rgb(0xF0A040, 40));
    }
    return c.Png(true);
}

// A small lantern feather beside the name, swaying in two pictures.
std::vector<uint8_t> NameHane() {
    TCanvas c(24, 68);
    for (int s = 0; s < 2; ++s) {
        const double top = 34 * s, lean = s ? 3 : -3;
        c.Line(12, top + 30, 12 + lean, top + 6, 2.5, Rgb(0xF0A040));
        c.FillCircle(12 + lean, top + 8, 5, Rgb(0xFFE6A8, 220));
    }
    return c.Png(true);
}

std::vector<uint8_t> RankBack() {
    TCanvas c = Evening();
    c.TextCentred(150, 36, "\x83\x89\x83\x93\x83\x4c\x83\x93\x83\x4f", 28, kCream, 2, Rgb(0x4A2A14, 200),
                  true);  // ランキング
    MenuPlate(c, 60, 64, 520, 386, 12);
    // The page places: current / count.
    c.TextCentred(519, 80, "/", 16, kCream, 1, kInk);
    return c.Png(false);
}

std::vector<uint8_t> RankBase() {
    TCanvas c(416, 34);
    c.FillRoundRect(0, 0, 416, 34, 6, Rgb(0x2E2838, 220));
    c.FillRoundRect(0, 33, 416, 1, 0.5, Rgb(0xF0A040, 140));
    return c.Png(true);
}

std::vector<uint8_t> RankNum() {
    TCanvas c(8, 160);
    for (int d = 0; d < 10; ++d) c.TextCentred(4, 16 * d + 8, std::string(1, char('0' + d)), 14, kCream, 0, {}, true);
    return c.Png(true);
}

}  // namespace

std::vector<uint8_t> MakeSongNamePicture(const char* japanese) {
    TCanvas c(172, 32);
    c.Text(6, 6, japanese, 18, kCream, 1, kInk, true);
    return c.Png(true);
}

std::vector<TDataFile> MakeRankingPictures() {
    std::vector<TDataFile> out;
    out.push_back({"NameBack.bmp", NameBack()});
    out.push_back({"NameFrame.png", NameFrame()});
    out.push_back({"NameHane.png", NameHane()});
    out.push_back({"NameAlphabet.png", AlphabetStrip(kCream)});
    out.push_back({"RankBGRanking.png", RankBack()});
    out.push_back({"RankAlphabet.png", AlphabetStrip(Rgb(0xFFE6A8))});
    out.push_back({"RankBase.png", RankBase()});
    out.push_back({"RankNum.png", RankNum()});
    static const int kLevel[] = {0, 1, 2, 3};  // normal, over, selected, disabled
    out.push_back({"RankBtnEasy.png", Buttons("EASY", 66, 22, kLevel, 4)});
    out.push_back({"RankBtnNormal.png", Buttons("NORMAL", 66, 22, kLevel, 4)});
    out.push_back({"RankBtnHard.png", Buttons("HARD", 66, 22, kLevel, 4)});
    static const int kPage[] = {0, 1, 2, 3};  // normal, over, pressed, disabled
    out.push_back({"RankBtnBack.png", Buttons("<", 20, 20, kPage, 4)});
    out.push_back({"RankBtnNext.png", Buttons(">", 20, 20, kPage, 4)});
    static const int kExit[] = {0, 1, 2};
    out.push_back({"RankBtnExit.png", Buttons("\x96\xdf\x82\xe9", 90, 28, kExit, 3)});  // 戻る
    return out;
}
