#include "app/harness.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "engine/util/log.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/sdl/sdl_input_script.h"
#include "platform/sjis_text.h"
#include "platform/window.h"

bool ParseHarnessOptions(std::vector<std::string>& params, THarnessOptions& out, std::string& error) {
    std::vector<std::string> rest;
    for (size_t i = 0; i < params.size(); ++i) {
        const std::string& p = params[i];
        auto value = [&](std::string& v) {
            if (i + 1 >= params.size()) {
                error = p + " needs a value";
                return false;
            }
            v = params[++i];
            return true;
        };
        if (p == "--headless") {
            out.headless = true;
        } else if (p == "--virtual-clock") {
            out.virtualClock = true;
        } else if (p == "--input") {
            if (!value(out.inputFile)) return false;
        } else if (p == "--capture-dir") {
            if (!value(out.captureDir)) return false;
        } else if (p == "--audio-out") {
            if (!value(out.audioOut)) return false;
        } else if (p == "--song") {
            if (!value(out.song)) return false;
            if (out.song.size() != 4) {
                error = "--song needs a song ID of two letters and two digits, not \"" + out.song + "\"";
                return false;
            }
        } else if (p == "--scene") {
            if (!value(out.scene)) return false;
            if (out.scene.empty()) {
                error = "--scene needs a scene name";
                return false;
            }
        } else if (p == "--level" || p == "--event") {
            std::string v;
            if (!value(v)) return false;
            const bool level = p == "--level";
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || n < 0 || n > (level ? 2 : 5)) {
                error = p + (level ? " needs 0, 1 or 2" : " needs an event number 0..5") + ", not \"" + v + "\"";
                return false;
            }
            (level ? out.level : out.eventNumber) = int(n);
        } else if (p == "--ending") {
            std::string v;
            if (!value(v)) return false;
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || n < 0 || n > 3) {
                error = "--ending needs an ending number 0..3, not \"" + v + "\"";
                return false;
            }
            out.ending = int(n);
        } else if (p == "--auto") {
            out.autoPlay = true;
        } else if (p == "--perform-log") {
            if (!value(out.performLog)) return false;
        } else if (p == "--run-ticks") {
            std::string v;
            if (!value(v)) return false;
            char* end = nullptr;
            const long long n = std::strtoll(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || n < 0 || n > (1LL << 40)) {
                error = "--run-ticks needs a tick count, not \"" + v + "\"";
                return false;
            }
            out.runTicks = n;
        } else if (p.rfind("--", 0) == 0) {
            // Every option of this form is one of the above: a mistyped one
            // must not start the game as if it had not been given.
            error = "unknown option \"" + p + "\" (amberlantern --help lists the options)";
            return false;
        } else {
            rest.push_back(p);
        }
    }
    if (!out.song.empty() && out.ending >= 0) {
        error = "--song and --ending cannot be used together";
        return false;
    }
    if (out.song.empty() && (out.level != 0 || out.autoPlay || out.eventNumber >= 0 || !out.performLog.empty())) {
        error = "--level, --auto, --event and --perform-log need --song";
        return false;
    }
    if (!out.song.empty() && !out.scene.empty()) {
        error = "--song and --scene cannot be given together";
        return false;
    }
    if (!out.scene.empty() && out.ending >= 0) {
        error = "--scene and --ending cannot be given together";
        return false;
    }
    params.swap(rest);
    return true;
}

namespace {

// "DirectX7以上が必要です。" (the display layer is missing or unusable)
constexpr const char kMesNeedVideo[] =
    "\x44\x69\x72\x65\x63\x74\x58\x37\x88\xc8\x8f\xe3\x82\xaa\x95\x4b\x97\x76\x82\xc5\x82\xb7\x81\x42";
// "初期化に失敗しました。" (initialisation failed)
constexpr const char kMesSetupFailed[] =
    "\x8f\x89\x8a\xfa\x89\xbb\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";

// Lets a virtual-clock frame step wait until the main thread has fed the
// input due at its tick.
struct THandshake {
    std::mutex m;
    std::condition_variable cv;
    int64_t requested = -1;
    int64_t acked = -1;
    bool stop = false;

    void Wait(int64_t tick) {
        std::unique_lock<std::mutex> lk(m);
        requested = tick;
        cv.notify_all();
        cv.wait(lk, [&] { return acked >= tick || stop; });
    }
    void Ack(int64_t tick) {
        {
            std::lock_guard<std::mutex> g(m);
            if (tick > acked) acked = tick;
        }
        cv.notify_all();
    }
    void Stop() {
        {
            std::lock_guard<std::mutex> g(m);
            stop = true;
        }
        cv.notify_all();
    }
};

// With AL_FIRST_PRESENT_FILE set, the wall-clock time (ns since the epoch)
// of the first presented frame is written there, for start-up measurements.
void RecordFirstPresent() {
    const std::string path = EnvironmentValue("AL_FIRST_PRESENT_FILE");
    if (path.empty()) return;
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    if (std::FILE* f = std::fopen(path.c_str(), "w")) {
        std::fprintf(f, "%lld\n", static_cast<long long>(ns));
        std::fclose(f);
    }
}

}  // namespace

TGameRunResult RunGameWindow(const TGameRun& run) {
    TWindowOptions wo;
    wo.headless = run.harness.headless;
    std::unique_ptr<TWindow> window = NewWindow(wo);
    return RunGameWindow(run, *window);
}

TGameRunResult RunGameWindow(const TGameRun& run, TWindow& window) {
    TGameRunResult result;
    const THarnessOptions& h = run.harness;

    TInputScript script;
    if (!h.inputFile.empty() && !script.Load(h.inputFile, result.error)) {
        ShowMessageBox("AL Error", "input script: " + result.error);
        return result;
    }

    TWindowOptions wo;
    wo.headless = h.headless;
    wo.fullScreen = !run.windowMode;
    if (!window.Open(wo)) {
        // No usable video layer or display: the player gets the game's own
        // set-up messages, the technical reason goes to standard error.
        result.error = window.LastError();
        NxLog("window: " + result.error);
        ShowMessageBox("Error", NxSjisToUtf8(kMesNeedVideo));
        ShowMessageBox("AL Error", NxSjisToUtf8(kMesSetupFailed));
        return result;
    }

    TGameFormOptions fo;
    fo.windowMode = run.windowMode;
    fo.showFps = run.showFps;
    fo.capEnable = run.capEnable;
    fo.virtualClock = h.virtualClock;
    fo.captureDir = h.captureDir;
    fo.iniPath = run.iniPath;
    fo.audioOutFile = h.audioOut;
    // Scripted and headless sessions have nobody to answer the close question.
    fo.askOnClose = !h.headless && h.inputFile.empty();

    THandshake hs;
    TScriptInjector injector(window);
    {
        TGameForm form(window, false, run.baseName, fo);
        if (h.virtualClock) {
            form.SetVirtualTickHook([&hs](int64_t tick) { hs.Wait(tick); });
            // Input events are stamped in virtual time too, and scripted key
            // events with their exact (possibly fractional) tick.
            window.SetInputClock(
                [&form] { return TScriptInjector::TickPartsToUs(form.TicksTotal() * kScriptTickParts); });
            injector.SetTickClock(true);
        }
        if (form.FormCreate() && form.FormShow(run.factory)) {
            result.started = true;
            // Logout, shutdown or Ctrl+C: nobody is asked, the game ends
            // the orderly way (system save, settings written).
            SetTerminationHandler([&form] { form.EndWithoutAsking(); });
            std::vector<TPlatformEvent> events;
            std::vector<TScriptCommand> due;
            bool firstPresented = false;
            bool firstPass = true;
            for (;;) {
                int64_t tick;
                bool pending = false;
                if (h.virtualClock) {
                    std::unique_lock<std::mutex> lk(hs.m);
                    hs.cv.wait_for(lk, std::chrono::milliseconds(20), [&] { return hs.requested > hs.acked; });
                    pending = hs.requested > hs.acked;
                    tick = hs.requested;
                } else {
                    // Sleep until an event, a handed-over frame or a close
                    // request arrives; only scripted input and a tick bound
                    // need the clock watched (one tick is about 33 ms).
                    const bool watchTicks = h.runTicks >= 0 || !script.Finished();
                    // The first pass presents the first frame without waiting.
                    const int waitMs = firstPass ? 0 : watchTicks ? 30 : 500;
                    firstPass = false;
                    // Without a window the event wait would poll: sleep on
                    // the form's own event instead (scripted input is fed
                    // by this thread, presenting has nothing to show).
                    if (h.headless)
                        form.WaitWindowWork(waitMs);
                    else
                        window.WaitEvents(waitMs);
                    tick = form.TicksTotal();
                }
                due.clear();
                script.TakeDue(tick, due);
                for (const TScriptCommand& c : due) {
                    if (c.kind == sckCapture) {
                        if (IsPlainCaptureName(c.text) && form.CaptureToFile(c.text, true)) {
                            ++result.captures;
                        } else {
                            ++result.failedCaptures;
                            NxLog("capture \"" + c.text + "\" could not be written");
                        }
                    } else if (c.kind == sckQuit) {
                        window.PushClose();
                    } else {
                        injector.Inject(c);
                    }
                }
                events.clear();
                window.PumpEvents(events);
                for (const TPlatformEvent& e : events) form.HandleEvent(e);
                form.ServiceWindow();
                if (window.PresentPending() && !firstPresented) {
                    firstPresented = true;
                    RecordFirstPresent();
                }
                if (h.runTicks >= 0 && tick >= h.runTicks) form.RequestClose(false);
                if (TerminationRequested()) form.EndWithoutAsking();
                if (form.CloseRequested()) break;
                if (pending) hs.Ack(tick);
            }
        }
        SetTerminationHandler({});
        hs.Stop();
        form.FormHide();
        result.ticks = form.TicksTotal();
        result.windowMode = form.WindowMode();
        window.SetInputClock({});
    }
    window.Close();
    return result;
}
