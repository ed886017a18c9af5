/*
 * Builds the performance screen as a form of panels: the stage background, 19 curtain strips, the
 * title card, the note sheet, the score frame with its gauge segments and score digits, the hit
 * lamp, the clef, the word line and the continue prompt. Load builds the form and every picture,
 * and most other methods do nothing until it has succeeded. TScreenPlayHost receives the play's
 * host calls and passes each one to FDev and then to TMusicScreen. Each row of panels that shows
 * one picture shares the row's first panel's picture, and Release must drop that sharing before
 * the form frees the pictures.
 */
#include "performance/music_screen.h"

#include <algorithm>
#include <cstring>

#include "adventure/support_picture.h"
#include "engine/archive/file_man.h"
#include "engine/raster/alpha.h"
#include "engine/raster/rgb_bits.h"
#include "engine/util/game_errors.h"
#include "engine/util/stream.h"
#include "performance/song_data.h"
#include "platform/font.h"

namespace {

// No panel of the screen takes the mouse, and every panel keeps its declared
// size whatever its picture's size.
#define AL_MS "AutoSize=0 MouseControl=0"

// Each row gives kind, name, parent, x, y, width, height, picture, settings and draw handler. A
// row with no picture after a row with one gets the first row's picture through ShareGroups. The
// 19 curtain strips of 16 pixels cover y 0..303. Score00 is the rightmost digit, and each next
// digit sits 13 pixels to its left; only Score00 starts visible.
constexpr TNxFormItem kForm[] = {
    // kind  name  parent  x  y  w  h  picture  settings  handlers
    {pkPanel, "MusicPanel", nullptr, 0, 0, 640, 480, nullptr, AL_MS},
    {pkPanel, "BGPanel", "MusicPanel", 0, 0, 640, 300, nullptr, AL_MS, "OnDraw=BGPanelDraw"},
    {pkPanel, "Curtain00", "MusicPanel", 0, 0, 640, 16, "SongCurtain.png", AL_MS " NumBlock=3"},
    {pkPanel, "Curtain01", "MusicPanel", 0, 16, 640, 16, nullptr, AL_MS " NumBlock=3"},
    {pkPanel, "Curtain02", "MusicPanel", 0, 32, 640, 16, nullptr, AL_MS " NumBlock=3"},
    {pkPanel, "Curtain03", "MusicPanel", 0, 48, 640, 16, nullptr, AL_MS " NumBlock=3"},
    {pkPanel, "Curtain04", "MusicPanel", 0, 64, 640, 16, nullptr, AL_MS " NumBlock=3"},
    {pkPanel, "Curtain05", "MusicPanel", 0, 80, 640, 16, nullptr, AL_MS " NumBlock=3"},
    {pkPanel, "Curtain06", "MusicPanel", 0, 96, 640, 16, nullptr, AL_MS " NumBlock=3"},
    {pkPanel, "Curtain07", "MusicPanel", 0, 112, 640, 16, nullptr, AL_MS " NumBlock=3"},
    {pkPanel, "Curtain08", "MusicPanel", 0, 128, 640, 16, nullptr, AL_MS " NumBlock=3"},
    {pkPanel, "Curtain09", "MusicPanel", 0, 144, 640, 16, nullptr, AL_MS " NumBlock=3"},
    {pkPanel, "Curtain10", "MusicPanel", 0, 160, 640, 16, nullptr, AL_MS " NumBlock=3"},
    {pkPanel, "Curtain11", "MusicPanel", 0, 176, 640, 16, nullptr, AL_MS " NumBlock=3"},
    {pkPanel, "Curtain12", "MusicPanel", 0, 192, 640, 16, nullptr, AL_MS " NumBlock=3"},
    {pkPanel, "Curtain13", "MusicPanel", 0, 208, 640, 16, nullptr, AL_MS " NumBlock=3"},
    {pkPanel, "Curtain14", "MusicPanel", 0, 224, 640, 16, nullptr, AL_MS " NumBlock=3"},
    {pkPanel, "Curtain15", "MusicPanel", 0, 240, 640, 16, nullptr, AL_MS " NumBlock=3"},
    {pkPanel, "Curtain16", "MusicPanel", 0, 256, 640, 16, nullptr, AL_MS " NumBlock=3"},
    {pkPanel, "Curtain17", "MusicPanel", 0, 272, 640, 16, nullptr, AL_MS " NumBlock=3"},
    {pkPanel, "Curtain18", "MusicPanel", 0, 288, 640, 16, nullptr, AL_MS " NumBlock=3"},
    {pkPanel, "TitleP", "MusicPanel", 82, 56, 480, 188, nullptr, AL_MS " Hidden"},
    {pkPanel, "SheetP", "MusicPanel", 154, 300, 486, 188, "SongSheet.bmp", AL_MS, "OnDraw=SheetPDraw"},
    {pkPanel, "ScoreFrameP", "MusicPanel", 0, 300, 154, 180, "SongScoreFrame.bmp", AL_MS},
    {pkPanel, "PopBig00", "ScoreFrameP", 24, 108, 19, 22, "SongPopLarge.bmp", AL_MS " NumBlock=20 BlockIndex=5"},
    {pkPanel, "PopBig01", "ScoreFrameP", 46, 108, 19, 22, nullptr, AL_MS " NumBlock=20 BlockIndex=6"},
    {pkPanel, "PopBig02", "ScoreFrameP", 68, 108, 19, 22, nullptr, AL_MS " NumBlock=20 BlockIndex=2"},
    {pkPanel, "PopBig03", "ScoreFrameP", 90, 108, 19, 22, nullptr, AL_MS " NumBlock=20 BlockIndex=3"},
    {pkPanel, "PopBig04", "ScoreFrameP", 112, 108, 19, 22, nullptr, AL_MS " NumBlock=20 BlockIndex=4"},
    {pkPanel, "PopSmall00", "ScoreFrameP", 24, 142, 8, 11, "SongPopSmall.bmp", AL_MS " NumBlock=20 BlockIndex=10"},
    {pkPanel, "PopSmall01", "ScoreFrameP", 35, 142, 8, 11, nullptr, AL_MS " NumBlock=20 BlockIndex=1"},
    {pkPanel, "PopSmall02", "ScoreFrameP", 46, 142, 8, 11, nullptr, AL_MS " NumBlock=20 BlockIndex=2"},
    {pkPanel, "PopSmall03", "ScoreFrameP", 57, 142, 8, 11, nullptr, AL_MS " NumBlock=20 BlockIndex=3"},
    {pkPanel, "PopSmall04", "ScoreFrameP", 68, 142, 8, 11, nullptr, AL_MS " NumBlock=20 BlockIndex=4"},
    {pkPanel, "PopSmall05", "ScoreFrameP", 79, 142, 8, 11, nullptr, AL_MS " NumBlock=20 BlockIndex=5"},
    {pkPanel, "PopSmall06", "ScoreFrameP", 90, 142, 8, 11, nullptr, AL_MS " NumBlock=20 BlockIndex=6"},
    {pkPanel, "PopSmall07", "ScoreFrameP", 101, 142, 8, 11, nullptr, AL_MS " NumBlock=20 BlockIndex=7"},
    {pkPanel, "PopSmall08", "ScoreFrameP", 112, 142, 8, 11, nullptr, AL_MS " NumBlock=20 BlockIndex=8"},
    {pkPanel, "PopSmall09", "ScoreFrameP", 123, 142, 8, 11, nullptr, AL_MS " NumBlock=20 BlockIndex=9"},
    {pkPanel, "Score00", "ScoreFrameP", 123, 60, 12, 20, "SongScore.bmp", AL_MS " NumBlock=10"},
    {pkPanel, "Score01", "ScoreFrameP", 110, 60, 12, 20, nullptr, AL_MS " NumBlock=10 Hidden"},
    {pkPanel, "Score02", "ScoreFrameP", 97, 60, 12, 20, nullptr, AL_MS " NumBlock=10 Hidden"},
    {pkPanel, "Score03", "ScoreFrameP", 84, 60, 12, 20, nullptr, AL_MS " NumBlock=10 Hidden"},
    {pkPanel, "Score04", "ScoreFrameP", 71, 60, 12, 20, nullptr, AL_MS " NumBlock=10 Hidden"},
    {pkPanel, "Score05", "ScoreFrameP", 58, 60, 12, 20, nullptr, AL_MS " NumBlock=10 Hidden"},
    {pkPanel, "Score06", "ScoreFrameP", 45, 60, 12, 20, nullptr, AL_MS " NumBlock=10 Hidden"},
    {pkPanel, "Score07", "ScoreFrameP", 32, 60, 12, 20, nullptr, AL_MS " NumBlock=10 Hidden"},
    {pkPanel, "Score08", "ScoreFrameP", 19, 60, 12, 20, nullptr, AL_MS " NumBlock=10 Hidden"},
    {pkPanel, "FrameBottom", "MusicPanel", 32, 284, 576, 16, "SongFrameBottom.png", AL_MS},
    {pkPanel, "HitLamp", "MusicPanel", 239, 300, 25, 27, "SongHitLamp.bmp", AL_MS " Hidden"},
    {pkPanel, "GClef", "MusicPanel", 140, 270, 96, 240, nullptr, AL_MS},
    {pkPanel, "FrameLeft", "MusicPanel", 0, 0, 32, 303, "SongFrameLeft.png", AL_MS},
    {pkPanel, "FrameRight", "MusicPanel", 608, 0, 32, 303, "SongFrameRight.png", AL_MS},
    {pkPanel, "FrameTop", "MusicPanel", 32, 0, 576, 32, "SongFrameTop.png", AL_MS},
    {pkPanel, "WordP", "MusicPanel", 32, 262, 576, 26, nullptr, AL_MS " Hidden", "OnDraw=WordPDraw"},
    {pkPanel, "ContinueCount", "MusicPanel", 110, 56, 420, 120, nullptr, AL_MS " NumBlock=12 Hidden"},
    {pkPanel, "ContinueInfo", "MusicPanel", 194, 157, 250, 100, nullptr, AL_MS " Hidden"},
};

#undef AL_MS

// Only the prompt's two pictures are loaded into panels on demand. The note, letter and clef
// pictures go into buffers of the screen's own and are drawn by hand.
constexpr const char* kCountPicture = "SongCount.png";
constexpr const char* kCountInfoPicture = "SongCountYN.png";
constexpr const char* kNotePicture = "SongNote.png";
constexpr const char* kLetterPicture = "SongAlphabet.png";
constexpr const char* kClefPicture = "SongGclef.png";

// These names must match kForm's rows. Bindings pairs each one with the field at the same index,
// so FCurtain[i] is the strip at y 16i that Curtain addresses.
constexpr const char* kCurtainNames[TMusicScreen::kCurtainStrips] = {
    "Curtain00", "Curtain01", "Curtain02", "Curtain03", "Curtain04", "Curtain05", "Curtain06",
    "Curtain07", "Curtain08", "Curtain09", "Curtain10", "Curtain11", "Curtain12", "Curtain13",
    "Curtain14", "Curtain15", "Curtain16", "Curtain17", "Curtain18"};
constexpr const char* kPopBigNames[5] = {"PopBig00", "PopBig01", "PopBig02", "PopBig03", "PopBig04"};
constexpr const char* kPopSmallNames[10] = {"PopSmall00", "PopSmall01", "PopSmall02", "PopSmall03", "PopSmall04",
                                            "PopSmall05", "PopSmall06", "PopSmall07", "PopSmall08", "PopSmall09"};
// Index i holds the digit of 10^i, which is the order SetScore fills them in.
constexpr const char* kScoreNames[TMusicScreen::kScoreDigits] = {"Score00", "Score01", "Score02", "Score03", "Score04",
                                                                 "Score05", "Score06", "Score07", "Score08"};
constexpr const char* kFrameNames[4] = {"FrameBottom", "FrameLeft", "FrameRight", "FrameTop"};

// The GClef panel's size; DrawClef's step 6 fills it exactly.
constexpr int kClefW = 96, kClefH = 240;
constexpr uint32_t kWordKey = 0x00FF00;  // colour key of the normal word line
constexpr uint8_t kWordOutline = 0x44;   // its grey outline

// Wraps a picture's pixels for the font's TextOut.
TNxTextSurface Surface(TNxRGBBits& b) { return TNxTextSurface{b.Bits(), b.Width(), b.Height(), b.Pitch(), b.Bpp()}; }

// Uses a nothrow allocation, so running out of memory returns false instead of throwing. On any
// failure the pointer is left empty.
bool NewBits(std::unique_ptr<TNxRGBBits>& b, int w, int h) {
    b.reset(new (std::nothrow) TNxRGBBits);
    if (!b) return false;
    b->SetPixFormat(WorkPixFormat());
    if (!b->Resize(w, h) || !b->Create()) {
        b.reset();
        return false;
    }
    return true;
}

// Behaves the same as NewBits, for a coverage plane that has no pixel format.
bool NewAlpha(std::unique_ptr<TNxAlpha>& a, int w, int h) {
    a.reset(new (std::nothrow) TNxAlpha);
    if (!a) return false;
    if (!a->Resize(w, h) || !a->Create()) {
        a.reset();
        return false;
    }
    return true;
}

// A picture's part drawn through its alpha plane (or copied, without one).
void DrawCell(TNxRGBBits& dest, int dx, int dy, const TNxRGBBits& src, const TNxAlpha* alpha, int sx, int sy, int w,
              int h) {
    // Without an alpha plane the cell is copied opaque.
    if (alpha)
        dest.DrawAlphaMask(dx, dy, src, sx, sy, w, h, *alpha);
    else
        dest.Draw(dx, dy, src, sx, sy, w, h);
}

}  // namespace

// Gives the panel table to code outside this file.
std::span<const TNxFormItem> MusicScreenForm() { return kForm; }

// FNotes never holds more than kMaxVisibleNotes (NotesListed caps it), so this reserve keeps the
// per-frame assign from reallocating.
TMusicScreen::TMusicScreen() : TFormScreen("MusicScreen", kForm) { FNotes.reserve(kMaxVisibleNotes); }

TMusicScreen::~TMusicScreen() { Release(); }

// These names must match the OnDraw settings in kForm.
TNxFormHandlers TMusicScreen::Handlers() {
    TNxFormHandlers h;
    h.Add("BGPanelDraw", NxMethod(this, &TMusicScreen::BGPanelDraw))
        .Add("SheetPDraw", NxMethod(this, &TMusicScreen::SheetPDraw))
        .Add("WordPDraw", NxMethod(this, &TMusicScreen::WordPDraw));
    return h;
}

// The form fills each listed field with the panel of that name.
std::vector<TFormBinding> TMusicScreen::Bindings() {
    std::vector<TFormBinding> b{
        {"BGPanel", FBG}, {"TitleP", FTitle}, {"SheetP", FSheet},        {"HitLamp", FHitLamp},
        {"GClef", FClef}, {"WordP", FWord},   {"ContinueCount", FCount}, {"ContinueInfo", FCountInfo}};
    for (int i = 0; i < kCurtainStrips; ++i) b.emplace_back(kCurtainNames[i], FCurtain[i]);
    for (int i = 0; i < 5; ++i) b.emplace_back(kPopBigNames[i], FPopBig[i]);
    for (int i = 0; i < 10; ++i) b.emplace_back(kPopSmallNames[i], FPopSmall[i]);
    for (int i = 0; i < kScoreDigits; ++i) b.emplace_back(kScoreNames[i], FScore[i]);
    for (int i = 0; i < 4; ++i) b.emplace_back(kFrameNames[i], FFrames[i]);
    return b;
}

// Load begins with Release, so a reload starts from nothing. Every failure releases again, which
// leaves FLoaded false and puts the cause in error.
bool TMusicScreen::Load(TFileMan* fm, const TSongData& song, const TMusicScreenConfig& config, std::string& error) {
    Release();
    if (!fm) {
        error = "the screen's pictures have no archive";
        return false;
    }
    FConfig = config;
    FFileMan = fm;
    // The pictures are loaded below: a missing one fails the load, which the
    // base's own picture step (missing leaves the panel empty) would not.
    if (!LoadForm(nullptr, error)) {
        Release();
        return false;
    }
    // The stage, the sheet and the score frame tile the whole screen with
    // opaque pictures: nothing beneath the module needs drawing.
    if (TNxRGBPanel* top = FormTop()) top->SetCoveredByChildren(true);
    if (!BuildPictures(song, error)) {
        Release();
        return false;
    }
    // Sets the starting display. At kGaugeStart 20, big segments 0 and 1 are lit (blocks 5 and 6)
    // and small segment 0 is lit (block 10).
    FPhase = ppIdle;
    FNotes.clear();
    FBlink = FBlinkFrames = 0;
    SetGauge(kGaugeStart);
    SetScore(0);
    FLoaded = true;
    return true;
}

// ShareGroups has to follow LoadFormPictures, because the first panel of each row only has its
// picture after that step.
bool TMusicScreen::BuildPictures(const TSongData& song, std::string& error) {
    std::string cause;
    if (!LoadFormPictures(*FFileMan, cause)) {
        error = "system picture: " + cause;
        return false;
    }
    ShareGroups();

    const auto load = [&](const char* name, std::unique_ptr<TNxRGBBits>& bits, std::unique_ptr<TNxAlpha>& alpha) {
        if (LoadNewPicture(name, *FFileMan, true, bits, alpha, &cause)) return true;
        error = std::string("system picture: ") + name + ": " + cause;
        return false;
    };
    if (!load(kNotePicture, FNoteBits, FNoteAlpha) || !load(kLetterPicture, FLetterBits, FLetterAlpha) ||
        !load(kClefPicture, FClefBits, FClefAlpha))
        return false;

    // The stage paints into the background's own picture, black until a
    // background is shown.
    if (!CreatePanelBuffer(*FBG, false, &cause) || !CreatePanelBuffer(*FTitle, true, &cause) ||
        !CreatePanelBuffer(*FClef, true, &cause)) {
        error = "screen picture: " + cause;
        return false;
    }
    // The opaque mode draws the stage picture without any key or alpha.
    FBG->Image()->Cls();
    FBG->SetMaskMode(mmOpaque);
    // The title's alpha is cleared first, so any part the PNG leaves undrawn stays transparent.
    FTitle->Alpha()->Cls();
    {
        // The song's title card: a song whose card does not decode does not play.
        TMemoryStream s(song.curtain);
        if (song.curtain.empty() || !FTitle->Image()->DrawPngStream(s, *FTitle->Alpha())) {
            error = "title card curtain.png does not decode as a PNG picture";
            return false;
        }
        // This is the card's resting position. Raising the curtain moves it up to 40 - 16k and
        // then hides it.
        FTitle->SetOffsetY(56);
        FTitle->Show();
    }
    // Setting -1 forces DrawClef to draw even when the step equals the one drawn before a reload.
    // Step 2 matches the play's starting clef step.
    FClefDrawn = -1;
    DrawClef(2);

    // With any other word mode no font is made, and ShowWord then returns at once.
    if (FConfig.wordMode == wmNormal || FConfig.wordMode == wmHigh) {
        const bool high = FConfig.wordMode == wmHigh;
        TNxFontDesc d;
        d.Name = kNxFaceMsGothic;
        // High quality draws at twice the normal height, and WordHigh halves it back down.
        d.Height = high ? -48 : -24;
        d.Pitch = fpFixed;
        d.Charset = fcsShiftJis;
        // The normal line is keyed on pure green: its text is drawn one-bit,
        // so no edge pixel mixes white with the key and shows as a green
        // fringe. High quality makes its own edges by reducing twice the size.
        FFont = high ? GetAntiAliasedFont(d) : GetNonAntiAliasedFont(d);
        if (!FFont) {
            error = "the word font cannot be made";
            return false;
        }
        // High quality keeps text, outline and a double-size coverage plane of its own, and
        // WordPDraw blends them. That is why the panel draws with no mask.
        if (high) {
            if (!NewBits(FWordText, kWordW, kWordH) || !NewBits(FWordOutline, kWordW, kWordH) ||
                !NewAlpha(FWordPlane, 2 * kWordW, 2 * kWordH)) {
                error = "the word pictures cannot be made";
                return false;
            }
            FWord->SetMaskMode(mmNone);
        } else {
            // The normal line draws straight into the panel's own buffer, keyed on green.
            if (!CreatePanelBuffer(*FWord, false, &cause)) {
                error = "the word picture cannot be made: " + cause;
                return false;
            }
            FWord->SetColorKey(TNxRGB(kWordKey));
            FWord->SetMaskMode(mmKey);
        }
    }

    TStageConfig sc;
    sc.characterAnime = FConfig.characterAnime;
    sc.backgroundAnime = FConfig.backgroundAnime;
    std::string stageError;
    // The stage draws into FBG's picture, so FBG must exist and be cleared before this call.
    if (!FStage.Load(song, sc, *FBG, stageError)) {
        error = "stage: " + stageError;
        return false;
    }

    // Story performances have neither frames nor curtain.
    if (FConfig.eventNumber > 0) {
        for (TNxRGBPanel* p : FFrames) p->Hide();
        for (TNxRGBPanel* p : FCurtain) p->Hide();
    }
    return true;
}

namespace {

// The rows of panels that show one picture.
template <class F>
void ForEachGroup(TNxRGBPanel* (&curtain)[TMusicScreen::kCurtainStrips], TNxRGBPanel* (&popBig)[5],
                  TNxRGBPanel* (&popSmall)[10], TNxRGBPanel* (&score)[TMusicScreen::kScoreDigits], F f) {
    // Each call hands f one row; the first element of the row is its owner.
    f(std::span<TNxRGBPanel* const>(curtain));
    f(std::span<TNxRGBPanel* const>(popBig));
    f(std::span<TNxRGBPanel* const>(popSmall));
    f(std::span<TNxRGBPanel* const>(score));
}

}  // namespace

// The first panel of a row owns the picture; the others show the same one.
void TMusicScreen::ShareGroups() {
    // The later panels of a row take the first panel's image, alpha and mask mode. They are never
    // made owners of these pictures.
    ForEachGroup(FCurtain, FPopBig, FPopSmall, FScore, [](std::span<TNxRGBPanel* const> group) {
        TNxRGBPanel* first = group[0];
        for (size_t i = 1; i < group.size(); ++i) {
            group[i]->SetImage(first->Image());
            group[i]->SetAlpha(first->Alpha());
            group[i]->SetMaskMode(first->MaskMode());
        }
    });
}

// The sharing panels let go of the pictures before their owners free them.
void TMusicScreen::UnshareGroups() {
    // Only the sharing panels are cleared. The first panel keeps its picture for ReleaseForm to
    // free, and the null check allows a form that is only partly bound.
    ForEachGroup(FCurtain, FPopBig, FPopSmall, FScore, [](std::span<TNxRGBPanel* const> group) {
        for (size_t i = 1; i < group.size(); ++i)
            if (TNxRGBPanel* p = group[i]) {
                p->SetImage(nullptr);
                p->SetAlpha(nullptr);
            }
    });
}

// Release runs from Load, from Load's failures and from the destructor. The stage goes first, and
// the top panel is detached and unshared before ReleaseForm, so no panel still points at a picture
// that has been freed.
void TMusicScreen::Release() {
    FStage.Release();
    if (TNxRGBPanel* top = FormTop()) {
        top->SetParent(nullptr);
        UnshareGroups();
    }
    ReleaseForm();
    FNoteBits.reset();
    FNoteAlpha.reset();
    FLetterBits.reset();
    FLetterAlpha.reset();
    FClefBits.reset();
    FClefAlpha.reset();
    FWordText.reset();
    FWordOutline.reset();
    FWordPlane.reset();
    FFont.reset();
    FNotes.clear();
    FFileMan = nullptr;
    FLoaded = false;
}

// ---- clef, gauge, score ----

// The clef at size step s (0..6): the picture scaled to (96 - 8a) x
// (240 - 20a) at (4a, 10a), a = 6 - s, over a cleared alpha plane.
void TMusicScreen::DrawClef(int step) {
    // For example, step 2 gives a = 4, so the clef is drawn 64 x 160 at (16, 40) and stays centred
    // in 96 x 240.
    step = std::clamp(step, 0, 6);
    // A step equal to the one already drawn costs nothing.
    if (!FClef || step == FClefDrawn) return;
    TNxRGBBits* img = FClef->Image();
    TNxAlpha* al = FClef->Alpha();
    if (!img || !al) return;
    const int a = 6 - step;
    const int w = kClefW - 8 * a, h = kClefH - 20 * a, x = 4 * a, y = 10 * a;
    al->Cls();
    // If the pixel sizes differ, only the cleared alpha remains and the clef is invisible. Four
    // bytes a pixel uses the 32-bit scaler, and anything else uses the 24-bit one.
    if (FClefBits && FClefBits->Bpp() == img->Bpp()) {
        const TNxRGBBits& s = *FClefBits;
        if (img->Bpp() == 4)
            ZoomCopy32(s.Bits(), s.Pitch(), s.Width(), s.Height(), img->PixelAddr(x, y), img->Pitch(), w, h);
        else
            ZoomCopy24(s.Bits(), s.Pitch(), s.Width(), s.Height(), img->PixelAddr(x, y), img->Pitch(), w, h);
        if (FClefAlpha)
            ZoomCopy8(FClefAlpha->Bits(), FClefAlpha->Pitch(), FClefAlpha->Width(), FClefAlpha->Height(),
                      al->PixelAddr(x, y), al->Pitch(), w, h);
        else
            al->BoxFill(x, y, x + w - 1, y + h - 1, 255);
    }
    FClefDrawn = step;
    // A count of real redraws; steps that repeat the last one are not counted.
    ++FClefDraws;
    FClef->SetModify();
}

void TMusicScreen::SetGauge(int gauge) {
    // Values outside 0..kGaugeMax are clamped before drawing.
    FGauge = std::clamp(gauge, 0, kGaugeMax);
    DrawGauge();
}

// Big segment i is lit below the tens of the gauge, small segment i up to
// its units. From 40 on, the lit big segments blink through blocks +5,
// +10, +15, +10.
void TMusicScreen::DrawGauge() {
    // k maps FBlink 0, 1, 2, 3 to 1, 2, 3, 2. For example, gauge 47 at FBlink 2 shows big segments
    // 0..3 at blocks 15..18, big 4 at block 4, and small 0..7 at blocks 10..17. Small segment 0 is
    // lit even at gauge 0.
    const int k = FBlink == 3 ? 2 : FBlink + 1;
    for (int i = 0; i < 5; ++i) {
        if (!FPopBig[i]) continue;
        int block = i;
        if (i < FGauge / 10) block = FGauge < kGaugeClear ? i + 5 : i + 5 * k;
        FPopBig[i]->SetBlockIndex(block);
    }
    for (int i = 0; i < 10; ++i)
        if (FPopSmall[i]) FPopSmall[i]->SetBlockIndex(i <= FGauge % 10 ? i + 10 : i);
}

void TMusicScreen::SetScore(int32_t score) {
    // A negative score shows as 0. Leading zeros are hidden, but digit 0 always shows. For 1205,
    // digits 0..3 show 5, 0, 2, 1 and digit 4 onward is hidden, since v is 0 there. Digits above
    // kScoreDigits are dropped.
    int64_t v = std::max<int32_t>(score, 0);
    for (int i = 0; i < kScoreDigits; ++i, v /= 10) {
        if (!FScore[i]) continue;
        FScore[i]->SetBlockIndex(int(v % 10));
        FScore[i]->SetVisible(i == 0 || v != 0);
    }
}

// ---- frame steps ----

void TMusicScreen::StepCharacters(int frames) {
    if (FLoaded) FStage.StepCharacters(frames);
}

void TMusicScreen::StepBackground(int frames) {
    if (FLoaded) FStage.StepBackground(frames);
}

void TMusicScreen::UpdateScreen(TPlayPhase phase, int frames, int clefStep) {
    if (!FLoaded) return;
    // SheetPDraw draws notes only in Perform, so entering or leaving that phase marks the whole
    // sheet for redrawing.
    if (phase != FPhase) {
        // The notes are drawn only while the song plays.
        if (phase == ppPerform || FPhase == ppPerform) FSheet->SetModify();
        FPhase = phase;
    }
    // The lamp is shown only through NotesListed, and that happens only in Perform.
    if (phase != ppPerform) FHitLamp->Hide();
    DrawClef(clefStep);
    // The blink advances one step every 8 frames, wrapping at 4. For example, 20 frames from 0
    // make two steps and leave 4 frames. Below kGaugeClear the leftover frames are held unchanged.
    if (FGauge >= kGaugeClear && frames > 0) {
        FBlinkFrames += frames;
        bool changed = false;
        while (FBlinkFrames >= 8) {
            FBlinkFrames -= 8;
            FBlink = (FBlink + 1) & 3;
            changed = true;
        }
        if (changed) DrawGauge();
    }
    FStage.UpdateDrawOrder();
}

// Marks the notes' cells. The list runs left to right, so cells that
// overlap the one before are marked together as their bounding box: a dense
// passage becomes a few rectangles instead of hundreds.
void TMusicScreen::MarkNotes() {
    // A cell joins the current run when its left edge lies inside the run's x span. Each flush
    // marks only the run's part inside the sheet area.
    const TNxRect area{kSheetAreaLeft, kSheetAreaTop, kSheetAreaRight, kSheetAreaBottom};
    TNxRect run;
    const auto flush = [&] {
        TNxRect r;
        if (r.IntersectRect(run, area)) FSheet->SetModifyRect(r);
    };
    for (const TVisibleNote& n : FNotes) {
        const TNxRect cell{n.x, n.y, n.x + kNoteW, n.y + kNoteH};
        if (!run.IsRectEmpty() && cell.left < run.right && cell.left >= run.left) {
            run.UnionRect(run, cell);
            continue;
        }
        if (!run.IsRectEmpty()) flush();
        run = cell;
    }
    if (!run.IsRectEmpty()) flush();
}

void TMusicScreen::NotesListed(const std::vector<TVisibleNote>& notes, bool lamp) {
    if (!FLoaded) return;
    // Marking both the old and the new positions makes the redraw erase last frame's notes and
    // draw this frame's.
    MarkNotes();  // where last frame's notes were
    // Any notes past kMaxVisibleNotes are dropped.
    const size_t n = std::min<size_t>(notes.size(), kMaxVisibleNotes);
    FNotes.assign(notes.begin(), notes.begin() + ptrdiff_t(n));
    MarkNotes();
    FHitLamp->SetVisible(lamp);
}

bool TMusicScreen::SheetPDraw(TNxRGBPanel* s, TNxRGBBits* dest, int X, int Y, int SX, int SY, int DX, int DY) {
    // Outside Perform, or with no destination, this handler draws nothing itself.
    if (FPhase != ppPerform || !dest) return false;
    if (const TNxRGBBits* sheet = s->Image()) {
        // The sheet picture is copied, clipped to the picture's own size.
        const int w = std::min(DX, sheet->Width() - SX), h = std::min(DY, sheet->Height() - SY);
        if (w > 0 && h > 0) dest->Draw(X, Y, *sheet, SX, SY, w, h);
    }
    TNxRect clip;
    // Notes are drawn only within the sheet area; outside it, only the sheet picture is drawn.
    if (!clip.IntersectRect(TNxRect{kSheetAreaLeft, kSheetAreaTop, kSheetAreaRight, kSheetAreaBottom},
                            TNxRect{SX, SY, SX + DX, SY + DY}))
        return true;
    // The part lambda draws the part of a w x h cell at (x, y) that falls in the clip, taken from
    // the cell at (cx, cy) in the source.
    const auto part = [&](const TNxRGBBits* bits, const TNxAlpha* alpha, int x, int y, int w, int h, int cx, int cy) {
        TNxRect r;
        if (!bits || !r.IntersectRect(TNxRect{x, y, x + w, y + h}, clip)) return;
        DrawCell(*dest, X + r.left - SX, Y + r.top - SY, *bits, alpha, cx + r.left - x, cy + r.top - y, r.Width(),
                 r.Height());
    };
    // All notes are drawn before any letters, so no note covers a letter. Pictures 0..4 come from
    // the first row and 5..9 from the second; for example, picture 7 is column 2, row 1.
    for (const TVisibleNote& n : FNotes)
        part(FNoteBits.get(), FNoteAlpha.get(), n.x, n.y, kNoteW, kNoteH, (n.picture % 5) * kNoteW,
             (n.picture < 5 ? 0 : 1) * kNoteH);
    // The letter sits at the note's y for pictures 5..9 and 43 pixels lower otherwise. Its cell
    // comes from the lane; for example, lane 13 is column 3, row 1.
    for (const TVisibleNote& n : FNotes)
        part(FLetterBits.get(), FLetterAlpha.get(), n.x, n.picture >= 5 ? n.y : n.y + 43, kLetterW, kLetterH,
             (n.lane % 10) * kLetterW, (n.lane / 10) * kLetterH);
    return true;
}

bool TMusicScreen::BGPanelDraw(TNxRGBPanel*, TNxRGBBits* dest, int X, int Y, int SX, int SY, int DX, int DY) {
    // Draws nothing until the screen is loaded.
    return FLoaded && FStage.Draw(dest, X, Y, SX, SY, DX, DY);
}

// ---- curtain, title card, continue prompt ----

void TMusicScreen::Curtain(bool raising, int k) {
    // Raising with step k sets strip 18-k to block 1 and 19-k to block 2 and hides 20-k. For
    // example, k = 3 touches strips 15, 16 and 17. The title moves to 40 - 16k and is hidden from
    // k = 16 on. Lowering sets k, k-1 and k-2 to blocks 2, 1 and 0. Strips out of range are
    // skipped, so k may run past either end, and story mode touches no strip.
    if (!FLoaded) return;
    const bool story = FConfig.eventNumber > 0;
    const auto strip = [&](int i, int block) {
        if (story || i < 0 || i >= kCurtainStrips) return;
        if (block < 0) {
            FCurtain[i]->Hide();
        } else {
            FCurtain[i]->SetBlockIndex(block);
            FCurtain[i]->Show();
        }
    };
    if (raising) {
        strip(18 - k, 1);
        strip(19 - k, 2);
        strip(20 - k, -1);
        if (FTitle->Visible()) {
            if (k < 16)
                FTitle->SetOffsetY(40 - 16 * k);
            else
                FTitle->Hide();
        }
    } else {
        strip(k, 2);
        strip(k - 1, 1);
        strip(k - 2, 0);
    }
}

void TMusicScreen::ContinuePrompt(bool shown) {
    if (!FLoaded) return;
    // Each showing reloads both pictures and resets the countdown to picture 0.
    if (shown) {
        // Loaded for the prompt only; a picture that is missing leaves its
        // panel empty and the prompt still answers.
        SetPanelPicture(*FCount, kCountPicture, *FFileMan);
        SetPanelPicture(*FCountInfo, kCountInfoPicture, *FFileMan);
        FCount->SetBlockIndex(0);
        FCount->Show();
        FCountInfo->Show();
    } else {
        FCount->Hide();
        FCountInfo->Hide();
        // Hiding the prompt frees its pictures until it is shown again.
        ReleasePanelPicture(*FCount);
        ReleasePanelPicture(*FCountInfo);
    }
}

void TMusicScreen::ContinueCountdown(int picture) {
    if (FLoaded) FCount->SetBlockIndex(picture);
}

// ---- stage ----

void TMusicScreen::RunCommand(const int32_t* record) {
    if (!FLoaded || !record) return;
    // Only records whose third field lies in the stage's range aoBgPic..aoPos reach the stage.
    if (record[2] >= aoBgPic && record[2] <= aoPos) FStage.RunCommand(record);
}

void TMusicScreen::ErrorClips() {
    if (FLoaded) FStage.ErrorClips();
}

// ---- words ----

void TMusicScreen::ShowWord(const char* text) {
    // Null or empty text hides the line instead of drawing it.
    if (!FLoaded || !FFont || (FConfig.wordMode != wmNormal && FConfig.wordMode != wmHigh)) return;
    const std::string t = text ? text : "";
    if (t.empty()) {
        HideWords();
        return;
    }
    if (FConfig.wordMode == wmNormal)
        WordNormal(t);
    else
        WordHigh(t);
    FWord->Show();
    FWord->SetModify();
}

void TMusicScreen::HideWords() {
    if (FWord) FWord->Hide();
}

// White text over the colour key, then a grey outline: a key pixel next to
// text (on its right or below it) and the key pixels left of and above a
// text pixel turn grey.
void TMusicScreen::WordNormal(const std::string& t) {
    TNxRGBBits* b = FWord->Image();
    if (!b) return;
    b->BoxFill(0, 0, b->Width() - 1, b->Height() - 1, b->TNxRGBtoPixel(kWordKey));
    // The length cap keeps 12 * n within int. The text is centred assuming 12 pixels per
    // character.
    const int n = int(std::min<size_t>(t.size(), 1 << 20));
    FWordX = (kWordW - 12 * n) / 2 + 1;
    FFont->TextOut(Surface(*b), FWordX, 1, t, 0xFFFFFF);
    const auto grey = [](uint8_t* p) { p[0] = p[1] = p[2] = kWordOutline; };
    // The scan starts at 1, so the left and upper neighbours exist. Only the first byte is tested:
    // white has 255 there, and the green key has 0 in whichever byte order, while the grey 0x44
    // matches neither value.
    for (int y = 1; y < b->Height(); ++y)
        for (int x = 1; x < b->Width(); ++x) {
            uint8_t* p = b->PixelAddr(x, y);
            uint8_t* left = b->PixelAddr(x - 1, y);
            uint8_t* up = b->PixelAddr(x, y - 1);
            if (p[0] == 0) {
                if (left[0] == 255 || up[0] == 255) grey(p);
            } else if (p[0] == 255) {
                if (left[0] == 0) grey(left);
                if (up[0] == 0) grey(up);
            }
        }
}

// The text at twice the size into the coverage plane, reduced 2 x 2 into a
// grey text picture; the outline is the text added to itself shifted one
// pixel in each of the four directions.
void TMusicScreen::WordHigh(const std::string& t) {
    if (!FWordPlane || !FWordText || !FWordOutline) return;
    const int n = int(std::min<size_t>(t.size(), 1 << 20));
    FWordPlane->Cls();
    const TNxTextSurface plane{FWordPlane->Bits(), FWordPlane->Width(), FWordPlane->Height(), FWordPlane->Pitch(), 1};
    // The double-size offset of 2 becomes 1 pixel after the reduction.
    FFont->TextOut(plane, (2 * kWordW - 24 * n) / 2 + 2, 2, t, 0xFFFFFF);
    std::vector<uint8_t> cover(size_t(kWordW) * kWordH);
    // Each output pixel is the coverage of a 2 x 2 block of the plane.
    NxReduceCoverage2x2(FWordPlane->Bits(), FWordPlane->Pitch(), cover.data(), kWordW, kWordW, kWordH);
    TNxRGBBits& tx = *FWordText;
    const int bpp = tx.Bpp();
    for (int y = 0; y < kWordH; ++y) {
        uint8_t* p = tx.PixelAddr(0, y);
        const uint8_t* c = &cover[size_t(y) * kWordW];
        // The coverage becomes the text's grey level in all three channels.
        for (int x = 0; x < kWordW; ++x, p += bpp) p[0] = p[1] = p[2] = c[x];
    }
    TNxRGBBits& o = *FWordOutline;
    o.Cls();
    // Saturating adds of the text shifted four ways make a dilated copy of it, which is the
    // outline.
    o.SaturationAdd(0, 0, tx, 1, 0, kWordW - 1, kWordH);  // shifted left
    o.SaturationAdd(0, 0, tx, 0, 1, kWordW, kWordH - 1);  // up
    o.SaturationAdd(1, 0, tx, 0, 0, kWordW - 1, kWordH);  // right
    o.SaturationAdd(0, 1, tx, 0, 0, kWordW, kWordH - 1);  // down
    // FWordLeft marks the text's left edge with a 4-pixel margin. WordPDraw blends only over
    // [FWordLeft, kWordW - FWordLeft).
    FWordLeft = (kWordW - 12 * n) / 2 - 4;
}

// High quality: the outline darkens what lies beneath and the text lightens
// it, only across the text's span.
bool TMusicScreen::WordPDraw(TNxRGBPanel*, TNxRGBBits* dest, int X, int Y, int SX, int SY, int DX, int DY) {
    if (FConfig.wordMode != wmHigh || !dest || !FWordText || !FWordOutline) return false;
    // The drawn span is the overlap of the requested area, the text's span and the picture's
    // bounds.
    const int lo = std::max({SX, FWordLeft, 0});
    const int hi = std::min({SX + DX, kWordW - FWordLeft, kWordW});
    const int top = std::max(SY, 0), bottom = std::min(SY + DY, kWordH);
    if (lo < hi && top < bottom) {
        // Subtracting the outline before adding the text leaves light text with a dark edge over
        // the stage.
        dest->SaturationSub(X + lo - SX, Y + top - SY, *FWordOutline, lo, top, hi - lo, bottom - top);
        dest->SaturationAdd(X + lo - SX, Y + top - SY, *FWordText, lo, top, hi - lo, bottom - top);
    }
    return true;
}

// ---- the play's host ----

void TScreenPlayHost::ShowWord(int note, const char* text) {
    // Each forwarding call reaches FDev first and then the screen.
    FDev.ShowWord(note, text);
    FScreen.ShowWord(text);
}
void TScreenPlayHost::HideWords() {
    FDev.HideWords();
    FScreen.HideWords();
}
void TScreenPlayHost::ErrorClips() {
    FDev.ErrorClips();
    FScreen.ErrorClips();
}
void TScreenPlayHost::Curtain(bool raising, int step) {
    FDev.Curtain(raising, step);
    FScreen.Curtain(raising, step);
}
void TScreenPlayHost::ContinuePrompt(bool shown) {
    FDev.ContinuePrompt(shown);
    FScreen.ContinuePrompt(shown);
}
void TScreenPlayHost::ContinueCountdown(int picture) {
    FDev.ContinueCountdown(picture);
    FScreen.ContinueCountdown(picture);
}
void TScreenPlayHost::RunCommand(const int32_t* record) {
    FDev.RunCommand(record);
    FScreen.RunCommand(record);
}
void TScreenPlayHost::StepCharacters(int frames) {
    FDev.StepCharacters(frames);
    FScreen.StepCharacters(frames);
}
void TScreenPlayHost::NotesListed(const std::vector<TVisibleNote>& notes, bool lamp) {
    FDev.NotesListed(notes, lamp);
    FScreen.NotesListed(notes, lamp);
}
void TScreenPlayHost::UpdateScreen(TPlayPhase phase, int frames, int clefStep) {
    FDev.UpdateScreen(phase, frames, clefStep);
    FScreen.UpdateScreen(phase, frames, clefStep);
}
void TScreenPlayHost::StepBackground(int frames) {
    FDev.StepBackground(frames);
    FScreen.StepBackground(frames);
}
void TScreenPlayHost::GaugeScore(int gauge, int32_t score) {
    FDev.GaugeScore(gauge, score);
    // The screen keeps gauge and score in separate setters, so one call updates both.
    FScreen.SetGauge(gauge);
    FScreen.SetScore(score);
}
