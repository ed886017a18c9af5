#include "app/game_flow.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

#include "app/game_form.h"
#include "app/perform_module.h"
#include "app/startup.h"
#include "engine/panels/panel.h"
#include "engine/util/game_errors.h"
#include "menus/title_menu.h"
#include "persist/save_data.h"
#include "persist/settings.h"
#include "script/script_state.h"

int32_t PerformanceRequest = 0;
int32_t PerformanceResult = 0;

namespace {

std::mutex gRegistryMutex;
std::map<std::string, TFlowModuleFactory>& Registry() {
    static std::map<std::string, TFlowModuleFactory> r;
    return r;
}

// A registered module, or null when the program has none of that name.
std::unique_ptr<TFlowModule> CreateModule(const std::string& name) {
    TFlowModuleFactory f;
    {
        std::lock_guard<std::mutex> g(gRegistryMutex);
        auto it = Registry().find(name);
        if (it == Registry().end()) return nullptr;
        f = it->second;
    }
    return f ? f() : nullptr;
}

// Releases a module when the block is left, also by EGameEnd.
struct TModuleGuard {
    std::unique_ptr<TFlowModule>& m;
    ~TModuleGuard() {
        if (m) m->Release();
        m.reset();
    }
};

constexpr int kTitleBgm = 14;

TDirectPerformance gDirect;
std::atomic<int> gLastPerformanceCode{-1};

}  // namespace

void SetDirectPerformance(const TDirectPerformance& p) { gDirect = p; }

int LastPerformanceCode() { return gLastPerformanceCode.load(); }

void RegisterFlowModule(const std::string& name, TFlowModuleFactory factory) {
    std::lock_guard<std::mutex> g(gRegistryMutex);
    Registry()[name] = std::move(factory);
}

void ClearFlowModules() {
    std::lock_guard<std::mutex> g(gRegistryMutex);
    Registry().clear();
}

TSongID StorySongId(int songNumber) {
    char text[16];
    const int n = std::snprintf(text, sizeof text, "AL%02d", songNumber);
    if (n != 4) return TSongID{};
    return TSongID::FromText(text);
}

int32_t StoryPerformanceResult(int code, int32_t gauge, bool autoMode) {
    if (code == 0 || code == 1) return gauge;
    return autoMode ? 59 : 0;
}

bool QualifiesForRanking(int code, bool autoPlay, int difficulty, int32_t score, const TSongID& id) {
    if (code != 0 || autoPlay) return false;
    return SystemRecord().RankingScore(difficulty, id) < score;
}

int EndingTrack(int ending) {
    static const int kTracks[4] = {26, 27, 28, 30};
    return (ending >= 0 && ending <= 3) ? kTracks[ending] : -1;
}

std::unique_ptr<TMainThread> NewGameThread(TGameForm& form) { return std::make_unique<TALGameThread>(form); }

TALGameThread::TALGameThread(TGameForm& form)
    : TMainThread(form) {
    ResetScriptState();
    LoadSystem();
}

TALGameThread::~TALGameThread() = default;

void TALGameThread::ResetScriptState() {
    FState->ResetNewGame();
    FSceneStart->ResetNewGame();
}

void TALGameThread::SaveSystemData() { SaveSystem(); }

void TALGameThread::Execute() {
    Form.GameLock().Acquire();
    try {
        SetMessageCode(0);
        if (!gDirect.songId.empty()) {
            RunDirectPerformance();
            Abort();
        } else {
            RunMovie("ALOP.mpg", false);
        }
        while (!Terminated()) {
            RunTitle();
            switch (MessageCode()) {
                case tcNewStory:
                case tcLoaded:
                case tcSecondOpening:
                    RunStory(MessageCode());
                    break;
                case tcFreePlay:
                    RunFreePlay();
                    break;
                case tcAlbum:
                    RunAlbum();
                    break;
                case tcSongRanking:
                    RunSongRanking();
                    break;
                case tcNetRanking:
                    RunNetRanking();
                    break;
                case tcMusicRoom:
                    RunMusicRoom();
                    break;
                case tcQuit:
                    SaveSystemData();
                    StopBgm(0);
                    Abort();
                default:
                    break;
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
    Form.CloseFromGameThread();
    Form.GameLock().Release();
}

void TALGameThread::RunTitle() {
    TransitionToLoading(0);
    EnterBusy();
    TTitleHost host;
    TGameForm* form = &Form;
    host.playSystemSound = [form](const std::string& f, TFileMan* fm) { form->PlaySystemSound(f, fm); };
    host.warpPointer = [form](int x, int y) {
        form->WarpPointer(x, y);
        // Without a window system nothing reports the warp: the move is
        // queued as if the pointer had moved there, so the button under it
        // takes the focus either way.
        TMesQueue m;
        m.kind = ikMouseMove;
        m.x = x;
        m.y = y;
        form->Queue().Push(m);
    };
    host.post = [](int code) { PostGameMessage(code); };
    FTitleMenu = std::make_unique<TTitleMenu>(host);
    // The title is left through its clean-up also when EGameEnd passes.
    struct TTitleGuard {
        TALGameThread& t;
        ~TTitleGuard() {
            if (!t.FTitleMenu) return;
            if (TNxRGBPanel* top = t.FTitleMenu->TopPanel()) t.Form.DetachPanel(top);
            t.FTitleMenu->Release();
            t.FTitleMenu.reset();
        }
    } guard{*this};
    std::unique_ptr<TFlowModule> config = CreateModule("ConfigMenu");
    TModuleGuard configGuard{config};
    std::unique_ptr<TFlowModule> save = CreateModule("SaveMenu");
    TModuleGuard saveGuard{save};
    FTitleMenu->Load(Form.DataMan());
    if (config && !config->Load(Form.DataMan(), 0)) Abort();
    if (save && !save->Load(Form.DataMan(), 0)) Abort();
    FTitleMenu->Prepare();
    TNxRGBPanel* top = FTitleMenu->TopPanel();

    PlayBgm(kTitleBgm, true, true);
    TransitionToPanel(29, top);
    Form.AttachPanel(top);
    for (;;) {
        EnterInteractive();
        WaitMessage();
        const int code = MessageCode();
        if (code == tcConfig) {
            if (!config || !config->TopPanel()) continue;  // no configuration menu: stay
            Form.DetachPanel(top);
            TransitionToPanel(24, config->TopPanel());
            Form.AttachPanel(config->TopPanel());
            EnterInteractive();
            WaitMessage();
            SaveUserSettings();
            Form.DetachPanel(config->TopPanel());
            TransitionToPanel(24, top);
            Form.AttachPanel(top);
        } else if (code == tcNewStory) {
            ResetScriptState();
            break;
        } else if (code == tcSideWin) {
            ResetScriptState();
            FTitleMenu->ShowSideWin();
            Form.DetachPanel(top);
            TransitionToPanel(1, top);
            Form.AttachPanel(top);
            EnterInteractive();
            WaitMessage();
            FTitleMenu->HideSideWin();
            const int c = MessageCode();
            if (c == tcNewStory || c == tcSecondOpening) break;
            Form.DetachPanel(top);
            TransitionToPanel(1, top);
            Form.AttachPanel(top);
        } else if (code == tcLoaded) {
            ResetScriptState();
            if (!save || !save->TopPanel()) continue;  // no save menu: stay
            Form.AttachPanel(save->TopPanel());
            TransitionToPanel(1, Form.RootPanel());
            EnterInteractive();
            WaitMessage();
            Form.DetachPanel(save->TopPanel());
            TransitionToPanel(1, Form.RootPanel());
            if (MessageCode() == tcLoaded) {
                if (LoadSlot(int(save->Value(0)), FState, FSceneStart)) {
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
    Form.DetachPanel(top);
}

void TALGameThread::RunStory(int code) {
    StopBgm(1);
    TransitionToLoading(0);
    EnterBusy();
    struct TAdventureGuard {
        TALGameThread& t;
        ~TAdventureGuard() { t.DestroyAdventure(); }
    } guard{*this};
    // Without the adventure the story cannot start: back to the title.
    if (!CreateAdventure()) return;
    // Where the story starts: scene "a01", the second opening "t01", or the
    // loaded state.
    FAdventure->Prepare(code == tcNewStory ? kStartNew : code == tcSecondOpening ? kStartSecond : kStartLoaded);
    FAdventureOver = false;
    RunAdventureLoop();
}

bool TALGameThread::CreateAdventure() {
    if (FAdventureCreated) return true;
    FAdventure = CreateModule("AvgUnit");
    if (!FAdventure) return false;
    if (!FAdventure->Load(Form.DataMan(), 0)) Abort();
    FAdventureCreated = true;
    return true;
}

void TALGameThread::DestroyAdventure() {
    FAdventureCreated = false;
    if (FAdventure) FAdventure->Release();
    FAdventure.reset();
}

void TALGameThread::StopStorySounds() {
    if (Form.IsBgmPlaying()) StopBgm(1);
    Form.StopVoice();
    Form.StopSe();
    if (Form.IsLoopSePlaying()) Form.StopLoopSe(true);
    if (Form.IsRainPlaying()) Form.StopRain(true);
    Form.SetBgmScale(100);
    Form.SetVoiceScale(100);
    Form.SetSeScale(100);
    Form.SetLoopSeScale(100);
    Form.SetRainScale(100);
    Form.SetCursorType(0);
}

void TALGameThread::RunAdventureLoop() {
    while (!Terminated() && !FAdventureOver) {
        TNxRGBPanel* panel = FAdventure->TopPanel();
        if (!panel) return;
        TransitionToPanel(0, panel);
        Form.AttachPanel(panel);
        Form.EnterAdventure();
        // The controller's start step says whether it runs until it posts.
        if (FAdventure->Step(0)) WaitMessage();
        const int code = MessageCode();
        const int value = int(FAdventure->Value(0));
        Form.DetachPanel(panel);
        StopStorySounds();
        switch (code) {
            case 1:
                FEventSongNumber = PerformanceRequest % 100;
                FEventNumber = PerformanceRequest / 100;
                FSongId = StorySongId(FEventSongNumber);
                EnterBusyKeep();
                DestroyAdventure();
                {
                    int32_t score = 0;
                    uint32_t check = 0;
                    RunPerformance(0, score, check);
                }
                break;
            case 2:
                EnterBusyKeep();
                DestroyAdventure();
                RunMovie("ALOP.mpg", false);
                break;
            case 3:
                EnterBusyKeep();
                DestroyAdventure();
                RunEnding(value);
                break;
            case 4:
                if (LoadSlot(value, FState, FSceneStart)) {
                    FAdventure->Prepare(kStartLoaded);
                    continue;
                }
                ResetScriptState();
                FAdventureOver = true;
                continue;
            case 16:
                Abort();
            default:
                FAdventureOver = true;
                continue;
        }
        // Back from a performance, the movie or an ending: the story goes on.
        StopBgm(1);
        TransitionToLoading(0);
        EnterBusy();
        if (!CreateAdventure()) return;
        FAdventure->Prepare(kContinueAfterEvent);
    }
}

void TALGameThread::RunMovie(const char* file, bool panelMode) {
    TransitionToBlack(0);
    std::unique_ptr<TFlowModule> movie = CreateModule("MovieUnit");
    TModuleGuard guard{movie};
    if (!movie) return;  // no movie player: the movie is skipped quietly
    if (!movie->Load(Form.DataMan(), panelMode ? 1 : 0)) {
        SetMessageCode(1);
        return;
    }
    (void)file;
    if (!movie->TopPanel()) return;
    Form.SetCursorType(-1);
    Form.AttachPanel(movie->TopPanel());
    EnterInteractive();
    WaitMessage();
    Form.DetachPanel(movie->TopPanel());
    Form.SetCursorType(0);
}

void TALGameThread::RunEnding(int ending) {
    StopBgm(1);
    TransitionToLoading(0);
    EnterBusy();
    std::unique_ptr<TFlowModule> m = CreateModule("EndingUnit");
    TModuleGuard guard{m};
    if (!m || !m->Load(Form.DataMan(), ending) || !m->TopPanel()) return;
    Form.SetCursorType(-1);
    Form.AttachPanel(m->TopPanel());
    EnterInteractive();
    if (const int track = EndingTrack(ending); track >= 0) PlayBgm(track, false, 0);
    // Page by page: the ending posts when its page is done; Step turns to
    // the next page and says false after the last one.
    do {
        WaitMessage();
        CheckTerminated();
    } while (m->Step(0));
    StopBgm(1);
    Form.DetachPanel(m->TopPanel());
    Form.SetCursorType(0);
}

void TALGameThread::RunPerformance(int mode, int32_t& score, uint32_t& check) {
    score = 0;
    check = 0;
    StopBgm(1);
    TransitionToLoading(0);
    EnterBusy();
    std::unique_ptr<TFlowModule> m = CreateModule("MusicUnit");
    if (!m) {
        // The program's own performance, set up from the user's settings
        // (or the command line's performance).
        TPerformModuleConfig c;
        c.timingWave = UserSettings.MusicTimingMode == mtWave;
        c.mainVolume = UserSettings.VolumeMainPlay;
        c.keyboardVolume = UserSettings.VolumeKeyboard;
        c.level = mode == 0 ? slNormal : TSongLevel(UserSettings.MusicRankMode);
        c.autoMode = mode == 0 ? UserSettings.AvgAutoMode : UserSettings.MusicAutoMode || StartupValues.MusicForceAuto;
        c.wordMode = UserSettings.MusicWordMode;
        c.anime = UserSettings.MusicAnime;
        c.memorySave = StartupValues.MusicMemorySave;
        c.judgeByEvent = StartupValues.MusicJudgeByEvent;
        c.judgeOffsetMs = StartupValues.MusicOffsetMs;
        c.checkSeed = StartupValues.ScoreCheckSeed;
        c.eventNumber = mode == 0 ? FEventNumber : 0;
        if (!gDirect.songId.empty()) {
            c.level = TSongLevel(gDirect.level);
            c.autoMode = gDirect.autoPlay;
            c.performLog = gDirect.performLog;
        }
        m = NewPerformModule(Form, c);
    }
    TModuleGuard guard{m};
    if (mode == 0) PerformanceResult = 0;
    if (!m || !m->Load(Form.DataMan(), int(FSongId.Value())) || !m->TopPanel()) {
        SetMessageCode(1);
        return;
    }
    TransitionToPanel(20, m->TopPanel());
    Form.SetCursorType(-1);
    Form.AttachPanel(m->TopPanel());
    Form.EnterAnimating();
    WaitMessage();
    Form.DetachPanel(m->TopPanel());
    Form.SetCursorType(0);
    const int code = MessageCode();
    gLastPerformanceCode.store(code);
    if (mode == 0) PerformanceResult = StoryPerformanceResult(code, int32_t(m->Value(0)), UserSettings.AvgAutoMode);
    if (code == 0) {
        score = int32_t(m->Value(1));
        check = uint32_t(m->Value(2));
    }
}

void TALGameThread::RunDirectPerformance() {
    FSongId = TSongID::FromText(gDirect.songId);
    FEventNumber = gDirect.eventNumber < 0 ? 0 : gDirect.eventNumber;
    int32_t score = 0;
    uint32_t check = 0;
    RunPerformance(gDirect.eventNumber < 0 ? 1 : 0, score, check);
}

bool TALGameThread::ShowAndWait(TFlowModule& m, int kind) {
    TNxRGBPanel* top = m.TopPanel();
    if (!top) return false;
    TransitionToPanel(kind, top);
    Form.AttachPanel(top);
    EnterInteractive();
    WaitMessage();
    Form.DetachPanel(top);
    return true;
}

void TALGameThread::RunFreePlay() {
    std::unique_ptr<TFlowModule> m = CreateModule("SongSelectMenu");
    TModuleGuard guard{m};
    if (!m || !m->Load(Form.DataMan(), 0)) return;
    for (;;) {
        if (!ShowAndWait(*m, 27) || MessageCode() != 0) return;
        FSongId = TSongID{};
        const uint32_t v = uint32_t(m->Value(0));
        for (int i = 0; i < 4; ++i) FSongId.b[i] = uint8_t(v >> (8 * i));
        int32_t score = 0;
        uint32_t check = 0;
        RunPerformance(1, score, check);
        const int code = MessageCode();
        PlayBgm(kTitleBgm, true, true);
        if (QualifiesForRanking(code, UserSettings.MusicAutoMode, UserSettings.MusicRankMode, score, FSongId))
            RankingEntry(score, check, FSongId);
    }
}

void TALGameThread::RankingEntry(int32_t score, uint32_t check, const TSongID& id) {
    const std::string name = RunNameEntry(score);
    // Stored even when no name was entered (four zero bytes).
    SystemRecord().RecordRanking(UserSettings.MusicRankMode, score, name, check, id);
}

std::string TALGameThread::RunNameEntry(int32_t score) {
    std::unique_ptr<TFlowModule> m = CreateModule("NameEntryMenu");
    TModuleGuard guard{m};
    if (!m || !m->Load(Form.DataMan(), 0) || !m->Prepare(score)) return {};
    PlayBgm(kTitleBgm, true, true);
    if (!ShowAndWait(*m, 27)) return {};
    std::string name(4, '\0');
    const uint32_t v = uint32_t(m->Value(0));
    for (int i = 0; i < 4; ++i) name[size_t(i)] = char(v >> (8 * i));
    return name;
}

void TALGameThread::RunSongRanking() {
    std::unique_ptr<TFlowModule> m = CreateModule("SongRankingMenu");
    TModuleGuard guard{m};
    if (!m || !m->Load(Form.DataMan(), 0)) return;
    PlayBgm(kTitleBgm, true, true);
    if (m->Prepare(UserSettings.MusicRankMode)) ShowAndWait(*m, 23);
}

void TALGameThread::RunNetRanking() {
    std::unique_ptr<TFlowModule> m = CreateModule("InternetRankMenu");
    TModuleGuard guard{m};
    if (!m || !m->Load(Form.DataMan(), 0) || !m->TopPanel()) return;
    PlayBgm(kTitleBgm, true, true);
    m->Prepare(UserSettings.MusicRankMode);
    TransitionToPanel(23, m->TopPanel());
    Form.AttachPanel(m->TopPanel());
    Form.SetCursorType(1);
    EnterBusyKeep();
    m->Step(0);  // the first exchange: the server's song list
    Form.SetCursorType(0);
    for (;;) {
        EnterInteractive();
        WaitMessage();
        const int code = MessageCode();
        if (code != 1 && code != 2) break;
        Form.SetCursorType(1);
        EnterBusyKeep();
        m->Step(code);  // code 1 and 2: the module's other two exchanges
        Form.SetCursorType(0);
    }
    Form.DetachPanel(m->TopPanel());
}

void TALGameThread::RunMusicRoom() {
    std::unique_ptr<TFlowModule> m = CreateModule("MusicSelMenu");
    TModuleGuard guard{m};
    if (!m || !m->Load(Form.DataMan(), 0)) return;
    ShowAndWait(*m, 27);
}

void TALGameThread::RunAlbum() {
    std::unique_ptr<TFlowModule> m = CreateModule("AlbumMenu");
    TModuleGuard guard{m};
    if (!m || !m->Load(Form.DataMan(), 0)) return;
    m->Prepare(0);
    ShowAndWait(*m, 27);
}
