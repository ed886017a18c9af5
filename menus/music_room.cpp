/*
 * Runs the music room screen, a form of nineteen track buttons, transport and repeat buttons and
 * number panels whose click handlers change the selected index, the repeat mode or the playing
 * flag. Play and Stop go through the screen services' music calls. The root panel's per-frame
 * animation calls Step, which shows the track number and time, follows a newly selected track
 * while music plays, and applies the repeat mode once the track has stopped. FPlaying records that
 * the room started the music, so Step can tell a track that ended from one never started. Load
 * must succeed before any handler runs, since it binds the panel pointers.
 */
#include "menus/music_room.h"

#include "engine/panels/button.h"
#include "engine/panels/num.h"

namespace {

// System sound played on leaving the room.
constexpr const char* kSndEnd = "SysSERain04.adp";

// One track button for index n. Its Tag carries n, and every track button shares one click handler
// that reads that tag. Buttons sit 28 pixels apart, in a left column of twelve and a right column
// of seven.
#define AL_TRACK(n, x, y)                                                                           \
    {                                                                                               \
        pkButton, "BtnSelBgm" #n, "MusicSelPanel", x, y, 280, 21, nullptr, "Tag=" #n " MaskMode=3", \
            "OnClick=BtnSelBgm0Click"                                                               \
    }
// Buttons of the second kind are those whose selected state the code switches on and off.
#define AL_BTN "NumBlock=3 PatFocus=1 PatDown=1"
#define AL_SEL_BTN "NumBlock=3 PatFocus=1 PatSelected=1"

constexpr TNxFormItem kForm[] = {
    // kind     name             parent           x    y    w    h    picture
    {pkPanel, "MusicSelPanel", nullptr, 0, 0, 640, 480, "MusicScreen.png", nullptr, "OnAnime=MusicSelPanelAnime"},
    {pkPanel, "NamesPanel", "MusicSelPanel", 47, 79, 544, 323, "MusicSongName.png"},
    {pkPanel, "LightPanel", "MusicSelPanel", 47, 79, 280, 21, "MusicSelect.png", "MouseControl=0"},
    AL_TRACK(0, 47, 79),
    AL_TRACK(1, 47, 107),
    AL_TRACK(2, 47, 135),
    AL_TRACK(3, 47, 163),
    AL_TRACK(4, 47, 191),
    AL_TRACK(5, 47, 219),
    AL_TRACK(6, 47, 247),
    AL_TRACK(7, 47, 275),
    AL_TRACK(8, 47, 303),
    AL_TRACK(9, 47, 331),
    AL_TRACK(10, 47, 359),
    AL_TRACK(11, 47, 387),
    AL_TRACK(12, 331, 79),
    AL_TRACK(13, 331, 107),
    AL_TRACK(14, 331, 135),
    AL_TRACK(15, 331, 163),
    AL_TRACK(16, 331, 191),
    AL_TRACK(17, 331, 219),
    AL_TRACK(18, 331, 247),
    // In the form but not a track.
    {pkButton, "BtnSelBgm19", "MusicSelPanel", 331, 275, 280, 21, nullptr, "Tag=19 MaskMode=3 Hidden"},
    {pkButton, "BtnIxBack", "MusicSelPanel", 407, 349, 0, 0, "MusicBtnBack.png", AL_BTN, "OnClick=BtnIxBackClick"},
    {pkButton, "BtnIxPlay", "MusicSelPanel", 434, 349, 0, 0, "MusicBtnPlay.png", AL_SEL_BTN, "OnClick=BtnIxPlayClick"},
    {pkButton, "BtnStop", "MusicSelPanel", 461, 349, 0, 0, "MusicBtnStop.png", AL_SEL_BTN, "OnClick=BtnStopClick"},
    {pkButton, "BtnIxFwd", "MusicSelPanel", 488, 349, 0, 0, "MusicBtnNext.png", AL_BTN, "OnClick=BtnIxFwdClick"},
    {pkButton, "BtnRepeat", "MusicSelPanel", 539, 354, 0, 0, "MusicBtnOneRep.png", AL_SEL_BTN,
     "OnClick=BtnRepeatClick"},
    {pkButton, "BtnLoop", "MusicSelPanel", 560, 354, 0, 0, "MusicBtnAllRep.png", AL_SEL_BTN, "OnClick=BtnLoopClick"},
    {pkButton, "BtnEnd", "MusicSelPanel", 494, 411, 0, 0, "MusicBtnExit.png", AL_BTN, "OnClick=BtnEndClick"},
    {pkNum, "NumTrack10", "MusicSelPanel", 457, 381, 16, 14, "MusicTimeNum.png", "Column=1 MouseControl=0"},
    {pkNum, "NumTrack1", "MusicSelPanel", 465, 381, 16, 14, "MusicTimeNum.png", "Column=1 MouseControl=0"},
    {pkNum, "NumMin", "MusicSelPanel", 512, 381, 16, 14, "MusicTimeNum.png", "Column=2 MouseControl=0"},
    {pkNum, "NumSec", "MusicSelPanel", 547, 381, 16, 14, "MusicTimeNum.png", "Column=2 ZeroFill MouseControl=0"},
};

#undef AL_TRACK
#undef AL_BTN
#undef AL_SEL_BTN

}  // namespace

// Gives the layout without building a screen.
std::span<const TNxFormItem> MusicRoomForm() { return kForm; }

TMusicSelMenu::TMusicSelMenu(const TScreenContext& context)
    : TFormScreen("MusicSelMenu", kForm), FServices(context.services) {}

TMusicSelMenu::~TMusicSelMenu() { Release(); }

// Index 0 plays folder track 29, the last index (18) plays 30, and those between play their own
// number, e.g. 5 plays 5. Values out of range clamp the same way: negative gives 29, and 18 or
// more gives 30.
int TMusicSelMenu::TrackOf(int index) {
    if (index <= 0) return 29;
    if (index >= kTracks - 1) return 30;
    return index;
}

TNxFormHandlers TMusicSelMenu::Handlers() {
    TNxFormHandlers h;
    h.Add("BtnSelBgm0Click", NxMethod(this, &TMusicSelMenu::BtnSelBgm0Click))
        .Add("BtnIxBackClick", NxMethod(this, &TMusicSelMenu::BtnIxBackClick))
        .Add("BtnIxFwdClick", NxMethod(this, &TMusicSelMenu::BtnIxFwdClick))
        .Add("BtnIxPlayClick", NxMethod(this, &TMusicSelMenu::BtnIxPlayClick))
        .Add("BtnStopClick", NxMethod(this, &TMusicSelMenu::BtnStopClick))
        .Add("BtnLoopClick", NxMethod(this, &TMusicSelMenu::BtnLoopClick))
        .Add("BtnRepeatClick", NxMethod(this, &TMusicSelMenu::BtnRepeatClick))
        .Add("BtnEndClick", NxMethod(this, &TMusicSelMenu::BtnEndClick))
        .Add("MusicSelPanelAnime", NxMethod(this, &TMusicSelMenu::MusicSelPanelAnime));
    return h;
}

std::vector<TFormBinding> TMusicSelMenu::Bindings() {
    // The order matches the FTrackButtons indices and the buttons' tags.
    static const char* const kNames[kTracks] = {
        "BtnSelBgm0",  "BtnSelBgm1",  "BtnSelBgm2",  "BtnSelBgm3",  "BtnSelBgm4",  "BtnSelBgm5",  "BtnSelBgm6",
        "BtnSelBgm7",  "BtnSelBgm8",  "BtnSelBgm9",  "BtnSelBgm10", "BtnSelBgm11", "BtnSelBgm12", "BtnSelBgm13",
        "BtnSelBgm14", "BtnSelBgm15", "BtnSelBgm16", "BtnSelBgm17", "BtnSelBgm18"};
    std::vector<TFormBinding> b{{"LightPanel", FLight},    {"BtnIxPlay", FPlayBtn},   {"BtnStop", FStopBtn},
                                {"BtnLoop", FLoopBtn},     {"BtnRepeat", FRepeatBtn}, {"NumTrack10", FNumTrack10},
                                {"NumTrack1", FNumTrack1}, {"NumMin", FNumMin},       {"NumSec", FNumSec}};
    for (int i = 0; i < kTracks; ++i) b.emplace_back(kNames[i], FTrackButtons[i]);
    return b;
}

bool TMusicSelMenu::Load(const TNoArgs&) {
    // Releasing first lets a reload rebuild the form. The repeat mode and both of its buttons are
    // then reset, the light moves to the first track and any music stops.
    Release();
    if (!LoadForm(FServices.DataFiles(), FLoadError)) return false;
    FRepeat = mrNone;
    FLoopBtn->SetSelected(false);
    FRepeatBtn->SetSelected(false);
    Select(0);
    Stop();
    ShowTime(0);
    return true;
}

void TMusicSelMenu::Release() { ReleaseForm(); }

void TMusicSelMenu::Select(int index) {
    FIndex = index;
    // Moves the light onto the chosen button; index must lie in 0..kTracks-1.
    FLight->SetOffsetX(FTrackButtons[index]->OffsetX());
    FLight->SetOffsetY(FTrackButtons[index]->OffsetY());
}

void TMusicSelMenu::Play() {
    // Stopping first makes a play restart the track from its beginning, even when that track is
    // already playing.
    FServices.StopMusic(false);
    FServices.PlayMusic(TrackOf(FIndex), false, false);
    FPlaying = true;
}

void TMusicSelMenu::Stop() {
    FServices.StopMusic(false);
    FPlaying = false;
}

void TMusicSelMenu::ShowTime(int64_t ms) {
    // Example: 125000 ms shows 2 minutes and 5 seconds.
    FNumMin->SetNumber(int(ms / 60000));
    FNumSec->SetNumber(int(ms / 1000 % 60));
}

void TMusicSelMenu::Step() {
    // Shown one-based in two digits, e.g. index 11 shows 1 and 2.
    FNumTrack10->SetNumber((FIndex + 1) / 10);
    FNumTrack1->SetNumber((FIndex + 1) % 10);
    if (FServices.IsMusicPlaying()) {
        ShowTime(FServices.MusicPositionMs());
        // Music playing some track other than the selected one, after a new selection or music
        // started elsewhere, is replaced by the selection, and this sets FPlaying.
        if (FServices.MusicTrack() != TrackOf(FIndex)) Play();
    } else if (FPlaying) {
        // The track ended.
        ShowTime(0);
        // The music stopped although the room had started it, so the repeat mode decides what
        // comes next.
        switch (FRepeat) {
        case mrNone: Stop(); break;
        case mrAll:
            // Repeat-all wraps from the last button back to the first.
            Select((FIndex + 1) % kTracks);
            Play();
            break;
        case mrOne: Play(); break;
        }
    }
    // The play and stop buttons mirror FPlaying on every frame.
    FPlayBtn->SetSelected(FPlaying);
    FStopBtn->SetSelected(!FPlaying);
}

void TMusicSelMenu::MusicSelPanelAnime(TNxRGBPanel*) { Step(); }

void TMusicSelMenu::BtnSelBgm0Click(TNxRGBPanel* s) {
    const int tag = s->Tag();
    // The range check leaves out the hidden button, whose tag is 19.
    if (tag >= 0 && tag < kTracks) Select(tag);
}

// Adding kTracks before subtracting keeps the result non-negative, so back from 0 goes to 18.
// While music plays, the next Step switches to the new selection.
void TMusicSelMenu::BtnIxBackClick(TNxRGBPanel*) { Select((FIndex + kTracks - 1) % kTracks); }

void TMusicSelMenu::BtnIxFwdClick(TNxRGBPanel*) { Select((FIndex + 1) % kTracks); }

void TMusicSelMenu::BtnIxPlayClick(TNxRGBPanel*) { Play(); }

void TMusicSelMenu::BtnStopClick(TNxRGBPanel*) { Stop(); }

void TMusicSelMenu::BtnLoopClick(TNxRGBPanel*) {
    // Loop and repeat exclude each other: turning one on replaces the other, and pressing the
    // active one again returns to none.
    FRepeat = FRepeat == mrAll ? mrNone : mrAll;
    FLoopBtn->SetSelected(FRepeat == mrAll);
    FRepeatBtn->SetSelected(FRepeat == mrOne);
}

void TMusicSelMenu::BtnRepeatClick(TNxRGBPanel*) {
    FRepeat = FRepeat == mrOne ? mrNone : mrOne;
    FLoopBtn->SetSelected(FRepeat == mrAll);
    FRepeatBtn->SetSelected(FRepeat == mrOne);
}

void TMusicSelMenu::BtnEndClick(TNxRGBPanel*) {
    // The music stops before the exit sound plays and 0 is posted.
    Stop();
    FServices.PlaySystemSound(kSndEnd);
    FServices.Post(0);
}
