/*
 * Keeps the performance stage: a background (a still picture or an animation, with an optional
 * cross-fade) and up to four characters animated by clips cut from cel sheets, all composed over
 * the background panel's 640 x 300 picture. Load copies the song's pictures, checks every
 * declaration and decodes each cel sheet once into a cache that the clips point into. RunCommand
 * records change the background and the characters' clips and places. StepCharacters and
 * StepBackground advance them by elapsed frames, and UpdateDrawOrder sorts the characters by foot
 * line; each marks only what changed on the panel. Draw copies the background and then draws the
 * characters in that order. Every public step does nothing until Load has succeeded.
 */
#include "performance/music_stage.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "engine/panels/panel.h"
#include "engine/raster/alpha.h"
#include "engine/raster/decoders.h"
#include "engine/raster/rgb_bits.h"
#include "engine/util/stream.h"
#include "performance/song_data.h"

namespace {

constexpr int kStageWidth = 640;
constexpr int kStageHeight = 300;
// Number of still-background slots a declaration or an aoBgPic command may name; other slot
// numbers are ignored.
constexpr int kPictureSlots = 32;
constexpr int kAnimationSlots = 8;
// An animation declaration keeps at most this many pictures; the rest are dropped.
constexpr int kAnimationPictures = 8;
constexpr int kAnimationDefaultFrames = 10;
constexpr int kCharacterSlots = 4;
// Clip numbers in declarations are masked with 31, which keeps them below this count.
constexpr int kClipsPerSlot = 32;
constexpr int kFarAway = 1 << 24;  // places of characters are kept within +-this
// Caps the cel rows of a simple sheet and the steps taken from a cel description.
constexpr int kMaxClipSteps = 24;
// Simple sheets (declarations without a description) are one column of cels of this size.
constexpr int kSimpleCelWidth = 64;
constexpr int kSimpleCelHeight = 96;
constexpr int kSimpleDefaultFrames = 8;
// A fade passes through 16 levels of kMaxFadeStep frames at most each, so it lasts at most 128
// frames.
constexpr int kFadeLevels = 16;
constexpr int kMaxFadeStep = 8;
// A clip run's state packs the step index in the low 8 bits, a backward flag and an ended flag; 24
// steps at most always fit the index.
constexpr int kStateStep = 0xFF;
constexpr int kStateBackward = 0x100;
constexpr int kStateEnded = 0x200;
// One step never covers more than a minute of frames: the game steps every
// frame, and a stalled caller must not make the advancing loops run for
// billions of turns.
constexpr int kMaxStepFrames = 30 * 60;

enum TBgMode { bmNone = 0, bmPicture = 1, bmAnimation = 2 };
// lmLoop wraps to the first step, lmTurn runs forward then back once, lmRound keeps running back
// and forth while looping; see AdvanceClip.
enum TLoopMode { lmOff, lmLoop, lmTurn, lmRound };
enum TPictureKind { pkNone, pkBmp, pkJpg, pkPng };

// A read-only stream over bytes owned elsewhere (the song's picture files),
// so decoding needs no copy of them.
class TByteStream : public TStream {
public:
    // Only a reference is kept, so the vector must outlive the stream.
    explicit TByteStream(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    int64_t Read(void* buffer, int64_t count) override {
        const int64_t size = static_cast<int64_t>(bytes_.size());
        // Reading at or past the end gives 0 bytes rather than an error.
        if (count <= 0 || pos_ >= size) return 0;
        const int64_t n = std::min(count, size - pos_);
        std::memcpy(buffer, bytes_.data() + pos_, static_cast<size_t>(n));
        pos_ += n;
        return n;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        // Any origin other than beginning or current counts from the end. A target before 0 is
        // refused with -1 and leaves the position as it was; a target past the end is kept, and
        // reads from it give 0.
        const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos_ : Size();
        if (offset < -base) return -1;
        pos_ = base + offset;
        return pos_;
    }
    int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }

private:
    const std::vector<uint8_t>& bytes_;
    int64_t pos_ = 0;
};

// Takes the text after the last dot and upper-cases its ASCII letters, so "a.Png" gives pkPng and
// "a.b.jpg" gives pkJpg; a name without a dot or with any other extension gives pkNone.
TPictureKind KindOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return pkNone;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (ext == "BMP") return pkBmp;
    if (ext == "JPG") return pkJpg;
    if (ext == "PNG") return pkPng;
    return pkNone;
}

// Gives " (text)" for appending to a message when the decoder library reports one, else an empty
// string.
std::string LoadErrorText() {
    const char* e = NxLoadError();
    return e && *e ? std::string(" (") + e + ")" : std::string();
}

// Folds every failure (allocation, Resize, Create or any exception) into a null result, so callers
// test one pointer.
std::unique_ptr<TNxRGBBits> NewPicture(TPixFormat format, int w, int h) {
    try {
        std::unique_ptr<TNxRGBBits> b(new (std::nothrow) TNxRGBBits);
        if (!b) return nullptr;
        b->SetPixFormat(format);
        if (!b->Resize(w, h) || !b->Create()) return nullptr;
        return b;
    } catch (...) {
        return nullptr;
    }
}

// Decodes a background picture into a 640 x 300 picture with its top-left
// corner at the stage's: a smaller picture leaves the rest black, a larger
// one is cut to the stage.
bool DecodeBackground(const TSongPicture& picture, TNxRGBBits& into) {
    // Without bytes nothing is cleared and the target keeps what it held.
    if (!picture.bytes) return false;
    into.Cls();
    TByteStream s(*picture.bytes);
    // Exceptions from the decoders become a false result, like a failed decode.
    try {
        switch (KindOf(picture.name)) {
        case pkBmp: return into.DrawBmpStream(s, 0, 0);
        case pkJpg: return into.DrawJpegStream(s, 0, 0);
        case pkPng: return into.DrawPngStream(s, 0, 0);
        default: return false;
        }
    } catch (...) {
        return false;
    }
}

// A decoded cel image; PNGs with an alpha channel bring their alpha plane,
// other pictures are drawn with their top-left pixel as the colour key.
struct TCelSheet {
    std::unique_ptr<TNxRGBBits> image;
    std::unique_ptr<TNxAlpha> alpha;
};

// On failure why holds a phrase that the caller appends to the picture's name; the picture kind is
// checked before the bytes.
bool DecodeCelSheet(const TSongPicture& picture, TPixFormat format, TCelSheet& sheet, std::string& why) {
    const TPictureKind kind = KindOf(picture.name);
    if (kind == pkNone) {
        why = "is not a .bmp, .jpg or .png picture";
        return false;
    }
    if (!picture.bytes) {
        why = "has no bytes";
        return false;
    }
    bool ok = false;
    try {
        sheet.image.reset(new (std::nothrow) TNxRGBBits);
        if (!sheet.image) {
            why = "cannot be made (out of memory)";
            return false;
        }
        sheet.image->SetPixFormat(format);
        TByteStream s(*picture.bytes);
        switch (kind) {
        case pkBmp: ok = sheet.image->DrawBmpStream(s, 0, 0); break;
        case pkJpg: ok = sheet.image->DrawJpegStream(s, 0, 0); break;
        default: {
            // The channel check reads from the stream, so the position is put back to 0 before the
            // real decode; 4 channels means RGBA, which brings its own alpha plane.
            const bool withAlpha = ChkChannelPng(s) == 4;
            s.SetPosition(0);
            if (withAlpha) {
                sheet.alpha.reset(new (std::nothrow) TNxAlpha);
                ok = sheet.alpha && sheet.image->DrawPngStream(s, *sheet.alpha, 0, 0);
            } else {
                ok = sheet.image->DrawPngStream(s, 0, 0);
            }
        }
        }
    } catch (...) {
        ok = false;
    }
    // A decoder that reports success but leaves no created image counts as a failure too; both
    // pointers are dropped so a failed sheet holds nothing.
    if (!ok || !sheet.image->Created()) {
        why = "cannot be decoded" + LoadErrorText();
        sheet.image.reset();
        sheet.alpha.reset();
        return false;
    }
    return true;
}

// A clip cuts cels from a shared sheet it does not own; across and down count the cels in a row
// and a column, and each step pairs a cel number with its frame count. A clip without steps or
// without a sheet is never shown or advanced.
struct TClip {
    const TCelSheet* sheet = nullptr;
    int celWidth = 0, celHeight = 0;
    int across = 1, down = 1;
    TLoopMode mode = lmOff;
    std::vector<std::pair<int, int>> steps;  // cel number, frames
    bool HasSteps() const { return !steps.empty() && sheet; }
};

// elapsed holds the frames already spent on the current step, so short frame steps add up across
// calls.
struct TClipRun {
    int state = 0;
    int elapsed = 0;
};

// Advances a clip by frames; true when its step state changed.
bool AdvanceClip(const TClip& clip, TClipRun& run, int frames, bool looping) {
    // Returns true only when state differs from before, so a loop that comes back to the step it
    // started on reports no change.
    const int n = static_cast<int>(clip.steps.size());
    if (n == 0 || (run.state & kStateEnded)) return false;
    const int before = run.state;
    run.elapsed += frames;
    while (!(run.state & kStateEnded)) {
        // The step index is clamped to the last step in case state holds a larger index.
        const int step = std::min(run.state & kStateStep, n - 1);
        const bool backward = (run.state & kStateBackward) != 0;
        // A cost of at least 1 makes each turn consume frames, so the loop always ends.
        const int cost = std::max(clip.steps[static_cast<size_t>(step)].second, 1);
        if (run.elapsed < cost) break;
        run.elapsed -= cost;
        // A one-step clip ends when its step's frames have run, whatever its mode.
        if (n == 1) {
            run.state = kStateEnded;
            break;
        }
        // Example with steps of 2 and 3 frames, lmLoop, looping, from state 0 and 6 frames: 6 >= 2
        // leaves 4 on step 1; 4 >= 3 leaves 1 and wraps to step 0; 1 < 2 stops.
        if (!backward) {
            if (step + 1 < n) {
                run.state = step + 1;
            } else if (clip.mode == lmOff || (clip.mode == lmLoop && !looping)) {
                run.state = (n - 1) | kStateEnded;
            } else if (clip.mode == lmLoop) {
                run.state = 0;
            } else {
                // For three steps, leaving step 2 gives state 1 with the backward flag. A
                // non-looping run still turns back here; only lmOff, and lmLoop when not looping,
                // stop at the last step.
                run.state = (n - 2) | kStateBackward;  // turn and round run back from the second-to-last
            }
        } else if (step > 0) {
            run.state = (step - 1) | kStateBackward;
        } else if (clip.mode == lmRound && looping) {
            // Round bounces forward again from step 1, so step 0 is shown once per swing.
            run.state = 1;
        } else {
            run.state = kStateEnded;  // on step 0
        }
    }
    return run.state != before;
}

// A straight move from one place to another over duration frames; see StepCharacter.
struct TMove {
    bool active = false;
    int fromX = 0, fromY = 0, toX = 0, toY = 0;
    int elapsed = 0, duration = 0;
};

// A character slot holds 32 numbered clips and one error clip. While hidden its x is kStageWidth,
// off the stage. The base clip loops, oneShot (-1 for none) plays once over it, and the error clip
// plays once over both.
struct TCharacter {
    std::array<TClip, kClipsPerSlot> clips;
    TClip error;
    bool visible = false;
    int x = kStageWidth, y = 0;
    int base = 0;
    TClipRun baseRun;
    int oneShot = -1;
    TClipRun oneShotRun;
    bool errorPlaying = false;
    TClipRun errorRun;
    TMove move;

    // Clears only the play state; the clips themselves are cleared by TImpl::Reset.
    void ResetState() {
        visible = false;
        x = kStageWidth;
        y = 0;
        base = 0;
        baseRun = {};
        oneShot = -1;
        oneShotRun = {};
        errorPlaying = false;
        errorRun = {};
        move = {};
    }
};

// What a slot shows: the clip, its cel and where.
struct TShown {
    const TClip* clip = nullptr;
    int cel = -1;
    TNxRect area;
    bool operator==(const TShown& o) const { return clip == o.clip && cel == o.cel && area == o.area; }
};

// Priority is error clip, then one-shot, then base; a hidden character or one with no playable
// clip gives an empty TShown (no clip, cel -1, empty area). Example: a 64 x 96 base clip at (100,
// 50) gives the area (100, 50, 164, 146).
TShown Shown(const TCharacter& ch) {
    TShown s;
    if (!ch.visible) return s;
    const TClip* clip = nullptr;
    const TClipRun* run = nullptr;
    if (ch.errorPlaying && ch.error.HasSteps()) {
        clip = &ch.error;
        run = &ch.errorRun;
    } else if (ch.oneShot >= 0 && ch.oneShot < kClipsPerSlot && ch.clips[static_cast<size_t>(ch.oneShot)].HasSteps()) {
        clip = &ch.clips[static_cast<size_t>(ch.oneShot)];
        run = &ch.oneShotRun;
    } else if (ch.base >= 0 && ch.base < kClipsPerSlot && ch.clips[static_cast<size_t>(ch.base)].HasSteps()) {
        clip = &ch.clips[static_cast<size_t>(ch.base)];
        run = &ch.baseRun;
    } else {
        return s;
    }
    const size_t step = std::min<size_t>(static_cast<size_t>(run->state & kStateStep), clip->steps.size() - 1);
    s.clip = clip;
    s.cel = clip->steps[step].first;
    s.area = TNxRect{ch.x, ch.y, ch.x + clip->celWidth, ch.y + clip->celHeight};
    return s;
}

// picture is the index within an animation and stays 0 for a still picture; elapsed counts frames
// on that picture.
struct TBgShow {
    int mode = bmNone;
    int slot = 0;
    int picture = 0;
    int elapsed = 0;
};

// pictures and frames run in parallel, one frame count per picture.
struct TAnimation {
    std::vector<int> pictures;  // indexes into the song's pictures
    std::vector<int> frames;
};

}  // namespace

// pictureSlots maps a background slot to a picture index, with -1 for an empty slot. sheets caches
// one decoded sheet per picture index, and the clips point into these sheets. order lists the
// character slots back to front for Draw. current and previous describe the background and, during
// a fade, what it fades from; currentPictures and previousPictures hold their decoded pictures.
struct TMusicStage::TImpl {
    bool loaded = false;
    TStageConfig config;
    TNxRGBPanel* panel = nullptr;
    TNxRGBBits* image = nullptr;  // the panel's 640 x 300 picture
    TPixFormat format = pf24_888;

    std::vector<TSongPicture> pictures;
    std::array<int, kPictureSlots> pictureSlots{};
    std::array<TAnimation, kAnimationSlots> animations;
    std::map<int, std::unique_ptr<TCelSheet>> sheets;  // by picture index
    std::array<TCharacter, kCharacterSlots> characters;
    std::array<int, kCharacterSlots> order{0, 1, 2, 3};

    TBgShow current, previous;
    std::vector<std::unique_ptr<TNxRGBBits>> currentPictures, previousPictures;
    // fadeStep is the number of frames per fade level; fadeLevel runs 0..15 while fading.
    int fadeStep = 0;  // 0: no fade
    int fadeElapsed = 0;
    int fadeLevel = 0;

    // The clips are emptied before the sheets they point into are freed; slots get -1 because
    // their zero default would name picture 0.
    void Reset() {
        loaded = false;
        panel = nullptr;
        image = nullptr;
        pictures.clear();
        pictureSlots.fill(-1);
        for (TAnimation& a : animations) a = {};
        for (TCharacter& c : characters) {
            c.clips.fill(TClip{});
            c.error = {};
            c.ResetState();
        }
        sheets.clear();
        order = {0, 1, 2, 3};
        current = previous = {};
        currentPictures.clear();
        previousPictures.clear();
        fadeStep = fadeElapsed = fadeLevel = 0;
    }

    void MarkWhole() {
        if (panel) panel->SetModify();
    }
    // Marks both the old and the new area, so a moving or changing cel repaints where it was and
    // where it is.
    void MarkChange(const TShown& before, const TShown& after) {
        if (!panel || before == after) return;
        if (!before.area.IsRectEmpty()) panel->SetModifyRect(before.area);
        if (!after.area.IsRectEmpty()) panel->SetModifyRect(after.area);
    }

    // ---- loading ----

    const TCelSheet* Sheet(int index, const std::string& where, std::string& error) {
        // A sheet is decoded at most once per picture index; a failed decode is not cached, and
        // the index must already be known to be valid.
        auto it = sheets.find(index);
        if (it != sheets.end()) return it->second.get();
        auto sheet = std::make_unique<TCelSheet>();
        std::string why;
        if (!DecodeCelSheet(pictures[static_cast<size_t>(index)], format, *sheet, why)) {
            error = where + pictures[static_cast<size_t>(index)].name + ": " + why;
            return nullptr;
        }
        return (sheets[index] = std::move(sheet)).get();
    }

    // Decodes a background only to prove that it decodes; the scratch result is thrown away, and
    // checked keeps a picture shared by several declarations from being decoded twice. Commands
    // decode it again when it is shown.
    bool CheckBackground(int index, TNxRGBBits& scratch, std::vector<char>& checked, const std::string& where,
                         std::string& error) {
        if (checked[static_cast<size_t>(index)]) return true;
        const TSongPicture& p = pictures[static_cast<size_t>(index)];
        if (KindOf(p.name) == pkNone) {
            error = where + p.name + ": is not a .bmp, .jpg or .png picture";
            return false;
        }
        if (!DecodeBackground(p, scratch)) {
            error = where + p.name + ": cannot be decoded" + LoadErrorText();
            return false;
        }
        checked[static_cast<size_t>(index)] = 1;
        return true;
    }

    bool LoadDeclarations(const TSongData& song, std::string& error) {
        // Every error message begins with this song path so it names the file at fault.
        const std::string where = "Song\\" + song.id + "\\" + song.dataSetName + "\\";
        const auto& decls = song.anime.decls;
        // declPictures must run in parallel with the declarations, one list of picture indexes for
        // each.
        if (song.declPictures.size() != decls.size()) {
            error = where + "Anime.txt: the song's pictures do not match its declarations";
            return false;
        }
        auto scratch = NewPicture(format, kStageWidth, kStageHeight);
        if (!scratch) {
            error = "a 640 x 300 picture cannot be made";
            return false;
        }
        std::vector<char> checked(pictures.size(), 0);
        size_t description = 0;
        for (size_t i = 0; i < decls.size(); ++i) {
            const TAnimeDecl& d = decls[i];
            const std::vector<int>& pics = song.declPictures[i];
            // Every picture index is range-checked before any use of pictures[].
            for (int p : pics)
                if (p < 0 || static_cast<size_t>(p) >= pictures.size()) {
                    error = where + "Anime.txt line " + std::to_string(d.line) + ": picture missing";
                    return false;
                }
            const bool needsOne = d.kind == TAnimeDecl::dkBgPic || d.kind == TAnimeDecl::dkChar ||
                                  d.kind == TAnimeDecl::dkCharError || d.kind == TAnimeDecl::dkCharDesc ||
                                  d.kind == TAnimeDecl::dkCharErrorDesc;
            // Still pictures and character sheets take exactly one picture; an animation takes at
            // least one.
            if ((needsOne && pics.size() != 1) || (d.kind == TAnimeDecl::dkBgAnim && pics.empty())) {
                error = where + "Anime.txt line " + std::to_string(d.line) + ": picture missing";
                return false;
            }
            switch (d.kind) {
            case TAnimeDecl::dkBgPic:
                // A slot out of range skips the declaration without an error.
                if (d.slot < 0 || d.slot >= kPictureSlots) break;
                if (!CheckBackground(pics[0], *scratch, checked, where, error)) return false;
                pictureSlots[static_cast<size_t>(d.slot)] = pics[0];
                break;
            case TAnimeDecl::dkBgAnim: {
                if (d.slot < 0 || d.slot >= kAnimationSlots) break;
                TAnimation a;
                for (size_t k = 0; k < pics.size() && k < kAnimationPictures; ++k) {
                    if (!CheckBackground(pics[k], *scratch, checked, where, error)) return false;
                    a.pictures.push_back(pics[k]);
                    a.frames.push_back(k < d.durations.size() ? std::max(d.durations[k], 1) : kAnimationDefaultFrames);
                }
                animations[static_cast<size_t>(d.slot)] = std::move(a);
                break;
            }
            case TAnimeDecl::dkChar:
            case TAnimeDecl::dkCharError: {
                if (d.slot < 0 || d.slot >= kCharacterSlots) break;
                const TCelSheet* sheet = Sheet(pics[0], where, error);
                if (!sheet) return false;
                TClip c;
                c.sheet = sheet;
                c.celWidth = kSimpleCelWidth;
                c.celHeight = kSimpleCelHeight;
                c.across = 1;
                // One column of 64 x 96 cels, one per full 96 rows: a sheet 300 high gives 3 cels,
                // capped at 24; a sheet under 96 high gives none, so the clip never shows.
                c.down = std::min(sheet->image->Height() / kSimpleCelHeight, kMaxClipSteps);
                // An unknown or empty loop word gives lmLoop.
                c.mode = d.loopWord == "off"     ? lmOff
                         : d.loopWord == "turn"  ? lmTurn
                         : d.loopWord == "round" ? lmRound
                                                 : lmLoop;
                for (int k = 0; k < c.down; ++k) {
                    const size_t at = static_cast<size_t>(k);
                    const int frames = at < d.durations.size() ? std::max(d.durations[at], 1) : kSimpleDefaultFrames;
                    c.steps.emplace_back(k, frames);
                }
                TCharacter& ch = characters[static_cast<size_t>(d.slot)];
                // The clip number is masked to its low 5 bits, so clip 33 fills clip 1; the error
                // kinds fill the single error clip.
                TClip& into = d.kind == TAnimeDecl::dkChar ? ch.clips[static_cast<size_t>(d.clip & 31)] : ch.error;
                into = std::move(c);
                break;
            }
            case TAnimeDecl::dkCharDesc:
            case TAnimeDecl::dkCharErrorDesc: {
                // Descriptions are used in declaration order, one for each description
                // declaration; the counter advances before the slot check, so a skipped slot still
                // uses up its description and later ones stay aligned.
                if (description >= song.celDescriptions.size()) {
                    error = where + d.file + ": description missing";
                    return false;
                }
                const TCelDescription& desc = song.celDescriptions[description++];
                if (d.slot < 0 || d.slot >= kCharacterSlots) break;
                const TCelSheet* sheet = Sheet(pics[0], where, error);
                if (!sheet) return false;
                TClip c;
                c.sheet = sheet;
                c.celWidth = desc.celWidth;
                c.celHeight = desc.celHeight;
                // A zero or negative cel size gives 0 cels here, and so the error below.
                c.across = desc.celWidth > 0 ? sheet->image->Width() / desc.celWidth : 0;
                c.down = desc.celHeight > 0 ? sheet->image->Height() / desc.celHeight : 0;
                if (c.across < 1 || c.down < 1) {
                    error = where + d.file + ": image " + desc.image + " holds no cel of " +
                            std::to_string(desc.celWidth) + " x " + std::to_string(desc.celHeight);
                    return false;
                }
                c.mode = desc.loop ? lmLoop : lmOff;
                // A cel number outside the image ends the list there.
                const int64_t cels = int64_t(c.across) * c.down;
                for (const auto& [cel, frames] : desc.steps) {
                    if (cel < 0 || cel >= cels || c.steps.size() >= kMaxClipSteps) break;
                    c.steps.emplace_back(cel, std::max(frames, 1));
                }
                TCharacter& ch = characters[static_cast<size_t>(d.slot)];
                TClip& into = d.kind == TAnimeDecl::dkCharDesc ? ch.clips[static_cast<size_t>(d.clip & 31)] : ch.error;
                into = std::move(c);
                break;
            }
            // Wave declarations do not concern the stage.
            case TAnimeDecl::dkWave: break;
            }
        }
        return true;
    }

    // ---- background ----

    void EndFade() {
        // Only the previous state is dropped; the callers free previousPictures themselves.
        fadeStep = fadeElapsed = fadeLevel = 0;
        previous = {};
    }

    // The background becomes empty: black, nothing held, no fade.
    void ClearBackground() {
        current = {};
        currentPictures.clear();
        previousPictures.clear();
        EndFade();
        image->Cls();
        MarkWhole();
    }

    // Both background commands begin here: without fade everything held is
    // freed; with one, what is shown now becomes the previous pictures.
    void StartChange(int f) {
        // f is the fade's frames per level; a fade needs both backgroundAnime and f > 0.
        if (!config.backgroundAnime || f <= 0) {
            currentPictures.clear();
            previousPictures.clear();
            EndFade();
            return;
        }
        previousPictures.clear();
        previous = current;
        current.mode = bmNone;
        // A fading animation passes its pictures and its show state to previous, so it keeps
        // animating under the fade.
        if (previous.mode == bmAnimation) {
            previousPictures = std::move(currentPictures);
        } else {
            currentPictures.clear();
            // Any other background is faded from a copy of what the panel shows now; if that copy
            // cannot be made, the change happens without a fade.
            auto copy = NewPicture(format, kStageWidth, kStageHeight);
            if (!copy || !copy->Draw(0, 0, *image, 0, 0, kStageWidth, kStageHeight)) {
                EndFade();
                return;
            }
            previousPictures.push_back(std::move(copy));
        }
        currentPictures.clear();
        // Capped at 8 frames per level: f = 20 gives 8, a fade of 128 frames.
        fadeStep = std::min(f, kMaxFadeStep);
        fadeElapsed = 0;
        fadeLevel = 0;
    }

    void BgPicture(int slot, int f) {
        // Both background commands ignore slots out of range and leave the background untouched.
        if (slot < 0 || slot >= kPictureSlots) return;
        StartChange(f);
        const int index = pictureSlots[static_cast<size_t>(slot)];
        // A slot no declaration filled turns the background black.
        if (index < 0) {
            ClearBackground();
            return;
        }
        const TSongPicture& p = pictures[static_cast<size_t>(index)];
        current = TBgShow{bmPicture, slot, 0, 0};
        // Without a fade the picture is decoded straight into the panel's picture; with one it is
        // held, and StepBackground blends it in.
        if (fadeStep == 0) {
            if (!DecodeBackground(p, *image)) {
                ClearBackground();
                return;
            }
            MarkWhole();
            return;
        }
        auto picture = NewPicture(format, kStageWidth, kStageHeight);
        if (!picture || !DecodeBackground(p, *picture)) {
            ClearBackground();
            return;
        }
        currentPictures.push_back(std::move(picture));
    }

    // Decodes every picture of the animation at once (up to 8 at 640 x 300) so stepping only
    // copies them; any failure turns the background black.
    void BgAnimation(int slot, int f) {
        if (slot < 0 || slot >= kAnimationSlots) return;
        StartChange(f);
        const TAnimation& a = animations[static_cast<size_t>(slot)];
        if (a.pictures.empty()) {
            ClearBackground();
            return;
        }
        current = TBgShow{bmAnimation, slot, 0, 0};
        for (int index : a.pictures) {
            auto picture = NewPicture(format, kStageWidth, kStageHeight);
            if (!picture || !DecodeBackground(pictures[static_cast<size_t>(index)], *picture)) {
                ClearBackground();
                return;
            }
            currentPictures.push_back(std::move(picture));
        }
        // With a fade the first picture appears through StepBackground instead.
        if (fadeStep == 0) {
            image->Draw(0, 0, *currentPictures[0], 0, 0, kStageWidth, kStageHeight);
            MarkWhole();
        }
    }

    // Advances an animation's picture by elapsed frames; true when it changed.
    bool AdvanceAnimation(TBgShow& show, size_t held, int frames) {
        // Only animations step. n is limited to the pictures actually held, so picture always
        // indexes into held; fewer than two pictures never change.
        if (show.mode != bmAnimation || show.slot < 0 || show.slot >= kAnimationSlots) return false;
        const TAnimation& a = animations[static_cast<size_t>(show.slot)];
        const int n = static_cast<int>(std::min(a.pictures.size(), held));
        if (n < 2) return false;
        const int before = show.picture;
        show.elapsed += frames;
        // Example with frames {10, 5}, on picture 0 with 0 elapsed, and 12 frames: 12 >= 10 leaves
        // 2 on picture 1; 2 < 5 stops, and true is returned.
        for (;;) {
            if (show.picture < 0 || show.picture >= n) show.picture = 0;
            const int cost = std::max(a.frames[static_cast<size_t>(show.picture)], 1);
            if (show.elapsed < cost) break;
            show.elapsed -= cost;
            show.picture = (show.picture + 1) % n;
        }
        return show.picture != before;
    }

    const TNxRGBBits* ShownPicture(const TBgShow& show, const std::vector<std::unique_ptr<TNxRGBBits>>& held) const {
        if (held.empty()) return nullptr;
        // A still picture is always held at index 0.
        const size_t i = show.mode == bmAnimation ? static_cast<size_t>(show.picture) : 0;
        return i < held.size() ? held[i].get() : nullptr;
    }

    void StepBackground(int frames) {
        bool changed = AdvanceAnimation(current, currentPictures.size(), frames);
        bool ended = false;
        if (fadeStep > 0) {
            if (AdvanceAnimation(previous, previousPictures.size(), frames)) changed = true;
            fadeElapsed += frames;
            // Example: fadeStep 4 and 30 frames give level 7, a blend weight of 7 * 128 / 16 = 56;
            // at 64 frames the level reaches 16 and the fade ends.
            const int level = fadeElapsed / fadeStep;
            if (level >= kFadeLevels) {
                ended = true;
                changed = true;
            } else if (level != fadeLevel) {
                fadeLevel = level;
                changed = true;
            }
        }
        if (changed) {
            const TNxRGBBits* now = ShownPicture(current, currentPictures);
            const TNxRGBBits* before = ShownPicture(previous, previousPictures);
            // When the fade ends the new picture is drawn alone.
            if (fadeStep == 0 || ended) {
                if (now) image->Draw(0, 0, *now, 0, 0, kStageWidth, kStageHeight);
            } else if (now && before) {
                // The new picture over the previous one at level x 8 of 128.
                image->AlphaBlend(0, 0, *before, 0, 0, *now, 0, 0, kStageWidth, kStageHeight,
                                  fadeLevel * 128 / kFadeLevels);
            }
            MarkWhole();
        }
        if (ended) {
            previousPictures.clear();
            // A still picture is already in the panel's picture, so its held copy is freed; an
            // animation keeps its pictures for later frames.
            if (current.mode != bmAnimation) currentPictures.clear();
            EndFade();
        }
    }

    // ---- characters ----

    void SetBase(int c, int clip) {
        // Restarts the base run from step 0 even when the clip number stays the same; numbers out
        // of range are ignored.
        if (c < 0 || c >= kCharacterSlots || clip < 0 || clip >= kClipsPerSlot) return;
        TCharacter& ch = characters[static_cast<size_t>(c)];
        const TShown before = Shown(ch);
        ch.base = clip;
        ch.baseRun = {};
        MarkChange(before, Shown(ch));
    }

    // The one-shot covers the base in Shown until it ends; a clip without steps is dropped at the
    // next StepCharacter.
    void StartOneShot(int c, int clip) {
        if (c < 0 || c >= kCharacterSlots || clip < 0 || clip >= kClipsPerSlot) return;
        TCharacter& ch = characters[static_cast<size_t>(c)];
        const TShown before = Shown(ch);
        ch.oneShot = clip;
        ch.oneShotRun = {};
        MarkChange(before, Shown(ch));
    }

    void Position(int c, int x, int y, int frames) {
        if (c < 0 || c >= kCharacterSlots) return;
        // Far beyond the stage every place looks the same; the bound keeps
        // the cel areas and the move arithmetic within range.
        x = std::clamp(x, -kFarAway, kFarAway);
        y = std::clamp(y, -kFarAway, kFarAway);
        TCharacter& ch = characters[static_cast<size_t>(c)];
        const TShown before = Shown(ch);
        // A place at or past the right or bottom edge hides the character; negative places stay
        // visible, partly off the stage.
        if (x < kStageWidth && y < kStageHeight) {
            // Only a visible character glides, starting from where it is now, even in the middle
            // of a move; one that appears jumps to its place.
            if (ch.visible && config.characterAnime && frames > 0) {
                ch.move = TMove{true, ch.x, ch.y, x, y, 0, frames};
            } else {
                ch.visible = true;
                ch.x = x;
                ch.y = y;
                ch.move = {};
            }
        } else if (ch.visible) {
            ch.visible = false;
            ch.x = kStageWidth;
            ch.y = 0;
            ch.move = {};
        }
        MarkChange(before, Shown(ch));
    }

    void StepCharacter(TCharacter& ch, int frames) {
        const TShown before = Shown(ch);
        // The base clip runs looping; the one-shot and error clips run without looping, so a
        // looping clip stops on its last step and is then dropped, uncovering the clip below.
        if (ch.base >= 0 && ch.base < kClipsPerSlot) {
            const TClip& clip = ch.clips[static_cast<size_t>(ch.base)];
            if (clip.HasSteps()) AdvanceClip(clip, ch.baseRun, frames, true);
        }
        if (ch.oneShot >= 0) {
            const TClip* clip = ch.oneShot < kClipsPerSlot ? &ch.clips[static_cast<size_t>(ch.oneShot)] : nullptr;
            if (!clip || !clip->HasSteps()) {
                ch.oneShot = -1;
            } else {
                AdvanceClip(*clip, ch.oneShotRun, frames, false);
                if (ch.oneShotRun.state & kStateEnded) ch.oneShot = -1;
            }
        }
        if (ch.errorPlaying) {
            if (!ch.error.HasSteps()) {
                ch.errorPlaying = false;
            } else {
                AdvanceClip(ch.error, ch.errorRun, frames, false);
                if (ch.errorRun.state & kStateEnded) ch.errorPlaying = false;
            }
        }
        if (ch.move.active) {
            TMove& m = ch.move;
            // Products are taken in 64 bits; duration is at least 1 because a move starts only
            // with frames > 0. Example: from x 0 to 100 over 8 frames, after 3 frames x = 3 * 100
            // / 8 = 37.
            m.elapsed = static_cast<int>(std::min<int64_t>(int64_t(m.elapsed) + frames, m.duration));
            ch.x = static_cast<int>(m.fromX + int64_t(m.elapsed) * (m.toX - m.fromX) / m.duration);
            ch.y = static_cast<int>(m.fromY + int64_t(m.elapsed) * (m.toY - m.fromY) / m.duration);
            if (m.elapsed >= m.duration) m.active = false;
        }
        MarkChange(before, Shown(ch));
    }

    // The foot line is y plus the base clip's cel height, even while a one-shot or error clip
    // shows; a hidden slot gets INT_MAX.
    int FootLine(int slot) const {
        const TCharacter& ch = characters[static_cast<size_t>(slot)];
        if (!ch.visible) return INT_MAX;
        const int h = ch.base >= 0 && ch.base < kClipsPerSlot ? ch.clips[static_cast<size_t>(ch.base)].celHeight : 0;
        return ch.y + h;
    }
};

// Reset runs at once so the picture slots start at -1 rather than their zero default.
TMusicStage::TMusicStage() : impl_(std::make_unique<TImpl>()) { impl_->Reset(); }
TMusicStage::~TMusicStage() = default;

bool TMusicStage::Load(const TSongData& song, const TStageConfig& config, TNxRGBPanel& background,
                       std::string& error) {
    // Released first, so a failed Load leaves an empty stage.
    Release();
    TImpl& m = *impl_;
    TNxRGBBits* image = background.Image();
    // The panel's picture must already be created at 640 x 300; the stage draws into it and keeps
    // pointers to the panel and the picture.
    if (!image || !image->Created() || image->Width() != kStageWidth || image->Height() != kStageHeight) {
        error = "the background panel has no 640 x 300 picture";
        return false;
    }
    m.config = config;
    m.panel = &background;
    m.image = image;
    // Decoded pictures take the panel picture's pixel format so they can be copied and blended
    // into it.
    m.format = image->PixFormat();
    m.pictures = song.pictures;
    if (!m.LoadDeclarations(song, error)) {
        Release();
        return false;
    }
    image->Cls();
    m.MarkWhole();
    m.loaded = true;
    return true;
}

void TMusicStage::Release() { impl_->Reset(); }

// A record starts with its word count, including a 3-word header; the opcode is record[2] and the
// arguments follow. Five words carry two arguments (a slot or character and a fade or clip), seven
// words carry four (character, x, y, move frames). Short records and unknown opcodes are ignored.
void TMusicStage::RunCommand(const int32_t* record) {
    TImpl& m = *impl_;
    if (!m.loaded || !record) return;
    const int words = record[0];
    if (words < 3) return;
    const int32_t* a = record + 3;
    switch (record[2]) {
    case aoBgPic:
        if (words >= 5) m.BgPicture(a[0], a[1]);
        break;
    case aoBgAnim:
        if (words >= 5) m.BgAnimation(a[0], a[1]);
        break;
    case aoChar:
        if (words >= 5) m.SetBase(a[0], a[1]);
        break;
    case aoCharInit:
        if (words >= 5) m.StartOneShot(a[0], a[1]);
        break;
    case aoPos:
        if (words >= 7) m.Position(a[0], a[1], a[2], a[3]);
        break;
    default: break;
    }
}

// Starts the error clip from its first step on every character that has one, hidden ones included;
// those draw nothing until shown.
void TMusicStage::ErrorClips() {
    TImpl& m = *impl_;
    if (!m.loaded) return;
    for (TCharacter& ch : m.characters) {
        if (!ch.error.HasSteps()) continue;
        const TShown before = Shown(ch);
        ch.errorPlaying = true;
        ch.errorRun = {};
        m.MarkChange(before, Shown(ch));
    }
}

void TMusicStage::StepCharacters(int frames) {
    TImpl& m = *impl_;
    if (!m.loaded) return;
    // Only visible characters advance; a hidden one keeps its clip states until it appears again.
    frames = std::clamp(frames, 0, kMaxStepFrames);
    for (TCharacter& ch : m.characters)
        if (ch.visible) m.StepCharacter(ch, frames);
}

void TMusicStage::UpdateDrawOrder() {
    TImpl& m = *impl_;
    if (!m.loaded) return;
    const auto before = m.order;
    // Stable insertion sort by foot line; hidden slots go behind the visible ones.
    for (int i = 1; i < kCharacterSlots; ++i) {
        const int slot = m.order[static_cast<size_t>(i)];
        const int key = m.FootLine(slot);
        int j = i - 1;
        while (j >= 0 && m.FootLine(m.order[static_cast<size_t>(j)]) > key) {
            m.order[static_cast<size_t>(j + 1)] = m.order[static_cast<size_t>(j)];
            --j;
        }
        m.order[static_cast<size_t>(j + 1)] = slot;
    }
    // A changed order can change how cels overlap, so every shown area is repainted.
    if (m.order != before)
        for (const TCharacter& ch : m.characters) {
            const TShown s = Shown(ch);
            if (!s.area.IsRectEmpty()) m.panel->SetModifyRect(s.area);
        }
}

void TMusicStage::StepBackground(int frames) {
    TImpl& m = *impl_;
    if (!m.loaded) return;
    m.StepBackground(std::clamp(frames, 0, kMaxStepFrames));
}

// SX, SY, DX and DY give the stage rectangle to draw, and X, Y where its corner lands in dest.
// false only when not loaded or without dest; a rectangle off the stage draws nothing and still
// gives true.
bool TMusicStage::Draw(TNxRGBBits* dest, int X, int Y, int SX, int SY, int DX, int DY) {
    TImpl& m = *impl_;
    if (!m.loaded || !dest) return false;
    TNxRect r;
    if (!r.IntersectRect(TNxRect{SX, SY, SX + DX, SY + DY}, TNxRect{0, 0, kStageWidth, kStageHeight})) return true;
    dest->Draw(X + r.left - SX, Y + r.top - SY, *m.image, r.left, r.top, r.Width(), r.Height());
    for (int slot : m.order) {
        const TShown s = Shown(m.characters[static_cast<size_t>(slot)]);
        TNxRect part;
        if (!s.clip || !part.IntersectRect(s.area, r)) continue;
        const TClip& clip = *s.clip;
        const TNxRGBBits& sheet = *clip.sheet->image;
        // Example: cel 5 of a sheet 2 cels across with 64 x 96 cels sits at column 1, row 2, that
        // is (64, 192), plus the part's offset into the cel.
        const int sx = (s.cel % clip.across) * clip.celWidth + (part.left - s.area.left);
        const int sy = (s.cel / clip.across) * clip.celHeight + (part.top - s.area.top);
        // A sheet narrower or shorter than its cels shows what it has.
        const int w = std::min(part.Width(), sheet.Width() - sx);
        const int h = std::min(part.Height(), sheet.Height() - sy);
        if (w <= 0 || h <= 0) continue;
        const int dx = X + part.left - SX, dy = Y + part.top - SY;
        // Sheets from RGBA PNGs draw through their alpha plane; others treat their top-left pixel
        // colour as transparent.
        if (clip.sheet->alpha)
            dest->DrawAlphaMask(dx, dy, sheet, sx, sy, w, h, *clip.sheet->alpha);
        else
            dest->DrawTLKey(dx, dy, sheet, sx, sy, w, h);
    }
    return true;
}

bool TMusicStage::Loaded() const { return impl_->loaded; }

// A snapshot for tests and tools: an empty result for a slot out of range, oneShotState 0 without
// a one-shot, errorState -1 while no error clip plays.
TStageCharacter TMusicStage::Character(int slot) const {
    TStageCharacter out;
    if (slot < 0 || slot >= kCharacterSlots) return out;
    const TCharacter& ch = impl_->characters[static_cast<size_t>(slot)];
    out.visible = ch.visible;
    out.x = ch.x;
    out.y = ch.y;
    out.baseClip = ch.base;
    out.baseState = ch.baseRun.state;
    out.oneShotClip = ch.oneShot;
    out.oneShotState = ch.oneShot >= 0 ? ch.oneShotRun.state : 0;
    out.errorState = ch.errorPlaying ? ch.errorRun.state : -1;
    const TShown s = Shown(ch);
    out.shownCel = s.cel;
    out.area = s.area;
    return out;
}

// -1 for an index out of range.
int TMusicStage::DrawOrder(int index) const {
    return index >= 0 && index < kCharacterSlots ? impl_->order[static_cast<size_t>(index)] : -1;
}
int TMusicStage::BackgroundMode() const { return impl_->current.mode; }
// The picture index within an animation; 0 for a still picture.
int TMusicStage::BackgroundPicture() const { return impl_->current.picture; }
bool TMusicStage::Fading() const { return impl_->fadeStep > 0; }
// Counts the decoded pictures held now, for the new background and the one it fades from.
int TMusicStage::HeldPictures() const {
    return static_cast<int>(impl_->currentPictures.size() + impl_->previousPictures.size());
}
