// What the script engine asks of the presentation. The adventure controller
// implements it; every request is fire-and-forget from the engine's point of
// view (the engine yields afterwards where the request takes time). The
// defaults do nothing, so a headless runner only overrides what it needs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// How the adventure ends its run: the code the game flow reads after its
// wait. The script leaves with Performance, Movie or Ending; the adventure's
// menus add StoryEnded, LoadSlot and Quit. Any other code ends the story.
enum class TAdventureExit : int {
    StoryEnded = 0,   // also the menu's return to the title
    Performance = 1,  // the story performance of the handed-out request
    Movie = 2,        // the opening movie, then the story goes on
    Ending = 3,       // the ending of the exit value
    LoadSlot = 4,     // the slot of the exit value was chosen in the load menu
    Quit = 16,        // quitting was confirmed in the exit dialog
};

class TScriptHost {
public:
    virtual ~TScriptHost() = default;

    // Skip or Ctrl mode in force, no overlay open and the no-skip flag off.
    virtual bool IsSkipping() { return false; }

    // ---- message window ----
    virtual void ShowWindow() {}
    virtual void HideWindow() {}
    // Type a piece of text out, perCharMs per character (0 = at once).
    virtual void TypeText(std::string_view piece, int perCharMs) { (void)piece; (void)perCharMs; }
    virtual void WindowNewLine() {}
    virtual void WindowClear() {}
    // Clear both text windows and swap the message and novel windows.
    virtual void SwapNovel(bool novel) { (void)novel; }
    // Redraw the window from the page (after a cursor move).
    virtual void RedrawPage() {}
    virtual void WaitFrames(int frames) { (void)frames; }
    virtual void ClickWait() {}

    // ---- sound (positions are the (x, z) placement; 0, 0 = centred) ----
    virtual void PlayVoice(int code, int x, int z) { (void)code; (void)x; (void)z; }
    virtual void SetVoiceScale(int v) { (void)v; }
    virtual void PlayMusic(int track, bool loop, bool fade) { (void)track; (void)loop; (void)fade; }
    virtual void StopMusic(bool fade) { (void)fade; }
    virtual void SetMusicScale(int v) { (void)v; }
    virtual void PlaySe(int n, int x, int z) { (void)n; (void)x; (void)z; }
    virtual void StopSe() {}
    virtual void SetSeScale(int v) { (void)v; }
    virtual void PlayLoopSe(int n, bool fade, int x, int z) { (void)n; (void)fade; (void)x; (void)z; }
    virtual void StopLoopSe(bool fade) { (void)fade; }
    virtual void SetLoopSeScale(int v) { (void)v; }
    virtual void SetRainScale(int v) { (void)v; }
    // Start rain ambience track, or stop it with a fade when track < 0.
    virtual void PlayRain(int track) { (void)track; }

    // ---- stage ----
    // Apply the shown background and characters with transition t and wait
    // until the stage is idle.
    virtual void CommitStage(int t) { (void)t; }
    // Apply the shown characters with slides (at once when skipping).
    virtual void ApplyCharacters(bool skipping) { (void)skipping; }
    virtual void StageEffect(int e) { (void)e; }
    // After a scene jump: rebuild stage and windows from the state.
    virtual void RebuildFromState() {}
    virtual void RainChanged() {}

    // ---- displays ----
    virtual void SetCursorWanted(bool on) { (void)on; }
    virtual void ShowPlace(int n) { (void)n; }
    virtual void ClockChanged() {}
    virtual void SetDateDisplay(bool on, bool now) { (void)on; (void)now; }
    virtual void SetTimeDisplay(bool on, bool now) { (void)on; (void)now; }

    // ---- flow ----
    // The choice texts are in the state record.
    virtual void OpenChoice() {}
    virtual void OpenMap() {}
    // Leave the adventure (Performance, Movie or Ending).
    virtual void Leave(TAdventureExit exit) { (void)exit; }
};

// Records every request as a short line ("TypeText 30 <bytes>", "Commit 2"),
// for tests and tools.
class TScriptRecorder : public TScriptHost {
public:
    std::vector<std::string> calls;
    bool skipping = false;

    bool IsSkipping() override { return skipping; }
    void ShowWindow() override { calls.push_back("ShowWindow"); }
    void HideWindow() override { calls.push_back("HideWindow"); }
    void TypeText(std::string_view piece, int perCharMs) override {
        calls.push_back("TypeText " + std::to_string(perCharMs) + " " + std::string(piece));
    }
    void WindowNewLine() override { calls.push_back("NewLine"); }
    void WindowClear() override { calls.push_back("Clear"); }
    void SwapNovel(bool novel) override { calls.push_back("SwapNovel " + std::to_string(novel)); }
    void RedrawPage() override { calls.push_back("RedrawPage"); }
    void WaitFrames(int frames) override { calls.push_back("Wait " + std::to_string(frames)); }
    void ClickWait() override { calls.push_back("ClickWait"); }
    void PlayVoice(int code, int x, int z) override { Log("Voice", {code, x, z}); }
    void PlayMusic(int track, bool loop, bool fade) override { Log("Music", {track, loop, fade}); }
    void StopMusic(bool fade) override { Log("StopMusic", {fade}); }
    void PlaySe(int n, int x, int z) override { Log("Se", {n, x, z}); }
    void PlayLoopSe(int n, bool fade, int x, int z) override { Log("LoopSe", {n, fade, x, z}); }
    void StopLoopSe(bool fade) override { Log("StopLoopSe", {fade}); }
    void PlayRain(int track) override { Log("Rain", {track}); }
    void CommitStage(int t) override { Log("Commit", {t}); }
    void ApplyCharacters(bool skipping) override { Log("Characters", {skipping}); }
    void StageEffect(int e) override { Log("Effect", {e}); }
    void RebuildFromState() override { calls.push_back("Rebuild"); }
    void OpenChoice() override { calls.push_back("OpenChoice"); }
    void OpenMap() override { calls.push_back("OpenMap"); }
    void Leave(TAdventureExit exit) override { Log("Leave", {int(exit)}); }

private:
    void Log(const char* what, std::initializer_list<int> args) {
        std::string s = what;
        for (int a : args) s += " " + std::to_string(a);
        calls.push_back(std::move(s));
    }
};
