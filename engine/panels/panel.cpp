/*
 * Keeps a tree of panels that draw parts of images onto a shared bitmap and route mouse and key
 * input down to children. Panels pass through Create and Release, and Show and Hide; one whose
 * Taking() is false draws nothing, records no marks and gets no events. A change marks a rectangle
 * as modified, and SetModifyRect spreads it up to the root and down to overlapping children, each
 * in its own coordinates; Update then repaints the union and clears the marks. The capture pointer
 * is copied to every panel of the tree, and the last taking child of a panel is its active,
 * topmost one.
 */
#include "engine/panels/panel.h"

#include <algorithm>

#include "engine/raster/alpha.h"
#include "engine/raster/rgb_bits.h"
#include "engine/util/guard.h"

// Handlers may add, remove or reorder children while the tree walks them, so
// every walk that can run a handler goes by index and re-checks the bound.

namespace {
// What a handler throws while a panel is destroyed is reported under this
// caption; an exception without a text of its own as kDestroyError.
constexpr char kDestroyCaption[] = "Panel";
constexpr char kDestroyError[] = "Panel Destroy Error";
}  // namespace

TNxRGBPanel::TNxRGBPanel(TNxComponent* owner) : TNxComponent(owner) {}

TNxRGBPanel::TNxRGBPanel(TNxComponent* owner, TNxRGBPanel* parent) : TNxComponent(owner) {
    if (parent) SetParent(parent);
}

TNxRGBPanel::~TNxRGBPanel() {
    // Handlers see the panel as a plain panel from here on. What they throw
    // is reported and the teardown goes on.
    NxGuard(
        [&] {
            if (FVisible) Hide();
            if (FCreated) Release();
        },
        false, kDestroyCaption, kDestroyError);
    // Leaving the parent makes it drop its hover and capture references to this panel.
    NxGuard([&] { SetParent(nullptr); });
    // Children are only detached, not deleted; newest first, as DestroyComponents does.
    while (!FChildren.empty()) {
        TNxRGBPanel* c = FChildren.back();
        NxGuard([&] { c->SetParent(nullptr); }, false, kDestroyCaption, kDestroyError);
        // A child whose handler threw may still be listed.
        if (!FChildren.empty() && FChildren.back() == c) {
            FChildren.pop_back();
            c->FParent = nullptr;
        }
    }
    FreeOwnedImage();
}

// --- Small helpers ------------------------------------------------------------------------

bool TNxRGBPanel::HasPixels() const {
    return FImage && FImage->Created() && FImage->Width() > 0 && FImage->Height() > 0;
}

// Height of one picture; a NumBlock below 1 counts as 1. Example: 93 rows with NumBlock 3 gives
// 31.
int TNxRGBPanel::StripHeight() const {
    if (!FImage) return 0;
    return FImage->Height() / std::max(1, FNumBlock);
}

bool TNxRGBPanel::CoversOpaque() const {
    if (FCoveredByChildren) return true;
    // A child counts as opaque only where its image really reaches: a
    // picture smaller than its panel leaves the parent showing around it.
    if (FMaskMode != mmOpaque || !HasPixels()) return false;
    // Example: a 100x93 image with NumBlock 3 and BlockIndex 1 leaves 62 rows below the picture's
    // top, so a 100x31 panel counts as covered but a 100x70 one does not.
    return FImage->Width() >= FSizeX && FImage->Height() - StripHeight() * FBlockIndex >= FSizeY;
}

// True inside AllCreate or AllRelease on this panel or an ancestor; the batch then sends one
// ChangeCreatedToParent at its end instead of one per panel.
bool TNxRGBPanel::InBatch() const {
    for (const TNxRGBPanel* p = this; p; p = p->FParent)
        if (p->FBatch) return true;
    return false;
}

bool TNxRGBPanel::CaptureInSubtree() const { return FCapture && FCapture->SearchPanelToParent(this); }

void TNxRGBPanel::ReleaseCaptureInSubtree() {
    if (CaptureInSubtree()) SetMouseCapToParent(nullptr);
}

// --- Properties ---------------------------------------------------------------------------

void TNxRGBPanel::SizeFromImage() {
    if (!HasPixels()) return;
    SetBounds(FOffsetX, FOffsetY, FImage->Width(), FImage->Height() / std::max(1, FNumBlock));
}

void TNxRGBPanel::SetAutoSize(bool v) {
    FAutoSize = v;
    if (v) SizeFromImage();
}

void TNxRGBPanel::SetBounds(int x, int y, int w, int h) {
    // Marking the parent before the move and SetModify after it repaints both the old and the new
    // area.
    if (x == FOffsetX && y == FOffsetY && w == FSizeX && h == FSizeY) return;
    SetModifyToParent();
    FOffsetX = x;
    FOffsetY = y;
    FSizeX = w;
    FSizeY = h;
    SetModify();
}

void TNxRGBPanel::SetOffsetX(int v) { SetBounds(v, FOffsetY, FSizeX, FSizeY); }
void TNxRGBPanel::SetOffsetY(int v) { SetBounds(FOffsetX, v, FSizeX, FSizeY); }
void TNxRGBPanel::SetSizeX(int v) { SetBounds(FOffsetX, FOffsetY, v, FSizeY); }
void TNxRGBPanel::SetSizeY(int v) { SetBounds(FOffsetX, FOffsetY, FSizeX, v); }

void TNxRGBPanel::SetNumBlock(int n) {
    if (n <= 0) return;
    FNumBlock = n;
    // Keeps BlockIndex inside the new count.
    if (FBlockIndex >= n) FBlockIndex = n - 1;
    SetModify();
}

void TNxRGBPanel::SetBlockIndex(int i) {
    if (i < 0 || i >= FNumBlock || i == FBlockIndex) return;
    FBlockIndex = i;
    SetModify();
}

void TNxRGBPanel::SetImage(TNxRGBBits* image) {
    if (image == FImage) return;
    FImage = image;
    if (FAutoSize) SizeFromImage();
    SetModify();
}

void TNxRGBPanel::SetAlpha(TNxAlpha* alpha) {
    if (alpha == FAlpha) return;
    FAlpha = alpha;
    SetModify();
}

void TNxRGBPanel::SetColorKey(TNxRGB key) {
    if (key == FColorKey) return;
    FColorKey = key;
    SetModify();
}

void TNxRGBPanel::SetMaskMode(uint8_t mode) {
    if (mode == FMaskMode) return;
    FMaskMode = mode;
    SetModify();
}

// Takes ownership, clearing FImage or FAlpha if it pointed at the old owned object, so no pointer
// is left to freed memory. The new objects do not become current by themselves; SetImage and
// SetAlpha do that.
void TNxRGBPanel::AdoptImage(std::unique_ptr<TNxRGBBits> image, std::unique_ptr<TNxAlpha> alpha) {
    if (image != FOwnImage) {
        if (FImage == FOwnImage.get()) FImage = nullptr;
        FOwnImage = std::move(image);
    }
    if (alpha != FOwnAlpha) {
        if (FAlpha == FOwnAlpha.get()) FAlpha = nullptr;
        FOwnAlpha = std::move(alpha);
    }
}

void TNxRGBPanel::FreeOwnedImage() {
    if (FImage && FImage == FOwnImage.get()) SetImage(nullptr);
    if (FAlpha && FAlpha == FOwnAlpha.get()) SetAlpha(nullptr);
    FOwnImage.reset();
    FOwnAlpha.reset();
}

// --- Tree ---------------------------------------------------------------------------------

int TNxRGBPanel::IndexOfChild(const TNxRGBPanel* c) const {
    auto it = std::find(FChildren.begin(), FChildren.end(), c);
    return it == FChildren.end() ? -1 : static_cast<int>(it - FChildren.begin());
}

bool TNxRGBPanel::SearchPanelToParent(const TNxRGBPanel* p) const {
    if (!p) return false;
    for (const TNxRGBPanel* q = this; q; q = q->FParent)
        if (q == p) return true;
    return false;
}

void TNxRGBPanel::InsertChild(TNxRGBPanel* c) {
    FChildren.push_back(c);
    SetActiveToChild();
    c->SetMouseCapToChild(FCapture);
}

void TNxRGBPanel::RemoveChild(TNxRGBPanel* c) {
    int i = IndexOfChild(c);
    if (i < 0) return;
    FChildren.erase(FChildren.begin() + i);
    if (FHover == c) FHover = nullptr;
    if (FCapture && FCapture->SearchPanelToParent(c)) {
        SetMouseCapToParent(nullptr);
        c->SetMouseCapToChild(nullptr);
    }
    SetActiveToChild();
}

// Detaching runs in this order: leave the old parent's list, mark the old area while the offsets
// still refer to that parent, send a leave to the hovered child, then clear this subtree's state.
// A parent inside this panel's own subtree is refused and leaves it parentless, so no cycle forms.
void TNxRGBPanel::SetParent(TNxRGBPanel* p) {
    if (FParent) {
        TNxRGBPanel* old = FParent;
        old->RemoveChild(this);
        SetModifyToParent();  // still relative to the old parent
        if (FHover) FHover->MouseLeave();
        StatusClear();
        old->SetActiveToChild();
        FParent = nullptr;
    }
    if (p && !p->SearchPanelToParent(this)) {
        FParent = p;
        p->InsertChild(this);
        SetModify();
    }
    FHover = nullptr;
}

void TNxRGBPanel::AddChild(TNxRGBPanel* c) {
    if (c && c->FParent != this) c->SetParent(this);
}

void TNxRGBPanel::DelChild(TNxRGBPanel* c) {
    if (c && c->FParent == this) c->SetParent(nullptr);
}

// Moves a, which must precede b, to just after b or just before it. Example: [a,x,b,y] becomes
// [x,b,a,y] with after, or [x,a,b,y] without.
void TNxRGBPanel::MoveOrder(TNxRGBPanel* a, TNxRGBPanel* b, bool after) {
    int ia = IndexOfChild(a), ib = IndexOfChild(b);
    if (ia < 0 || ib < 0 || ia >= ib) return;
    if (!after && ia + 1 == ib) return;  // already directly before b
    FChildren.erase(FChildren.begin() + ia);
    --ib;  // b moved one place down
    FChildren.insert(FChildren.begin() + (after ? ib + 1 : ib), a);
    // The drawing order changed where a overlaps the panels it passed.
    a->SetModify();
    SetActiveToChild();
}

void TNxRGBPanel::RaiseOrder(TNxRGBPanel* a, TNxRGBPanel* b) { MoveOrder(a, b, true); }
void TNxRGBPanel::DownOrder(TNxRGBPanel* a, TNxRGBPanel* b) { MoveOrder(a, b, false); }

// Adds the offsets of this panel and each ancestor, the root's included, giving the coordinates
// the root is drawn at.
void TNxRGBPanel::ClientToScreen(int& x, int& y) const {
    for (const TNxRGBPanel* p = this; p; p = p->FParent) {
        x += p->FOffsetX;
        y += p->FOffsetY;
    }
}

void TNxRGBPanel::ScreenToClient(int& x, int& y) const {
    for (const TNxRGBPanel* p = this; p; p = p->FParent) {
        x -= p->FOffsetX;
        y -= p->FOffsetY;
    }
}

// --- Life cycle ---------------------------------------------------------------------------

bool TNxRGBPanel::Create() {
    if (!FCreated) {
        const bool created = NxGuard([&] {
            // Set before the handlers so that anything they call sees a created panel.
            FCreated = true;
            CallOnCreate();
            if (FVisible) CallOnShow();
            SetModify();
            if (!InBatch()) ChangeCreatedToParent();
        });
        // A handler that failed leaves the panel released, however far the
        // release itself gets.
        if (!created && !NxGuard([&] { Release(); })) FCreated = false;
    }
    FHover = nullptr;
    return FCreated;
}

void TNxRGBPanel::Release() {
    if (!FCreated) return;
    ReleaseCaptureInSubtree();
    FCreated = false;
    if (FVisible) CallOnHide();
    CallOnRelease();
    SetModifyToParent();
    if (!InBatch()) ChangeCreatedToParent();
    StatusClear();
}

// Each panel is created before its children. FBatch holds back the per-panel ChangeCreatedToParent
// so activation is recomputed once, at the end; ok goes false if any child's guarded call fails.
bool TNxRGBPanel::AllCreate() {
    FBatch = true;
    bool ok = Create();
    for (size_t i = 0; i < FChildren.size(); ++i)
        if (!NxGuard([&] { return FChildren[i]->AllCreate(); })) ok = false;
    FBatch = false;
    if (!InBatch()) ChangeCreatedToParent();
    return ok;
}

// The reverse order of AllCreate: children are released before this panel.
void TNxRGBPanel::AllRelease() {
    FBatch = true;
    // A child or handler that fails does not stop the others' release.
    for (size_t i = 0; i < FChildren.size(); ++i) NxGuard([&] { FChildren[i]->AllRelease(); });
    NxGuard([&] { Release(); });
    FBatch = false;
    if (!InBatch()) ChangeCreatedToParent();
}

void TNxRGBPanel::Show() {
    if (FVisible) return;
    FVisible = true;
    if (FCreated) {
        CallOnShow();
        SetModify();
    }
}

void TNxRGBPanel::Hide() {
    if (!FVisible) return;
    ReleaseCaptureInSubtree();
    FVisible = false;
    if (FCreated) {
        CallOnHide();
        SetModifyToParent();
    }
    StatusClear();
}

// Resets input state through the subtree and replaces each panel's marks with its whole client
// area.
void TNxRGBPanel::StatusClear() {
    FHover = nullptr;
    FCapture = nullptr;
    FClickPending = false;
    FModified.SetRectEmpty();
    FModified.UnionRect(ClientRect());
    for (size_t i = 0; i < FChildren.size(); ++i) FChildren[i]->StatusClear();
}

// Only for created panels; children animate before their parent.
void TNxRGBPanel::Anime() {
    if (!FCreated) return;
    for (size_t i = 0; i < FChildren.size(); ++i) FChildren[i]->Anime();
    CallOnAnime();
}

// --- Modified regions ---------------------------------------------------------------------

void TNxRGBPanel::SetModify() { SetModifyRect(ClientRect()); }

// Clips r to the client area, records it, then passes it down to the children it overlaps and up
// to the parent, each hop shifting by the child's offset. A panel that is not Taking stops the
// spread there.
void TNxRGBPanel::SetModifyRect(const TNxRect& r) {
    if (!Taking()) return;
    TNxRect c;
    if (!c.IntersectRect(r, ClientRect())) return;
    FModified.UnionRect(c);
    SetModifyToChild(nullptr, c);
    CallOnChange();
    SetModifyToParent(c);
}

void TNxRGBPanel::SetModifyToParent() { SetModifyToParent(ClientRect()); }

// Example: a child at offset (10,20) marking (0,0,5,5) marks (10,20,15,25) on the parent, clipped
// to the parent's client area.
void TNxRGBPanel::SetModifyToParent(const TNxRect& r) {
    if (!FParent) return;
    TNxRect m = r;
    m.OffsetRect(FOffsetX, FOffsetY);
    TNxRect c;
    if (!c.IntersectRect(m, FParent->ClientRect())) return;
    FParent->SetModifyFromChild(this, c);
}

void TNxRGBPanel::SetModifyFromChild(const TNxRGBPanel* child, const TNxRect& r) {
    if (!Taking()) return;
    FModified.UnionRect(r);
    // The sending child already holds the mark, so only its overlapping siblings get it.
    SetModifyToChild(child, r);
    CallOnChange();
    SetModifyToParent(r);
}

void TNxRGBPanel::SetModifyToChild(const TNxRGBPanel* except) { SetModifyToChild(except, ClientRect()); }

void TNxRGBPanel::SetModifyToChild(const TNxRGBPanel* except, const TNxRect& r) {
    for (size_t i = 0; i < FChildren.size(); ++i) {
        TNxRGBPanel* c = FChildren[i];
        if (c == except) continue;
        TNxRect m = r;
        m.OffsetRect(-c->FOffsetX, -c->FOffsetY);
        TNxRect cut;
        if (cut.IntersectRect(m, c->ClientRect())) c->SetModifyFromParent(cut);
    }
}

// There is no call upward here, so a mark passed down never bounces back to the parent.
void TNxRGBPanel::SetModifyFromParent(const TNxRect& r) {
    if (!Taking()) return;
    FModified.UnionRect(r);
    SetModifyToChild(nullptr, r);
    CallOnChange();
}

void TNxRGBPanel::ClrModifyToChild() {
    FModified.SetRectEmpty();
    for (TNxRGBPanel* c : FChildren) c->ClrModifyToChild();
}

bool TNxRGBPanel::GetModified() const {
    if (!FModified.IsRectEmpty()) return true;
    for (const TNxRGBPanel* c : FChildren)
        if (c->GetModified()) return true;
    return false;
}

// Collects this panel's marks together with its children's, shifted into this panel's coordinates;
// children that are not Taking add nothing.
void TNxRGBPanel::GetModifiedRectSet(TNxRectSet& out) const {
    if (!Taking()) return;
    out.SetRectEmpty();
    TNxRectSet sub;
    for (const TNxRGBPanel* c : FChildren) {
        if (!c->Taking()) continue;
        c->GetModifiedRectSet(sub);
        sub.OffsetRect(c->FOffsetX, c->FOffsetY);
        out.UnionRectSet(sub);
    }
    out.UnionRectSet(FModified);
    out.IntersectRect(ClientRect());
}

bool TNxRGBPanel::GetModifiedRect(TNxRect& out) const {
    if (!Taking()) return false;
    TNxRectSet set;
    GetModifiedRectSet(set);
    out = set.AllUnionRect();
    return !out.IsRectEmpty();
}

// --- Drawing ------------------------------------------------------------------------------

bool TNxRGBPanel::DrawImagePart(TNxRGBBits* dest, int dx, int dy, int sx, int sy, int w, int h) const {
    // Nothing to draw counts as success; false only comes from the draw calls. The size is cut at
    // the image edge: sx 90 with w 20 on a 100-wide image draws 10 columns.
    if (FMaskMode == mmNone || !HasPixels() || !dest) return true;
    sy += StripHeight() * FBlockIndex;
    w = std::min(w, FImage->Width() - sx);
    h = std::min(h, FImage->Height() - sy);
    if (w <= 0 || h <= 0 || sx < 0 || sy < 0) return true;
    switch (FMaskMode) {
    case mmOpaque: return dest->Draw(dx, dy, *FImage, sx, sy, w, h);
    case mmAlpha:
        if (!FAlpha || !FAlpha->Created()) return true;
        return dest->DrawAlphaMask(dx, dy, *FImage, sx, sy, w, h, *FAlpha);
    case mmKey: return dest->DrawKey(dx, dy, *FImage, sx, sy, w, h, FColorKey.ToDWORD());
    default: return true;
    }
}

// X and Y give where the panel's origin lands in dest, and SX, SY, DX, DY give the part to draw in
// client coordinates. The panel's own drawing skips the area under opaque children, but each child
// gets the full rectangle.
bool TNxRGBPanel::Draw(TNxRGBBits* dest, int X, int Y, int SX, int SY, int DX, int DY) {
    if (!Taking()) return true;
    TNxRect r;
    if (!r.IntersectRect(TNxRect{SX, SY, SX + DX, SY + DY}, ClientRect())) return true;
    // Leave out bands hidden under opaque children.
    TNxRect q = r;
    for (const TNxRGBPanel* c : FChildren) {
        if (q.IsRectEmpty()) break;
        if (!c->Taking() || !c->CoversOpaque()) continue;
        TNxRect t;
        t.SubtractRect(q, c->BoundsRect());
        q = t;
    }
    bool ok = true;
    if (!q.IsRectEmpty()) {
        // OnDraw comes first; the image strip is drawn only when it returns false.
        if (!CallOnDraw(dest, X + q.left, Y + q.top, q.left, q.top, q.Width(), q.Height()))
            ok = DrawImagePart(dest, X + q.left, Y + q.top, q.left, q.top, q.Width(), q.Height());
    }
    // The whole of r is unmarked, including parts left to opaque children, because the children
    // below repaint them.
    FModified.SubtractRect(r);
    for (size_t i = 0; i < FChildren.size(); ++i) {
        TNxRGBPanel* c = FChildren[i];
        if (!c->Taking()) continue;
        // The child receives r shifted into its own coordinates and clips it to its client area.
        if (!c->Draw(dest, X + c->FOffsetX, Y + c->FOffsetY, r.left - c->FOffsetX, r.top - c->FOffsetY, r.Width(),
                     r.Height()))
            ok = false;
    }
    return ok;
}

bool TNxRGBPanel::Draw(TNxRGBBits* dest) {
    // Draws the whole panel at its offset, then clears every mark in the tree.
    bool ok = Draw(dest, FOffsetX, FOffsetY, 0, 0, FSizeX, FSizeY);
    ClrModifyToChild();
    return ok;
}

// Repaints each modified rectangle, clears the marks, then shifts drawn into the coordinates the
// panel is drawn at so the caller knows which areas changed.
bool TNxRGBPanel::Update(TNxRGBBits* dest, TNxRectSet& drawn) {
    drawn.SetRectEmpty();
    GetModifiedRectSet(drawn);
    bool ok = true;
    for (const TNxRect& r : drawn)
        if (!Draw(dest, FOffsetX, FOffsetY, r.left, r.top, r.Width(), r.Height())) ok = false;
    ClrModifyToChild();
    drawn.OffsetRect(FOffsetX, FOffsetY);
    return ok;
}

bool TNxRGBPanel::Update(TNxRGBBits* dest) {
    TNxRectSet drawn;
    return Update(dest, drawn);
}

// --- Hit testing --------------------------------------------------------------------------

bool TNxRGBPanel::PosIsTrans(int X, int Y) const {
    // Only with FMouseTrans set. A panel without pixels is transparent everywhere; otherwise an
    // alpha plane in alpha or none mode decides, or the color key in key mode, and opaque mode is
    // never transparent. Points outside the image count as transparent.
    if (!FMouseTrans) return false;
    if (!HasPixels()) return true;
    int y = Y + StripHeight() * FBlockIndex;
    if ((FMaskMode == mmAlpha || FMaskMode == mmNone) && FAlpha && FAlpha->Created()) {
        if (X < 0 || y < 0 || X >= FAlpha->Width() || y >= FAlpha->Height()) return true;
        return FAlpha->PGet(X, y) == 0;
    }
    if (FMaskMode == mmKey) {
        if (X < 0 || y < 0 || X >= FImage->Width() || y >= FImage->Height()) return true;
        return FImage->PixeltoTNxRGB(FImage->PGet(X, y)) == FColorKey;
    }
    return false;
}

// Without checkTrans any point in the client area hits. With it, the panel needs mouse control,
// and a transparent point still hits when a child, tested topmost first, takes it.
bool TNxRGBPanel::PosInPanel(int X, int Y, bool checkTrans) const {
    if (!Taking() || !ClientRect().InRect(X, Y)) return false;
    if (checkTrans && !FMouseControl) return false;
    if (!checkTrans || !PosIsTrans(X, Y)) return true;
    for (size_t i = FChildren.size(); i-- > 0;) {
        const TNxRGBPanel* c = FChildren[i];
        if (c->PosInPanel(X - c->FOffsetX, Y - c->FOffsetY, true)) return true;
    }
    return false;
}

TNxRGBPanel* TNxRGBPanel::FindPosPanel(int X, int Y, bool checkTrans) const {
    for (size_t i = FChildren.size(); i-- > 0;) {
        TNxRGBPanel* c = FChildren[i];
        if (c->PosInPanel(X - c->FOffsetX, Y - c->FOffsetY, checkTrans)) return c;
    }
    return nullptr;
}

// --- Mouse --------------------------------------------------------------------------------

void TNxRGBPanel::SetMouseCapToParent(TNxRGBPanel* panel) {
    // Climbs to the root and sets the capture from there down, so every panel in the tree holds
    // the same pointer.
    if (FParent) FParent->SetMouseCapToParent(panel);
    else SetMouseCapToChild(panel);
}

void TNxRGBPanel::SetMouseCapToChild(TNxRGBPanel* panel) {
    FCapture = panel;
    // Panels other than the new holder drop any pending click, so only the panel that got the
    // press can report a click.
    if (panel != this) FClickPending = false;
    for (TNxRGBPanel* c : FChildren) c->SetMouseCapToChild(panel);
}

bool TNxRGBPanel::MouseMove(TShiftState Shift, int X, int Y) {
    if (!Taking()) return false;
    // While another panel holds the capture, the move goes straight to it, converted through the
    // root's coordinates into the holder's.
    if (FCapture && FCapture != this) {
        TNxRGBPanel* cap = FCapture;
        int x = X, y = Y;
        ClientToScreen(x, y);
        cap->ScreenToClient(x, y);
        return cap->MouseMove(Shift, x, y);
    }
    if (FCapture == this) {
        if (FMouseControl) CallOnMouseMove(Shift, X, Y);
        return true;
    }
    TNxRGBPanel* p = FindPosPanel(X, Y, true);
    if (p != FHover) {
        TNxRGBPanel* old = FHover;
        FHover = p;
        if (old) old->MouseLeave();
        if (p) p->MouseEnter(X - p->FOffsetX, Y - p->FOffsetY);
    }
    bool taken = false;
    // Rechecked because the leave and enter handlers may have removed p.
    if (p && IndexOfChild(p) >= 0) taken = p->MouseMove(Shift, X - p->FOffsetX, Y - p->FOffsetY);
    if (!taken && FMouseControl) {
        CallOnMouseMove(Shift, X, Y);
        taken = true;
    }
    return taken;
}

bool TNxRGBPanel::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (!Taking()) return false;
    // Topmost children go first, and the bound is rechecked because handlers may remove children.
    for (size_t i = FChildren.size(); i-- > 0;) {
        if (i >= FChildren.size()) continue;
        TNxRGBPanel* c = FChildren[i];
        if (c->Taking() && c->BoundsRect().InRect(X, Y) &&
            c->MouseDown(Button, Shift, X - c->FOffsetX, Y - c->FOffsetY))
            return true;
    }
    if (!FMouseControl || PosIsTrans(X, Y)) return false;
    // Only a left press can become a click.
    if (Button == mbLeft) FClickPending = true;
    SetMouseCapToParent(this);
    CallOnMouseDown(Button, Shift, X, Y);
    return true;
}

bool TNxRGBPanel::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (!Taking()) return false;
    // The capture ends before the handlers run; a click needs both the pending press and a release
    // inside the client area.
    if (FCapture == this) {
        bool click = FClickPending;
        FClickPending = false;
        SetMouseCapToParent(nullptr);
        if (FMouseControl) {
            CallOnMouseUp(Button, Shift, X, Y);
            if (click && ClientRect().InRect(X, Y)) CallOnClick();
        }
        return true;
    }
    if (FCapture) {
        TNxRGBPanel* cap = FCapture;
        if (cap->FCreated) {
            int x = X, y = Y;
            ClientToScreen(x, y);
            cap->ScreenToClient(x, y);
            cap->MouseUp(Button, Shift, x, y);
            // A captured panel that could not take the release (hidden
            // meanwhile) must not keep the mouse.
            if (FCapture == cap) SetMouseCapToParent(nullptr);
            // Hover is recomputed now that the capture is gone, since enter and leave were held
            // back during the drag.
            MouseMove(Shift, X, Y);
        } else {
            SetMouseCapToParent(nullptr);
        }
        return true;
    }
    for (size_t i = FChildren.size(); i-- > 0;) {
        if (i >= FChildren.size()) continue;
        TNxRGBPanel* c = FChildren[i];
        if (c->Taking() && c->BoundsRect().InRect(X, Y) &&
            c->MouseUp(Button, Shift, X - c->FOffsetX, Y - c->FOffsetY))
            return true;
    }
    bool click = FClickPending;
    FClickPending = false;
    if (!FMouseControl || PosIsTrans(X, Y)) return false;
    CallOnMouseUp(Button, Shift, X, Y);
    if (click && ClientRect().InRect(X, Y)) CallOnClick();
    return true;
}

void TNxRGBPanel::MouseEnter(int X, int Y) {
    // Skipped while a capture is set, so hover does not change during a drag.
    if (!Taking() || FCapture) return;
    if (FMouseControl) CallOnMouseEnter();
    TNxRGBPanel* p = FindPosPanel(X, Y, true);
    FHover = p;
    if (p && p->FMouseControl) p->MouseEnter(X - p->FOffsetX, Y - p->FOffsetY);
}

void TNxRGBPanel::MouseLeave() {
    if (!Taking() || FCapture) return;
    if (FMouseControl) CallOnMouseLeave();
    TNxRGBPanel* h = FHover;
    FHover = nullptr;
    if (h && h->FMouseControl) h->MouseLeave();
}

void TNxRGBPanel::MouseWheel(TShiftState Shift, int WheelDelta, bool& Handled, TNxPoint MousePos) {
    if (!Taking()) return;
    // Topmost first; the loop stops at the first child that sets Handled.
    for (size_t i = FChildren.size(); i-- > 0 && !Handled;) {
        if (i >= FChildren.size()) continue;
        TNxRGBPanel* c = FChildren[i];
        if (!c->Taking()) continue;
        c->MouseWheel(Shift, WheelDelta, Handled, TNxPoint{MousePos.x - c->FOffsetX, MousePos.y - c->FOffsetY});
    }
    // Taking is checked again because a child's handler may have hidden this panel.
    if (!Handled && Taking() && FMouseControl) CallOnMouseWheel(Shift, WheelDelta, MousePos, Handled);
}

// --- Keys ---------------------------------------------------------------------------------

template <class Fn>
bool TNxRGBPanel::KeyRoute(Fn&& fn) {
    if (!Taking()) return false;
    return fn(GetActivePanel());
}

// The active child gets the key first; this panel's own handler runs only with FKeyControl, and
// the call then counts as taken.
bool TNxRGBPanel::KeyDown(uint16_t& Key, TShiftState Shift) {
    return KeyRoute([&](TNxRGBPanel* a) {
        if (a && a->KeyDown(Key, Shift)) return true;
        if (!FKeyControl) return false;
        CallOnKeyDown(Key, Shift);
        return true;
    });
}

bool TNxRGBPanel::KeyUp(uint16_t& Key, TShiftState Shift) {
    return KeyRoute([&](TNxRGBPanel* a) {
        if (a && a->KeyUp(Key, Shift)) return true;
        if (!FKeyControl) return false;
        CallOnKeyUp(Key, Shift);
        return true;
    });
}

bool TNxRGBPanel::KeyPress(char& Key) {
    return KeyRoute([&](TNxRGBPanel* a) {
        if (a && a->KeyPress(Key)) return true;
        if (!FKeyControl) return false;
        CallOnKeyPress(Key);
        return true;
    });
}

// --- Activation ---------------------------------------------------------------------------

TNxRGBPanel* TNxRGBPanel::GetActivePanel() const {
    for (size_t i = FChildren.size(); i-- > 0;)
        if (FChildren[i]->Taking()) return FChildren[i];
    return nullptr;
}

// Only for created panels. Every child but the active one is deactivated, and the active one
// inherits this panel's state, so activity flows down a single path from the root.
void TNxRGBPanel::SetActiveToChild() {
    if (!FCreated) return;
    TNxRGBPanel* a = GetActivePanel();
    for (size_t i = 0; i < FChildren.size(); ++i)
        if (FChildren[i] != a) FChildren[i]->SetActiveFromParent(false);
    if (a && IndexOfChild(a) >= 0) a->SetActiveFromParent(FActive);
}

void TNxRGBPanel::SetActiveFromParent(bool active) {
    if (!Taking()) return;
    bool changed = active != FActive;
    FActive = active;
    SetActiveToChild();
    if (changed) {
        if (active) CallOnActivate();
        else CallOnDeactivate();
    }
}

// The child moves to the end of the list, making it topmost and, if Taking, active, and is marked
// for repaint. This repeats upward so each ancestor comes to the front, and the root then
// redistributes activity.
void TNxRGBPanel::SetActiveFromChild(TNxRGBPanel* child) {
    int i = IndexOfChild(child);
    if (i >= 0 && i + 1 < GetChildCount()) {
        FChildren.erase(FChildren.begin() + i);
        FChildren.push_back(child);
        child->SetModify();
    }
    SetActiveToParent();
}

void TNxRGBPanel::SetActiveToParent() {
    if (FParent) FParent->SetActiveFromChild(this);
    else SetActiveToChild();
}

// A child panel asks its ancestors; only a root switches itself on and calls OnActivate.
void TNxRGBPanel::SetActive() {
    if (FParent) {
        SetActiveToParent();
        return;
    }
    if (!Taking() || FActive) return;
    FActive = true;
    SetActiveToChild();
    CallOnActivate();
}

// After any create or release in the tree, the root recomputes the active path.
void TNxRGBPanel::ChangeCreatedToParent() {
    if (FParent) FParent->ChangeCreatedToParent();
    else ChangeCreatedFromChild();
}

void TNxRGBPanel::ChangeCreatedFromChild() { SetActiveToChild(); }

// --- Events -------------------------------------------------------------------------------

void TNxRGBPanel::CallOnClick() {
    if (OnClick) OnClick(this);
}
void TNxRGBPanel::CallOnCreate() {
    if (OnCreate) OnCreate(this);
}
void TNxRGBPanel::CallOnRelease() {
    if (OnRelease) OnRelease(this);
}
void TNxRGBPanel::CallOnShow() {
    if (OnShow) OnShow(this);
}
void TNxRGBPanel::CallOnHide() {
    if (OnHide) OnHide(this);
}
void TNxRGBPanel::CallOnMouseMove(TShiftState Shift, int X, int Y) {
    if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}
void TNxRGBPanel::CallOnMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}
void TNxRGBPanel::CallOnMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}
void TNxRGBPanel::CallOnMouseEnter() {
    if (OnMouseEnter) OnMouseEnter(this);
}
void TNxRGBPanel::CallOnMouseLeave() {
    if (OnMouseLeave) OnMouseLeave(this);
}
void TNxRGBPanel::CallOnMouseWheel(TShiftState Shift, int WheelDelta, TNxPoint MousePos, bool& Handled) {
    if (OnMouseWheel) OnMouseWheel(this, Shift, WheelDelta, MousePos, Handled);
}
void TNxRGBPanel::CallOnKeyDown(uint16_t& Key, TShiftState Shift) {
    if (OnKeyDown) OnKeyDown(this, Key, Shift);
}
void TNxRGBPanel::CallOnKeyUp(uint16_t& Key, TShiftState Shift) {
    if (OnKeyUp) OnKeyUp(this, Key, Shift);
}
void TNxRGBPanel::CallOnKeyPress(char& Key) {
    if (OnKeyPress) OnKeyPress(this, Key);
}
void TNxRGBPanel::CallOnChange() {
    if (OnChange) OnChange(this);
}
void TNxRGBPanel::CallOnActivate() {
    if (OnActivate) OnActivate(this);
}
void TNxRGBPanel::CallOnDeactivate() {
    if (OnDeactivate) OnDeactivate(this);
}
void TNxRGBPanel::CallOnAnime() {
    if (OnAnime) OnAnime(this);
}
bool TNxRGBPanel::CallOnDraw(TNxRGBBits* DestBits, int X, int Y, int SX, int SY, int DX, int DY) {
    return OnDraw ? OnDraw(this, DestBits, X, Y, SX, SY, DX, DY) : false;
}
