// The opening movie "ALOP.mpg": twelve seconds of the evening town in the
// title's look. Rain falls over the rooftops, paper lanterns sway on their
// strings while small lanterns float up from the lanes, the title lettering
// fades in, and the picture fades to black at the end; a quiet tune of bell,
// harp and pad from the synthesiser plays over soft rain.
//
// It is an MPEG system stream of MPEG-1 video (640x480, 25 frames a
// second) and MPEG-1 layer II sound (44100 Hz stereo), written with
// FFmpeg's libraries in their bit-exact mode on one thread, so the same
// builder gives the same bytes on every run.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include "tools/aldata/canvas.h"
#include "tools/aldata/data_set.h"
#include "tools/aldata/menu_style.h"
#include "tools/aldata/synth.h"

namespace {

constexpr int kFps = 25;
constexpr double kSeconds = 12.0;
constexpr int kFrames = int(kSeconds * kFps);
constexpr int kRate = 44100;

// ---- the picture ----

// The town against the sky, drawn once: rooftops, lit windows, a warm glow
// over the lanes.
TCanvas Town() {
    TCanvas c = MenuEvening(300);
    c.RadialGlow(320, 420, 380, Rgb(0xE08A48, 90), Rgb(0xE08A48, 0));
    c.FillPolygon({{-20, 480}, {-20, 350}, {70, 310}, {160, 350}, {160, 480}}, Rgb(0x1A1420));
    c.FillPolygon({{140, 480}, {140, 370}, {230, 330}, {320, 370}, {320, 480}}, Rgb(0x161018));
    c.FillPolygon({{300, 480}, {300, 345}, {410, 295}, {520, 345}, {520, 480}}, Rgb(0x1C1622));
    c.FillPolygon({{500, 480}, {500, 360}, {580, 325}, {660, 360}, {660, 480}}, Rgb(0x171119));
    for (int i = 0; i < 4; ++i) c.FillRect(20 + i * 34, 385, 12, 16, Rgb(0xF2B060, 190));
    for (int i = 0; i < 3; ++i) c.FillRect(175 + i * 40, 400, 14, 18, Rgb(0xF2B060, 170));
    for (int i = 0; i < 5; ++i) c.FillRect(330 + i * 36, 380, 14, 18, Rgb(0xF2B060, 200));
    for (int i = 0; i < 3; ++i) c.FillRect(530 + i * 34, 395, 12, 16, Rgb(0xF2B060, 180));
    return c;
}

// A paper lantern of radius r at (cx, cy), its light at strength 0..1.
void PaperLantern(TCanvas& c, double cx, double cy, double r, double light) {
    c.RadialGlow(cx, cy, r * 3.5, Rgb(0xFFB050, uint8_t(90 * light)), Rgb(0xFFB050, 0));
    c.FillShape(
        int(cx - r) - 1, int(cy - r) - 1, int(cx + r) + 2, int(cy + r) + 2,
        [=](double x, double y) {
            const double dx = (x - cx) / (r * 0.82), dy = (y - cy) / r;
            return dx * dx + dy * dy <= 1.0;
        },
        Rgb(0xF29A3A));
    c.RadialGlow(cx - r * 0.15, cy - r * 0.1, r * 0.8, Rgb(0xFFE6A8, uint8_t(200 * light)), Rgb(0xF29A3A, 0));
    c.FillRoundRect(cx - r * 0.35, cy - r - 2, r * 0.7, 4, 1.5, Rgb(0x3A2418));
    c.FillRoundRect(cx - r * 0.35, cy + r - 2, r * 0.7, 4, 1.5, Rgb(0x3A2418));
}

// The title lettering on a clear canvas, composited at a strength per frame.
TCanvas Lettering() {
    TCanvas c(640, 480);
    c.TextCentred(320, 190, "\x89\x4a\x89\xb9\x82\xc6\x93\x94\x82\xe8", 56, kMenuCream, 2, Rgb(0x4A2A14, 200), true);
    c.TextCentred(320, 240, "Amber Lantern", 22, Rgb(0xF8D8A0), 1, Rgb(0x4A2A14, 160));
    return c;
}

// The pixels of a mostly clear canvas that are not clear.
struct TDot {
    int x, y;
    TRgba c;
};
std::vector<TDot> Dots(const TCanvas& src) {
    std::vector<TDot> dots;
    for (int y = 0; y < src.Height(); ++y)
        for (int x = 0; x < src.Width(); ++x)
            if (const TRgba p = src.Get(x, y); p.a) dots.push_back({x, y, p});
    return dots;
}

// Composites the dots over c with their alpha scaled by strength (0..1).
void Fade(TCanvas& c, const std::vector<TDot>& dots, double strength) {
    const int k = int(std::lround(255 * strength));
    if (k <= 0) return;
    for (const TDot& d : dots) c.Blend(d.x, d.y, d.c, k);
}

double Smooth(double t) {
    t = std::fmin(1.0, std::fmax(0.0, t));
    return t * t * (3 - 2 * t);
}

// Frame n of the movie.
TCanvas Frame(const TCanvas& town, const std::vector<TDot>& lettering, const std::vector<TDot>& rain, int n) {
    const double t = double(n) / kFps;
    TCanvas c = town;
    // Small lanterns float up from the lanes, each on its own path.
    for (int i = 0; i < 7; ++i) {
        const double start = i * 1.3;
        const double age = t - start;
        if (age < 0) continue;
        const double x = 60 + (i * 211) % 540 + 14 * std::sin(age * 0.9 + i);
        const double y = 470 - age * (26 + (i * 7) % 12);
        if (y < -20) continue;
        PaperLantern(c, x, y, 7 + (i % 3), 0.8);
    }
    // Three lanterns hang from the eaves and sway.
    const double hang[3][3] = {{110, 150, 24}, {320, 96, 30}, {530, 140, 22}};
    for (int i = 0; i < 3; ++i) {
        const double sway = 6 * std::sin(t * 1.4 + i * 2.1);
        const double cx = hang[i][0] + sway, cy = hang[i][1];
        c.Line(hang[i][0], 0, cx, cy - hang[i][2] * 0.9, 1.2, Rgb(0x2A2030, 200));
        PaperLantern(c, cx, cy, hang[i][2], 0.85 + 0.15 * std::sin(t * 3.1 + i));
    }
    // The title appears from the fourth second.
    Fade(c, lettering, Smooth((t - 4.0) / 2.0));
    // Rain falling: the fine rain pattern, moved down a little every frame.
    const int shift = (n * 23) % 480;
    for (const TDot& d : rain) c.Blend(d.x, (d.y + shift) % 480, d.c);
    // The last second fades to black.
    const double dark = Smooth((t - (kSeconds - 1.0)) / 1.0);
    if (dark > 0) c.FillRect(0, 0, 640, 480, Rgb(0x000000, uint8_t(std::lround(255 * dark))));
    return c;
}

// ---- the sound ----

std::vector<int16_t> Music() {
    TSynth s(kRate, 2, kSeconds, false);
    s.AddRain(7, 0.05, 0.4, 3);
    // Midi numbers of the chords (D major, B minor, G major, A major).
    const int chords[4][3] = {{62, 66, 69}, {59, 62, 66}, {55, 59, 62}, {57, 61, 64}};
    const double bar = 2.4;
    for (int b = 0; b < 5; ++b) {
        const int* ch = chords[b % 4];
        for (int k = 0; k < 3; ++k) s.Add({b * bar, bar + 0.6, ch[k], 0.045, -0.3 + 0.3 * k, tbPad});
        s.Add({b * bar, bar, ch[0] - 12, 0.09, 0, tbBass});
        for (int k = 0; k < 8; ++k) {
            const int note = ch[k % 3] + 12;
            s.Add({b * bar + k * bar / 8, 0.6, note, 0.04, k % 2 ? 0.35 : -0.35, tbPluck});
        }
    }
    const struct {
        double at, len;
        int note;
    } tune[] = {{1.2, 0.9, 81}, {2.1, 0.3, 78}, {2.4, 1.2, 74}, {3.6, 0.6, 78}, {4.2, 0.6, 76}, {4.8, 1.2, 74},
                {6.0, 0.9, 71}, {6.9, 0.3, 73}, {7.2, 1.2, 74}, {8.4, 0.6, 76}, {9.0, 0.6, 78}, {9.6, 1.6, 76}};
    for (const auto& n : tune) s.Add({n.at, n.len + 0.8, n.note + 12, 0.1, -0.15, tbBell});
    std::vector<int16_t> pcm = s.Samples();
    // The sound fades with the picture over the last second.
    const size_t frames = pcm.size() / 2, fade = size_t(kRate);
    for (size_t i = frames > fade ? frames - fade : 0; i < frames; ++i) {
        const double g = double(frames - i) / double(fade);
        pcm[2 * i] = int16_t(std::lround(pcm[2 * i] * g));
        pcm[2 * i + 1] = int16_t(std::lround(pcm[2 * i + 1] * g));
    }
    return pcm;
}

// ---- the encoder ----

int WriteOut(void* opaque, uint8_t* buf, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(opaque);
    out->insert(out->end(), buf, buf + size);
    return size;
}

class TEncoder {
public:
    ~TEncoder() {
        if (FVideo) avcodec_free_context(&FVideo);
        if (FAudio) avcodec_free_context(&FAudio);
        if (FFrame) av_frame_free(&FFrame);
        if (FPacket) av_packet_free(&FPacket);
        if (FSws) sws_freeContext(FSws);
        if (FFormat) avformat_free_context(FFormat);
        if (FIo) {
            av_free(FIo->buffer);
            avio_context_free(&FIo);
        }
    }

    bool Open(int width, int height, int fps, bool sound) {
        av_log_set_level(AV_LOG_ERROR);
        if (avformat_alloc_output_context2(&FFormat, nullptr, "mpeg", nullptr) < 0) return false;
        FFormat->flags |= AVFMT_FLAG_BITEXACT;
        auto* buffer = static_cast<uint8_t*>(av_malloc(65536));
        FIo = avio_alloc_context(buffer, 65536, 1, &FOut, nullptr, &WriteOut, nullptr);
        if (!FIo) return false;
        FFormat->pb = FIo;

        const AVCodec* vc = avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
        if (!vc || !(FVideo = avcodec_alloc_context3(vc))) return false;
        FVideo->width = width;
        FVideo->height = height;
        FVideo->time_base = AVRational{1, fps};
        FVideo->framerate = AVRational{fps, 1};
        FVideo->pix_fmt = AV_PIX_FMT_YUV420P;
        FVideo->bit_rate = 2500000;
        FVideo->rc_max_rate = 4000000;
        FVideo->rc_buffer_size = 327680 * 8;
        FVideo->gop_size = 12;
        FVideo->max_b_frames = 2;
        FVideo->thread_count = 1;
        FVideo->flags |= AV_CODEC_FLAG_BITEXACT;
        if (avcodec_open2(FVideo, vc, nullptr) < 0) return false;
        FVideoStream = avformat_new_stream(FFormat, nullptr);
        if (!FVideoStream || avcodec_parameters_from_context(FVideoStream->codecpar, FVideo) < 0) return false;
        FVideoStream->time_base = FVideo->time_base;

        if (sound) {
            const AVCodec* ac = avcodec_find_encoder(AV_CODEC_ID_MP2);
            if (!ac || !(FAudio = avcodec_alloc_context3(ac))) return false;
            FAudio->sample_fmt = AV_SAMPLE_FMT_S16;
            FAudio->sample_rate = kRate;
            av_channel_layout_default(&FAudio->ch_layout, 2);
            FAudio->bit_rate = 192000;
            FAudio->time_base = AVRational{1, kRate};
            FAudio->thread_count = 1;
            FAudio->flags |= AV_CODEC_FLAG_BITEXACT;
            if (avcodec_open2(FAudio, ac, nullptr) < 0) return false;
            FAudioStream = avformat_new_stream(FFormat, nullptr);
            if (!FAudioStream || avcodec_parameters_from_context(FAudioStream->codecpar, FAudio) < 0) return false;
            FAudioStream->time_base = FAudio->time_base;
        }
        FFrame = av_frame_alloc();
        FPacket = av_packet_alloc();
        if (!FFrame || !FPacket) return false;
        return avformat_write_header(FFormat, nullptr) >= 0;
    }

    // One picture: blue, green, red rows of width x height.
    bool Picture(const std::vector<uint8_t>& bgr, int64_t index) {
        av_frame_unref(FFrame);
        FFrame->format = FVideo->pix_fmt;
        FFrame->width = FVideo->width;
        FFrame->height = FVideo->height;
        if (av_frame_get_buffer(FFrame, 0) < 0) return false;
        FSws = sws_getCachedContext(FSws, FVideo->width, FVideo->height, AV_PIX_FMT_BGR24, FVideo->width,
                                    FVideo->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_BITEXACT | SWS_ACCURATE_RND,
                                    nullptr, nullptr, nullptr);
        if (!FSws) return false;
        const uint8_t* src[1] = {bgr.data()};
        const int stride[1] = {FVideo->width * 3};
        sws_scale(FSws, src, stride, 0, FVideo->height, FFrame->data, FFrame->linesize);
        FFrame->pts = index;
        return Send(FVideo, FVideoStream, FFrame);
    }

    // One block of sound: frames interleaved stereo samples from sample index at.
    bool Sound(const int16_t* pcm, int frames, int64_t at) {
        av_frame_unref(FFrame);
        FFrame->format = FAudio->sample_fmt;
        FFrame->sample_rate = kRate;
        av_channel_layout_default(&FFrame->ch_layout, 2);
        FFrame->nb_samples = FAudio->frame_size;
        if (av_frame_get_buffer(FFrame, 0) < 0) return false;
        std::memset(FFrame->data[0], 0, size_t(FAudio->frame_size) * 4);
        std::memcpy(FFrame->data[0], pcm, size_t(frames) * 4);
        FFrame->pts = at;
        return Send(FAudio, FAudioStream, FFrame);
    }

    int AudioFrameSize() const { return FAudio ? FAudio->frame_size : 0; }

    std::vector<uint8_t> Finish() {
        if (!Send(FVideo, FVideoStream, nullptr)) return {};
        if (FAudio && !Send(FAudio, FAudioStream, nullptr)) return {};
        if (av_write_trailer(FFormat) < 0) return {};
        avio_flush(FIo);
        return std::move(FOut);
    }

private:
    bool Send(AVCodecContext* ctx, AVStream* st, const AVFrame* f) {
        if (avcodec_send_frame(ctx, f) < 0) return false;
        for (;;) {
            const int r = avcodec_receive_packet(ctx, FPacket);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return false;
            av_packet_rescale_ts(FPacket, ctx->time_base, st->time_base);
            FPacket->stream_index = st->index;
            if (av_interleaved_write_frame(FFormat, FPacket) < 0) return false;
        }
    }

    std::vector<uint8_t> FOut;
    AVFormatContext* FFormat = nullptr;
    AVIOContext* FIo = nullptr;
    AVCodecContext* FVideo = nullptr;
    AVCodecContext* FAudio = nullptr;
    AVStream* FVideoStream = nullptr;
    AVStream* FAudioStream = nullptr;
    AVFrame* FFrame = nullptr;
    AVPacket* FPacket = nullptr;
    SwsContext* FSws = nullptr;
};

}  // namespace

std::vector<uint8_t> EncodeMovie(int width, int height, int fps, int frames,
                                 const std::function<std::vector<uint8_t>(int n)>& picture,
                                 const std::vector<int16_t>& pcm) {
    TEncoder e;
    if (!e.Open(width, height, fps, !pcm.empty())) return {};
    const int64_t block = e.AudioFrameSize();
    const int64_t total = int64_t(pcm.size() / 2);
    int64_t at = 0;
    for (int n = 0; n < frames; ++n) {
        // Sound up to the end of this picture goes in first, so the two
        // streams stay interleaved closely.
        const int64_t until = std::min<int64_t>(total, int64_t(n + 1) * kRate / fps);
        for (; block > 0 && at < until; at += block)
            if (!e.Sound(pcm.data() + 2 * at, int(std::min(block, total - at)), at)) return {};
        if (!e.Picture(picture(n), n)) return {};
    }
    for (; block > 0 && at < total; at += block)
        if (!e.Sound(pcm.data() + 2 * at, int(std::min(block, total - at)), at)) return {};
    return e.Finish();
}

TDataFile MakeOpeningMovie() {
    const TCanvas town = Town();
    const std::vector<TDot> lettering = Dots(Lettering());
    TCanvas rainPattern(640, 480);
    MenuFineRain(rainPattern, 97, 53, 14, 70);
    const std::vector<TDot> rain = Dots(rainPattern);
    std::vector<uint8_t> bytes = EncodeMovie(
        640, 480, kFps, kFrames, [&](int n) { return Frame(town, lettering, rain, n).Bgr(); }, Music());
    if (bytes.empty()) std::fprintf(stderr, "aldata: the opening movie could not be encoded\n");
    return {"ALOP.mpg", std::move(bytes)};
}
