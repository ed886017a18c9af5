/*
 * Runs the configuration screen. It builds the form once from the layout table and routes each
 * control to a shared handler by the control's kind. Keys, controller buttons and mouse-over all
 * go through the same focus rows and click handlers as the mouse. Load cuts the parts sheet, gives
 * every control a tag, and fills FRowOf, and the handlers later read both of these back. Values
 * live in the services, user and tuning settings: Set* writes them and Show* copies them into the
 * panels. A slider panel's tag holds the value that its draw handler shows.
 */
#include "menus/config_menu.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>

#include "adventure/support_picture.h"
#include "engine/panels/button.h"
#include "engine/panels/num.h"
#include "engine/panels/parts.h"
#include "engine/raster/alpha.h"
#include "engine/raster/rgb_bits.h"
#include "engine/util/rect.h"
#include "menus/config_layout.h"
#include "platform/input_map.h"

namespace {

constexpr const char* kSndOption = "SysSeClick03.adp";
constexpr const char* kSndDefaults = "SysSeClick06.adp";
constexpr const char* kSndExit = "SysSeClick06.adp";
constexpr const char* kPartsSheet = "CfgParts.png";

// The controller's buttons the menu reads (numbers of the controller table).
constexpr int kPadLeft = 6, kPadDown = 8, kPadUp = 10, kPadRight = 11, kPadSouth = 18, kPadEast = 23;

// The part names of one slider row, and the value range that SetSlider clamps to.
struct TSliderInfo {
    const char* slider;
    const char* left;
    const char* right;
    const char* number;  // none for the text speed
    int min, max;
};
// Indexed by TConfigSlider value, because SliderValue, Bindings and kRows all use the enum as the
// index, so entries must stay in the enum's order.
constexpr TSliderInfo kSliders[csSliderCount] = {
    {"BGMVSlider", "BGMVBtnL", "BGMVBtnR", "BGMVNum", 0, 100},
    {"VoiceVSlider", "VoiceVBtnL", "VoiceVBtnR", "VoiceVNum", 0, 100},
    {"SEVSlider", "SEVBtnL", "SEVBtnR", "SEVNum", 0, 100},
    {"RearVSlider", "RearVBtnL", "RearVBtnR", "RearVNum", 0, 100},
    {"SpeedSlider", "SpeedBtnL", "SpeedBtnR", nullptr, 0, 100},
    {"MesBoxSlider", "MesBoxBtnL", "MesBoxBtnR", "MesBoxNum", 0, 100},
    {"ASkipSlider", "ASkipBtnL", "ASkipBtnR", "ASkipNum", 0, 5000},
    {"MainVSlider", "MainVBtnL", "MainVBtnR", "MainVNum", 0, 100},
    {"KeyVSlider", "KeyVBtnL", "KeyVBtnR", "KeyVNum", 0, 100},
    {"OffsetSlider", "OffsetBtnL", "OffsetBtnR", "OffsetNum", -200, 200},
};

// One option button: the choice it sets and the value it stores. An option's position in kOptions
// becomes its tag, which OptionClick reads.
struct TOptionInfo {
    const char* name;
    TConfigChoice choice;
    int value;
};
// In screen order, left to right within a row.
constexpr TOptionInfo kOptions[TConfigMenu::kOptionCount] = {
    {"DispFullBtn", ccDisplay, 0},      {"DispWindowBtn", ccDisplay, 1},
    {"FpsNoSyncBtn", ccFps, frmNoSync}, {"FpsFullBtn", ccFps, frmFull},
    {"Fps30Btn", ccFps, frm30fps},      {"EffectNormal", ccEffect, 0},
    {"EffectSimple", ccEffect, 1},      {"PlaceON", ccPlace, 1},
    {"PlaceOFF", ccPlace, 0},           {"AutoAdvON", ccAutoAdv, 1},
    {"AutoAdvOFF", ccAutoAdv, 0},       {"AutoFreeON", ccAutoFree, 1},
    {"AutoFreeOFF", ccAutoFree, 0},     {"RankEasy", ccRank, mrEasy},
    {"RankNormal", ccRank, mrNormal},   {"RankHard", ccRank, mrHard},
    {"WordNormal", ccWord, mwNormal},   {"WordHiQuality", ccWord, mwHighQuality},
    {"WordOFF", ccWord, mwNothing},     {"AnimeON", ccAnime, 1},
    {"AnimeOFF", ccAnime, 0},           {"TimingSound", ccTiming, mtWave},
    {"TimingTimer", ccTiming, mtTimer}, {"JudgeEventON", ccJudge, 1},
    {"JudgeEventOFF", ccJudge, 0},
};

// Load tags button g with g, and DefaultsClick reads that tag as a TConfigGroup, so this order
// follows cgSystem, cgAdventure, cgMusic.
constexpr const char* kDefaultsButtons[3] = {"SysBtnNormalSet", "AdvBtnNormalSet", "MusicBtnNormalSet"};

// The focus rows, top to bottom: the left column, then the right one.
enum TRowKind : uint8_t { rkSlider, rkChoice, rkPush };
// index is read as a TConfigSlider or a TConfigChoice depending on kind, and is unused for push
// rows.
struct TRow {
    TRowKind kind;
    int index;         // slider or choice
    const char* push;  // the button of a push row
};
constexpr TRow kRows[] = {
    {rkPush, 0, "SysBtnNormalSet"}, {rkSlider, csBgm, nullptr},       {rkSlider, csVoice, nullptr},
    {rkSlider, csSe, nullptr},      {rkSlider, csRear, nullptr},      {rkChoice, ccDisplay, nullptr},
    {rkChoice, ccFps, nullptr},     {rkPush, 0, "AdvBtnNormalSet"},   {rkSlider, csSpeed, nullptr},
    {rkSlider, csASkip, nullptr},   {rkSlider, csMesBox, nullptr},    {rkChoice, ccEffect, nullptr},
    {rkChoice, ccPlace, nullptr},   {rkPush, 0, "MusicBtnNormalSet"}, {rkSlider, csMainV, nullptr},
    {rkSlider, csKeyV, nullptr},    {rkChoice, ccAutoAdv, nullptr},   {rkChoice, ccAutoFree, nullptr},
    {rkChoice, ccRank, nullptr},    {rkChoice, ccWord, nullptr},      {rkChoice, ccAnime, nullptr},
    {rkChoice, ccTiming, nullptr},  {rkChoice, ccJudge, nullptr},     {rkSlider, csOffset, nullptr},
    {rkPush, 0, "BtnExit"},
};
constexpr int kRowCount = int(std::size(kRows));

// The part that places a row's focus band: a slider row's left arrow, an
// option row's first option, the push button itself.
const char* RowAnchor(const TRow& r) {
    if (r.kind == rkSlider) return kSliders[r.index].left;
    if (r.kind == rkPush) return r.push;
    // The first option of the choice in kOptions order is its leftmost button. A choice with no
    // option gives nullptr, and Focus then leaves the band where it is.
    for (const TOptionInfo& o : kOptions)
        if (o.choice == r.index) return o.name;
    return nullptr;
}

// Rounds toward minus infinity for positive b, unlike plain division: FloorDiv(-6, 5) is -2, while
// -6 / 5 is -1.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

#define AL_CFG_STEP "PatFocus=1 PatDown=1 PatDisable=1"
#define AL_CFG_OPTION "PatFocus=1 PatSelected=1 PatDisable=1"

// The handler names of a control: its click ("BGMVBtnLClick"), a slider's
// press and drag ("BGMVSliderMouseDown", "BGMVSliderMouseMove").
std::string ClickHandler(const TConfigPart& p) { return std::string(p.name) + "Click"; }
std::string PressHandler(const TConfigPart& p) { return std::string(p.name) + "MouseDown"; }
std::string DragHandler(const TConfigPart& p) { return std::string(p.name) + "MouseMove"; }

// How a slider draws: the wait and the offset have scales of their own.
const char* SliderDrawHandler(const TConfigPart& p) {
    const std::string_view n = p.name;
    return n == "ASkipSlider" ? "TimeSliderDraw" : n == "OffsetSlider" ? "OffsetSliderDraw" : "PercentSliderDraw";
}

// The form: the background, the focus band, one row per part of the
// layout, the message-box sample. Handler words are made once and kept.
std::vector<TNxFormItem> MakeForm() {
    // A deque keeps its elements in place when it grows, so the c_str pointers stored in the form
    // items stay valid. A vector could reallocate and leave them dangling.
    static std::deque<std::string> words;
    auto keep = [](std::string w) { return words.emplace_back(std::move(w)).c_str(); };
    std::vector<TNxFormItem> f;
    f.push_back({pkPanel, "ConfigPanel", nullptr, 0, 0, 640, 480, "CfgBack.png", "KeyControl",
                 "OnKeyDown=ConfigPanelKeyDown OnAnime=ConfigPanelAnime"});
    // Starts hidden; Focus places and shows it.
    f.push_back({pkPanel, "FocusBand", "ConfigPanel", kConfigBandX[0], 0, kConfigBandW, kConfigBandH, "CfgFocus.png",
                 "Hidden MouseControl=0"});
    for (const TConfigPart& p : kConfigParts) {
        // Starts as a plain panel; the switch below changes the kind for buttons and numbers.
        TNxFormItem it{pkPanel, p.name, "ConfigPanel", p.x, p.y, p.w, p.h, nullptr, nullptr, nullptr};
        switch (p.kind) {
        case cpStep:
        case cpOption:
        case cpPush:
            it.Kind = pkButton;
            it.Settings = p.kind == cpOption ? AL_CFG_OPTION : AL_CFG_STEP;
            it.Handlers = keep("OnClick=" + ClickHandler(p) + " OnMouseEnter=ControlMouseEnter");
            break;
        case cpSlider:
            // The part's width includes the knob picture after the track, but the panel is only as
            // wide as the track. SliderDraw draws the knob out of the hidden tail.
            it.W = kConfigSliderW;
            it.Settings = "MaskMode=3";
            it.Handlers = keep("OnMouseDown=" + PressHandler(p) + " OnMouseMove=" + DragHandler(p) +
                               " OnDraw=" + SliderDrawHandler(p) + " OnMouseEnter=ControlMouseEnter");
            break;
        case cpNumber: {
            it.Kind = pkNum;
            // The auto-skip wait goes up to 5000, which has four digits. The other numbers need
            // three (100, 200).
            const bool wide = std::string_view(p.name) == "ASkipNum";
            it.W = p.w * (wide ? 4 : 3);
            it.Settings = wide ? "MouseControl=0 Column=4" : "MouseControl=0 Column=3";
            break;
        }
        // Shown only by ShowSlider, and only when the offset is negative.
        case cpSign: it.Settings = "Hidden MouseControl=0"; break;
        }
        f.push_back(it);
    }
    f.push_back({pkPanel, "MesBoxSample", "ConfigPanel", kConfigSampleX, kConfigSampleY, kConfigSampleW, kConfigSampleH,
                 "CfgMesBox.png", "MouseControl=0", "OnDraw=MesBoxSampleDraw"});
    return f;
}

#undef AL_CFG_STEP
#undef AL_CFG_OPTION

const std::vector<TNxFormItem>& Form() {
    // Built on the first call and shared by the constructor and ConfigMenuForm.
    static const std::vector<TNxFormItem> form = MakeForm();
    return form;
}

// Draws the picture rectangle (sx, sy, w, h) of a panel's own image at
// panel position (px, py), clipped to clip (panel coordinates); the panel's
// origin lands at (ox, oy) in dest.
void DrawOwnPart(const TNxRGBPanel& p, TNxRGBBits* dest, int ox, int oy, const TNxRect& clip, int px, int py, int sx,
                 int sy, int w, int h) {
    const TNxRGBBits* img = p.Image();
    if (!dest || !img || !img->Created()) return;
    // Shortens the rectangle to what the image holds, so a short sheet is never read past its
    // edge.
    w = std::min(w, img->Width() - sx);
    h = std::min(h, img->Height() - sy);
    TNxRect r;
    // An empty intersection means nothing of the part lies inside the clip.
    if (w <= 0 || h <= 0 || !r.IntersectRect(TNxRect{px, py, px + w, py + h}, clip)) return;
    // Moves the source origin by as much as the clip cut from the left and top. With px = 50 and
    // clip.left = 60, r.left is 60 and isx is sx + 10.
    const int isx = sx + r.left - px, isy = sy + r.top - py;
    const TNxAlpha* a = p.Alpha();
    if (a && a->Created())
        dest->DrawAlphaMask(ox + r.left, oy + r.top, *img, isx, isy, r.Width(), r.Height(), *a);
    else
        dest->Draw(ox + r.left, oy + r.top, *img, isx, isy, r.Width(), r.Height());
}

}  // namespace

std::span<const TNxFormItem> ConfigMenuForm() { return Form(); }

TConfigMenu::TConfigMenu(const TScreenContext& context, TUserSettings& user, TStartupSettings& tuning)
    : TFormScreen("ConfigMenu", Form()), FServices(context.services), FUser(user), FTuning(tuning) {}

TConfigMenu::~TConfigMenu() { Release(); }

int TConfigMenu::RowCount() { return kRowCount; }

// These names must match the handler words written by MakeForm. All three slider draw names lead
// to SliderDraw, which tells the sliders apart by panel pointer.
TNxFormHandlers TConfigMenu::Handlers() {
    TNxFormHandlers h;
    h.Add("ConfigPanelKeyDown", NxMethod(this, &TConfigMenu::ConfigPanelKeyDown))
        .Add("ConfigPanelAnime", NxMethod(this, &TConfigMenu::ConfigPanelAnime))
        .Add("ControlMouseEnter", NxMethod(this, &TConfigMenu::ControlMouseEnter))
        .Add("PercentSliderDraw", NxMethod(this, &TConfigMenu::SliderDraw))
        .Add("TimeSliderDraw", NxMethod(this, &TConfigMenu::SliderDraw))
        .Add("OffsetSliderDraw", NxMethod(this, &TConfigMenu::SliderDraw))
        .Add("MesBoxSampleDraw", NxMethod(this, &TConfigMenu::MesBoxSampleDraw));
    // Each control's own handlers share the method of its kind.
    for (const TConfigPart& p : kConfigParts) {
        switch (p.kind) {
        case cpStep: h.Add(ClickHandler(p), NxMethod(this, &TConfigMenu::StepClick)); break;
        case cpOption: h.Add(ClickHandler(p), NxMethod(this, &TConfigMenu::OptionClick)); break;
        case cpPush:
            // A push button is the close button only when its name is BtnExit; every other push
            // button restores defaults.
            h.Add(ClickHandler(p), std::string_view(p.name) == "BtnExit" ? NxMethod(this, &TConfigMenu::BtnExitClick)
                                                                         : NxMethod(this, &TConfigMenu::DefaultsClick));
            break;
        case cpSlider:
            h.Add(PressHandler(p), NxMethod(this, &TConfigMenu::SliderMouseDown));
            h.Add(DragHandler(p), NxMethod(this, &TConfigMenu::SliderMouseMove));
            break;
        default: break;
        }
    }
    return h;
}

std::vector<TFormBinding> TConfigMenu::Bindings() {
    std::vector<TFormBinding> b{{"FocusBand", FBand}, {"MesBoxSample", FSample}, {"OffsetSign", FSign}};
    for (int s = 0; s < csSliderCount; ++s) {
        b.emplace_back(kSliders[s].slider, FSliders[size_t(s)]);
        // The text-speed slider has no number panel, which is why ShowSlider checks FNums entries
        // before use.
        if (kSliders[s].number) b.emplace_back(kSliders[s].number, FNums[size_t(s)]);
    }
    for (int i = 0; i < kOptionCount; ++i) b.emplace_back(kOptions[i].name, FOptions[size_t(i)]);
    return b;
}

bool TConfigMenu::Load(const TNoArgs&) {
    // Clears the previous load, so Load can be repeated.
    Release();
    TFileMan* data = FServices.DataFiles();
    if (!LoadForm(data, FLoadError)) return false;
    // The controls' pictures: one part of the sheet each. Without the sheet
    // the controls keep their places and show nothing.
    const std::vector<TNxPartsData> parts = ConfigPartsData();
    // cut is false without data files or when the sheet fails to load. The panels then keep their
    // places but get no image.
    const bool cut = data && LoadPictureParts(FParts, kPartsSheet, *data, parts.data());
    for (int i = 0; i < kConfigPartCount; ++i) {
        const TConfigPart& p = kConfigParts[i];
        TNxRGBPanel* panel = Find(p.name);
        // Part i of FParts is control i, because ConfigPartsData emits the parts in kConfigParts
        // order.
        if (cut && FParts->GetImage(i)) {
            panel->SetImage(FParts->GetImage(i));
            panel->SetAlpha(FParts->GetAlpha(i));
            panel->SetMaskMode(FParts->GetAlpha(i) ? mmAlpha : mmOpaque);
        }
        // A slider draws itself (track, then knob), from its own picture.
        if (p.kind == cpSlider) {
            // Undoes any width taken from the picture and turns masking off, since SliderDraw does
            // its own alpha drawing.
            panel->SetSizeX(kConfigSliderW);
            panel->SetMaskMode(mmNone);
        }
    }
    FSample->SetMaskMode(mmNone);
    // Tags: step buttons 2 x slider + (1 for the right one), options their
    // index, defaults buttons their group.
    for (int s = 0; s < csSliderCount; ++s) {
        // For slider 3 the arrows get tags 6 and 7. StepClick reads 7 / 2 = 3 as the slider and 7
        // % 2 = 1 as the right arrow.
        Find(kSliders[s].left)->SetTag(2 * s);
        Find(kSliders[s].right)->SetTag(2 * s + 1);
    }
    for (int i = 0; i < kOptionCount; ++i) FOptions[size_t(i)]->SetTag(i);
    for (int g = 0; g < 3; ++g) Find(kDefaultsButtons[g])->SetTag(g);
    // Every control of a row moves the focus band to it.
    FRowOf.clear();
    for (int r = 0; r < kRowCount; ++r) {
        const TRow& row = kRows[r];
        if (row.kind == rkPush) {
            FRowOf[Find(row.push)] = r;
        } else if (row.kind == rkSlider) {
            const TSliderInfo& s = kSliders[row.index];
            // Both arrows and the track move focus to the slider's row.
            FRowOf[Find(s.left)] = FRowOf[Find(s.right)] = FRowOf[Find(s.slider)] = r;
        } else {
            for (int i = 0; i < kOptionCount; ++i)
                if (kOptions[i].choice == row.index) FRowOf[FOptions[size_t(i)]] = r;
        }
    }
    // No row is focused until an up or down key or a mouse-over.
    FFocus = -1;
    FPadHeld = 0;
    ShowValues();
    return true;
}

void TConfigMenu::Release() {
    // FRowOf is keyed by form panels, so it is emptied before the form releases them.
    FRowOf.clear();
    ReleaseForm();
    FParts.reset();
}

// ---- values ----

int TConfigMenu::SliderValue(TConfigSlider s) const {
    switch (s) {
    case csBgm: return FServices.Volume(TScreenServices::vlMusic);
    case csVoice: return FServices.Volume(TScreenServices::vlVoice);
    case csSe: return FServices.Volume(TScreenServices::vlEffect);
    case csRear: return FServices.Volume(TScreenServices::vlRear);
    case csSpeed: return FUser.UserTextSpeed;
    case csMesBox: return FUser.MesBoxTrans;
    case csASkip: return FUser.AutoSkipWait;
    case csMainV: return FUser.VolumeMainPlay;
    case csKeyV: return FUser.VolumeKeyboard;
    case csOffset: return FTuning.MusicOffsetMs;
    default: return 0;
    }
}

int TConfigMenu::ChoiceValue(TConfigChoice c) const {
    switch (c) {
    // Window mode reads as 1, matching the value of DispWindowBtn.
    case ccDisplay: return FServices.WindowMode() ? 1 : 0;
    case ccFps: return FServices.FrameRateMode();
    case ccEffect: return FUser.SimpleDisplay;
    case ccPlace: return FUser.ShowPlaceName;
    case ccAutoAdv: return FUser.AvgAutoMode;
    case ccAutoFree: return FUser.MusicAutoMode;
    case ccRank: return FUser.MusicRankMode;
    case ccWord: return FUser.MusicWordMode;
    case ccAnime: return FUser.MusicAnime;
    case ccTiming: return FUser.MusicTimingMode;
    case ccJudge: return FTuning.MusicJudgeByEvent;
    default: return 0;
    }
}

// Returns the knob's left edge in 0..108, which is the 117-pixel track minus the 9-pixel knob. A
// volume of 50 gives 54. The speed is reversed (100 gives 0), and an offset of 0 gives 54.
int TConfigMenu::KnobX(TConfigSlider s, int v) {
    switch (s) {
    case csSpeed: return (100 - v) * 108 / 100;
    case csASkip: return v * 108 / 5000;
    case csOffset: return (v + 200) * 108 / 400;
    default: return v * 108 / 100;
    }
}

int TConfigMenu::ValueAt(TConfigSlider s, int x) {
    // Subtracting 4 puts the knob's middle under the pointer. For the offset, x = 58 gives t = 54
    // and 54 * 400 / 108 - 200 = 0. For the wait, x = 112 gives 5000.
    const int t = std::min(std::max(x - 4, 0), 108);
    switch (s) {
    case csSpeed: return 100 - t * 100 / 108;
    case csASkip: return t * 5000 / 108;
    case csOffset: return t * 400 / 108 - 200;
    default: return t * 100 / 108;
    }
}

int TConfigMenu::Stepped(TConfigSlider s, int v, bool right) {
    switch (s) {
    case csSpeed:  // drawn reversed: the left arrow raises the stored speed
        return right ? std::max(v - 1, 0) : std::min(v + 1, 100);
    case csASkip:
        // Snaps to the next multiple of 100 in the step's direction: 250 steps right to 300 and
        // left to 200.
        if (right) return v < 5000 ? (v + 100) / 100 * 100 : v;
        return v > 0 ? (v - 1) / 100 * 100 : v;
    case csOffset:
        // Snaps to multiples of 5 with floor rounding, so negatives work. From -7, a right step
        // gives FloorDiv(-2, 5) * 5 = -5, and a left step gives FloorDiv(-8, 5) * 5 = -10.
        if (right) return v < 200 ? FloorDiv(v + 5, 5) * 5 : v;
        return v > -200 ? FloorDiv(v - 1, 5) * 5 : v;
    default: return right ? std::min(v + 1, 100) : std::max(v - 1, 0);
    }
}

void TConfigMenu::SetSlider(TConfigSlider s, int v) {
    // Every write is first clamped to the range in kSliders, whatever the caller passes.
    v = std::clamp(v, kSliders[s].min, kSliders[s].max);
    switch (s) {
    case csBgm: FServices.SetVolume(TScreenServices::vlMusic, v); break;
    case csVoice: FServices.SetVolume(TScreenServices::vlVoice, v); break;
    case csSe: FServices.SetVolume(TScreenServices::vlEffect, v); break;
    case csRear: FServices.SetVolume(TScreenServices::vlRear, v); break;
    case csSpeed: FUser.UserTextSpeed = v; break;
    case csMesBox:
        FUser.MesBoxTrans = v;
        // The sample's drawing depends on this value, so it is marked for redraw.
        if (FSample) FSample->SetModify();
        break;
    case csASkip: FUser.AutoSkipWait = v; break;
    case csMainV: FUser.VolumeMainPlay = v; break;
    case csKeyV: FUser.VolumeKeyboard = v; break;
    case csOffset: FTuning.MusicOffsetMs = v; break;
    default: return;
    }
    // Shows the value as read back through SliderValue, not the argument.
    ShowSlider(s);
}

void TConfigMenu::SetChoice(TConfigChoice c, int v) {
    switch (c) {
    case ccDisplay:
        // The main window switches between frames; the buttons follow the
        // actual mode on the next animation step.
        if (v != ChoiceValue(ccDisplay)) FServices.RequestWindowMode(v == 1);
        // Returns without ShowChoice; the call in ConfigPanelAnime updates the buttons once the
        // mode has changed.
        return;
    case ccFps: FServices.SetFrameRateMode(v); break;
    case ccEffect: FUser.SimpleDisplay = v != 0; break;
    case ccPlace: FUser.ShowPlaceName = v != 0; break;
    case ccAutoAdv: FUser.AvgAutoMode = v != 0; break;
    case ccAutoFree: FUser.MusicAutoMode = v != 0; break;
    case ccRank: FUser.MusicRankMode = TMusicRankMode(v); break;
    case ccWord: FUser.MusicWordMode = TMusicWordMode(v); break;
    case ccAnime: FUser.MusicAnime = v != 0; break;
    case ccTiming: FUser.MusicTimingMode = TMusicTimingMode(v); break;
    case ccJudge: FTuning.MusicJudgeByEvent = v != 0; break;
    default: return;
    }
    ShowChoice(c);
}

void TConfigMenu::ShowSlider(TConfigSlider s) {
    const int v = SliderValue(s);
    if (TNxRGBPanel* p = FSliders[size_t(s)]) {
        // The tag is the value SliderDraw shows, and the panel is marked for redraw only when that
        // value changes.
        if (p->Tag() != v) {
            p->SetTag(v);
            p->SetModify();
        }
    }
    // The digits show the magnitude; the offset's sign is a separate panel.
    if (TNxRGBNum* n = FNums[size_t(s)]) n->SetNumber(std::abs(v));
    // The offset's minus sign stands just left of its digits.
    if (s == csOffset && FSign && FNums[size_t(s)]) {
        TNxRGBNum* n = FNums[size_t(s)];
        // For -35 there are two digits, so the sign's left edge is placed (2 + 1) * 8 = 24 pixels
        // left of the number panel's right edge.
        const int digits = std::abs(v) >= 100 ? 3 : std::abs(v) >= 10 ? 2 : 1;
        FSign->SetOffsetX(n->OffsetX() + n->SizeX() - (digits + 1) * kConfigDigitW);
        FSign->SetVisible(v < 0);
    }
}

void TConfigMenu::ShowChoice(TConfigChoice c) {
    const int v = ChoiceValue(c);
    for (int i = 0; i < kOptionCount; ++i)
        if (kOptions[i].choice == c && FOptions[size_t(i)]) FOptions[size_t(i)]->SetSelected(kOptions[i].value == v);
}

void TConfigMenu::ShowValues() {
    // Slider and option panels come from the form, so nothing is shown before the form loads.
    if (!FormLoaded()) return;
    for (int s = 0; s < csSliderCount; ++s) ShowSlider(TConfigSlider(s));
    for (int c = 0; c < ccChoiceCount; ++c) ShowChoice(TConfigChoice(c));
    FSample->SetModify();
}

void TConfigMenu::RestoreDefaults(TConfigGroup g) {
    // Default-constructed settings supply the default values. The system group takes its values
    // from TWindowSettings.
    const TWindowSettings win;
    const TUserSettings user;
    switch (g) {
    case cgSystem:
        SetSlider(csVoice, win.VolumeVoice);
        SetSlider(csBgm, win.VolumeBGM);
        SetSlider(csSe, win.VolumeSE);
        SetSlider(csRear, win.VolumeRear);
        SetChoice(ccFps, win.FPSMode);
        break;
    case cgAdventure:
        SetSlider(csSpeed, user.UserTextSpeed);
        SetSlider(csMesBox, user.MesBoxTrans);
        SetSlider(csASkip, user.AutoSkipWait);
        SetChoice(ccEffect, user.SimpleDisplay);
        SetChoice(ccPlace, user.ShowPlaceName);
        break;
    case cgMusic:
        SetSlider(csMainV, user.VolumeMainPlay);
        SetSlider(csKeyV, user.VolumeKeyboard);
        SetChoice(ccAutoAdv, user.AvgAutoMode);
        SetChoice(ccAutoFree, user.MusicAutoMode);
        SetChoice(ccRank, user.MusicRankMode);
        SetChoice(ccWord, user.MusicWordMode);
        SetChoice(ccAnime, user.MusicAnime);
        SetChoice(ccTiming, user.MusicTimingMode);
        break;
    }
}

// ---- focus ----

void TConfigMenu::Focus(int row) {
    // Rows out of range are ignored, and the band must be bound.
    if (!FBand || row < 0 || row >= kRowCount) return;
    FFocus = row;
    const char* anchor = RowAnchor(kRows[row]);
    const int i = anchor ? ConfigPartIndex(anchor) : -1;
    // FFocus is already updated even when no anchor part is found.
    if (i < 0) return;
    const TConfigPart& p = kConfigParts[i];
    FBand->SetOffsetX(kConfigBandX[ConfigColumn(p)]);
    // Centres the 22-pixel band on the anchor. An arrow at y = 74 with h = 15 puts the band at 74
    // + 7 - 11 = 70.
    FBand->SetOffsetY(p.y + p.h / 2 - kConfigBandH / 2);
    FBand->Show();
}

void TConfigMenu::MoveChoice(TConfigChoice c, int direction, bool wrap) {
    std::vector<int> opts;
    int at = -1;
    const int v = ChoiceValue(c);
    for (int i = 0; i < kOptionCount; ++i)
        if (kOptions[i].choice == c) {
            if (kOptions[i].value == v) at = int(opts.size());
            opts.push_back(i);
        }
    if (opts.empty()) return;
    // When the stored value matches no option, the move goes to the first option whatever the
    // direction.
    int next = at < 0 ? 0 : at + direction;
    const int n = int(opts.size());
    if (wrap)
        next = (next % n + n) % n;
    else if (next < 0 || next >= n)
        return;
    // Clicks through the button, so the sound and OptionClick run just as they do for the mouse.
    FOptions[size_t(opts[size_t(next)])]->CallOnClick();
}

void TConfigMenu::HandleKey(uint16_t key) {
    if (key == vkEscape) {
        if (TNxRGBPanel* exit = Find("BtnExit")) exit->CallOnClick();
        return;
    }
    if (key == vkUp || key == vkDown) {
        // With no focus, either key focuses row 0; otherwise the focus stops at the first and last
        // rows instead of wrapping.
        Focus(FFocus < 0 ? 0 : std::clamp(FFocus + (key == vkDown ? 1 : -1), 0, kRowCount - 1));
        return;
    }
    if (FFocus < 0) return;
    const TRow& row = kRows[FFocus];
    if (key == vkLeft || key == vkRight) {
        if (row.kind == rkSlider) {
            const TSliderInfo& s = kSliders[row.index];
            // Arrow keys press the slider's own step buttons, so the stepping is the same as a
            // click.
            Find(key == vkRight ? s.right : s.left)->CallOnClick();
        } else if (row.kind == rkChoice) {
            MoveChoice(TConfigChoice(row.index), key == vkRight ? 1 : -1, false);
        }
    } else if (key == vkReturn || key == vkSpace) {
        // Return or Space clicks a push row and cycles a choice row with wrap; it does nothing on
        // a slider row.
        if (row.kind == rkPush)
            Find(row.push)->CallOnClick();
        else if (row.kind == rkChoice)
            MoveChoice(TConfigChoice(row.index), 1, true);
    }
}

// ---- handlers ----

void TConfigMenu::Sound(const char* file) { FServices.PlaySystemSound(file); }

void TConfigMenu::ConfigPanelKeyDown(TNxRGBPanel*, uint16_t& key, TShiftState) { HandleKey(key); }

void TConfigMenu::ConfigPanelAnime(TNxRGBPanel*) {
    // Refreshes the display buttons on every step, so they follow a window switch once it has
    // happened.
    ShowChoice(ccDisplay);
    uint32_t buttons = 0;
    if (!FServices.ReadController(buttons)) {
        FPadHeld = 0;
        return;
    }
    // Only bits that were not held on the previous step count. A button held down acts once, not
    // on every step.
    const uint32_t pressed = buttons & ~FPadHeld;
    FPadHeld = buttons;
    static constexpr std::pair<int, uint16_t> kPad[] = {{kPadUp, vkUp},        {kPadDown, vkDown},
                                                        {kPadLeft, vkLeft},    {kPadRight, vkRight},
                                                        {kPadSouth, vkReturn}, {kPadEast, vkEscape}};
    for (auto [bit, key] : kPad)
        if (pressed & (1u << bit)) HandleKey(key);
}

void TConfigMenu::ControlMouseEnter(TNxRGBPanel* s) {
    auto it = FRowOf.find(s);
    // Only panels in FRowOf move the focus.
    if (it != FRowOf.end()) Focus(it->second);
}

void TConfigMenu::StepClick(TNxRGBPanel* s) {
    // Uses the step-button tag set by Load, where the tag divided by 2 is the slider and an odd
    // tag means the right arrow.
    const int slider = s->Tag() / 2;
    if (slider < 0 || slider >= csSliderCount) return;
    const TConfigSlider id = TConfigSlider(slider);
    SetSlider(id, Stepped(id, SliderValue(id), s->Tag() % 2 == 1));
}

void TConfigMenu::OptionClick(TNxRGBPanel* s) {
    const int i = s->Tag();
    if (i < 0 || i >= kOptionCount) return;
    Sound(kSndOption);
    SetChoice(kOptions[i].choice, kOptions[i].value);
}

void TConfigMenu::DefaultsClick(TNxRGBPanel* s) {
    if (s->Tag() < cgSystem || s->Tag() > cgMusic) return;
    Sound(kSndDefaults);
    RestoreDefaults(TConfigGroup(s->Tag()));
}

void TConfigMenu::BtnExitClick(TNxRGBPanel*) {
    Sound(kSndExit);
    if (FCloseTarget)
        FCloseTarget();
    else
        FServices.Post(-1);
}

void TConfigMenu::SliderMouseDown(TNxRGBPanel* s, TMouseButton b, TShiftState, int x, int) {
    if (b != mbLeft) return;
    for (int i = 0; i < csSliderCount; ++i)
        if (FSliders[size_t(i)] == s) SetSlider(TConfigSlider(i), ValueAt(TConfigSlider(i), x));
}

void TConfigMenu::SliderMouseMove(TNxRGBPanel* s, TShiftState shift, int x, int) {
    // The value follows the pointer only while the left button is held.
    if (!(shift & ssLeft)) return;
    for (int i = 0; i < csSliderCount; ++i)
        if (FSliders[size_t(i)] == s) SetSlider(TConfigSlider(i), ValueAt(TConfigSlider(i), x));
}

bool TConfigMenu::SliderDraw(TNxRGBPanel* s, TNxRGBBits* dest, int x, int y, int sx, int sy, int dx, int dy) {
    int id = -1;
    for (int i = 0; i < csSliderCount; ++i)
        if (FSliders[size_t(i)] == s) id = i;
    if (id < 0) return false;
    const TNxRect clip{sx, sy, sx + dx, sy + dy};
    // Panel point (sx, sy) lands at (x, y) in dest, so the panel's origin is at (x - sx, y - sy).
    const int ox = x - sx, oy = y - sy;
    // The track comes from picture x 0 to 117 at the panel's origin, then the knob from picture x
    // 117, placed at the knob position for the value in the tag.
    DrawOwnPart(*s, dest, ox, oy, clip, 0, 0, 0, 0, kConfigSliderW, kConfigKnobH);
    DrawOwnPart(*s, dest, ox, oy, clip, KnobX(TConfigSlider(id), s->Tag()), 0, kConfigSliderW, 0, kConfigKnobW,
                kConfigKnobH);
    return true;
}

bool TConfigMenu::MesBoxSampleDraw(TNxRGBPanel* s, TNxRGBBits* dest, int x, int y, int sx, int sy, int dx, int dy) {
    const TNxRGBBits* img = s->Image();
    // Nothing is drawn when the weight is 0 or less, the image is drawn opaque above 127, and
    // otherwise it is blended with that weight.
    const int w = SampleWeight(FUser.MesBoxTrans);
    if (!dest || !img || !img->Created() || w <= 0) return true;
    dx = std::min(dx, img->Width() - sx);
    dy = std::min(dy, img->Height() - sy);
    if (dx <= 0 || dy <= 0) return true;
    if (w > 127)
        dest->Draw(x, y, *img, sx, sy, dx, dy);
    else
        dest->AlphaBlend(x, y, *img, sx, sy, dx, dy, w);
    // Returns true on every path, including when nothing was drawn.
    return true;
}
