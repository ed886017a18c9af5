// The performance screen's frame step at the busiest moment of a song:
// one main-window frame step in which the play judges (auto-play, so notes
// are hit and bounce), lists the notes, the screen marks their cells, and
// the window draws the changed rectangles and presents them to the headless
// presentation buffers. Thread CPU time per step (us_step) and its ratio
// to one plain copy of a whole 32-bit 640x480 frame measured in the same
// run (x_memcpy).
//
// Argument 0: the densest generated song at the moment with the most notes
// on the sheet, when the game directory beside the benchmark (build/game)
// holds the data set (with its screen pictures when it has them, else plain
// ones). Argument 1, and 0 without a data set: a synthetic sheet with a note
// every 8 ms on changing lanes, so the sheet holds the full 256 notes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/bench_support.h"
#include "adventure/support_picture.h"
#include "app/game_form.h"
#include "engine/archive/file_man.h"
#include "engine/raster/decoders.h"
#include "engine/util/stream.h"
#include "performance/music_screen.h"
#include "performance/song_data.h"
#include "platform/window.h"

namespace fs = std::filesystem;

namespace {

using albench::CpuMicros;
using albench::FrameCopyMicros;

void WritePng(const fs::path& p, int w, int h, uint32_t rgb, uint8_t alpha) {
    std::vector<uint8_t> px(size_t(w) * h * 3), al(size_t(w) * h, alpha);
    for (size_t i = 0; i < px.size(); i += 3) {
        px[i] = uint8_t(rgb);
        px[i + 1] = uint8_t(rgb >> 8);
        px[i + 2] = uint8_t(rgb >> 16);
    }
    if (auto out = TFileStream::Open(p.string(), fmCreate)) SavePng(*out, px.data(), al.data(), w, h, pf24_888);
}

void WriteBmp(const fs::path& p, int w, int h, uint32_t rgb) {
    const int row = (w * 3 + 3) & ~3;
    std::vector<uint8_t> b(54 + size_t(row) * h);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    b[0] = 'B', b[1] = 'M';
    put32(2, uint32_t(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    b[26] = 1, b[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* q = &b[54 + size_t(y) * row + size_t(x) * 3];
            q[0] = uint8_t(rgb), q[1] = uint8_t(rgb >> 8), q[2] = uint8_t(rgb >> 16);
        }
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// A scratch folder, the current directory while the form lives, with the
// pictures the main window loads at start and plain screen pictures.
struct TScratch {
    fs::path dir, old;
    TScratch() {
        dir = fs::temp_directory_path() / ("al_bench_screen_" + std::to_string(::getpid()));
        const fs::path pak = dir / "AL_Pak";
        fs::create_directories(pak);
        WritePng(pak / "Cursor.png", 256, 32, 0x808080, 255);
        WritePng(pak / "Cap_Logo.png", 16, 8, 0x808080, 255);
        WritePng(pak / "Cap_Copy.png", 16, 8, 0x808080, 255);
        WriteBmp(pak / "Wait.bmp", 240, 352, 0);
        WritePng(pak / "SongCurtain.png", 640, 48, 0x802020, 255);
        WriteBmp(pak / "SongSheet.bmp", 486, 188, 0xE8E0D0);
        WriteBmp(pak / "SongScoreFrame.bmp", 154, 180, 0x302018);
        WriteBmp(pak / "SongPopLarge.bmp", 19, 440, 0xC08020);
        WriteBmp(pak / "SongPopSmall.bmp", 8, 220, 0xC08020);
        WriteBmp(pak / "SongScore.bmp", 12, 200, 0xF0E0C0);
        WritePng(pak / "SongFrameBottom.png", 576, 16, 0x403020, 255);
        WritePng(pak / "SongFrameLeft.png", 32, 303, 0x403020, 255);
        WritePng(pak / "SongFrameRight.png", 32, 303, 0x403020, 255);
        WritePng(pak / "SongFrameTop.png", 576, 32, 0x403020, 255);
        WriteBmp(pak / "SongHitLamp.bmp", 25, 27, 0xFFFF80);
        WritePng(pak / "SongNote.png", 135, 132, 0x202060, 200);
        WritePng(pak / "SongAlphabet.png", 270, 69, 0x000000, 160);
        WritePng(pak / "SongGclef.png", 96, 240, 0x101010, 220);
        old = fs::current_path();
        fs::current_path(dir);
    }
    ~TScratch() {
        std::error_code ec;
        fs::current_path(old, ec);
        fs::remove_all(dir, ec);
    }
};

struct TClockDevices : TPlayHost {
    uint32_t clock = 0;
    int32_t millis = 0;
    void StartMusic() override { clock = 0; }
    void StopMusic() override {}
    bool MusicPlaying() override { return true; }
    uint32_t MusicBytePosition() override { return clock * 2; }
    int32_t Millis() override { return millis; }
    void ResetMillis() override { millis = 0; }
};

// Sound notes whose x lies on the sheet at clock c.
int NotesOnSheet(const std::vector<TMusicNote>& notes, uint32_t c) {
    int n = 0;
    for (const TMusicNote& note : notes) {
        const int64_t x = int64_t(note.time / kClockPerPixel) - int64_t(c / kClockPerPixel) + kJudgeLineX;
        if (note.sound >= 0 && x > kSheetLeftOut && x <= kSheetRightOut) ++n;
    }
    return n;
}

struct TBusiest {
    TSongData song;
    uint32_t clock = 0;
    int notes = 0;
    std::string what;
};

// The densest moment of the generated songs, or of a synthetic sheet.
TBusiest FindBusiest(const fs::path& game, bool synthetic) {
    TBusiest best;
    TSongLoadConfig c;
    c.autoMode = true;
    for (const char* id : {"AL01", "AL02", "AL03"}) {
        if (synthetic) break;
        TSongData s;
        std::string error;
        if (!LoadSong(game.string(), id, c, s, error)) continue;
        for (uint32_t t = 0; !s.sheet.notes.empty() && t <= s.sheet.notes.back().time; t += 2940) {
            const int n = NotesOnSheet(s.sheet.notes, t);
            if (n > best.notes) {
                best.notes = n;
                best.clock = t;
                best.what = id;
                best.song = s;
            }
        }
    }
    if (best.notes > 0) return best;
    // A note every 8 ms, lanes cycling, over four seconds.
    std::string text;
    static const char keys[] = "ASDFJKL;";
    for (int i = 0; i < 500; ++i)
        text += std::to_string(88200 + i * 706) + ",0,K," + std::string(1, keys[i % 8]) + "\n";
    TSongSheetConfig sc;
    sc.autoMode = true;
    sc.keyNames = {"K.WAV"};
    std::string error;
    ParseSongSheet(text, sc, best.song.sheet, error);
    ParseAnimeScript("[Load]\n[Init]\n[Before]\n[Perform]\n[After]\n", best.song.anime, error);
    best.clock = 88200 + 250 * 706;
    best.notes = NotesOnSheet(best.song.sheet.notes, best.clock);
    best.what = "synthetic";
    return best;
}

TWindowOptions HeadlessOptions() {
    TWindowOptions wo;
    wo.headless = true;
    return wo;
}

void BM_PerformFrameStep(benchmark::State& state) {
    const fs::path game = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "game";
    TBusiest busy = FindBusiest(game, state.range(0) == 1);
    TScratch scratch;
    std::unique_ptr<TWindow> window = NewWindow(HeadlessOptions());
    window->Open(HeadlessOptions());
    TGameFormOptions o;
    o.virtualClock = true;
    auto form = std::make_unique<TGameForm>(*window, false, "AL", o);
    form->FormCreate();
    form->FormShow(nullptr);

    // The screen's pictures: the data set's when it has them, else plain ones.
    TFileMan gamePack, plain;
    TFileMan* pictures = &plain;
    plain.InitDir("AL_Pak");
    TMusicScreen screen;
    std::string error;
    if (gamePack.InitPack((game / "AL.pak").string()) && screen.Load(&gamePack, busy.song, {}, error))
        pictures = &gamePack;
    if (!screen.Load(pictures, busy.song, {}, error)) {
        state.SkipWithError(("the screen does not load: " + error).c_str());
        return;
    }
    TClockDevices devices;
    TScreenPlayHost host(devices, screen);
    TPlayConfig pc;
    pc.autoMode = true;
    TMusicPlay play(host, pc);
    form->AttachPanel(screen.TopPanel());
    form->EnterAnimating();
    form->SetUpdateHook([&](int ticks) {
        devices.clock += 2940u * uint32_t(ticks);
        devices.millis = int32_t(uint64_t(devices.clock) * 5 / 441);
        play.StepFrame(ticks, TFrameInput{});
    });

    // From the start of the play to a few frames before the busiest moment.
    constexpr int kWindow = 16;
    const auto rewind = [&] {
        play.Load(busy.song.sheet, busy.song.anime);
        play.Start();
        play.StepFrame(60, {});
        play.StepFrame(21, {});
        devices.millis = 1 << 20;  // the Before run is over at once
        play.StepFrame(1, {});
        devices.clock = busy.clock > kWindow / 2 * 2940u ? busy.clock - kWindow / 2 * 2940u : 0;
        form->FrameStep();
    };
    rewind();
    double total = 0;
    int64_t steps = 0;
    int inWindow = 0;
    for (auto _ : state) {
        if (inWindow == kWindow) {
            state.PauseTiming();
            rewind();
            inWindow = 0;
            state.ResumeTiming();
        }
        const double t0 = CpuMicros();
        form->FrameStep();
        total += CpuMicros() - t0;
        ++steps;
        ++inWindow;
    }
    const double step = total / double(std::max<int64_t>(steps, 1));
    state.counters["us_step"] = step;
    state.counters["x_memcpy"] = step / FrameCopyMicros();
    state.counters["notes"] = busy.notes;
    state.SetLabel(busy.what + (pictures == &gamePack ? ", data-set pictures" : ", plain pictures"));

    form->SetUpdateHook(nullptr);
    form->DetachPanel(screen.TopPanel());
    screen.Release();
    form->FormHide();
    form.reset();
    window->Close();
}
BENCHMARK(BM_PerformFrameStep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
