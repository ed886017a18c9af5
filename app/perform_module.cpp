#include "app/perform_module.h"

#include <cstdio>
#include <mutex>

#include "app/game_form.h"
#include "app/main_thread.h"
#include "engine/panels/panel.h"
#include "engine/util/log.h"
#include "performance/music_screen.h"
#include "performance/music_unit.h"
#include "performance/perform_log.h"
#include "performance/play_devices.h"
#include "persist/system_record.h"

namespace {

// What the frame thread's update hook and the game thread share. The hook
// stays installed after the module is gone (replacing it while a frame step
// may run it would race), so everything it touches lives here, under mu.
struct TPerformShared {
    std::mutex mu;
    bool active = false;
    bool started = false;
    bool posted = false;
    int64_t frame = 0;  // play steps so far
    std::unique_ptr<TDevicePlayHost> host;
    std::unique_ptr<TMusicScreen> screen;
    std::unique_ptr<TScreenPlayHost> screenHost;  // the play's host: devices and screen
    std::unique_ptr<TMusicUnit> unit;
    std::FILE* log = nullptr;

    void Line(const std::string& s) {
        if (!log) return;
        std::fputs(s.c_str(), log);
        std::fputc('\n', log);
    }
};

class TPerformModule : public TPerformanceScreen {
public:
    explicit TPerformModule(TGameForm& form) : FForm(form), FShared(std::make_shared<TPerformShared>()) {}
    ~TPerformModule() override { Release(); }

    bool Load(const TPerformanceArgs& args) override {
        Release();
        FLoadError.clear();
        FConfig = args.config;
        TFileMan* data = FForm.DataMan();
        char id[5] = {};
        for (int i = 0; i < 4; ++i) id[i] = char(args.song.b[i]);

        std::shared_ptr<TPerformShared> s = FShared;
        TGameForm* form = &FForm;
        TPlayDeviceHooks hooks;
        // The main window's second elapsed-time counter, advanced by its
        // timer and set to 0 only by the performance.
        hooks.millis = [form] { return int32_t(form->Elapsed(1)); };
        hooks.resetMillis = [form] { form->ResetElapsed2(); };
        hooks.systemSound = [form](const std::string& name) { form->Sound().PlaySystemSound(name, form->DataMan()); };
        hooks.systemSoundPlaying = [form] { return form->Sound().IsSystemSoundPlaying(); };
        // Both run inside StepFrame, with mu held by the update hook.
        TPerformShared* raw = s.get();
        hooks.playStep = [raw, form](uint32_t clock, int32_t ms, int frames, const TFrameInput& in) {
            ++raw->frame;
            const TMusicPlay* play = raw->unit ? raw->unit->Play() : nullptr;
            raw->Line(PerformStepLine(
                TPerformStep{raw->frame, form->TicksTotal(), clock, ms, frames, play ? play->ButtonDowns() : 0u}, in));
        };
        hooks.judged = [raw](const TJudgement& j) { raw->Line(PerformJudgementLine(raw->frame, j)); };

        std::unique_lock<std::mutex> g(s->mu);
        s->host = std::make_unique<TDevicePlayHost>(FForm.SoundDevice(), &FForm.Window(), std::move(hooks));
        s->screen = std::make_unique<TMusicScreen>();
        s->screenHost = std::make_unique<TScreenPlayHost>(*s->host, *s->screen);
        s->unit = std::make_unique<TMusicUnit>(*s->screenHost);
        TMusicUnit& u = *s->unit;
        u.SetTimingMode(FConfig.timingWave);
        u.SetVolumes(FConfig.mainVolume, FConfig.keyboardVolume);
        u.SetLevel(FConfig.level);
        u.SetAutoMode(FConfig.autoMode);
        u.SetWordMode(FConfig.wordMode);
        u.SetCharacterAnime(FConfig.anime);
        u.SetBackgroundAnime(FConfig.anime);
        u.SetMemorySave(FConfig.memorySave);
        u.SetEventNumber(FConfig.eventNumber);
        u.SetScoreCheckSeed(FConfig.checkSeed);
        u.SetJudgeByEvent(FConfig.judgeByEvent);
        u.SetJudgeOffset(FConfig.judgeOffsetMs);
        TMusicScreenConfig sc;
        sc.wordMode = FConfig.wordMode;
        sc.eventNumber = FConfig.eventNumber;
        sc.characterAnime = FConfig.anime;
        sc.backgroundAnime = FConfig.anime;
        TMusicScreen* screen = s->screen.get();
        TDevicePlayHost* devices = s->host.get();
        const TPerformModuleConfig& c = FConfig;
        // The screen's system pictures come from the game's data archive;
        // it loads with the song, and the music and the sounds open, before
        // the song's "[Init]" commands (an "[Init]" WAVE sounds).
        const auto ready = [screen, devices, data, &sc, &c](const TSongData& song, std::string& why) {
            return screen->Load(data, song, sc, why) &&
                   devices->OpenSong(song, c.mainVolume, c.keyboardVolume, why, c.memorySave);
        };
        std::string error;
        if (!u.Load(FConfig.songRoot, id, error, ready)) {
            s->unit.reset();
            s->screenHost.reset();
            s->screen.reset();
            s->host.reset();
            return Fail(error);
        }
        FPanel = screen->TopPanel();
        if (!FConfig.performLog.empty()) {
            s->log = std::fopen(FConfig.performLog.c_str(), "w");
            if (!s->log) NxLog(FConfig.performLog + ": cannot be written");
        }
        s->frame = 0;
        s->started = s->posted = false;
        s->active = true;
        g.unlock();
        // Installed while the flow shows the busy screen: no frame step
        // takes the game lock then, so taking the frame lock here is safe.
        TNxLockGuard frame(FForm.FrameLock());
        FForm.SetUpdateHook([s, form](int ticks) { Step(*s, *form, ticks); });
        return true;
    }

    void Release() override {
        {
            std::lock_guard<std::mutex> g(FShared->mu);
            FShared->active = false;
            if (FShared->unit) FResult = Read(*FShared->unit);
            FShared->unit.reset();
            FShared->screenHost.reset();
            FShared->screen.reset();
            FShared->host.reset();
            if (FShared->log) {
                std::fclose(FShared->log);
                FShared->log = nullptr;
            }
        }
        FPanel = nullptr;
    }

    TNxRGBPanel* TopPanel() const override { return FPanel; }

    TPerformanceResult GetResult() const override {
        std::lock_guard<std::mutex> g(FShared->mu);
        return FShared->unit ? Read(*FShared->unit) : FResult;
    }

private:
    static TPerformanceResult Read(const TMusicUnit& u) {
        return TPerformanceResult{u.GetGauge(), u.GetScore(), u.GetScoreCheck()};
    }

    static void Step(TPerformShared& s, TGameForm& form, int ticks) {
        std::lock_guard<std::mutex> g(s.mu);
        if (!s.active || s.posted || !s.unit || form.RunState() != rsAnimating) return;
        if (!s.started) {
            s.started = true;
            s.host->DiscardInput();
            s.unit->Start();
        }
        s.unit->StepFrame(ticks, s.host->ReadInput());
        const int result = s.unit->Result();
        if (result == prNone) return;
        s.posted = true;
        const TMusicPlay* p = s.unit->Play();
        s.Line(PerformResultLine(result, s.unit->GetGauge(), s.unit->GetScore(), p ? p->Combo() : 0,
                                 s.unit->GetScoreCheck(), s.host->KeySoundsPlayed()));
        if (s.log) std::fflush(s.log);
        PostGameMessage(result);
    }

    bool Fail(const std::string& why) {
        FLoadError = why;  // the flow logs it with the screen's name
        FPanel = nullptr;
        return false;
    }

    TGameForm& FForm;
    TPerformModuleConfig FConfig;
    std::shared_ptr<TPerformShared> FShared;
    TNxRGBPanel* FPanel = nullptr;  // the screen's top panel, while loaded
    TPerformanceResult FResult;     // read when the unit went away
};

}  // namespace

std::unique_ptr<TPerformanceScreen> NewPerformModule(TGameForm& form) { return std::make_unique<TPerformModule>(form); }
