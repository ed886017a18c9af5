/*
 * Decodes WAVE-described audio (PCM, float, ADPCM, A-law, mu-law, GSM, MPEG) into interleaved 8-
 * or 16-bit PCM at a chosen rate and channel count, and encodes 16-bit samples into WAVE or MP3
 * bytes in memory. NxOpenAudioCodec checks source and output and builds either TMpegDecoder on
 * libmpg123 or TAvDecoder on libavcodec; both pass decoded pieces through a TConverter wrapping
 * libswresample. Callers feed Decode pieces in order, marking the last one final so decoder and
 * resampler are drained, and call Reset to start over. The libav libraries are opened by one
 * shared TAvApi on first use; NxEncodeSoundFile drives libsndfile through callbacks onto a
 * TMemFile.
 */
#include "platform/audio_codec.h"

#include <mpg123.h>
#include <sndfile.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswresample/version.h>
#include <dlfcn.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// WAVE format tags as found in the source header; EffectiveTag replaces kTagExtensible with the
// sub-format's tag before these are compared.
constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagMsAdpcm = 2;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagAlaw = 6;
constexpr uint16_t kTagMulaw = 7;
constexpr uint16_t kTagImaAdpcm = 0x11;
constexpr uint16_t kTagGsm = 0x31;
constexpr uint16_t kTagMpeg = 0x50;
constexpr uint16_t kTagMpegLayer3 = 0x55;
constexpr uint16_t kTagExtensible = 0xFFFE;

// MPEG layer III frames hold at most 1152 samples per channel.
constexpr uint64_t kMpegFrameSamples = 1152;

void SetError(std::string& error, const char* text) { error = text; }

// The tag a source really has: WAVE_FORMAT_EXTENSIBLE names its sub-format in
// the first two bytes of the GUID at byte 6 of the codec bytes.
uint16_t EffectiveTag(const TNxCodecSource& s) {
    if (s.Tag != kTagExtensible) return s.Tag;
    // Fewer than 22 extension bytes cannot hold the sub-format GUID; tag 0 then matches no decoder
    // and the source is refused.
    if (s.Extra.size() < 22) return 0;
    return uint16_t(s.Extra[6] | s.Extra[7] << 8);
}

// The audio decoding libraries are loaded on first use rather than at
// start: libavcodec alone brings some sixty shared libraries, whose loading
// would otherwise delay the game's first frame by tens of milliseconds.
struct TAvApi {
    // True only when all three libraries opened and every symbol below resolved; NxOpenAudioCodec
    // builds no decoder otherwise.
    bool ok = false;
    decltype(&::av_channel_layout_compare) av_channel_layout_compare = nullptr;
    decltype(&::av_channel_layout_copy) av_channel_layout_copy = nullptr;
    decltype(&::av_channel_layout_default) av_channel_layout_default = nullptr;
    decltype(&::av_channel_layout_uninit) av_channel_layout_uninit = nullptr;
    decltype(&::av_frame_alloc) av_frame_alloc = nullptr;
    decltype(&::av_frame_free) av_frame_free = nullptr;
    decltype(&::av_frame_unref) av_frame_unref = nullptr;
    decltype(&::av_log_set_level) av_log_set_level = nullptr;
    decltype(&::av_mallocz) av_mallocz = nullptr;
    decltype(&::av_new_packet) av_new_packet = nullptr;
    decltype(&::av_packet_alloc) av_packet_alloc = nullptr;
    decltype(&::av_packet_free) av_packet_free = nullptr;
    decltype(&::av_packet_unref) av_packet_unref = nullptr;
    decltype(&::avcodec_alloc_context3) avcodec_alloc_context3 = nullptr;
    decltype(&::avcodec_find_decoder) avcodec_find_decoder = nullptr;
    decltype(&::avcodec_flush_buffers) avcodec_flush_buffers = nullptr;
    decltype(&::avcodec_free_context) avcodec_free_context = nullptr;
    decltype(&::avcodec_open2) avcodec_open2 = nullptr;
    decltype(&::avcodec_receive_frame) avcodec_receive_frame = nullptr;
    decltype(&::avcodec_send_packet) avcodec_send_packet = nullptr;
    decltype(&::swr_alloc_set_opts2) swr_alloc_set_opts2 = nullptr;
    decltype(&::swr_convert) swr_convert = nullptr;
    decltype(&::swr_free) swr_free = nullptr;
    decltype(&::swr_get_out_samples) swr_get_out_samples = nullptr;
    decltype(&::swr_init) swr_init = nullptr;
    decltype(&::swr_set_matrix) swr_set_matrix = nullptr;

    TAvApi() {
        // The sonames carry the major versions of the headers compiled against, so the loaded
        // functions match these declarations; RTLD_LOCAL keeps their symbols out of the global
        // namespace.
        void* util = dlopen("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        void* codec = dlopen("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        void* swr = dlopen("libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        // Each later step runs only while ok is still true, so dlsym is never reached with a null
        // handle and the first missing symbol stops the rest.
        ok = util && codec && swr;
        ok = ok && Load(util, av_channel_layout_compare, "av_channel_layout_compare");
        ok = ok && Load(util, av_channel_layout_copy, "av_channel_layout_copy");
        ok = ok && Load(util, av_channel_layout_default, "av_channel_layout_default");
        ok = ok && Load(util, av_channel_layout_uninit, "av_channel_layout_uninit");
        ok = ok && Load(util, av_frame_alloc, "av_frame_alloc");
        ok = ok && Load(util, av_frame_free, "av_frame_free");
        ok = ok && Load(util, av_frame_unref, "av_frame_unref");
        ok = ok && Load(util, av_log_set_level, "av_log_set_level");
        ok = ok && Load(util, av_mallocz, "av_mallocz");
        ok = ok && Load(codec, av_new_packet, "av_new_packet");
        ok = ok && Load(codec, av_packet_alloc, "av_packet_alloc");
        ok = ok && Load(codec, av_packet_free, "av_packet_free");
        ok = ok && Load(codec, av_packet_unref, "av_packet_unref");
        ok = ok && Load(codec, avcodec_alloc_context3, "avcodec_alloc_context3");
        ok = ok && Load(codec, avcodec_find_decoder, "avcodec_find_decoder");
        ok = ok && Load(codec, avcodec_flush_buffers, "avcodec_flush_buffers");
        ok = ok && Load(codec, avcodec_free_context, "avcodec_free_context");
        ok = ok && Load(codec, avcodec_open2, "avcodec_open2");
        ok = ok && Load(codec, avcodec_receive_frame, "avcodec_receive_frame");
        ok = ok && Load(codec, avcodec_send_packet, "avcodec_send_packet");
        ok = ok && Load(swr, swr_alloc_set_opts2, "swr_alloc_set_opts2");
        ok = ok && Load(swr, swr_convert, "swr_convert");
        ok = ok && Load(swr, swr_free, "swr_free");
        ok = ok && Load(swr, swr_get_out_samples, "swr_get_out_samples");
        ok = ok && Load(swr, swr_init, "swr_init");
        ok = ok && Load(swr, swr_set_matrix, "swr_set_matrix");
    }

private:
    template <class F>
    static bool Load(void* lib, F& fn, const char* name) {
        // The void* from dlsym is cast to the exact pointer type deduced from the member.
        fn = reinterpret_cast<F>(dlsym(lib, name));
        return fn != nullptr;
    }
};

const TAvApi& Av() {
    // Built once on the first call from any thread; every later call shares the result, a failed
    // load included.
    static const TAvApi api;
    return api;
}

// Damaged data is reported through our results; the libraries' own
// messages on standard error would only repeat it.
void QuietLibraries() {
    static std::once_flag once;
    // av_log_set_level is reached through the loaded table, so this is only called from decoder
    // Init, after NxOpenAudioCodec has checked Av().ok.
    std::call_once(once, [] { Av().av_log_set_level(AV_LOG_QUIET); });
}

bool IsMpeg(uint16_t tag) { return tag == kTagMpeg || tag == kTagMpegLayer3; }

// AV_CODEC_ID_NONE means unsupported. WAVE stores 8-bit PCM unsigned and wider PCM signed
// little-endian.
AVCodecID AvCodecFor(uint16_t tag, uint16_t bits) {
    switch (tag) {
    case kTagPcm:
        switch (bits) {
        case 8: return AV_CODEC_ID_PCM_U8;
        case 16: return AV_CODEC_ID_PCM_S16LE;
        case 24: return AV_CODEC_ID_PCM_S24LE;
        case 32: return AV_CODEC_ID_PCM_S32LE;
        default: return AV_CODEC_ID_NONE;
        }
    case kTagFloat: return bits == 32 ? AV_CODEC_ID_PCM_F32LE : bits == 64 ? AV_CODEC_ID_PCM_F64LE : AV_CODEC_ID_NONE;
    case kTagMsAdpcm: return AV_CODEC_ID_ADPCM_MS;
    case kTagImaAdpcm: return AV_CODEC_ID_ADPCM_IMA_WAV;
    case kTagAlaw: return AV_CODEC_ID_PCM_ALAW;
    case kTagMulaw: return AV_CODEC_ID_PCM_MULAW;
    case kTagGsm: return AV_CODEC_ID_GSM_MS;
    default: return AV_CODEC_ID_NONE;
    }
}

bool SourceLimitsOk(const TNxCodecSource& s) {
    // Checked before anything else uses Channels, which SourceFrames divides by.
    return s.Channels >= 1 && s.Channels <= kNxCodecMaxChannels && s.Rate >= 1 && s.Rate <= kNxCodecMaxRate;
}

// Source frames in `in` bytes of data.
uint64_t SourceFrames(const TNxCodecSource& s, uint16_t tag, uint64_t in) {
    // An upper estimate used to size output and, with a result of 0, to refuse blocks too small to
    // hold samples; partial blocks are rounded up to whole ones.
    const uint64_t ch = s.Channels;
    const uint64_t ba = s.BlockAlign;
    switch (tag) {
    case kTagMsAdpcm:
        // Each MS ADPCM block has a 7-byte header per channel holding two samples, then two
        // samples per byte per channel: BlockAlign 256 mono gives 249 * 2 + 2 = 500 frames.
        return ba > 7 * ch ? (in + ba - 1) / ba * ((ba - 7 * ch) * 2 / ch + 2) : 0;
    case kTagImaAdpcm:
        // IMA ADPCM has a 4-byte header per channel holding one sample: BlockAlign 256 mono gives
        // 252 * 2 + 1 = 505 frames.
        return ba > 4 * ch ? (in + ba - 1) / ba * ((ba - 4 * ch) * 2 / ch + 1) : 0;
    // 65-byte blocks of 320 samples: 130 bytes give 640.
    case kTagGsm: return (in + 64) / 65 * 320;
    case kTagAlaw:
    // One byte per sample, so bytes over channels.
    case kTagMulaw: return in / ch;
    case kTagPcm:
    case kTagFloat: return ba ? in / ba : 0;
    default:
        // MPEG and anything described only by its byte rate.
        if (s.AvgBytesPerSec == 0) return 0;
        // Bytes times rate over byte rate, rounded up, plus one frame of slack: 16000 bytes at
        // 16000 bytes/s and 44100 Hz give 44100 + 1152 = 45252.
        return (in * s.Rate + s.AvgBytesPerSec - 1) / s.AvgBytesPerSec + kMpegFrameSamples;
    }
}

// ---- channel, rate and width conversion (libswresample) ----

class TConverter {
public:
    ~TConverter() {
        if (swr_) Av().swr_free(&swr_);
    }

    // Converts one piece of decoded audio to the output layout, appending it.
    // frames == 0 with data == nullptr flushes what the resampler holds.
    bool Convert(const uint8_t* const* data, int frames, const AVChannelLayout& layout, AVSampleFormat format,
                 int rate, const TNxPcmFormat& out, std::vector<uint8_t>& dest) {
        if (data) {
            // The resampler is rebuilt whenever layout, sample format or rate differ from the last
            // setup, so a stream that changes format mid-way still converts.
            if (!swr_ || Av().av_channel_layout_compare(&layout, &inLayout_) != 0 || format != inFormat_ ||
                rate != inRate_) {
                if (!Setup(layout, format, rate, out)) return false;
            }
        } else if (!swr_) {
            return true;
        }
        // An upper bound on frames out, counting samples the resampler already holds; dest grows
        // by that much and is trimmed to what swr_convert wrote.
        const int cap = Av().swr_get_out_samples(swr_, frames);
        if (cap < 0) return false;
        if (cap == 0) return true;
        const size_t at = dest.size();
        // Output is packed U8 or S16, so one pointer covers all channels and a frame is
        // out.BlockAlign() bytes.
        dest.resize(at + size_t(cap) * out.BlockAlign());
        uint8_t* outPtr = dest.data() + at;
        const int got = Av().swr_convert(swr_, &outPtr, cap, data ? const_cast<const uint8_t**>(data) : nullptr, frames);
        if (got < 0) {
            // dest returns to its earlier size so output from previous calls stays intact.
            dest.resize(at);
            return false;
        }
        dest.resize(at + size_t(got) * out.BlockAlign());
        return true;
    }

    void Reset() {
        Av().swr_free(&swr_);
        // With swr_ null afterwards, the next Convert with data sets up afresh and a flush does
        // nothing.
        Av().av_channel_layout_uninit(&inLayout_);
    }

private:
    bool Setup(const AVChannelLayout& layout, AVSampleFormat format, int rate, const TNxPcmFormat& out) {
        Reset();
        AVChannelLayout outLayout;
        Av().av_channel_layout_default(&outLayout, out.Channels);
        // Bits other than 8 become 16; NxOpenAudioCodec admits only those two.
        const AVSampleFormat outFormat = out.Bits == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
        if (Av().swr_alloc_set_opts2(&swr_, &outLayout, outFormat, int(out.Rate), const_cast<AVChannelLayout*>(&layout), format, rate, 0, nullptr) < 0) {
            Av().av_channel_layout_uninit(&outLayout);
            return false;
        }
        Av().av_channel_layout_uninit(&outLayout);
        // Mono to stereo copies the channel to both sides at full level;
        // stereo to mono takes the mean (the library's defaults would
        // attenuate by 3 dB).
        if (layout.nb_channels == 1 && out.Channels == 2) {
            // The matrix has one row per output channel with the given stride: stride 1 makes m[0]
            // and m[1] the left and right rows, each fed by the single input; stride 2 gives the
            // one output row both input weights. It must be set before swr_init.
            const double m[2] = {1.0, 1.0};
            Av().swr_set_matrix(swr_, m, 1);
        } else if (layout.nb_channels == 2 && out.Channels == 1) {
            const double m[2] = {0.5, 0.5};
            Av().swr_set_matrix(swr_, m, 2);
        }
        // After a failed init swr_ is null and the input description cleared, so the next Convert
        // retries the whole setup.
        if (Av().swr_init(swr_) < 0) {
            Av().swr_free(&swr_);
            return false;
        }
        // Recorded only after success, as the key Convert compares to decide on a new setup.
        Av().av_channel_layout_copy(&inLayout_, &layout);
        inFormat_ = format;
        inRate_ = rate;
        return true;
    }

    SwrContext* swr_ = nullptr;
    AVChannelLayout inLayout_{};
    AVSampleFormat inFormat_ = AV_SAMPLE_FMT_NONE;
    int inRate_ = 0;
};

// ---- compressed WAVE data (libavcodec) ----

class TAvDecoder final : public TNxAudioCodec {
public:
    TAvDecoder(const TNxCodecSource& source, uint16_t tag, const TNxPcmFormat& output) : source_(source), tag_(tag) {
        // output_ belongs to the TNxAudioCodec base, so it is assigned here rather than in the
        // initialiser list.
        output_ = output;
    }
    ~TAvDecoder() override {
        Av().av_frame_free(&frame_);
        Av().av_packet_free(&packet_);
        Av().avcodec_free_context(&ctx_);
    }

    bool Init(std::string& error) {
        QuietLibraries();
        const AVCodec* codec = Av().avcodec_find_decoder(AvCodecFor(tag_, source_.Bits));
        if (!codec) return SetError(error, "no decoder for this format"), false;
        ctx_ = Av().avcodec_alloc_context3(codec);
        frame_ = Av().av_frame_alloc();
        packet_ = Av().av_packet_alloc();
        if (!ctx_ || !frame_ || !packet_) return SetError(error, "out of memory"), false;
        // Parameters come straight from the WAVE header; block_align is how the ADPCM and GSM
        // decoders split their input.
        ctx_->sample_rate = int(source_.Rate);
        Av().av_channel_layout_default(&ctx_->ch_layout, source_.Channels);
        ctx_->block_align = source_.BlockAlign;
        ctx_->bits_per_coded_sample = source_.Bits;
        ctx_->bit_rate = int64_t(source_.AvgBytesPerSec) * 8;
        if (!source_.Extra.empty()) {
            // libavcodec wants extradata followed by AV_INPUT_BUFFER_PADDING_SIZE zero bytes,
            // which av_mallocz provides; the buffer then belongs to the context and is freed with
            // it.
            ctx_->extradata = static_cast<uint8_t*>(Av().av_mallocz(source_.Extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!ctx_->extradata) return SetError(error, "out of memory"), false;
            std::memcpy(ctx_->extradata, source_.Extra.data(), source_.Extra.size());
            ctx_->extradata_size = int(source_.Extra.size());
        }
        if (Av().avcodec_open2(ctx_, codec, nullptr) < 0) return SetError(error, "the decoder refused the format"), false;
        // Block codecs take one block per packet; sample codecs any whole
        // number of frames.
        packetSize_ = source_.BlockAlign ? source_.BlockAlign : source_.Channels;
        // Sample codecs take whole frames up to about 4096 bytes: a 4-byte frame gives 4096, a
        // 6-byte frame 6 * 682 = 4092. A BlockAlign of 0 reaches here only for A-law or mu-law,
        // where a frame is one byte per channel.
        if (tag_ == kTagPcm || tag_ == kTagFloat || tag_ == kTagAlaw || tag_ == kTagMulaw)
            packetSize_ *= std::max<size_t>(1, 4096 / packetSize_);
        return true;
    }

    bool Decode(const uint8_t* in, size_t n, bool final, std::vector<uint8_t>& out) override {
        // After the final piece the decoder is drained; more data fails until Reset, while an
        // empty call still succeeds.
        if (drained_) return n == 0;
        while (n > 0) {
            const size_t take = std::min(n, packetSize_);
            // A short piece only comes at the very end of the data; a
            // damaged last block is dropped rather than failing the sound.
            const bool partial = take < packetSize_;
            if (Av().av_new_packet(packet_, int(take)) < 0) return false;
            std::memcpy(packet_->data, in, take);
            // The decoder keeps its own reference, so the packet is released at once; Receive then
            // empties the decoder's output before the next send.
            const int rc = Av().avcodec_send_packet(ctx_, packet_);
            Av().av_packet_unref(packet_);
            // A failed partial piece is the last one, so the loop ends after Receive.
            if (rc < 0 && !partial) return false;
            if (!Receive(out)) return false;
            in += take;
            n -= take;
        }
        if (final) {
            drained_ = true;
            // A null packet starts draining; Receive collects the remaining frames, then the
            // resampler's delayed samples are flushed with the context's layout, format and rate.
            if (Av().avcodec_send_packet(ctx_, nullptr) < 0) return false;
            if (!Receive(out)) return false;
            return converter_.Convert(nullptr, 0, ctx_->ch_layout, ctx_->sample_fmt, ctx_->sample_rate, output_,
                                      out);
        }
        return true;
    }

    bool Reset() override {
        // Flushing also ends the draining state, so the context accepts packets again after a
        // final Decode.
        Av().avcodec_flush_buffers(ctx_);
        converter_.Reset();
        drained_ = false;
        return true;
    }

    uint64_t EstimateOutput(uint64_t inputBytes) const override {
        uint64_t frames = SourceFrames(source_, tag_, inputBytes);
        // A rate change scales frames, rounded up, plus 32 frames of margin: 1000 frames from
        // 22050 to 44100 Hz give 2000 + 32 = 2032, times the output BlockAlign.
        if (output_.Rate != source_.Rate) frames = (frames * output_.Rate + source_.Rate - 1) / source_.Rate + 32;
        return frames * output_.BlockAlign();
    }

private:
    bool Receive(std::vector<uint8_t>& out) {
        for (;;) {
            const int rc = Av().avcodec_receive_frame(ctx_, frame_);
            // EAGAIN means more input is needed and EOF that draining finished; both end this pass
            // successfully.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) return false;
            const bool ok = converter_.Convert(frame_->extended_data, frame_->nb_samples, frame_->ch_layout,
                                               AVSampleFormat(frame_->format), frame_->sample_rate, output_, out);
            // Released after conversion so frame_ can take the next frame.
            Av().av_frame_unref(frame_);
            if (!ok) return false;
        }
    }

    TNxCodecSource source_;
    uint16_t tag_;
    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    size_t packetSize_ = 1;
    bool drained_ = false;
    TConverter converter_;
};

// ---- MPEG audio (libmpg123) ----

class TMpegDecoder final : public TNxAudioCodec {
public:
    TMpegDecoder(const TNxCodecSource& source, const TNxPcmFormat& output) : source_(source) { output_ = output; }
    ~TMpegDecoder() override {
        if (mh_) {
            mpg123_close(mh_);
            mpg123_delete(mh_);
        }
    }

    bool Init(std::string& error) {
        static std::once_flag once;
        // mpg123_init must run once per process before any handle is created.
        std::call_once(once, [] { mpg123_init(); });
        QuietLibraries();
        int err = 0;
        mh_ = mpg123_new(nullptr, &err);
        if (!mh_) return SetError(error, "the MPEG decoder cannot start"), false;
        mpg123_param(mh_, MPG123_FLAGS, MPG123_QUIET, 0);
        // 16-bit output at whatever rate and channels the stream has; the
        // converter does the rest.
        mpg123_format_none(mh_);
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        // Every rate libmpg123 supports is allowed, mono or stereo, signed 16-bit only.
        for (size_t i = 0; i < count; ++i) mpg123_format(mh_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        // Reset opens the handle in feed mode; block_ then holds the most bytes one decode call
        // can return.
        if (!Reset()) return SetError(error, "the MPEG decoder cannot start"), false;
        block_.resize(mpg123_outblock(mh_));
        return true;
    }

    bool Decode(const uint8_t* in, size_t n, bool final, std::vector<uint8_t>& out) override {
        const unsigned char* feed = in;
        size_t feedSize = n;
        for (;;) {
            size_t done = 0;
            // Input goes in only on the first call; later calls pass nothing and pull out what the
            // fed data still yields.
            const int rc = mpg123_decode(mh_, feed, feedSize, block_.data(), block_.size(), &done);
            feed = nullptr;
            feedSize = 0;
            if (done > 0 && !Emit(block_.data(), done, out)) return false;
            // The new format arrives before the samples that use it, so it is taken and decoding
            // goes on.
            if (rc == MPG123_NEW_FORMAT) {
                if (!TakeFormat()) return false;
                continue;
            }
            // MPG123_OK means the output block was filled and more may be waiting.
            if (rc == MPG123_OK) continue;
            // NEED_MORE means the fed data is used up until the next piece; any other code fails
            // the decode.
            if (rc == MPG123_NEED_MORE || rc == MPG123_DONE) break;
            return false;
        }
        // Only a stream routed through the converter has samples held back; channels_ still 0
        // means nothing was decoded.
        if (final && channels_ > 0 && NeedsConversion()) {
            AVChannelLayout layout;
            Av().av_channel_layout_default(&layout, channels_);
            const bool ok = converter_.Convert(nullptr, 0, layout, AV_SAMPLE_FMT_S16, rate_, output_, out);
            Av().av_channel_layout_uninit(&layout);
            return ok;
        }
        return true;
    }

    bool Reset() override {
        // Reopening the feed drops buffered input; rate_ and channels_ return to 0 so Emit asks
        // for the format again.
        mpg123_close(mh_);
        converter_.Reset();
        rate_ = 0;
        channels_ = 0;
        return mpg123_open_feed(mh_) == MPG123_OK;
    }

    uint64_t EstimateOutput(uint64_t inputBytes) const override {
        // The byte-rate branch of SourceFrames; NxOpenAudioCodec refuses MPEG whose AvgBytesPerSec
        // is 0.
        uint64_t frames = SourceFrames(source_, kTagMpegLayer3, inputBytes);
        if (output_.Rate != source_.Rate) frames = (frames * output_.Rate + source_.Rate - 1) / source_.Rate + 32;
        return frames * output_.BlockAlign();
    }

private:
    bool NeedsConversion() const {
        // When the stream already matches the output, Emit copies bytes without resampling.
        return uint32_t(rate_) != output_.Rate || channels_ != output_.Channels || output_.Bits != 16;
    }

    // The stream's rate and channels; a reopened handle may not announce
    // an unchanged format again, so it is also asked before the first output.
    bool TakeFormat() {
        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat(mh_, &rate, &channels, &encoding) != MPG123_OK) return false;
        // Only mono or stereo with a positive rate, as Init allowed.
        if (channels < 1 || channels > 2 || rate <= 0) return false;
        rate_ = int(rate);
        channels_ = channels;
        return true;
    }

    bool Emit(const uint8_t* pcm, size_t bytes, std::vector<uint8_t>& out) {
        if (channels_ <= 0 && !TakeFormat()) return false;
        if (!NeedsConversion()) {
            out.insert(out.end(), pcm, pcm + bytes);
            return true;
        }
        AVChannelLayout layout;
        Av().av_channel_layout_default(&layout, channels_);
        const uint8_t* planes[1] = {pcm};
        // Frames are bytes over 2 times channels: 4608 bytes of stereo give 1152.
        const bool ok = converter_.Convert(planes, int(bytes / (2 * size_t(channels_))), layout, AV_SAMPLE_FMT_S16,
                                           rate_, output_, out);
        Av().av_channel_layout_uninit(&layout);
        return ok;
    }

    TNxCodecSource source_;
    mpg123_handle* mh_ = nullptr;
    std::vector<uint8_t> block_;
    int rate_ = 0;
    int channels_ = 0;
    TConverter converter_;
};

// ---- encoders (libsndfile onto a memory buffer) ----

struct TMemFile {
    // A growable byte buffer with a position that libsndfile's virtual I/O callbacks treat as a
    // seekable file.
    std::vector<uint8_t> bytes;
    sf_count_t pos = 0;
};

sf_count_t MemLength(void* user) { return sf_count_t(static_cast<TMemFile*>(user)->bytes.size()); }
sf_count_t MemSeek(sf_count_t offset, int whence, void* user) {
    TMemFile* f = static_cast<TMemFile*>(user);
    // SEEK_SET and any other whence count from 0; a target before the start gives -1, one past the
    // end is allowed.
    sf_count_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? sf_count_t(f->bytes.size()) : 0;
    if (base + offset < 0) return -1;
    f->pos = base + offset;
    return f->pos;
}
sf_count_t MemRead(void* ptr, sf_count_t count, void* user) {
    TMemFile* f = static_cast<TMemFile*>(user);
    const sf_count_t size = sf_count_t(f->bytes.size());
    // From a position at or past the end nothing is read and 0 is returned.
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, size - f->pos));
    if (n > 0) std::memcpy(ptr, f->bytes.data() + f->pos, size_t(n));
    f->pos += n;
    return n;
}
sf_count_t MemWrite(const void* ptr, sf_count_t count, void* user) {
    TMemFile* f = static_cast<TMemFile*>(user);
    // Writing past the end grows the buffer, filling any gap with zero bytes.
    if (size_t(f->pos + count) > f->bytes.size()) f->bytes.resize(size_t(f->pos + count));
    std::memcpy(f->bytes.data() + f->pos, ptr, size_t(count));
    f->pos += count;
    return count;
}
sf_count_t MemTell(void* user) { return static_cast<TMemFile*>(user)->pos; }

}  // namespace

// A 0 in a wanted field keeps the source's value; unless asked, 8-bit PCM stays 8-bit and
// everything else becomes 16-bit. 8-bit mono 11025 Hz PCM with wanted all 0 gives 1 channel, 11025
// Hz, 8 bits.
bool NxSuggestPcm(const TNxCodecSource& source, const TNxPcmFormat& wanted, TNxPcmFormat& output) {
    if (!SourceLimitsOk(source)) return false;
    const uint16_t tag = EffectiveTag(source);
    if (!IsMpeg(tag) && AvCodecFor(tag, source.Bits) == AV_CODEC_ID_NONE) return false;
    if (wanted.Channels > 2 || (wanted.Bits != 0 && wanted.Bits != 8 && wanted.Bits != 16) ||
        wanted.Rate > kNxCodecMaxRate)
        return false;
    output.Channels = wanted.Channels ? wanted.Channels : source.Channels;
    output.Rate = wanted.Rate ? wanted.Rate : source.Rate;
    output.Bits = wanted.Bits ? wanted.Bits : (tag == kTagPcm && source.Bits == 8 ? 8 : 16);
    return true;
}

std::unique_ptr<TNxAudioCodec> NxOpenAudioCodec(const TNxCodecSource& source, const TNxPcmFormat& output,
                                                std::string& error) {
    // Limits are checked before Av(), so a bad header is refused without loading the libraries.
    if (!SourceLimitsOk(source)) return SetError(error, "channels or rate out of range"), nullptr;
    if (!Av().ok) return SetError(error, "the audio decoding libraries cannot be loaded"), nullptr;
    if (output.Channels < 1 || output.Channels > 2 || (output.Bits != 8 && output.Bits != 16) || output.Rate < 1 ||
        output.Rate > kNxCodecMaxRate)
        return SetError(error, "unsupported output format"), nullptr;
    const uint16_t tag = EffectiveTag(source);
    if (IsMpeg(tag)) {
        // EstimateOutput for MPEG divides by the byte rate.
        if (source.AvgBytesPerSec == 0) return SetError(error, "MPEG data without a bit rate"), nullptr;
        auto d = std::make_unique<TMpegDecoder>(source, output);
        if (!d->Init(error)) return nullptr;
        return d;
    }
    if (AvCodecFor(tag, source.Bits) == AV_CODEC_ID_NONE) return SetError(error, "unsupported format"), nullptr;
    // Blocky formats need a block size for packets and frame counts; A-law and mu-law may give 0
    // and fall back to one byte per channel.
    const bool blocky = tag == kTagMsAdpcm || tag == kTagImaAdpcm || tag == kTagGsm || tag == kTagPcm ||
                        tag == kTagFloat;
    if (blocky && source.BlockAlign == 0) return SetError(error, "zero block alignment"), nullptr;
    // One block or frame must yield a sample: MS ADPCM stereo with BlockAlign 14 has no room past
    // its two 7-byte headers and is refused.
    if (SourceFrames(source, tag, source.BlockAlign ? source.BlockAlign : source.Channels) == 0)
        return SetError(error, "block alignment too small for the channels"), nullptr;
    auto d = std::make_unique<TAvDecoder>(source, tag, output);
    if (!d->Init(error)) return nullptr;
    return d;
}

// Returns a whole sound file as bytes, or an empty vector when opening, writing every frame or
// closing fails; samples holds frames * channels interleaved values.
std::vector<uint8_t> NxEncodeSoundFile(const int16_t* samples, size_t frames, uint16_t channels, uint32_t rate,
                                       TNxSoundFileKind kind, double quality) {
    SF_INFO info{};
    info.samplerate = int(rate);
    info.channels = channels;
    switch (kind) {
    case sfkWavePcm16: info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16; break;
    case sfkWaveMsAdpcm: info.format = SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM; break;
    case sfkWaveImaAdpcm: info.format = SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM; break;
    case sfkMp3: info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III; break;
    }
    TMemFile mem;
    SF_VIRTUAL_IO io{MemLength, MemSeek, MemRead, MemWrite, MemTell};
    SNDFILE* f = sf_open_virtual(&io, SFM_WRITE, &info, &mem);
    if (!f) return {};
    if (kind == sfkMp3) {
        int mode = SF_BITRATE_MODE_CONSTANT;
        sf_command(f, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
        // Quality is clamped to 0..1 and inverted into libsndfile's compression level, where 0 is
        // best: 0.8 gives 0.2.
        double level = 1.0 - std::clamp(quality, 0.0, 1.0);
        sf_command(f, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
    const sf_count_t want = sf_count_t(frames);
    sf_count_t wrote = 0;
    if (kind == sfkMp3) {
        // The library's MPEG writer mangles 16-bit input (a full-scale spike
        // at every frame boundary); floating-point input encodes cleanly.
        std::vector<float> f32(frames * channels);
        // Dividing by 32768 maps -32768 to -1.0 and 32767 to just under 1.0.
        for (size_t i = 0; i < f32.size(); ++i) f32[i] = float(samples[i]) / 32768.0f;
        wrote = sf_writef_float(f, f32.data(), want);
    } else {
        wrote = sf_writef_short(f, samples, want);
    }
    // Closing before taking the bytes lets the library write its remaining data and header into
    // mem; a short write also yields nothing.
    if (sf_close(f) != 0 || wrote != want) return {};
    return std::move(mem.bytes);
}
