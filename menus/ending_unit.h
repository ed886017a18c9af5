// TEndingUnit: the closing credits after the story. Over a night sky that
// scrolls sideways a flying character hovers and sheds sparkles while
// eighteen credit pages and the logo roll upward; then the picture fades to
// black. The player may take over the character with the arrow keys and
// shoot with Z (shots) and X (bombs) while the credits roll.
//
// The sequence draws whole frames itself through the main window's draw
// hooks (TScreenServices::SetFrameDrawing); its one panel, EndingPanel,
// only takes the mouse and the keys. It runs in three scenes, sky, credits
// and fade, timed by the window's ticks-due count: the flow resets the
// timing just before the first frame and shows frames until the current
// scene has posted (code 0), then calls NextPage; NextPage says false once
// the last scene is over. A mouse press skips the rest at once; Space or
// Enter skip it only after the first 60 ticks.
//
// Positions are in 1/256 pixel. The sparkles' random numbers come from the
// unit's own generator, which starts afresh at every Load, so a run is the
// same every time on the virtual clock.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <vector>

#include "adventure/flow_screens.h"
#include "adventure/form_screen.h"
#include "engine/panels/panel_form.h"
#include "engine/util/random.h"

class TNxAlpha;
class TNxRGBBits;
class TNxRectSet;

inline constexpr int kEndingFix = 256;  // 1/256 pixel per pixel
inline constexpr int kEndingW = 640;
inline constexpr int kEndingH = 480;
inline constexpr int kEndingFull = 128;  // full level of the blends

// Length of the sky scene of an ending type (0..3) in ticks; -1 for another type.
int EndingSkyTicks(int type);

// ---- the credits roll ----
inline constexpr int kEndingPages = 18;          // credit pages; the logo comes after them
inline constexpr int kEndingRollTicks = 6000;    // ticks until the logo fills the screen
inline constexpr int kEndingRollEnd = 9120;      // roll position then: 19 pages of 480
inline constexpr int kEndingCreditTicks = 6060;  // the credits scene is over past this
inline constexpr int kEndingFadeTicks = 32;
// Roll position in pixels after ticks of the credits scene.
int EndingRollPosition(int ticks);
// Level of the sky behind the roll at position p: full, fading, then 0 (black).
int EndingRollSkyLevel(int p);
// Screen y of the top of page k (0..17 credits, 18 the logo) at position p.
int EndingPageTop(int page, int p);

// The keys the ending reads: arrows, Z (shot) and X (bomb), held or not.
struct TEndingKeys {
    bool left = false, right = false, up = false, down = false, shot = false, bomb = false;
    bool AnyArrow() const { return left || right || up || down; }
};

// The night sky: eight frames of one picture stacked vertically, shown in
// turn, scrolled sideways with wrap-around.
class TEndingSky {
public:
    static constexpr int kFrames = 8;
    void Reset() { *this = TEndingSky{}; }
    // The frame's ticks: the scroll moves one pixel a tick, the frame
    // changes once more than 10 ticks have gathered.
    void Advance(int ticks);
    // The current frame into target: copied at full level, else blended
    // over black at level.
    void Draw(TNxRGBBits& target, const TNxRGBBits& sky, const TNxRGBBits& black, int level) const;
    int Frame() const { return FFrame; }
    int Scroll() const { return FScroll; }

private:
    int FFrame = 0;
    int FGathered = 0;
    int FScroll = 0;
};

// A shot or a bomb: position in 1/256 pixel and a falling speed (bombs).
struct TEndingShot {
    bool live = false;
    int x = 0, y = 0, speed = 0;
};

// The flying character with its shots and bombs. It bobs up and down on
// its own until an arrow key is held; from then on the player moves it.
class TEndingFlyer {
public:
    static constexpr int kShots = 8;
    static constexpr int kBombs = 2;
    static constexpr int kStartX = 448 * kEndingFix;
    static constexpr int kStartY = 96 * kEndingFix;

    void Reset(int celW, int celH);
    // Once per drawn frame with ticks: the keys, the manual moves, shots and bombs.
    void Control(const TEndingKeys& keys);
    // Once per tick: the automatic bobbing.
    void Tick();
    // The frame's ticks: the cel row changes once more than 8 have gathered.
    void AdvanceRow(int ticks);

    int X() const { return FX; }
    int Y() const { return FY; }
    bool Automatic() const { return FAuto; }
    // The cel column: 0 gliding down, 1 level, 2 climbing. Bobbing on its
    // own the phase picks it; the sheet has three columns, so the last
    // phase (slowing on the way up) shows the level cel like phase 1.
    int Column() const { return FAuto ? (FPhase == 3 ? 1 : FPhase) : FColumn; }
    int Row() const { return FRow; }
    int Phase() const { return FPhase; }
    int Speed() const { return FSpeed; }
    const std::array<TEndingShot, kShots>& Shots() const { return FShots; }
    const std::array<TEndingShot, kBombs>& Bombs() const { return FBombs; }

private:
    int FCelW = 0, FCelH = 0;
    int FX = kStartX, FY = kStartY;
    bool FAuto = true;
    int FPhase = 0, FPhaseTicks = 0, FSpeed = 0;
    int FColumn = 1;
    int FRow = 0, FRowTicks = 0;
    std::array<TEndingShot, kShots> FShots{};
    std::array<TEndingShot, kBombs> FBombs{};
    bool FShotHeld = false, FBombHeld = false;
};

// The sparkles the character sheds: a ring of 480, eight born a tick at the
// character's lantern, each drifting some 100 pixels to the lower left over
// its 60 ticks of life.
class TEndingSparkles {
public:
    static constexpr int kRing = 480;
    static constexpr int kBirths = 8;
    static constexpr int kLife = 60;
    static constexpr uint32_t kColour = 0x7D6E37;

    struct TSpark {
        int x = 0, y = 0, vx = 0, vy = 0;
        int life = -1;  // ticks left; negative: dead
    };

    void Reset();
    // Eight new sparkles around the character at (x, y) (1/256 pixel),
    // overwriting the oldest.
    void Birth(int x, int y, TRandom& rng);
    // Every live sparkle moves by its velocity and loses a tick of life.
    void Move();
    // One pixel each, its colour scaled by level.
    void Draw(TNxRGBBits& target, int level) const;
    int Live() const;
    const TSpark& At(int i) const { return FRing[size_t(i)]; }
    int Next() const { return FNext; }

private:
    std::array<TSpark, kRing> FRing{};
    int FNext = 0;
};

class TEndingUnit : public TEndingScreen, public TFormScreen {
public:
    enum TScene : int { scSky = 0, scCredits = 1, scFade = 2, scCount = 3, scEnded = -1 };
    enum TPhase : int { phWaiting = 0, phDrawing = 1, phDone = 2 };

    explicit TEndingUnit(const TScreenContext& context);
    ~TEndingUnit() override;

    // Loads the pictures of an ending type (0..3) and sets the draw hooks;
    // another type, or a picture that is missing or damaged, fails with
    // everything released.
    bool Load(const TEndingArgs& args) override;
    void Release() override;
    TNxRGBPanel* TopPanel() const override { return FormTop(); }
    bool NextPage() override;

    // The incremental draw hook: one drawn frame.
    void FrameStep(TNxRGBBits& target, TNxRectSet& dirty);

    bool Ended() const { return FScene == scEnded; }
    // The current scene is over: skipped, or drawn to its end.
    bool SceneDone() const { return FSkip || FPhase == phDone; }
    int Scene() const { return FScene; }
    int Phase() const { return FPhase; }
    int SceneTicks() const { return FSceneTicks; }
    int SceneLength(int scene) const;
    bool Skipping() const { return FSkip; }
    int LastTicksDue() const { return FLastDue; }
    const TEndingSky& Sky() const { return FSky; }
    const TEndingFlyer& Flyer() const { return FFlyer; }
    const TEndingSparkles& Sparkles() const { return FSparkles; }
    const TEndingKeys& Keys() const { return FKeys; }

protected:
    TNxFormHandlers Handlers() override;
    std::vector<TFormBinding> Bindings() override { return {}; }

private:
    struct TPictures;

    bool LoadPictures(TFileMan& fm);
    void StartScene();
    void DrawScene(TNxRGBBits& target);
    // The character, sparkles and sky move on by the frame's ticks.
    void UpdateMotion();
    // Sky, character, sparkles, shots and bombs at level (0..128).
    void DrawFrame(TNxRGBBits& target, int level);
    void DrawFlyer(TNxRGBBits& target, int level);
    void DrawShots(TNxRGBBits& target, int level);
    void DrawRoll(TNxRGBBits& target);
    void EndingPanelMouseDown(TNxRGBPanel* s, TMouseButton b, TShiftState shift, int x, int y);
    void EndingPanelKeyDown(TNxRGBPanel* s, uint16_t& key, TShiftState shift);
    void EndingPanelKeyUp(TNxRGBPanel* s, uint16_t& key, TShiftState shift);
    void SetKey(uint16_t key, bool down);

    TScreenServices& FServices;
    std::unique_ptr<TPictures> FPics;
    bool FHooked = false;
    int FSkyTicks = 0;
    int FScene = scEnded;
    int FPhase = phWaiting;
    int FSceneTicks = 0;
    int FLastDue = 0;
    int FFrameTicks = 0;
    bool FPosted = false;
    bool FSkip = false;
    TEndingKeys FKeys;
    TEndingSky FSky;
    TEndingFlyer FFlyer;
    TEndingSparkles FSparkles;
    TRandom FRng;
};

// Items of the ending's form (tests and tools look at the layout).
std::span<const TNxFormItem> EndingForm();
// The pictures the ending loads besides its form: sky, character, shots,
// the eighteen credit pages and the logo.
std::vector<std::string> EndingPictureNames();
