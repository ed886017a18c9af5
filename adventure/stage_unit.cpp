/*
 * Composes a 640 x 480 adventure stage in the Screen bitmap that StagePanel shows: a background
 * that may be animated and carry weather, three character slots with eye and feature overlays, and
 * top and bottom bands, all drawn through a panel form. ChooseBackground turns the request's code,
 * time class and scene kind into a picture and tone. Apply loads that picture and the requested
 * characters, and for a transition keeps the previous arrangement in the second panel set as the
 * effect's source. ApplyCharacters starts characters sliding in and out, and Effect starts a shake
 * or a white flash. Frame is called each update to advance animations and whatever runs, and
 * Finish ends it; nothing works before a successful Create.
 */
#include "adventure/stage_unit.h"

#include <algorithm>
#include <cstdio>

#include "adventure/support_picture.h"
#include "adventure/transitions.h"
#include "engine/archive/file_man.h"
#include "engine/raster/alpha.h"
#include "engine/raster/rgb_bits.h"
#include "engine/util/game_errors.h"

namespace {

// Background frames are stacked downwards kH rows apart, so frame f starts at row f * kH.
constexpr int kW = 640, kH = 480;

// The stage's panels. BGPanel and BGPanel2 are drawn off-screen (into the
// stage picture and the transition's pictures); children are drawn in row
// order, the first lowest.
constexpr TNxFormItem kStageRows[] = {
    {pkPanel, "StagePanel", nullptr, 0, 0, kW, kH, nullptr, "MouseControl",
     "OnDraw=StagePanelDraw OnMouseDown=StagePanelMouseDown"},
    {pkPanel, "BGPanel", nullptr, 0, 0, kW, kH, nullptr, "MaskMode=0", "OnDraw=BGPanelDraw"},
    {pkPanel, "WeatherBack", "BGPanel", 0, 0, kW, kH, nullptr, "MaskMode=3 Hidden", "OnDraw=WeatherBackDraw"},
    {pkPanel, "BGMaskTop", "BGPanel", 0, 0, kW, 60, "StageMaskT.png", "MaskMode=1 Hidden"},
    {pkPanel, "BGMaskBtm", "BGPanel", 0, kH - 60, kW, 60, "StageMaskB.png", "MaskMode=1 Hidden"},
    {pkPanel, "OutCharRight", "BGPanel", 0, 0, 1, 1, nullptr, "MaskMode=3 Hidden", "OnDraw=OutCharRightDraw"},
    {pkPanel, "OutCharLeft", "BGPanel", 0, 0, 1, 1, nullptr, "MaskMode=3 Hidden", "OnDraw=OutCharLeftDraw"},
    {pkPanel, "OutCharCenter", "BGPanel", 0, 0, 1, 1, nullptr, "MaskMode=3 Hidden", "OnDraw=OutCharCenterDraw"},
    {pkPanel, "CharRight", "BGPanel", 0, 0, 1, 1, nullptr, "MaskMode=3 Hidden", "OnDraw=CharRightDraw"},
    {pkPanel, "CharLeft", "BGPanel", 0, 0, 1, 1, nullptr, "MaskMode=3 Hidden", "OnDraw=CharLeftDraw"},
    {pkPanel, "CharCenter", "BGPanel", 0, 0, 1, 1, nullptr, "MaskMode=3 Hidden", "OnDraw=CharCenterDraw"},
    {pkPanel, "WeatherFront", "BGPanel", 0, 0, kW, kH, nullptr, "MaskMode=3 Hidden", "OnDraw=WeatherFrontDraw"},
    {pkPanel, "BGPanel2", nullptr, 0, 0, kW, kH, nullptr, "MaskMode=0", "OnDraw=BGPanel2Draw"},
    {pkPanel, "WeatherBack2", "BGPanel2", 0, 0, kW, kH, nullptr, "MaskMode=3 Hidden", "OnDraw=WeatherBack2Draw"},
    {pkPanel, "BGMaskTop2", "BGPanel2", 0, 0, kW, 60, nullptr, "MaskMode=1 Hidden"},
    {pkPanel, "BGMaskBtm2", "BGPanel2", 0, kH - 60, kW, 60, nullptr, "MaskMode=1 Hidden"},
    {pkPanel, "CharRight2", "BGPanel2", 0, 0, 1, 1, nullptr, "MaskMode=3 Hidden", "OnDraw=CharRight2Draw"},
    {pkPanel, "CharLeft2", "BGPanel2", 0, 0, 1, 1, nullptr, "MaskMode=3 Hidden", "OnDraw=CharLeft2Draw"},
    {pkPanel, "CharCenter2", "BGPanel2", 0, 0, 1, 1, nullptr, "MaskMode=3 Hidden", "OnDraw=CharCenter2Draw"},
    {pkPanel, "WeatherFront2", "BGPanel2", 0, 0, kW, kH, nullptr, "MaskMode=3 Hidden", "OnDraw=WeatherFront2Draw"},
};

// Slot index 0..2 is left, centre and right. Panel and handler names are built from these, so
// "Char" + "Center" + "2" must give "CharCenter2" exactly as kStageRows spells it.
const char* const kSlotNames[3] = {"Left", "Center", "Right"};

// A zero c means the format has no %c and gets only n.
std::string Printf(const char* format, int n, char c = 0) {
    char buf[32];
    if (c)
        std::snprintf(buf, sizeof buf, format, n, c);
    else
        std::snprintf(buf, sizeof buf, format, n);
    return buf;
}

std::unique_ptr<TNxRGBBits> NewBits(int w, int h) {
    auto b = std::make_unique<TNxRGBBits>();
    b->SetPixFormat(WorkPixFormat());
    if (!b->Resize(w, h) || !b->Create()) return nullptr;
    return b;
}

std::unique_ptr<TNxAlpha> NewAlpha(int w, int h) {
    auto a = std::make_unique<TNxAlpha>();
    if (!a->Resize(w, h) || !a->Create()) return nullptr;
    return a;
}

// The part of a (w x h) source at (sx, sy) that lands inside a destination
// rectangle; false when nothing does.
bool ClipSource(int& dx, int& dy, int& sx, int& sy, int& w, int& h, int srcW, int srcH) {
    // A negative source offset moves the destination instead: sx = -20 with w = 640 gives dx +=
    // 20, w = 620, sx = 0; w and h are then cut to what is left of the source.
    if (sx < 0) dx -= sx, w += sx, sx = 0;
    if (sy < 0) dy -= sy, h += sy, sy = 0;
    w = std::min(w, srcW - sx);
    h = std::min(h, srcH - sy);
    return w > 0 && h > 0;
}

// StageToneColour returns 0 for tone kinds it does not list, and then the tone change is skipped;
// sepia or monochrome-negative is applied after the tone.
void Tint(TNxRGBBits& b, int tone, uint8_t colour) {
    const int x2 = b.Width() - 1, y2 = b.Height() - 1;
    if (const uint32_t t = StageToneColour(tone)) b.ToneChange(0, 0, x2, y2, t);
    if (colour == scSepia) b.Sepia(0, 0, x2, y2);
    if (colour == scMonoNegative) {
        b.Monochrome(0, 0, x2, y2);
        b.Negative(0, 0, x2, y2);
    }
}

}  // namespace

const std::span<const TNxFormItem> kStageForm{kStageRows};

// Kinds 1..5 have a colour; any other kind, including 6, which ChooseBackground can pick, gives 0
// and so no tone change.
uint32_t StageToneColour(int toneKind) {
    switch (toneKind) {
    case 1: return 0x6D6D6D;
    case 2: return 0x777777;
    case 3: return 0x80705C;
    case 4: return 0x808070;
    case 5: return 0x5E5E6D;
    default: return 0;
    }
}

// A negative code is read as 999. m is the last three digits and th the thousands digit, which
// decides indoor (1, 4, 5) and the rain direction. For example code 4123 gives m = 123 and th = 4:
// indoor, with rain toward the viewer when the scene kind is 2.
TBackgroundChoice ChooseBackground(const TStageRequest& req, const TStageTables& tables,
                                   const std::function<bool(const std::string&)>& exists) {
    TBackgroundChoice ch;
    const int code = req.Code < 0 ? 999 : req.Code;
    const int m = code % 1000, th = (code / 1000) % 10;
    const int sk = req.SceneKind;
    ch.Indoor = th == 1 || th == 4 || th == 5;
    if (sk == 2)
        ch.Weather = (th == 2 || th == 4) ? wkRainToward : (th == 3 || th == 5 || code == 997) ? wkRainUp : wkRain;
    else if (sk == 3)
        ch.Weather = ch.Indoor ? wkNone : wkSnow;
    else if (sk == 4)
        ch.Weather = wkScratch;
    else if (sk == 5)
        ch.Weather = wkStill;
    // Scene kind 4 is sepia with scratches and 5 is monochrome negative; the colour is set before
    // any early return, so fills and event pictures also get it.
    ch.Colour = sk == 4 ? scSepia : sk == 5 ? scMonoNegative : scNone;

    auto plain = [&](int n) -> std::string {
        for (const char* ext : {"bmp", "jpg", "png", "lzh"}) {
            const std::string name = Printf("albg%03d.", n) + ext;
            if (exists(name)) return name;
        }
        return {};
    };
    // 900..996, 998 and 999 are plain fills without a file: 998 is white and the rest black. Name
    // stays empty, so LoadBackground makes the fill, and Picture records m so that Apply sees a
    // change between fills.
    if (m >= 998 || (m >= 900 && m <= 996)) {
        ch.Picture = m;
        ch.Fill = m == 998 ? 0xFFFFFF : 0;
        return ch;
    }
    // Event pictures: 700..799 and 800..899 reuse files 500..599. For 745 the file is 545 with
    // ShiftX -640, so LoadBackground copies from column 640 on; for 845 the file is also 545 and
    // ShiftY -480 starts at row 480.
    if (m >= 500 && m <= 899) {
        ch.Picture = m;
        const int file = m < 700 ? m : m < 800 ? m - 200 : m - 300;
        ch.ShiftX = m >= 700 && m < 800 ? -kW : 0;
        ch.ShiftY = m >= 800 ? -kH : 0;
        ch.Name = plain(file);
        if (!ch.Name.empty()) ch.File = file;
        return ch;
    }
    // Places: the tens give the place, the units its picture for the time
    // of day and the scene kind, falling back towards the day picture.
    const int base = (m == 997 ? 10 : m) / 10 * 10;
    // s is the time class 0..3, plus 4 for scene kinds 1..3, so 0..7. The fallbacks are s = 5 to
    // 7, 4, 0; s = 6 to 4, 0; s = 7 to 5, 4, 0; every other s falls back to 0.
    const int s = req.TimeClass + (sk >= 1 && sk <= 3 ? 4 : 0);
    static const int kVariant[5] = {0, 1, 2, 3, 3};
    // Only rain scenes (kind 2) use a variant: rain stages 0..4 map to 0, 1, 2, 3, 3.
    const int v = sk == 2 ? kVariant[std::clamp(req.RainStage, 0, 4)] : 0;
    std::vector<int> candidates{s};
    if (s == 5) candidates.insert(candidates.end(), {7, 4});
    if (s == 6) candidates.push_back(4);
    if (s == 7) candidates.insert(candidates.end(), {5, 4});
    candidates.push_back(0);
    // An animated picture needs both a BGAnime row for (n, variant) and its file: n = 123, variant
    // 1 looks for "alan123b.png".
    auto animated = [&](int n, int variant) {
        const TBGATable* row = tables.FindAnime(n, variant);
        const std::string name = Printf("alan%03d%c.png", n, char('a' + variant));
        if (!row || !exists(name)) return false;
        ch.Name = name;
        ch.Variant = variant;
        ch.Frames = row->Frames;
        ch.Duration = row->Duration;
        return true;
    };
    for (int c : candidates) {
        const int n = base + c;
        // The order is the rain variant, then variant 0 when the variant was not 0, then a still
        // albg file; the first candidate that yields a name wins.
        if (!animated(n, v) && !(v >= 1 && animated(n, 0))) ch.Name = plain(n);
        if (ch.Name.empty()) continue;
        // Picture and File both become the found number. The tone comes only from s: 1 gives 3 or
        // 4, 2 and 6 give 5 or 6, 4, 5 and 7 give 1 or 2, indoor taking the second of each pair; s
        // 0 and 3 leave Tone as it is.
        ch.Picture = ch.File = n;
        ch.Bands = code != 997;
        // The tone follows the requested time, not the picture found.
        if (s == 1)
            ch.Tone = ch.Indoor ? 4 : 3;
        else if (s == 2 || s == 6)
            ch.Tone = ch.Indoor ? 6 : 5;
        else if (s == 4 || s == 5 || s == 7)
            ch.Tone = ch.Indoor ? 2 : 1;
        return ch;
    }
    // No candidate exists: Picture is -1 and Name empty, so LoadBackground makes a blank picture,
    // filled only when Fill is set.
    ch.Picture = -1;
    return ch;
}

// ---------------------------------------------------------------------------

namespace {

// Overlay frames are stacked vertically. With alpha there are three frames and frame f starts at f
// * height. Without alpha there are two, and frame 0 draws nothing: 60-row bits give 30-row
// frames, frame 1 at row 0 and frame 2 at row 30.
struct TOverlay {
    int X = -1, Y = 0;  // X = -1: none
    std::unique_ptr<TNxRGBBits> Bits;
    std::unique_ptr<TNxAlpha> Alpha;
    TOverlayAnime Anime;
    // Height of one frame and where frame f starts (-1: nothing drawn).
    int FrameHeight() const { return Bits ? Bits->Height() / (Alpha ? 3 : 2) : 0; }
    int FrameTop(int f) const { return Alpha ? f * FrameHeight() : f == 0 ? -1 : (f - 1) * FrameHeight(); }
};

// Code -1 is an empty slot; Code 0 or more with null Bits is a character whose picture could not
// be loaded, which still counts as occupied.
struct TCharRec {
    int Code = -1;
    std::unique_ptr<TNxRGBBits> Bits;
    std::unique_ptr<TNxAlpha> Alpha;
    TOverlay Eye, Feature;
};

// A character panel: the record it shows (its own, or another slot's while
// a transition keeps an unchanged character on both sides), its opacity and
// motion.
struct TSlot {
    // Opacity runs 0..128, with 128 opaque and 0 or less not drawn.
    TNxRGBPanel* Panel = nullptr;
    TCharRec Own;
    // When set, this slot draws that record and leaves Own alone; Animate steps overlays only for
    // slots without a View.
    const TCharRec* View = nullptr;
    int Opacity = 128;
    int Motion = 0;  // entry 1..3 or exit 1..3
    const TCharRec* Shows() const { return View ? View : &Own; }
};

// Bits holds Anime.Frames frames of kH rows; Alpha, when the picture has one, marks where indoor
// rain shows through.
struct TBackRec {
    std::unique_ptr<TNxRGBBits> Bits;
    std::unique_ptr<TNxAlpha> Alpha;
    TBackgroundAnime Anime;
    TStageWeather Weather;
    int RainStage = 0;
};

// One arrangement's panels.
struct TPanelSet {
    // Set1 holds the BGPanel family drawn for the current arrangement, Set2 the BGPanel2 family
    // used for the previous one during a transition.
    TNxRGBPanel *BG = nullptr, *WeatherBack = nullptr, *WeatherFront = nullptr, *MaskTop = nullptr, *MaskBtm = nullptr;
};

// Kind -1 is no shake and 0..3 come from Effect; Step counts offsets and Tick counts Frame calls
// between them; X and Y are the current offset.
struct TShake {
    int Kind = -1, Step = 0, Tick = 0, X = 0, Y = 0;
};

}  // namespace

struct TStageUnit::TImpl {
    TStageUnit* Owner = nullptr;
    TNxForm Form;
    TFileMan* System = nullptr;
    // These point either at managers the caller passed to Create or at OwnBg and OwnChr.
    TFileMan *BgFm = nullptr, *ChrFm = nullptr;
    std::unique_ptr<TFileMan> OwnBg, OwnChr;
    TStageTables Tables;
    // Screen is the composed stage; A and B are the effect's source and target, White the flash's
    // all-white picture, Snow the weather sprite.
    std::unique_ptr<TNxRGBBits> Snow, Screen, A, B, White;
    TEffectMan Fx;
    TRandom Rng;
    bool Simple = false;

    TStageRequest Req;
    // The requested character codes, used only by Apply and ApplyCharacters.
    int ReqChars[3] = {-1, -1, -1};
    int Slide = 0;

    TBackgroundChoice ShownBg;
    bool Applied = false, ShowBands = false;
    TBackRec Cur, Prev;
    // Either &Cur (the picture is unchanged) or &Prev (the picture changed), and null outside a
    // transition.
    const TBackRec* PrevView = nullptr;  // what BGPanel2 shows during a transition
    TPanelSet Set1, Set2;
    TSlot Chars[3], Chars2[3], Out[3];

    TStageState State = ssIdle;
    // Loads counts background pictures loaded, for BackgroundLoads.
    int SlideStep = 0, FlashPhase = 0, Loads = 0;
    // Set by Apply: true when A and B are redrawn each frame of a transition.
    bool RefreshAB = false;
    TShake Shake;

    TNxRGBPanel* P(const char* n) const { return Form.Find(n); }
    bool Build(std::string& error);
    void BindDraws(TNxFormHandlers& h);
    bool DrawChar(const TSlot& s, TNxRGBBits* d, int X, int Y, int SX, int SY, int DX, int DY);
    bool DrawBack(const TBackRec* r, TNxRGBBits* d, int X, int Y, int SX, int SY, int DX, int DY);
    bool StageDraw(TNxRGBBits* d, int X, int Y, int SX, int SY, int DX, int DY);

    void LoadBackground(TBackRec& rec, const TBackgroundChoice& ch, bool& loaded);
    void LoadChar(TCharRec& r, int code);
    void LoadOverlay(TOverlay& o, const TEyeTable* row, const char* stem, int code);
    void Place(TSlot& s, int slot, int x);
    void PlaceAt(TSlot& s, int slot);
    void SetMotion(TSlot& s, int slot, int n, bool leaving);
    void ShowLayers(const TPanelSet& set, const TBackRec& rec, bool bands);
    void ReleasePrevious();
    void Refresh();
    void Full();
    void Animate(int n);
    void Finish();
    void StartFlashBack();
    void SetShake();
};

// SY + Frame * kH picks the current frame in the stacked bits; a missing record draws black.
bool TStageUnit::TImpl::DrawBack(const TBackRec* r, TNxRGBBits* d, int X, int Y, int SX, int SY, int DX, int DY) {
    if (!r || !r->Bits) {
        d->BoxFill(X, Y, X + DX - 1, Y + DY - 1, 0);
        return true;
    }
    d->Draw(X, Y, *r->Bits, SX, SY + r->Anime.Frame * kH, DX, DY);
    return true;
}

// Below opacity 128 the blended calls are used, with the alpha mask when the picture has one, so
// one path serves both the character and its overlays.
bool TStageUnit::TImpl::DrawChar(const TSlot& s, TNxRGBBits* d, int X, int Y, int SX, int SY, int DX, int DY) {
    const TCharRec* c = s.Shows();
    if (!c || !c->Bits || s.Opacity <= 0) return true;
    const int op = std::min(s.Opacity, 128);
    auto put = [&](const TNxRGBBits& b, const TNxAlpha* a, int dx, int dy, int sx, int sy, int w, int h) {
        if (op >= 128)
            a ? d->DrawAlphaMask(dx, dy, b, sx, sy, w, h, *a) : d->Draw(dx, dy, b, sx, sy, w, h);
        else
            a ? d->DrawDoubleAlphaMask(dx, dy, b, sx, sy, w, h, *a, op) : d->AlphaBlend(dx, dy, b, sx, sy, w, h, op);
    };
    put(*c->Bits, c->Alpha.get(), X, Y, SX, SY, DX, DY);
    for (const TOverlay* o : {&c->Eye, &c->Feature}) {
        if (o->X < 0 || !o->Bits) continue;
        const int top = o->FrameTop(o->Anime.Frame);
        if (top < 0) continue;
        // The overlay frame's rectangle in the panel, cut to the part drawn.
        TNxRect r;
        if (!r.IntersectRect(TNxRect{o->X, o->Y, o->X + o->Bits->Width(), o->Y + o->FrameHeight()},
                             TNxRect{SX, SY, SX + DX, SY + DY}))
            continue;
        // The cut rectangle is mapped back into both spaces: into the destination by the panel's
        // SX, SY, and into the overlay's bits by its position plus the frame's top row.
        put(*o->Bits, o->Alpha.get(), X + r.left - SX, Y + r.top - SY, r.left - o->X, top + r.top - o->Y, r.Width(),
            r.Height());
    }
    return true;
}

// Returning false lets the panel show Screen as it is. When shaking, the area is blackened and
// Screen is drawn offset: Shake.X = 16 gives sx = SX - 16, ClipSource moves the drawing 16 columns
// right, and the left strip stays black.
bool TStageUnit::TImpl::StageDraw(TNxRGBBits* d, int X, int Y, int SX, int SY, int DX, int DY) {
    if (Shake.X == 0 && Shake.Y == 0) return false;  // the picture as it is
    d->BoxFill(X, Y, X + DX - 1, Y + DY - 1, 0);
    int dx = X, dy = Y, sx = SX - Shake.X, sy = SY - Shake.Y, w = DX, h = DY;
    if (ClipSource(dx, dy, sx, sy, w, h, kW, kH)) d->Draw(dx, dy, *Screen, sx, sy, w, h);
    return true;
}

void TStageUnit::TImpl::BindDraws(TNxFormHandlers& h) {
    using TD = TNxRGBPanel::TDrawEvent;
    h.Add("StagePanelDraw", TD([this](TNxRGBPanel*, TNxRGBBits* d, int X, int Y, int SX, int SY, int DX, int DY) {
              return StageDraw(d, X, Y, SX, SY, DX, DY);
          }));
    // Left and right map to their handlers; any other button calls OnMiddleClick; an unset handler
    // is skipped.
    h.Add("StagePanelMouseDown", TNxRGBPanel::TMouseEvent([this](TNxRGBPanel*, TMouseButton b, TShiftState, int, int) {
              const auto& fn = b == mbLeft    ? Owner->OnLeftClick
                               : b == mbRight ? Owner->OnRightClick
                                              : Owner->OnMiddleClick;
              if (fn) fn();
          }));
    h.Add("BGPanelDraw", TD([this](TNxRGBPanel*, TNxRGBBits* d, int X, int Y, int SX, int SY, int DX, int DY) {
              return DrawBack(&Cur, d, X, Y, SX, SY, DX, DY);
          }));
    h.Add("BGPanel2Draw", TD([this](TNxRGBPanel*, TNxRGBBits* d, int X, int Y, int SX, int SY, int DX, int DY) {
              return DrawBack(PrevView, d, X, Y, SX, SY, DX, DY);
          }));
    // second picks PrevView and so draws nothing when it is null; the back layer gets the rain
    // stage, the alpha only for rain kinds, and the current frame's row offset.
    auto weather = [this](bool second, bool back) {
        return TD([this, second, back](TNxRGBPanel*, TNxRGBBits* d, int X, int Y, int, int, int DX, int DY) {
            const TBackRec* r = second ? PrevView : &Cur;
            if (!r) return true;
            const TNxRect clip{X, Y, X + DX, Y + DY};
            if (!back)
                r->Weather.DrawFront(*d, clip, Snow.get());
            else
                r->Weather.DrawBack(*d, clip, r->RainStage, r->Weather.Kind >= wkRain ? r->Alpha.get() : nullptr,
                                    r->Anime.Frame * kH, Snow.get());
            return true;
        });
    };
    h.Add("WeatherBackDraw", weather(false, true));
    h.Add("WeatherFrontDraw", weather(false, false));
    h.Add("WeatherBack2Draw", weather(true, true));
    h.Add("WeatherFront2Draw", weather(true, false));
    // The lambdas hold pointers into TImpl's fixed slot arrays, which stay in place for as long as
    // the TImpl does.
    for (int i = 0; i < 3; ++i) {
        const std::string n = kSlotNames[i];
        auto bind = [&](const std::string& name, TSlot* s) {
            h.Add(name, TD([this, s](TNxRGBPanel*, TNxRGBBits* d, int X, int Y, int SX, int SY, int DX, int DY) {
                      return DrawChar(*s, d, X, Y, SX, SY, DX, DY);
                  }));
        };
        bind("Char" + n + "Draw", &Chars[i]);
        bind("Char" + n + "2Draw", &Chars2[i]);
        bind("OutChar" + n + "Draw", &Out[i]);
    }
}

// The handlers must be bound before Form.Build, since the rows name them; Set2's background stays
// hidden until a transition shows it.
bool TStageUnit::TImpl::Build(std::string& error) {
    TNxFormHandlers h;
    BindDraws(h);
    if (!Form.Build(kStageForm, h)) {
        error = Form.Error();
        return false;
    }
    // Every name must match a row of kStageRows.
    Set1 = {P("BGPanel"), P("WeatherBack"), P("WeatherFront"), P("BGMaskTop"), P("BGMaskBtm")};
    Set2 = {P("BGPanel2"), P("WeatherBack2"), P("WeatherFront2"), P("BGMaskTop2"), P("BGMaskBtm2")};
    for (int i = 0; i < 3; ++i) {
        const std::string n = kSlotNames[i];
        Chars[i].Panel = P(("Char" + n).c_str());
        Chars2[i].Panel = P(("Char" + n + "2").c_str());
        Out[i].Panel = P(("OutChar" + n).c_str());
    }
    for (TNxRGBPanel* top : Form.Tops()) top->AllCreate();
    Set2.BG->Hide();
    return true;
}

// rec is reset first, weather included, and Apply sets up the weather afterwards.
void TStageUnit::TImpl::LoadBackground(TBackRec& rec, const TBackgroundChoice& ch, bool& loaded) {
    rec = TBackRec{};
    loaded = false;
    std::unique_ptr<TNxRGBBits> pic;
    std::unique_ptr<TNxAlpha> alpha;
    if (!ch.Name.empty() && BgFm && LoadNewPicture(ch.Name, *BgFm, true, pic, alpha)) {
        ++Loads;
        loaded = true;
        // Frames are stacked downwards; a short picture has fewer of them.
        const int frames = std::clamp(std::min(ch.Frames, (pic->Height() + ch.ShiftY) / kH), 1, kMaxAnimeFrames);
        // A picture that is exactly kW wide and frames * kH high is kept as loaded; any other is
        // copied, shifted and clipped into a new bitmap.
        if (ch.ShiftX == 0 && ch.ShiftY == 0 && pic->Width() == kW && pic->Height() == kH * frames) {
            rec.Bits = std::move(pic);
            rec.Alpha = std::move(alpha);
        } else {
            rec.Bits = NewBits(kW, kH * frames);
            if (alpha) rec.Alpha = NewAlpha(kW, kH * frames);
            int dx = 0, dy = 0, sx = -ch.ShiftX, sy = -ch.ShiftY, w = kW, h = kH * frames;
            if (rec.Bits && ClipSource(dx, dy, sx, sy, w, h, pic->Width(), pic->Height())) {
                rec.Bits->Draw(dx, dy, *pic, sx, sy, w, h);
                if (rec.Alpha) rec.Alpha->Draw(dx, dy, *alpha, sx, sy, w, h);
            }
        }
        rec.Anime.Frames = frames;
        rec.Anime.Duration = ch.Duration;
    }
    // This also catches a failed NewBits after a load, which is then treated as not loaded.
    if (!rec.Bits) {
        loaded = false;
        rec.Bits = NewBits(kW, kH);
        rec.Alpha.reset();
        // A blank background that cannot be allocated is fatal.
        if (!rec.Bits) throw EGameErr("TStageUnit::BGStatCreate Alloc Error");
        if (ch.Fill) rec.Bits->BoxFill(0, 0, kW - 1, kH - 1, rec.Bits->TNxRGBtoPixel(uint32_t(ch.Fill)));
    }
    // Backgrounds get only the colour effect, tone 0; characters and overlays get the tone as
    // well.
    if (loaded) Tint(*rec.Bits, 0, ch.Colour);
}

// An overlay needs a table row and a file, .png before .bmp; otherwise it stays X = -1 and is
// never drawn.
void TStageUnit::TImpl::LoadOverlay(TOverlay& o, const TEyeTable* row, const char* stem, int code) {
    o = TOverlay{};
    if (!row || !ChrFm) return;
    const std::string png = Printf((std::string(stem) + "%03d.png").c_str(), code);
    const std::string bmp = Printf((std::string(stem) + "%03d.bmp").c_str(), code);
    const std::string name = ChrFm->FileIsExist(png) ? png : ChrFm->FileIsExist(bmp) ? bmp : "";
    if (name.empty() || !LoadNewPicture(name, *ChrFm, true, o.Bits, o.Alpha)) {
        o = TOverlay{};
        return;
    }
    // The tint uses ShownBg, so ShownBg must already hold the new choice when characters load;
    // Apply sets it before its character loop.
    Tint(*o.Bits, ShownBg.Tone, ShownBg.Colour);
    o.X = row->X;
    o.Y = row->Y;
}

void TStageUnit::TImpl::LoadChar(TCharRec& r, int code) {
    r = TCharRec{};
    r.Code = code;
    if (code < 0) return;
    // Code 999 gets a blank 16 x 16 picture with alpha, so its panel is placed but shows nothing.
    if (code == 999) {  // an invisible stand-in that still occupies the slot
        r.Bits = NewBits(16, 16);
        r.Alpha = NewAlpha(16, 16);
        if (!r.Bits || !r.Alpha) throw EGameErr("TStageUnit::CharStatCreate Alloc Error");
        return;
    }
    const std::string name = Printf("alchr%03d.png", code);
    // On failure Code stays set with null Bits, so the slot counts as occupied while Place hides
    // its panel.
    if (!ChrFm || !ChrFm->FileIsExist(name) || !LoadNewPicture(name, *ChrFm, true, r.Bits, r.Alpha)) {
        r.Bits.reset();
        r.Alpha.reset();
        return;
    }
    Tint(*r.Bits, ShownBg.Tone, ShownBg.Colour);
    LoadOverlay(r.Eye, Tables.FindEye(code), "aleye", code);
    LoadOverlay(r.Feature, Tables.FindFeature(code), "alfea", code);
}

// Puts the slot's panel where its character's left edge is x, vertically
// centred; hidden when the slot shows nothing.
void TStageUnit::TImpl::Place(TSlot& s, int /*slot*/, int x) {
    // A slot with nothing to show hides its panel; the slot argument is unused.
    const TCharRec* c = s.Shows();
    if (!c || !c->Bits) {
        if (s.Panel->Visible()) s.Panel->Hide();
        return;
    }
    const int w = c->Bits->Width(), h = c->Bits->Height();
    s.Panel->SetBounds(x, (kH - h) / 2, w, h);
    s.Panel->SetModify();
    if (!s.Panel->Visible()) s.Panel->Show();
}

void TStageUnit::TImpl::PlaceAt(TSlot& s, int slot) {
    const TCharRec* c = s.Shows();
    // Slots are centred at x 160, 320 and 480: a 200-wide character in slot 1 is placed at 220.
    const int w = c && c->Bits ? c->Bits->Width() : 0;
    Place(s, slot, 160 + 160 * slot - w / 2);
}

// Step n (0..8) of the slot's motion.
void TStageUnit::TImpl::SetMotion(TSlot& s, int slot, int n, bool leaving) {
    // Entering with motion 2 in slot 0 starts at base - 160 with opacity 0 and reaches base and
    // 128 at step 8; leaving fades 128 to 0 over 8 steps, moving 20 columns per step for motions 2
    // and 3; motion 0 entering puts the slot at its base, opaque.
    const TCharRec* c = s.Shows();
    if (!c || !c->Bits) return Place(s, slot, 0);
    const int base = 160 + 160 * slot - c->Bits->Width() / 2;
    int x = base, op = 128;
    if (leaving) {
        op = 16 * (8 - n);
        if (s.Motion == 2) x = base - 20 * n;
        if (s.Motion == 3) x = base + 20 * n;
    } else {
        switch (s.Motion) {
        case 1: op = 16 * n; break;
        case 2: x = base - 160 + 20 * n, op = slot == 0 ? 16 * n : 128; break;
        case 3: x = base + 160 - 20 * n, op = slot == 2 ? 16 * n : 128; break;
        default: break;
        }
    }
    s.Opacity = op;
    Place(s, slot, x);
}

// Weather panels show only when the record's weather has that layer; bands follow the flag.
void TStageUnit::TImpl::ShowLayers(const TPanelSet& set, const TBackRec& rec, bool bands) {
    set.WeatherBack->SetVisible(rec.Weather.HasBack());
    set.WeatherFront->SetVisible(rec.Weather.HasFront());
    set.MaskTop->SetVisible(bands);
    set.MaskBtm->SetVisible(bands);
    set.BG->SetModify();
}

// Used both before a new Apply and at Finish, so the second set never outlives its transition.
void TStageUnit::TImpl::ReleasePrevious() {
    Prev = TBackRec{};
    PrevView = nullptr;
    for (TSlot& s : Chars2) {
        s.Own = TCharRec{};
        s.View = nullptr;
        s.Panel->Hide();
    }
    Set2.BG->Hide();
}

// Brings the stage picture up to date with the modified parts of BGPanel.
void TStageUnit::TImpl::Refresh() {
    // Update draws the modified parts of the BGPanel tree into Screen and reports their
    // rectangles; only those are marked on StagePanel.
    TNxRectSet drawn;
    Set1.BG->Update(Screen.get(), drawn);
    TNxRGBPanel* stage = P("StagePanel");
    for (const TNxRect& r : drawn) stage->SetModifyRect(r);
}

void TStageUnit::TImpl::Full() {
    Set1.BG->SetModify();
    Refresh();
}

void TStageUnit::TImpl::Animate(int n) {
    // In simple display nothing animates, which also leaves RefreshAB off in Apply.
    if (Simple) return;
    auto background = [&](TBackRec& r, const TPanelSet& set) {
        if (r.Anime.Update()) set.BG->SetModify();
        if (r.Weather.Update(n, Rng)) {
            if (r.Weather.HasBack()) set.WeatherBack->SetModify();
            if (r.Weather.HasFront()) set.WeatherFront->SetModify();
        }
    };
    background(Cur, Set1);
    // The previous record is stepped only when it is its own record; when PrevView is &Cur, Cur
    // has already been stepped.
    if (PrevView == &Prev) background(Prev, Set2);
    auto overlays = [&](TSlot& s) {
        TCharRec& c = s.Own;
        if (s.View || !c.Bits) return;
        bool changed = false;
        if (c.Eye.X >= 0) changed |= c.Eye.Anime.StepBlink(Rng);
        if (c.Feature.X >= 0) changed |= c.Feature.Anime.StepFeature();
        if (!changed) return;
        // Only each overlay's own rectangle is marked, not the whole character panel.
        for (const TOverlay* o : {&c.Eye, &c.Feature})
            if (o->X >= 0)
                s.Panel->SetModifyRect(TNxRect{o->X, o->Y, o->X + o->Bits->Width(), o->Y + o->FrameHeight()});
    };
    for (TSlot& s : Chars) overlays(s);
    for (TSlot& s : Chars2) overlays(s);
}

void TStageUnit::TImpl::SetShake() {
    Shake.X = Shake.Y = 0;
    // Kinds 0 and 1 alternate -16 and +16 on one axis; kind 2 picks -16, 0 or 16 per axis at
    // random; kind 3 rises -4, -8, -12, -16 over steps 0..3, then -32 at step 4 and +32 at step 5.
    const int k = Shake.Step;
    switch (Shake.Kind) {
    case 0: Shake.Y = k % 2 ? 16 : -16; break;
    case 1: Shake.X = k % 2 ? 16 : -16; break;
    case 2:
        Shake.X = (Rng.Random(3) - 1) * 16;
        Shake.Y = (Rng.Random(3) - 1) * 16;
        break;
    case 3: Shake.Y = k < 4 ? -4 * (k + 1) : k == 4 ? -32 : 32; break;
    default: break;
    }
    P("StagePanel")->SetModify();
}

// Ends whatever runs: the transition's previous set goes, leaving
// characters vanish, the stage shows the current arrangement.
void TStageUnit::TImpl::Finish() {
    // The effect is stopped and its transition pictures released before the panels they drew are
    // reset.
    Fx.Reset();
    ReleaseTransition(Fx);
    ReleasePrevious();
    for (int i = 0; i < 3; ++i) {
        Out[i].Own = TCharRec{};
        Out[i].Motion = 0;
        Out[i].Panel->Hide();
        Chars[i].Motion = 0;
        Chars[i].Opacity = 128;
        PlaceAt(Chars[i], i);
    }
    // A shaken stage is marked once more so that its offset picture is redrawn unshifted.
    if (Shake.X || Shake.Y) P("StagePanel")->SetModify();
    Shake = TShake{};
    State = ssIdle;
    FlashPhase = 0;
    SlideStep = 0;
    Full();
}

// The flash's second half fades from white to the current arrangement, drawn into B; if it cannot
// start, everything ends at once.
void TStageUnit::TImpl::StartFlashBack() {
    Set1.BG->Draw(B.get());
    FlashPhase = 2;
    if (!Fx.Start(etCrossFadeFast, White.get(), B.get())) Finish();
}

// ---------------------------------------------------------------------------

TStageUnit::TStageUnit() : impl_(std::make_unique<TImpl>()) { impl_->Owner = this; }

// Release runs first so that panels are detached and the effect released before the TImpl goes.
TStageUnit::~TStageUnit() { Release(); }

bool TStageUnit::Create(TFileMan& system, std::string& error, TFileMan* backgrounds, TFileMan* characters) {
    Release();
    TImpl& m = *impl_;
    m.System = &system;
    // A passed manager is used as given; otherwise one is opened from base, and on failure error
    // names both forms tried.
    auto open = [&](TFileMan* given, std::unique_ptr<TFileMan>& own, const char* base) -> TFileMan* {
        if (given) return given;
        own = std::make_unique<TFileMan>();
        if (!own->InitPackOrDir(base)) {
            error = std::string("cannot open ") + base + ".pak or " + base + "_Pak";
            return nullptr;
        }
        return own.get();
    };
    m.BgFm = open(backgrounds, m.OwnBg, "EvBG");
    // The character manager is opened only when the background one is there.
    m.ChrFm = m.BgFm ? open(characters, m.OwnChr, "EvCG") : nullptr;
    m.Screen = NewBits(kW, kH);
    m.A = NewBits(kW, kH);
    m.B = NewBits(kW, kH);
    m.White = NewBits(kW, kH);
    bool ok = m.BgFm && m.ChrFm && m.Screen && m.A && m.B && m.White && m.Build(error);
    if (ok) {
        m.White->BoxFill(0, 0, kW - 1, kH - 1, m.White->TNxRGBtoPixel(0xFFFFFFu));
        TNxRGBPanel* stage = m.P("StagePanel");
        stage->SetImage(m.Screen.get());
        // The bands: loaded once, shared by both arrangements.
        for (const char* n : {"BGMaskTop", "BGMaskBtm"}) {
            TNxRGBPanel* p = m.P(n);
            if (!SetPanelPicture(*p, m.Form.PictureOf(p), system)) {
                error = "cannot load " + m.Form.PictureOf(p);
                ok = false;
                break;
            }
            p->SetMaskMode(p->Alpha() ? mmAlpha : mmOpaque);
            TNxRGBPanel* p2 = m.P((std::string(n) + "2").c_str());
            p2->SetImage(p->Image());
            p2->SetAlpha(p->Alpha());
            p2->SetMaskMode(p->MaskMode());
        }
    }
    std::unique_ptr<TNxAlpha> none;
    if (ok && !LoadNewPicture("Snow.bmp", system, false, m.Snow, none)) {
        error = "cannot load Snow.bmp";
        ok = false;
    }
    // Any failure releases everything, so Created stays false and error says why.
    if (!ok) {
        Release();
        return false;
    }
    // The tables are read only after everything else succeeded, and Cur gets a blank frame so the
    // first draw has a picture.
    m.Tables.Load(*m.BgFm, *m.ChrFm);
    m.Cur = TBackRec{};
    m.Cur.Bits = NewBits(kW, kH);
    m.State = ssIdle;
    m.Full();
    return true;
}

void TStageUnit::Release() {
    TImpl& m = *impl_;
    // The stage is detached from its parent before the form that owns it is cleared.
    if (TNxRGBPanel* stage = m.Form.Find("StagePanel")) stage->SetParent(nullptr);
    m.Fx.Reset();
    // The effect is released before A, B and White, which Fx.Start was given.
    m.Fx.ReleaseAll();
    m.Form.Clear();
    m.Set1 = m.Set2 = TPanelSet{};
    for (int i = 0; i < 3; ++i) m.Chars[i] = TSlot{}, m.Chars2[i] = TSlot{}, m.Out[i] = TSlot{};
    m.Cur = TBackRec{};
    m.Prev = TBackRec{};
    m.PrevView = nullptr;
    m.Tables.Clear();
    m.Snow.reset();
    m.Screen.reset();
    m.A.reset();
    m.B.reset();
    m.White.reset();
    m.OwnBg.reset();
    m.OwnChr.reset();
    m.BgFm = m.ChrFm = nullptr;
    m.System = nullptr;
    m.ShownBg = TBackgroundChoice{};
    m.Applied = m.ShowBands = false;
    m.State = ssIdle;
    m.Shake = TShake{};
}

// Screen is non-null only after a successful Create.
bool TStageUnit::Created() const { return impl_->Screen != nullptr; }

void TStageUnit::Attach(TNxRGBPanel* parent) {
    if (TNxRGBPanel* stage = StagePanel()) {
        stage->SetParent(parent);
        stage->SetModify();
    }
}

TNxRGBPanel* TStageUnit::StagePanel() const { return impl_->Form.Find("StagePanel"); }
TNxRGBPanel* TStageUnit::Panel(const char* name) const { return impl_->Form.Find(name); }
TNxRGBBits& TStageUnit::Screen() { return *impl_->Screen; }

void TStageUnit::SetSimpleDisplay(bool on) { impl_->Simple = on; }
bool TStageUnit::SimpleDisplay() const { return impl_->Simple; }

// The setters only store the request; nothing changes until Apply or ApplyCharacters. A rain stage
// outside 0..4 is ignored rather than clamped.
void TStageUnit::SetTimeClass(int t) { impl_->Req.TimeClass = std::clamp(t, 0, 3); }
void TStageUnit::SetSceneKind(int k) { impl_->Req.SceneKind = std::clamp(k, 0, 5); }
void TStageUnit::SetBackground(int code) { impl_->Req.Code = code; }
void TStageUnit::SetRainStage(int r) {
    if (r >= 0 && r <= 4) impl_->Req.RainStage = r;
}
void TStageUnit::SetCharacters(int left, int centre, int right, int slideKind) {
    impl_->ReqChars[0] = left;
    impl_->ReqChars[1] = centre;
    impl_->ReqChars[2] = right;
    impl_->Slide = std::clamp(slideKind, 0, 4);
}

// Returns the stage to an empty black picture with no characters, bands or weather, and clears
// ShownBg so that the next Apply reloads everything.
void TStageUnit::Reset() {
    TImpl& m = *impl_;
    if (!Created()) return;
    m.Finish();
    m.Cur = TBackRec{};
    m.Cur.Bits = NewBits(kW, kH);
    for (TSlot& s : m.Chars) {
        s.Own = TCharRec{};
        s.Panel->Hide();
    }
    m.ShownBg = TBackgroundChoice{};
    m.Applied = m.ShowBands = false;
    m.ShowLayers(m.Set1, m.Cur, false);
    m.Full();
}

// t = 0 changes the stage at once and returns false; any other t runs a transition and returns
// true only when its effect started. In simple display the effect still runs but without the
// second set.
bool TStageUnit::Apply(int t) {
    TImpl& m = *impl_;
    if (!Created()) return false;
    if (m.State != ssIdle) m.Finish();
    const bool animated = t != 0 && !m.Simple;
    m.ReleasePrevious();
    if (t != 0) {
        // A captures the stage as it is before anything changes.
        m.Refresh();
        m.A->Draw(0, 0, *m.Screen, 0, 0, kW, kH);
    }
    const TBackgroundChoice ch =
        ChooseBackground(m.Req, m.Tables, [&](const std::string& n) { return m.BgFm && m.BgFm->FileIsExist(n); });
    // picture decides whether the background is reloaded, and tone decides whether every character
    // is reloaded, since tints are baked into their bits.
    const bool picture = !m.Applied || ch.Picture != m.ShownBg.Picture || ch.Variant != m.ShownBg.Variant ||
                         ch.Colour != m.ShownBg.Colour || ch.Bands != m.ShownBg.Bands;
    const bool tone = !m.Applied || ch.Tone != m.ShownBg.Tone || ch.Colour != m.ShownBg.Colour;
    if (animated) {
        // The previous arrangement keeps showing, animated, behind the effect.
        m.PrevView = &m.Cur;
        m.ShowLayers(m.Set2, m.Cur, m.ShowBands);
        m.Set2.BG->Show();
    }
    int kind = ch.Weather;
    if (picture) {
        if (animated) {
            // With a new picture the old record moves into Prev, and the second set follows it
            // there.
            m.Prev = std::move(m.Cur);
            m.PrevView = &m.Prev;
        }
        bool loaded = false;
        m.LoadBackground(m.Cur, ch, loaded);
        m.ShowBands = ch.Bands && loaded;
        // Files 500..627 are reported as index 0..127.
        if (loaded && ch.File >= 500 && ch.File <= 627 && OnPictureSeen) OnPictureSeen(ch.File - 500);
    }
    // Rain indoors shows only through a window, which the picture's alpha marks.
    if (kind >= wkRain && ch.Indoor && !m.Cur.Alpha) kind = wkNone;
    // Weather is set again only when the picture or its kind changed, so the same weather carries
    // on across an Apply.
    if (picture || kind != m.Cur.Weather.Kind) {
        if (kind == wkSnow || kind == wkScratch || kind >= wkRain)
            m.Cur.Weather.Init(kind, m.Rng);
        else
            m.Cur.Weather = TStageWeather{uint8_t(kind)};
    }
    m.Cur.RainStage = m.Req.RainStage;
    m.ShownBg = ch;
    m.Applied = true;
    m.ShowLayers(m.Set1, m.Cur, m.ShowBands);
    for (int i = 0; i < 3; ++i) {
        TSlot& s = m.Chars[i];
        TSlot& p = m.Chars2[i];
        // A changed character's old record moves to the second set; an unchanged one is only
        // viewed there, so it is not loaded twice.
        const bool changed = tone || s.Own.Code != m.ReqChars[i];
        if (animated) {
            if (changed)
                p.Own = std::move(s.Own);
            else
                p.View = &s.Own;
            if (p.Shows()->Bits) {
                // The copy takes the bounds of the first set's panel before PlaceAt moves it.
                p.Panel->SetBounds(s.Panel->OffsetX(), s.Panel->OffsetY(), s.Panel->SizeX(), s.Panel->SizeY());
                p.Opacity = 128;
                p.Panel->Show();
            }
        }
        if (changed) m.LoadChar(s.Own, m.ReqChars[i]);
        s.Motion = 0;
        s.Opacity = 128;
        m.PlaceAt(s, i);
    }
    for (TSlot& o : m.Out) {
        o.Own = TCharRec{};
        o.Panel->Hide();
    }
    // Without a transition the second set goes again at once and the whole stage is redrawn.
    if (t == 0) {
        m.ReleasePrevious();
        m.Full();
        m.State = ssIdle;
        return false;
    }
    // B gets the new arrangement, drawn from the BGPanel tree.
    m.Set1.BG->Draw(m.B.get());
    const TTransitionPlan plan = StageTransitionPlan(t);
    const int effect = PrepareTransitionPlan(m.Fx, plan, *m.System, WorkBitDepth());
    if (effect < 0 || !m.Fx.Start(effect, m.A.get(), m.B.get())) {
        m.Finish();
        return false;
    }
    // Timed effects are rebuilt from both arrangements every frame so that
    // the weather and eyes keep moving under them; the others work on A.
    m.RefreshAB = !m.Simple && !TEffectMan::PerDrawing(effect);
    m.State = ssTransition;
    // The effect's first frame is drawn now, so the new arrangement never shows unblended.
    m.Fx.Draw(*m.Screen, nullptr);
    StagePanel()->SetModify();
    return true;
}

// Starts moving characters from their slots to the requested ones as set by the slide kind;
// returns true when any motion runs, else finishes at once.
bool TStageUnit::ApplyCharacters() {
    TImpl& m = *impl_;
    if (!Created()) return false;
    if (m.State != ssIdle) m.Finish();
    const int* req = m.ReqChars;
    int old[3];
    for (int i = 0; i < 3; ++i) old[i] = m.Chars[i].Own.Code;
    auto occupied = [&](int i) { return m.Chars[i].Own.Code >= 0; };
    auto leave = [&](int i, int mode) {
        if (!occupied(i)) return;
        TSlot& o = m.Out[i];
        TSlot& s = m.Chars[i];
        o.Own = std::move(s.Own);
        o.Motion = mode;
        s.Own = TCharRec{};
    };
    auto load = [&](int i, int code) { m.LoadChar(m.Chars[i].Own, code); };
    auto move = [&](int from, int to) {
        m.Chars[to].Own = std::move(m.Chars[from].Own);
        m.Chars[from].Own = TCharRec{};
    };
    auto enter = [&](int i, int mode) {
        if (occupied(i)) m.Chars[i].Motion = mode;
    };
    // Per slot: left 2, centre 1, right 3. Motion 1 fades, 2 moves from or toward the left, 3 from
    // or toward the right.
    static const int kEntry[3] = {2, 1, 3}, kExit[3] = {2, 1, 3};
    for (int i = 0; i < 3; ++i) m.Chars[i].Motion = 0;
    switch (m.Slide) {
    // Only slots whose code changed exit and enter; unchanged ones stay still.
    case 0:
        for (int i = 0; i < 3; ++i) {
            if (req[i] == old[i]) continue;
            leave(i, kExit[i]);
            load(i, req[i]);
            enter(i, kEntry[i]);
        }
        break;
    // With old {A, B, C} and request {B, C, D}, A exits leftward, B and C move one slot left, D is
    // loaded, and all three slide in from the right.
    case 1:  // everyone one slot to the left
        leave(0, 2);
        if (req[0] == old[1])
            move(1, 0);
        else
            load(0, req[0]);
        enter(0, 3);
        if (req[1] == old[2])
            move(2, 1);
        else
            load(1, req[1]);
        enter(1, 3);
        load(2, req[2]);
        enter(2, 3);
        break;
    case 2:  // everyone one slot to the right
        leave(2, 3);
        if (req[2] == old[1])
            move(1, 2);
        else
            load(2, req[2]);
        enter(2, 2);
        if (req[1] == old[0])
            move(0, 1);
        else
            load(1, req[1]);
        enter(1, 2);
        load(0, req[0]);
        enter(0, 2);
        break;
    // No exits: changed slots are replaced at once and every occupied slot plays its entry motion.
    case 3:
        for (int i = 0; i < 3; ++i) {
            if (req[i] != old[i]) load(i, req[i]);
            enter(i, kEntry[i]);
        }
        break;
    // Every character leaves and all slots end empty.
    default:
        for (int i = 0; i < 3; ++i) {
            leave(i, kExit[i]);
            m.Chars[i].Own = TCharRec{};
        }
        break;
    }
    bool moving = false;
    for (int i = 0; i < 3; ++i) {
        moving |= m.Chars[i].Motion != 0 || m.Out[i].Motion != 0;
        // Step 0 sets every slot's starting place and opacity; without motion the slots are just
        // placed at their base.
        m.SetMotion(m.Chars[i], i, 0, false);
        if (m.Out[i].Motion)
            m.SetMotion(m.Out[i], i, 0, true);
        else
            m.Out[i].Panel->Hide();
    }
    m.SlideStep = 0;
    m.State = moving ? ssSlide : ssIdle;
    if (!moving)
        m.Finish();
    else
        m.Refresh();
    return moving;
}

// Kinds 0..3 shake the stage; 4 is a white flash in two halves, the stage fading to white and then
// back. Anything else does nothing and returns false.
bool TStageUnit::Effect(int e) {
    TImpl& m = *impl_;
    if (!Created() || e < 0 || e > 4) return false;
    if (m.State != ssIdle) m.Finish();
    if (e == 4) {
        m.Refresh();
        m.A->Draw(0, 0, *m.Screen, 0, 0, kW, kH);
        m.FlashPhase = 1;
        // On a failed start the state stays idle and false is returned.
        if (!m.Fx.Start(etCrossFadeFast, m.A.get(), m.White.get())) return false;
        m.State = ssEffect;
        return true;
    }
    m.Shake = TShake{e, 0, 0, 0, 0};
    m.SetShake();
    m.State = ssEffect;
    return true;
}

// Each slot's overlay animations restart, its motion is cleared and its panel redrawn.
void TStageUnit::ResetOverlayCounters() {
    for (TSlot& s : impl_->Chars) {
        s.Own.Eye.Anime.Reset();
        s.Own.Feature.Anime.Reset();
        s.Motion = 0;
        if (s.Panel) s.Panel->SetModify();
    }
}

// Called once per update with the time elapsed (negative counts as 0); animations step before the
// running state does. skip ends a transition or effect and jumps a slide to its last step. Returns
// Busy.
bool TStageUnit::Frame(int elapsed, bool skip) {
    TImpl& m = *impl_;
    if (!Created()) return false;
    elapsed = std::max(elapsed, 0);
    m.Animate(elapsed);
    TNxRGBPanel* stage = StagePanel();
    switch (m.State) {
    case ssTransition:
        if (skip) {
            m.Finish();
            break;
        }
        // A and B are redrawn from both arrangements so weather and eyes keep moving beneath the
        // effect.
        if (m.RefreshAB) {
            m.Set2.BG->Draw(m.A.get());
            m.Set1.BG->Draw(m.B.get());
        }
        m.Fx.Advance(elapsed);
        m.Fx.Draw(*m.Screen, nullptr);
        stage->SetModify();
        if (m.Fx.Finished()) m.Finish();
        break;
    case ssSlide:
        // A slide advances one step per call, whatever the elapsed time.
        m.SlideStep = skip ? kSlideSteps : m.SlideStep + 1;
        for (int i = 0; i < 3; ++i) {
            m.SetMotion(m.Chars[i], i, m.SlideStep, false);
            if (m.Out[i].Motion) m.SetMotion(m.Out[i], i, m.SlideStep, true);
        }
        if (m.SlideStep >= kSlideSteps)
            m.Finish();
        else
            m.Refresh();
        break;
    case ssEffect:
        if (skip) {
            m.Finish();
            break;
        }
        if (m.FlashPhase) {
            m.Fx.Advance(elapsed);
            m.Fx.Draw(*m.Screen, nullptr);
            stage->SetModify();
            if (m.Fx.Finished()) {
                if (m.FlashPhase == 1)
                    m.StartFlashBack();
                else
                    m.Finish();
            }
            break;
        }
        m.Refresh();
        // The shake moves on every second call; kind 3 ends after step 5 and the others after step
        // 8.
        if (++m.Shake.Tick < 2) break;
        m.Shake.Tick = 0;
        ++m.Shake.Step;
        if (m.Shake.Step > (m.Shake.Kind == 3 ? 5 : 8))
            m.Finish();
        else
            m.SetShake();
        break;
    default: m.Refresh(); break;
    }
    return Busy();
}

bool TStageUnit::Busy() const { return impl_->State != ssIdle; }
TStageState TStageUnit::State() const { return impl_->State; }
const TBackgroundChoice& TStageUnit::Shown() const { return impl_->ShownBg; }
int TStageUnit::WeatherKind() const { return impl_->Cur.Weather.Kind; }
int TStageUnit::ToneKind() const { return impl_->ShownBg.Tone; }
uint8_t TStageUnit::Colour() const { return impl_->ShownBg.Colour; }
bool TStageUnit::Bands() const { return impl_->ShowBands; }
// An out-of-range slot gives -1 here; the other slot getters clamp it to 0..2.
int TStageUnit::CharacterCode(int slot) const { return slot >= 0 && slot < 3 ? impl_->Chars[slot].Own.Code : -1; }
TNxRect TStageUnit::CharacterRect(int slot) const {
    const TSlot& s = impl_->Chars[std::clamp(slot, 0, 2)];
    // A hidden panel gives an empty rectangle.
    return s.Panel && s.Panel->Visible() ? s.Panel->BoundsRect() : TNxRect{};
}
int TStageUnit::CharacterOpacity(int slot) const { return impl_->Chars[std::clamp(slot, 0, 2)].Opacity; }
bool TStageUnit::CharacterHasEye(int slot) const { return impl_->Chars[std::clamp(slot, 0, 2)].Own.Eye.X >= 0; }
bool TStageUnit::CharacterHasFeature(int slot) const { return impl_->Chars[std::clamp(slot, 0, 2)].Own.Feature.X >= 0; }
int TStageUnit::EyeFrame(int slot) const { return impl_->Chars[std::clamp(slot, 0, 2)].Own.Eye.Anime.Frame; }
int TStageUnit::FeatureFrame(int slot) const { return impl_->Chars[std::clamp(slot, 0, 2)].Own.Feature.Anime.Frame; }
bool TStageUnit::Leaving(int slot) const { return impl_->Out[std::clamp(slot, 0, 2)].Motion != 0; }
int TStageUnit::SlideStep() const { return impl_->SlideStep; }
int TStageUnit::BackgroundFrame() const { return impl_->Cur.Anime.Frame; }
const TStageWeather& TStageUnit::Weather() const { return impl_->Cur.Weather; }
int TStageUnit::ShakeX() const { return impl_->Shake.X; }
int TStageUnit::ShakeY() const { return impl_->Shake.Y; }
int TStageUnit::BackgroundLoads() const { return impl_->Loads; }
TEffectMan& TStageUnit::Effects() { return impl_->Fx; }
