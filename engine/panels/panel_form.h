// Panel forms as data. A screen declares its panel tree as a constant table
// of TNxFormItem rows beside its code; TNxForm builds the tree from it,
// applies the settings, binds the event handlers by name from a
// TNxFormHandlers registry and later loads the declared pictures through a
// loader the screen supplies. See docs/panel-forms.md.
//
//   constexpr TNxFormItem kTitleForm[] = {
//       {pkPanel,  "TitleMenuPanel", nullptr,          0,  0, 640, 480, nullptr,
//        "KeyControl", "OnKeyDown=TitleMenuPanelKeyDown"},
//       {pkPanel,  "TitleMenu",      "TitleMenuPanel", 0,  0, 640, 480, "TitleBack.jpg"},
//       {pkButton, "BtnStart",       "TitleMenu",      30, 36, 0, 0,    "TitleStart.png",
//        "Tag=0 PatFocus=1", "OnClick=BtnStartClick"},
//   };
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/panels/panel.h"

enum TNxPanelKind : uint8_t {
    pkPanel = 0,   // TNxRGBPanel
    pkButton = 1,  // TNxRGBBtn
    pkNum = 2,     // TNxRGBNum
    pkText = 3,    // TNxRGBText
};

// One panel of a form. Parents are named by rows above; a row without a
// parent is a top panel of the form. W and H of 0 keep the kind's own size
// (a panel with AutoSize then takes its picture's size).
struct TNxFormItem {
    TNxPanelKind Kind = pkPanel;
    const char* Name = nullptr;
    const char* Parent = nullptr;
    int X = 0;
    int Y = 0;
    int W = 0;
    int H = 0;
    const char* Picture = nullptr;   // file name for the picture loader
    const char* Settings = nullptr;  // "Key=Value Key='a b' Flag ..."
    const char* Handlers = nullptr;  // "OnClick=BtnStartClick OnMouseEnter=BtnEnter"
};

// Event handlers of a screen, by the names its form uses.
class TNxFormHandlers {
public:
    using THandler = std::variant<TNxRGBPanel::TNotifyEvent, TNxRGBPanel::TMouseMoveEvent, TNxRGBPanel::TMouseEvent,
                                  TNxRGBPanel::TMouseWheelEvent, TNxRGBPanel::TKeyEvent,
                                  TNxRGBPanel::TKeyPressEvent, TNxRGBPanel::TDrawEvent>;

    TNxFormHandlers& Add(const std::string& name, TNxRGBPanel::TNotifyEvent fn) { return Put(name, std::move(fn)); }
    TNxFormHandlers& Add(const std::string& name, TNxRGBPanel::TMouseMoveEvent fn) { return Put(name, std::move(fn)); }
    TNxFormHandlers& Add(const std::string& name, TNxRGBPanel::TMouseEvent fn) { return Put(name, std::move(fn)); }
    TNxFormHandlers& Add(const std::string& name, TNxRGBPanel::TMouseWheelEvent fn) {
        return Put(name, std::move(fn));
    }
    TNxFormHandlers& Add(const std::string& name, TNxRGBPanel::TKeyEvent fn) { return Put(name, std::move(fn)); }
    TNxFormHandlers& Add(const std::string& name, TNxRGBPanel::TKeyPressEvent fn) { return Put(name, std::move(fn)); }
    TNxFormHandlers& Add(const std::string& name, TNxRGBPanel::TDrawEvent fn) { return Put(name, std::move(fn)); }

    const THandler* Find(const std::string& name) const {
        auto it = FMap.find(name);
        return it == FMap.end() ? nullptr : &it->second;
    }

private:
    TNxFormHandlers& Put(const std::string& name, THandler h) {
        FMap[name] = std::move(h);
        return *this;
    }
    std::map<std::string, THandler> FMap;
};

// A method of a screen as a handler: NxMethod(this, &TTitleMenu::BtnStartClick).
template <class C, class R, class... A>
std::function<R(A...)> NxMethod(C* object, R (C::*method)(A...)) {
    return [object, method](A... args) -> R { return (object->*method)(std::forward<A>(args)...); };
}

// Gives a panel its picture; false when the picture could not be had.
using TNxPictureLoader = std::function<bool(TNxRGBPanel& panel, const std::string& picture)>;

// The panels of one form. The form owns them (they are destroyed with it,
// children before parents); handlers bound to them are fired while they are
// released and destroyed, so destroy the form (or AllRelease its top
// panels) before the objects the handlers use.
class TNxForm : public TNxComponent {
public:
    explicit TNxForm(TNxComponent* owner = nullptr) : TNxComponent(owner) {}
    ~TNxForm() override;

    // Builds the tree from the rows. On any fault nothing is kept, Error()
    // names the row and the cause, and the result is false.
    bool Build(std::span<const TNxFormItem> items, const TNxFormHandlers& handlers);
    const std::string& Error() const { return FError; }

    TNxRGBPanel* Find(std::string_view name) const;
    template <class T>
    T* Find(std::string_view name) const {
        return dynamic_cast<T*>(Find(name));
    }
    // The first top panel (the screen's root), or null.
    TNxRGBPanel* Top() const { return FTops.empty() ? nullptr : FTops.front(); }
    const std::vector<TNxRGBPanel*>& Tops() const { return FTops; }
    // All panels in row order.
    const std::vector<TNxRGBPanel*>& Panels() const { return FPanels; }
    // The picture a panel was declared with ("" when none).
    std::string PictureOf(const TNxRGBPanel* panel) const;

    // Calls the loader for every row with a picture, in row order; false
    // when any call failed (all are tried; Error() lists the failures).
    bool LoadPictures(const TNxPictureLoader& loader);
    // Destroys all panels.
    void Clear();

private:
    std::vector<TNxRGBPanel*> FPanels;
    std::vector<TNxRGBPanel*> FTops;
    std::vector<std::string> FPictures;
    std::string FError;
};

// Applies one "Key=Value ..." settings text to a panel of the given kind;
// false with a message naming the key on any unknown key or bad value.
bool NxApplyPanelSettings(TNxRGBPanel& panel, TNxPanelKind kind, std::string_view settings, std::string& error);
// Binds one "OnEvent=HandlerName ..." text; false with a message when an
// event is unknown or a handler is missing or of another type.
bool NxBindPanelHandlers(TNxRGBPanel& panel, std::string_view handlers, const TNxFormHandlers& registry,
                         std::string& error);
