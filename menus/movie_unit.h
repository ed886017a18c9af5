// TMovieUnit: plays one movie file (the opening movie "ALOP.mpg") full
// screen at 640x480 and ends when the movie ends or the player skips it.
//
// The file is a loose file of the game folder, decoded by the platform's
// movie decoder (platform/video_codec.h). Its sound is decoded whole when
// the file is opened and plays as one buffer of the game's sound device, so
// it mixes with the other sounds, takes the music volume and is recorded
// with everything else. The picture follows the sound: each frame step
// shows the picture that stands at the sound's play position, passing over
// (never scaling) the ones that came too late; without sound the game's
// clock runs the movie. On the virtual clock with the null sound output the
// movie therefore advances exactly one tick of time per frame step.
//
// Two ways to show it, chosen by the flow: in panel mode each new picture
// is scaled into the picture of MoviePanel, which is marked changed; in
// direct mode the flow's draw hooks copy the current picture over the whole
// screen (DrawFrame).
//
// A mouse press skips the movie at once; Space or Enter skip it once the
// movie has played 2 seconds. Ending (or skipping) posts 0.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "adventure/flow_screens.h"
#include "adventure/form_screen.h"
#include "engine/panels/panel_form.h"

class TDSound;
class TDSoundBuffer;
class TFileStream;
class TNxMovie;
class TNxRGBBits;

// The movie's time: the sound's play position while the sound plays; once
// it has ended (or when there is none) the game's clock carries on from the
// last sound time. It never runs backwards.
class TMovieClock {
public:
    void Start(uint32_t gameMs);
    // soundMs < 0: no sound playing.
    int64_t Now(int64_t soundMs, uint32_t gameMs);

private:
    int64_t FBase = 0;  // movie time at FBaseGame
    uint32_t FBaseGame = 0;
    int64_t FLast = 0;
};

// The movie's sound as one buffer of the game's sound device.
class TMovieSound {
public:
    TMovieSound() = default;
    ~TMovieSound();
    TMovieSound(const TMovieSound&) = delete;
    TMovieSound& operator=(const TMovieSound&) = delete;

    // Makes the buffer from 44100 Hz 16-bit stereo samples at a volume in
    // hundredths of a decibel; false without a device or samples.
    bool Prepare(TDSound* device, const std::vector<int16_t>& pcm, int32_t volume);
    bool Play();
    void Stop();
    bool Playing() const;
    // Where playback stands; -1 when it does not play.
    int64_t PositionMs() const;

private:
    std::unique_ptr<TDSoundBuffer> FBuffer;
};

class TMovieUnit : public TMovieScreen, public TFormScreen {
public:
    // Space and Enter skip from this time on.
    static constexpr int64_t kKeySkipMs = 2000;

    explicit TMovieUnit(const TScreenContext& context);
    ~TMovieUnit() override;

    bool Load(const TMovieArgs& args) override;
    void Release() override;
    TNxRGBPanel* TopPanel() const override { return FormTop(); }
    bool Open() override;
    void Play() override;
    void Step(int ticks) override;
    bool DrawFrame(TNxRGBBits& target, bool whole) override;

    bool Playing() const { return FPlaying; }
    // The movie's time now.
    int64_t StreamMs();
    // The picture shown (640x480 at the work depth); null before Open.
    const TNxRGBBits* Picture() const;
    // The start of the picture shown, -1 before the first.
    int64_t PictureMs() const;

protected:
    TNxFormHandlers Handlers() override;
    std::vector<TFormBinding> Bindings() override { return {}; }

private:
    void End();
    void MoviePanelMouseDown(TNxRGBPanel* s, TMouseButton b, TShiftState shift, int x, int y);
    void MoviePanelKeyDown(TNxRGBPanel* s, uint16_t& key, TShiftState shift);

    TScreenServices& FServices;
    TMovieArgs FArgs;
    std::unique_ptr<TFileStream> FSource;
    std::unique_ptr<TNxMovie> FMovie;
    TMovieSound FSound;
    TMovieClock FClock;
    int64_t FPeriodMs = 40;
    bool FPlaying = false;
    bool FFresh = false;  // a picture not yet drawn in direct mode
};

// Items of the movie's form.
std::span<const TNxFormItem> MovieForm();
