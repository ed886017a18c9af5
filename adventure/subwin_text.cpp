// Text side of the story windows: the line layout, the typewriter pages of
// the message and novel windows, the window fold, the backlog bar and the
// choice rows.
#include <algorithm>
#include <cstring>

#include "adventure/subwin_parts.h"
#include "adventure/support_picture.h"
#include "engine/panels/text.h"
#include "engine/raster/alpha.h"
#include "engine/raster/rgb_bits.h"
#include "engine/util/sjis.h"

namespace {

// Characters that may not start a line and so may hang in the 26th column.
constexpr uint16_t kLineStartProhibited[] = {
    0x8142, 0x8141, 0x8176, 0x8178, 0x816A, 0x817A, 0x8170, 0x8149, 0x8148,  // 。、」』）】｝！？
    0x82C1, 0x82E1, 0x82E3, 0x82E5, 0x829F, 0x82A1, 0x82A3, 0x82A5, 0x82A7,  // っゃゅょぁぃぅぇぉ
};

// Joins the two bytes into one 16-bit code and looks it up in the table above.
bool MayHang(uint8_t lead, uint8_t trail) {
    const uint16_t c = uint16_t(lead << 8 | trail);
    return std::find(std::begin(kLineStartProhibited), std::end(kLineStartProhibited), c) !=
           std::end(kLineStartProhibited);
}

}  // namespace

// Only double-byte characters are placed, and single bytes are skipped. The piece stops at a lead
// byte with no partner or at a full line. The last column takes only a character from the table
// above. The result holds what fit and the column after it; the rest of the piece is dropped.
TLaidPiece LayoutPiece(std::string_view piece, int column) {
    TLaidPiece out;
    out.column = std::clamp(column, 0, kLineColumns);
    for (size_t i = 0; i < piece.size();) {
        const auto lead = uint8_t(piece[i]);
        if (!NxIsLeadByte(lead)) {
            ++i;  // single-byte characters are never shown
            continue;
        }
        if (i + 1 >= piece.size()) break;  // a lead byte without its partner
        const auto trail = uint8_t(piece[i + 1]);
        if (out.column >= kLineColumns) break;
        if (out.column == kLineColumns - 1 && !MayHang(lead, trail)) break;
        out.bytes.append(piece.substr(i, 2));
        ++out.column;
        i += 2;
    }
    return out;
}

// Turns a transparency percentage into an opacity level out of 128. For example, 25 gives 75 × 128
// / 100 = 96, 0 gives 128 and 100 gives 0.
int MessageOpacity(int mesBoxTrans) { return (100 - std::clamp(mesBoxTrans, 0, 100)) * 128 / 100; }

namespace subwin {

void DrawPicturePart(const TNxRGBPanel& panel, TNxRGBBits* dest, int x, int y, int sx, int sy, int w, int h,
                     int level) {
    TNxRGBBits* img = panel.Image();
    // There is nothing to draw for a missing destination or picture, an empty size, or zero
    // opacity. Levels above 128 are treated as full.
    if (!dest || !img || !img->Created() || level <= 0 || w <= 0 || h <= 0) return;
    level = std::min(level, 128);
    TNxAlpha* a = panel.Alpha();
    if (a && a->Created()) {
        if (level >= 128)
            dest->DrawAlphaMask(x, y, *img, sx, sy, w, h, *a);
        else
            dest->DrawDoubleAlphaMask(x, y, *img, sx, sy, w, h, *a, level);
    } else if (level >= 128) {
        dest->Draw(x, y, *img, sx, sy, w, h);
    } else {
        dest->AlphaBlend(x, y, *img, sx, sy, w, h, level);
    }
}

void RenderLine(TNxRGBText& maker, const std::string& bytes, TNxAlpha& out) {
    maker.SetText(bytes);
    // The output is cleared first so that a narrower rendered line leaves the rest of the plane
    // empty. Only the overlap of the two sizes is copied.
    out.Cls();
    if (const TNxAlpha* a = maker.Alpha(); a && a->Created())
        out.Draw(0, 0, *a, 0, 0, std::min(a->Width(), out.Width()), std::min(a->Height(), out.Height()));
}

void TLineCache::Render(const std::string& bytes, TNxAlpha& out) {
    // Each call gets a fresh stamp. A cache hit copies the stored coverage and refreshes that
    // entry's stamp.
    ++clock_;
    const size_t size = size_t(kPlaneWidth) * kRowHeight;
    for (TEntry& e : entries_)
        if (e.bytes == bytes && e.cover.size() == size) {
            e.used = clock_;
            out.PutAlpha(0, 0, e.cover.data(), kRowHeight, kPlaneWidth);
            return;
        }
    // With no renderer the plane is just cleared, and nothing is cached.
    if (!maker_) return out.Cls(), void();
    RenderLine(*maker_, bytes, out);
    ++rendered_;
    TEntry* slot = nullptr;
    // The cache grows to 40 lines. After that, the entry with the oldest stamp is overwritten.
    if (entries_.size() < kLines) {
        slot = &entries_.emplace_back();
    } else {
        slot = &*std::min_element(entries_.begin(), entries_.end(),
                                  [](const TEntry& a, const TEntry& b) { return a.used < b.used; });
    }
    slot->bytes = bytes;
    slot->used = clock_;
    slot->cover.resize(size);
    // The coverage is read back from the plane just rendered, so the next request for the same
    // bytes skips the font engine.
    out.GetAlpha(0, 0, slot->cover.data(), kRowHeight, kPlaneWidth);
}

// ---- fold ----

void TFold::Start(TSubWinState s) {
    // Turning round half way keeps the band where it is.
    n_ = state_ != swIdle && state_ != s ? TSubWinUnit::kFoldFrames - n_ : TSubWinUnit::kFoldFrames;
    // When the fold turns round midway, its count is mirrored from the five-frame total. For
    // example, a close with 2 frames left becomes an open with 3 left. Both give half × 3 / 5
    // hidden rows, so the band does not jump.
    state_ = s;
}

// Elapsed frames come off the count, clamped at zero. True is returned only from the call that
// brings it to zero.
bool TFold::Step(int elapsed) {
    if (state_ == swIdle) return false;
    n_ = std::max(0, n_ - std::max(elapsed, 0));
    if (n_ > 0) return false;
    state_ = swIdle;
    return true;
}

// Opening starts with half the height hidden at each edge, so nothing is drawn, and shrinks to
// none; closing runs the other way. For example, height 100 with 2 frames left opening hides 50 ×
// 2 / 5 = 20 rows at each edge.
int TFold::Hidden(int height) const {
    const int half = height / 2;
    if (state_ == swOpening) return half * n_ / TSubWinUnit::kFoldFrames;
    if (state_ == swClosing) return half * (TSubWinUnit::kFoldFrames - n_) / TSubWinUnit::kFoldFrames;
    return 0;
}

// The top half of the band shows the picture's top rows and the bottom half shows its bottom rows,
// so the middle is what disappears. For example, with height 100 and hidden 20, row 20 maps to 0,
// row 49 to 29, row 50 to 70 and row 79 to 99.
int FoldedSourceRow(int row, int height, int hidden) {
    const int top = hidden, bottom = height - hidden;
    if (row < top || row >= bottom) return -1;
    const int band = bottom - top, upper = band / 2;
    return row < top + upper ? row - top : height - (bottom - row);
}

// ---- text page ----

void TTextPage::Bind(TNxRGBPanel* panel, TLineCache* lines, int count) {
    panel_ = panel;
    cache_ = lines;
    // The page keeps count lines. Printing past the last one is dropped in Print.
    lines_.assign(size_t(count), std::string());
}

bool TTextPage::MakePlanes(std::string& error) {
    std::string cause;
    if (!panel_ || !CreatePanelBuffer(*panel_, true, &cause)) {
        error = (panel_ ? panel_->Name() : std::string("text panel")) + ": " + cause;
        return false;
    }
    typingPlane_ = std::make_unique<TNxAlpha>();
    if (!typingPlane_->Resize(kPlaneWidth, kRowHeight) || !typingPlane_->Create()) {
        typingPlane_.reset();
        error = panel_->Name() + ": typing plane Alloc Error";
        return false;
    }
    // The colour plane has just been created, so it is filled with the current colour. Clear then
    // wipes the coverage and resets the cursor.
    SetColour(colour_);
    Clear();
    return true;
}

void TTextPage::FreePlanes() {
    if (panel_) ReleasePanelPicture(*panel_);
    typingPlane_.reset();
    typing_ = false;
}

bool TTextPage::Print(std::string_view piece, int perCharMs, bool typed) {
    // Any piece still typing is revealed in full first, on its own line, before the cursor moves
    // on.
    if (typing_) Finish();
    if (line_ >= int(lines_.size())) return false;  // past the page: dropped
    const TLaidPiece laid = LayoutPiece(piece, column_);
    if (laid.bytes.empty()) return false;
    const int from = column_;
    lines_[size_t(line_)] += laid.bytes;
    column_ = laid.column;
    // The whole current line is rendered into the typing plane. Reveal then copies only the new
    // columns out of it into the page.
    if (cache_ && typingPlane_) cache_->Render(lines_[size_t(line_)], *typingPlane_);
    if (perCharMs > 0 && typed) {
        typing_ = true;
        counter_ = 0;
        perChar_ = perCharMs;
        from_ = shown_ = from;
        to_ = column_;
        return true;
    }
    Reveal(from, column_);
    return false;
}

void TTextPage::NewLine() {
    if (typing_) Finish();
    ++line_;
    column_ = 0;
}

void TTextPage::Clear() {
    typing_ = false;
    for (std::string& l : lines_) l.clear();
    line_ = column_ = 0;
    if (panel_ && panel_->Alpha()) {
        panel_->Alpha()->Cls();
        panel_->SetModify();
    }
}

// The counter gains 100 per elapsed unit, and one character appears for each perChar_ it holds.
// For example, with perChar_ 300 and 1 unit per call, a character appears every third call. Only
// columns not yet shown are drawn.
bool TTextPage::Frame(int elapsed, bool skip) {
    if (!typing_) return false;
    counter_ += 100 * std::max(elapsed, 0);
    const int length = to_ - from_;
    const int revealed = skip ? length : std::min(counter_ / perChar_, length);
    if (from_ + revealed > shown_) {
        Reveal(shown_, from_ + revealed);
        shown_ = from_ + revealed;
    }
    if (revealed == length) typing_ = false;
    return typing_;
}

void TTextPage::Finish() {
    if (!typing_) return;
    Reveal(shown_, to_);
    typing_ = false;
}

// Columns copy from the same x in the typing plane to the current line's row, 24 pixels apart. For
// example, columns 3 to 5 give x 60 and width 40. The copied width is clipped to the plane's right
// edge.
void TTextPage::Reveal(int from, int to) {
    if (!panel_ || !panel_->Alpha() || !typingPlane_ || to <= from) return;
    const int x = from * kColumnWidth, w = (to - from) * kColumnWidth, y = line_ * kRowPitch;
    panel_->Alpha()->Draw(x, y, *typingPlane_, x, 0, std::min(w, kPlaneWidth - x), kRowHeight);
    panel_->SetModifyRect(TNxRect{x, y, x + w, y + kRowHeight});
}

// The colour plane is one solid fill. A new colour therefore applies to the whole page, including
// text already shown.
void TTextPage::SetColour(uint32_t rgb) {
    colour_ = rgb & 0xFFFFFF;
    TNxRGBBits* img = panel_ ? panel_->Image() : nullptr;
    if (!img || !img->Created()) return;
    img->BoxFill(0, 0, img->Width() - 1, img->Height() - 1, img->TNxRGBtoPixel(colour_));
    panel_->SetModify();
}

std::string TTextPage::LineText(int line) const {
    return line >= 0 && line < int(lines_.size()) ? lines_[size_t(line)] : std::string();
}

// ---- backlog bar ----

void TBacklogBar::Bind(TNxRGBPanel* bar, TNxRGBPanel* knob, TNxRGBPanel* up, TNxRGBPanel* down) {
    bar_ = bar, knob_ = knob, up_ = up, down_ = down;
}

// Maps a position onto the knob's travel. For example, position 50 of 100 puts the knob at 161,
// and a zero maximum keeps it at the top.
int TBacklogBar::KnobY(int position, int maximum) { return maximum > 0 ? position * kTravel / maximum : 0; }

// The inverse of KnobY: y is clamped to the travel first, so 161 with a maximum of 100 gives 16100
// / 322 = 50.
int TBacklogBar::PositionAt(int y, int maximum) {
    return maximum > 0 ? std::clamp(std::clamp(y, 0, kTravel) * maximum / kTravel, 0, maximum) : 0;
}

void TBacklogBar::SetMaximum(int maximum) {
    max_ = std::max(0, maximum);
    // A new maximum always puts the knob at the bottom. Negative maximums count as zero.
    pos_ = max_;
    Place();
}

void TBacklogBar::SetPosition(int position) {
    pos_ = std::clamp(position, 0, max_);
    Place();
}

void TBacklogBar::Show(bool on) {
    shown_ = on;
    Place();
}

// The position is reported only when it actually changes.
void TBacklogBar::PressAt(int y) {
    const int p = PositionAt(y, max_);
    if (p == pos_) return;
    SetPosition(p);
    if (OnScroll) OnScroll(pos_);
}

void TBacklogBar::Step(int delta) {
    const int p = std::clamp(pos_ + delta, 0, max_);
    if (p == pos_) return;
    SetPosition(p);
    if (OnScroll) OnScroll(pos_);
}

void TBacklogBar::Place() {
    if (!bar_) return;
    // The bar and its parts show only while the bar is shown and there is something to scroll. The
    // knob is moved only when its y changes.
    const bool on = shown_ && max_ > 0;
    for (TNxRGBPanel* p : {bar_, knob_, up_, down_})
        if (p) p->SetVisible(on);
    if (knob_ && knob_->OffsetY() != KnobY(pos_, max_)) knob_->SetOffsetY(KnobY(pos_, max_));
}

// ---- choice rows ----

void TChoiceRows::Bind(TNxRGBPanel* text, TNxRGBPanel* cursor, TLineCache* lines) {
    text_ = text, cursor_ = cursor, cache_ = lines;
}

bool TChoiceRows::MakePlanes(std::string& error) {
    std::string cause;
    if (!text_ || !CreatePanelBuffer(*text_, true, &cause)) {
        error = "SelText: " + cause;
        return false;
    }
    TNxRGBBits* img = text_->Image();
    // The colour plane is filled white, so every choice row is drawn in white through its
    // coverage.
    img->BoxFill(0, 0, img->Width() - 1, img->Height() - 1, img->TNxRGBtoPixel(0xFFFFFF));
    row_ = std::make_unique<TNxAlpha>();
    if (!row_->Resize(kPlaneWidth, kRowHeight) || !row_->Create()) {
        row_.reset();
        error = "SelText: Alloc Error";
        return false;
    }
    Clear();
    return true;
}

// Characters are whole or left out. For example, 51 single bytes followed by a double-byte
// character give 51 bytes. A lead byte at the very end of the text is also dropped.
std::string TChoiceRows::Cut(std::string_view text) {
    constexpr size_t kMax = 52;
    size_t n = 0;
    while (n < text.size() && n < kMax) {
        const size_t step = NxIsLeadByte(uint8_t(text[n])) ? 2 : 1;
        if (n + step > kMax || n + step > text.size()) break;
        n += step;
    }
    return std::string(text.substr(0, n));
}

void TChoiceRows::Clear() {
    for (std::string& t : texts_) t.clear();
    if (text_ && text_->Alpha()) {
        text_->Alpha()->Cls();
        text_->SetModify();
    }
    Select(0);
}

// The cut text is stored even without planes. When planes exist, the row's full 520-pixel width is
// redrawn at index × 24.
void TChoiceRows::Set(int index, std::string_view text) {
    if (index < 0 || index >= TSubWinUnit::kChoices) return;
    texts_[size_t(index)] = Cut(text);
    if (!text_ || !text_->Alpha() || !row_ || !cache_) return;
    cache_->Render(texts_[size_t(index)], *row_);
    const int y = index * kRowPitch;
    text_->Alpha()->Draw(0, y, *row_, 0, 0, kPlaneWidth, kRowHeight);
    text_->SetModifyRect(TNxRect{0, y, kPlaneWidth, y + kRowHeight});
}

// Row 0 always counts as present, even when empty, so there is always a row to select.
bool TChoiceRows::Present(int index) const {
    if (index == 0) return true;
    return index > 0 && index < TSubWinUnit::kChoices && !texts_[size_t(index)].empty();
}

// Up skips empty rows, and Down below does the same. With no present row that way, the selection
// stays.
void TChoiceRows::Up() {
    for (int i = selected_ - 1; i >= 0; --i)
        if (Present(i)) return Select(i);
}

void TChoiceRows::Down() {
    for (int i = selected_ + 1; i < TSubWinUnit::kChoices; ++i)
        if (Present(i)) return Select(i);
}

void TChoiceRows::Select(int index) {
    selected_ = std::clamp(index, 0, TSubWinUnit::kChoices - 1);
    // The cursor sits 14 pixels below the row's top, so row 2 puts it at 62.
    if (cursor_) cursor_->SetOffsetY(kRowPitch * selected_ + 14);
}

int TChoiceRows::RowAt(int y) {
    if (y < 0 || y >= kRowPitch * TSubWinUnit::kChoices) return -1;
    // The four gap rows between choices fall outside every row. For example, y = 50 is in row 2,
    // but y = 45 (45 % 24 = 21) gives −1.
    return y % kRowPitch < kRowHeight ? y / kRowPitch : -1;
}

}  // namespace subwin
