/*
 * Decodes movies through media libraries loaded at run time: TMovieApi resolves every entry point
 * once and Av() hands out that single table. NxOpenMovie refuses when the table is incomplete,
 * then TAvMovie::Open reads the source twice: a first TInput feeds TSoundReader, which decodes the
 * whole sound into FSound before that demuxer is dropped, and a second TInput stays open for
 * pictures. TInput adapts a TStream to libavformat through read and seek callbacks, and TDecoder
 * owns one codec context with its packet and frame. ShowTime pulls pictures forward through
 * Decode, keeping a current and a look-ahead frame, and CopyFrame scales the current one with a
 * cached swscale context.
 */
#include "platform/video_codec.h"

extern "C" {
#include <dlfcn.h>
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

#include "engine/util/stream.h"

namespace {

// The libraries are loaded on the first movie rather than at start (see
// the header); one table of entry points for the whole process.
struct TMovieApi {
    // True only when all five libraries opened and every symbol resolved; NxOpenMovie checks it
    // before any other entry point is called.
    bool ok = false;
    decltype(&::av_channel_layout_default) av_channel_layout_default = nullptr;
    decltype(&::av_channel_layout_uninit) av_channel_layout_uninit = nullptr;
    decltype(&::av_frame_alloc) av_frame_alloc = nullptr;
    decltype(&::av_frame_free) av_frame_free = nullptr;
    decltype(&::av_frame_unref) av_frame_unref = nullptr;
    decltype(&::av_free) av_free = nullptr;
    decltype(&::av_log_set_level) av_log_set_level = nullptr;
    decltype(&::av_malloc) av_malloc = nullptr;
    decltype(&::av_packet_alloc) av_packet_alloc = nullptr;
    decltype(&::av_packet_free) av_packet_free = nullptr;
    decltype(&::av_packet_unref) av_packet_unref = nullptr;
    decltype(&::avcodec_alloc_context3) avcodec_alloc_context3 = nullptr;
    decltype(&::avcodec_find_decoder) avcodec_find_decoder = nullptr;
    decltype(&::avcodec_free_context) avcodec_free_context = nullptr;
    decltype(&::avcodec_open2) avcodec_open2 = nullptr;
    decltype(&::avcodec_parameters_to_context) avcodec_parameters_to_context = nullptr;
    decltype(&::avcodec_receive_frame) avcodec_receive_frame = nullptr;
    decltype(&::avcodec_send_packet) avcodec_send_packet = nullptr;
    decltype(&::av_find_best_stream) av_find_best_stream = nullptr;
    decltype(&::av_read_frame) av_read_frame = nullptr;
    decltype(&::avformat_alloc_context) avformat_alloc_context = nullptr;
    decltype(&::avformat_close_input) avformat_close_input = nullptr;
    decltype(&::avformat_find_stream_info) avformat_find_stream_info = nullptr;
    decltype(&::avformat_open_input) avformat_open_input = nullptr;
    decltype(&::avio_alloc_context) avio_alloc_context = nullptr;
    decltype(&::avio_context_free) avio_context_free = nullptr;
    decltype(&::sws_freeContext) sws_freeContext = nullptr;
    decltype(&::sws_getCachedContext) sws_getCachedContext = nullptr;
    decltype(&::sws_scale) sws_scale = nullptr;
    decltype(&::swr_alloc_set_opts2) swr_alloc_set_opts2 = nullptr;
    decltype(&::swr_convert) swr_convert = nullptr;
    decltype(&::swr_free) swr_free = nullptr;
    decltype(&::swr_get_out_samples) swr_get_out_samples = nullptr;
    decltype(&::swr_init) swr_init = nullptr;

    // Each Load runs only while ok is still true, so the first missing library or symbol stops the
    // chain and leaves the later pointers null.
    TMovieApi() {
        // The file names carry the major versions of the headers compiled against, so only a
        // library with the same major version is opened.
        void* util = Open("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR));
        void* codec = Open("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR));
        void* format = Open("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR));
        void* sws = Open("libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR));
        void* swr = Open("libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR));
        ok = util && codec && format && sws && swr;
        ok = ok && Load(util, av_channel_layout_default, "av_channel_layout_default");
        ok = ok && Load(util, av_channel_layout_uninit, "av_channel_layout_uninit");
        ok = ok && Load(util, av_frame_alloc, "av_frame_alloc");
        ok = ok && Load(util, av_frame_free, "av_frame_free");
        ok = ok && Load(util, av_frame_unref, "av_frame_unref");
        ok = ok && Load(util, av_free, "av_free");
        ok = ok && Load(util, av_log_set_level, "av_log_set_level");
        ok = ok && Load(util, av_malloc, "av_malloc");
        ok = ok && Load(codec, av_packet_alloc, "av_packet_alloc");
        ok = ok && Load(codec, av_packet_free, "av_packet_free");
        ok = ok && Load(codec, av_packet_unref, "av_packet_unref");
        ok = ok && Load(codec, avcodec_alloc_context3, "avcodec_alloc_context3");
        ok = ok && Load(codec, avcodec_find_decoder, "avcodec_find_decoder");
        ok = ok && Load(codec, avcodec_free_context, "avcodec_free_context");
        ok = ok && Load(codec, avcodec_open2, "avcodec_open2");
        ok = ok && Load(codec, avcodec_parameters_to_context, "avcodec_parameters_to_context");
        ok = ok && Load(codec, avcodec_receive_frame, "avcodec_receive_frame");
        ok = ok && Load(codec, avcodec_send_packet, "avcodec_send_packet");
        ok = ok && Load(format, av_find_best_stream, "av_find_best_stream");
        ok = ok && Load(format, av_read_frame, "av_read_frame");
        ok = ok && Load(format, avformat_alloc_context, "avformat_alloc_context");
        ok = ok && Load(format, avformat_close_input, "avformat_close_input");
        ok = ok && Load(format, avformat_find_stream_info, "avformat_find_stream_info");
        ok = ok && Load(format, avformat_open_input, "avformat_open_input");
        ok = ok && Load(format, avio_alloc_context, "avio_alloc_context");
        ok = ok && Load(format, avio_context_free, "avio_context_free");
        ok = ok && Load(sws, sws_freeContext, "sws_freeContext");
        ok = ok && Load(sws, sws_getCachedContext, "sws_getCachedContext");
        ok = ok && Load(sws, sws_scale, "sws_scale");
        ok = ok && Load(swr, swr_alloc_set_opts2, "swr_alloc_set_opts2");
        ok = ok && Load(swr, swr_convert, "swr_convert");
        ok = ok && Load(swr, swr_free, "swr_free");
        ok = ok && Load(swr, swr_get_out_samples, "swr_get_out_samples");
        ok = ok && Load(swr, swr_init, "swr_init");
        // Damaged data is reported through our results; the libraries' own
        // messages on standard error would only repeat it.
        if (ok) av_log_set_level(AV_LOG_QUIET);
    }

private:
    // RTLD_NOW resolves all of a library's symbols at open, so a missing dependency fails here
    // rather than at a later call; RTLD_LOCAL keeps them reachable only through dlsym.
    static void* Open(const char* name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }
    template <class F>
    static bool Load(void* lib, F& fn, const char* name) {
        // F is the pointer type taken with decltype, so the field gets the exact signature the
        // header declares.
        fn = reinterpret_cast<F>(dlsym(lib, name));
        return fn != nullptr;
    }
};

// A function-local static: built on the first call, once per process, with initialization that
// C++11 makes safe across threads.
const TMovieApi& Av() {
    static const TMovieApi api;
    return api;
}

constexpr int kIoBufferSize = 32 * 1024;
// The longest a picture may stand before the next one.
constexpr int64_t kMaxGapMs = 5000;

// A time stamp of a stream in microseconds.
int64_t Micros(int64_t ts, AVRational tb) {
    // A zero denominator gives 0. Example: ts 90000 at 1/90000 gives 1000000 µs; long double keeps
    // the product from overflowing 64 bits for large stamps.
    if (tb.den == 0) return 0;
    return int64_t(std::llround((long double)ts * 1000000.0L * tb.num / tb.den));
}

// One demuxer over the source, from its start.
class TInput {
public:
    ~TInput() { Close(); }

    // Seeks to 0 first because the same source is opened twice. The steps build on each other:
    // avio context, format context with pb set, open, stream info, then the best streams.
    bool Open(TStream& source, std::string& error) {
        source.Seek(0, soBeginning);
        FSource = &source;
        auto* buffer = static_cast<unsigned char*>(Av().av_malloc(kIoBufferSize));
        if (!buffer) return Fail(error, "out of memory");
        // No write callback (write flag 0); this is the opaque pointer the callbacks use to reach
        // FSource, so the TInput must stay at its address while FIo lives.
        FIo = Av().avio_alloc_context(buffer, kIoBufferSize, 0, this, &ReadPacket, nullptr, &SeekTo);
        if (!FIo) {
            Av().av_free(buffer);
            return Fail(error, "out of memory");
        }
        FFormat = Av().avformat_alloc_context();
        if (!FFormat) return Fail(error, "out of memory");
        FFormat->pb = FIo;
        // A failed avformat_open_input frees the format context but not a caller-supplied pb, so
        // FFormat is nulled here and Close still frees FIo.
        if (Av().avformat_open_input(&FFormat, nullptr, nullptr, nullptr) < 0) {
            FFormat = nullptr;  // freed by the failed open
            return Fail(error, "not a movie the decoding libraries know");
        }
        if (Av().avformat_find_stream_info(FFormat, nullptr) < 0) return Fail(error, "the streams cannot be read");
        FVideo = Av().av_find_best_stream(FFormat, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (FVideo < 0) return Fail(error, "no picture stream");
        // Asks for a sound stream related to the picture stream; a negative result leaves the
        // movie silent, since TSoundReader then returns nothing.
        FAudio = Av().av_find_best_stream(FFormat, AVMEDIA_TYPE_AUDIO, -1, FVideo, nullptr, 0);
        const AVCodecParameters* v = Stream(FVideo)->codecpar;
        if (v->width <= 0 || v->height <= 0 || v->width > kNxMovieMaxSide || v->height > kNxMovieMaxSide)
            return Fail(error, "the picture size is out of range");
        // start_time is in AV_TIME_BASE units, i.e. microseconds; an unknown start counts as 0.
        FStartUs = FFormat->start_time == AV_NOPTS_VALUE ? 0 : FFormat->start_time;
        return true;
    }

    // Can be called again: avformat_close_input nulls FFormat and avio_context_free nulls FIo, so
    // Close after Fail and again in the destructor does nothing the second time.
    void Close() {
        if (FFormat) Av().avformat_close_input(&FFormat);
        if (FIo) {
            // Frees FIo->buffer rather than the buffer given at open, since avio may replace its
            // buffer while reading.
            Av().av_free(FIo->buffer);
            Av().avio_context_free(&FIo);
        }
    }

    AVFormatContext* Format() const { return FFormat; }
    AVStream* Stream(int i) const { return FFormat->streams[i]; }
    int Video() const { return FVideo; }
    int Audio() const { return FAudio; }
    // The movie's time 0 in microseconds of the container's clock.
    int64_t StartUs() const { return FStartUs; }
    // A stream's time stamp as milliseconds from the movie's time 0.
    int64_t Ms(int stream, int64_t ts) const { return (Micros(ts, Stream(stream)->time_base) - FStartUs) / 1000; }

private:
    bool Fail(std::string& error, const char* text) {
        error = text;
        Close();
        return false;
    }
    static int ReadPacket(void* opaque, uint8_t* buf, int size) {
        auto* self = static_cast<TInput*>(opaque);
        const int64_t n = self->FSource->Read(buf, size);
        // Zero or a failure from Read both end the input for libavformat.
        return n > 0 ? int(n) : AVERROR_EOF;
    }
    static int64_t SeekTo(void* opaque, int64_t offset, int whence) {
        TStream& s = *static_cast<TInput*>(opaque)->FSource;
        // AVSEEK_FORCE is a flag on top of the mode and is masked off; AVSEEK_SIZE asks for the
        // total size without moving.
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return s.Size();
        case SEEK_SET: return s.Seek(offset, soBeginning);
        case SEEK_CUR: return s.Seek(offset, soCurrent);
        case SEEK_END: return s.Seek(offset, soEnd);
        default: return -1;
        }
    }

    TStream* FSource = nullptr;
    AVIOContext* FIo = nullptr;
    AVFormatContext* FFormat = nullptr;
    int FVideo = -1;
    int FAudio = -1;
    int64_t FStartUs = 0;
};

// A decoder of one stream, with the packet and frame it works through.
class TDecoder {
public:
    ~TDecoder() {
        if (FFrame) Av().av_frame_free(&FFrame);
        if (FPacket) Av().av_packet_free(&FPacket);
        if (FContext) Av().avcodec_free_context(&FContext);
    }

    // On any failure the parts already allocated are left to the destructor.
    bool Open(const AVStream& s) {
        const AVCodec* codec = Av().avcodec_find_decoder(s.codecpar->codec_id);
        if (!codec) return false;
        FContext = Av().avcodec_alloc_context3(codec);
        FPacket = Av().av_packet_alloc();
        FFrame = Av().av_frame_alloc();
        if (!FContext || !FPacket || !FFrame) return false;
        if (Av().avcodec_parameters_to_context(FContext, s.codecpar) < 0) return false;
        // One thread: the frame order and timing stay the same on every run,
        // and the game's other threads keep their share of the machine.
        FContext->thread_count = 1;
        // The decoder refuses any picture larger in area than the largest picture Open accepts,
        // even when packets carry a size other than the stream header's.
        FContext->max_pixels = int64_t(kNxMovieMaxSide) * kNxMovieMaxSide;
        return Av().avcodec_open2(FContext, codec, nullptr) >= 0;
    }

    AVCodecContext* Context() const { return FContext; }
    AVPacket* Packet() const { return FPacket; }
    AVFrame* Frame() const { return FFrame; }

private:
    AVCodecContext* FContext = nullptr;
    AVPacket* FPacket = nullptr;
    AVFrame* FFrame = nullptr;
};

// Decodes the whole sound stream into 44100 Hz 16-bit stereo from the
// movie's time 0, at most kNxMovieMaxSoundMs of it.
class TSoundReader {
public:
    ~TSoundReader() {
        if (FSwr) Av().swr_free(&FSwr);
        Av().av_channel_layout_uninit(&FOutLayout);
    }

    // Receive first; on EAGAIN read a packet and feed it, packets of other streams are dropped; at
    // end of input send null once to flush. Reading stops at the cap, at a resampler failure or
    // when the flushed decoder has no more frames.
    std::vector<int16_t> Read(TInput& in) {
        const int a = in.Audio();
        // No sound stream or no decoder gives empty sound, not a failed open.
        if (a < 0 || !FDecoder.Open(*in.Stream(a))) return {};
        Av().av_channel_layout_default(&FOutLayout, 2);
        AVPacket* pkt = FDecoder.Packet();
        bool flushed = false;
        while (!Full()) {
            const int r = Av().avcodec_receive_frame(FDecoder.Context(), FDecoder.Frame());
            if (r == 0) {
                // A resampler failure ends reading and keeps what was converted so far.
                if (!Take(in, *FDecoder.Frame())) break;
                Av().av_frame_unref(FDecoder.Frame());
                continue;
            }
            // Before the flush only EAGAIN continues (a decoding error ends reading); after the
            // flush any non-zero result ends it.
            if (r != AVERROR(EAGAIN) || flushed) break;
            if (Av().av_read_frame(in.Format(), pkt) < 0) {
                Av().avcodec_send_packet(FDecoder.Context(), nullptr);
                flushed = true;
                continue;
            }
            // A damaged packet is left out; the sound goes on with the next.
            if (pkt->stream_index == a) Av().avcodec_send_packet(FDecoder.Context(), pkt);
            Av().av_packet_unref(pkt);
        }
        // A null input drains the samples the resampler still holds back.
        if (FSwr && !Full()) Convert(nullptr, 0);
        // Full is only checked between frames, so the last conversion may overshoot the cap; this
        // trims it.
        FOut.resize(std::min(FOut.size(), Cap()));
        return std::move(FOut);
    }

private:
    // Counted in int16 values: 300000 ms * 44100 / 1000 = 13230000 frames, times 2 channels is
    // 26460000; the int64_t limit keeps the product from overflowing.
    static size_t Cap() { return size_t(kNxMovieMaxSoundMs * kNxMovieSoundRate / 1000 * 2); }
    bool Full() const { return FOut.size() >= Cap(); }

    bool Take(const TInput& in, const AVFrame& f) {
        // A frame without samples or with an unknown rate or layout is skipped, and reading goes
        // on.
        if (f.nb_samples <= 0 || f.sample_rate <= 0 || f.ch_layout.nb_channels <= 0) return true;
        if (!FSwr) {
            // The resampler is built from the first usable frame's layout, format and rate,
            // converting to interleaved 16-bit stereo at 44100 Hz.
            if (Av().swr_alloc_set_opts2(&FSwr, &FOutLayout, AV_SAMPLE_FMT_S16, int(kNxMovieSoundRate),
                                         const_cast<AVChannelLayout*>(&f.ch_layout), AVSampleFormat(f.format),
                                         f.sample_rate, 0, nullptr) < 0 ||
                Av().swr_init(FSwr) < 0)
                return false;
            // The sound starts where its first frame stands on the movie's
            // clock: silence before it (a few seconds at most).
            if (f.best_effort_timestamp != AV_NOPTS_VALUE) {
                // Example: a first frame at 250 ms gives 250 * 44100 / 1000 = 11025 frames of
                // silence, 22050 zero values; the clamp limits the lead-in to 10 s.
                const int64_t ms = std::clamp<int64_t>(in.Ms(in.Audio(), f.best_effort_timestamp), 0, 10000);
                // FOut is still empty here because the resampler is created before any conversion.
                FOut.assign(size_t(ms * kNxMovieSoundRate / 1000) * 2, 0);
            }
        }
        return Convert(const_cast<const uint8_t**>(f.extended_data), f.nb_samples);
    }

    bool Convert(const uint8_t** data, int n) {
        // An upper bound on the output for n input samples plus what is buffered; room is reserved
        // for it, then the vector shrinks to what swr_convert produced, two values per stereo
        // frame.
        const int cap = Av().swr_get_out_samples(FSwr, n);
        if (cap < 0) return false;
        if (cap == 0) return true;
        const size_t at = FOut.size();
        FOut.resize(at + size_t(cap) * 2);
        auto* out = reinterpret_cast<uint8_t*>(FOut.data() + at);
        const int got = Av().swr_convert(FSwr, &out, cap, data, n);
        FOut.resize(at + size_t(std::max(got, 0)) * 2);
        return got >= 0;
    }

    TDecoder FDecoder;
    SwrContext* FSwr = nullptr;
    AVChannelLayout FOutLayout{};
    std::vector<int16_t> FOut;
};

class TAvMovie : public TNxMovie {
public:
    ~TAvMovie() override {
        if (FSws) Av().sws_freeContext(FSws);
        if (FCurrent) Av().av_frame_free(&FCurrent);
        if (FAhead) Av().av_frame_free(&FAhead);
    }

    // The sound is read in an inner scope so its demuxer and decoder are freed before the picture
    // demuxer opens; a sound failure only leaves FSound empty.
    bool Open(TStream& source, std::string& error) {
        {
            TInput first;
            if (!first.Open(source, error)) return false;
            FSound = TSoundReader().Read(first);
        }
        if (!FInput.Open(source, error)) return false;
        AVStream& v = *FInput.Stream(FInput.Video());
        FCurrent = Av().av_frame_alloc();
        FAhead = Av().av_frame_alloc();
        if (!FCurrent || !FAhead || !FDecoder.Open(v)) {
            error = "the picture stream cannot be decoded";
            return false;
        }
        FInfo.width = v.codecpar->width;
        FInfo.height = v.codecpar->height;
        // The average rate is preferred; the base rate is used when the average has a zero
        // denominator.
        const AVRational r = v.avg_frame_rate.den ? v.avg_frame_rate : v.r_frame_rate;
        FInfo.frameRate = r.den ? double(r.num) / r.den : 0;
        const int64_t d = FInput.Format()->duration;
        // Container duration is in microseconds; unknown or negative gives 0.
        FInfo.durationMs = d == AV_NOPTS_VALUE || d < 0 ? 0 : d / 1000;
        // Example: 25 fps gives 40 ms, 29.97 gives 33; a rate outside 1..1000 falls back to 40.
        FPeriodMs = FInfo.frameRate >= 1 && FInfo.frameRate <= 1000 ? int64_t(1000 / FInfo.frameRate) : 40;
        return true;
    }

    // Keeps one picture decoded ahead and promotes it while it starts at or before ms. Example:
    // pictures at 0, 40, 80 and ShowTime(50) promote 0 then 40 and stop with 80 ahead; a smaller
    // ms finds the look-ahead later than ms and changes nothing.
    bool ShowTime(int64_t ms) override {
        bool changed = false;
        for (;;) {
            if (!FAheadValid) {
                // Once Decode fails FEnded stays set, so the decoder is never asked again.
                if (FEnded || !Decode(FAhead, FAheadMs)) {
                    FEnded = true;
                    break;
                }
                FAheadValid = true;
            }
            if (FAheadMs > ms) break;
            // Swapping the pointers copies nothing; the old current frame becomes the buffer for
            // the next decode, which avcodec_receive_frame clears before filling.
            std::swap(FCurrent, FAhead);
            FCurrentMs = FAheadMs;
            FAheadValid = false;
            changed = true;
        }
        return changed;
    }

    int64_t CurrentMs() const override { return FCurrentMs; }
    bool AtEnd() const override { return FEnded && !FAheadValid; }

    bool CopyFrame(uint8_t* bits, int pitch, int w, int h, TNxMoviePixels layout) override {
        const AVFrame* f = FCurrent;
        // FCurrentMs below 0 means no picture has been shown yet.
        if (FCurrentMs < 0 || !bits || w <= 0 || h <= 0 || f->width <= 0 || f->height <= 0) return false;
        // Bgr24 gives three bytes per pixel; any other layout gives four, the fourth unused.
        const AVPixelFormat to = layout == TNxMoviePixels::Bgr24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGR0;
        // Returns FSws unchanged when the sizes and formats match the last call, otherwise frees
        // it and builds a new one.
        FSws = Av().sws_getCachedContext(FSws, f->width, f->height, AVPixelFormat(f->format), w, h, to, SWS_BILINEAR,
                                         nullptr, nullptr, nullptr);
        if (!FSws) return false;
        uint8_t* dst[4] = {bits, nullptr, nullptr, nullptr};
        int stride[4] = {pitch, 0, 0, 0};
        // sws_scale returns the height of the output written; only all h rows count as success.
        return Av().sws_scale(FSws, f->data, f->linesize, 0, f->height, dst, stride) == h;
    }

private:
    // Decodes the next picture into f with its time in ms; false at the end.
    bool Decode(AVFrame* f, int64_t& ms) {
        AVCodecContext* ctx = FDecoder.Context();
        AVPacket* pkt = FDecoder.Packet();
        for (;;) {
            const int r = Av().avcodec_receive_frame(ctx, f);
            if (r == 0) {
                const int64_t ts = f->best_effort_timestamp;
                // A picture without a time stamp is placed one period after the last.
                int64_t t = ts == AV_NOPTS_VALUE ? FLastMs + FPeriodMs : FInput.Ms(FInput.Video(), ts);
                // Never backwards, and never a long wait: a time stamp far
                // beyond the last picture is damage, not a pause.
                t = std::max<int64_t>(t, FLastMs);
                // Example: last picture at 1000 ms, period 40: a stamp of 900 becomes 1000, one of
                // 9000 lies beyond 6000 and becomes 1040.
                if (t > FLastMs + kMaxGapMs) t = FLastMs + FPeriodMs;
                FLastMs = t;
                ms = t;
                return true;
            }
            // FFlushed is a member, so once the flushed decoder runs dry every later call returns
            // false at once.
            if (r != AVERROR(EAGAIN) || FFlushed) return false;
            if (Av().av_read_frame(FInput.Format(), pkt) < 0) {
                Av().avcodec_send_packet(ctx, nullptr);
                FFlushed = true;
                continue;
            }
            // A damaged packet is left out; the decoder picks up again at
            // the next picture it can read.
            if (pkt->stream_index == FInput.Video()) Av().avcodec_send_packet(ctx, pkt);
            Av().av_packet_unref(pkt);
        }
    }

    TInput FInput;
    TDecoder FDecoder;
    AVFrame* FCurrent = nullptr;
    AVFrame* FAhead = nullptr;
    // -1 means no picture yet; CopyFrame refuses until ShowTime promotes one.
    int64_t FCurrentMs = -1;
    int64_t FAheadMs = 0;
    bool FAheadValid = false;
    bool FEnded = false;
    SwsContext* FSws = nullptr;
    int64_t FPeriodMs = 40;
    // Starts at 0, so pictures stamped before the movie's time 0 are shown at 0.
    int64_t FLastMs = 0;
    bool FFlushed = false;
};

}  // namespace

std::unique_ptr<TNxMovie> NxOpenMovie(TStream& source, std::string& error) {
    // The first call here loads the libraries; a failure is kept for the whole process.
    if (!Av().ok) {
        error = "the movie decoding libraries cannot be loaded";
        return nullptr;
    }
    auto movie = std::make_unique<TAvMovie>();
    // Open has set error; the half-built movie is freed with the unique_ptr.
    if (!movie->Open(source, error)) return nullptr;
    return movie;
}
