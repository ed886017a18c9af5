// TMusicStage: the stage of a performance in the upper 640 x 300 of the
// screen. It holds the song's background pictures and animations and its
// four animated characters, carries out the stage commands of "Anime.txt"
// (BGPIC, BGANIM, CHAR, CINT, POS), steps the animations frame by frame and
// draws the characters over the background for the background panel.
//
// The stage paints into the background panel's own 640 x 300 picture and
// marks on that panel only the rectangles that changed (a character's old
// and new cel areas, the whole panel when the background changes), so the
// panel tree redraws no more than that.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/util/rect.h"

class TNxRGBBits;
class TNxRGBPanel;
struct TSongData;

// A character slot as it stands, for the screen and for tests.
struct TStageCharacter {
    bool visible = false;
    int x = 640, y = 0;
    int baseClip = 0;
    int baseState = 0;     // step in the low 8 bits, 0x100 backward, 0x200 ended
    int oneShotClip = -1;  // -1 none
    int oneShotState = 0;
    int errorState = -1;   // -1 when the error clip is not playing
    int shownCel = -1;     // the cel drawn now, -1 nothing
    TNxRect area;          // where that cel is drawn on the stage (empty when nothing)
};

struct TStageConfig {
    bool characterAnime = true;   // POS moves over frames (else characters jump)
    bool backgroundAnime = true;  // fades between backgrounds (else changes are immediate)
};

class TMusicStage {
public:
    TMusicStage();
    ~TMusicStage();
    TMusicStage(const TMusicStage&) = delete;
    TMusicStage& operator=(const TMusicStage&) = delete;

    // Takes the song's stage pictures (background slots, animations, cel
    // clips with their error clips) and binds the background panel, whose
    // 640 x 300 picture the caller has created. Characters start hidden at
    // (640, 0) with base clip 0. false with error set when a picture of the
    // song cannot be decoded or a picture cannot be made.
    // Every picture is decoded once here to check it; background pictures
    // are decoded again by each command that shows them (into 640 x 300
    // pictures, a picture of another size at the top-left corner, cut or
    // filled with black), cel images are kept decoded. A cel image without
    // an alpha channel is drawn with its top-left pixel as the colour key.
    // The song's picture bytes are shared, so the song may be released
    // first; the panel and its picture must stay until Release.
    bool Load(const TSongData& song, const TStageConfig& config, TNxRGBPanel& background, std::string& error);
    void Release();

    // One compiled command record {words, time ms, opcode, args...};
    // opcodes other than the stage's five are ignored.
    void RunCommand(const int32_t* record);
    // A miss, a poor hit or a stray press: every character with an error clip
    // starts it (the play asks only while character animation is on).
    void ErrorClips();

    // Per-frame steps with the frames elapsed since the previous step.
    void StepCharacters(int frames);
    void UpdateDrawOrder();
    void StepBackground(int frames);

    // The background panel's draw handler: the background for the requested
    // area, then the visible characters in draw order. Same arguments as the
    // panel draw event.
    bool Draw(TNxRGBBits* dest, int X, int Y, int SX, int SY, int DX, int DY);

    // ---- state, for the screen and for tests ----
    bool Loaded() const;
    TStageCharacter Character(int slot) const;  // slot 0..3
    int DrawOrder(int index) const;              // slot drawn index-th (0 first, lowest)
    int BackgroundMode() const;                  // 0 none, 1 picture, 2 animation
    int BackgroundPicture() const;               // current picture of an animation
    bool Fading() const;
    int HeldPictures() const;  // decoded 640 x 300 background pictures held (current and previous)

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
};
