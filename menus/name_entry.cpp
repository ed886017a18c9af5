/*
 * Runs the name entry screen for a ranking: a grid of letter keys plus space, backspace and end, a
 * moving selection frame, a name panel drawn with glyphs from an alphabet picture, and the score.
 * Mouse moves, clicks, arrow keys and typed characters all end in FrameOn, WarpTo, AddChar,
 * BackSpace or End. FName, FHover and FFrame hold the state between these calls, and the name
 * panel is redrawn from ShownName after each change. Keyboard moves warp the pointer onto the key
 * so that mouse and keyboard stay in agreement. Load must succeed before OfferScore, which clears
 * the name for a new entry.
 */
#include "menus/name_entry.h"

#include <array>

#include "adventure/support_picture.h"
#include "engine/panels/button.h"
#include "engine/panels/num.h"
#include "engine/raster/alpha.h"
#include "engine/raster/rgb_bits.h"
#include "platform/input_map.h"

namespace {

constexpr const char* kSndKey = "SysSEClick04.adp";
constexpr const char* kSndEnd = "SysSEClick05.adp";
constexpr const char* kAlphabetFile = "NameAlphabet.png";
// Grid origin and key size in pixels; the form places key k at column k % 8 and row k / 8.
constexpr int kGridX = 200, kGridY = 69, kKeySize = 50;

// The special keys have fixed names, and the others are Btn followed by their index. Bindings
// finds the buttons through the same names.
std::string KeyName(int key) {
    if (key == TNameEntryMenu::kKeySpace) return "BtnSpc";
    if (key == TNameEntryMenu::kKeyBackSpace) return "BtnBackSpace";
    if (key == TNameEntryMenu::kKeyEnd) return "BtnEnd";
    return "Btn" + std::to_string(key);
}

// The form: the keys are made in a loop, so the rows live in a table built
// once with names that outlive it.
struct TNameForm {
    // The strings live here because the rows hold their c_str pointers; they stay valid as long as
    // the static form built once by Form.
    std::array<std::string, TNameEntryMenu::kKeys> names;
    std::array<std::string, TNameEntryMenu::kKeys> settings;
    std::vector<TNxFormItem> rows;

    TNameForm() {
        rows.push_back({pkPanel, "NameEntryPanel", nullptr, 0, 0, 640, 480, "NameBack.bmp", "KeyControl",
                        "OnShow=NameEntryPanelShow OnKeyDown=NameEntryPanelKeyDown "
                        "OnKeyPress=NameEntryPanelKeyPress"});
        for (int k = 0; k < TNameEntryMenu::kKeys; ++k) {
            names[k] = KeyName(k);
            settings[k] = "Tag=" + std::to_string(k) + " MaskMode=3";
            const char* handlers = "OnClick=Btn0Click OnMouseMove=Btn0MouseMove";
            if (k == TNameEntryMenu::kKeyBackSpace)
                handlers =
                    "OnClick=BtnBackSpaceClick OnMouseMove=BtnBackSpaceMouseMove "
                    "OnMouseEnter=BtnBackSpaceMouseEnter";
            else if (k == TNameEntryMenu::kKeyEnd)
                handlers = "OnClick=BtnEndClick OnMouseMove=BtnEndMouseMove OnMouseEnter=BtnEndMouseEnter";
            // Example: key 10 is at x 200 + 50*2 = 300 and y 69 + 50*1 = 119.
            rows.push_back({pkButton, names[k].c_str(), "NameEntryPanel", kGridX + kKeySize * (k % 8),
                            kGridY + kKeySize * (k / 8), kKeySize, kKeySize, nullptr, settings[k].c_str(), handlers});
        }
        // The frame starts over key 0, and FrameOn moves it.
        rows.push_back({pkButton, "BtnSelFrame", "NameEntryPanel", kGridX, kGridY, kKeySize, kKeySize, "NameFrame.png",
                        "PatNormal=3 PatFocus=1 AnimeWait=4 MouseControl=0"});
        rows.push_back(
            {pkPanel, "PanelName0", "NameEntryPanel", 479, 406, 4 * kGlyphW, kGlyphH, nullptr, "MouseControl=0"});
        rows.push_back({pkNum, "NumScore", "NameEntryPanel", 144, 406, 153, 34, nullptr, "Column=9 MouseControl=0"});
        rows.push_back({pkButton, "BtnAnime", "NameEntryPanel", 451, 406, 0, 0, "NameHane.png",
                        "PatNormal=2 AnimeWait=4 MouseControl=0"});
    }
};

// A function-local static, built on first use; the constructor, Bindings and NameEntryForm all
// read the same rows.
const TNameForm& Form() {
    static const TNameForm form;
    return form;
}

}  // namespace

std::span<const TNxFormItem> NameEntryForm() { return Form().rows; }

// Keys below the alphabet's size give its letters and kKeySpace a space; any other key, such as
// backspace or end, gives NUL.
char TNameEntryMenu::KeyChar(int key) {
    if (key >= 0 && key < int(kRankingAlphabet.size())) return kRankingAlphabet[key];
    return key == kKeySpace ? ' ' : '\0';
}

// Lowercase folds to uppercase, and space maps to the space key. '*' and '+' give -1, so they
// cannot be typed; everything else is looked up by RankingGlyph.
int TNameEntryMenu::KeyOfTyped(char c) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c == ' ') return kKeySpace;
    if (c == '*' || c == '+') return -1;  // only clicked
    return RankingGlyph(c);
}

TNameEntryMenu::TNameEntryMenu(const TScreenContext& context)
    : TFormScreen("NameEntryMenu", Form().rows), FServices(context.services) {}

TNameEntryMenu::~TNameEntryMenu() { Release(); }

TNxFormHandlers TNameEntryMenu::Handlers() {
    TNxFormHandlers h;
    h.Add("Btn0Click", NxMethod(this, &TNameEntryMenu::Btn0Click))
        .Add("BtnBackSpaceClick", NxMethod(this, &TNameEntryMenu::BtnBackSpaceClick))
        .Add("BtnEndClick", NxMethod(this, &TNameEntryMenu::BtnEndClick))
        .Add("Btn0MouseMove", NxMethod(this, &TNameEntryMenu::Btn0MouseMove))
        .Add("BtnBackSpaceMouseMove", NxMethod(this, &TNameEntryMenu::BtnControlMouseMove))
        .Add("BtnEndMouseMove", NxMethod(this, &TNameEntryMenu::BtnControlMouseMove))
        .Add("BtnBackSpaceMouseEnter", NxMethod(this, &TNameEntryMenu::BtnControlMouseEnter))
        .Add("BtnEndMouseEnter", NxMethod(this, &TNameEntryMenu::BtnControlMouseEnter))
        .Add("NameEntryPanelShow", NxMethod(this, &TNameEntryMenu::NameEntryPanelShow))
        .Add("NameEntryPanelKeyDown", NxMethod(this, &TNameEntryMenu::NameEntryPanelKeyDown))
        .Add("NameEntryPanelKeyPress", NxMethod(this, &TNameEntryMenu::NameEntryPanelKeyPress));
    return h;
}

std::vector<TFormBinding> TNameEntryMenu::Bindings() {
    std::vector<TFormBinding> b{{"BtnSelFrame", FSelFrame}, {"PanelName0", FPanelName}, {"NumScore", FNumScore}};
    for (int k = 0; k < kKeys; ++k) b.emplace_back(Form().names[k].c_str(), FKeys[k]);
    return b;
}

bool TNameEntryMenu::Load(const TNoArgs&) {
    Release();
    TFileMan* data = FServices.DataFiles();
    if (!LoadForm(data, FLoadError)) return false;
    // The alphabet is loaded only when there is a data file source. On a failure FLoadError names
    // the item, and everything loaded so far is released.
    if (data) {
        std::string cause;
        if (!FGlyphs.Load(kAlphabetFile, *data, &cause)) {
            FLoadError = std::string("NameEntryMenu: ") + kAlphabetFile + ": " + cause;
            Release();
            return false;
        }
    }
    std::string cause;
    if (!CreatePanelBuffer(*FPanelName, true, &cause)) {
        FLoadError = "NameEntryMenu: PanelName0: " + cause;
        Release();
        return false;
    }
    // Digits cut from the alphabet replace the number's picture and are drawn through their alpha;
    // if cutting fails, the number keeps its own setup.
    if (FGlyphs.CutDigits(FDigits, FDigitsAlpha)) {
        FNumScore->SetImage(FDigits.get());
        FNumScore->SetAlpha(FDigitsAlpha.get());
        FNumScore->SetMaskMode(mmAlpha);
    }
    FName.clear();
    FHover = -1;
    FFrame = 0;
    return true;
}

void TNameEntryMenu::Release() {
    ReleaseForm();
    FGlyphs.Clear();
    FDigits.reset();
    FDigitsAlpha.reset();
}

bool TNameEntryMenu::OfferScore(int32_t score) {
    if (!FormLoaded()) return false;
    FNumScore->SetNumber(score);
    FName.clear();
    FHover = -1;
    Redraw();
    return true;
}

std::string TNameEntryMenu::ShownName() const {
    std::string s = FName;
    // While the name has room, the hovered character key is shown as a preview after the typed
    // letters, e.g. typed AB with the pointer on C shows ABC. A hover on backspace or end adds
    // nothing.
    if (int(s.size()) < kRankingNameLength && FHover >= 0 && FHover <= kKeySpace) s += KeyChar(FHover);
    return s;
}

void TNameEntryMenu::Redraw() {
    if (FPanelName) FGlyphs.Draw(*FPanelName, ShownName());
}

void TNameEntryMenu::FrameOn(int key) {
    // Keys out of range are ignored, so FFrame always names a grid key.
    if (key < 0 || key >= kKeys) return;
    FFrame = key;
    if (!FSelFrame) return;
    FSelFrame->SetOffsetX(kGridX + kKeySize * (key % kColumns));
    FSelFrame->SetOffsetY(kGridY + kKeySize * (key / kColumns));
}

void TNameEntryMenu::WarpTo(int key) {
    if (key < 0 || key >= kKeys || !FKeys[key]) return;
    // The pointer's move gives the key the hover as the mouse would; the
    // menu does the same at once so that the state does not wait for it.
    FHover = key <= kKeySpace ? key : -1;
    FrameOn(key);
    // A point 8 pixels inside the key's top-left corner, turned into screen coordinates for the
    // pointer warp.
    int x = 8, y = 8;
    FKeys[key]->ClientToScreen(x, y);
    FServices.WarpPointer(x, y);
    Redraw();
}

void TNameEntryMenu::AddChar(int key, bool warpWhenFull) {
    // The click sound plays even when the name is already full and nothing is added.
    FServices.PlaySystemSound(kSndKey);
    if (int(FName.size()) >= kRankingNameLength) return;
    FName += KeyChar(key);
    Redraw();
    // A click that fills the name sends the pointer to the end key. Typed input passes false and
    // warps by itself.
    if (warpWhenFull && int(FName.size()) == kRankingNameLength) WarpTo(kKeyEnd);
}

void TNameEntryMenu::BackSpace() {
    FServices.PlaySystemSound(kSndKey);
    if (!FName.empty()) FName.pop_back();
    Redraw();
}

void TNameEntryMenu::End() {
    FServices.PlaySystemSound(kSndEnd);
    FServices.Post(0);
}

void TNameEntryMenu::Press(int key) {
    if (key == kKeyBackSpace)
        BackSpace();
    else if (key == kKeyEnd)
        End();
    else if (key >= 0 && key <= kKeySpace)
        AddChar(key);
}

// Tags past kKeySpace become -1, which Press ignores.
void TNameEntryMenu::Btn0Click(TNxRGBPanel* s) { Press(s->Tag() <= kKeySpace ? s->Tag() : -1); }

void TNameEntryMenu::BtnBackSpaceClick(TNxRGBPanel*) { BackSpace(); }

void TNameEntryMenu::BtnEndClick(TNxRGBPanel*) { End(); }

void TNameEntryMenu::Btn0MouseMove(TNxRGBPanel* s, TShiftState, int, int) {
    const int key = s->Tag();
    // Only character keys take the hover; backspace and end go through BtnControlMouseEnter.
    if (key < 0 || key > kKeySpace) return;
    FrameOn(key);
    // The redraw is skipped while the pointer stays on the same key.
    if (FHover == key) return;
    FHover = key;
    Redraw();
}

void TNameEntryMenu::BtnControlMouseMove(TNxRGBPanel* s, TShiftState, int, int) { BtnControlMouseEnter(s); }

// Backspace or end takes the frame but clears the hover, so the preview disappears. Nothing is
// redrawn when no key was hovered.
void TNameEntryMenu::BtnControlMouseEnter(TNxRGBPanel* s) {
    FrameOn(s->Tag());
    if (FHover < 0) return;
    FHover = -1;
    Redraw();
}

// Each time the panel shows, the pointer, hover and frame start on the first key.
void TNameEntryMenu::NameEntryPanelShow(TNxRGBPanel*) { WarpTo(0); }

void TNameEntryMenu::NameEntryPanelKeyDown(TNxRGBPanel*, uint16_t& key, TShiftState) {
    // Arrows wrap within the grid: Left from column 0 goes to the last column, and Up from row 0
    // goes to the last row.
    int col = FFrame % kColumns, row = FFrame / kColumns;
    switch (key) {
    case vkLeft: col = (col + kColumns - 1) % kColumns; break;
    case vkRight: col = (col + 1) % kColumns; break;
    case vkUp: row = (row + kRows - 1) % kRows; break;
    case vkDown: row = (row + 1) % kRows; break;
    case vkBack: BackSpace(); return;
    // Enter presses the key under the frame, which may be backspace or end.
    case vkReturn: Press(FFrame); return;
    default: return;
    }
    WarpTo(col + kColumns * row);
}

void TNameEntryMenu::NameEntryPanelKeyPress(TNxRGBPanel*, char& key) {
    // Every accepted character, even one refused because the name is full, sends the pointer to
    // the end key.
    const int k = KeyOfTyped(key);
    if (k < 0) return;
    AddChar(k, false);
    WarpTo(kKeyEnd);
}
