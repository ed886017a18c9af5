// TNxRGBPanel: a node of the retained panel tree every screen is made of.
//
// A panel is a rectangle with an optional image (a horizontal strip of
// NumBlock pictures, one of them shown), an optional alpha plane or colour
// key, and children drawn over it in order (first lowest, last topmost).
// The tree
//  - composes the screen into a pixel buffer and, through modified regions
//    kept per panel in its own coordinates, redraws only what changed;
//  - routes mouse and keyboard input to the right panel (hit testing with
//    optional transparency, enter/leave, mouse capture while a button is
//    held, keys along the active path of topmost children);
//  - fires the events the screens handle. Every event is an optional
//    std::function fired by its virtual CallOn... operation only when
//    assigned; widgets override those operations.
//
// Coordinates: each panel's (0, 0) is its top-left corner; a child's origin
// lies at (OffsetX, OffsetY) in its parent. Rectangles exclude right and
// bottom. A panel draws and takes input only while it is created and
// visible. The tree has no lock of its own: one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/panels/component.h"
#include "engine/raster/pixel_format.h"
#include "engine/util/rect.h"
#include "platform/input_event.h"

class TNxRGBBits;
class TNxAlpha;

struct TNxPoint {
    int x = 0;
    int y = 0;
};

// How the image is drawn and where it is transparent for the mouse.
enum TMaskMode : uint8_t {
    mmOpaque = 0,  // copied as it is
    mmAlpha = 1,   // blended through the alpha plane
    mmKey = 2,     // copied except pixels of the colour key
    mmNone = 3,    // not drawn; OnDraw draws
};

class TNxRGBPanel : public TNxComponent {
public:
    using TNotifyEvent = std::function<void(TNxRGBPanel* Sender)>;
    using TMouseMoveEvent = std::function<void(TNxRGBPanel* Sender, TShiftState Shift, int X, int Y)>;
    using TMouseEvent =
        std::function<void(TNxRGBPanel* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
    using TMouseWheelEvent = std::function<void(TNxRGBPanel* Sender, TShiftState Shift, int WheelDelta,
                                                TNxPoint MousePos, bool& Handled)>;
    using TKeyEvent = std::function<void(TNxRGBPanel* Sender, uint16_t& Key, TShiftState Shift)>;
    using TKeyPressEvent = std::function<void(TNxRGBPanel* Sender, char& Key)>;
    // (X, Y): where the part's top-left lands in DestBits; (SX, SY, DX, DY):
    // the part of the panel, in its own coordinates. True when the handler
    // drew it (the image is then not drawn there).
    using TDrawEvent = std::function<bool(TNxRGBPanel* Sender, TNxRGBBits* DestBits, int X, int Y, int SX, int SY,
                                          int DX, int DY)>;

    explicit TNxRGBPanel(TNxComponent* owner);
    TNxRGBPanel(TNxComponent* owner, TNxRGBPanel* parent);
    ~TNxRGBPanel() override;

    // --- Events (all optional) ---
    TNotifyEvent OnClick, OnCreate, OnRelease, OnShow, OnHide, OnChange, OnActivate, OnDeactivate, OnAnime;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseDown, OnMouseUp;
    TNotifyEvent OnMouseEnter, OnMouseLeave;
    TMouseWheelEvent OnMouseWheel;
    TKeyEvent OnKeyDown, OnKeyUp;
    TKeyPressEvent OnKeyPress;
    TDrawEvent OnDraw;

    // --- Properties ---
    bool Visible() const { return FVisible; }
    void SetVisible(bool v) { v ? Show() : Hide(); }
    bool KeyControl() const { return FKeyControl; }
    void SetKeyControl(bool v) { FKeyControl = v; }
    bool MouseControl() const { return FMouseControl; }
    void SetMouseControl(bool v) { FMouseControl = v; }
    bool MouseTrans() const { return FMouseTrans; }
    void SetMouseTrans(bool v) { FMouseTrans = v; }
    // Declares that the panel's children paint every pixel of its bounds
    // whenever it is shown, so its parent need not draw what lies beneath.
    bool CoveredByChildren() const { return FCoveredByChildren; }
    void SetCoveredByChildren(bool v) { FCoveredByChildren = v; }
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool v);
    TNxRGBPanel* Parent() const { return FParent; }
    void SetParent(TNxRGBPanel* p);
    int OffsetX() const { return FOffsetX; }
    int OffsetY() const { return FOffsetY; }
    int SizeX() const { return FSizeX; }
    int SizeY() const { return FSizeY; }
    void SetOffsetX(int v);
    void SetOffsetY(int v);
    void SetSizeX(int v);
    void SetSizeY(int v);
    // Moves or resizes in one step (one old and one new area marked).
    void SetBounds(int x, int y, int w, int h);
    int NumBlock() const { return FNumBlock; }
    void SetNumBlock(int n);
    int BlockIndex() const { return FBlockIndex; }
    void SetBlockIndex(int i);
    const std::string& Text() const { return FText; }
    virtual void SetText(const std::string& text) { FText = text; }

    TNxRGBBits* Image() const { return FImage; }
    void SetImage(TNxRGBBits* image);
    TNxAlpha* Alpha() const { return FAlpha; }
    void SetAlpha(TNxAlpha* alpha);
    TNxRGB ColorKey() const { return FColorKey; }
    void SetColorKey(TNxRGB key);
    uint8_t MaskMode() const { return FMaskMode; }
    void SetMaskMode(uint8_t mode);

    // Buffers the panel owns (pictures loaded for it). They stay alive until
    // FreeOwnedImage or destruction, even when SetImage points elsewhere, so
    // panels sharing them never see them vanish early. Adopting replaces
    // (and frees) the buffers owned before; null adopts nothing.
    void AdoptImage(std::unique_ptr<TNxRGBBits> image, std::unique_ptr<TNxAlpha> alpha);
    bool OwnsImage(const TNxRGBBits* image) const { return image && image == FOwnImage.get(); }
    bool OwnsAlpha(const TNxAlpha* alpha) const { return alpha && alpha == FOwnAlpha.get(); }
    // Clears image and alpha (when they are the owned ones) and frees the
    // owned buffers.
    void FreeOwnedImage();

    bool Created() const { return FCreated; }
    bool Active() const { return FActive; }
    bool ClickPending() const { return FClickPending; }
    TNxRGBPanel* MouseCapture() const { return FCapture; }
    TNxRGBPanel* HoverChild() const { return FHover; }

    // --- Tree ---
    void AddChild(TNxRGBPanel* c);
    void DelChild(TNxRGBPanel* c);
    int GetChildCount() const { return static_cast<int>(FChildren.size()); }
    TNxRGBPanel* GetChild(int i) const {
        return i >= 0 && i < GetChildCount() ? FChildren[static_cast<size_t>(i)] : nullptr;
    }
    int IndexOfChild(const TNxRGBPanel* c) const;
    // Whether p is this panel or one of its ancestors.
    bool SearchPanelToParent(const TNxRGBPanel* p) const;
    void RaiseOrder(TNxRGBPanel* a, TNxRGBPanel* b);
    void DownOrder(TNxRGBPanel* a, TNxRGBPanel* b);
    void ClientToScreen(int& x, int& y) const;
    void ScreenToClient(int& x, int& y) const;
    TNxRect ClientRect() const { return TNxRect{0, 0, FSizeX, FSizeY}; }
    TNxRect BoundsRect() const { return TNxRect{FOffsetX, FOffsetY, FOffsetX + FSizeX, FOffsetY + FSizeY}; }

    // --- Life cycle ---
    bool Create();
    void Release();
    bool AllCreate();
    void AllRelease();
    void SetCreated(bool c) { c ? (void)Create() : Release(); }
    void Show();
    void Hide();

    // --- Modified regions ---
    void SetModify();
    void SetModifyRect(const TNxRect& r);
    void SetModified(bool m) { m ? SetModify() : ClrModify(); }
    bool GetModified() const;
    void ClrModify() { FModified.SetRectEmpty(); }
    void ClrModifyToChild();
    void SubModify(const TNxRect& r) { FModified.SubtractRect(r); }
    void SetModifyToParent();
    void SetModifyToParent(const TNxRect& r);
    void SetModifyToChild(const TNxRGBPanel* except);
    void SetModifyToChild(const TNxRGBPanel* except, const TNxRect& r);
    void SetModifyFromParent(const TNxRect& r);
    void SetModifyFromChild(const TNxRGBPanel* child, const TNxRect& r);
    bool GetModifiedRect(TNxRect& out) const;
    void GetModifiedRectSet(TNxRectSet& out) const;
    // The own region only (not the children's).
    const TNxRectSet& ModifiedRegion() const { return FModified; }

    // --- Drawing ---
    // Whole panel at (OffsetX, OffsetY) of dest; clears the subtree's regions.
    bool Draw(TNxRGBBits* dest);
    // Part [SX, SY, SX + DX, SY + DY) of the panel with its origin at (X, Y).
    bool Draw(TNxRGBBits* dest, int X, int Y, int SX, int SY, int DX, int DY);
    // Redraws the modified rectangles only; clears the subtree's regions.
    bool Update(TNxRGBBits* dest);
    // The same, also handing back the rectangles drawn (in dest coordinates).
    bool Update(TNxRGBBits* dest, TNxRectSet& drawn);

    // --- Input (coordinates in this panel's system; true when taken) ---
    bool MouseMove(TShiftState Shift, int X, int Y);
    bool MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    bool MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    void MouseEnter(int X, int Y);
    void MouseLeave();
    void MouseWheel(TShiftState Shift, int WheelDelta, bool& Handled, TNxPoint MousePos);
    bool KeyDown(uint16_t& Key, TShiftState Shift);
    bool KeyUp(uint16_t& Key, TShiftState Shift);
    bool KeyPress(char& Key);

    // --- Hit testing ---
    bool PosInPanel(int X, int Y, bool checkTrans) const;
    bool PosIsTrans(int X, int Y) const;
    TNxRGBPanel* FindPosPanel(int X, int Y, bool checkTrans) const;

    // --- Activation and capture ---
    TNxRGBPanel* GetActivePanel() const;
    void SetActive();
    void SetActiveToParent();
    void SetActiveToChild();
    void SetActiveFromParent(bool active);
    void SetActiveFromChild(TNxRGBPanel* child);
    void ChangeCreatedToParent();
    void ChangeCreatedFromChild();
    void SetMouseCapToParent(TNxRGBPanel* panel);
    void SetMouseCapToChild(TNxRGBPanel* panel);

    // Once per frame: children first (in order), then OnAnime.
    void Anime();

    // --- Virtual operations firing the events ---
    virtual void CallOnClick();
    virtual void CallOnCreate();
    virtual void CallOnRelease();
    virtual void CallOnShow();
    virtual void CallOnHide();
    virtual void CallOnMouseMove(TShiftState Shift, int X, int Y);
    virtual void CallOnMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void CallOnMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void CallOnMouseEnter();
    virtual void CallOnMouseLeave();
    virtual void CallOnMouseWheel(TShiftState Shift, int WheelDelta, TNxPoint MousePos, bool& Handled);
    virtual void CallOnKeyDown(uint16_t& Key, TShiftState Shift);
    virtual void CallOnKeyUp(uint16_t& Key, TShiftState Shift);
    virtual void CallOnKeyPress(char& Key);
    virtual void CallOnChange();
    virtual void CallOnActivate();
    virtual void CallOnDeactivate();
    virtual void CallOnAnime();
    virtual bool CallOnDraw(TNxRGBBits* DestBits, int X, int Y, int SX, int SY, int DX, int DY);
    // Forgets pointer state (hover, capture, pending click) in the subtree
    // and marks every panel of it wholly modified.
    virtual void StatusClear();

protected:
    // The image has pixels to show.
    bool HasPixels() const;
    // Height of one strip of the image (0 without image).
    int StripHeight() const;
    // Draws rect r of the image (panel coordinates, strip applied) to dest at
    // (dx, dy) according to the mask mode; true when nothing failed.
    bool DrawImagePart(TNxRGBBits* dest, int dx, int dy, int sx, int sy, int w, int h) const;
    // Whether the image covers the whole panel opaquely, so that what lies
    // beneath never shows.
    bool CoversOpaque() const;

private:
    bool Taking() const { return FCreated && FVisible; }
    bool InBatch() const;
    bool CaptureInSubtree() const;
    void ReleaseCaptureInSubtree();
    void InsertChild(TNxRGBPanel* c);
    void RemoveChild(TNxRGBPanel* c);
    void MoveOrder(TNxRGBPanel* a, TNxRGBPanel* b, bool after);
    void SizeFromImage();
    template <class Fn>
    bool KeyRoute(Fn&& fn);

    bool FVisible = true;
    bool FKeyControl = false;
    bool FMouseControl = true;
    bool FMouseTrans = false;
    bool FCoveredByChildren = false;
    bool FAutoSize = true;
    TNxRGBPanel* FParent = nullptr;
    int FOffsetX = 0;
    int FOffsetY = 0;
    int FSizeX = 640;
    int FSizeY = 480;
    int FNumBlock = 1;
    int FBlockIndex = 0;
    std::string FText;

    bool FCreated = false;
    std::vector<TNxRGBPanel*> FChildren;
    bool FActive = false;
    bool FClickPending = false;
    TNxRGBPanel* FCapture = nullptr;
    TNxRGBPanel* FHover = nullptr;
    TNxRGBBits* FImage = nullptr;
    TNxAlpha* FAlpha = nullptr;
    TNxRGB FColorKey;
    uint8_t FMaskMode = mmOpaque;
    bool FBatch = false;
    TNxRectSet FModified;

    // Complete types are needed only in panel.cpp, which frees them.
    std::unique_ptr<TNxRGBBits> FOwnImage;
    std::unique_ptr<TNxAlpha> FOwnAlpha;
};
