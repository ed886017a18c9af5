// The opening movie through the real program: headless, on the virtual
// clock, with the generated data set and its "ALOP.mpg" in the game folder.
// The test decodes the movie itself with FFmpeg's libraries (apart from the
// game's decoder) to find which picture each capture shows and when the
// movie started, and reads the sound the program sent to its output.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "tests/support/files.h"
#include "tests/support/game_run.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTickMs = 1000 / 30;

// Mean difference per colour value between a capture and a picture of red,
// green, blue rows.
double Difference(const altest::TCapture& c, const uint8_t* rgb, int pitch) {
    if (c.w != 640 || c.h != 480) return 255;
    uint64_t sum = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640 * 3; ++x) sum += std::abs(int(c.rgb[size_t(y * 640 * 3 + x)]) - rgb[y * pitch + x]);
    return double(sum) / (640.0 * 480 * 3);
}

// Which picture of the movie a capture shows: its time from the movie's
// start, and how close the best picture and the next best one are; and how
// close the picture is that stands at the time the capture was expected at.
struct TMatch {
    int64_t ms = -1;
    double best = 255, second = 255;
    int64_t expectMs = -1;
    double atExpected = 255;
};

std::vector<TMatch> MatchPictures(const fs::path& movie, const std::vector<altest::TCapture>& caps,
                                  const std::vector<int64_t>& expectMs = {}) {
    std::vector<TMatch> out(caps.size());
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, movie.c_str(), nullptr, nullptr) < 0) return out;
    avformat_find_stream_info(fmt, nullptr);
    const int v = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = v >= 0 ? avcodec_find_decoder(fmt->streams[v]->codecpar->codec_id) : nullptr;
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!ctx || avcodec_parameters_to_context(ctx, fmt->streams[v]->codecpar) < 0 ||
        avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        avformat_close_input(&fmt);
        return out;
    }
    const AVRational tb = fmt->streams[v]->time_base;
    const int64_t startUs = fmt->start_time == AV_NOPTS_VALUE ? 0 : fmt->start_time;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    SwsContext* sws = nullptr;
    std::vector<uint8_t> rgb(640 * 480 * 3);
    const auto take = [&] {
        while (avcodec_receive_frame(ctx, f) == 0) {
            const int64_t ms = (f->best_effort_timestamp * 1000000 * tb.num / tb.den - startUs) / 1000;
            sws = sws_getCachedContext(sws, f->width, f->height, AVPixelFormat(f->format), 640, 480, AV_PIX_FMT_RGB24,
                                       SWS_BILINEAR, nullptr, nullptr, nullptr);
            uint8_t* dst[1] = {rgb.data()};
            const int stride[1] = {640 * 3};
            sws_scale(sws, f->data, f->linesize, 0, f->height, dst, stride);
            for (size_t i = 0; i < caps.size(); ++i) {
                const double d = Difference(caps[i], rgb.data(), 640 * 3);
                TMatch& m = out[i];
                if (i < expectMs.size() && ms <= expectMs[i]) m.atExpected = d;
                if (d < m.best) {
                    m.second = m.best;
                    m.best = d;
                    m.ms = ms;
                } else if (d < m.second) {
                    m.second = d;
                }
            }
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == v && avcodec_send_packet(ctx, pkt) >= 0) take();
        av_packet_unref(pkt);
    }
    avcodec_send_packet(ctx, nullptr);
    take();
    sws_freeContext(sws);
    av_frame_free(&f);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return out;
}

// Root mean square of the 16-bit stereo samples of a WAVE recording between
// two ticks (1470 frames a tick).
double Loudness(const altest::Bytes& wave, int64_t fromTick, int64_t toTick) {
    size_t data = 12;
    while (data + 8 <= wave.size() && std::string(wave.begin() + long(data), wave.begin() + long(data) + 4) != "data")
        data += 8 + (wave[data + 4] | wave[data + 5] << 8 | wave[data + 6] << 16 | size_t(wave[data + 7]) << 24);
    data += 8;
    double sum = 0;
    int64_t n = 0;
    for (int64_t i = fromTick * 1470 * 2; i < toTick * 1470 * 2; ++i) {
        const size_t at = data + size_t(i) * 2;
        if (at + 2 > wave.size()) break;
        const double s = int16_t(wave[at] | wave[at + 1] << 8);
        sum += s * s;
        ++n;
    }
    return n ? std::sqrt(sum / double(n)) : 0;
}

class MovieRun : public ::testing::Test {
protected:
    void SetUp() override {
        movie = altest::BuiltGameDir() / "ALOP.mpg";
        if (!altest::GameIsBuilt() || !fs::exists(movie)) GTEST_SKIP() << "the game or its movie is not built";
        ASSERT_TRUE(game.AddProgram());
        ASSERT_TRUE(game.AddDataSet());
        fs::create_symlink(movie, game / "ALOP.mpg");
    }

    altest::TRunResult Play(const std::string& script, int runTicks, const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = altest::HarnessArgs(game.WriteInput(script), runTicks);
        args.insert(args.end(), more.begin(), more.end());
        altest::TRunResult r = game.Run(args);
        EXPECT_TRUE(r.started);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    }

    altest::TCapture Capture(const std::string& name) {
        altest::TCapture c = game.Capture(name);
        EXPECT_EQ(c.w, 640) << name;
        return c;
    }

    fs::path movie;
    altest::TGameFolder game{"al_movie"};
};

// Two captures show the pictures of their moments on the movie's clock, one
// virtual tick of time per frame step; Space and Enter in the first two
// seconds do nothing, Space later ends the movie; the sound is in the mix.
TEST_F(MovieRun, CapturesShowThePictureOfTheirTickAndKeysSkipOnlyAfterTwoSeconds) {
    Play(
        "45 key Space\n"
        "50 key Return\n"
        "60 capture a.png\n"
        "150 capture b.png\n"
        "200 key Space\n"
        "245 capture c.png\n",
        260, {"--audio-out", (game / "mix.wav").string()});
    const std::vector<TMatch> m = MatchPictures(movie, {Capture("a.png"), Capture("b.png")});
    ASSERT_EQ(m.size(), 2u);
    // Each capture is one picture of the movie, unmistakably.
    for (int i = 0; i < 2; ++i) {
        EXPECT_LT(m[i].best, 1.5) << i;
        EXPECT_GT(m[i].second, m[i].best + 0.5) << i;
    }
    // The movie started at the same tick for both: the pictures lie as far
    // apart as the ticks (up to one picture of 40 ms either way).
    // (A capture shows what the frame step before it drew.)
    const double startA = 59 - m[0].ms / double(kTickMs), startB = 149 - m[1].ms / double(kTickMs);
    EXPECT_NEAR(startA, startB, 1.3) << m[0].ms << " " << m[1].ms;
    // It played from before the keys (so they came within its first two
    // seconds) and the picture at tick 60 is from after them.
    EXPECT_LT(startA, 45);
    EXPECT_GT(m[0].ms, (50 - startA) * kTickMs);
    // Space at tick 200 (over four seconds in) ended it: later the screen is
    // not the picture of that moment.
    const int64_t c = int64_t((244 - startA) * kTickMs);
    EXPECT_GT(MatchPictures(movie, {Capture("c.png")}, {c})[0].atExpected, 10) << c;

    // The movie's sound is in the mix while it plays, and stops with it.
    const altest::Bytes wave = altest::ReadBytes(game / "mix.wav");
    ASSERT_GT(wave.size(), 44u);
    const int64_t start = int64_t(std::lround(startA));
    EXPECT_GT(Loudness(wave, start + 15, start + 150), 300);
    EXPECT_LT(Loudness(wave, start - 15, start - 3), 10);
    // Space stopped it at once (the title's music comes only after the
    // title has loaded, behind a 32-tick fade).
    EXPECT_GT(Loudness(wave, 190, 200), 300);
    EXPECT_LT(Loudness(wave, 202, 225), 10);
}

// A mouse press ends the movie at once: the title follows and looks as it
// does in a game folder without the movie.
TEST_F(MovieRun, AClickSkipsTheMovieAtOnce) {
    Play(
        "45 click 320 240\n"
        "245 capture title.png\n",
        260);
    const altest::TCapture skipped = Capture("title.png");
    EXPECT_GT(MatchPictures(movie, {skipped}, {6000})[0].atExpected, 10);

    // Without the movie the title comes at once.
    fs::remove(game / "ALOP.mpg");
    Play("200 capture plain.png\n", 210);
    const altest::TCapture plain = Capture("plain.png");
    ASSERT_EQ(plain.rgb.size(), skipped.rgb.size());
    EXPECT_LT(Difference(plain, skipped.rgb.data(), 640 * 3), 2.0);
}

}  // namespace
