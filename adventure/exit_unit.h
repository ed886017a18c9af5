// TExitUnit: the quit confirmation of the story ("ExitFrame.png" with the
// buttons "ExitYes.png" and "ExitNo.png" over a full-screen panel that
// keeps clicks from the stage). Show loads the pictures and shows it at
// once; a click on yes or no records the answer and calls its callback;
// the controller hides it and, on yes, leaves the story with exit code 16.
// It takes no keys.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "engine/panels/panel_form.h"

class TFileMan;

class TExitUnit {
public:
    TExitUnit();
    ~TExitUnit();
    TExitUnit(const TExitUnit&) = delete;
    TExitUnit& operator=(const TExitUnit&) = delete;

    bool Create(TFileMan& system, std::string& error);
    void Release();
    void Attach(TNxRGBPanel* parent);
    TNxRGBPanel* Panel(const char* name) const;

    std::function<void()> OnYes, OnNo;

    // False (nothing shown) when a picture is missing.
    bool Show();
    void Hide();
    bool Shown() const;
    bool Answer() const;  // true after yes

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
};

extern const std::span<const TNxFormItem> kExitForm;
