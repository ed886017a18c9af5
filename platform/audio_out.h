// Sound output of the game: a device that pulls 44100 Hz, 16-bit stereo
// frames from a source (the sound device's mixer), behind one interface with
// two kinds beside the windows they go with: the SDL audio device
// (platform/sdl/sdl_audio_out.h) and a null output for headless runs and
// tests (platform/null/null_audio_out.h) that mixes exactly one tick's worth
// of frames each time it is told a tick has passed. Either can copy every
// frame it sends to the device into a WAVE file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

constexpr int kAudioOutRate = 44100;
constexpr int kAudioOutChannels = 2;
// Frames per logic tick (30 ticks a second).
constexpr int kAudioOutFramesPerTick = kAudioOutRate / 30;

// What an output plays. Render runs on the output's own thread (the SDL
// audio callback) or on the thread that ticks the null output; it must not
// block for long, allocate, decode or touch files.
class TAudioSource {
public:
    virtual ~TAudioSource() = default;
    // Fills frames interleaved stereo frames (left, right).
    virtual void Render(int16_t* out, int frames) = 0;
};

// A 44100 Hz 16-bit stereo WAVE file written as it goes; the header's sizes
// are patched on Close. Not thread-safe: one writer.
class TWaveFileWriter {
public:
    ~TWaveFileWriter();
    bool Open(const std::string& path);
    bool Write(const int16_t* frames, int count);
    // Patches the sizes and closes; false when any write failed.
    bool Close();
    bool IsOpen() const { return file_ != nullptr; }
    uint64_t Frames() const { return frames_; }

private:
    std::FILE* file_ = nullptr;
    uint64_t frames_ = 0;
    bool failed_ = false;
};

class TAudioOut {
public:
    virtual ~TAudioOut() = default;
    // Starts pulling from source (not owned; it must outlive Close). False,
    // with LastError, when the device cannot be opened.
    virtual bool Open(TAudioSource* source) = 0;
    // Stops pulling; after it returns Render is not called again. Closes the
    // recording.
    virtual void Close() = 0;
    // A logic tick passed: the null output mixes kAudioOutFramesPerTick
    // frames; a real-time device ignores it.
    virtual void Tick() {}
    // True when the device consumes frames by the wall clock.
    virtual bool Realtime() const = 0;
    // Copies every frame sent to the device into a WAVE file; call before
    // Open. False when the file cannot be created.
    virtual bool SetRecordFile(const std::string& path) = 0;
    // Frames sent to the device so far.
    virtual uint64_t FramesOut() const = 0;
    const std::string& LastError() const { return error_; }

protected:
    std::string error_;
};

// A closed output of the kind asked for: the null output when null (headless
// runs), the SDL audio device otherwise.
std::unique_ptr<TAudioOut> NewAudioOut(bool null);
