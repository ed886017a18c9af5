/*
 * Builds and runs the town map: a hidden frame panel, ten point buttons placed from kMapTable, and
 * a preview plate. Create builds the panels once and routes the form's events to the owner's
 * callbacks. Open loads the three pictures, gives every button the shared point image and shows
 * the enabled ones, while Close hides everything and drops the pictures. While the map is shown,
 * Frame slides the plate in for the hovered point and back out when the hover moves away. Hover,
 * preview and choice are destination indices 0..9, with -1 for none.
 */
#include "adventure/map_unit.h"

#include <algorithm>
#include <cstdio>

#include "adventure/support_picture.h"
#include "engine/archive/file_man.h"
#include "engine/panels/button.h"
#include "engine/raster/alpha.h"
#include "engine/raster/rgb_bits.h"

// Each row is {plate block, x, y}, and the row index is the button's tag. Rows 5 and 6 share block
// 5, so those two destinations show the same preview.
const TMapDestination kMapTable[kMapDestinations] = {
    {0, 97, 419},  {1, 254, 269}, {2, 296, 226}, {3, 360, 343}, {4, 462, 317},
    {5, 109, 134}, {5, 67, 125},  {6, 191, 99},  {7, 109, 156}, {8, 524, 102},
};

namespace {

// Every point starts hidden at 0,0 and is moved to its table position by Create. Its Tag is the
// destination index, and TagOf reads that index back in the handlers.
#define AL_MAP_BUTTON(n, tag)                                                                \
    {                                                                                        \
        pkButton, "MapBtn" n, "MapWin", 0, 0, 16, 16, nullptr,                               \
            "PatFocus=1 PatDown=1 PatDisable=1 MouseTrans MaskMode=1 Hidden Tag=" tag,       \
            "OnClick=MapBtnClick OnMouseDown=MapBtnMouseDown OnMouseEnter=MapBtnMouseEnter " \
            "OnMouseLeave=MapBtnMouseLeave"                                                  \
    }

// The map: the frame, the ten points over it and the preview plate on top.
// Points are placed from kMapTable when the form is built.
constexpr TNxFormItem kMapRows[] = {
    {pkPanel, "MapWin", nullptr, 0, 0, 640, 480, "MapFrame.png", "Hidden", "OnMouseDown=MapWinMouseDown"},
    AL_MAP_BUTTON("01", "0"),
    AL_MAP_BUTTON("02", "1"),
    AL_MAP_BUTTON("03", "2"),
    AL_MAP_BUTTON("04", "3"),
    AL_MAP_BUTTON("05", "4"),
    AL_MAP_BUTTON("06", "5"),
    AL_MAP_BUTTON("07", "6"),
    AL_MAP_BUTTON("08", "7"),
    AL_MAP_BUTTON("09", "8"),
    AL_MAP_BUTTON("10", "9"),
    {pkPanel, "TNPanel", "MapWin", 640, TMapUnit::kPlateY, TMapUnit::kPlateWidth, 136, "MapTN.png",
     "NumBlock=9 Hidden MouseControl=0"},
};
#undef AL_MAP_BUTTON

}  // namespace

const std::span<const TNxFormItem> kMapForm{kMapRows};

// Enabled survives Open, Close and Release; only DisableAll and Enable change it. PlateStart and
// PlateGoal are the off-screen and resting x offsets for the current preview.
struct TMapUnit::TImpl {
    TMapUnit* Owner = nullptr;
    TNxForm Form;
    TFileMan* System = nullptr;
    TNxRGBBtn* Buttons[kMapDestinations] = {};
    TNxRGBPanel *Win = nullptr, *Plate = nullptr;
    std::unique_ptr<TNxRGBBits> Point;
    std::unique_ptr<TNxAlpha> PointAlpha;
    bool Enabled[kMapDestinations] = {};
    bool Shown = false;
    int Hovered = -1, Previewed = -1, Chosen = -1;
    int PlateStart = 640, PlateGoal = 442;

    int TagOf(TNxRGBPanel* p) const { return p ? p->Tag() : -1; }
};

TMapUnit::TMapUnit() : impl_(std::make_unique<TImpl>()) { impl_->Owner = this; }
TMapUnit::~TMapUnit() { Release(); }

bool TMapUnit::Create(TFileMan& system, std::string& error) {
    Release();
    TImpl& m = *impl_;
    m.System = &system;
    TNxFormHandlers h;
    // The lambdas read the public callbacks when an event arrives, so a callback assigned after
    // Create is still used.
    h.Add("MapWinMouseDown", TNxRGBPanel::TMouseEvent([this](TNxRGBPanel*, TMouseButton b, TShiftState, int, int) {
              const auto& fn = b == mbLeft ? OnLeftButton : b == mbRight ? OnRightButton : nullptr;
              if (fn) fn();
          }));
    h.Add("MapBtnClick", TNxRGBPanel::TNotifyEvent([this](TNxRGBPanel* p) {
              // Chosen is kept after the callback and is reset only by Open or Release, so
              // Chosen() stays readable after Close.
              impl_->Chosen = impl_->TagOf(p);
              if (OnDestination) OnDestination(impl_->Chosen);
          }));
    h.Add("MapBtnMouseDown", TNxRGBPanel::TMouseEvent([this](TNxRGBPanel*, TMouseButton b, TShiftState, int, int) {
              if (b == mbRight && OnRightButton) OnRightButton();
          }));
    h.Add("MapBtnMouseEnter", TNxRGBPanel::TNotifyEvent([this](TNxRGBPanel* p) { impl_->Hovered = impl_->TagOf(p); }));
    // The hover is cleared only when the pointer leaves the recorded point, so a late leave from
    // another point does not wipe a newer hover.
    h.Add("MapBtnMouseLeave", TNxRGBPanel::TNotifyEvent([this](TNxRGBPanel* p) {
              if (impl_->Hovered == impl_->TagOf(p)) impl_->Hovered = -1;
          }));
    if (!m.Form.Build(kMapForm, h)) {
        error = m.Form.Error();
        return false;
    }
    m.Win = m.Form.Find("MapWin");
    m.Plate = m.Form.Find("TNPanel");
    for (int i = 0; i < kMapDestinations; ++i) {
        char name[16];
        // Index i finds "MapBtn01".."MapBtn10", whose tag is i. For example, i = 3 gives MapBtn04,
        // which is moved to (360, 343).
        std::snprintf(name, sizeof name, "MapBtn%02d", i + 1);
        m.Buttons[i] = m.Form.Find<TNxRGBBtn>(name);
        if (!m.Buttons[i]) {
            error = std::string("no panel ") + name;
            Release();
            return false;
        }
        m.Buttons[i]->SetBounds(kMapTable[i].X, kMapTable[i].Y, 16, 16);
    }
    m.Win->AllCreate();
    return true;
}

void TMapUnit::Release() {
    TImpl& m = *impl_;
    if (m.Win) m.Win->SetParent(nullptr);
    m.Form.Clear();
    m.Win = m.Plate = nullptr;
    std::fill(std::begin(m.Buttons), std::end(m.Buttons), nullptr);
    m.Point.reset();
    m.PointAlpha.reset();
    m.Shown = false;
    m.Hovered = m.Previewed = m.Chosen = -1;
}

void TMapUnit::Attach(TNxRGBPanel* parent) {
    if (impl_->Win) impl_->Win->SetParent(parent);
}

TNxRGBPanel* TMapUnit::Panel(const char* name) const { return impl_->Form.Find(name); }

void TMapUnit::DisableAll() { std::fill(std::begin(impl_->Enabled), std::end(impl_->Enabled), false); }

void TMapUnit::Enable(int n) {
    if (n >= 0 && n < kMapDestinations) impl_->Enabled[n] = true;
}

bool TMapUnit::Enabled(int n) const { return n >= 0 && n < kMapDestinations && impl_->Enabled[n]; }

bool TMapUnit::Open() {
    TImpl& m = *impl_;
    if (!m.Win) return false;
    Close();
    // With nothing enabled, destination 0 is enabled and stays so, which leaves at least one point
    // to click.
    if (std::none_of(std::begin(m.Enabled), std::end(m.Enabled), [](bool e) { return e; })) m.Enabled[0] = true;
    if (!SetPanelPicture(*m.Win, "MapFrame.png", *m.System) || !SetPanelPicture(*m.Plate, "MapTN.png", *m.System) ||
        !LoadNewPicture("MapPoint.png", *m.System, true, m.Point, m.PointAlpha)) {
        Close();
        return false;
    }
    m.Plate->SetNumBlock(9);
    for (int i = 0; i < kMapDestinations; ++i) {
        TNxRGBBtn* b = m.Buttons[i];
        b->SetImage(m.Point.get());
        b->SetAlpha(m.PointAlpha.get());
        // Alpha masking is used only when LoadNewPicture produced an alpha map.
        b->SetMaskMode(m.PointAlpha ? mmAlpha : mmOpaque);
        b->SetVisible(m.Enabled[i]);
    }
    m.Plate->Hide();
    m.Hovered = m.Previewed = m.Chosen = -1;
    m.Win->Show();
    m.Win->SetModify();
    m.Shown = true;
    return true;
}

void TMapUnit::Close() {
    TImpl& m = *impl_;
    if (!m.Win) return;
    m.Win->Hide();
    m.Plate->Hide();
    for (TNxRGBBtn* b : m.Buttons) {
        b->Hide();
        b->SetImage(nullptr);
        b->SetAlpha(nullptr);
    }
    ReleasePanelPicture(*m.Win);
    ReleasePanelPicture(*m.Plate);
    m.Point.reset();
    m.PointAlpha.reset();
    m.Hovered = m.Previewed = -1;
    m.Shown = false;
}

bool TMapUnit::Shown() const { return impl_->Shown; }

// Worked example with a 16-pixel point: the midline is (640 - 16) / 2 = 312. Destination 0 at x 97
// lies left of it, so its plate comes from 640 and stops at 442. Destination 3 at x 360 comes from
// -176 to 22. At 32 pixels a tick, 640 to 442 takes seven frames: 608, 576 and so on down to 448,
// then 442.
void TMapUnit::Frame(int elapsed) {
    TImpl& m = *impl_;
    if (!m.Shown) return;
    // A hovered point that is not shown does not count.
    if (m.Hovered >= 0 && !m.Buttons[m.Hovered]->Visible()) m.Hovered = -1;
    // A new preview starts only while the plate is hidden. If the hover changes while it shows,
    // the goal below becomes PlateStart, the plate slides out and hides, and the next frame starts
    // the new hover's slide.
    if (!m.Plate->Visible() && m.Hovered >= 0) {
        const TMapDestination& d = kMapTable[m.Hovered];
        const int pointW = m.Point ? m.Point->Width() : 16;
        // From the edge farther from the point.
        const bool fromRight = d.X < (640 - pointW) / 2;
        m.PlateStart = fromRight ? 640 : -kPlateWidth;
        m.PlateGoal = fromRight ? 442 : 22;
        m.Previewed = m.Hovered;
        m.Plate->SetBlockIndex(d.Block);
        m.Plate->SetOffsetX(m.PlateStart);
        m.Plate->Show();
    }
    if (!m.Plate->Visible()) return;
    const int goal = m.Hovered == m.Previewed ? m.PlateGoal : m.PlateStart;
    // A negative elapsed counts as zero, so the plate holds still.
    const int x = m.Plate->OffsetX(), step = kPlateStep * std::max(elapsed, 0);
    const int next = x < goal ? std::min(goal, x + step) : std::max(goal, x - step);
    if (next != x) m.Plate->SetOffsetX(next);
    // Hiding happens only when the plate is sliding out and has reached its start. A plate resting
    // at PlateGoal stays shown as long as the hover holds.
    if (next == m.PlateStart && goal == m.PlateStart) {
        m.Plate->Hide();
        m.Previewed = -1;
    }
}

int TMapUnit::Chosen() const { return impl_->Chosen; }
int TMapUnit::Hovered() const { return impl_->Hovered; }
int TMapUnit::Previewed() const { return impl_->Previewed; }
bool TMapUnit::PlateVisible() const { return impl_->Plate && impl_->Plate->Visible(); }
int TMapUnit::PlateX() const { return impl_->Plate ? impl_->Plate->OffsetX() : 0; }
