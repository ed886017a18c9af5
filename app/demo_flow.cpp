/*
 * Builds the demonstration screen from a form table and runs the game-thread loop that reacts to
 * its buttons. Each button handler only posts a message code, and the loop turns each code into a
 * transition to black or the loading screen, followed by a transition back to the same top panel.
 * Pictures come from the data set when it has them; otherwise each panel is filled with a plain
 * colour. Execute holds the game lock from start to end and releases it only after the panel is
 * detached, the form is cleared and the window is told to close.
 */
#include "app/demo_flow.h"

#include <thread>

#include "adventure/support_picture.h"
#include "app/game_form.h"
#include "engine/archive/file_man.h"
#include "engine/panels/panel_form.h"
#include "engine/panels/text.h"
#include "engine/raster/rgb_bits.h"
#include "engine/util/game_errors.h"

namespace {

// The demonstration screen.
// "ボタンで画面切り替え" (switch the screen with the buttons)
constexpr TNxFormItem kDemoForm[] = {
    {pkPanel, "DemoPanel", nullptr, 0, 0, 640, 480, "DemoBack.png", "AutoSize=0", nullptr},
    {pkButton, "BtnFade32", "DemoPanel", 40, 360, 120, 40, "DemoBtn0.png", "AutoSize=0", "OnClick=BtnFade32Click"},
    {pkButton, "BtnFade16", "DemoPanel", 180, 360, 120, 40, "DemoBtn1.png", "AutoSize=0", "OnClick=BtnFade16Click"},
    {pkButton, "BtnMask", "DemoPanel", 320, 360, 120, 40, "DemoBtn2.png", "AutoSize=0", "OnClick=BtnMaskClick"},
    {pkButton, "BtnLoading", "DemoPanel", 460, 360, 120, 40, "DemoBtn3.png", "AutoSize=0",
     "OnClick=BtnLoadingClick"},
    {pkButton, "BtnQuit", "DemoPanel", 460, 420, 120, 40, "DemoBtn4.png", "AutoSize=0", "OnClick=BtnQuitClick"},
    {pkText, "DemoText", "DemoPanel", 40, 40, 560, 32, nullptr,
     "FontSize=24 TextColor=0xFFFFFF "
     "Text='\x83\x7b\x83\x5e\x83\x93\x82\xc5\x89\xe6\x96\xca\x90\xd8\x82\xe8\x91\xd6\x82\xa6'",
     "OnCreate=DemoTextCreate"},
};

// Colours of the pictures drawn when the data set has none.
uint32_t FallbackColour(const std::string& picture) {
    // Button pictures are named "DemoBtnN.png", so character 7 is the digit N. For example,
    // "DemoBtn2.png" gives index 2, which is 0x4060C0. Any other name, or a digit outside 0..4,
    // gets the first button colour.
    if (picture == "DemoBack.png") return 0x203060;
    static const uint32_t kButtons[] = {0xC04040, 0x40A040, 0x4060C0, 0xC0A030, 0x808080};
    const char d = picture.size() > 7 ? picture[7] : '0';
    return kButtons[(d >= '0' && d <= '4') ? d - '0' : 0];
}

// Loads the picture from the data set, or draws a plain one of the panel's size.
TNxPictureLoader DemoLoader(TFileMan* fm) {
    return [fm](TNxRGBPanel& panel, const std::string& picture) {
        // A missing file manager, a missing file or a picture that fails to load all fall through
        // to a plain buffer of the panel's size.
        if (fm && fm->FileIsExist(picture) && SetPanelPicture(panel, picture, *fm)) return true;
        if (!CreatePanelBuffer(panel, false)) return false;
        TNxRGBBits* b = panel.Image();
        const uint32_t c = FallbackColour(picture);
        b->BoxFill(0, 0, b->Width() - 1, b->Height() - 1, b->TNxRGBtoPixel(c));
        // Eight bands, each 10 rows high, start every 20 rows from row 120. Each band is 0x101010
        // lighter than the one before, so band 7 is 0x90A0D0 and no channel carries into the next.
        if (picture == "DemoBack.png") {
            // A few bands so transitions are easy to follow.
            for (int i = 0; i < 8; ++i)
                b->BoxFill(0, 120 + i * 20, b->Width() - 1, 129 + i * 20,
                           b->TNxRGBtoPixel(c + 0x101010u * uint32_t(i)));
        } else {
            b->Box(0, 0, b->Width() - 1, b->Height() - 1, b->TNxRGBtoPixel(0xFFFFFF));
        }
        // Without the modified flag the new picture would not be drawn on the next update.
        panel.SetMaskMode(mmOpaque);
        panel.SetModify();
        return true;
    };
}

}  // namespace

// The loading code and unknown codes map to kind 0, so the return from the loading screen is a
// kind 0 transition.
int DemoTransitionKind(int code) {
    switch (code) {
        case dcFade32:
            return 0;
        case dcFade16:
            return 1;
        case dcMask:
            return 17;
        default:
            return 0;
    }
}

std::unique_ptr<TMainThread> NewDemoThread(TGameForm& form) { return std::make_unique<TDemoThread>(form); }

void TDemoThread::Execute() {
    MainWindow.GameLock().Acquire();
    TNxForm screen;
    TNxRGBPanel* top = nullptr;
    try {
        // Clears any code left from before, so the first WaitMessage sees only new clicks.
        SetMessageCode(0);
        EnterBusy();
        TNxFormHandlers handlers;
        handlers.Add("BtnFade32Click", TNxRGBPanel::TNotifyEvent([](TNxRGBPanel*) { PostGameMessage(dcFade32); }))
            .Add("BtnFade16Click", TNxRGBPanel::TNotifyEvent([](TNxRGBPanel*) { PostGameMessage(dcFade16); }))
            .Add("BtnMaskClick", TNxRGBPanel::TNotifyEvent([](TNxRGBPanel*) { PostGameMessage(dcMask); }))
            .Add("BtnLoadingClick", TNxRGBPanel::TNotifyEvent([](TNxRGBPanel*) { PostGameMessage(dcLoading); }))
            .Add("BtnQuitClick", TNxRGBPanel::TNotifyEvent([](TNxRGBPanel*) { PostGameMessage(dcQuit); }))
            // A text line draws into a buffer of its own, made at the work depth.
            .Add("DemoTextCreate", TNxRGBPanel::TNotifyEvent([](TNxRGBPanel* p) {
                     // The cast relies on DemoTextCreate being bound only to the pkText item of
                     // kDemoForm.
                     static_cast<TNxRGBText*>(p)->MakeBuffer(WorkBitDepth() == bd32 ? pf32_888 : pf24_888);
                 }));
        if (!screen.Build(kDemoForm, handlers)) throw EGameErr(screen.Error());
        screen.LoadPictures(DemoLoader(MainWindow.DataMan()));
        top = screen.Top();
        top->AllCreate();
        TransitionToPanel(0, top);
        MainWindow.AttachPanel(top);
        EnterInteractive();
        // The loop has no break; it ends only by an exception, as at quit.
        for (;;) {
            WaitMessage();
            const int code = MessageCode();
            if (code == dcQuit) Abort();
            if (code == dcLoading) {
                TransitionToLoading(1);
                EnterBusy();
                // Stands in for a long load: the wait thread animates the
                // loading screen meanwhile.
                MainWindow.WaitTicksBusy(kLoadingTicks, [this] { return Terminated(); });
            } else if (code >= dcFade32 && code <= dcMask) {
                TransitionToBlack(DemoTransitionKind(code));
            } else {
                // Codes outside the handled ones are ignored, including the 0 that the frame loop
                // posts when a transition finishes.
                continue;
            }
            // The panel is detached while the transition plays and attached again afterwards, so
            // it takes input only once the screen shows it.
            MainWindow.DetachPanel(top);
            TransitionToPanel(DemoTransitionKind(code), top);
            MainWindow.AttachPanel(top);
            EnterInteractive();
        }
    } catch (...) {
        // EGameEnd at quit; any other failure ends the game the same way,
        // its cause logged.
        ReportGameFailure(std::current_exception());
    }
    // top is still null when building fails before Top, so there is nothing to detach.
    if (top) MainWindow.DetachPanel(top);
    screen.Clear();
    MainWindow.CloseFromGameThread();
    MainWindow.GameLock().Release();
}
