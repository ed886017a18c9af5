// The pictures of the internet ranking, in the title's look: the evening sky
// with a lantern glow and fine rain, dark lacquer plates with an amber rim,
// cream lettering with a soft brown outline. Two backgrounds (the song list
// in two columns, the ranking with its column heads), the buttons as strips
// of normal, pointer-over, pressed and disabled pictures, the message window
// with its input frame, caret and OK button, and the hovered row's cursor
// and note.
#include <cmath>
#include <string>

#include "platform/sjis_text.h"
#include "tools/aldata/canvas.h"
#include "tools/aldata/data_set.h"
#include "tools/aldata/menu_style.h"

namespace {

const TRgba kOutline = Rgb(0x4A2A14, 200);

std::string S(const char* utf8) { return NxUtf8ToSjis(utf8); }

TCanvas Evening() {
    TCanvas c = MenuEvening();
    c.RadialGlow(90, 50, 280, Rgb(0xE08A48, 100), Rgb(0xE08A48, 0));
    MenuFineRain(c, 89, 61, 14, 34);
    return c;
}

// Heading, page places and the plate both backgrounds share.
TCanvas Back() {
    TCanvas c = Evening();
    c.TextCentred(200, 34, S("インターネットランキング"), 26, kMenuCream, 2, kOutline, true);
    MenuPlate(c, 24, 64, 592, 406, 12);
    c.TextCentred(521, 78, "/", 14, kMenuCream, 1, kMenuInk);
    return c;
}

std::vector<uint8_t> SongListBack() {
    TCanvas c = Back();
    c.TextCentred(160, 80, S("曲を選んで下さい"), 14, Rgb(0xF8D8A0), 1, kMenuInk, true);
    // Two columns of ten rows, each row a faint slot under its title.
    for (int i = 0; i < 20; ++i) {
        const int x = i < 10 ? 36 : 331, y = 103 + 33 * (i % 10);
        c.FillRoundRect(x, y, 244, 28, 6, Rgb(0x2E2838, 170));
        c.FillRoundRect(x + 8, y + 26, 228, 1, 0.5, Rgb(0xF0A040, 90));
    }
    return c.Png(false);
}

std::vector<uint8_t> RankingBack() {
    TCanvas c = Back();
    // The chosen song's title sits on its own band.
    c.FillRoundRect(199, 95, 232, 18, 8, Rgb(0x2E2838, 200));
    c.Text(70, 112, S("順位"), 12, Rgb(0xF8D8A0), 1, kMenuInk, true);
    c.Text(170, 112, S("スコア"), 12, Rgb(0xF8D8A0), 1, kMenuInk, true);
    c.Text(330, 112, S("名前"), 12, Rgb(0xF8D8A0), 1, kMenuInk, true);
    for (int i = 0; i < 10; ++i) {
        const int y = 127 + 30 * i;
        c.FillRoundRect(60, y, 520, 25, 5, Rgb(0x2E2838, i % 2 ? 150 : 200));
        c.FillRoundRect(64, y + 24, 512, 1, 0.5, Rgb(0xF0A040, 80));
    }
    return c.Png(false);
}

// A strip of `states` pictures of one button: 0 normal, 1 pointer over,
// 2 pressed, 3 disabled.
std::vector<uint8_t> Button(const std::string& label, int w, int h, int states, int px) {
    TCanvas c(w, h * states);
    for (int s = 0; s < states; ++s) {
        const int top = s * h;
        const TRgba fill = s == 0 ? Rgb(0x3A3048) : s == 1 ? Rgb(0xE8963A) : s == 2 ? Rgb(0xA85E20) : Rgb(0x2A2630);
        c.FillRoundRect(0, top, w, h, h / 2.0, s == 3 ? Rgb(0x6A5A48) : kMenuAmber);
        c.FillRoundRect(1, top + 1, w - 2, h - 2, h / 2.0 - 1, fill);
        const TRgba ink = s == 3 ? Rgb(0x8A8090) : s == 0 ? kMenuCream : Rgb(0xFFFFFF);
        c.TextCentred(w / 2, top + h / 2 + (s == 2 ? 1 : 0), label, px, ink, 1, kMenuInk, true);
    }
    return c.Png(true);
}

std::vector<uint8_t> YourPoints() {
    TCanvas c(108, 24);
    c.FillRoundRect(0, 0, 108, 24, 12, Rgb(0x2E2838, 220));
    c.TextCentred(54, 12, S("自己ベスト"), 14, Rgb(0xF8D8A0), 1, kMenuInk, true);
    return c.Png(true);
}

// The hovered row: a warm band with an amber edge, drawn under the title.
std::vector<uint8_t> Cursor() {
    TCanvas c(244, 28);
    c.FillRoundRect(0, 0, 244, 28, 6, Rgb(0xF0A040, 200));
    c.FillRoundRect(1.5, 1.5, 241, 25, 5, Rgb(0x6A4026, 210));
    c.HGradient(3, 3, 238, 22, Rgb(0xE8963A, 90), Rgb(0xE8963A, 0));
    return c.Png(true);
}

// Nine pictures of a small lantern-lit note that bobs and glows.
std::vector<uint8_t> Note() {
    TCanvas c(16, 180);
    for (int f = 0; f < 9; ++f) {
        const double top = 20.0 * f, bob = 2.0 * std::sin(f * 2 * 3.14159265358979 / 9);
        const uint8_t glow = uint8_t(140 + 12 * f);
        c.FillCircle(8, top + 10 + bob, 7, Rgb(0xFFD080, uint8_t(glow / 4)));
        c.FillCircle(6, top + 14 + bob, 3.2, Rgb(0xFFE6A8, glow));
        c.Line(9, top + 14 + bob, 9, top + 4 + bob, 1.6, Rgb(0xFFE6A8, glow));
        c.Line(9, top + 4 + bob, 13, top + 7 + bob, 1.6, Rgb(0xFFE6A8, glow));
    }
    return c.Png(true);
}

std::vector<uint8_t> MessageWindow() {
    TCanvas c(250, 150);
    c.FillRoundRect(2, 3, 246, 145, 10, Rgb(0x000000, 90));
    c.FillRoundRect(0, 0, 246, 145, 10, kMenuAmber);
    c.FillRoundRect(1.5, 1.5, 243, 142, 9, Rgb(0x1E1A2C, 245));
    c.HGradient(12, 6, 222, 2, Rgb(0xF0A040, 0), Rgb(0xF0A040, 160));
    c.FillCircle(18, 20, 5, Rgb(0xFFD080, 200));
    c.FillCircle(18, 20, 9, Rgb(0xFFD080, 50));
    return c.Png(true);
}

// The inset behind the ID and password lines (y 72 and 88 in the window).
std::vector<uint8_t> InputFrame() {
    TCanvas c(192, 34);
    c.FillRoundRect(0, 0, 192, 34, 4, Rgb(0xF0A040, 150));
    c.FillRoundRect(1, 1, 190, 32, 3, Rgb(0x0E0C16, 240));
    c.FillRect(4, 17, 184, 1, Rgb(0xF0A040, 60));
    return c.Png(true);
}

// Two pictures: the lit caret and nothing (it blinks).
std::vector<uint8_t> Caret() {
    TCanvas c(2, 24);
    c.FillRect(0, 0, 2, 12, kMenuCream);
    return c.Png(true);
}

}  // namespace

std::vector<TDataFile> MakeNetRankPictures() {
    std::vector<TDataFile> out;
    out.push_back({"RankBGNetSel.png", SongListBack()});
    out.push_back({"RankBGNetRank.png", RankingBack()});
    out.push_back({"RankBtnSongsel.png", Button(S("曲選択"), 110, 22, 4, 14)});
    out.push_back({"RankBtnUpload.png", Button(S("アップロード"), 130, 28, 4, 16)});
    out.push_back({"RankYourPoints.png", YourPoints()});
    out.push_back({"RankCursor.png", Cursor()});
    out.push_back({"RankNote.png", Note()});
    out.push_back({"RankMesWindow.png", MessageWindow()});
    out.push_back({"RankInputFrame.png", InputFrame()});
    out.push_back({"RankCaret.png", Caret()});
    out.push_back({"RankBtnOK.png", Button("OK", 60, 24, 3, 16)});
    return out;
}
