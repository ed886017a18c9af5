// The music room's and the album's pictures, in the title's look: dusky blue
// evening backgrounds with lantern glows, dark lacquer panels with an amber
// rim, cream lettering with a soft brown outline. Button strips hold three
// pictures (normal, under the pointer, selected or pressed); the album's
// page buttons hold ten (two normal, seven pointer-over steps of a growing
// glow, one selected). The album's thumbnails and "AlbumTbl.csv" follow the
// story's event pictures 500 (lanterns in the night sky), 501 (the festival
// street) and 502 (the lantern tower).
#include <cstdio>
#include <string>

#include "tools/aldata/canvas.h"
#include "tools/aldata/data_set.h"
#include "tools/aldata/menu_style.h"

namespace {

const TRgba kCream = kMenuCream;
const TRgba kInk = kMenuInk;
const TRgba kAmber = kMenuAmber;
const TRgba kLacquer = kMenuLacquer;

// Evening sky with a warm glow low on the right and a few lanterns.
TCanvas Evening(int glowX) {
    TCanvas c = MenuEvening();
    c.RadialGlow(glowX, 360, 340, Rgb(0xE08A48, 100), Rgb(0xE08A48, 0));
    for (int i = 0; i < 7; ++i) {
        const double x = 40 + i * 95, y = 20 + (i * 37) % 30;
        c.RadialGlow(x, y, 40, Rgb(0xFFB050, 90), Rgb(0xFFB050, 0));
        c.FillCircle(x, y, 7, Rgb(0xF29A3A));
    }
    return c;
}

// A lacquer panel with an amber rim.
void Panel(TCanvas& c, double x, double y, double w, double h) {
    c.FillRoundRect(x + 3, y + 4, w, h, 10, Rgb(0x000000, 90));
    c.FillRoundRect(x, y, w, h, 10, kAmber);
    c.FillRoundRect(x + 2, y + 2, w - 4, h - 4, 8, kLacquer);
}

// A strip of three square buttons holding a drawn symbol.
std::vector<uint8_t> SymbolButton(int size, const std::function<void(TCanvas&, double cx, double cy, TRgba)>& symbol) {
    TCanvas c(size, size * 3);
    for (int s = 0; s < 3; ++s) {
        const double top = s * size, r = size / 2.0;
        const TRgba fill = s == 0 ? Rgb(0x3A3048) : s == 1 ? Rgb(0xE8963A) : Rgb(0xB86A24);
        c.FillCircle(r, top + r, r - 0.5, kAmber);
        c.FillCircle(r, top + r, r - 2, fill);
        symbol(c, r, top + r, s == 0 ? kCream : Rgb(0xFFFFFF));
    }
    return c.Png(true);
}

std::vector<uint8_t> LabelButton(const char* label, int w, int h) {
    TCanvas c(w, h * 3);
    for (int s = 0; s < 3; ++s) {
        const int top = s * h;
        const TRgba fill = s == 0 ? Rgb(0x3A3048) : s == 1 ? Rgb(0xE8963A) : Rgb(0xA85E20);
        c.FillRoundRect(0, top, w, h, h / 2.0, kAmber);
        c.FillRoundRect(1, top + 1, w - 2, h - 2, h / 2.0 - 1, fill);
        c.TextCentred(w / 2, top + h / 2 + (s == 2 ? 1 : 0), label, 14, s == 0 ? kCream : Rgb(0xFFFFFF), 1, kInk);
    }
    return c.Png(true);
}

// Ten digits stacked, each w x h, cream with a brown outline.
std::vector<uint8_t> Digits(int w, int h) {
    TCanvas c(w, h * 10);
    for (int d = 0; d < 10; ++d) {
        const char text[2] = {char('0' + d), 0};
        c.TextCentred(w / 2, d * h + h / 2, text, h - 2, kCream, 1, kInk, true);
    }
    return c.Png(true);
}

// Music room: button i plays track 29, 1..17, 30; the data set has tracks
// 1 to 4 and 14.
const char* TrackName(int track) {
    switch (track) {
    case 1: return "\x93\x94\x82\xe8\x82\xcc\x97\xe9" /* 灯りの鈴 */;
    case 2: return "\x8f\xaa\x82\xcc\x83\x8f\x83\x8b\x83\x63" /* 宵のワルツ */;
    case 3: return "\x82\xb5\x82\xb8\x82\xa9\x82\xc8\x90\xec" /* しずかな川 */;
    case 4: return "\x8d\xd5\x82\xe8\x82\xcc\x91\xab\x89\xb9" /* 祭りの足音 */;
    case 14: return "\xe0\xe6\xe0\xdf\x82\xcc\x93\x94\x81\x69\x83\x5e\x83\x43\x83\x67\x83\x8b\x81\x6a" /* 琥珀の灯（タイトル） */;
    default: return "- - -";
    }
}

TCanvas SongNames() {
    TCanvas c(544, 323);
    for (int i = 0; i < 19; ++i) {
        const int track = i == 0 ? 29 : i == 18 ? 30 : i;
        const int x = i < 12 ? 0 : 284, y = 28 * (i < 12 ? i : i - 12);
        char label[64];
        std::snprintf(label, sizeof label, "%02d  %s", i + 1, TrackName(track));
        c.Text(x + 10, y + 3, label, 14, kCream, 1, kInk);
    }
    return c;
}

// The album: each event picture shrunk to thumbnail size (the wide one's
// left half, the tall one's upper half), in an amber line.
TCanvas Thumbnail(int picture) {
    const TCanvas full = StoryEventPicture(picture);
    TCanvas c = full.Crop(0, 0, 640, 480).Shrink(106, 80);
    c.FillRect(0, 0, 106, 1, kAmber);
    c.FillRect(0, 79, 106, 1, kAmber);
    c.FillRect(0, 0, 1, 80, kAmber);
    c.FillRect(105, 0, 1, 80, kAmber);
    return c;
}

TCanvas AlbumBack(int page) {
    TCanvas c = Evening(page == 2 ? 160 : 470);
    Panel(c, 24, 62, 592, 362);
    c.TextCentred(110, 34, "\x83\x41\x83\x8b\x83\x6f\x83\x80" /* アルバム */, 24, kCream, 2, kInk, true);
    c.Text(230, 432, "\x82\xe6\x82\xa2\x8c\x8b\x96\x96" /* よい結末 */, 14, kCream, 1, kInk);
    c.Text(230, 452, "\x82\xa9\x82\xc8\x82\xb5\x82\xa2\x8c\x8b\x96\x96" /* かなしい結末 */, 14, kCream, 1, kInk);
    c.Text(326, 432, "/", 14, kCream, 1, kInk);
    c.Text(326, 452, "/", 14, kCream, 1, kInk);
    return c;
}

std::vector<uint8_t> PageButton(int page) {
    constexpr int w = 68, h = 24;
    TCanvas c(w, h * 10);
    const char* const kPages[3] = {"\x88\xea" /* 一 */, "\x93\xf1" /* 二 */, "\x8e\x4f" /* 三 */};
    const char* label = kPages[page];
    for (int b = 0; b < 10; ++b) {
        const int top = b * h;
        const bool focus = b >= 2 && b <= 8, selected = b == 9;
        const TRgba fill = selected ? Rgb(0xE8963A)
                           : focus  ? Mix(Rgb(0x3A3048), Rgb(0xC8803A), (b - 1) / 7.0)
                                    : Rgb(0x3A3048);
        c.FillRoundRect(0, top, w, h, h / 2.0, kAmber);
        c.FillRoundRect(1, top + 1, w - 2, h - 2, h / 2.0 - 1, fill);
        c.TextCentred(w / 2, top + h / 2, label, 14, selected || focus ? Rgb(0xFFFFFF) : kCream, 1, kInk);
    }
    return c.Png(true);
}

std::vector<uint8_t> HoverLight() {
    TCanvas c(106, 80 * 3);
    for (int b = 0; b < 3; ++b) {
        const int top = b * 80;
        const TRgba rim = Rgb(0xFFD080, uint8_t(160 + 40 * b));
        for (int t = 0; t < 3; ++t) {
            c.FillRect(t, top + t, 106 - 2 * t, 1, rim);
            c.FillRect(t, top + 79 - t, 106 - 2 * t, 1, rim);
            c.FillRect(t, top + t, 1, 80 - 2 * t, rim);
            c.FillRect(105 - t, top + t, 1, 80 - 2 * t, rim);
        }
    }
    return c.Png(true);
}

}  // namespace

std::vector<TDataFile> MakeExtrasPictures() {
    std::vector<TDataFile> out;
    // ---- the music room ----
    TCanvas screen = Evening(470);
    Panel(screen, 36, 68, 566, 345);
    screen.TextCentred(120, 36, "\x89\xb9\x8a\x79\x8e\xba" /* 音楽室 */, 24, kCream, 2, kInk, true);
    screen.Text(410, 380, "\x8b\xc8" /* 曲 */, 14, kCream, 1, kInk);
    screen.Text(532, 380, ":", 14, kCream, 1, kInk);
    out.push_back({"MusicScreen.png", screen.Png(false)});
    out.push_back({"MusicSongName.png", SongNames().Png(true)});
    TCanvas light(280, 21);
    light.HGradient(0, 0, 280, 21, Rgb(0xF0A040, 150), Rgb(0xF0A040, 0));
    out.push_back({"MusicSelect.png", light.Png(true)});
    out.push_back({"MusicBtnBack.png", SymbolButton(24, [](TCanvas& c, double x, double y, TRgba ink) {
                       c.FillPolygon({{x + 5, y - 6}, {x + 5, y + 6}, {x - 5, y}}, ink);
                   })});
    out.push_back({"MusicBtnPlay.png", SymbolButton(24, [](TCanvas& c, double x, double y, TRgba ink) {
                       c.FillPolygon({{x - 4, y - 7}, {x - 4, y + 7}, {x + 7, y}}, ink);
                   })});
    out.push_back({"MusicBtnStop.png", SymbolButton(24, [](TCanvas& c, double x, double y, TRgba ink) {
                       c.FillRect(int(x) - 5, int(y) - 5, 10, 10, ink);
                   })});
    out.push_back({"MusicBtnNext.png", SymbolButton(24, [](TCanvas& c, double x, double y, TRgba ink) {
                       c.FillPolygon({{x - 5, y - 6}, {x - 5, y + 6}, {x + 5, y}}, ink);
                   })});
    out.push_back({"MusicBtnOneRep.png", SymbolButton(20, [](TCanvas& c, double x, double y, TRgba ink) {
                       c.TextCentred(int(x), int(y), "1", 12, ink);
                   })});
    out.push_back({"MusicBtnAllRep.png",
                   SymbolButton(20, [](TCanvas& c, double x, double y, TRgba ink) { c.Ring(x, y, 5, 1.6, ink); })});
    out.push_back({"MusicBtnExit.png", LabelButton("\x96\xdf\x82\xe9" /* 戻る */, 100, 24)});
    out.push_back({"MusicTimeNum.png", Digits(8, 14)});
    // ---- the album ----
    out.push_back({"AlbumBG1.png", AlbumBack(0).Png(false)});
    out.push_back({"AlbumBG2.png", AlbumBack(2).Png(false)});
    for (int p = 0; p < 3; ++p) out.push_back({"AlbumP" + std::to_string(p + 1) + ".png", PageButton(p)});
    out.push_back({"AlbumHikari.png", HoverLight()});
    out.push_back({"AlbumBtnExit.png", LabelButton("\x96\xdf\x82\xe9" /* 戻る */, 100, 24)});
    out.push_back({"AlbumNum.png", Digits(12, 16)});
    for (int e = 0; e < 3; ++e) {
        char name[32];
        std::snprintf(name, sizeof name, "AlbumEv%02d.bmp", e + 1);
        out.push_back({name, Thumbnail(500 + e).Bmp()});
    }
    // Entry 0: lanterns in the sky, 1: the festival street, 2: the tower.
    const std::string table =
        "entry,#,#,#,#,#,#,#,#,#\r\n"
        "#,0,500,0\r\n"
        "#,1,501,0\r\n"
        "#,2,502,0\r\n"
        "!\r\n";
    out.push_back({"AlbumTbl.csv", std::vector<uint8_t>(table.begin(), table.end())});
    return out;
}
