/*
 * Plays a TAudioSource through an SDL audio device. The SDL callback fills each device buffer from
 * the source, or with silence when there is none, and counts the frames played. When a record file
 * is set, the callback also copies those frames into a lock-free frame ring. A writer thread wakes
 * at least every 20 ms, drains the ring and writes the frames to the wave file, so file output
 * never runs inside the callback. SetRecordFile must come before Open, because Open starts the
 * writer only when the ring already exists. Close stops the device first, then stops and joins the
 * writer, which drains the ring once more, and then closes the file.
 */
#include "platform/sdl/sdl_audio_out.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/util/log.h"

namespace {

// Single-producer (audio callback), single-consumer (writer thread) ring of
// stereo frames. The producer never waits: when the writer falls behind by
// more than the ring holds, the frames that do not fit are counted as lost.
class TFrameRing {
public:
    // write_ and read_ only ever increase; a frame's slot is its counter modulo size_, and data_
    // holds kAudioOutChannels samples per slot.
    explicit TFrameRing(size_t frames) : data_(frames * kAudioOutChannels), size_(frames) {}
    void Push(const int16_t* f, size_t n) {
        const size_t w = write_.load(std::memory_order_relaxed);
        const size_t r = read_.load(std::memory_order_acquire);
        // w - r is the number of frames stored. For example, with size_ 176400, w 176000 and r
        // 100, 175900 frames are stored and room is 500, so pushing 512 frames writes 500 and adds
        // 12 to lost_.
        const size_t room = size_ - (w - r);
        if (n > room) {
            lost_.fetch_add(n - room, std::memory_order_relaxed);
            n = room;
        }
        for (size_t i = 0; i < n; ++i) {
            const size_t at = ((w + i) % size_) * kAudioOutChannels;
            data_[at] = f[i * 2];
            data_[at + 1] = f[i * 2 + 1];
        }
        // The release store publishes the samples written above before the consumer's acquire load
        // of write_ can see the new count.
        write_.store(w + n, std::memory_order_release);
    }
    // Moves what is available into out; returns the frame count.
    size_t Pop(std::vector<int16_t>& out) {
        const size_t r = read_.load(std::memory_order_relaxed);
        // The acquire pairs with Push's release store, so every sample below w is visible here.
        const size_t w = write_.load(std::memory_order_acquire);
        const size_t n = w - r;
        out.resize(n * kAudioOutChannels);
        for (size_t i = 0; i < n; ++i) {
            const size_t at = ((r + i) % size_) * kAudioOutChannels;
            out[i * 2] = data_[at];
            out[i * 2 + 1] = data_[at + 1];
        }
        // The release hands the slots back; Push's acquire load of read_ lets the producer
        // overwrite them only after they were copied out.
        read_.store(r + n, std::memory_order_release);
        return n;
    }
    uint64_t Lost() const { return lost_.load(); }

private:
    std::vector<int16_t> data_;
    size_t size_;
    std::atomic<size_t> write_{0}, read_{0};
    std::atomic<uint64_t> lost_{0};
};

class TSdlAudioOut : public TAudioOut {
public:
    // Out-of-range sizes are pulled to the nearest limit, e.g. 1024 becomes 512 and 10 becomes 64,
    // so frames_ always fits the Uint16 samples field.
    explicit TSdlAudioOut(int frames) : frames_(std::clamp(frames, 64, 512)) {}
    ~TSdlAudioOut() override { Close(); }

    bool Open(TAudioSource* source) override {
        if (device_ != 0) {
            error_ = "the audio device is already open";
            return false;
        }
        // Each successful init is balanced by SDL_QuitSubSystem, either on the failure path below
        // or in Close.
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            error_ = std::string("cannot start the audio layer: ") + SDL_GetError();
            return false;
        }
        SDL_AudioSpec want{}, have{};
        want.freq = kAudioOutRate;
        want.format = AUDIO_S16SYS;
        want.channels = kAudioOutChannels;
        want.samples = Uint16(frames_);
        want.callback = &TSdlAudioOut::Callback;
        want.userdata = this;
        // source_ is set before the device exists, so the callback already finds it once playback
        // is unpaused.
        source_ = source;
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) {
            error_ = std::string("cannot open the audio device: ") + SDL_GetError();
            source_ = nullptr;
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        // The writer exists only if SetRecordFile created the ring before this call.
        if (ring_) {
            stopWriter_ = false;
            writer_ = std::thread([this] { WriterLoop(); });
        }
        // Unpausing is the last step, so callbacks start only after the writer is running.
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    void Close() override {
        if (device_ != 0) {
            SDL_CloseAudioDevice(device_);  // waits for a running callback
            device_ = 0;
            source_ = nullptr;
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        // The flag is set under the lock the writer waits with, so the wait's predicate cannot
        // miss it.
        if (writer_.joinable()) {
            {
                std::lock_guard<std::mutex> g(writerLock_);
                stopWriter_ = true;
            }
            writerCv_.notify_all();
            writer_.join();
        }
        if (file_.IsOpen()) {
            if (ring_ && ring_->Lost() > 0) NxLog("sound recording lost " + std::to_string(ring_->Lost()) + " frames");
            file_.Close();
        }
    }

    bool Realtime() const override { return true; }

    bool SetRecordFile(const std::string& path) override {
        if (!file_.Open(path)) {
            error_ = "cannot write " + path;
            return false;
        }
        // The ring holds four seconds of frames at kAudioOutRate. Any backlog beyond that is
        // dropped and counted in Lost.
        ring_ = std::make_unique<TFrameRing>(size_t(kAudioOutRate) * 4);
        return true;
    }
    uint64_t FramesOut() const override { return framesOut_.load(); }

private:
    static void SDLCALL Callback(void* user, Uint8* stream, int len) {
        auto* self = static_cast<TSdlAudioOut*>(user);
        // len is in bytes and each sample is 2 bytes; e.g. 2048 bytes of stereo audio are 512
        // frames.
        const int frames = len / (kAudioOutChannels * 2);
        auto* out = reinterpret_cast<int16_t*>(stream);
        if (self->source_)
            self->source_->Render(out, frames);
        else
            SDL_memset(stream, 0, size_t(len));
        // Frames are pushed after rendering, so the recording holds exactly what the device
        // played, silence included.
        if (self->ring_) self->ring_->Push(out, size_t(frames));
        self->framesOut_.fetch_add(uint64_t(frames), std::memory_order_relaxed);
    }

    void WriterLoop() {
        std::vector<int16_t> chunk;
        for (;;) {
            bool stop;
            {
                std::unique_lock<std::mutex> lk(writerLock_);
                // The thread wakes on stop or after 20 ms, whichever comes first. It then drains
                // whatever accumulated, and on stop it makes one final drain before returning.
                writerCv_.wait_for(lk, std::chrono::milliseconds(20), [this] { return stopWriter_; });
                stop = stopWriter_;
            }
            const size_t n = ring_->Pop(chunk);
            if (n) file_.Write(chunk.data(), int(n));
            if (stop) return;
        }
    }

    int frames_;
    SDL_AudioDeviceID device_ = 0;
    TAudioSource* source_ = nullptr;
    std::atomic<uint64_t> framesOut_{0};
    TWaveFileWriter file_;
    std::unique_ptr<TFrameRing> ring_;
    std::thread writer_;
    std::mutex writerLock_;
    std::condition_variable writerCv_;
    bool stopWriter_ = false;
};

}  // namespace

// The factory behind the header's declaration; the requested size is clamped by the constructor.
std::unique_ptr<TAudioOut> NewSdlAudioOut(int deviceFrames) { return std::make_unique<TSdlAudioOut>(deviceFrames); }
