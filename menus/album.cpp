/*
 * Builds the album screen from a fixed form table and runs it through TAlbumMenu: Load builds the
 * form and resets page, fade and view state, then Prepare counts endings from the system record,
 * reads the album table into per-entry picture lists and shows page 0. ShowPage swaps the 20
 * thumbnails and starts a diagonal page fade that Step advances. A thumbnail press starts a
 * cross-fade into full-screen pictures (view state 1, then 2); later presses advance or fade back
 * (state 3), and StepView ends each fade. The draw handlers blend the snapshots held in FPrevious
 * and FView.
 */
#include "menus/album.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "adventure/support_picture.h"
#include "engine/archive/file_man.h"
#include "engine/panels/button.h"
#include "engine/panels/num.h"
#include "engine/raster/rgb_bits.h"
#include "engine/util/log.h"
#include "engine/util/stream.h"
#include "persist/system_record.h"

namespace {

constexpr const char* kSndExit = "SysSERain04.adp";
constexpr const char* kTableFile = "AlbumTbl.csv";
// A table file above 1 MiB is logged and left unread, so ReadTableText returns empty text for it.
constexpr size_t kMaxTableBytes = 1 << 20;

#define AL_PAGE_BTN "NumBlock=10 PatNormal=2 PatFocus=7 PatSelected=1"
// Each thumbnail is a 106x80 panel whose Tag is its place 0..19; the grid steps 114 px across and
// 88 px down, the same steps ThumbNailMouseEnter uses to place the light.
#define AL_THUMB(n, name, x, y)                                                                    \
    {                                                                                              \
        pkPanel, name, "AlbumPanel", x, y, 106, 80, nullptr, "Tag=" #n,                            \
            "OnMouseEnter=ThumbNailMouseEnter OnMouseDown=ThumbNailMouseDown OnDraw=ThumbNailDraw" \
    }

// PicturePanel comes last, covers the full 640x480 screen and starts hidden; each handler named in
// the event strings is one that Handlers registers.
constexpr TNxFormItem kForm[] = {
    // kind     name          parent        x    y    w    h    picture
    {pkPanel, "AlbumPanel", nullptr, 0, 0, 640, 480, "AlbumBG1.png"},
    {pkButton, "PageBtn1", "AlbumPanel", 202, 48, 0, 0, "AlbumP1.png", "Tag=0 " AL_PAGE_BTN, "OnClick=PageBtnClick"},
    {pkButton, "PageBtn2", "AlbumPanel", 286, 48, 0, 0, "AlbumP2.png", "Tag=1 " AL_PAGE_BTN, "OnClick=PageBtnClick"},
    {pkButton, "PageBtn3", "AlbumPanel", 370, 48, 0, 0, "AlbumP3.png", "Tag=2 " AL_PAGE_BTN, "OnClick=PageBtnClick"},
    AL_THUMB(0, "ThumbNail01", 39, 73),
    AL_THUMB(1, "ThumbNail02", 153, 73),
    AL_THUMB(2, "ThumbNail03", 267, 73),
    AL_THUMB(3, "ThumbNail04", 381, 73),
    AL_THUMB(4, "ThumbNail05", 495, 73),
    AL_THUMB(5, "ThumbNail06", 39, 161),
    AL_THUMB(6, "ThumbNail07", 153, 161),
    AL_THUMB(7, "ThumbNail08", 267, 161),
    AL_THUMB(8, "ThumbNail09", 381, 161),
    AL_THUMB(9, "ThumbNail10", 495, 161),
    AL_THUMB(10, "ThumbNail11", 39, 249),
    AL_THUMB(11, "ThumbNail12", 153, 249),
    AL_THUMB(12, "ThumbNail13", 267, 249),
    AL_THUMB(13, "ThumbNail14", 381, 249),
    AL_THUMB(14, "ThumbNail15", 495, 249),
    AL_THUMB(15, "ThumbNail16", 39, 337),
    AL_THUMB(16, "ThumbNail17", 153, 337),
    AL_THUMB(17, "ThumbNail18", 267, 337),
    AL_THUMB(18, "ThumbNail19", 381, 337),
    AL_THUMB(19, "ThumbNail20", 495, 337),
    {pkPanel, "LightPanel", "AlbumPanel", 39, 73, 0, 0, "AlbumHikari.png", "NumBlock=3 MouseControl=0 Hidden"},
    {pkButton, "ExitBtn", "AlbumPanel", 469, 434, 0, 0, "AlbumBtnExit.png", "NumBlock=3 PatFocus=1 PatDown=1",
     "OnClick=ExitBtnClick"},
    {pkNum, "GoodEndNum", "AlbumPanel", 315, 433, 12, 16, "AlbumNum.png", "Column=1 MouseControl=0"},
    {pkNum, "GoodEndMax", "AlbumPanel", 331, 433, 12, 16, "AlbumNum.png", "Column=1 Number=6 MouseControl=0"},
    {pkNum, "BadEndNum", "AlbumPanel", 315, 453, 12, 16, "AlbumNum.png", "Column=1 MouseControl=0"},
    {pkNum, "BadEndMax", "AlbumPanel", 331, 453, 12, 16, "AlbumNum.png", "Column=1 Number=3 MouseControl=0"},
    {pkPanel, "PicturePanel", "AlbumPanel", 0, 0, 640, 480, nullptr, "Hidden",
     "OnMouseDown=PicturePanelMouseDown OnDraw=PicturePanelDraw"},
};

#undef AL_PAGE_BTN
#undef AL_THUMB

// Bindings binds FThumbs[i] by kThumbNames[i], so this order must match the Tag order in kForm
// that the handlers index by.
const char* const kThumbNames[TAlbumMenu::kPlaces] = {
    "ThumbNail01", "ThumbNail02", "ThumbNail03", "ThumbNail04", "ThumbNail05", "ThumbNail06", "ThumbNail07",
    "ThumbNail08", "ThumbNail09", "ThumbNail10", "ThumbNail11", "ThumbNail12", "ThumbNail13", "ThumbNail14",
    "ThumbNail15", "ThumbNail16", "ThumbNail17", "ThumbNail18", "ThumbNail19", "ThumbNail20"};

// The whole table file as text ("" when it is missing or unreadable).
std::string ReadTableText(TFileMan* fm) {
    // No file manager, no such file or a failed open all give empty text.
    if (!fm || !fm->FileIsExist(kTableFile)) return {};
    TStream* s = fm->Open(kTableFile);
    if (!s) return {};
    std::string text;
    const int64_t size = s->Size();
    // A zero or negative size reads nothing.
    if (size > 0 && size_t(size) <= kMaxTableBytes) {
        text.resize(size_t(size));
        // Shrinks to the count actually read, so a short read leaves no trailing zero bytes.
        text.resize(size_t(s->Read(text.data(), int64_t(text.size()))));
    } else if (size > 0) {
        NxLog(std::string(kTableFile) + ": too large, not read");
    }
    fm->Close(s);
    return text;
}

// A w x h picture in the format of model, holding its top-left corner (or,
// without withPixels, nothing yet); null when it cannot be made.
std::unique_ptr<TNxRGBBits> CopyOf(const TNxRGBBits& model, int w, int h, bool withPixels = true) {
    auto bits = std::make_unique<TNxRGBBits>();
    bits->SetBitDepth(model.BitDepth());
    bits->SetPixFormat(model.PixFormat());
    // Resize then Create allocate the pixels; if either fails the result is null.
    if (!bits->Resize(w, h) || !bits->Create()) return nullptr;
    // Copies at most the model's own size: a 640x480 copy of a 320x240 model gets only its
    // top-left 320x240.
    if (withPixels && !bits->Draw(0, 0, model, 0, 0, std::min(w, model.Width()), std::min(h, model.Height())))
        return nullptr;
    return bits;
}

}  // namespace

std::span<const TNxFormItem> AlbumForm() { return kForm; }

TAlbumMenu::TAlbumMenu(const TScreenContext& context) : TFormScreen("AlbumMenu", kForm), FServices(context.services) {}

TAlbumMenu::~TAlbumMenu() { Release(); }

// Each name added here is one used in kForm's event strings.
TNxFormHandlers TAlbumMenu::Handlers() {
    TNxFormHandlers h;
    h.Add("PageBtnClick", NxMethod(this, &TAlbumMenu::PageBtnClick))
        .Add("ExitBtnClick", NxMethod(this, &TAlbumMenu::ExitBtnClick))
        .Add("ThumbNailMouseEnter", NxMethod(this, &TAlbumMenu::ThumbNailMouseEnter))
        .Add("ThumbNailMouseDown", NxMethod(this, &TAlbumMenu::ThumbNailMouseDown))
        .Add("PicturePanelMouseDown", NxMethod(this, &TAlbumMenu::PicturePanelMouseDown))
        .Add("ThumbNailDraw", NxMethod(this, &TAlbumMenu::ThumbNailDraw))
        .Add("PicturePanelDraw", NxMethod(this, &TAlbumMenu::PicturePanelDraw));
    return h;
}

std::vector<TFormBinding> TAlbumMenu::Bindings() {
    std::vector<TFormBinding> b{{"PageBtn1", FPageBtns[0]}, {"PageBtn2", FPageBtns[1]}, {"PageBtn3", FPageBtns[2]},
                                {"LightPanel", FLight},     {"PicturePanel", FPicture}, {"GoodEndNum", FGoodNum},
                                {"BadEndNum", FBadNum}};
    // Thumbnail places bind in kThumbNames order, so FThumbs[i] is place i.
    for (int i = 0; i < kPlaces; ++i) b.emplace_back(kThumbNames[i], FThumbs[i]);
    return b;
}

bool TAlbumMenu::Load(const TNoArgs&) {
    // Releasing first lets a second Load start from nothing; on failure the reason stays in
    // FLoadError and the state below is left as it was.
    Release();
    if (!LoadForm(FServices.DataFiles(), FLoadError)) return false;
    // FPage -1 keeps ShowPage(0) from being skipped as the current page; FBackground 1 matches
    // AlbumBG1.png, the picture kForm gives AlbumPanel.
    FPage = -1;
    FBackground = 1;
    FFade = -1;
    FView = TPictureView{};
    FPresent.fill(false);
    return true;
}

void TAlbumMenu::Release() {
    // FThumbs and FPicture point into the form, so their pictures are released only while it
    // exists; the FPrevious copies are owned here and freed either way.
    if (FormLoaded()) {
        for (TNxRGBPanel* t : FThumbs) ReleasePanelPicture(*t);
        ReleasePanelPicture(*FPicture);
    }
    for (auto& p : FPrevious) p.reset();
    ReleaseForm();
}

void TAlbumMenu::Prepare() {
    const TSystemRecord& rec = SystemRecord();
    FGood = FBad = 0;
    // Sums the ending flags' values over the six good and three bad flags.
    for (int f : kGoodEndingFlags) FGood += rec.StoryFlag(f);
    for (int f : kBadEndingFlags) FBad += rec.StoryFlag(f);
    // The table is read even without a loaded form, so the counts and entry lists are ready for
    // the accessors.
    TAlbumTable table = ReadAlbumTable(ReadTableText(FServices.DataFiles()), kTableFile);
    for (const std::string& w : table.warnings) NxLog(w);
    for (int e = 0; e < kAlbumEntries; ++e)
        FEntries[size_t(e)] = CountingPictures(table.pictures[size_t(e)], [&](int n) { return rec.PictureFlag(n); });
    // Without a form only the counts and entries are refreshed.
    if (!FormLoaded()) return;
    FGoodNum->SetNumber(FGood);
    FBadNum->SetNumber(FBad);
    FView = TPictureView{};
    FPicture->Hide();
    // Forced to -1 so ShowPage(0) runs even when page 0 was already shown.
    FPage = -1;
    ShowPage(0);
}

bool TAlbumMenu::LightShown() const { return FLight && FLight->Visible(); }

void TAlbumMenu::ShowPage(int page) {
    // Out-of-range pages and the current page are ignored, so clicking the selected page starts no
    // fade.
    if (!FormLoaded() || page < 0 || page >= kPages || page == FPage) return;
    FPage = page;
    for (int i = 0; i < kPages; ++i) FPageBtns[i]->SetSelected(i == page);
    // The last page uses AlbumBG2.png and the others AlbumBG1.png; the picture is loaded only when
    // it changes.
    const int background = page == kPages - 1 ? 2 : 1;
    if (background != FBackground && FServices.DataFiles()) {
        SetPanelPicture(*FormTop(), background == 2 ? "AlbumBG2.png" : "AlbumBG1.png", *FServices.DataFiles());
        FBackground = background;
    }
    FLight->Hide();
    for (int i = 0; i < kPlaces; ++i) {
        // For example place 3 of page 1 is entry 23; entries at or past kAlbumEntries show
        // nothing.
        const int e = kPlaces * page + i;
        TNxRGBPanel& thumb = *FThumbs[i];
        // The fade starts from what the place shows now: a copy of the
        // thumbnail when the last fade has ended, else nothing.
        FPrevious[size_t(i)].reset();
        if (FFade < 0 && FPresent[size_t(i)] && thumb.Image() && thumb.Image()->Created()) {
            const TNxRGBBits& cur = *thumb.Image();
            // The copy is needed because ReleasePanelPicture below frees the image it was taken
            // from.
            FPrevious[size_t(i)] = CopyOf(cur, cur.Width(), cur.Height());
        }
        ReleasePanelPicture(thumb);
        // A place shows a thumbnail only for an entry with at least one counted picture.
        FPresent[size_t(i)] = e < kAlbumEntries && !FEntries[size_t(e)].empty();
        if (FPresent[size_t(i)] && FServices.DataFiles()) {
            char name[32];
            // Numbered from 1: entry 0 uses AlbumEv01.bmp.
            std::snprintf(name, sizeof name, "AlbumEv%02d.bmp", e + 1);
            SetPanelPicture(thumb, name, *FServices.DataFiles());
        }
    }
    // Restarts at 0 on every page change, even mid-fade; in that case no copies were taken above,
    // so those places fade in from nothing.
    FFade = 0;
}

void TAlbumMenu::Step(int ticks) {
    // View fades advance only in states 1 and 3; zero or negative ticks change nothing.
    if (ticks > 0 && (FView.state == 1 || FView.state == 3)) StepView(ticks);
    if (FFade < 0 || ticks <= 0) return;
    FFade += ticks;
    // After kFadeFrames (40) ticks the fade ends and the old thumbnail copies are freed.
    if (FFade >= kFadeFrames) {
        FFade = -1;
        for (auto& p : FPrevious) p.reset();
    }
    // Every thumbnail is marked modified so ThumbNailDraw runs again at the new level.
    if (FormLoaded())
        for (TNxRGBPanel* t : FThumbs) t->SetModify();
}

// The cross-fade into a picture, or out of the last one back to the album.
void TAlbumMenu::StepView(int ticks) {
    FView.fade += ticks;
    if (FormLoaded()) FPicture->SetModify();
    // After kViewFadeFrames (32) ticks both ends are dropped: a fade in rests in state 2; a fade
    // back releases and hides the picture, resets the view and restores cursor type 0, which
    // ThumbNailMouseDown set to -1.
    if (FView.fade < kViewFadeFrames) return;
    FView.from.reset();
    FView.to.reset();
    if (FView.state == 1) {
        FView.state = 2;
        return;
    }
    ReleasePanelPicture(*FPicture);
    FPicture->Hide();
    FView = TPictureView{};
    FServices.SetCursorType(0);
}

// The fade sweeps diagonally from the top-left: place (row r, column c)
// starts r + c ticks late and is through 32 ticks later.
int TAlbumMenu::FadeLevel(int place) const {
    if (FFade < 0) return 128;
    // Place 7 (row 1, column 2) at FFade 10: clamp(10 - 3, 0, 32) * 4 = 28. The last place (row 3,
    // column 4) reaches 128 at tick 39, one tick before the fade ends.
    return std::clamp(FFade - (place / 5 + place % 5), 0, 32) * 4;
}

bool TAlbumMenu::ThumbNailDraw(TNxRGBPanel* s, TNxRGBBits* dest, int X, int Y, int SX, int SY, int DX, int DY) {
    const int i = s->Tag();
    // A bad Tag or no destination returns false, as when idle, leaving the panel to draw its own
    // picture.
    if (!dest || i < 0 || i >= kPlaces) return false;
    // A place without an open entry counts as empty even if the panel still holds an image.
    const TNxRGBBits* now = FPresent[size_t(i)] ? s->Image() : nullptr;
    if (now && !now->Created()) now = nullptr;
    if (FFade < 0) return now == nullptr;  // idle: the panel draws its picture
    const TNxRGBBits* before = FPrevious[size_t(i)].get();
    const int level = FadeLevel(i);
    // A picture is used only if the requested source rectangle ends within it.
    const auto fits = [&](const TNxRGBBits* b) { return b && SX + DX <= b->Width() && SY + DY <= b->Height(); };
    // With both ends, level weights old against new; with one end, the new one is blended at level
    // and the old at 128 - level; with neither, nothing is drawn but true is still returned.
    if (fits(now) && fits(before)) {
        dest->AlphaBlend(X, Y, *before, SX, SY, *now, SX, SY, DX, DY, level);
    } else if (fits(now)) {
        dest->AlphaBlend(X, Y, *now, SX, SY, DX, DY, level);
    } else if (fits(before)) {
        dest->AlphaBlend(X, Y, *before, SX, SY, DX, DY, 128 - level);
    }
    return true;
}

void TAlbumMenu::PageBtnClick(TNxRGBPanel* s) {
    // Page buttons work only while no picture view is open.
    if (FView.state == 0) ShowPage(s->Tag());
}

void TAlbumMenu::ExitBtnClick(TNxRGBPanel*) {
    FServices.PlaySystemSound(kSndExit);
    FServices.Post(0);
}

void TAlbumMenu::ThumbNailMouseEnter(TNxRGBPanel* s) {
    if (FView.state != 0) return;
    const int i = s->Tag();
    // Places past the last entry hide the light; a place with a closed entry still lights, though
    // a press on it does nothing.
    if (i < 0 || i >= kPlaces || kPlaces * FPage + i >= kAlbumEntries) {
        FLight->Hide();
        return;
    }
    // The same grid as AL_THUMB: place 7 lights at (39 + 114 * 2, 73 + 88 * 1) = (267, 161), the
    // position of ThumbNail08.
    FLight->SetOffsetX(39 + 114 * (i % 5));
    FLight->SetOffsetY(73 + 88 * (i / 5));
    FLight->Show();
}

void TAlbumMenu::ThumbNailMouseDown(TNxRGBPanel* s, TMouseButton, TShiftState, int, int) {
    if (FView.state != 0) return;
    const int i = s->Tag();
    if (i < 0 || i >= kPlaces) return;
    const int e = kPlaces * FPage + i;
    if (e >= kAlbumEntries || FEntries[size_t(e)].empty()) return;
    // Cursor type -1 lasts through the view; StepView restores 0 after the fade back.
    FServices.SetCursorType(-1);
    FView.entry = e;
    FView.pos = 0;
    // The album is captured before ShowPicture shows the picture panel, and to stays null so
    // PicturePanelDraw blends toward the panel's newly loaded picture.
    FView.from = Snapshot(true);
    FView.to.reset();
    FView.fade = 0;
    FView.state = 1;
    ShowPicture();
}

// The screen as it stands: the album without the picture panel, or the
// picture panel's picture; null when there is nothing to copy.
std::unique_ptr<TNxRGBBits> TAlbumMenu::Snapshot(bool album) const {
    const TNxRGBBits* model = album ? FormTop()->Image() : FPicture->Image();
    if (!model || !model->Created()) return nullptr;
    if (!album) return CopyOf(*model, 640, 480);
    std::unique_ptr<TNxRGBBits> bits = CopyOf(*model, 640, 480, false);
    if (!bits) return nullptr;
    const bool shown = FPicture->Visible();
    // The panel is hidden only for the draw and shown again only if it was visible, so its state
    // is the same afterwards.
    if (shown) FPicture->Hide();
    FormTop()->Draw(bits.get());
    if (shown) FPicture->Show();
    FormTop()->SetModify();  // drawing cleared what the screen still has to show
    return bits;
}

// While a cross-fade runs, the picture panel shows its two ends blended
// (a missing end: black).
bool TAlbumMenu::PicturePanelDraw(TNxRGBPanel* s, TNxRGBBits* dest, int X, int Y, int SX, int SY, int DX, int DY) {
    // Outside the two fading states this returns false and the panel draws its picture itself.
    if (!dest || (FView.state != 1 && FView.state != 3)) return false;
    // A null to means fading in, toward the image ShowPicture just loaded.
    const TNxRGBBits* to = FView.to ? FView.to.get() : s->Image();
    const auto usable = [&](const TNxRGBBits* b) {
        return b && b->Created() && SX + DX <= b->Width() && SY + DY <= b->Height();
    };
    // level = min(fade, 32) * 128 / 32: fade 8 gives 32, and fade 40 stays at 128.
    const int level = std::min(FView.fade, kViewFadeFrames) * 128 / kViewFadeFrames;
    // Filling with black first keeps any area that no end covers black.
    dest->BoxFill(X, Y, X + DX - 1, Y + DY - 1, 0);
    if (usable(FView.from.get()) && usable(to)) {
        dest->AlphaBlend(X, Y, *FView.from, SX, SY, *to, SX, SY, DX, DY, level);
    } else if (usable(to)) {
        dest->AlphaBlend(X, Y, *to, SX, SY, DX, DY, level);
    } else if (usable(FView.from.get())) {
        dest->AlphaBlend(X, Y, *FView.from, SX, SY, DX, DY, 128 - level);
    }
    return true;
}

// Picture p is the first of albg<p>.bmp/.jpg/.png/.lzh the event pictures hold.
void TAlbumMenu::ShowPicture() {
    ReleasePanelPicture(*FPicture);
    // FView.pos is in range here: ThumbNailMouseDown sets 0 for a non-empty entry, and
    // PicturePanelMouseDown checks it against the list size.
    const int p = FEntries[size_t(FView.entry)][size_t(FView.pos)];
    if (TFileMan* fm = FServices.EventPictures()) {
        // Extensions are tried in this order and the first existing file wins; if none exists the
        // panel is shown with no picture.
        for (const char* ext : {"bmp", "jpg", "png", "lzh"}) {
            char name[32];
            // The number is padded to three digits: picture 7 tries albg007.bmp first.
            std::snprintf(name, sizeof name, "albg%03d.%s", p, ext);
            if (fm->FileIsExist(name)) {
                SetPanelPicture(*FPicture, name, *fm);
                break;
            }
        }
    }
    FPicture->Show();
    FPicture->SetActive();
}

void TAlbumMenu::PicturePanelMouseDown(TNxRGBPanel*, TMouseButton, TShiftState, int, int) {
    // Presses count only while a picture is fully shown (state 2).
    if (FView.state != 2) return;
    FView.fade = 0;
    // The picture just shown becomes the fade's start in both branches.
    FView.from = Snapshot(false);
    if (++FView.pos < int(FEntries[size_t(FView.entry)].size())) {
        FView.to.reset();
        FView.state = 1;
        ShowPicture();
        return;
    }
    // After the last picture, back to the album.
    --FView.pos;
    FView.to = Snapshot(true);
    FView.state = 3;
    // The picture panel is marked modified so the fade back starts drawing at once.
    FPicture->SetModify();
}
