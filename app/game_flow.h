// TALGameThread: the game as one sequential program on the game thread:
// the opening movie, the title in a loop, and from the title each part of
// the game (story, free play, album, rankings, music room), then quit.
//
// Every screen is a module of the module table (app/module_table.h): the
// flow opens it (makes it from the table and loads it with its arguments),
// shows it through one runner (ShowScreen: transition, attach, run state,
// wait, detach), reads its typed result and releases it in a guard that also
// runs when EGameEnd unwinds the thread at quit. A screen whose table entry
// is empty is not part of the program yet: the flow goes back to the title
// quietly (the opening movie is skipped the same way). What a failed load
// does is decided in one place (OpenScreen).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "adventure/transitions.h"
#include "app/game_globals.h"
#include "app/main_thread.h"
#include "app/module_table.h"
#include "app/perform_module.h"
#include "app/run_state.h"
#include "app/screen_services.h"
#include "persist/settings.h"
#include "persist/system_record.h"

class TFileMan;
struct ScriptState;
struct TDirectPerformance;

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
// The ranking entry after a free-play performance: when the result
// qualifies, asks for a name (askName gets the score) and stores score,
// name and check value; the name keeps its first 4 bytes and is stored also
// when empty (zero bytes). True when the result was stored.
bool OfferRanking(int code, bool autoPlay, int difficulty, int32_t score, uint32_t check, const TSongID& id,
                  const std::function<std::string(int32_t score)>& askName);
// Music of an ending (26, 27, 28, 30); -1 for a number outside 0..3.
int EndingTrack(int ending);

// What the story's performance request asks for: song number + 100 x event.
struct TStoryRequest {
    int songNumber = 0;  // request mod 100
    int event = 0;       // request / 100: the story's event index
};
TStoryRequest SplitPerformanceRequest(int32_t request);
// The request of the story's last perform instruction: the value it handed
// out in the story's state.
int32_t StoryPerformanceRequest(const ScriptState& state);

enum class TPerformMode { Story, FreePlay };
// The performance's configuration from the settings: level "MusicRankMode";
// auto-play on with "MusicForceAuto", else "AvgAutoMode" in the story and
// "MusicAutoMode" in free play; in the story the module gets the event index
// + 1 (0 is free play). A performance from the command line (direct, when
// its song is set) takes its level, auto-play and log from there.
TPerformModuleConfig PerformanceConfig(TPerformMode mode, int storyEvent, const TUserSettings& user,
                                       const TStartupSettings& startup, const TDirectPerformance& direct);

// How a screen is shown: the transition to its top panel, the run state it
// runs in and the cursor while it shows.
struct TShowing {
    static constexpr int kKeepCursor = -2;
    int transition = stCrossFade;  // -1: attached without a transition
    TRunState state = rsInteractive;
    int cursor = kKeepCursor;  // -1 hidden, 0 arrow, 1 busy; set back to 0 afterwards
};

// A screen the flow holds: released (and destroyed) when the holder goes,
// also when EGameEnd passes.
template <class T>
class TScreenSlot {
public:
    TScreenSlot() = default;
    ~TScreenSlot() { Close(); }
    TScreenSlot(const TScreenSlot&) = delete;
    TScreenSlot& operator=(const TScreenSlot&) = delete;
    void Close() {
        if (FScreen) FScreen->Release();
        FScreen.reset();
    }
    explicit operator bool() const { return FScreen != nullptr; }
    T* operator->() const { return FScreen.get(); }
    T& operator*() const { return *FScreen; }
    T* Get() const { return FScreen.get(); }

private:
    friend class TALGameThread;
    std::unique_ptr<T> FScreen;
};

// Whether a screen that fails to load ends the game (the story, the title's
// menus and most extras) or sends the player back (the movie, the two
// rankings and the performance, which report it in their own way).
constexpr bool LoadFailureEndsGame(TModule m) {
    return !(m == TModule::Movie || m == TModule::SongRanking || m == TModule::NetRanking || m == TModule::Performance);
}

class TALGameThread : public TMainThread {
public:
    explicit TALGameThread(TGameForm& form);
    ~TALGameThread() override;

    TTitleMenu* TitleMenu() const { return FTitleMenu.Get(); }

protected:
    void Execute() override;

private:
    void SaveSystemData();
    void RunTitle();
    void RunStory(int code, const std::string& scene = "");
    bool CreateAdventure();
    void DestroyAdventure();
    void StopStorySounds();
    void RunAdventureLoop();
    void RunMovie(const char* file, bool panelMode);
    void RunEnding(int ending);
    void RunPerformance(TPerformMode mode, int32_t& score, uint32_t& check);
    void RunDirectPerformance();
    void RunFreePlay();
    std::string RunNameEntry(int32_t score);
    void RunSongRanking();
    void RunNetRanking();
    void RunMusicRoom();
    void RunAlbum();
    void ResetScriptState();

    // Makes the screen from the module table and loads it. False when the
    // table has no such screen, or when its load failed (the cause goes to
    // the error log, and where LoadFailureEndsGame says so the game ends).
    template <TModule M>
    bool OpenScreen(TScreenSlot<TModuleOf<M>>& slot, const typename TModuleOf<M>::Args& args = {});
    // Shows the screen's top panel the way how says, runs it (by default until
    // it posts) and hides it. False when the screen has no panel.
    bool ShowScreen(TScreenModule& m, const TShowing& how, const std::function<void()>& run = {});
    void EnterRunState(TRunState state);

    TGameScreenServices FServices;
    TScreenSlot<TTitleMenu> FTitleMenu;
    TScreenSlot<TAdventureScreen> FAdventure;
    // The menus the story opens over itself.
    TScreenSlot<TSaveScreen> FStorySave;
    TScreenSlot<TConfigScreen> FStoryConfig;
    // The story's records are the process-wide ones the start-up made.
    ScriptState* FState = &GameScriptState;
    ScriptState* FSceneStart = &SceneStartState;
    bool FAdventureCreated = false;
    bool FAdventureOver = false;
    TSongID FSongId;
    TStoryRequest FEvent;
};

std::unique_ptr<TMainThread> NewGameThread(TGameForm& form);

// A performance started from the command line: the game thread plays it
// instead of the opening and the title, then the game ends.
struct TDirectPerformance {
    std::string songId;  // empty: the normal game
    int level = 0;       // 0 Normal, 1 Hard, 2 Easy
    bool autoPlay = false;
    int eventNumber = -1;    // -1 free play, else a story performance with this event data
    std::string performLog;  // JSON lines of the play ("" none)
};
// Set before the game thread starts.
void SetDirectPerformance(const TDirectPerformance& p);
// A story started at a named scene from the command line (--scene): it runs
// in place of the opening movie and the title; afterwards the title comes
// as after any story. Set before the game thread starts ("" none).
void SetStartScene(const std::string& scene);
// Whether the scene table of the script files names the scene (false too
// when there is no readable table).
bool StoryHasScene(TFileMan& scripts, const std::string& scene);
// The result code of the last performance (-1 before any).
int LastPerformanceCode();
// An ending started from the command line (0..3; -1 the normal game): the
// game thread plays it instead of the opening and the title, then the game
// ends. Set before the game thread starts.
void SetDirectEnding(int ending);
