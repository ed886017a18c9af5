// The form-screen base: members are filled from the binding table and
// cleared on release; a binding the form cannot satisfy fails the load with
// the panel's name, and nothing stays built.
#include <gtest/gtest.h>

#include "adventure/form_screen.h"
#include "engine/panels/button.h"
#include "engine/panels/panel.h"

namespace {

// Checks that a form screen builds its panels from a table of rows, fills the members its Bindings
// list names, and wires each handler by the name given in a row's event text. The probe screen
// always binds BtnOk plus one panel whose name and expected kind each test chooses. A misspelt
// name, or a pkPanel row bound to a button pointer, makes LoadForm fail with a message naming that
// panel. After such a failure no form is loaded, there is no top panel, and members bound before
// the failure are null again.
constexpr TNxFormItem kRows[] = {
    {pkPanel, "Top", nullptr, 0, 0, 640, 480},
    {pkPanel, "Frame", "Top", 10, 10, 100, 100},
    {pkButton, "BtnOk", "Frame", 5, 5, 40, 20, nullptr, nullptr, "OnClick=OkClick"},
};

class TProbeScreen : public TFormScreen {
public:
    explicit TProbeScreen(const char* frameName, bool frameAsButton = false)
        : TFormScreen("Probe", kRows), FFrameName(frameName), FFrameAsButton(frameAsButton) {}
    // Releasing in the destructor covers tests that end with the form still loaded.
    ~TProbeScreen() override { ReleaseForm(); }

    TNxRGBPanel* frame = nullptr;
    TNxRGBBtn* frameButton = nullptr;
    TNxRGBBtn* ok = nullptr;
    int clicks = 0;

protected:
    TNxFormHandlers Handlers() override {
        TNxFormHandlers h;
        // The BtnOk row names OkClick in its event text, so clicking that button reaches this
        // lambda and counts the click.
        h.Add("OkClick", TNxRGBPanel::TNotifyEvent([this](TNxRGBPanel*) { ++clicks; }));
        return h;
    }
    std::vector<TFormBinding> Bindings() override {
        // Binding Frame to a button pointer asks for a kind that its pkPanel row does not have.
        if (FFrameAsButton) return {{"BtnOk", ok}, {FFrameName, frameButton}};
        return {{"BtnOk", ok}, {FFrameName, frame}};
    }

private:
    const char* FFrameName;
    bool FFrameAsButton;
};

TEST(FormScreen, BindsBuildsAndReleases) {
    TProbeScreen s("Frame");
    std::string error;
    ASSERT_TRUE(s.LoadForm(nullptr, error)) << error;
    ASSERT_NE(s.frame, nullptr);
    ASSERT_NE(s.ok, nullptr);
    EXPECT_EQ(s.FormTop(), s.Find("Top"));
    s.ok->CallOnClick();
    EXPECT_EQ(s.clicks, 1);
    s.ReleaseForm();
    EXPECT_EQ(s.frame, nullptr);
    EXPECT_EQ(s.ok, nullptr);
    EXPECT_EQ(s.FormTop(), nullptr);
    s.ReleaseForm();                                   // twice is harmless
    ASSERT_TRUE(s.LoadForm(nullptr, error)) << error;  // and it loads again
}

TEST(FormScreen, ABindingTheFormCannotSatisfyFailsTheLoadByName) {
    struct TCase {
        const char* name;
        bool asButton;
        const char* want;
    };
    // Each case gives the panel name to bind, whether to bind it as a button, and the exact error
    // text expected.
    const TCase cases[] = {
        {"Frme", false, "Probe: the form has no panel named \"Frme\""},
        {"Frame", true, "Probe: the form has no panel of the right kind named \"Frame\""},
    };
    for (const TCase& c : cases) {
        TProbeScreen s(c.name, c.asButton);
        std::string error;
        EXPECT_FALSE(s.LoadForm(nullptr, error));
        EXPECT_EQ(error, c.want);
        EXPECT_FALSE(s.FormLoaded());
        EXPECT_EQ(s.FormTop(), nullptr);
        EXPECT_EQ(s.ok, nullptr);  // bound before the failure, cleared again
    }
}

}  // namespace
