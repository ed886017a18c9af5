/*
 * Gives screens built from a panel form one load and release path. LoadForm drops any earlier
 * form, builds the rows with the screen's handlers, fills each bound member by name, loads
 * pictures and creates the top panel's tree. ReleaseForm undoes this and nulls every bound member.
 */
#include "adventure/form_screen.h"

#include "adventure/support_picture.h"
#include "engine/panels/panel.h"
#include "engine/util/game_errors.h"

TFormScreen::TFormScreen(const char* screenName, std::span<const TNxFormItem> rows)
    : FScreenName(screenName), FRows(rows) {}

// The screen's own destructor has released the form already (its handlers
// and members are gone by now); this only frees what a screen left loaded.
TFormScreen::~TFormScreen() {
    FBindings.clear();
    ReleaseForm();
}

bool TFormScreen::LoadForm(TFileMan* data, std::string& error) {
    ReleaseForm();
    error.clear();
    if (!FForm.Build(FRows, Handlers())) throw EGameErr(std::string(FScreenName) + ": " + FForm.Error());
    FBindings = Bindings();
    for (const TFormBinding& b : FBindings) {
        TNxRGBPanel* p = FForm.Find(b.Name());
        // A null p means the name is absent, and a false Set means the dynamic_cast to the
        // member's type failed. Every member is reset before the form is cleared, so none points
        // into it.
        if (!p || !b.Set(p)) {
            error = std::string(FScreenName) + ": the form has no " + (p ? "panel of the right kind" : "panel") +
                    " named \"" + b.Name() + "\"";
            for (const TFormBinding& c : FBindings) c.Set(nullptr);
            FBindings.clear();
            FForm.Clear();
            return false;
        }
    }
    // The result is not checked here, so a missing picture does not fail the load.
    if (data) FForm.LoadPictures(PanelPictureLoader(*data));
    FTop = FForm.Top();
    if (FTop) FTop->AllCreate();
    FLoaded = true;
    return true;
}

bool TFormScreen::LoadFormPictures(TFileMan& data, std::string& error) {
    if (FForm.LoadPictures(PanelPictureLoader(data))) return true;
    error = FForm.Error();
    return false;
}

void TFormScreen::ReleaseForm() {
    if (!FLoaded) return;
    if (FTop) {
        FTop->SetParent(nullptr);
        FTop->AllRelease();
    }
    FForm.Clear();
    FTop = nullptr;
    for (const TFormBinding& b : FBindings) b.Set(nullptr);
    FBindings.clear();
    FLoaded = false;
}
