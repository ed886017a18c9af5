/*
 * The ending's credits sequence runs here. Free functions give the roll's timing and geometry,
 * TEndingSky, TEndingFlyer and TEndingSparkles hold the moving parts, and TEndingUnit owns them
 * with the pictures and the scene clock. Load validates the type, loads form and pictures, then
 * hooks FrameStep into the window's frame drawing. Each frame FrameStep turns the ticks-due count
 * into frame ticks and advances the scene, and DrawScene draws the sky (DrawFrame), the roll
 * (DrawRoll over a fading DrawFrame) or the fade. The panel's handlers only set FKeys and FSkip,
 * which the next frame reads.
 */
#include "menus/ending_unit.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <utility>

#include "adventure/support_picture.h"
#include "engine/archive/file_man.h"
#include "engine/panels/panel.h"
#include "engine/raster/alpha.h"
#include "engine/raster/rgb_bits.h"
#include "engine/util/rect.h"
#include "engine/util/stream.h"
#include "platform/input_map.h"

namespace {

// One full-screen panel; its event strings name the handlers that Handlers() registers under the
// same names.
constexpr TNxFormItem kForm[] = {
    // kind     name           parent   x  y  w    h    picture
    {pkPanel, "EndingPanel", nullptr, 0, 0, 640, 480, nullptr, "KeyControl",
     "OnMouseDown=EndingPanelMouseDown OnKeyDown=EndingPanelKeyDown OnKeyUp=EndingPanelKeyUp"},
};

constexpr const char* kSkyFile = "ED_Night.png";
constexpr const char* kFlyerFile = "ED_Lirelle.png";
constexpr const char* kShotFile = "ED_Shot.png";
constexpr const char* kLogoFile = "ED_Logo.bmp";

// Space and Enter skip only once the clock has counted past this.
constexpr int kKeySkipTicks = 60;
// The sky's level stays full up to this roll position, then falls to 0 at kRollBlack.
constexpr int kRollSkyFade = 8512;
constexpr int kRollBlack = 8640;

// Pages are numbered from 1 in the file name: page 0 gives "ED_Credit01.bmp" and page 17 gives
// "ED_Credit18.bmp".
std::string CreditName(int page) {
    char name[32];
    std::snprintf(name, sizeof name, "ED_Credit%02d.bmp", page + 1);
    return name;
}

// 1/256-pixel fixed point to whole pixels by dropping the low 8 bits: 448 * 256 gives 448.
constexpr int Px(int fixed) { return fixed >> 8; }

}  // namespace

// The table's figure less kEndingRollTicks: type 0 gives 8280 - 6000 = 2280 ticks and type 1 gives
// 810.
int EndingSkyTicks(int type) {
    static const int kFigures[4] = {8280, 6810, 8100, 8400};
    return (type >= 0 && type <= 3) ? kFigures[type] - kEndingRollTicks : -1;
}

// Linear from 0 to 9120 over 0..6000 ticks, clamped at both ends: 3000 ticks give 4560.
int EndingRollPosition(int ticks) { return std::clamp(ticks, 0, kEndingRollTicks) * kEndingRollEnd / kEndingRollTicks; }

// 8640 - 8512 is exactly 128, so the fade starts at full level and falls one step per pixel: p =
// 8600 gives 40.
int EndingRollSkyLevel(int p) {
    if (p < kRollSkyFade) return kEndingFull;
    if (p < kRollBlack) return kRollBlack - p;
    return 0;
}

// At p = 0 page 0 starts just below the screen (top 480); at p = 9120 the logo, page 18, has top
// 480 * 19 - 9120 = 0.
int EndingPageTop(int page, int p) { return kEndingH * (page + 1) - p; }

std::span<const TNxFormItem> EndingForm() { return kForm; }

std::vector<std::string> EndingPictureNames() {
    std::vector<std::string> names{kSkyFile, kFlyerFile, kShotFile};
    for (int k = 0; k < kEndingPages; ++k) names.push_back(CreditName(k));
    names.push_back(kLogoFile);
    return names;
}

// ---- the sky ----

void TEndingSky::Advance(int ticks) {
    if (ticks <= 0) return;
    // One pixel per tick, wrapping at 640.
    FScroll = (FScroll + ticks) % kEndingW;
    FGathered += ticks;
    // Excess ticks are dropped on reset, so a single 15-tick frame still moves only one sky frame.
    if (FGathered > 10) {
        FGathered = 0;
        FFrame = (FFrame + 1) % kFrames;
    }
}

void TEndingSky::Draw(TNxRGBBits& target, const TNxRGBBits& sky, const TNxRGBBits& black, int level) const {
    const int w = std::min(sky.Width(), kEndingW);
    // The sheet holds kFrames frames stacked vertically, so one frame is an eighth of its height;
    // a narrower sky is used at its own width.
    const int h = std::min(sky.Height() / kFrames, kEndingH);
    if (w <= 0 || h <= 0) return;
    const int s = FScroll % w, top = FFrame * h;
    // Columns from the scroll onward at the left, the rest after them.
    const int parts[2][3] = {{0, s, w - s}, {w - s, 0, s}};
    // Below full level the screen is cleared first, so at level 0 only black remains and no part
    // of the old frame survives.
    if (level < kEndingFull) target.BoxFill(0, 0, kEndingW - 1, kEndingH - 1, 0);
    // With w = 640 and s = 100, columns 100..639 go to x 0 and columns 0..99 go to x 540.
    for (const auto& [x, sx, n] : parts) {
        if (n <= 0) continue;
        if (level >= kEndingFull) {
            // If Draw returns false, the same columns go through ConvertCopy instead.
            if (!target.Draw(x, 0, sky, sx, top, n, h)) target.ConvertCopy(x, 0, sky, sx, top, n, h);
        } else if (level > 0) {
            target.AlphaBlend(x, 0, black, x, 0, sky, sx, top, n, h, level);
        }
    }
}

// ---- the character ----

void TEndingFlyer::Reset(int celW, int celH) {
    *this = TEndingFlyer{};
    // The cel size outlives the reset because Control clamps the position with it.
    FCelW = celW;
    FCelH = celH;
}

void TEndingFlyer::Control(const TEndingKeys& keys) {
    // The first arrow ends the bobbing for good, and the position is cut to whole pixels so manual
    // steps stay on the pixel grid.
    if (FAuto && keys.AnyArrow()) {
        FAuto = false;
        FX = Px(FX) * kEndingFix;
        FY = Px(FY) * kEndingFix;
    }
    // While automatic, shots, bombs and the held flags are left alone, so Z and X do nothing until
    // an arrow has been pressed.
    if (FAuto) return;
    // Four pixels per drawn frame, not per tick; left wins over right and up over down when both
    // are held.
    constexpr int kStep = 4 * kEndingFix;
    if (keys.left)
        FX -= kStep;
    else if (keys.right)
        FX += kStep;
    if (keys.up) {
        FY -= kStep;
        FColumn = 2;
    } else if (keys.down) {
        FY += kStep;
        FColumn = 0;
    } else {
        FColumn = 1;
    }
    // The clamp keeps the whole cel on screen; the max with 0 pins a cel wider or taller than the
    // screen at 0.
    FX = std::clamp(FX, 0, std::max(0, kEndingW - FCelW) * kEndingFix);
    FY = std::clamp(FY, 0, std::max(0, kEndingH - FCelH) * kEndingFix);

    for (TEndingShot& s : FShots) {
        if (!s.live) continue;
        s.x += 12 * kEndingFix;
        if (Px(s.x) > kEndingW - 1) s.live = false;
    }
    // Bombs start falling at 1 pixel per call and gain 1 pixel per call up to 20.
    for (TEndingShot& b : FBombs) {
        if (!b.live) continue;
        b.x += 4 * kEndingFix;
        b.y += b.speed;
        b.speed = std::min(b.speed + kEndingFix, 20 * kEndingFix);
        if (Px(b.x) > kEndingW - 1 || Px(b.y) > kEndingH - 1) b.live = false;
    }
    // Takes the first dead slot; with every slot live the shot or bomb is not fired.
    const auto fire = [](auto& slots, int x, int y) {
        for (TEndingShot& s : slots) {
            if (s.live) continue;
            s = TEndingShot{true, x, y, kEndingFix};
            return;
        }
    };
    // Fires on the press only, because the held flags block repeats; the offsets are from the
    // cel's top-left corner.
    if (keys.shot && !FShotHeld) fire(FShots, FX + 56 * kEndingFix, FY + 7 * kEndingFix);
    if (keys.bomb && !FBombHeld) fire(FBombs, FX + 40 * kEndingFix, FY + 30 * kEndingFix);
    FShotHeld = keys.shot;
    FBombHeld = keys.bomb;
}

// Speed rises by 10 in phases 0 and 3 and falls by 10 in phases 1 and 2, each 31 ticks long. It
// runs 0, 310, 0, -310, 0, so one 124-tick cycle drops about 37 pixels and climbs back to the
// start.
void TEndingFlyer::Tick() {
    if (!FAuto) return;
    FSpeed += (FPhase == 0 || FPhase == 3) ? 10 : -10;
    FY += FSpeed;
    if (++FPhaseTicks > 30) {
        FPhaseTicks = 0;
        FPhase = (FPhase + 1) % 4;
    }
}

// The row cycles 0..3; excess ticks are dropped as in the sky.
void TEndingFlyer::AdvanceRow(int ticks) {
    if (ticks <= 0) return;
    FRowTicks += ticks;
    if (FRowTicks > 8) {
        FRowTicks = 0;
        FRow = (FRow + 1) % 4;
    }
}

// ---- the sparkles ----

void TEndingSparkles::Reset() {
    // Life -1 marks every slot dead.
    FRing.fill(TSpark{});
    FNext = 0;
}

void TEndingSparkles::Birth(int x, int y, TRandom& rng) {
    // 256 x cos 22.5 and 256 x sin 22.5 degrees: the drift of some 100
    // pixels to the lower left over a life of 60 ticks.
    constexpr int kCos = 237, kSin = 98;
    // The ring holds exactly 60 ticks of births, so a slot comes round again as its spark's 60
    // ticks of life run out.
    for (int i = 0; i < kBirths; ++i) {
        TSpark& s = FRing[size_t(FNext)];
        FNext = (FNext + 1) % kRing;
        const int r1 = rng.Random(8), r2 = rng.Random(8);
        s.x = x + (32 + r1) * kEndingFix;
        s.y = y + (16 + r2) * kEndingFix;
        // A point of the disc of radius 30 (the last try after ten misses).
        int m = 30, h = 30;
        for (int t = 0; t < 10; ++t) {
            m = rng.Random(60);
            h = rng.Random(60);
            if ((m - 30) * (m - 30) + (h - 30) * (h - 30) < 900) break;
        }
        // With m = 30 the spark drifts only: vx = -23700 / 60 = -395 (about 1.5 pixels a tick to
        // the left), vy = 9800 / 60 = 163. An off-centre m adds up to 30 pixels of spread over the
        // life; the division truncates toward zero.
        s.vx = (kEndingFix * (m - 30) - 100 * kCos) / kLife;
        s.vy = (kEndingFix * (h - 30) + 100 * kSin) / kLife;
        s.life = kLife;
    }
}

void TEndingSparkles::Move() {
    for (TSpark& s : FRing) {
        // Dead sparks stay where they are until Birth reuses their slot.
        if (s.life < 0) continue;
        s.x += s.vx;
        s.y += s.vy;
        --s.life;
    }
}

void TEndingSparkles::Draw(TNxRGBBits& target, int level) const {
    if (level <= 0) return;
    uint32_t c = kColour;
    // Each channel is scaled separately: a channel of 200 at level 64 becomes 100.
    if (level < kEndingFull) {
        const auto scale = [level](uint32_t v) { return v * uint32_t(level) / kEndingFull; };
        c = scale(c >> 16 & 0xFF) << 16 | scale(c >> 8 & 0xFF) << 8 | scale(c & 0xFF);
    }
    // Converted to the target's pixel format once, then one PSet per live spark at its whole-pixel
    // position.
    const uint32_t pixel = target.TNxRGBtoPixel(c);
    for (const TSpark& s : FRing)
        if (s.life >= 0) target.PSet(Px(s.x), Px(s.y), pixel);
}

int TEndingSparkles::Live() const {
    return int(std::count_if(FRing.begin(), FRing.end(), [](const TSpark& s) { return s.life >= 0; }));
}

// ---- the unit ----

struct TEndingUnit::TPictures {
    // Credit pages are alpha masks only; white gives their colour, and black serves the sky fades
    // and the final fade.
    std::array<TNxAlpha, kEndingPages> credits;
    std::unique_ptr<TNxRGBBits> logo, sky, flyer, shot;
    std::unique_ptr<TNxAlpha> logoAlpha, skyAlpha, flyerAlpha, shotAlpha;
    TNxRGBBits white, black;
};

TEndingUnit::TEndingUnit(const TScreenContext& context)
    : TFormScreen("EndingUnit", kForm), FServices(context.services) {}

// Release unhooks the draw hooks, so a destroyed unit is never called back.
TEndingUnit::~TEndingUnit() { Release(); }

TNxFormHandlers TEndingUnit::Handlers() {
    TNxFormHandlers h;
    h.Add("EndingPanelMouseDown", NxMethod(this, &TEndingUnit::EndingPanelMouseDown))
        .Add("EndingPanelKeyDown", NxMethod(this, &TEndingUnit::EndingPanelKeyDown))
        .Add("EndingPanelKeyUp", NxMethod(this, &TEndingUnit::EndingPanelKeyUp));
    return h;
}

// Everything is built in a fresh TPictures and moved into FPics only when all of it loaded, so a
// failure leaves FPics untouched. LoadNewPicture reports its reason through cause.
bool TEndingUnit::LoadPictures(TFileMan& fm) {
    auto p = std::make_unique<TPictures>();
    std::string cause;
    const auto fail = [&](const std::string& name) {
        FLoadError = name + ": " + (cause.empty() ? "cannot be loaded" : cause);
        return false;
    };
    for (int k = 0; k < kEndingPages; ++k) {
        const std::string name = CreditName(k);
        // A missing or unopenable page fails with "cannot be loaded", since cause is still empty
        // here.
        TStream* s = fm.FileIsExist(name) ? fm.Open(name) : nullptr;
        if (!s) return fail(name);
        const bool ok = p->credits[size_t(k)].LoadAlphaStream(*s, 0, 0);
        fm.Close(s);
        if (!ok) return fail(name);
    }
    if (!LoadNewPicture(kLogoFile, fm, false, p->logo, p->logoAlpha, &cause)) return fail(kLogoFile);
    if (!LoadNewPicture(kSkyFile, fm, false, p->sky, p->skyAlpha, &cause)) return fail(kSkyFile);
    for (auto [name, bits, alpha] :
         {std::tuple{kFlyerFile, &p->flyer, &p->flyerAlpha}, std::tuple{kShotFile, &p->shot, &p->shotAlpha}}) {
        // The character and shot sheets need an alpha mask, which DrawFlyer and DrawShots
        // dereference.
        if (!LoadNewPicture(name, fm, true, *bits, *alpha, &cause)) return fail(name);
        // Set before the test so the message reads "no alpha channel"; cleared so it does not leak
        // into the next picture.
        cause = "no alpha channel";
        if (!*alpha) return fail(name);
        cause.clear();
    }
    // Two screen-sized plain pictures in the working format; an allocation failure reports "frame
    // pictures: Alloc Error".
    for (auto [bits, colour] : {std::pair{&p->white, 0xFFFFFFu}, std::pair{&p->black, 0u}}) {
        bits->SetBitDepth(WorkBitDepth());
        bits->SetPixFormat(WorkPixFormat());
        cause = "Alloc Error";
        if (!bits->Resize(kEndingW, kEndingH) || !bits->Create()) return fail("frame pictures");
        bits->BoxFill(0, 0, kEndingW - 1, kEndingH - 1, bits->TNxRGBtoPixel(colour));
    }
    FPics = std::move(p);
    return true;
}

bool TEndingUnit::Load(const TEndingArgs& args) {
    // Release first, so a second Load starts from nothing; the type is checked before any file is
    // touched.
    Release();
    FSkyTicks = EndingSkyTicks(args.ending);
    if (FSkyTicks < 0) {
        FLoadError = "ending type " + std::to_string(args.ending) + " is not 0..3";
        return false;
    }
    TFileMan* fm = FServices.DataFiles();
    if (!fm) {
        FLoadError = "no data files";
        return false;
    }
    if (!LoadForm(fm, FLoadError) || !LoadPictures(*fm)) {
        // Drops a form that loaded before the pictures failed.
        Release();
        return false;
    }
    FRng = TRandom();
    FKeys = TEndingKeys{};
    FSkip = false;
    FPosted = false;
    FLastDue = 0;
    FFrameTicks = 0;
    FScene = scSky;
    // Needs FPics, which LoadPictures has just set.
    StartScene();
    // The first scene draws from its first frame on.
    FPhase = phDrawing;
    FSceneTicks = 0;
    // The first hook is left empty; FHooked tells Release to unhook.
    FServices.SetFrameDrawing([](TNxRGBBits&) {}, [this](TNxRGBBits& t, TNxRectSet& d) { FrameStep(t, d); });
    FHooked = true;
    return true;
}

void TEndingUnit::Release() {
    // Only a loaded unit unhooks, so Release on an unloaded unit leaves the services' hooks alone.
    if (FHooked) FServices.SetFrameDrawing({}, {});
    FHooked = false;
    FPics.reset();
    // scEnded makes FrameStep and NextPage do nothing.
    FScene = scEnded;
    ReleaseForm();
}

int TEndingUnit::SceneLength(int scene) const {
    switch (scene) {
    case scSky: return FSkyTicks;
    case scCredits: return kEndingCreditTicks;
    case scFade: return kEndingFadeTicks;
    default: return 0;
    }
}

// FSceneTicks is not reset here; the waiting phase of FrameStep takes the previous scene's length
// off it. FSkip is not cleared either, so after a skip every later scene posts on its first frame.
bool TEndingUnit::NextPage() {
    if (FScene == scEnded) return false;
    ++FScene;
    FPosted = false;
    if (FScene >= scCount) {
        FScene = scEnded;
        return false;
    }
    StartScene();
    FPhase = phWaiting;
    return true;
}

void TEndingUnit::StartScene() {
    // Only the sky scene resets the motion; the credits go on with the same character and sky
    // behind the roll.
    if (FScene != scSky || !FPics) return;
    const int celW = FPics->flyer->Width() / 3, celH = FPics->flyer->Height() / 4;
    FFlyer.Reset(celW, celH);
    FSparkles.Reset();
    FSky.Reset();
}

void TEndingUnit::FrameStep(TNxRGBBits& target, TNxRectSet& dirty) {
    if (FScene == scEnded || !FPics) return;
    const int due = FServices.TicksDue();
    // A count lower than last time means the flow reset the timing, so counting restarts from 0.
    if (due < FLastDue) FLastDue = 0;  // the flow reset the timing
    FFrameTicks = due - FLastDue;
    FLastDue = due;
    FSceneTicks += FFrameTicks;
    if (FPhase == phWaiting) {
        // The excess over the previous scene's length carries into this one.
        const int previous = SceneLength(FScene - 1);
        // If the sky (2280 ticks) had reached 2300 when NextPage came, a 5-tick frame makes 2305
        // and the credits begin 25 ticks in.
        if (FSceneTicks >= previous) {
            FSceneTicks -= previous;
            FPhase = phDrawing;
        }
    }
    // A frame without ticks leaves the target and the dirty set untouched; a drawn frame marks the
    // whole screen.
    if (FPhase == phDrawing && FFrameTicks > 0) {
        DrawScene(target);
        TNxRect all;
        all.NxRect(0, 0, kEndingW, kEndingH);
        dirty.UnionRect(all);
    }
    // FPosted keeps this to one post per scene until NextPage clears it.
    if (SceneDone() && !FPosted) {
        FPosted = true;
        FServices.Post(0);
    }
}

void TEndingUnit::DrawScene(TNxRGBBits& target) {
    switch (FScene) {
    case scSky:
        DrawFrame(target, kEndingFull);
        if (FSceneTicks >= FSkyTicks) FPhase = phDone;
        break;
    case scCredits:
        DrawRoll(target);
        // Done 60 ticks after the roll ends at 6000 with the logo filling the screen.
        if (FSceneTicks > kEndingCreditTicks) FPhase = phDone;
        break;
    case scFade:
        // The black weight grows by 4 per tick and reaches the full 128 at tick 32.
        target.AlphaBlend(0, 0, FPics->black, 0, 0, kEndingW, kEndingH, std::min(4 * FSceneTicks, kEndingFull));
        if (FSceneTicks > kEndingFadeTicks) FPhase = phDone;
        break;
    default: break;
    }
}

// Control runs once per frame, but the bobbing and the sparkles step once per tick, so their paths
// do not depend on the frame rate.
void TEndingUnit::UpdateMotion() {
    FFlyer.Control(FKeys);
    for (int t = 0; t < FFrameTicks; ++t) {
        FFlyer.Tick();
        FSparkles.Birth(FFlyer.X(), FFlyer.Y(), FRng);
        FSparkles.Move();
    }
    FFlyer.AdvanceRow(FFrameTicks);
    FSky.Advance(FFrameTicks);
}

void TEndingUnit::DrawFrame(TNxRGBBits& target, int level) {
    UpdateMotion();
    FSky.Draw(target, *FPics->sky, FPics->black, level);
    // Flying upward (column 2) the character leads its sparkles.
    const bool front = FFlyer.Column() == 2;
    if (!front) DrawFlyer(target, level);
    FSparkles.Draw(target, level);
    if (front) DrawFlyer(target, level);
    DrawShots(target, level);
}

void TEndingUnit::DrawFlyer(TNxRGBBits& target, int level) {
    const TNxRGBBits& sheet = *FPics->flyer;
    const int w = sheet.Width() / 3, h = sheet.Height() / 4;
    const int x = Px(FFlyer.X()), y = Px(FFlyer.Y());
    const int sx = FFlyer.Column() * w, sy = FFlyer.Row() * h;
    // At level 0 nothing is drawn.
    if (level >= kEndingFull)
        target.DrawAlphaMask(x, y, sheet, sx, sy, w, h, *FPics->flyerAlpha);
    else if (level > 0)
        target.DrawDoubleAlphaMask(x, y, sheet, sx, sy, w, h, *FPics->flyerAlpha, level);
}

void TEndingUnit::DrawShots(TNxRGBBits& target, int level) {
    if (level <= 0) return;
    const TNxRGBBits& pic = *FPics->shot;
    // The shot picture has two halves: the shot on the left, the bomb on the right.
    const int w = pic.Width() / 2, h = pic.Height();
    const auto put = [&](const TEndingShot& s, int sx) {
        if (!s.live) return;
        if (level >= kEndingFull)
            target.DrawAlphaMask(Px(s.x), Px(s.y), pic, sx, 0, w, h, *FPics->shotAlpha);
        else
            target.DrawDoubleAlphaMask(Px(s.x), Px(s.y), pic, sx, 0, w, h, *FPics->shotAlpha, level);
    };
    for (const TEndingShot& s : FFlyer.Shots()) put(s, 0);
    for (const TEndingShot& b : FFlyer.Bombs()) put(b, w);
}

void TEndingUnit::DrawRoll(TNxRGBBits& target) {
    const int p = EndingRollPosition(FSceneTicks);
    const int level = EndingRollSkyLevel(p);
    if (level > 0)
        DrawFrame(target, level);
    else
        target.BoxFill(0, 0, kEndingW - 1, kEndingH - 1, 0);
    for (int k = 0; k <= kEndingPages; ++k) {
        const int top = EndingPageTop(k, p);
        // Pages wholly below or above the screen are skipped. At p = 1000 page 0 (top -520) is
        // gone, page 1 (top -40) shows from its row 40, and page 2 starts at y 440.
        if (top >= kEndingH || top + kEndingH <= 0) continue;
        // The visible rows of the page.
        const int y = std::max(top, 0), sy = y - top;
        if (k < kEndingPages) {
            const TNxAlpha& page = FPics->credits[size_t(k)];
            const int w = std::min(page.Width(), kEndingW), h = std::min(page.Height() - sy, kEndingH - y);
            // White drawn through the page's alpha gives white credits.
            if (h > 0) target.DrawAlphaMask(0, y, FPics->white, 0, sy, w, h, page);
        } else {
            const TNxRGBBits& logo = *FPics->logo;
            const int h = std::min(logo.Height() - sy, kEndingH - y);
            if (h > 0 && !target.ClipDraw(0, y, logo, 0, sy, logo.Width(), h))
                target.ConvertCopy(0, y, logo, 0, sy, logo.Width(), h);
        }
    }
}

void TEndingUnit::EndingPanelMouseDown(TNxRGBPanel*, TMouseButton, TShiftState, int, int) { FSkip = true; }

void TEndingUnit::EndingPanelKeyDown(TNxRGBPanel*, uint16_t& key, TShiftState) {
    // FLastDue is the ticks-due count of the last frame, so Space and Enter skip only after 60
    // ticks; they are still passed to SetKey, which ignores them.
    if ((key == vkSpace || key == vkReturn) && FLastDue > kKeySkipTicks) FSkip = true;
    SetKey(key, true);
}

void TEndingUnit::EndingPanelKeyUp(TNxRGBPanel*, uint16_t& key, TShiftState) { SetKey(key, false); }

// Key up clears the flag; 'Z' and 'X' are compared as upper-case key codes.
void TEndingUnit::SetKey(uint16_t key, bool down) {
    switch (key) {
    case vkLeft: FKeys.left = down; break;
    case vkRight: FKeys.right = down; break;
    case vkUp: FKeys.up = down; break;
    case vkDown: FKeys.down = down; break;
    case 'Z': FKeys.shot = down; break;
    case 'X': FKeys.bomb = down; break;
    default: break;
    }
}
