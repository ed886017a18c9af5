/*
 * Shows a two-button yes/no dialog built from a fixed table of panels: a hidden full-screen window
 * holding a frame with two buttons. Create builds the form and binds each button's click name to a
 * handler. The handler records the answer and calls OnYes or OnNo. Attach hangs the form under a
 * parent. Show loads the pictures through the file manager given to Create, and Hide releases them
 * again.
 */
#include "adventure/exit_unit.h"

#include "adventure/support_picture.h"
#include "engine/archive/file_man.h"

namespace {

constexpr TNxFormItem kExitRows[] = {
    {pkPanel, "ExitWin", nullptr, 0, 0, 640, 480, nullptr, "MaskMode=3 Hidden"},
    {pkPanel, "ExitFrame", "ExitWin", 216, 186, 208, 108, "ExitFrame.png"},
    {pkButton, "ExitYes", "ExitFrame", 78, 58, 46, 22, "ExitYes.png", "PatFocus=1 PatDown=1", "OnClick=ExitYesClick"},
    {pkButton, "ExitNo", "ExitFrame", 136, 58, 46, 22, "ExitNo.png", "PatFocus=1 PatDown=1", "OnClick=ExitNoClick"},
};

}  // namespace

const std::span<const TNxFormItem> kExitForm{kExitRows};

struct TExitUnit::TImpl {
    TNxForm Form;
    TFileMan* System = nullptr;
    bool Shown = false, Answer = false;
};

TExitUnit::TExitUnit() : impl_(std::make_unique<TImpl>()) {}
TExitUnit::~TExitUnit() { Release(); }

bool TExitUnit::Create(TFileMan& system, std::string& error) {
    // Releasing first lets Create be called again to rebuild the form from scratch.
    Release();
    impl_->System = &system;
    TNxFormHandlers h;
    h.Add("ExitYesClick", TNxRGBPanel::TNotifyEvent([this](TNxRGBPanel*) {
              // The answer is stored before the callback, so OnYes can already read Answer().
              impl_->Answer = true;
              if (OnYes) OnYes();
          }));
    h.Add("ExitNoClick", TNxRGBPanel::TNotifyEvent([this](TNxRGBPanel*) {
              impl_->Answer = false;
              if (OnNo) OnNo();
          }));
    if (!impl_->Form.Build(kExitForm, h)) {
        error = impl_->Form.Error();
        return false;
    }
    impl_->Form.Top()->AllCreate();
    return true;
}

void TExitUnit::Release() {
    // The top panel is detached from its parent before the form's panels are cleared.
    if (TNxRGBPanel* top = impl_->Form.Top()) top->SetParent(nullptr);
    impl_->Form.Clear();
    impl_->Shown = false;
}

void TExitUnit::Attach(TNxRGBPanel* parent) {
    if (TNxRGBPanel* top = impl_->Form.Top()) top->SetParent(parent);
}

TNxRGBPanel* TExitUnit::Panel(const char* name) const { return impl_->Form.Find(name); }

bool TExitUnit::Show() {
    TImpl& m = *impl_;
    TNxRGBPanel* top = m.Form.Top();
    if (!top) return false;
    Hide();
    // Create must have run first, because the pictures load through System.
    if (!m.Form.LoadPictures(PanelPictureLoader(*m.System))) {
        Hide();
        return false;
    }
    m.Answer = false;
    top->Show();
    top->SetModify();
    m.Shown = true;
    return true;
}

void TExitUnit::Hide() {
    TImpl& m = *impl_;
    TNxRGBPanel* top = m.Form.Top();
    if (!top) return;
    top->Hide();
    for (TNxRGBPanel* p : m.Form.Panels())
        if (p != top) ReleasePanelPicture(*p);
    m.Shown = false;
}

bool TExitUnit::Shown() const { return impl_->Shown; }
bool TExitUnit::Answer() const { return impl_->Answer; }
