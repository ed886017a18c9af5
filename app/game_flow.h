// TALGameThread: the game as one sequential program on the game thread:
// the opening movie, the title in a loop, and from the title each part of
// the game (story, free play, album, rankings, music room), then quit.
//
// Every screen is a module that is created, loaded, shown, run until it
// posts a result code, hidden, released and destroyed, in that order; the
// release runs in clean-up blocks that also run when EGameEnd unwinds the
// thread at quit. The system data is saved after every return to the title
// and when the thread ends.
//
// Modules that are not part of the program yet are looked up by name in a
// registry (RegisterFlowModule). A module that is not registered counts as
// one that failed to load: the flow goes back to the title quietly (the
// opening movie is skipped the same way).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/game_globals.h"
#include "app/main_thread.h"
#include "persist/system_record.h"

class TFileMan;
class TNxRGBPanel;
class TTitleMenu;
struct ScriptState;

// A screen module as the flow drives it.
class TFlowModule {
public:
    virtual ~TFlowModule() = default;
    // Creates the panels and loads the pictures; arg is module-specific
    // (ending number, panel mode of the movie, ...).
    virtual bool Load(TFileMan* data, int arg) = 0;
    virtual void Release() = 0;
    virtual TNxRGBPanel* TopPanel() = 0;
    // Module-specific preparation (difficulty, score); false declines.
    virtual bool Prepare(int /*arg*/) { return true; }
    // A value the module hands back (chosen song, score, gauge, ...).
    virtual int64_t Value(int /*which*/) { return 0; }
    // Work the flow runs while the screen shows the busy cursor (the
    // internet ranking's network exchanges); false when it failed.
    virtual bool Step(int /*which*/) { return true; }
};

using TFlowModuleFactory = std::function<std::unique_ptr<TFlowModule>()>;
// Makes a module known to the flow under its global's name ("SongSelectMenu").
void RegisterFlowModule(const std::string& name, TFlowModuleFactory factory);
void ClearFlowModules();

// Title result codes.
enum TTitleCode : int {
    tcNewStory = 0,
    tcLoaded = 1,
    tcSecondOpening = 2,
    tcSideWin = 3,
    tcFreePlay = 4,
    tcAlbum = 5,
    tcSongRanking = 6,
    tcNetRanking = 7,
    tcMusicRoom = 8,
    tcConfig = 9,
    tcQuit = 10,
};

// Process-wide values shared with the story: the performance request
// (song number + 100 x event number) and the performance result.
extern int32_t PerformanceRequest;
extern int32_t PerformanceResult;

// The song of a story performance: "AL%02d" of the song number, upper-cased,
// when that is exactly 4 characters; otherwise empty.
TSongID StorySongId(int songNumber);
// The story's result of a performance: the final gauge when it was cleared
// (0) or failed (1); an aborted one gives 59 in auto mode, else 0.
int32_t StoryPerformanceResult(int code, int32_t gauge, bool autoMode);
// Whether a free-play result may enter the ranking: cleared, not auto-play,
// and strictly above the stored score.
bool QualifiesForRanking(int code, bool autoPlay, int difficulty, int32_t score, const TSongID& id);
// Music of an ending (26, 27, 28, 30); -1 for a number outside 0..3.
int EndingTrack(int ending);

class TALGameThread : public TMainThread {
public:
    explicit TALGameThread(TGameForm& form);
    ~TALGameThread() override;

    TTitleMenu* TitleMenu() const { return FTitleMenu.get(); }

protected:
    void Execute() override;

private:
    void SaveSystemData();
    void RunTitle();
    void RunStory(int code);
    bool CreateAdventure();
    void DestroyAdventure();
    void StopStorySounds();
    // What the adventure is prepared with.
    enum : int { kStartNew = 0, kStartSecond = 1, kStartLoaded = 2, kContinueAfterEvent = 3 };
    void RunAdventureLoop();
    void RunMovie(const char* file, bool panelMode);
    void RunEnding(int ending);
    void RunPerformance(int mode, int32_t& score, uint32_t& check);
    void RunDirectPerformance();
    void RunFreePlay();
    void RankingEntry(int32_t score, uint32_t check, const TSongID& id);
    std::string RunNameEntry(int32_t score);
    void RunSongRanking();
    void RunNetRanking();
    void RunMusicRoom();
    void RunAlbum();
    // Shows a module's top panel and waits for its code; false when the
    // module has no panel.
    bool ShowAndWait(TFlowModule& m, int kind);
    void ResetScriptState();

    std::unique_ptr<TTitleMenu> FTitleMenu;
    std::unique_ptr<TFlowModule> FAdventure;
    // The story's records are the process-wide ones the start-up made.
    ScriptState* FState = &GameScriptState;
    ScriptState* FSceneStart = &SceneStartState;
    bool FAdventureCreated = false;
    bool FAdventureOver = false;
    TSongID FSongId;
    int FEventSongNumber = 0;
    int FEventNumber = 0;
};

std::unique_ptr<TMainThread> NewGameThread(TGameForm& form);

// A performance started from the command line: the game thread plays it
// instead of the opening and the title, then the game ends.
struct TDirectPerformance {
    std::string songId;      // empty: the normal game
    int level = 0;           // 0 Normal, 1 Hard, 2 Easy
    bool autoPlay = false;
    int eventNumber = -1;    // -1 free play, else a story performance with this event data
    std::string performLog;  // JSON lines of the play ("" none)
};
// Set before the game thread starts.
void SetDirectPerformance(const TDirectPerformance& p);
// The result code of the last performance (-1 before any).
int LastPerformanceCode();
