// The save and load menu's pictures in the title's style: the dusky evening
// behind a lacquer frame with an amber rim, a sheet of cream paper for the
// ten slot rows (their text is drawn black), the scroll track beside it.
// Button strips hold four pictures (normal, pointer over, pressed,
// disabled); the scroll thumb two (normal, pointer over).
#include "tools/aldata/canvas.h"
#include "tools/aldata/data_set.h"
#include "tools/aldata/menu_style.h"

namespace {

const TRgba kCream = kMenuCream;
const TRgba kInk = kMenuInk;
const TRgba kAmber = kMenuAmber;
const TRgba kLacquer = Rgb(0x1E1A2C, 240);  // a shade darker behind the list
const TRgba kPaper = Rgb(0xF6ECD6);

// Rows, track and buttons of the menu's layout.
constexpr int kListX = 168, kListY = 102, kListW = 282, kListH = 220;
constexpr int kTrackX = 456, kTrackY = 103, kTrackH = 213;

TCanvas Background(const char* heading) {
    TCanvas c = MenuEvening();
    c.RadialGlow(560, 420, 320, Rgb(0xE08A48, 110), Rgb(0xE08A48, 0));
    c.RadialGlow(80, 60, 140, Rgb(0xFFB050, 90), Rgb(0xFFB050, 0));
    MenuFineRain(c, 89, 61, 14, 40);
    // The frame around the list.
    c.FillRoundRect(143, 52, 358, 320, 12, Rgb(0x000000, 90));
    c.FillRoundRect(140, 48, 356, 318, 12, kAmber);
    c.FillRoundRect(142, 50, 352, 314, 10, kLacquer);
    c.TextCentred(320, 76, heading, 22, kCream, 2, kInk, true);
    // The paper the rows are written on, a faint rule under each row.
    c.FillRoundRect(kListX - 4, kListY - 2, kListW + 8, kListH + 4, 4, kPaper);
    for (int k = 1; k < 10; ++k) c.FillRect(kListX, kListY + 22 * k - 1, kListW, 1, Rgb(0xD8C4A0));
    c.FillRect(kListX + 152, kListY, 1, kListH, Rgb(0xD8C4A0));
    // The scroll track.
    c.FillRoundRect(kTrackX, kTrackY, 16, kTrackH, 6, Rgb(0x0E0A16));
    c.FillRoundRect(kTrackX + 7, kTrackY + 18, 2, kTrackH - 36, 1, Rgb(0xF0A040, 120));
    return c;
}

// A button picture of one state: 0 normal, 1 pointer over, 2 pressed, 3 disabled.
void Face(TCanvas& c, int top, int w, int h, int state) {
    const TRgba fill = state == 1   ? Rgb(0xE8963A)
                       : state == 2 ? Rgb(0xA85E20)
                       : state == 3 ? Rgb(0x3A3640)
                                    : Rgb(0x3A3048);
    c.FillRoundRect(0, top, w, h, h / 3.0, state == 3 ? Rgb(0x7A6A58) : kAmber);
    c.FillRoundRect(1, top + 1, w - 2, h - 2, h / 3.0 - 1, fill);
}

TRgba LabelInk(int state) { return state == 3 ? Rgb(0x8A8090) : state == 0 ? kCream : Rgb(0xFFFFFF); }

std::vector<uint8_t> TextButton(const char* label, int w, int h) {
    TCanvas c(w, h * 4);
    for (int s = 0; s < 4; ++s) {
        Face(c, s * h, w, h, s);
        c.TextCentred(w / 2, s * h + h / 2 + (s == 2 ? 1 : 0), label, 14, LabelInk(s), 1, kInk);
    }
    return c.Png(true);
}

std::vector<uint8_t> ArrowButton(bool up) {
    constexpr int n = 16;
    TCanvas c(n, n * 4);
    for (int s = 0; s < 4; ++s) {
        const int top = s * n;
        Face(c, top, n, n, s);
        const double d = s == 2 ? 1 : 0;
        const double tip = up ? top + 4 + d : top + 12 + d, base = up ? top + 11 + d : top + 5 + d;
        c.FillPolygon({{8, tip}, {3.5, base}, {12.5, base}}, LabelInk(s));
    }
    return c.Png(true);
}

std::vector<uint8_t> Thumb() {
    constexpr int w = 16, h = 90;
    TCanvas c(w, h * 2);
    for (int s = 0; s < 2; ++s) {
        const int top = s * h;
        c.FillRoundRect(1, top, w - 2, h, 6, kAmber);
        c.FillRoundRect(2, top + 1, w - 4, h - 2, 5, s == 0 ? Rgb(0x5A4A60) : Rgb(0xE8963A));
        for (int i = -1; i <= 1; ++i) c.FillRect(5, top + h / 2 + i * 4, 6, 1, Rgb(0xFFF0C0, 200));
    }
    return c.Png(true);
}

std::vector<uint8_t> Highlight() {
    TCanvas c(kListW, 20);
    c.HGradient(0, 0, kListW, 20, Rgb(0xF0A040, 150), Rgb(0xF0A040, 40));
    return c.Png(true);
}

}  // namespace

std::vector<TDataFile> MakeSaveMenuPictures() {
    std::vector<TDataFile> out;
    out.push_back({"SaveSaveScreen.png", Background("\x83\x5a\x81\x5b\x83\x75").Png(false)});  // セーブ
    out.push_back({"SaveLoadScreen.png", Background("\x83\x8d\x81\x5b\x83\x68").Png(false)});  // ロード
    out.push_back({"SaveSelect.png", Highlight()});
    out.push_back({"SaveScrollUp.png", ArrowButton(true)});
    out.push_back({"SaveScrollDown.png", ArrowButton(false)});
    out.push_back({"SaveScrollBar.png", Thumb()});
    out.push_back({"SaveSaveBtn.png", TextButton("\x83\x5a\x81\x5b\x83\x75", kSaveButtonW, kSaveButtonH)});  // セーブ
    out.push_back({"SaveLoadBtn.png", TextButton("\x83\x8d\x81\x5b\x83\x68", kSaveButtonW, kSaveButtonH)});  // ロード
    out.push_back({"SaveCloseBtn.png", TextButton("\x95\xc2\x82\xb6\x82\xe9", kSaveButtonW, kSaveButtonH)});  // 閉じる
    return out;
}
