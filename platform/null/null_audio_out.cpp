/*
 * Pulls one tick's worth of samples from the attached source on each Tick call and counts the
 * frames. A single mutex serializes Open, Close, Tick and SetRecordFile, so the source and the
 * file writer are never used while being swapped.
 */
#include "platform/null/null_audio_out.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace {

class TNullAudioOut : public TAudioOut {
public:
    // The buffer holds one tick of frames across all channels, the amount Render is asked to fill.
    TNullAudioOut() : buffer_(size_t(kAudioOutFramesPerTick) * kAudioOutChannels) {}
    ~TNullAudioOut() override { Close(); }

    bool Open(TAudioSource* source) override {
        std::lock_guard<std::mutex> g(lock_);
        source_ = source;
        return true;
    }
    void Close() override {
        std::lock_guard<std::mutex> g(lock_);
        source_ = nullptr;
        writer_.Close();
    }
    void Tick() override {
        std::lock_guard<std::mutex> g(lock_);
        // Without a source nothing is rendered, so FramesOut stops advancing until Open attaches
        // one.
        if (!source_) return;
        source_->Render(buffer_.data(), kAudioOutFramesPerTick);
        if (writer_.IsOpen()) writer_.Write(buffer_.data(), kAudioOutFramesPerTick);
        frames_.fetch_add(kAudioOutFramesPerTick);
    }
    bool Realtime() const override { return false; }
    bool SetRecordFile(const std::string& path) override {
        std::lock_guard<std::mutex> g(lock_);
        if (!writer_.Open(path)) {
            error_ = "cannot write " + path;
            return false;
        }
        return true;
    }
    uint64_t FramesOut() const override { return frames_.load(); }

private:
    std::mutex lock_;
    TAudioSource* source_ = nullptr;
    std::vector<int16_t> buffer_;
    TWaveFileWriter writer_;
    std::atomic<uint64_t> frames_{0};
};

}  // namespace

std::unique_ptr<TAudioOut> NewNullAudioOut() { return std::make_unique<TNullAudioOut>(); }
