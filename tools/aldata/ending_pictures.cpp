// The ending's pictures: the night sky the character flies over (eight
// frames of twinkling stars and drifting sky lanterns that wrap around
// sideways, since the sky scrolls), the character herself with her lantern
// (a sheet of 3 poses x 4 flutter steps), her shots and bombs, the eighteen
// credit pages (alpha planes of white lettering with a faint halo: our own
// credits) and the closing logo in the title's look.
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "adventure/effect_assets.h"
#include "tools/aldata/canvas.h"
#include "tools/aldata/data_set.h"
#include "tools/aldata/menu_style.h"

namespace {

constexpr int kW = 640, kH = 480;
constexpr int kSkyFrames = 8;
constexpr int kCelW = 64, kCelH = 48;
constexpr int kPages = 18;
constexpr double kPi = 3.14159265358979323846;

// A fixed sequence of numbers for placing stars (the same every build).
struct TScatter {
    uint32_t s;
    double Next() {
        s = s * 1664525u + 1013904223u;
        return double(s >> 8) / double(1u << 24);
    }
};

// A glow or shape near the left or right edge is drawn twice, so the sky
// joins up when it wraps around.
template <class F>
void Wrapped(double x, double reach, F draw) {
    draw(x);
    if (x - reach < 0) draw(x + kW);
    if (x + reach > kW) draw(x - kW);
}

// A sky lantern: warm glow, paper body, dark frame at the bottom.
void SkyLantern(TCanvas& c, double x, double y, double s, uint8_t glow) {
    c.RadialGlow(x, y, s * 5, Rgb(0xFFB050, glow), Rgb(0xFFB050, 0));
    c.FillRoundRect(x - s, y - s * 1.3, s * 2, s * 2.6, s * 0.6, Rgb(0xF2A040));
    c.FillRoundRect(x - s * 0.6, y - s * 0.9, s * 1.2, s * 1.6, s * 0.4, Rgb(0xFFE0A0, 200));
    c.FillRect(int(x - s), int(y + s * 1.2), int(s * 2), 1, Rgb(0x5A3014));
}

// Hills along the bottom, periodic over the width.
double HillTop(double x) {
    const double t = 2 * kPi * x / kW;
    return 405 + 16 * std::sin(2 * t + 0.7) + 9 * std::sin(5 * t + 2.1) + 4 * std::sin(11 * t);
}

TCanvas NightFrame(int frame) {
    TCanvas c(kW, kH);
    c.VGradient(0, 0, kW, 300, Rgb(0x050818), Rgb(0x18204A));
    c.VGradient(0, 300, kW, 180, Rgb(0x18204A), Rgb(0x3A2A48));
    // The moon, with a soft halo, away from the edges.
    c.RadialGlow(500, 92, 110, Rgb(0xFFF4DC, 60), Rgb(0xFFF4DC, 0));
    c.FillCircle(500, 92, 24, kMenuCream);
    c.FillCircle(509, 86, 21, Rgb(0xE8DCC0, 90));
    // Stars, each twinkling on its own beat over the eight frames.
    TScatter r{20240611};
    for (int i = 0; i < 170; ++i) {
        const double x = r.Next() * kW, y = r.Next() * 360, size = 0.5 + r.Next() * 1.1, beat = r.Next();
        const double tw = 0.55 + 0.45 * std::sin(2 * kPi * (frame / double(kSkyFrames) + beat));
        const uint8_t a = uint8_t(std::lround(255 * tw * (1 - y / 520)));
        Wrapped(x, 4, [&](double cx) {
            if (size > 1.2) c.RadialGlow(cx, y, size * 3.5, Rgb(0xDDE6FF, uint8_t(a / 3)), Rgb(0xDDE6FF, 0));
            c.FillCircle(cx, y, size, Rgb(0xF4F6FF, a));
        });
    }
    // Sky lanterns far off, rising a little from frame to frame.
    for (int i = 0; i < 9; ++i) {
        const double x = 35 + i * 71.0, y = 250 + (i * 53) % 110 - frame * 1.5, s = 2.0 + (i % 3) * 0.8;
        Wrapped(x, s * 5, [&](double cx) { SkyLantern(c, cx, y, s, uint8_t(70 + 8 * ((frame + i) % 4))); });
    }
    // Hills and the lights of the town on them.
    c.FillShape(
        0, 370, kW - 1, kH - 1, [](double x, double y) { return y >= HillTop(x); }, Rgb(0x0C0E1C));
    c.FillShape(
        0, 420, kW - 1, kH - 1, [](double x, double y) { return y >= 440 + 8 * std::sin(2 * kPi * x / kW * 3 + 1.3); },
        Rgb(0x07080F));
    for (int i = 0; i < 24; ++i) {
        const double x = 12 + i * 26.5, y = HillTop(x) + 10 + (i * 7) % 14;
        const uint8_t a = uint8_t(((i + frame) % 5 == 0) ? 130 : 230);
        Wrapped(x, 8, [&](double cx) {
            c.RadialGlow(cx, y, 7, Rgb(0xFFB050, uint8_t(a / 3)), Rgb(0xFFB050, 0));
            c.FillCircle(cx, y, 1.3, Rgb(0xFFD080, a));
        });
    }
    return c;
}

std::vector<uint8_t> NightSky() {
    TCanvas sheet(kW, kH * kSkyFrames);
    for (int f = 0; f < kSkyFrames; ++f) sheet.Put(0, f * kH, NightFrame(f));
    return sheet.Png(false);
}

// One cel of the flying girl: pose 0 gliding down, 1 level, 2 climbing;
// step 0..3 the flutter of her sleeves and ribbon. She flies to the right
// and holds her lantern out in front of her, where the sparkles are born
// (cel x 32..39, y 16..23).
void FlyerCel(TCanvas& c, int ox, int oy, int pose, int step) {
    const double tilt = (pose - 1) * -0.16;  // radians: nose down for 0, up for 2
    const double cx = 32, cy = 24;
    const auto at = [&](double x, double y) {
        const double dx = x - cx, dy = y - cy;
        return std::pair{ox + cx + dx * std::cos(tilt) - dy * std::sin(tilt),
                         oy + cy + dx * std::sin(tilt) + dy * std::cos(tilt)};
    };
    const auto poly = [&](std::initializer_list<std::pair<double, double>> pts, TRgba colour) {
        std::vector<std::pair<double, double>> p;
        for (const auto& [x, y] : pts) p.push_back(at(x, y));
        c.FillPolygon(p, colour);
    };
    const double flutter = std::sin(step * kPi / 2) * 3;
    // Ribbon and kimono tail streaming behind.
    poly({{22, 20}, {4, 16 + flutter}, {2, 22 + flutter}, {20, 25}}, Rgb(0xC8503C));
    poly({{40, 18}, {24, 17}, {8, 26 - flutter}, {10, 33 - flutter}, {26, 30}, {40, 28}}, Rgb(0x2C3A7A));
    poly({{38, 27}, {26, 30}, {10, 33 - flutter}, {12, 35 - flutter}, {28, 32}}, kMenuAmber);
    // Sleeve, hair and face.
    poly({{36, 20}, {26, 22 + flutter}, {24, 28 + flutter}, {34, 26}}, Rgb(0x3C4C92));
    {
        const auto [hx, hy] = at(44, 14);
        c.FillCircle(hx, hy, 7.5, Rgb(0x3A2210));
        const auto [fx, fy] = at(46, 15);
        c.FillCircle(fx, fy, 5.2, Rgb(0xF6D8B8));
        const auto [bx, by] = at(40, 10);
        c.FillCircle(bx, by, 3, Rgb(0xC8503C));  // hair ribbon
    }
    // Arm out to the lantern, which hangs level whatever her tilt.
    const auto [hx, hy] = at(42, 20);
    const double lx = ox + 36, ly = oy + 20;
    c.Line(hx, hy, lx + 1, ly - 5, 1.6, Rgb(0xF6D8B8));
    c.RadialGlow(lx, ly, 11, Rgb(0xFFB050, 150), Rgb(0xFFB050, 0));
    c.FillRoundRect(lx - 4, ly - 4, 8, 9, 3, Rgb(0xF29A3A));
    c.FillRoundRect(lx - 2.5, ly - 2.5, 5, 6, 2, Rgb(0xFFE6A8));
    c.FillRect(int(lx - 3), int(ly + 4), 6, 1, Rgb(0x5A3014));
}

std::vector<uint8_t> FlyerSheet() {
    TCanvas c(3 * kCelW, 4 * kCelH);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 3; ++col) FlyerCel(c, col * kCelW, row * kCelH, col, row);
    return c.Png(true);
}

// Left half the shot (a spark of lantern light with its trail), right half
// the bomb (a little lantern falling).
std::vector<uint8_t> Shots() {
    TCanvas c(48, 16);
    for (int i = 0; i < 5; ++i) c.FillCircle(4 + i * 2.5, 8, 1 + i * 0.5, Rgb(0xFFC060, uint8_t(60 + i * 35)));
    c.RadialGlow(17, 8, 7, Rgb(0xFFE0A0, 220), Rgb(0xFFB050, 0));
    c.FillCircle(17, 8, 3, Rgb(0xFFF8E0));
    c.RadialGlow(36, 8, 8, Rgb(0xFFB050, 140), Rgb(0xFFB050, 0));
    c.FillRoundRect(32, 3, 8, 10, 3, Rgb(0xF29A3A));
    c.FillRoundRect(34, 5, 4, 6, 2, Rgb(0xFFE6A8));
    return c.Png(true);
}

struct TCreditPage {
    const char* heading;  // Shift-JIS; null: the lines alone
    std::vector<const char*> lines;
};

// Our own credits, page by page.
const TCreditPage kCredits[kPages] =
    {
        {nullptr,
         {"\x83\x41\x83\x93\x83\x6f\x81\x5b\x81\x81\x83\x89\x83\x93\x83\x5e\x83\x93" /* アンバー＝ランタン */,
          "\x83\x58\x83\x5e\x83\x62\x83\x74" /* スタッフ */}},
        {"\x8c\xb4\x8d\xec\x81\x45\x83\x56\x83\x69\x83\x8a\x83\x49" /* 原作・シナリオ */,
         {"Amber Lantern \x83\x54\x83\x93\x83\x76\x83\x8b\x83\x66\x81\x5b\x83\x5e\x83\x5a\x83\x62\x83\x67" /* Amber Lantern サンプルデータセット */
          ,
          "\x93\x94\x82\xe8\x82\xcc\x92\xac\x82\xcc\x95\xa8\x8c\xea" /* 灯りの町の物語 */}},
        {"\x8a\x4a\x94\xad\x83\x60\x81\x5b\x83\x80" /* 開発チーム */,
         {"Amber Lantern \x8a\x4a\x94\xad\x83\x60\x81\x5b\x83\x80" /* Amber Lantern 開発チーム */,
          "\x83\x8a\x81\x5b\x83\x68\x82\xc6\x8a\x65\x92\x53\x93\x96\x82\xcc\x83\x77\x83\x8b\x83\x70\x81\x5b\x82\xbd\x82"
          "\xbf" /* リードと各担当のヘルパーたち */}},
        {"\x83\x76\x83\x8d\x83\x4f\x83\x89\x83\x80" /* プログラム */,
         {"\x8b\x4e\x93\xae\x81\x45\x83\x81\x83\x43\x83\x93\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45\x81\x45\x83\x51\x81"
          "\x5b\x83\x80\x83\x74\x83\x8d\x81\x5b" /* 起動・メインウィンドウ・ゲームフロー */,
          "\x83\x70\x83\x62\x83\x4e\x8f\x91\x8c\xc9\x81\x45\x83\x52\x81\x5b\x83\x66\x83\x62\x83\x4e\x81\x45\x95\x60\x89"
          "\xe6\x83\x47\x83\x93\x83\x57\x83\x93" /* パック書庫・コーデック・描画エンジン */}},
        {"\x83\x76\x83\x8d\x83\x4f\x83\x89\x83\x80" /* プログラム */,
         {"\x83\x56\x83\x69\x83\x8a\x83\x49\x83\x58\x83\x4e\x83\x8a\x83\x76\x83\x67\x81\x45\x83\x41\x83\x68\x83\x78\x83"
          "\x93\x83\x60\x83\x83\x81\x5b\x89\xe6\x96\xca" /* シナリオスクリプト・アドベンチャー画面 */,
          "\x83\x58\x83\x65\x81\x5b\x83\x57\x81\x45\x83\x67\x83\x89\x83\x93\x83\x57\x83\x56\x83\x87\x83\x93\x81\x45\x93"
          "\x56\x8b\x43" /* ステージ・トランジション・天気 */}},
        {"\x83\x76\x83\x8d\x83\x4f\x83\x89\x83\x80" /* プログラム */,
         {"\x89\x89\x91\x74\x83\x51\x81\x5b\x83\x80\x81\x45\x94\xbb\x92\xe8\x81\x45\x89\x89\x91\x74\x89\xe6\x96\xca" /* 演奏ゲーム・判定・演奏画面 */}},
        {"\x83\x76\x83\x8d\x83\x4f\x83\x89\x83\x80" /* プログラム */,
         {"\x83\x5e\x83\x43\x83\x67\x83\x8b\x81\x45\x83\x5a\x81\x5b\x83\x75\x81\x45\x83\x52\x83\x93\x83\x74\x83\x42\x83"
          "\x4f" /* タイトル・セーブ・コンフィグ */,
          "\x8b\xc8\x91\x49\x91\xf0\x81\x45\x96\xbc\x91\x4f\x93\xfc\x97\xcd\x81\x45\x83\x89\x83\x93\x83\x4c\x83\x93\x83"
          "\x4f" /* 曲選択・名前入力・ランキング */}},
        {"\x83\x76\x83\x8d\x83\x4f\x83\x89\x83\x80" /* プログラム */,
         {"\x89\xb9\x8a\x79\x8a\xd3\x8f\xdc\x81\x45\x83\x41\x83\x8b\x83\x6f\x83\x80" /* 音楽鑑賞・アルバム */,
          "\x83\x47\x83\x93\x83\x66\x83\x42\x83\x93\x83\x4f\x81\x45\x83\x80\x81\x5b\x83\x72\x81\x5b" /* エンディング・ムービー */}},
        {"\x83\x6c\x83\x62\x83\x67\x83\x89\x83\x93\x83\x4c\x83\x93\x83\x4f" /* ネットランキング */,
         {"\x83\x89\x83\x93\x83\x4c\x83\x93\x83\x4f\x83\x54\x81\x5b\x83\x6f\x81\x5b alrankd" /* ランキングサーバー alrankd */}},
        {"\x83\x4f\x83\x89\x83\x74\x83\x42\x83\x62\x83\x4e" /* グラフィック */,
         {"\x83\x66\x81\x5b\x83\x5e\x83\x5a\x83\x62\x83\x67\x90\xb6\x90\xac\x83\x63\x81\x5b\x83\x8b aldata" /* データセット生成ツール aldata */
          ,
          "\x82\xb7\x82\xd7\x82\xc4\x82\xcc\x8a\x47\x82\xf0\x83\x52\x81\x5b\x83\x68\x82\xc5\x95\x60\x82\xab\x82\xdc\x82"
          "\xb5\x82\xbd" /* すべての絵をコードで描きました */}},
        {"\x89\xb9\x8a\x79\x81\x45\x8c\xf8\x89\xca\x89\xb9" /* 音楽・効果音 */,
         {"aldata \x82\xcc\x83\x56\x83\x93\x83\x5a\x83\x54\x83\x43\x83\x55\x81\x5b" /* aldata のシンセサイザー */}},
        {"\x83\x63\x81\x5b\x83\x8b" /* ツール */,
         {"alpack  alscript  alsave" /* alpack  alscript  alsave */, "alrank  aldata" /* alrank  aldata */}},
        {"\x8e\x67\x97\x70\x83\x89\x83\x43\x83\x75\x83\x89\x83\x8a" /* 使用ライブラリ */,
         {"SDL2" /* SDL2 */, "FreeType  Fontconfig" /* FreeType  Fontconfig */}},
        {"\x8e\x67\x97\x70\x83\x89\x83\x43\x83\x75\x83\x89\x83\x8a" /* 使用ライブラリ */,
         {"libpng  zlib  libjpeg-turbo" /* libpng  zlib  libjpeg-turbo */,
          "mpg123  libsndfile" /* mpg123  libsndfile */}},
        {"\x8e\x67\x97\x70\x83\x89\x83\x43\x83\x75\x83\x89\x83\x8a" /* 使用ライブラリ */,
         {"FFmpeg" /* FFmpeg */, "libavformat  libavcodec" /* libavformat  libavcodec */,
          "libswscale  libswresample" /* libswscale  libswresample */}},
        {"\x8e\x67\x97\x70\x83\x89\x83\x43\x83\x75\x83\x89\x83\x8a" /* 使用ライブラリ */,
         {"OpenSSL  libsodium" /* OpenSSL  libsodium */,
          "SQLite  PostgreSQL  cpp-httplib" /* SQLite  PostgreSQL  cpp-httplib */}},
        {"\x8a\x4a\x94\xad\x8a\xc2\x8b\xab\x81\x45\x83\x74\x83\x48\x83\x93\x83\x67" /* 開発環境・フォント */,
         {"GCC  Clang  CMake  Ninja  ccache" /* GCC  Clang  CMake  Ninja  ccache */,
          "GoogleTest  Google Benchmark" /* GoogleTest  Google Benchmark */,
          "IPA\x83\x53\x83\x56\x83\x62\x83\x4e" /* IPAゴシック */}},
        {nullptr,
         {"\x97\x56\x82\xf1\x82\xc5\x82\xad\x82\xea\x82\xbd\x82\xa0\x82\xc8\x82\xbd\x82\xd6" /* 遊んでくれたあなたへ */,
          "\x82\xa0\x82\xe8\x82\xaa\x82\xc6\x82\xa4\x82\xb2\x82\xb4\x82\xa2\x82\xdc\x82\xb5\x82\xbd" /* ありがとうございました */}},
};

// A credit page as an alpha plane: white lettering with a faint halo,
// centred, the heading smaller above the lines.
std::vector<uint8_t> CreditPage(const TCreditPage& page) {
    TCanvas c(kW, kH);
    const int lines = int(page.lines.size());
    const int lineH = 46, headH = page.heading ? 52 : 0;
    int y = (kH - headH - lines * lineH) / 2;
    const TRgba white = Rgb(0xFFFFFF), halo = Rgb(0xFFFFFF, 60);
    if (page.heading) {
        c.TextCentred(kW / 2, y + 16, page.heading, 20, white, 2, halo);
        y += headH;
    }
    for (const char* line : page.lines) {
        c.TextCentred(kW / 2, y + lineH / 2, line, 28, white, 2, halo, true);
        y += lineH;
    }
    const std::vector<uint8_t> plane = c.Alpha();
    return EncodeGreyBmp(plane.data(), kW, kH);
}

// "アンバー＝ランタン"
constexpr const char* kTitle = "\x83\x41\x83\x93\x83\x6f\x81\x5b\x81\x81\x83\x89\x83\x93\x83\x5e\x83\x93";

// The logo: the product's name under a large lantern, lit warm against the
// black the credits end in.
std::vector<uint8_t> Logo() {
    TCanvas c(kW, kH, Rgb(0x000000));
    c.RadialGlow(320, 200, 260, Rgb(0xE08A48, 70), Rgb(0xE08A48, 0));
    c.RadialGlow(320, 150, 110, Rgb(0xFFB050, 150), Rgb(0xFFB050, 0));
    c.Line(320, 70, 320, 100, 2, Rgb(0x5A3014));
    c.FillRoundRect(290, 100, 60, 18, 6, Rgb(0x3A2210));
    c.FillRoundRect(280, 112, 80, 80, 30, Rgb(0xF29A3A));
    c.FillRoundRect(292, 122, 56, 60, 22, Rgb(0xFFE0A0));
    for (int i = 0; i < 4; ++i) c.FillRect(282, 128 + i * 14, 76, 2, Rgb(0xC8702C, 160));
    c.FillRoundRect(290, 186, 60, 14, 5, Rgb(0x3A2210));
    c.TextCentred(320, 262, kTitle, 44, kMenuCream, 2, kMenuInk, true);
    c.TextCentred(320, 310, "Amber Lantern", 24, kMenuAmber, 1, kMenuInk);
    c.FillRect(180, 336, 280, 2, kMenuAmber);
    return c.Bmp();
}

}  // namespace

std::vector<TDataFile> MakeEndingPictures() {
    std::vector<TDataFile> out;
    out.push_back({"ED_Night.png", NightSky()});
    out.push_back({"ED_Lirelle.png", FlyerSheet()});
    out.push_back({"ED_Shot.png", Shots()});
    for (int k = 0; k < kPages; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "ED_Credit%02d.bmp", k + 1);
        out.push_back({name, CreditPage(kCredits[size_t(k)])});
    }
    out.push_back({"ED_Logo.bmp", Logo()});
    return out;
}
