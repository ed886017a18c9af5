// A small screen declared as a form: background, two buttons, a number
// strip and two Japanese text lines. It is built from its table, loads its
// pictures through the game's loader, draws, reacts to scripted mouse and
// key input, and redraws only what changed.
#include <gtest/gtest.h>

#include "adventure/support_picture.h"
#include "engine/archive/file_man.h"
#include "engine/panels/button.h"
#include "engine/panels/num.h"
#include "engine/panels/text.h"
#include "panel_test_util.h"
#include "tests/support/temp_dir.h"

using namespace paneltest;

namespace {

constexpr uint16_t kVkUp = 0x26;

// Each item gives kind, name, parent name, left, top, width, height, picture, settings and events.
// A width and height of zero let the picture set the size, as the button checks show. Settings are
// Name=value pairs or bare flags, and a value may be wrapped in single quotes. Events bind an
// event name to a handler registered under that name.
constexpr TNxFormItem kTestForm[] = {
    {pkPanel, "TestPanel", nullptr, 0, 0, 320, 240, nullptr, "KeyControl",
     "OnKeyDown=TestPanelKeyDown OnKeyPress=TestPanelKeyPress"},
    {pkPanel, "Back", "TestPanel", 0, 0, 0, 0, "Back.png"},
    {pkButton, "BtnPlus", "Back", 20, 180, 0, 0, "Btn.png", "Tag=1 PatFocus=1 PatDown=1", "OnClick=BtnClick"},
    {pkButton, "BtnMinus", "Back", 120, 180, 0, 0, "Btn.png", "Tag=-1 PatFocus=1 PatDown=1 Enabled=0",
     "OnClick=BtnClick"},
    {pkNum, "Score", "Back", 200, 20, 98, 20, "Digits.png", "Column=5 Number=100"},
    // "テスト" (test), centred, yellow
    {pkText, "Title", "Back", 80, 60, 160, 24, nullptr, "Centering TextColor=0xFFFF00 Text=\x83\x65\x83\x58\x83\x67",
     "OnCreate=TextCreate OnRelease=TextRelease"},
    // "日本語" (Japanese), anti-aliased
    {pkText, "Caption", "Back", 10, 100, 200, 16, nullptr, "FontSize=16 AntiAliase Text='\x93\xfa\x96\x7b\x8c\xea'",
     "OnCreate=TextCreate OnRelease=TextRelease"},
};

// The screen's code: what a module around the form would hold.
struct TTestScreen {
    // The form owns the built panels.
    TNxForm form;
    // Looked up after Build and before any event can fire, because BtnClick and the key handlers
    // read it when they run.
    TNxRGBNum* score = nullptr;

    TNxFormHandlers Handlers() {
        TNxFormHandlers h;
        // Tag is 1 on BtnPlus and -1 on BtnMinus, so a click moves the score by plus or minus ten.
        h.Add("BtnClick", [this](TNxRGBPanel* s) { score->SetNumber(score->Number() + 10 * s->Tag()); });
        h.Add("TestPanelKeyDown", [this](TNxRGBPanel*, uint16_t& key, TShiftState) {
            if (key == kVkUp) score->SetNumber(score->Number() + 1);
        });
        h.Add("TestPanelKeyPress", [this](TNxRGBPanel*, char& c) {
            if (c == 'r') score->SetNumber(0);
        });
        // OnCreate makes the text's drawing buffers and OnRelease frees them, which BuffersMade
        // reports.
        h.Add("TextCreate", [](TNxRGBPanel* s) { static_cast<TNxRGBText*>(s)->MakeBuffer(pf24_888); });
        h.Add("TextRelease", [](TNxRGBPanel* s) { static_cast<TNxRGBText*>(s)->ReleaseBuffer(); });
        return h;
    }
};

class TFormFixture : public ::testing::Test {
protected:
    // Writes the three pictures into a temporary directory and roots the file manager there, so
    // the form's loader finds them by bare file name.
    void SetUp() override {
        auto back = MakeStrips(320, 240, 1, 0x203040);
        auto btn = MakeStrips(60, 20, 3, 0x800000);
        // Ten 10 by 20 strips, one per digit, expected to carry the base colour plus the digit.
        auto digits = MakeStrips(10, 20, 10, 0x00A000);
        ASSERT_TRUE(WritePng(dir_ + "/Back.png", *back));
        ASSERT_TRUE(WritePng(dir_ + "/Btn.png", *btn));
        ASSERT_TRUE(WritePng(dir_ + "/Digits.png", *digits));
        ASSERT_TRUE(fm_.InitDir(dir_));
        SetWorkBitDepth(bd24);
    }

    // Declared before dir_, which is initialised from it, since members initialise in declaration
    // order.
    altest::TTempDir tmp_{"al_panel_form"};
    std::string dir_ = tmp_.Str();
    TFileMan fm_;
};

TEST_F(TFormFixture, TestFormBuildsDrawsAndReacts) {
    TTestScreen screen;
    // Build reports its cause through Error, which is printed if it fails.
    ASSERT_TRUE(screen.form.Build(kTestForm, screen.Handlers())) << screen.form.Error();
    screen.score = screen.form.Find<TNxRGBNum>("Score");
    ASSERT_NE(screen.score, nullptr);
    auto* plus = screen.form.Find<TNxRGBBtn>("BtnPlus");
    auto* minus = screen.form.Find<TNxRGBBtn>("BtnMinus");
    auto* title = screen.form.Find<TNxRGBText>("Title");
    ASSERT_TRUE(plus && minus && title);
    EXPECT_EQ(plus->NumBlock(), 3);
    EXPECT_EQ(minus->Tag(), -1);
    EXPECT_FALSE(minus->Enabled());
    EXPECT_EQ(screen.score->Column(), 5);
    EXPECT_EQ(screen.form.PictureOf(plus), "Btn.png");

    // Loading sets sizes: the button takes 60 by 20 from one strip of its three-strip picture,
    // while Score keeps the 98 given in the table.
    ASSERT_TRUE(screen.form.LoadPictures(PanelPictureLoader(fm_))) << screen.form.Error();
    EXPECT_EQ(plus->SizeX(), 60) << "sized from its picture";
    EXPECT_EQ(plus->SizeY(), 20);
    EXPECT_EQ(screen.score->SizeX(), 98) << "the form's size wins for number strips";

    // The screen opens: everything is created and drawn once.
    TNxRGBPanel root(nullptr);
    // Top is the parentless first item; it is hung under a local root that stands in for the
    // screen.
    TNxRGBPanel* top = screen.form.Top();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->Name(), "TestPanel");
    top->SetParent(&root);
    ASSERT_TRUE(root.AllCreate());
    ASSERT_TRUE(title->BuffersMade()) << "OnCreate made the text buffers";
    auto screenBits = MakeBits(640, 480);
    ASSERT_TRUE(root.Draw(screenBits.get()));
    EXPECT_EQ(Colour(*screenBits, 5, 5), 0x203040u);
    EXPECT_EQ(Colour(*screenBits, 25, 185), 0x800000u) << "normal button picture";
    // Digits are drawn right-aligned in 10-pixel columns that end at x 298: units at 293, tens at
    // 283, hundreds at 273. With 100, the thousands column at 263 shows the back.
    EXPECT_EQ(Colour(*screenBits, 200 + 98 - 5, 25), 0x00A000u) << "units digit 0";
    EXPECT_EQ(Colour(*screenBits, 200 + 98 - 25, 25), 0x00A001u) << "hundreds digit 1";
    EXPECT_EQ(Colour(*screenBits, 200 + 98 - 35, 25), 0x203040u) << "no leading zeros";
    EXPECT_EQ(Colour(*screenBits, 80 + 10, 60 + 5), 0x203040u) << "the text's key colour lets the back show";

    // Hovering the plus button changes only the button.
    TNxRectSet drawn;
    root.MouseMove(0, 30, 190);
    root.Update(screenBits.get(), drawn);
    // The button's rectangle, its position plus its 60 by 20 size, is all that Update redraws.
    EXPECT_EQ(drawn.AllUnionRect(), (TNxRect{20, 180, 80, 200}));
    EXPECT_EQ(Colour(*screenBits, 25, 185), 0x800001u);

    // A click adds ten: button and number strip are redrawn, nothing else.
    root.MouseDown(mbLeft, 0, 30, 190);
    root.Update(screenBits.get(), drawn);
    EXPECT_EQ(Colour(*screenBits, 25, 185), 0x800002u) << "held";
    // After release the handler has run once: 100 + 10 * Tag 1 = 110.
    root.MouseUp(mbLeft, 0, 30, 190);
    EXPECT_EQ(screen.score->Number(), 110);
    root.Update(screenBits.get(), drawn);
    TNxRectSet expected;
    expected.UnionRect(TNxRect{20, 180, 80, 200});
    expected.UnionRect(TNxRect{200, 20, 298, 40});
    // Only extra redrawing is checked: drawn must lie within the button and the number strip {200,
    // 20, 298, 40}.
    TNxRectSet extra = drawn;
    extra.SubtractRectSet(expected);
    EXPECT_TRUE(extra.IsRectEmpty());
    EXPECT_EQ(Colour(*screenBits, 200 + 98 - 15, 25), 0x00A001u) << "tens digit 1";

    // The disabled button takes the click but fires nothing.
    root.MouseDown(mbLeft, 0, 130, 190);
    // Enabled=0 from the table keeps BtnClick from running, so the score stays at 110.
    root.MouseUp(mbLeft, 0, 130, 190);
    EXPECT_EQ(screen.score->Number(), 110);

    // Keys reach the top panel of the form.
    uint16_t key = kVkUp;
    // The top panel's key handler adds one for kVkUp, so 110 becomes 111; 'r' then resets it to 0.
    EXPECT_TRUE(root.KeyDown(key, 0));
    EXPECT_EQ(screen.score->Number(), 111);
    char c = 'r';
    EXPECT_TRUE(root.KeyPress(c));
    EXPECT_EQ(screen.score->Number(), 0);
    // Flushes the key changes so that the next drawn set holds only the title's change.
    root.Update(screenBits.get(), drawn);

    // A text line changing redraws its own rectangle only.
    title->SetText("OK");
    root.Update(screenBits.get(), drawn);
    // Title's rectangle: position (80, 60) plus 160 by 24.
    EXPECT_EQ(drawn.AllUnionRect(), (TNxRect{80, 60, 240, 84}));

    // The screen closes.
    root.AllRelease();
    EXPECT_FALSE(title->BuffersMade());
    // The root is declared after screen and so is destroyed first; detaching takes the form's top
    // panel out of its tree.
    top->SetParent(nullptr);
}

// Each case pairs a valid Top with one faulty item, and Build must fail with that item's name and
// cause. Column belongs to number strips, so a plain panel rejects it, and Click's single-panel
// signature cannot serve OnMouseDown.
TEST_F(TFormFixture, BrokenFormsAreRefusedWithTheirCause) {
    TNxFormHandlers handlers;
    handlers.Add("Click", [](TNxRGBPanel*) {});
    struct Case {
        TNxFormItem item;
        const char* error;
    } cases[] = {
        {{pkPanel, "A", "Nowhere"}, "A: unknown parent Nowhere"},
        {{pkPanel, "Top"}, "Top: name used twice"},
        {{pkPanel, "A", "Top", 0, 0, 0, 0, nullptr, "Colour=3"}, "A: unknown setting Colour"},
        {{pkPanel, "A", "Top", 0, 0, 0, 0, nullptr, "Column=3"}, "A: unknown setting Column"},
        {{pkButton, "A", "Top", 0, 0, 0, 0, nullptr, "PatNormal=0"}, "A: bad value for PatNormal"},
        {{pkButton, "A", "Top", 0, 0, 0, 0, nullptr, "AnimeWait=x"}, "A: bad value for AnimeWait"},
        {{pkText, "A", "Top", 0, 0, 0, 0, nullptr, "Text='open"}, "A: unclosed quote after Text"},
        {{pkPanel, "A", "Top", 0, 0, 0, 0, nullptr, nullptr, "OnPress=Click"}, "A: unknown event OnPress"},
        {{pkPanel, "A", "Top", 0, 0, 0, 0, nullptr, nullptr, "OnClick=Missing"}, "A: handler Missing not found"},
        {{pkPanel, "A", "Top", 0, 0, 0, 0, nullptr, nullptr, "OnMouseDown=Click"},
         "A: handler Click does not fit OnMouseDown"},
        {{pkPanel, nullptr, "Top"}, "(unnamed): no name"},
    };
    for (const Case& c : cases) {
        const TNxFormItem items[] = {{pkPanel, "Top"}, c.item};
        TNxForm form;
        EXPECT_FALSE(form.Build(items, handlers));
        EXPECT_EQ(form.Error(), c.error);
        // A refused Build keeps no panels and no components.
        EXPECT_TRUE(form.Panels().empty()) << "nothing is kept";
        EXPECT_EQ(form.ComponentCount(), 0);
    }
}

TEST_F(TFormFixture, MissingPicturesAreAllReported) {
    const TNxFormItem items[] = {
        {pkPanel, "Top", nullptr, 0, 0, 0, 0, "Back.png"},
        {pkPanel, "A", "Top", 0, 0, 0, 0, "Missing.png"},
        {pkPanel, "B", "Top", 0, 0, 0, 0, "Missing.gif"},
    };
    TNxForm form;
    ASSERT_TRUE(form.Build(items, TNxFormHandlers()));
    // LoadPictures keeps going after a failed picture. Both failures are joined with "; " in table
    // order, and Top's picture still loads.
    EXPECT_FALSE(form.LoadPictures(PanelPictureLoader(fm_)));
    EXPECT_EQ(form.Error(), "A: picture Missing.png not loaded; B: picture Missing.gif not loaded");
    EXPECT_NE(form.Find("Top")->Image(), nullptr);
}

}  // namespace
