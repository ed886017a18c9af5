// TAlbumMenu: the album of event pictures. 45 entries are shown as
// thumbnails, 20 to a page on three pages; an entry is open once the story
// has shown one of its pictures (the system record's picture flags, read
// through the album table "AlbumTbl.csv"). A press on an open thumbnail
// shows the entry's seen pictures full screen one after another, a press on
// the last one goes back. The screen also counts the good and bad endings
// reached (story flags 52 to 60). The exit button posts 0.
//
// The flow calls Step with the elapsed ticks from the main window's update
// while the album shows; it runs the page fade (40 ticks).
#pragma once

#include <array>
#include <memory>
#include <span>
#include <vector>

#include "adventure/flow_screens.h"
#include "adventure/form_screen.h"
#include "engine/panels/panel_form.h"
#include "menus/album_table.h"

class TNxRGBBits;
class TNxRGBBtn;
class TNxRGBNum;
class TNxRGBPanel;

// Ending flags of the story.
inline constexpr int kGoodEndingFlags[] = {52, 54, 56, 58, 59, 60};
inline constexpr int kBadEndingFlags[] = {53, 55, 57};

class TAlbumMenu : public TAlbumScreen, public TFormScreen {
public:
    static constexpr int kPlaces = 20;
    static constexpr int kPages = 3;
    static constexpr int kFadeFrames = 40;

    explicit TAlbumMenu(const TScreenContext& context);
    ~TAlbumMenu() override;

    bool Load(const TNoArgs& = {}) override;
    void Release() override;
    // Counts the endings, reads the table against the system record and
    // shows the first page.
    void Prepare() override;
    TNxRGBPanel* TopPanel() const override { return FormTop(); }
    using TFormScreen::Find;

    int Page() const { return FPage; }
    int GoodEndings() const { return FGood; }
    int BadEndings() const { return FBad; }
    // The counting pictures of entry e.
    const std::vector<int>& EntryPictures(int e) const { return FEntries[size_t(e)]; }
    // Whether place i of the page shows a thumbnail, and whether the page
    // before had one there (the fade blends from it).
    bool ThumbnailShown(int place) const { return FPresent[size_t(place)]; }
    bool PreviousShown(int place) const { return FPrevious[size_t(place)] != nullptr; }
    // The fade level (0..128) of place i at the current fade counter; 128 when idle.
    int FadeLevel(int place) const;
    bool LightShown() const;
    int FadeCounter() const { return FFade; }
    // 0 the album, 1 fading to a picture, 2 a picture shown, 3 fading back.
    int ViewState() const { return FView.state; }
    int ViewedPicture() const { return FView.state ? FEntries[size_t(FView.entry)][size_t(FView.pos)] : 0; }
    // Frames of the cross-fade into or out of a picture.
    static constexpr int kViewFadeFrames = 32;

    void ShowPage(int page);
    // Ticks elapsed since the last step.
    void Step(int ticks) override;

protected:
    TNxFormHandlers Handlers() override;
    std::vector<TFormBinding> Bindings() override;

private:
    void ShowPicture();
    void PageBtnClick(TNxRGBPanel* s);
    void ExitBtnClick(TNxRGBPanel* s);
    void ThumbNailMouseEnter(TNxRGBPanel* s);
    void ThumbNailMouseDown(TNxRGBPanel* s, TMouseButton b, TShiftState shift, int x, int y);
    void PicturePanelMouseDown(TNxRGBPanel* s, TMouseButton b, TShiftState shift, int x, int y);
    bool ThumbNailDraw(TNxRGBPanel* s, TNxRGBBits* dest, int X, int Y, int SX, int SY, int DX, int DY);
    bool PicturePanelDraw(TNxRGBPanel* s, TNxRGBBits* dest, int X, int Y, int SX, int SY, int DX, int DY);
    std::unique_ptr<TNxRGBBits> Snapshot(bool album) const;
    void StepView(int ticks);

    TScreenServices& FServices;
    TNxRGBBtn* FPageBtns[kPages] = {};
    TNxRGBPanel* FThumbs[kPlaces] = {};
    TNxRGBPanel* FLight = nullptr;
    TNxRGBPanel* FPicture = nullptr;
    TNxRGBNum* FGoodNum = nullptr;
    TNxRGBNum* FBadNum = nullptr;
    std::array<std::vector<int>, kAlbumEntries> FEntries;
    std::array<bool, kPlaces> FPresent{};
    std::array<std::unique_ptr<TNxRGBBits>, kPlaces> FPrevious;  // the last page's thumbnails while fading
    int FPage = -1;
    int FBackground = 0;  // 1 or 2: which background is loaded
    int FFade = -1;
    // The full-screen view of an entry's pictures and its cross-fades.
    struct TPictureView {
        int state = 0;  // as ViewState()
        int entry = 0, pos = 0;
        int fade = 0;                          // frames into the cross-fade
        std::unique_ptr<TNxRGBBits> from, to;  // its ends; to null: the picture panel's own picture
    };
    TPictureView FView;
    int FGood = 0;
    int FBad = 0;
};

// Items of the album's form (tests and tools look at the layout).
std::span<const TNxFormItem> AlbumForm();
