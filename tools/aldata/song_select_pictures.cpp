// The song select's pictures in the title's style: the evening background
// with a lacquer stage for the song, the amber frame laid over the song's
// title picture, and the four button strips; and each song's own title and
// information pictures ("songtitle.png", "songdata.png").
#include <string>

#include "tools/aldata/canvas.h"
#include "tools/aldata/data_set.h"
#include "tools/aldata/menu_style.h"

namespace {

const TRgba kCream = kMenuCream;
const TRgba kInk = kMenuInk;
const TRgba kAmber = kMenuAmber;
const TRgba kLacquer = kMenuLacquer;

TCanvas Background() {
    TCanvas c = MenuEvening(320);
    c.RadialGlow(320, 130, 330, Rgb(0xE08A48, 90), Rgb(0xE08A48, 0));
    MenuFineRain(c, 89, 61, 12, 36);
    // Lacquer boards behind the title and the information.
    c.FillRoundRect(128, 34, 384, 168, 12, Rgb(0x120E1C, 170));
    c.FillRoundRect(181, 208, 278, 207, 12, Rgb(0x120E1C, 170));
    c.FillRoundRect(181, 208, 278, 2, 1, Rgb(0xF0A040, 120));
    c.TextCentred(320, 16, "\x83\x74\x83\x8a\x81\x5b\x83\x76\x83\x8c\x83\x43", 18, kCream, 1, kInk,
                  true);  // フリープレイ
    return c;
}

// The frame over the title: an amber rim with lantern corners, open inside.
TCanvas TitleFrame() {
    TCanvas c(360, 148);
    c.FillRoundRect(0, 0, 360, 148, 12, kAmber);
    c.FillRoundRect(3, 3, 354, 142, 10, Rgb(0x2A1C10));
    TCanvas inner(360, 148);
    inner.FillRoundRect(6, 6, 348, 136, 8, Rgb(0xFFFFFF));
    for (int y = 0; y < 148; ++y)
        for (int x = 0; x < 360; ++x)
            if (inner.Get(x, y).a > 0) {
                TRgba p = c.Get(x, y);
                p.a = uint8_t(255 - inner.Get(x, y).a);
                c.Set(x, y, p);
            }
    const double corners[4][2] = {{10, 10}, {350, 10}, {10, 138}, {350, 138}};
    for (const auto& p : corners) c.FillCircle(p[0], p[1], 5, Rgb(0xFFD890));
    return c;
}

// A strip of n pictures: 0 normal, 1 pressed (also disabled), the rest
// lantern-lit ever brighter for the pointer-over animation.
std::vector<uint8_t> Strip(const char* label, int w, int h, int n) {
    TCanvas c(w, h * n);
    for (int s = 0; s < n; ++s) {
        const int top = s * h;
        const bool pressed = s == 1;
        const int glow = s >= 2 ? s - 1 : 0;
        const TRgba fill = pressed ? Rgb(0xA85E20)
                           : glow  ? Mix(Rgb(0xC8782C), Rgb(0xF6B050), glow / double(n - 2))
                                   : Rgb(0x3A3048);
        c.FillRoundRect(0, top, w, h, h / 2.0, kAmber);
        c.FillRoundRect(2, top + 2, w - 4, h - 4, h / 2.0 - 2, fill);
        c.TextCentred(w / 2, top + h / 2 + (pressed ? 1 : 0), label, 16, glow || pressed ? Rgb(0xFFFFFF) : kCream, 1,
                      kInk, glow > 0);
    }
    return c.Png(true);
}

}  // namespace

std::vector<TDataFile> MakeSongSelectPictures() {
    std::vector<TDataFile> out;
    out.push_back({"SSelBG.png", Background().Png(false)});
    out.push_back({"SSelFrame.png", TitleFrame().Png(true)});
    out.push_back({"SSelBtnBack.png", Strip("\x81\x83 \x82\xdc\x82\xa6", 100, 32, 6)});  // ＜ まえ
    out.push_back({"SSelBtnNext.png", Strip("\x82\xc2\x82\xac \x81\x84", 100, 32, 6)});  // つぎ ＞
    out.push_back({"SSelBtnPlay.png", Strip("\x89\x89\x91\x74", 98, 36, 6)});            // 演奏
    out.push_back({"SSelBtnExit.png", Strip("\x96\xdf\x82\xe9", 64, 24, 4)});            // 戻る
    return out;
}

std::vector<TDataFile> MakeSongSelectCards(int song, const char* japanese, const char* english, int tempo, int bars) {
    static const uint32_t kTint[] = {0x3A5A8C, 0x7A4A6A, 0x4A7A5A};
    const uint32_t tint = kTint[song % 3];
    TCanvas title(360, 148);
    title.VGradient(0, 0, 360, 148, Rgb(tint), Rgb(0x1E1A2C));
    title.RadialGlow(300, 40, 120, Rgb(0xFFB050, 110), Rgb(0xFFB050, 0));
    title.TextCentred(180, 66, japanese, 30, kCream, 2, Rgb(0x4A2A14, 200), true);
    title.TextCentred(180, 106, english, 16, Rgb(0xF8D8A0), 1, Rgb(0x4A2A14, 160));
    TCanvas info(254, 187);
    info.FillRoundRect(0, 0, 254, 187, 10, kAmber);
    info.FillRoundRect(2, 2, 250, 183, 8, kLacquer);
    const std::string lines[] = {"Song " + std::to_string(song + 1), "Tempo " + std::to_string(tempo),
                                 "Bars " + std::to_string(bars)};
    for (int i = 0; i < 3; ++i) info.Text(20, 24 + i * 40, lines[i], 18, kCream, 1, kInk);
    return {{"songtitle.png", title.Png(false)}, {"songdata.png", info.Png(true)}};
}
