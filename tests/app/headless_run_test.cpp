// Whole runs of the main window with the demonstration flow, headless and on
// the virtual clock, driven by input scripts; the captures are checked pixel
// by pixel against what the data set and the flow must produce.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <unistd.h>

#include "app/demo_flow.h"
#include "app/harness.h"
#include "engine/raster/alpha.h"
#include "engine/raster/decoders.h"
#include "engine/raster/rgb_bits.h"
#include "engine/util/stream.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kCursorColour = 0xFF0000;  // the opaque 8x8 corner of cursor 0
constexpr uint32_t kLabelColour = 0x00FF00;   // loading label
constexpr uint32_t kBackColour = 0x203060;    // the demo background where no band lies
uint32_t StripColour(int k) { return 0x000010u * uint32_t(k + 1) + 0x100000u; }

void WriteFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

void Put16(std::string& s, uint32_t v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// A 24-bit bitmap: label rows in one colour, each strip in its own.
std::string WaitBmp() {
    const int w = 240, h = 44 + 11 * 28;
    std::string s = "BM";
    Put32(s, 54 + w * 3 * h);
    Put32(s, 0);
    Put32(s, 54);
    Put32(s, 40);
    Put32(s, w);
    Put32(s, h);
    Put16(s, 1);
    Put16(s, 24);
    Put32(s, 0);
    Put32(s, w * 3 * h);
    for (int i = 0; i < 4; ++i) Put32(s, 0);
    for (int y = h - 1; y >= 0; --y) {
        const uint32_t c = y < 44 ? kLabelColour : StripColour((y - 44) / 28);
        for (int x = 0; x < w; ++x) {
            s += char(c & 0xFF);
            s += char((c >> 8) & 0xFF);
            s += char((c >> 16) & 0xFF);
        }
    }
    return s;
}

// Cursor sheet 256x32: cursor 0 has an opaque 8x8 top-left corner, the rest
// is transparent.
void WriteCursorPng(const fs::path& p) {
    TNxRGBBits bits;
    bits.SetBitDepth(bd24);
    bits.SetPixFormat(pf24_888);
    bits.Resize(256, 32);
    ASSERT_TRUE(bits.Create());
    bits.BoxFill(0, 0, 255, 31, bits.TNxRGBtoPixel(0x0000FF));
    bits.BoxFill(0, 0, 7, 7, bits.TNxRGBtoPixel(kCursorColour));
    std::vector<uint8_t> alpha(256 * 32, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) alpha[size_t(y * 256 + x)] = 255;
    fs::create_directories(p.parent_path());
    auto out = TFileStream::Open(p.string(), fmCreate);
    ASSERT_TRUE(out);
    ASSERT_TRUE(SavePng(*out, bits.Bits(), alpha.data(), 256, 32, pf24_888));
}

struct TPicture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    uint32_t At(int x, int y) const {
        const uint8_t* p = &rgb[size_t((y * w + x) * 3)];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

bool ReadCapture(const fs::path& p, TPicture& pic) {
    auto in = TFileStream::Open(p.string(), fmOpenRead);
    if (!in) return false;
    uint8_t* pixels = nullptr;
    if (!LoadPng(*in, &pixels, pic.w, pic.h, pf24_888)) return false;
    pic.rgb.resize(size_t(pic.w * pic.h * 3));
    // Loaded pixels are stored blue, green, red.
    for (size_t i = 0; i < pic.rgb.size(); i += 3) {
        pic.rgb[i] = pixels[i + 2];
        pic.rgb[i + 1] = pixels[i + 1];
        pic.rgb[i + 2] = pixels[i];
    }
    std::free(pixels);
    return true;
}

class HeadlessRun : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("al_app_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "caps");
        WriteCursorPng(dir / "AL_Pak" / "Cursor.png");
        WriteFile(dir / "AL_Pak" / "Wait.bmp", WaitBmp());
        old = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override {
        fs::current_path(old);
        fs::remove_all(dir);
    }

    TGameRunResult Run(const std::string& script, int64_t runTicks = -1) {
        WriteFile(dir / "input.txt", script);
        TGameRun run;
        run.harness.headless = true;
        run.harness.virtualClock = true;
        run.harness.inputFile = (dir / "input.txt").string();
        run.harness.captureDir = (dir / "caps").string();
        run.harness.runTicks = runTicks;
        run.factory = NewDemoThread;
        // Every run must end on its own; a hang fails instead of blocking.
        auto f = std::async(std::launch::async, [run] { return RunGameWindow(run); });
        if (f.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the run did not end";
            std::abort();
        }
        return f.get();
    }

    TPicture Capture(const std::string& name) {
        TPicture p;
        EXPECT_TRUE(ReadCapture(dir / "caps" / name, p)) << name;
        return p;
    }

    fs::path dir, old;
};

// The demo screen: what lies at (x, y) of the background.
TEST_F(HeadlessRun, CursorFadeAndLoadingScreenLandWhereExpected) {
    const TGameRunResult r = Run(
        "50 move 100 100\n"
        "60 capture cursor.png\n"
        "100 click 100 380\n"     // 32-tick fade to black and back
        "116 capture fade.png\n"
        "250 click 520 380\n"     // the loading screen
        "300 capture loading.png\n"
        "400 quit\n");
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.captures, 3);

    const TPicture cursor = Capture("cursor.png");
    ASSERT_EQ(cursor.w, 640);
    ASSERT_EQ(cursor.h, 480);
    // Cursor 0 has its hot spot at its top-left corner.
    EXPECT_EQ(cursor.At(100, 100), kCursorColour);
    EXPECT_EQ(cursor.At(107, 107), kCursorColour);
    // Its transparent part shows the background.
    EXPECT_EQ(cursor.At(110, 110), kBackColour);
    EXPECT_EQ(cursor.At(99, 99), kBackColour);

    // Half way through the cross-fade to black every channel is the same
    // fraction of the background.
    const TPicture fade = Capture("fade.png");
    const uint32_t c = fade.At(20, 20);
    bool matched = false;
    for (int pos = 8; pos <= 24 && !matched; ++pos) {
        const int a = pos * 128 / 32;
        uint32_t want = 0;
        for (int sh : {16, 8, 0}) {
            const int v = int((kBackColour >> sh) & 0xFF);
            want |= uint32_t(v + ((0 - v) * a >> 7)) << sh;  // the blend rounds down
        }
        matched = c == want;
    }
    EXPECT_TRUE(matched) << std::hex << c;
    EXPECT_NE(c, kBackColour);
    EXPECT_NE(c, 0u);

    // The loading screen: black, the label at (384, 392), a strip below it.
    const TPicture loading = Capture("loading.png");
    EXPECT_EQ(loading.At(384, 392), kLabelColour);
    EXPECT_EQ(loading.At(623, 435), kLabelColour);
    EXPECT_EQ(loading.At(20, 20), 0u);
    EXPECT_EQ(loading.At(383, 392), 0u);
    const uint32_t strip = loading.At(384, 436);
    bool isStrip = false;
    for (int k = 0; k <= 10; ++k) isStrip |= strip == StripColour(k);
    EXPECT_TRUE(isStrip) << std::hex << strip;
}

TEST_F(HeadlessRun, SameScriptGivesTheSameFrames) {
    const std::string script = "40 move 200 200\n100 click 100 380\n120 capture a.png\n200 quit\n";
    ASSERT_TRUE(Run(script).started);
    fs::rename(dir / "caps" / "a.png", dir / "caps" / "first.png");
    ASSERT_TRUE(Run(script).started);
    const TPicture a = Capture("first.png"), b = Capture("a.png");
    EXPECT_EQ(a.rgb, b.rgb);
}

TEST_F(HeadlessRun, RunTicksEndsTheRun) {
    const TGameRunResult r = Run("", 80);
    ASSERT_TRUE(r.started);
    EXPECT_GE(r.ticks, 80);
    EXPECT_LT(r.ticks, 120);
}

// Closing at any moment (loading, transitions, interaction) ends the run.
TEST_F(HeadlessRun, QuitAtRandomTicksAlwaysEnds) {
    std::mt19937 rng(7);
    std::vector<int> ticks = {1, 2, 5, 33, 34, 105, 255};
    for (int i = 0; i < 5; ++i) ticks.push_back(int(rng() % 320));
    for (int t : ticks) {
        const std::string script = "100 click 100 380\n250 click 520 380\n" + std::to_string(t) + " quit\n";
        const TGameRunResult r = Run(script);
        ASSERT_TRUE(r.started) << t;
        EXPECT_LT(r.ticks, t + 40) << t;
    }
}

TEST_F(HeadlessRun, PrintScreenWritesNumberedCaptures) {
    ASSERT_TRUE(Run("50 key PrintScreen\n60 key PrintScreen\n70 quit\n").started);
    EXPECT_TRUE(fs::exists(dir / "caps" / "ALCap000.png"));
    EXPECT_TRUE(fs::exists(dir / "caps" / "ALCap001.png"));
    EXPECT_FALSE(fs::exists(dir / "caps" / "ALCap002.png"));
}

TEST_F(HeadlessRun, AltEnterKeepsThePicture) {
    ASSERT_TRUE(Run("60 capture before.png\n61 keydown Left Alt\n61 key Return\n61 keyup Left Alt\n"
                    "70 capture after.png\n80 quit\n")
                    .started);
    const TPicture a = Capture("before.png"), b = Capture("after.png");
    EXPECT_EQ(a.rgb, b.rgb);
}

TEST(HarnessOptions, TakesItsOwnOptionsAndLeavesTheRest) {
    std::vector<std::string> p = {"-window", "--headless", "--run-ticks", "90", "--input", "in.txt",
                                  "--capture-dir", "caps", "--virtual-clock", "/FPS"};
    THarnessOptions h;
    std::string err;
    ASSERT_TRUE(ParseHarnessOptions(p, h, err)) << err;
    EXPECT_TRUE(h.headless);
    EXPECT_TRUE(h.virtualClock);
    EXPECT_EQ(h.runTicks, 90);
    EXPECT_EQ(h.inputFile, "in.txt");
    EXPECT_EQ(h.captureDir, "caps");
    EXPECT_EQ(p, (std::vector<std::string>{"-window", "/FPS"}));

    for (auto bad : std::vector<std::vector<std::string>>{{"--run-ticks"}, {"--run-ticks", "x"},
                                                          {"--run-ticks", "-3"}, {"--input"}}) {
        THarnessOptions o;
        EXPECT_FALSE(ParseHarnessOptions(bad, o, err)) << bad[0];
    }
}

}  // namespace
