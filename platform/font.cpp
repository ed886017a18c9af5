/*
 * Measures and draws Shift-JIS text with FreeType faces found through fontconfig. A TNxFont
 * resolves its face name once, at construction, through the alias table and fontconfig (results
 * cached per lowercased name and pitch), then derives its em size, ascent, cell height and
 * underline and strike-out metrics, and keeps its own cache of glyph coverage bitmaps. TextExtent
 * and TextOut convert the text to code points and hold one process-wide mutex while they use
 * FreeType and the cache. TextOut blends coverage into 1-, 3- or 4-byte surfaces and then draws
 * the bars. With no usable face, text is measured in em-based cells and nothing is drawn.
 */
#include "platform/font.h"

#include "engine/util/log.h"
#include "platform/sjis_text.h"

#include <algorithm>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

namespace {

// Largest em height served; beyond it glyph bitmaps get needlessly large.
constexpr int kMaxEm = 512;
// Glyph cache budget per font; the cache starts over when it is exceeded.
constexpr size_t kCacheBudget = 8u << 20;

// One lock for FreeType, fontconfig and every font's glyph cache.
std::mutex& Lock() {
    // A function-local static, so the mutex exists before any font is built, whatever the order of
    // static initialization.
    static std::mutex m;
    return m;
}

FT_Library g_library = nullptr;
bool g_libraryFailed = false;

// Called only with Lock() held (from the constructor), which keeps the lazy set-up single; a
// failed init is remembered and not retried.
FT_Library Library() {
    if (!g_library && !g_libraryFailed) {
        if (FT_Init_FreeType(&g_library) != 0) {
            g_library = nullptr;
            g_libraryFailed = true;
        }
    }
    return g_library;
}

// Logs once per process rather than once per font; callers hold Lock(), which guards the flag.
void ReportNoFace() {
    static bool reported = false;
    if (reported) return;
    reported = true;
    NxLog(
        "text: no Japanese font face is installed (expected IPAGothic / IPAPGothic from "
        "fonts-ipafont-gothic); text will not be drawn");
}

// Lowercases ASCII only, so bytes of multibyte sequences pass unchanged; used to compare face
// names without regard to case.
std::string Lower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// Face names as written by the game (Shift-JIS) and the family serving them.
struct Alias {
    const char* name;
    const char* family;
};
// Resolve converts each name to UTF-8, lowercases it and compares it with the lowercased request;
// the last matching entry wins.
const Alias kAliases[] = {
    {kNxFaceMsGothic, "IPAGothic"},
    {"\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e", "IPAPGothic"},      // "ＭＳ Ｐゴシック"
    {"MS Gothic", "IPAGothic"},
    {"MS PGothic", "IPAPGothic"},
    {"MS UI Gothic", "IPAPGothic"},
    {"Default", "IPAPGothic"},
};

// A name that already checks as UTF-8 is kept as it is; anything else is taken as Shift-JIS.
std::string ToUtf8Name(std::string_view name) {
    return NxIsValidUtf8(name) ? std::string(name) : NxSjisToUtf8(name);
}

// Where a resolved face lives: the font file, the face index within it (a collection file holds
// several), and the family fontconfig reported.
struct FaceRef {
    std::string file;
    int index = 0;
    std::string family;
};

// Both code points must be present, so a face covering only one of the two scripts, or neither, is
// refused.
bool HasJapanese(FcPattern* p) {
    FcCharSet* cs = nullptr;
    if (FcPatternGetCharSet(p, FC_CHARSET, 0, &cs) != FcResultMatch || !cs) return false;
    return FcCharSetHasChar(cs, 0x3042) && FcCharSetHasChar(cs, 0x6F22);  // hiragana a, a kanji
}

// Checks every family name fontconfig lists for the match (index 0, 1, ...), since a face may
// carry several.
bool HasFamily(FcPattern* p, const std::string& family) {
    const std::string want = Lower(family);
    FcChar8* fam = nullptr;
    for (int i = 0; FcPatternGetString(p, FC_FAMILY, i, &fam) == FcResultMatch; ++i)
        if (fam && Lower(reinterpret_cast<const char*>(fam)) == want) return true;
    return false;
}

// Asks fontconfig for a family; accepts the match only when it can show
// Japanese text and, with exact set, only when it is that family (rather
// than whatever fontconfig offers in its place).
bool Lookup(const std::string& family, TNxFontPitch pitch, bool exact, FaceRef& out) {
    // Initialized once; if FcInit fails, every lookup fails and fonts end up with no face.
    static bool fcOk = FcInit() == FcTrue;
    if (!fcOk) return false;
    FcPattern* pat = FcPatternCreate();
    if (!pat) return false;
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    // Only a fixed pitch adds a constraint; other pitches leave spacing to fontconfig.
    if (pitch == fpFixed) FcPatternAddInteger(pat, FC_SPACING, FC_MONO);
    // Configuration and default substitutions must run before FcFontMatch so the pattern carries
    // the configured rules and defaults.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pat, &res);
    FcPatternDestroy(pat);
    if (!match) return false;
    bool ok = false;
    FcChar8* file = nullptr;
    // out is written only when every test passes; it keeps its prior index and family when
    // fontconfig gives none.
    if (HasJapanese(match) && (!exact || HasFamily(match, family)) && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
        out.file = reinterpret_cast<const char*>(file);
        int index = 0;
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) out.index = index;
        FcChar8* fam = nullptr;
        if (FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch && fam)
            out.family = reinterpret_cast<const char*>(fam);
        ok = true;
    }
    FcPatternDestroy(match);
    return ok;
}

// Resolves a face name (already UTF-8) and pitch; results are remembered.
bool Resolve(const std::string& utf8Name, TNxFontPitch pitch, FaceRef& out) {
    // Keyed by lowercased UTF-8 name and pitch; failures are stored too, so a missing font is
    // looked up only once. Both callers hold Lock().
    static std::map<std::pair<std::string, int>, std::pair<bool, FaceRef>> cache;
    auto key = std::make_pair(Lower(utf8Name), static_cast<int>(pitch));
    if (auto it = cache.find(key); it != cache.end()) {
        out = it->second.second;
        return it->second.first;
    }
    std::string family;
    for (const Alias& a : kAliases)
        if (Lower(ToUtf8Name(a.name)) == key.first) family = a.family;
    bool known = !family.empty();
    if (!known) family = utf8Name;
    bool ok = false;
    // Aliased names are looked up at the default pitch, unknown names at the requested one; for
    // example "MS Gothic" with fpFixed looks up IPAGothic with fpDefault.
    if (!family.empty()) ok = Lookup(family, known ? fpDefault : pitch, true, out);
    // Fallbacks in order: the IPA family for the pitch, then fontconfig's generic monospace or
    // sans-serif with exact off, taking whatever face able to show Japanese it offers.
    if (!ok) ok = Lookup(pitch == fpFixed ? "IPAGothic" : "IPAPGothic", fpDefault, true, out);
    if (!ok) ok = Lookup(pitch == fpFixed ? "monospace" : "sans-serif", pitch, false, out);
    // On total failure the cache holds an empty FaceRef, so later hits hand back nothing too.
    if (!ok) out = FaceRef{};
    cache[key] = {ok, out};
    return ok;
}

// A cached glyph: bitmap offsets and size in pixels, a whole-pixel advance, and coverage stored
// row after row with no padding.
struct Glyph {
    int left = 0;  // from the pen position
    int top = 0;   // above the baseline
    int width = 0;
    int rows = 0;
    int advance = 0;
    std::vector<uint8_t> coverage;  // width * rows, 0..255
};

// Copies a FreeType bitmap into 8-bit coverage.
void ToCoverage(const FT_Bitmap& bm, Glyph& g) {
    g.width = static_cast<int>(bm.width);
    g.rows = static_cast<int>(bm.rows);
    g.coverage.assign(static_cast<size_t>(g.width) * g.rows, 0);
    if (g.width == 0 || g.rows == 0 || !bm.buffer) return;
    const int pitch = bm.pitch;
    const int absPitch = pitch < 0 ? -pitch : pitch;
    for (int r = 0; r < g.rows; ++r) {
        // With a negative pitch, rows are read from the end of the buffer backwards (coverage row
        // r takes buffer row rows-1-r), so coverage always runs top-down; pixel modes other than
        // mono and gray leave it zero.
        const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(pitch < 0 ? g.rows - 1 - r : r) * absPitch;
        uint8_t* out = g.coverage.data() + static_cast<size_t>(r) * g.width;
        if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
            // One bit per pixel, most significant first: column 10 is bit 0x20 of byte 1.
            for (int c = 0; c < g.width; ++c) out[c] = (row[c >> 3] & (0x80 >> (c & 7))) ? 255 : 0;
        } else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
            // num_grays counts levels including 0, so the top value is num_grays-1; with 256 grays
            // a value of 255 gives 255*255/255 = 255. A count of 0 or 1 falls back to 255.
            const int levels = bm.num_grays > 1 ? bm.num_grays - 1 : 255;
            for (int c = 0; c < g.width; ++c) out[c] = static_cast<uint8_t>(std::min(255, row[c] * 255 / levels));
        }
    }
}

// Moves d toward s by c/255 with rounding: c = 0 keeps d, c = 255 gives s; d = 0, s = 255, c = 128
// gives (32640+127)/255 = 128.
inline uint8_t Blend(uint8_t d, uint8_t s, unsigned c) {
    return static_cast<uint8_t>((d * (255u - c) + s * c + 127u) / 255u);
}

}  // namespace

// The glyph cache is used only under Lock(); cacheBytes is an estimate of its memory, compared
// against kCacheBudget.
struct TNxFont::Impl {
    FT_Face face = nullptr;
    std::string family;
    bool mono = false;
    bool bold = false;
    bool italic = false;
    std::unordered_map<char32_t, Glyph> cache;
    size_t cacheBytes = 0;
    int underlinePos = 0;  // top row, below the baseline (pixels, downwards positive)
    int underlineSize = 1;
    int strikePos = 0;     // top row, above the baseline (pixels, upwards positive)
    int strikeSize = 1;

    // Returns a reference into the cache; it stays valid until a later Get clears the cache, so
    // callers finish with each glyph before fetching the next. em matters only without a face;
    // with one, the size was set by FT_Set_Pixel_Sizes.
    const Glyph& Get(char32_t cp, int em) {
        if (auto it = cache.find(cp); it != cache.end()) return it->second;
        // The budget is checked before inserting, so the cache can end slightly over it; clearing
        // drops every glyph at once instead of evicting single ones.
        if (cacheBytes > kCacheBudget) {
            cache.clear();
            cacheBytes = 0;
        }
        Glyph g;
        if (!face) {
            // No face: cells only (half width for the single-byte range).
            g.advance = (cp < 0x80 || (cp >= 0xFF61 && cp <= 0xFF9F)) ? em / 2 : em;
        } else {
            FT_UInt idx = FT_Get_Char_Index(face, cp);
            // Mono loads may use embedded bitmaps; anti-aliased loads skip them, so outlines get
            // rendered.
            FT_Int32 flags = mono ? FT_LOAD_TARGET_MONO : (FT_LOAD_TARGET_NORMAL | FT_LOAD_NO_BITMAP);
            if (FT_Load_Glyph(face, idx, flags) == 0) {
                FT_GlyphSlot slot = face->glyph;
                // Emboldening and slanting act on the loaded slot before rendering; slanting needs
                // an outline, so an embedded bitmap stays upright.
                if (bold) FT_GlyphSlot_Embolden(slot);
                if (italic && slot->format == FT_GLYPH_FORMAT_OUTLINE) FT_GlyphSlot_Oblique(slot);
                // An embedded bitmap needs no rendering. If rendering fails, the glyph keeps its
                // advance but has no coverage: it takes space and draws nothing.
                bool rendered = slot->format == FT_GLYPH_FORMAT_BITMAP ||
                                FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) == 0;
                // advance.x is 26.6 fixed point: adding 32 and shifting by 6 rounds to whole
                // pixels, so 390 (about 6.09 px) gives 6.
                g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
                if (rendered) {
                    g.left = slot->bitmap_left;
                    g.top = slot->bitmap_top;
                    ToCoverage(slot->bitmap, g);
                    if (mono)
                        for (uint8_t& v : g.coverage) v = v >= 128 ? 255 : 0;
                }
            }
        }
        // A rough memory charge: the struct, its coverage bytes and a fixed 32 bytes per entry.
        cacheBytes += sizeof(Glyph) + g.coverage.size() + 32;
        return cache.emplace(cp, std::move(g)).first->second;
    }
};

TNxFont::TNxFont(const TNxLogFont& lf) : lf_(lf), impl_(std::make_unique<Impl>()) {
    std::lock_guard<std::mutex> lock(Lock());
    // Weight 600 and up counts as bold, so 700 from NxFontDescToLogFont is bold and 400 is not.
    impl_->mono = lf.Quality == fqNonAntialiased;
    impl_->bold = lf.Weight >= 600;
    impl_->italic = lf.Italic;

    // Character height from the description; a positive height is a cell
    // height and is turned into an em height once the face is known.
    int64_t h = lf.Height;
    // Negative is an em height and zero defaults to 12; either sign is capped at kMaxEm. For
    // example -16 gives 16, 20 gives 20 for now, 0 gives 12 and -1000 gives 512.
    em_ = h < 0 ? static_cast<int>(std::min<int64_t>(-h, kMaxEm)) : (h == 0 ? 12 : static_cast<int>(std::min<int64_t>(h, kMaxEm)));
    em_ = std::max(em_, 1);

    FaceRef ref;
    // An empty face name resolves as the alias "Default".
    std::string name = lf.FaceName.empty() ? std::string("Default") : ToUtf8Name(lf.FaceName);
    FT_Library lib = Library();
    if (lib && Resolve(name, lf.Pitch, ref)) {
        FT_Face face = nullptr;
        if (FT_New_Face(lib, ref.file.c_str(), ref.index, &face) == 0) {
            impl_->face = face;
            impl_->family = ref.family;
        }
    }
    // Without a face, ascent is 7/8 of the em rounded (em 12 gives (84+4)/8 = 11), the cell is one
    // em tall and the bar metrics keep their defaults.
    if (!impl_->face) {
        ReportNoFace();
        ascent_ = (em_ * 7 + 4) / 8;
        cellHeight_ = em_;
        return;
    }

    FT_Face face = impl_->face;
    // A face reporting no units per em is measured as if it had 2048.
    const int upem = face->units_per_EM > 0 ? face->units_per_EM : 2048;
    int asc = face->ascender;
    int desc = face->descender < 0 ? -face->descender : face->descender;
    // Missing vertical metrics fall back to a 7/8 ascent and 1/8 descent of the em square.
    if (asc <= 0 || asc + desc <= 0) {
        asc = upem * 7 / 8;
        desc = upem - asc;
    }
    // A positive height above kMaxEm takes the other branch and measures from the capped em. With
    // upem 1000, ascender 880, descender 120 and h 20: em = (20000+500)/1000 = 20 and ascent =
    // (17600+500)/1000 = 18.
    if (h > 0 && h <= kMaxEm) {
        // Cell height given: scale the em so that ascent + descent fill it.
        cellHeight_ = static_cast<int>(h);
        em_ = std::max(1, static_cast<int>((h * upem + (asc + desc) / 2) / (asc + desc)));
        ascent_ = static_cast<int>((h * asc + (asc + desc) / 2) / (asc + desc));
    } else {
        // Cell and ascent scale from the em; em 16 with the same face gives cell 16 and ascent
        // (14080+500)/1000 = 14.
        cellHeight_ = std::max(1, static_cast<int>((int64_t(asc + desc) * em_ + upem / 2) / upem));
        ascent_ = static_cast<int>((int64_t(asc) * em_ + upem / 2) / upem);
    }
    // Keeps the baseline inside the cell even when rounding or odd metrics put the ascent outside
    // it.
    ascent_ = std::clamp(ascent_, 0, cellHeight_);
    // Glyphs are rendered at em_ pixels; Get relies on this rather than on its em argument.
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em_));

    // Converts font units to pixels, rounding half away from zero.
    auto scale = [&](int units) { return static_cast<int>((int64_t(units) * em_ + (units < 0 ? -upem / 2 : upem / 2)) / upem); };
    int ulThick = face->underline_thickness > 0 ? face->underline_thickness : upem / 20;
    impl_->underlineSize = std::max(1, scale(ulThick));
    // underline_position is negative below the baseline, so its negation gives pixels downwards;
    // subtracting half the thickness turns the stem's centre into its top row, kept at least 1 row
    // below the baseline.
    impl_->underlinePos = std::max(1, -scale(face->underline_position) - impl_->underlineSize / 2);
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // Strike-out metrics come from the OS/2 table when present; otherwise the bar takes the
    // underline thickness at 3/10 of the em above the baseline.
    if (os2 && os2->yStrikeoutSize > 0) {
        impl_->strikeSize = std::max(1, scale(os2->yStrikeoutSize));
        impl_->strikePos = scale(os2->yStrikeoutPosition);
    } else {
        impl_->strikeSize = impl_->underlineSize;
        impl_->strikePos = scale(upem * 3 / 10);
    }
}

// Freed under the lock because FT_Done_Face works on the FreeType library that every font shares.
TNxFont::~TNxFont() {
    std::lock_guard<std::mutex> lock(Lock());
    if (impl_->face) FT_Done_Face(impl_->face);
    impl_->cache.clear();
}

bool TNxFont::IsUsable() const { return impl_->face != nullptr; }

std::string TNxFont::FaceName() const { return impl_->family; }

// The width is the sum of the glyph advances, kept in 64 bits and clamped to int; the height is
// always the cell height, also for empty text.
TNxTextExtent TNxFont::TextExtent(std::string_view sjis) {
    std::u32string text = NxSjisToUtf32(sjis);
    std::lock_guard<std::mutex> lock(Lock());
    int64_t w = 0;
    for (char32_t cp : text) w += impl_->Get(cp, em_).advance;
    return {static_cast<int>(std::clamp<int64_t>(w, INT32_MIN, INT32_MAX)), cellHeight_};
}

bool TNxFont::TextOut(const TNxTextSurface& dst, int x, int y, std::string_view sjis, uint32_t color) {
    // Refuses unusable surfaces; the stride may be negative for bottom-up images, but it must
    // cover a whole row.
    if (!dst.Bits || dst.Width <= 0 || dst.Height <= 0) return false;
    if (dst.BytesPerPixel != 1 && dst.BytesPerPixel != 3 && dst.BytesPerPixel != 4) return false;
    const std::ptrdiff_t absStride = dst.Stride < 0 ? -dst.Stride : dst.Stride;
    if (absStride < static_cast<std::ptrdiff_t>(dst.Width) * dst.BytesPerPixel) return false;

    std::u32string text = NxSjisToUtf32(sjis);
    std::lock_guard<std::mutex> lock(Lock());
    // A font without a face still reports success.
    if (!impl_->face) return true;  // nothing to draw, not an error

    // color is read as 0x00RRGGBB and written in B, G, R byte order on 3- and 4-byte surfaces; a
    // fourth byte is left untouched.
    const uint8_t cb = static_cast<uint8_t>(color), cg = static_cast<uint8_t>(color >> 8),
                  cr = static_cast<uint8_t>(color >> 16);
    const int bpp = dst.BytesPerPixel;
    const bool mono = impl_->mono;
    // On 1-byte surfaces coverage acts as a mask that keeps the maximum; colour surfaces get the
    // colour outright at full coverage or in mono mode, and a blend otherwise.
    auto plot = [&](int px, int py, unsigned cov) {
        uint8_t* p = dst.Bits + static_cast<std::ptrdiff_t>(py) * dst.Stride + static_cast<std::ptrdiff_t>(px) * bpp;
        if (bpp == 1) {
            if (cov > *p) *p = static_cast<uint8_t>(cov);
        } else if (mono || cov == 255) {
            p[0] = cb;
            p[1] = cg;
            p[2] = cr;
        } else {
            p[0] = Blend(p[0], cb, cov);
            p[1] = Blend(p[1], cg, cov);
            p[2] = Blend(p[2], cr, cov);
        }
    };

    const int64_t baseline = int64_t(y) + ascent_;
    int64_t pen = x;
    for (char32_t cp : text) {
        // Once the pen is more than 4 em past the right edge it stops advancing; the bars then
        // still reach the right edge, since they are clipped to the surface.
        if (pen > int64_t(dst.Width) + 4 * em_) break;  // everything further is off the right edge
        const Glyph& g = impl_->Get(cp, em_);
        const int64_t gx = pen + g.left, gy = baseline - g.top;
        pen += g.advance;
        // Glyphs with no coverage still move the pen; glyphs wholly outside the surface are
        // skipped.
        if (g.coverage.empty() || gx >= dst.Width || gy >= dst.Height || gx + g.width <= 0 || gy + g.rows <= 0)
            continue;
        // Clips the glyph to the surface: gx = -3 with width 8 on a 100-wide surface draws columns
        // 3 to 7.
        const int c0 = static_cast<int>(std::max<int64_t>(0, -gx)), r0 = static_cast<int>(std::max<int64_t>(0, -gy));
        const int c1 = static_cast<int>(std::min<int64_t>(g.width, dst.Width - gx));
        const int r1 = static_cast<int>(std::min<int64_t>(g.rows, dst.Height - gy));
        for (int r = r0; r < r1; ++r) {
            const uint8_t* src = g.coverage.data() + static_cast<size_t>(r) * g.width;
            uint8_t* row = dst.Bits + static_cast<std::ptrdiff_t>(gy + r) * dst.Stride;
            // Mask surfaces take the maximum directly; on colour surfaces zero coverage is skipped
            // so those pixels keep their value.
            if (bpp == 1) {
                uint8_t* d = row + (gx + c0);
                for (int c = c0; c < c1; ++c, ++d)
                    if (src[c] > *d) *d = src[c];
            } else {
                for (int c = c0; c < c1; ++c)
                    if (src[c]) plot(static_cast<int>(gx + c), static_cast<int>(gy + r), src[c]);
            }
        }
    }

    // Underline and strike-out run under the whole advance of the text.
    auto bar = [&](int64_t top, int thick) {
        // A bar spans from x to the final pen, clipped to the surface, so empty text draws none.
        const int64_t x0 = std::max<int64_t>(0, x), x1 = std::min<int64_t>(dst.Width, pen);
        for (int64_t r = std::max<int64_t>(0, top); r < std::min<int64_t>(dst.Height, top + thick); ++r)
            for (int64_t c = x0; c < x1; ++c) plot(static_cast<int>(c), static_cast<int>(r), 255);
    };
    // The underline stays inside the cell, as the last rows of the descent.
    if (lf_.Underline)
        bar(std::min(baseline + impl_->underlinePos, int64_t(y) + cellHeight_ - impl_->underlineSize),
            impl_->underlineSize);
    // The bar's top row is strikePos rows above the baseline; em 16 with no OS/2 table and upem
    // 1000 gives scale(300) = (4800+500)/1000 = 5.
    if (lf_.StrikeOut) bar(baseline - impl_->strikePos, impl_->strikeSize);
    return true;
}

// "Default" becomes "MS UI Gothic", which the alias table serves with IPAPGothic; weights 700 and
// 400 fall on either side of the 600 bold threshold.
TNxLogFont NxFontDescToLogFont(const TNxFontDesc& desc, TNxFontQuality quality) {
    TNxLogFont lf;
    lf.FaceName = desc.Name == "Default" ? std::string("MS UI Gothic") : desc.Name;
    lf.Height = desc.Height;
    lf.Weight = desc.Bold ? 700 : 400;
    lf.Italic = desc.Italic;
    lf.Underline = desc.Underline;
    lf.StrikeOut = desc.StrikeOut;
    lf.Charset = desc.Charset;
    lf.Pitch = desc.Pitch;
    lf.Quality = quality;
    return lf;
}

std::unique_ptr<TNxFont> GetAntiAliasedFont(const TNxFontDesc& desc) {
    return std::make_unique<TNxFont>(NxFontDescToLogFont(desc, fqAntialiased));
}

std::unique_ptr<TNxFont> GetNonAntiAliasedFont(const TNxFontDesc& desc) {
    return std::make_unique<TNxFont>(NxFontDescToLogFont(desc, fqNonAntialiased));
}

// Halves a coverage image: each output pixel is the truncated mean of a 2x2 block, so 255, 255, 0,
// 0 gives 510 >> 2 = 127. src must hold 2*height rows of at least 2*width bytes.
void NxReduceCoverage2x2(const uint8_t* src, std::ptrdiff_t srcStride, uint8_t* dst, std::ptrdiff_t dstStride,
                         int width, int height) {
    if (!src || !dst) return;
    for (int r = 0; r < height; ++r) {
        const uint8_t* a = src + static_cast<std::ptrdiff_t>(2 * r) * srcStride;
        const uint8_t* b = a + srcStride;
        uint8_t* o = dst + static_cast<std::ptrdiff_t>(r) * dstStride;
        for (int c = 0; c < width; ++c)
            o[c] = static_cast<uint8_t>((a[2 * c] + a[2 * c + 1] + b[2 * c] + b[2 * c + 1]) >> 2);
    }
}

// The family a face name resolves to, from the same cache fonts use; empty when no usable face is
// found.
std::string NxResolveFontFamily(std::string_view faceName, TNxFontPitch pitch) {
    std::lock_guard<std::mutex> lock(Lock());
    FaceRef ref;
    std::string name = faceName.empty() ? std::string("Default") : ToUtf8Name(faceName);
    return Resolve(name, pitch, ref) ? ref.family : std::string();
}
