// The title screen's pictures: the evening background, the nine button
// strips, the side window and the quit confirmation. They set the look the
// other menus share: warm lantern light on a dusky blue evening, cream
// lettering with a soft brown outline, rounded frames of dark lacquer with a
// thin amber rim. Button strips hold three 24-row pictures: normal, under
// the pointer (a lantern-lit band), pressed (the band darker, the label one
// pixel lower).
#include <cmath>
#include <cstdio>
#include <jpeglib.h>

#include "tools/aldata/canvas.h"
#include "tools/aldata/data_set.h"
#include "tools/aldata/menu_style.h"

namespace {

const TRgba kCream = kMenuCream;
const TRgba kInk = kMenuInk;
const TRgba kAmber = kMenuAmber;
const TRgba kLacquer = kMenuLacquer;

// Baseline-quality JPEG of the canvas (the alpha is dropped).
std::vector<uint8_t> Jpeg(const TCanvas& c, int quality) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &mem, &size);
    cinfo.image_width = JDIMENSION(c.Width());
    cinfo.image_height = JDIMENSION(c.Height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(size_t(c.Width()) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        for (int x = 0; x < c.Width(); ++x) {
            const TRgba p = c.Get(x, y);
            row[size_t(x) * 3] = p.r;
            row[size_t(x) * 3 + 1] = p.g;
            row[size_t(x) * 3 + 2] = p.b;
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<uint8_t> out(mem, mem + size);
    jpeg_destroy_compress(&cinfo);
    std::free(mem);
    return out;
}

// A paper lantern hanging from a string: a glow, the body, ribs and caps.
void Lantern(TCanvas& c, double cx, double cy, double r, double glow) {
    c.RadialGlow(cx, cy, r * glow, Rgb(0xFFB050, 120), Rgb(0xFFB050, 0));
    c.Line(cx, 0, cx, cy - r * 0.9, 1.2, Rgb(0x2A2030, 200));
    c.FillShape(int(cx - r), int(cy - r), int(cx + r) + 1, int(cy + r) + 1,
                [=](double x, double y) {
                    const double dx = (x - cx) / (r * 0.82), dy = (y - cy) / r;
                    return dx * dx + dy * dy <= 1.0;
                },
                Rgb(0xF29A3A));
    c.RadialGlow(cx - r * 0.15, cy - r * 0.1, r * 0.8, Rgb(0xFFE6A8, 220), Rgb(0xF29A3A, 0));
    for (int i = -2; i <= 2; ++i) {
        const double y = cy + i * r * 0.33;
        const double half = r * 0.82 * std::sqrt(std::max(0.0, 1.0 - (i * 0.33) * (i * 0.33)));
        c.Line(cx - half + 1, y, cx + half - 1, y, 0.8, Rgb(0xB8642A, 150));
    }
    c.FillRoundRect(cx - r * 0.35, cy - r - 3, r * 0.7, 5, 2, Rgb(0x3A2418));
    c.FillRoundRect(cx - r * 0.35, cy + r - 2, r * 0.7, 5, 2, Rgb(0x3A2418));
}

TCanvas Background() {
    TCanvas c(640, 480);
    // Evening sky: deep blue at the top to a warm dusk near the ground.
    c.VGradient(0, 0, 640, 300, Rgb(0x141C3C), Rgb(0x5A3C5A));
    c.VGradient(0, 300, 640, 180, Rgb(0x5A3C5A), Rgb(0x2A1C24));
    c.RadialGlow(470, 330, 360, Rgb(0xE08A48, 110), Rgb(0xE08A48, 0));
    // Rooftops against the sky.
    c.FillPolygon({{220, 480}, {220, 360}, {300, 320}, {380, 360}, {380, 480}}, Rgb(0x1A1420));
    c.FillPolygon({{360, 480}, {360, 340}, {470, 290}, {580, 340}, {580, 480}}, Rgb(0x161018));
    c.FillPolygon({{560, 480}, {560, 370}, {610, 345}, {660, 370}, {660, 480}}, Rgb(0x1C1622));
    for (int i = 0; i < 5; ++i) c.FillRect(395 + i * 34, 380, 14, 18, Rgb(0xF2B060, 200));
    // Fine rain.
    for (int i = 0; i < 140; ++i) {
        const double x = (i * 97) % 640, y = (i * 53) % 480, len = 10 + (i * 7) % 14;
        c.Line(x, y, x - len * 0.25, y + len, 0.7, Rgb(0xC8D4F0, 40));
    }
    Lantern(c, 330, 120, 26, 4.0);
    Lantern(c, 455, 80, 34, 4.5);
    Lantern(c, 580, 140, 24, 4.0);
    // Name of the game, lettered like the buttons.
    c.TextCentred(470, 236, "\x89\x4a\x89\xb9\x82\xc6\x93\x94\x82\xe8", 40, kCream, 2, Rgb(0x4A2A14, 200), true);
    c.TextCentred(470, 270, "Amber Lantern", 18, Rgb(0xF8D8A0), 1, Rgb(0x4A2A14, 160));
    // The dark lacquer column behind the buttons.
    c.FillRoundRect(16, 22, 190, 380, 10, Rgb(0x120E1C, 150));
    c.FillRoundRect(16, 22, 190, 2, 1, Rgb(0xF0A040, 120));
    c.FillRoundRect(16, 400, 190, 2, 1, Rgb(0xF0A040, 120));
    return c;
}

// One button picture: a band behind the label for the focus and the press.
void ButtonState(TCanvas& c, int top, int w, int h, const char* label, int px, int state) {
    if (state > 0) {
        const TRgba l = state == 1 ? Rgb(0xF0A040, 210) : Rgb(0xB86A24, 230);
        const TRgba r = state == 1 ? Rgb(0xF0A040, 0) : Rgb(0xB86A24, 0);
        TCanvas band(w, h);
        band.HGradient(0, 0, w, h, l, r);
        c.FillRoundRect(0, top + 1, w, h - 2, (h - 2) / 2.0, Rgb(0, 0));
        for (int y = 1; y < h - 1; ++y)
            for (int x = 0; x < w; ++x) c.Blend(x, top + y, band.Get(x, y));
        c.FillCircle(9, top + h / 2.0, 3.2, Rgb(0xFFF0C0));
    }
    const int dy = state == 2 ? 1 : 0;
    const TRgba ink = state == 0 ? kCream : Rgb(0xFFFFFF);
    c.Text(20, top + (h - px) / 2 + dy, label, px, ink, 1, kInk, state > 0);
}

std::vector<uint8_t> ButtonStrip(const char* label, int w, int h, int px) {
    TCanvas c(w, h * 3);
    for (int s = 0; s < 3; ++s) ButtonState(c, s * h, w, h, label, px, s);
    return c.Png(true);
}

// A small framed window: dark lacquer, an amber rim, a soft shadow.
TCanvas Frame(int w, int h) {
    TCanvas c(w, h);
    c.FillRoundRect(3, 4, w - 4, h - 4, 10, Rgb(0x000000, 90));
    c.FillRoundRect(0, 0, w - 3, h - 3, 10, kAmber);
    c.FillRoundRect(2, 2, w - 7, h - 7, 8, kLacquer);
    TCanvas shade(w, h);
    shade.VGradient(0, 0, w, h, Rgb(0x5A4060, 120), Rgb(0x1E1A2C, 0));
    for (int y = 3; y < h / 2; ++y)
        for (int x = 4; x < w - 8; ++x) c.Blend(x, y, shade.Get(x, y));
    return c;
}

std::vector<uint8_t> SmallButton(const char* label, int w, int h) {
    TCanvas c(w, h * 3);
    for (int s = 0; s < 3; ++s) {
        const int top = s * h;
        const TRgba fill = s == 0 ? Rgb(0x3A3048) : s == 1 ? Rgb(0xE8963A) : Rgb(0xA85E20);
        c.FillRoundRect(0, top, w, h, h / 2.0, Rgb(0xF0A040));
        c.FillRoundRect(1, top + 1, w - 2, h - 2, h / 2.0 - 1, fill);
        c.TextCentred(w / 2, top + h / 2 + (s == 2 ? 1 : 0), label, 14, s == 0 ? kCream : Rgb(0xFFFFFF), 1, kInk);
    }
    return c.Png(true);
}

}  // namespace

std::vector<TDataFile> MakeTitlePictures() {
    std::vector<TDataFile> out;
    out.push_back({"TitleBack.jpg", Jpeg(Background(), 92)});
    struct TLabel {
        const char* file;
        const char* text;
    };
    static const TLabel kButtons[] = {
        {"TitleStart.png", "\x82\xcd\x82\xb6\x82\xdf\x82\xa9\x82\xe7"},                        // はじめから
        {"TitleLoad.png", "\x82\xc2\x82\xc3\x82\xab\x82\xa9\x82\xe7"},                         // つづきから
        {"TitleAlbum.png", "\x83\x41\x83\x8b\x83\x6f\x83\x80"},                                // アルバム
        {"TitleMusic.png", "\x83\x7e\x83\x85\x81\x5b\x83\x57\x83\x62\x83\x4e"},                // ミュージック
        {"TitleFree.png", "\x83\x74\x83\x8a\x81\x5b\x83\x76\x83\x8c\x83\x43"},                 // フリープレイ
        {"TitleRanking.png", "\x83\x89\x83\x93\x83\x4c\x83\x93\x83\x4f"},                      // ランキング
        {"TitleInternet.png", "\x83\x6c\x83\x62\x83\x67\x83\x89\x83\x93\x83\x4c\x83\x93\x83\x4f"},  // ネットランキング
        {"TitleOption.png", "\x83\x49\x83\x76\x83\x56\x83\x87\x83\x93"},                       // オプション
        {"TitleQuit.png", "\x8f\x49\x97\xb9"},                                                 // 終了
    };
    for (const TLabel& b : kButtons) out.push_back({b.file, ButtonStrip(b.text, kTitleButtonW, kTitleButtonH, 16)});
    out.push_back({"TitleDacapo.png", ButtonStrip("\x83\x5f\x81\x45\x83\x4a\x81\x5b\x83\x7c", 98, 24, 16)});
    out.push_back({"TitleAlfine.png",
                   ButtonStrip("\x83\x41\x83\x8b\x81\x45\x83\x74\x83\x42\x81\x5b\x83\x6c", 110, 24, 16)});
    TCanvas side = Frame(188, 108);
    side.TextCentred(94, 16, "\x93\xf1\x93\x78\x96\xda\x82\xcc\x95\xa8\x8c\xea", 13, Rgb(0xF8D8A0));  // 二度目の物語
    out.push_back({"TitleSidewind.png", side.Png(true)});
    TCanvas exitFrame = Frame(208, 108);
    exitFrame.TextCentred(104, 32,
                          "\x83\x51\x81\x5b\x83\x80\x82\xf0\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x82\xa9\x81\x48",
                          16, kCream, 1, kInk);  // ゲームを終了しますか？
    out.push_back({"ExitFrame.png", exitFrame.Png(true)});
    out.push_back({"ExitYes.png", SmallButton("\x82\xcd\x82\xa2", 46, 22)});         // はい
    out.push_back({"ExitNo.png", SmallButton("\x82\xa2\x82\xa2\x82\xa6", 46, 22)});  // いいえ
    return out;
}
