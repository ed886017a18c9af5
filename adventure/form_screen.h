// TFormScreen: the part every screen built from a panel form shares. Load
// builds the form from its rows and handlers, loads the pictures the rows
// name from the data files (a picture that is missing leaves its panel
// empty), fills the screen's panel members from its binding table
// ({"BtnStart", &FStart}) and creates the tree; Release detaches the tree,
// releases it, destroys the form and clears every bound member.
//
// A screen derives from it, gives its rows (TitleMenuForm()), its handlers
// and its bindings, and adds only what is its own. Its destructor calls
// ReleaseForm (the handlers it bound are its own methods).
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/panels/panel_form.h"

class TFileMan;

// One member of a screen filled from its form by name. The member's type
// says which kind of panel the name must be (a button member needs a button).
class TFormBinding {
public:
    template <class T>
    TFormBinding(const char* name, T*& member)
        : FName(name), FSet([&member](TNxRGBPanel* p) {
              member = p ? dynamic_cast<T*>(p) : nullptr;
              return !p || member != nullptr;
          }) {}

    const char* Name() const { return FName; }
    // Sets the member; false when the panel is of another kind.
    bool Set(TNxRGBPanel* p) const { return FSet(p); }

private:
    const char* FName;
    std::function<bool(TNxRGBPanel*)> FSet;
};

class TFormScreen {
public:
    TFormScreen(const char* screenName, std::span<const TNxFormItem> rows);
    virtual ~TFormScreen();
    TFormScreen(const TFormScreen&) = delete;
    TFormScreen& operator=(const TFormScreen&) = delete;

    // Builds and creates the form, pictures from data (none when null).
    // False, with the cause in error, when a bound name is not a panel of
    // the form or not of its member's kind; the form is then released. A
    // form the program's own rows cannot build is a fault of the program
    // (EGameErr).
    bool LoadForm(TFileMan* data, std::string& error);
    void ReleaseForm();
    bool FormLoaded() const { return FLoaded; }
    TNxRGBPanel* FormTop() const { return FTop; }
    TNxRGBPanel* Find(const std::string& name) const { return FLoaded ? FForm.Find(name) : nullptr; }

protected:
    // For a screen whose load fails on a missing picture: LoadForm without
    // data, then this. False, naming every picture that did not load in
    // error, when any of them did not.
    bool LoadFormPictures(TFileMan& data, std::string& error);
    // The form's event handlers by name.
    virtual TNxFormHandlers Handlers() = 0;
    // The members filled from the form.
    virtual std::vector<TFormBinding> Bindings() = 0;

private:
    const char* FScreenName;
    std::span<const TNxFormItem> FRows;
    TNxForm FForm;
    std::vector<TFormBinding> FBindings;  // while loaded
    TNxRGBPanel* FTop = nullptr;
    bool FLoaded = false;
};
