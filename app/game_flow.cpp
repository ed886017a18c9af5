/*
 * Runs the game thread's whole flow, from start to close. Execute picks how the game starts: a
 * direct performance, a direct ending, a named scene, or the opening movie. It then loops on the
 * title and dispatches each message code to the story, free play, album, rankings or music room.
 * Each screen is made into a slot by OpenScreen and shown by ShowScreen, which attaches its top
 * panel, enters a run state and waits for the screen to post a message code. The story loop
 * destroys the adventure before each performance, movie or ending and remakes it afterwards. The
 * module-level start choices must be set before the thread runs; PerformanceRequest and
 * PerformanceResult carry a story performance's request and result between the script state and
 * the performance.
 */
#include "app/game_flow.h"

#include <atomic>
#include <cstdio>

#include "app/game_form.h"
#include "app/startup.h"
#include "engine/panels/panel.h"
#include "engine/util/critical_section.h"
#include "engine/util/game_errors.h"
#include "engine/util/log.h"
#include "menus/title_menu.h"
#include "persist/error_log.h"
#include "persist/read_mes_table.h"
#include "persist/save_data.h"
#include "script/script_engine.h"
#include "script/script_files.h"
#include "script/script_host.h"
#include "script/script_state.h"

// Set from the script's handOut before a story performance; SplitPerformanceRequest divides it
// into request % 100 and request / 100.
int32_t PerformanceRequest = 0;
// Zeroed when a story performance starts and set from its outcome; the adventure loop gives it
// back to the script as handBack.
int32_t PerformanceResult = 0;

namespace {

// Music track that the title, free play, name entry and ranking screens play.
constexpr int kTitleBgm = 14;

// Start choices that Execute checks in this order: a non-empty songId, then an ending >= 0, then a
// non-empty scene.
TDirectPerformance gDirect;
int gDirectEnding = -1;
std::string gStartScene;
// Message code of the last finished performance, -1 until one ends.
std::atomic<int> gLastPerformanceCode{-1};

}  // namespace

void SetDirectPerformance(const TDirectPerformance& p) { gDirect = p; }

void SetDirectEnding(int ending) { gDirectEnding = ending; }

void SetStartScene(const std::string& scene) { gStartScene = scene; }

// Builds a throwaway script engine on fresh states, with a host that does nothing, only to look
// the scene up in the scene table of the given script files.
bool StoryHasScene(TFileMan& scripts, const std::string& scene) {
    auto state = std::make_unique<ScriptState>();
    auto start = std::make_unique<ScriptState>();
    TScriptFileManFiles files(scripts);
    TScriptHost nobody;
    TReadMesTable readMes;
    TSystemRecord record;
    TScriptEngine engine(*state, *start, files, nobody, &readMes, &record);
    SceneEntry entry;
    try {
        engine.LoadSceneTable();
    } catch (const EGameErr&) {
        return false;  // no table: no scene is known
    }
    return engine.FindScene(scene, entry);
}

int LastPerformanceCode() { return gLastPerformanceCode.load(); }

// 7 gives "AL07"; any text longer than four characters, such as 100 giving "AL100" with n = 5,
// returns an empty id.
TSongID StorySongId(int songNumber) {
    char text[16];
    const int n = std::snprintf(text, sizeof text, "AL%02d", songNumber);
    if (n != 4) return TSongID{};
    return TSongID::FromText(text);
}

// The story reads this value back as handBack.
int32_t StoryPerformanceResult(int code, int32_t gauge, bool autoMode) {
    if (code == 0 || code == 1) return gauge;
    return autoMode ? 59 : 0;
}

// Only a code-0 performance played by hand counts, and only when it strictly beats the stored
// score for this difficulty and song; a tie does not qualify.
bool QualifiesForRanking(int code, bool autoPlay, int difficulty, int32_t score, const TSongID& id) {
    if (code != 0 || autoPlay) return false;
    return SystemRecord().RankingScore(difficulty, id) < score;
}

// askName runs only once the score qualifies; without a callback the score is recorded with an
// empty name.
bool OfferRanking(int code, bool autoPlay, int difficulty, int32_t score, uint32_t check, const TSongID& id,
                  const std::function<std::string(int32_t score)>& askName) {
    if (!QualifiesForRanking(code, autoPlay, difficulty, score, id)) return false;
    const std::string name = askName ? askName(score) : std::string();
    SystemRecord().RecordRanking(difficulty, score, name, check, id);
    return true;
}

// Endings 0 to 3 map to tracks 26, 27, 28 and 30; any other number gives -1, and RunEnding then
// plays no music.
int EndingTrack(int ending) {
    static const int kTracks[4] = {26, 27, 28, 30};
    return (ending >= 0 && ending <= 3) ? kTracks[ending] : -1;
}

// For example, 1203 splits into 3 (request % 100) and 12 (request / 100).
TStoryRequest SplitPerformanceRequest(int32_t request) { return TStoryRequest{request % 100, request / 100}; }

int32_t StoryPerformanceRequest(const ScriptState& state) { return state.handOut; }

// In story mode, auto play follows the adventure's auto setting and the event number is storyEvent
// + 1; in free play the event number is 0. A direct performance (non-empty songId) takes its level
// and auto play from the direct values and adds their performance log. MusicForceAuto forces auto
// play in every case.
TPerformModuleConfig PerformanceConfig(TPerformMode mode, int storyEvent, const TUserSettings& user,
                                       const TStartupSettings& startup, const TDirectPerformance& direct) {
    const bool story = mode == TPerformMode::Story;
    TPerformModuleConfig c;
    c.timingWave = user.MusicTimingMode == mtWave;
    c.mainVolume = user.VolumeMainPlay;
    c.keyboardVolume = user.VolumeKeyboard;
    c.level = TSongLevel(user.MusicRankMode);
    c.autoMode = startup.MusicForceAuto || (story ? user.AvgAutoMode : user.MusicAutoMode);
    c.wordMode = user.MusicWordMode;
    c.anime = user.MusicAnime;
    c.memorySave = startup.MusicMemorySave;
    c.judgeByEvent = startup.MusicJudgeByEvent;
    c.judgeOffsetMs = startup.MusicOffsetMs;
    c.checkSeed = startup.ScoreCheckSeed;
    c.eventNumber = story ? storyEvent + 1 : 0;
    if (!direct.songId.empty()) {
        c.level = TSongLevel(direct.level);
        c.autoMode = startup.MusicForceAuto || direct.autoPlay;
        c.performLog = direct.performLog;
    }
    return c;
}

std::unique_ptr<TMainThread> NewGameThread(TGameForm& form) { return std::make_unique<TALGameThread>(form); }

// The script states start as a new game, and the system data is loaded when the thread object is
// made.
TALGameThread::TALGameThread(TGameForm& form) : TMainThread(form), FServices(form) {
    ResetScriptState();
    LoadSystem();
}

TALGameThread::~TALGameThread() = default;

// The current and scene-start states are always reset together, here before a new story, a side
// window or a load, and again after a failed load, so no partial state stays behind.
void TALGameThread::ResetScriptState() {
    FState->ResetNewGame();
    FSceneStart->ResetNewGame();
}

void TALGameThread::SaveSystemData() { SaveSystem(); }

// Closes what the slot held, makes the screen through the module's factory and loads it. A missing
// factory or a null screen returns false. A load failure is logged with the screen's own error
// text, or a generic one, and closes the slot; for modules where LoadFailureEndsGame holds, it
// also calls Abort.
template <TModule M>
bool TALGameThread::OpenScreen(TScreenSlot<TModuleOf<M>>& slot, const typename TModuleOf<M>::Args& args) {
    slot.Close();
    const TModuleFactory<TModuleOf<M>>& make = ModuleEntry<M>();
    if (!make) return false;  // not part of the program yet
    slot.FScreen = make(TScreenContext{FServices});
    if (!slot) return false;
    if (slot->Load(args)) return true;
    const std::string why = slot->LoadError().empty() ? "it cannot be loaded" : slot->LoadError();
    NxLog(std::string(ModuleName(M)) + " screen: " + why);
    slot.Close();
    if (LoadFailureEndsGame(M)) Abort();
    return false;
}

// Every other state, rsInteractive among them, enters the interactive state.
void TALGameThread::EnterRunState(TRunState state) {
    switch (state) {
    case rsAnimating: MainWindow.EnterAnimating(); break;
    case rsAdventure: MainWindow.EnterAdventure(); break;
    case rsBusyKeep: EnterBusyKeep(); break;
    default: EnterInteractive(); break;
    }
}

// Returns false without waiting when the screen has no top panel. Otherwise it runs the transition
// unless it is negative, sets the cursor unless told to keep it, attaches the panel and enters the
// run state. It then runs run, or without run waits for one message, and detaches the panel and
// resets the cursor to 0 afterwards. The posted message code stays set for the caller.
bool TALGameThread::ShowScreen(TScreenModule& m, const TShowing& how, const std::function<void()>& run) {
    TNxRGBPanel* top = m.TopPanel();
    if (!top) return false;
    if (how.transition >= 0) TransitionToPanel(how.transition, top);
    if (how.cursor != TShowing::kKeepCursor) MainWindow.SetCursorType(how.cursor);
    MainWindow.AttachPanel(top);
    EnterRunState(how.state);
    if (run)
        run();
    else
        WaitMessage();
    MainWindow.DetachPanel(top);
    if (how.cursor != TShowing::kKeepCursor) MainWindow.SetCursorType(0);
    return true;
}

// The game lock is held for the whole flow and released only after CloseFromGameThread, on every
// path through the handlers below.
void TALGameThread::Execute() {
    MainWindow.GameLock().Acquire();
    try {
        SetMessageCode(0);
        // A direct performance or a direct ending plays once and then calls Abort, without showing
        // the title.
        if (!gDirect.songId.empty()) {
            RunDirectPerformance();
            Abort();
        } else if (gDirectEnding >= 0) {
            RunEnding(gDirectEnding);
            Abort();
        } else if (!gStartScene.empty()) {
            // The story at the named scene instead of the opening and the
            // title; the title follows as after any story.
            ResetScriptState();
            RunStory(tcNewStory, gStartScene);
            SaveSystemData();
        } else {
            // The opening movie plays only on a start with no direct or scene choice.
            RunMovie("ALOP.mpg", false);
        }
        // Each pass shows the title and runs what its code picked; the system data is saved after
        // each choice.
        while (!Terminated()) {
            RunTitle();
            switch (MessageCode()) {
            case tcNewStory:
            case tcLoaded:
            case tcSecondOpening: RunStory(MessageCode()); break;
            case tcFreePlay: RunFreePlay(); break;
            case tcAlbum: RunAlbum(); break;
            case tcSongRanking: RunSongRanking(); break;
            case tcNetRanking: RunNetRanking(); break;
            case tcMusicRoom: RunMusicRoom(); break;
            case tcQuit:
                SaveSystemData();
                StopBgm(0);
                Abort();
            default: break;
            }
            SaveSystemData();
        }
        StopBgm(0);
    } catch (const EGameEnd&) {
        SaveSystemData();
    } catch (...) {
        // A fatal game error ends the game without a message to the player;
        // its cause goes to the error log and standard error.
        ReportGameFailure(std::current_exception());
    }
    MainWindow.CloseFromGameThread();
    MainWindow.GameLock().Release();
}

// Shows the title until a choice leaves it; the message code left set is what Execute dispatches
// on. Configuration and failed loads stay in the loop. A new story, a story choice in the side
// window, a successful load and any other non-negative code leave it.
void TALGameThread::RunTitle() {
    TransitionToLoading(stCrossFade);
    EnterBusy();
    // The title is detached and released last, also when EGameEnd passes;
    // the configuration and save menus go before it.
    struct TTitleGuard {
        TALGameThread& t;
        ~TTitleGuard() {
            if (t.FTitleMenu && t.FTitleMenu->TopPanel()) t.MainWindow.DetachPanel(t.FTitleMenu->TopPanel());
            t.FTitleMenu.Close();
        }
    } guard{*this};
    // Without the title the game ends; the configuration and save menus are optional.
    if (!OpenScreen<TModule::Title>(FTitleMenu)) Abort();
    TScreenSlot<TConfigScreen> config;
    // Each menu, once loaded, reports its closing to the title menu; the save menu also reports
    // whether a slot was chosen (slot >= 0).
    if (OpenScreen<TModule::Config>(config)) config->SetCloseTarget([this] { FTitleMenu->ConfigMenuClosed(); });
    TScreenSlot<TSaveScreen> save;
    if (OpenScreen<TModule::Save>(save))
        save->SetCloseTarget([this, &save] { FTitleMenu->SaveMenuClosed(save->GetResult().slot >= 0); });
    FTitleMenu->Prepare();
    TNxRGBPanel* top = FTitleMenu->TopPanel();

    PlayBgm(kTitleBgm, true, true);
    TransitionToPanel(stNoise, top);
    MainWindow.AttachPanel(top);
    // Shows a screen in place of the title, or the title again.
    const auto swap = [this, top](int kind, TNxRGBPanel* to) {
        MainWindow.DetachPanel(top);
        TransitionToPanel(kind, to);
        MainWindow.AttachPanel(to);
    };
    for (;;) {
        EnterInteractive();
        WaitMessage();
        const int code = MessageCode();
        if (code == tcConfig) {
            if (!config || !config->TopPanel()) continue;  // no configuration menu: stay
            MainWindow.DetachPanel(top);
            // The startup values are copied before the menu, so the judgement keys can be compared
            // afterwards.
            const TStartupSettings judgeBefore = StartupValues;
            ShowScreen(*config, {stStar});
            // The game's preferences are written each time; the judgement
            // keys only when the menu changed them.
            SaveUserSettings();
            if (StartupValues.MusicJudgeByEvent != judgeBefore.MusicJudgeByEvent ||
                StartupValues.MusicOffsetMs != judgeBefore.MusicOffsetMs)
                SaveJudgeSettings();
            TransitionToPanel(stStar, top);
            MainWindow.AttachPanel(top);
        } else if (code == tcNewStory) {
            ResetScriptState();
            break;
        } else if (code == tcSideWin) {
            ResetScriptState();
            FTitleMenu->ShowSideWin();
            swap(stFastCrossFade, top);
            EnterInteractive();
            WaitMessage();
            FTitleMenu->HideSideWin();
            const int c = MessageCode();
            if (c == tcNewStory || c == tcSecondOpening) break;
            swap(stFastCrossFade, top);
        } else if (code == tcLoaded) {
            ResetScriptState();
            if (!save || !save->TopPanel()) continue;  // no save menu: stay
            // The load menu opens above the title: the whole tree fades.
            save->Open(smLoad);
            MainWindow.AttachPanel(save->TopPanel());
            TransitionToPanel(stFastCrossFade, MainWindow.RootPanel());
            EnterInteractive();
            WaitMessage();
            MainWindow.DetachPanel(save->TopPanel());
            TransitionToPanel(stFastCrossFade, MainWindow.RootPanel());
            save->Close();
            // A slot is read only when the load menu posted tcLoaded; a failed read resets the
            // states and stays on the title.
            if (MessageCode() == tcLoaded) {
                if (LoadSlot(save->GetResult().slot, FState, FSceneStart)) {
                    // The code is set again so Execute starts the story as loaded.
                    SetMessageCode(tcLoaded);
                    break;
                }
                ResetScriptState();
            }
        } else if (code < 0) {
            continue;
        } else {
            WaitSoundEnd();
            break;
        }
    }
    // On a normal exit the title panel comes off here, and the guard then closes the title menu.
    MainWindow.DetachPanel(top);
}

// Starts the adventure at the named scene, or by code (tcNewStory, tcSecondOpening, anything else
// as loaded), and runs it; the guard destroys the adventure and its menus however the function
// ends.
void TALGameThread::RunStory(int code, const std::string& scene) {
    StopBgm(1);
    TransitionToLoading(stCrossFade);
    EnterBusy();
    struct TAdventureGuard {
        TALGameThread& t;
        ~TAdventureGuard() { t.DestroyAdventure(); }
    } guard{*this};
    // Without the adventure the story cannot start: back to the title.
    if (!CreateAdventure()) return;
    if (!scene.empty())
        FAdventure->StartAtScene(scene);
    else
        FAdventure->Start(code == tcNewStory        ? TStoryStart::NewStory
                          : code == tcSecondOpening ? TStoryStart::SecondOpening
                                                    : TStoryStart::Loaded);
    // Cleared here because an earlier story may have left it set.
    FAdventureOver = false;
    RunAdventureLoop();
}

// Does nothing while FAdventureCreated is set; the flag goes up only after the adventure screen
// itself has loaded.
bool TALGameThread::CreateAdventure() {
    if (FAdventureCreated) return true;
    if (!OpenScreen<TModule::Adventure>(FAdventure)) return false;
    // The save and configuration menus the story opens over itself; a
    // program without one of them shows that menu button disabled.
    OpenScreen<TModule::Save>(FStorySave);
    OpenScreen<TModule::Config>(FStoryConfig);
    FAdventure->SetMenus(FStorySave.Get(), FStoryConfig.Get());
    FAdventureCreated = true;
    return true;
}

// The menus are unhooked from the adventure before any of the three screens closes, so the
// adventure never points at a closed menu.
void TALGameThread::DestroyAdventure() {
    FAdventureCreated = false;
    if (FAdventure) FAdventure->SetMenus(nullptr, nullptr);
    FAdventure.Close();
    FStorySave.Close();
    FStoryConfig.Close();
}

// Stops every story channel (the looped SE and the rain only when they play), sets all five volume
// scales back to 100 and the cursor to 0, so the next screen starts from neutral sound.
void TALGameThread::StopStorySounds() {
    TSoundChannels& s = MainWindow.Sound();
    if (s.IsBgmPlaying()) StopBgm(1);
    s.StopVoice();
    s.StopSe();
    if (s.IsLoopSePlaying()) s.StopLoopSe(true);
    if (s.IsRainPlaying()) s.StopRain(true);
    s.SetBgmScale(100);
    s.SetVoiceScale(100);
    s.SetSeScale(100);
    s.SetLoopSeScale(100);
    s.SetRainScale(100);
    MainWindow.SetCursorType(0);
}

// Shows the adventure and handles each exit it posts. A performance, the movie or an ending
// destroys the adventure, runs the event, then remakes the adventure and starts it after the
// event. Loading a slot restarts it in place.
void TALGameThread::RunAdventureLoop() {
    // The controller's per-tick update is the main window's update hook
    // while the story shows; the guard removes it also when the game ends.
    struct THookGuard {
        TGameForm& window;
        ~THookGuard() { window.SetUpdateHook(nullptr); }
    } hookGuard{MainWindow};
    while (!Terminated() && !FAdventureOver) {
        // The controller's start step says whether it runs until it posts.
        TAdventureScreen& avg = *FAdventure;
        // While shown, the window's update hook steps the adventure under the game lock; the
        // timing is reset so the ticks count from this start.
        if (!ShowScreen(avg, {stCrossFade, rsAdventure}, [this, &avg] {
                TGameForm& window = MainWindow;
                MainWindow.SetUpdateHook([&avg, &window](int ticks) {
                    TNxLockGuard lock(window.GameLock());
                    avg.Step(ticks);
                });
                MainWindow.Pacer().ResetTiming();
                // When StartStep returns false, no message is awaited and the loop reads the code
                // as it stands.
                if (avg.StartStep()) WaitMessage();
                MainWindow.SetUpdateHook(nullptr);
            }))
            return;
        // The posted code is the exit kind; value carries the ending number or the save slot for
        // those exits.
        const auto exit = TAdventureExit(MessageCode());
        const int value = avg.GetResult();
        StopStorySounds();
        switch (exit) {
        case TAdventureExit::Performance:
            // The script's request picks the song and event; the adventure is destroyed before the
            // performance loads.
            PerformanceRequest = StoryPerformanceRequest(*FState);
            FEvent = SplitPerformanceRequest(PerformanceRequest);
            FSongId = StorySongId(FEvent.songNumber);
            EnterBusyKeep();
            DestroyAdventure();
            {
                int32_t score = 0;
                uint32_t check = 0;
                RunPerformance(TPerformMode::Story, score, check);
            }
            // The story resumes with the result on its stack.
            FState->handBack = PerformanceResult;
            break;
        case TAdventureExit::Movie:
            EnterBusyKeep();
            DestroyAdventure();
            RunMovie("ALOP.mpg", false);
            break;
        case TAdventureExit::Ending:
            EnterBusyKeep();
            DestroyAdventure();
            RunEnding(value);
            break;
        case TAdventureExit::LoadSlot:
            // A loaded slot restarts the adventure without leaving the loop; a failed load resets
            // the states and ends the story.
            if (LoadSlot(value, FState, FSceneStart)) {
                FAdventure->Start(TStoryStart::Loaded);
                continue;
            }
            ResetScriptState();
            FAdventureOver = true;
            continue;
        case TAdventureExit::Quit: Abort();
        // Any other exit ends the story.
        default: FAdventureOver = true; continue;
        }
        // Back from a performance, the movie or an ending: the story goes on.
        StopBgm(1);
        TransitionToLoading(stCrossFade);
        EnterBusy();
        // If the adventure cannot be made again, the story ends here.
        if (!CreateAdventure()) return;
        FAdventure->Start(TStoryStart::AfterEvent);
    }
}

// Plays the file either through the panel tree or, with panelMode false, drawn by hooks straight
// over the screen. With no movie module it returns and leaves the message code alone; a load
// failure sets code 1; a file that will not open returns without playing.
void TALGameThread::RunMovie(const char* file, bool panelMode) {
    TransitionToBlack(stCrossFade);
    TScreenSlot<TMovieScreen> movie;
    if (!ModuleEntry<TModule::Movie>()) return;  // no movie player: the movie is skipped quietly
    if (!OpenScreen<TModule::Movie>(movie, TMovieArgs{file, panelMode})) {
        SetMessageCode(1);
        return;
    }
    // A missing or undecodable file: no movie.
    if (!movie->Open()) return;
    // The hooks go also when the game ends while the movie plays.
    struct THookGuard {
        TGameForm& window;
        ~THookGuard() {
            window.SetUpdateHook(nullptr);
            window.SetIncrementalDrawHook(nullptr);
            window.SetDrawHook(nullptr);
        }
    } guard{MainWindow};
    TMovieScreen* m = movie.Get();
    ShowScreen(*m, {-1, rsInteractive, -1}, [&] {
        MainWindow.SetUpdateHook([m](int ticks) { m->Step(ticks); });
        if (!panelMode) {
            // Direct mode: the picture goes over the whole screen, not
            // through the panel tree.
            MainWindow.SetIncrementalDrawHook([m](TNxRGBBits& target, TNxRectSet& dirty) {
                // The whole screen is marked dirty only when DrawFrame reports true, so unchanged
                // movie frames add no dirty area.
                if (m->DrawFrame(target, false))
                    dirty.UnionRect(TNxRect{0, 0, TGameForm::kScreenW, TGameForm::kScreenH});
            });
            MainWindow.SetDrawHook([m](TNxRGBBits& target) { m->DrawFrame(target, true); });
        }
        m->Play();
        WaitMessage();
    });
}

// Plays the ending's track, if it has one, and waits page by page; CheckTerminated between pages
// lets the game end in the middle of the ending.
void TALGameThread::RunEnding(int ending) {
    StopBgm(1);
    TransitionToLoading(stCrossFade);
    EnterBusy();
    TScreenSlot<TEndingScreen> m;
    if (!OpenScreen<TModule::Ending>(m, TEndingArgs{ending})) return;
    ShowScreen(*m, {-1, rsInteractive, -1}, [this, &m, ending] {
        if (const int track = EndingTrack(ending); track >= 0) PlayBgm(track, false, 0);
        // The ending times its scenes by the ticks due: they count from
        // its first frame.
        MainWindow.Pacer().ResetTiming();
        // Page by page: the ending posts when its page is done and says
        // false after the last one.
        do {
            WaitMessage();
            CheckTerminated();
        } while (m->NextPage());
        StopBgm(1);
    });
}

// Loads and shows the performance for FSongId with its config built from the current settings and
// the direct values, then records the code in gLastPerformanceCode. Score and check are filled
// only for code 0. A story performance sets PerformanceResult, which stays 0 if the screen cannot
// load or show; either failure also sets message code 1.
void TALGameThread::RunPerformance(TPerformMode mode, int32_t& score, uint32_t& check) {
    const bool story = mode == TPerformMode::Story;
    score = 0;
    check = 0;
    StopBgm(1);
    TransitionToLoading(stCrossFade);
    EnterBusy();
    if (story) PerformanceResult = 0;
    TScreenSlot<TPerformanceScreen> m;
    const TPerformanceArgs args{FSongId, PerformanceConfig(mode, FEvent.event, UserSettings, StartupValues, gDirect)};
    if (!OpenScreen<TModule::Performance>(m, args) || !ShowScreen(*m, {stSwirl, rsAnimating, -1})) {
        SetMessageCode(1);
        return;
    }
    const int code = MessageCode();
    gLastPerformanceCode.store(code);
    const TPerformanceResult r = m->GetResult();
    if (story) PerformanceResult = StoryPerformanceResult(code, r.gauge, UserSettings.AvgAutoMode);
    if (code == 0) {
        score = r.score;
        check = r.check;
    }
}

// A negative event number plays in free play mode. For example, --event 3 plays in story mode with
// FEvent.event 2, and PerformanceConfig turns that back into event number 3.
void TALGameThread::RunDirectPerformance() {
    FSongId = TSongID::FromText(gDirect.songId);
    // "--event N" names the module's event data N: the story's event N - 1.
    FEvent.event = gDirect.eventNumber < 0 ? 0 : gDirect.eventNumber - 1;
    int32_t score = 0;
    uint32_t check = 0;
    RunPerformance(gDirect.eventNumber < 0 ? TPerformMode::FreePlay : TPerformMode::Story, score, check);
}

// Loops song select, performance and ranking offer until the select screen posts a nonzero code or
// has no panel; the title music resumes after each performance.
void TALGameThread::RunFreePlay() {
    TScreenSlot<TSongSelectScreen> m;
    if (!OpenScreen<TModule::SongSelect>(m)) return;
    for (;;) {
        if (!ShowScreen(*m, {stWindmill}) || MessageCode() != 0) return;
        FSongId = m->GetResult();
        int32_t score = 0;
        uint32_t check = 0;
        RunPerformance(TPerformMode::FreePlay, score, check);
        const int code = MessageCode();
        PlayBgm(kTitleBgm, true, true);
        // The ranking uses the user's auto-play and difficulty settings, not the direct values.
        OfferRanking(code, UserSettings.MusicAutoMode, UserSettings.MusicRankMode, score, check, FSongId,
                     [this](int32_t s) { return RunNameEntry(s); });
    }
}

// Returns an empty name when the screen is missing or refuses the score. Otherwise it returns the
// entered name cut or padded with zero bytes to exactly four characters, so "AB" becomes "AB"
// followed by two zero bytes.
std::string TALGameThread::RunNameEntry(int32_t score) {
    TScreenSlot<TNameEntryScreen> m;
    if (!OpenScreen<TModule::NameEntry>(m) || !m->OfferScore(score)) return {};
    PlayBgm(kTitleBgm, true, true);
    if (!ShowScreen(*m, {stWindmill})) return {};
    std::string name = m->GetResult();
    name.resize(4, '\0');
    return name;
}

void TALGameThread::RunSongRanking() {
    TScreenSlot<TSongRankingScreen> m;
    if (!OpenScreen<TModule::SongRanking>(m)) return;
    PlayBgm(kTitleBgm, true, true);
    // The ranking shows only when the screen accepts the current difficulty.
    if (m->ShowDifficulty(UserSettings.MusicRankMode)) ShowScreen(*m, {stStripes});
}

void TALGameThread::RunNetRanking() {
    TScreenSlot<TNetRankingScreen> m;
    if (!OpenScreen<TModule::NetRanking>(m) || !m->TopPanel()) return;
    PlayBgm(kTitleBgm, true, true);
    m->SetDifficulty(UserSettings.MusicRankMode);
    // Each exchange runs behind the busy cursor with the picture kept; the
    // first (the server's song list) as soon as the menu shows.
    ShowScreen(*m, {stStripes, rsBusyKeep, 1}, [this, &m] {
        m->Exchange(neSongList);
        MainWindow.SetCursorType(0);
        for (;;) {
            EnterInteractive();
            WaitMessage();
            const int code = MessageCode();
            // Only the second and third exchange codes run another exchange; any other code closes
            // the ranking.
            if (code != neSecond && code != neThird) break;
            MainWindow.SetCursorType(1);
            EnterBusyKeep();
            m->Exchange(TNetExchange(code));
            MainWindow.SetCursorType(0);
        }
    });
}

void TALGameThread::RunMusicRoom() {
    TScreenSlot<TMusicRoomScreen> m;
    if (!OpenScreen<TModule::MusicRoom>(m)) return;
    ShowScreen(*m, {stWindmill});
}

void TALGameThread::RunAlbum() {
    TScreenSlot<TAlbumScreen> m;
    if (!OpenScreen<TModule::Album>(m)) return;
    // Prepare runs before the screen shows.
    m->Prepare();
    // Once shown, the window's per-tick update drives the album; the guard
    // removes the hook also when the game ends meanwhile.
    struct THookGuard {
        TGameForm& window;
        ~THookGuard() { window.SetUpdateHook(nullptr); }
    } guard{MainWindow};
    TAlbumScreen* album = m.Get();
    ShowScreen(*m, {stWindmill}, [&] {
        MainWindow.SetUpdateHook([album](int ticks) { album->Step(ticks); });
        WaitMessage();
    });
}
