// The contract between the game flow and its screens (title, menus, story,
// performance, extras).
//
// A screen is a TScreenModule: the flow makes it from the module table with a
// TScreenContext (what the screen may ask of the game, and the data files),
// loads it with the screen's own arguments, shows its top panel, waits for
// the result code the screen posts, reads the screen's typed result and
// releases it. Screens sit below app/: they never see the main window, only
// TScreenServices, which app/ implements once on the main window. The
// services' defaults do nothing, so a test gives a screen a
// TScreenRecorder (or its own subclass) and looks at what it asked for.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

class TDSound;
class TFileMan;
class TNxRGBBits;
class TNxRGBPanel;
class TNxRectSet;

// What a screen may ask of the game.
class TScreenServices {
public:
    virtual ~TScreenServices() = default;

    // ---- sound ----
    // One of the game's short system sounds ("SysSEPage.adp"), from the data files.
    virtual void PlaySystemSound(const std::string& file) { (void)file; }
    virtual bool IsSystemSoundPlaying() { return false; }
    // Music track n of the music folder.
    virtual void PlayMusic(int track, bool loop, bool fade) {
        (void)track;
        (void)loop;
        (void)fade;
    }
    virtual void StopMusic(bool fade) { (void)fade; }
    // The music now playing: whether it plays, its track (0 none) and how
    // far it has played in milliseconds.
    virtual bool IsMusicPlaying() { return false; }
    virtual int MusicTrack() { return 0; }
    virtual int64_t MusicPositionMs() { return 0; }

    // ---- pointer and cursor ----
    // Moves the pointer to a screen position; the button under it takes the
    // focus as if the player had moved there.
    virtual void WarpPointer(int x, int y) {
        (void)x;
        (void)y;
    }
    // -1 hidden, 0 the arrow, 1 the busy cursor.
    virtual void SetCursorType(int type) { (void)type; }

    // ---- the flow ----
    // Hands one result code to the flow, which is waiting for it.
    virtual void Post(int code) { (void)code; }

    // ---- data and time ----
    // The game's data archive (pictures, system sounds); null when none.
    virtual TFileMan* DataFiles() { return nullptr; }
    // The story's event pictures (the album shows them); null when none.
    virtual TFileMan* EventPictures() { return nullptr; }
    // Milliseconds on the game's clock (the virtual clock in headless runs).
    virtual uint32_t Millis() { return 0; }

    // ---- configuration ----
    // The user's volume of a sound channel in percent (0..100); a change is
    // heard at once. The defaults are those of a fresh settings file.
    enum TVolume : int { vlMusic = 0, vlVoice = 1, vlEffect = 2, vlRear = 3 };
    virtual int Volume(TVolume channel) {
        static const int kDefaults[4] = {70, 100, 100, 90};
        return (channel >= vlMusic && channel <= vlRear) ? kDefaults[channel] : 0;
    }
    virtual void SetVolume(TVolume channel, int percent) {
        (void)channel;
        (void)percent;
    }
    // Whether the game shows in a window (else full screen); a request to
    // switch is carried out by the main window between frames.
    virtual bool WindowMode() { return true; }
    virtual void RequestWindowMode(bool window) { (void)window; }
    // The frame-rate mode: 0 15 fps, 1 30 fps, 2 full, 3 full without
    // vertical sync.
    virtual int FrameRateMode() { return 2; }
    virtual void SetFrameRateMode(int mode) { (void)mode; }
    // ---- the story ----
    // The compiled scripts ("Script.pak" or its folder); null when none.
    virtual TFileMan* ScriptFiles() { return nullptr; }
    // The story's sound channels: a voice or an effect from a file manager
    // at an (x, z) placement (0, 0 centred), the looping effect, the rain
    // ambience (number from 0) and the story's volume scales (percent).
    virtual void PlayVoice(const std::string& file, TFileMan* from, int x, int z) {
        (void)file;
        (void)from;
        (void)x;
        (void)z;
    }
    virtual void StopVoice() {}
    virtual bool IsVoicePlaying() { return false; }
    virtual void PlaySe(const std::string& file, TFileMan* from, int x, int z) {
        (void)file;
        (void)from;
        (void)x;
        (void)z;
    }
    virtual void StopSe() {}
    virtual bool IsSePlaying() { return false; }
    virtual void PlayLoopSe(const std::string& file, TFileMan* from, bool fadeIn, int x, int z) {
        (void)file;
        (void)from;
        (void)fadeIn;
        (void)x;
        (void)z;
    }
    virtual void StopLoopSe(bool fade) { (void)fade; }
    virtual void PlayRain(int n, bool fadeIn) {
        (void)n;
        (void)fadeIn;
    }
    virtual void StopRain(bool fade) { (void)fade; }
    enum TSoundScale : int { vsBgm, vsVoice, vsSe, vsLoopSe, vsRain };
    virtual void SetSoundScale(TSoundScale which, int percent) {
        (void)which;
        (void)percent;
    }
    // The frame timing starts over (after a long step such as a stage change).
    virtual void ResetTiming() {}
    // The next frame draws the whole screen.
    virtual void FullRedraw() {}
    // A mask transition of the whole screen (a transition kind of
    // adventure/transitions.h) from what is shown now to the panel tree as
    // it will be after the caller's change; false when it cannot start (the
    // caller then switches at once).
    virtual bool StartScreenTransition(int kind) {
        (void)kind;
        return false;
    }
    // The first game controller's buttons (bit n = button n of
    // platform/pad_map.h: held now or pressed since the last read); false
    // when none is attached.
    virtual bool ReadController(uint32_t& buttons) {
        buttons = 0;
        return false;
    }
    // The text on the clipboard (UTF-8); empty when there is none.
    virtual std::string ClipboardText() { return {}; }
    // ---- the ending ----
    // A screen that draws whole frames itself instead of through its panels:
    // frame is called at every drawn frame with the frame picture and the
    // dirty set it adds what it drew to; full at every full redraw. Empty
    // functions give the drawing back to the panels.
    using TFrameDraw = std::function<void(TNxRGBBits& frame, TNxRectSet& dirty)>;
    using TFullDraw = std::function<void(TNxRGBBits& frame)>;
    virtual void SetFrameDrawing(TFullDraw full, TFrameDraw frame) {
        (void)full;
        (void)frame;
    }
    // The ticks the game's clock has counted since the flow last reset the
    // timing (the virtual clock in headless runs).
    virtual int TicksDue() { return 0; }
    // ---- the movie ----
    // The game's sound device, which the movie's sound plays on; null when
    // there is none.
    virtual TDSound* SoundDevice() { return nullptr; }
    // The movie sound's volume in hundredths of a decibel: the music volume
    // the player set, by the game's volume law.
    virtual int32_t MovieVolume() { return 0; }
};

// Records every request as a short line ("Sound SysSEPage.adp", "Post 3"),
// for tests.
class TScreenRecorder : public TScreenServices {
public:
    std::vector<std::string> calls;
    TFileMan* data = nullptr;
    uint32_t millis = 0;
    bool systemSoundPlaying = false;
    // The music as a test sets it; PlayMusic and StopMusic follow it.
    bool musicPlaying = false;
    int musicTrack = 0;
    int64_t musicMs = 0;
    std::string clipboard;

    void PlaySystemSound(const std::string& file) override { calls.push_back("Sound " + file); }
    bool IsSystemSoundPlaying() override { return systemSoundPlaying; }
    void PlayMusic(int track, bool loop, bool fade) override {
        Log("Music", {track, loop, fade});
        musicPlaying = true;
        musicTrack = track;
        musicMs = 0;
    }
    void StopMusic(bool fade) override {
        Log("StopMusic", {fade});
        musicPlaying = false;
        musicTrack = 0;
    }
    bool IsMusicPlaying() override { return musicPlaying; }
    int MusicTrack() override { return musicTrack; }
    int64_t MusicPositionMs() override { return musicMs; }
    void WarpPointer(int x, int y) override { Log("Warp", {x, y}); }
    void SetCursorType(int type) override { Log("Cursor", {type}); }
    void Post(int code) override { Log("Post", {code}); }
    TFileMan* DataFiles() override { return data; }
    uint32_t Millis() override { return millis; }
    std::string ClipboardText() override { return clipboard; }

    // The codes posted so far, in order.
    std::vector<int> Posted() const {
        std::vector<int> codes;
        for (const std::string& c : calls)
            if (c.rfind("Post ", 0) == 0) codes.push_back(std::stoi(c.substr(5)));
        return codes;
    }

private:
    void Log(const char* what, std::initializer_list<int> args) {
        std::string s = what;
        for (int a : args) s += " " + std::to_string(a);
        calls.push_back(std::move(s));
    }
};

// What every screen is made with.
struct TScreenContext {
    TScreenServices& services;
};

// A screen as the flow's runner drives it: shown through its top panel,
// released when the flow is done with it (also when the game ends while it
// shows). Release is safe to call twice; the destructor calls it.
class TScreenModule {
public:
    virtual ~TScreenModule() = default;
    virtual void Release() = 0;
    // The panel the flow attaches; null when not loaded.
    virtual TNxRGBPanel* TopPanel() const = 0;
    // Why the last Load failed ("" when it did not).
    const std::string& LoadError() const { return FLoadError; }

protected:
    std::string FLoadError;
};

// A screen with its own arguments and result. Load builds the panels and
// loads the pictures for one showing; false leaves the screen released with
// the cause in LoadError. The result is what the screen hands back after
// the flow's wait (a chosen slot, a score); the posted code says which way
// the screen was left.
template <class TArgs, class TResult>
class TTypedScreen : public TScreenModule {
public:
    using Args = TArgs;
    using Result = TResult;
    virtual bool Load(const TArgs& args) = 0;
    virtual TResult GetResult() const { return TResult{}; }
};

// For screens that take no arguments or hand nothing back.
struct TNoArgs {};
struct TNoResult {};
