// The software sound "platform" under the sound device: buffers that play
// through one mixer into an output of platform/audio_out.h.
//
// A TNxPlatformBuffer is a mixer voice: PCM bytes (8- or 16-bit, mono or
// stereo, any rate), a byte play cursor, volume in hundredths of a decibel
// (0 full, -10000 silent), pan (-10000 left .. 10000 right, the other side
// attenuated by that many hundredths of a decibel), a frequency (resampled by
// the mixer, linear interpolation), a 3D position relative to a listener at
// the origin and position events. The mixer renders 44100 Hz 16-bit stereo.
//
// Position events: an event set at byte offset o is signalled when the
// cursor reaches o, i.e. in the mix step that starts playing the frame at o
// (so an event at the start position fires as playback starts); an event
// set at kNxNotifyStop is signalled whenever a playing buffer stops (by Stop
// or by reaching the end without looping). Events are auto-reset and
// belong to a TNxSoundEvents set that one notification thread waits on.
//
// Locking: one mutex per mixer guards every voice's state; the render takes
// it for one chunk of at most 512 frames, control operations for a few
// assignments, data writes for at most 16 KiB at a time.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio_out.h"

// Capability flags of a platform buffer.
enum : uint32_t {
    kNxCapsPrimary = 0x1,
    kNxCapsStatic = 0x2,
    kNxCapsLocSoftware = 0x8,
    kNxCapsCtrl3D = 0x10,
    kNxCapsCtrlFrequency = 0x20,
    kNxCapsCtrlPan = 0x40,
    kNxCapsCtrlVolume = 0x80,
    kNxCapsCtrlPositionNotify = 0x100,
    kNxCapsGetCurrentPosition2 = 0x10000,
    kNxCapsGlobalFocus = 0x8000,
    kNxCapsLocDefer = 0x40000,
};

constexpr uint32_t kNxNotifyStop = 0xFFFFFFFFu;
constexpr int32_t kNxVolumeMin = -10000;
constexpr int32_t kNxVolumeMax = 0;
constexpr int32_t kNxPanLeft = -10000;
constexpr int32_t kNxPanRight = 10000;
constexpr uint32_t kNxFrequencyMin = 100;
constexpr uint32_t kNxFrequencyMax = 200000;

// A set of auto-reset events waited on by one thread.
class TNxSoundEvents {
public:
    explicit TNxSoundEvents(int count);
    int Count() const { return int(set_.size()); }
    void Signal(int i);
    void Reset(int i);
    // Waits up to timeoutMs for a signalled event; clears the lowest one and
    // returns its index (the caller then handles it and calls Done), or -1
    // on time-out or after Terminate.
    int Wait(int timeoutMs);
    void Done();
    void Terminate();
    // Bumped by every Reset: a handler can tell that its event was taken
    // before a reset (Wait tells the generation in *generation).
    uint64_t Generation();
    int WaitGen(int timeoutMs, uint64_t* generation);
    // Waits until no event is signalled and no handler runs; false when
    // timeoutMs passed first.
    bool WaitIdle(int timeoutMs);

private:
    std::mutex lock_;
    std::condition_variable cv_;
    std::vector<uint8_t> set_;
    bool busy_ = false;
    bool terminated_ = false;
    uint64_t generation_ = 0;
};

struct TNxNotifyPos {
    uint32_t offset;  // byte offset, or kNxNotifyStop
    int index;        // event of the set
};

struct TNxBufferDesc {
    uint32_t flags = 0;
    uint16_t channels = 2;
    uint32_t samplesPerSec = 44100;
    uint16_t bitsPerSample = 16;
    uint32_t length = 0;  // bytes (ignored for the primary buffer)
};

struct TNxVector3 {
    float x = 0, y = 0, z = 0;
};

class TNxMixer;

class TNxPlatformBuffer {
public:
    ~TNxPlatformBuffer();
    TNxPlatformBuffer(const TNxPlatformBuffer&) = delete;
    TNxPlatformBuffer& operator=(const TNxPlatformBuffer&) = delete;

    uint32_t Caps() const { return caps_; }
    uint32_t Length() const { return length_; }
    void GetFormat(uint16_t& channels, uint32_t& samplesPerSec, uint16_t& bitsPerSample) const;
    // Primary buffer only: the format the device is asked to mix in.
    bool SetFormat(uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample);

    bool Play(bool loop);
    bool Stop();
    bool IsPlaying() const;
    bool IsLooping() const;
    // The play cursor in bytes.
    uint32_t GetCurrentPosition() const;
    bool SetCurrentPosition(uint32_t offset);
    // Copies size bytes from offset, wrapping at the end of the buffer.
    bool Write(uint32_t offset, const void* data, uint32_t size);
    // Reads size bytes from offset (wrapping), for tests and checks.
    bool Read(uint32_t offset, void* data, uint32_t size) const;

    bool SetVolume(int32_t hundredthsDb);
    int32_t GetVolume() const;
    bool SetPan(int32_t pan);
    int32_t GetPan() const;
    // 0 restores the buffer's own rate.
    bool SetFrequency(uint32_t hz);
    uint32_t GetFrequency() const;
    bool Set3DPosition(const TNxVector3& p);
    TNxVector3 Get3DPosition() const;
    bool Set3DVelocity(const TNxVector3& v);

    // Needs a stopped secondary buffer; offsets must lie inside the buffer
    // (or be kNxNotifyStop). Replaces earlier positions. Unlike a hardware
    // buffer, any buffer of this mixer can take positions later on.
    bool SetNotificationPositions(std::shared_ptr<TNxSoundEvents> events, const std::vector<TNxNotifyPos>& positions);
    void ClearNotificationPositions();

    // A new buffer sharing this one's sound data, stopped at offset 0.
    std::shared_ptr<TNxPlatformBuffer> Duplicate();
    // Buffers of this mixer are never lost.
    bool IsLost() const { return false; }
    bool Restore() { return true; }

private:
    friend class TNxMixer;
    explicit TNxPlatformBuffer(std::shared_ptr<TNxMixer> mixer);
    void UpdateGains();  // mixer lock held
    // Mixes n frames into acc (mixer lock held); signals events crossed.
    void MixInto(int32_t* acc, int n);
    void StopLocked(bool inRender);

    std::shared_ptr<TNxMixer> mixer_;
    std::atomic<uint32_t> caps_{0};
    uint16_t channels_ = 2;
    uint32_t rate_ = 44100;
    uint16_t bits_ = 16;
    uint32_t blockAlign_ = 4;
    uint32_t length_ = 0;
    uint32_t frames_ = 0;
    std::shared_ptr<std::vector<uint8_t>> data_;

    bool playing_ = false;
    bool loop_ = false;
    uint64_t pos_ = 0;  // 32.32 fixed point, in frames
    uint32_t fireFrom_ = 0;  // first frame whose events have not fired this pass
    int32_t volume_ = 0;
    int32_t pan_ = 0;
    uint32_t freq_ = 0;  // 0: own rate
    uint64_t step_ = 0;
    TNxVector3 pos3d_, vel3d_;
    int32_t gainL_ = 65536, gainR_ = 65536;  // Q16

    std::shared_ptr<TNxSoundEvents> events_;
    std::vector<TNxNotifyPos> notify_;  // sorted by offset, kNxNotifyStop last
};

class TNxMixer : public TAudioSource, public std::enable_shared_from_this<TNxMixer> {
public:
    // waitForHandlers: after each Render, wait (up to a safety bound) until
    // the notification handlers of the events it signalled have run. Used
    // with the null output so a run is the same whatever the thread timing.
    static std::shared_ptr<TNxMixer> New(bool waitForHandlers = false);
    ~TNxMixer() override;

    // Null for a description outside the rules (1-2 channels, 8 or 16 bits,
    // rate 100..200000, length 4..0x0FFFFFFF; the primary buffer has no data).
    std::shared_ptr<TNxPlatformBuffer> CreateBuffer(const TNxBufferDesc& desc);

    void Render(int16_t* out, int frames) override;

    void SetListener(const TNxVector3& position, const TNxVector3& velocity);
    int VoiceCount();

    static constexpr int kChunk = 512;
    // Gain (Q16) of an attenuation in hundredths of a decibel.
    static int32_t GainOf(int32_t hundredthsDb);

private:
    friend class TNxPlatformBuffer;
    explicit TNxMixer(bool wait) : waitForHandlers_(wait) {}
    void NoteSignalled(TNxSoundEvents* e);  // lock held

    mutable std::mutex lock_;
    std::vector<TNxPlatformBuffer*> voices_;
    TNxVector3 listener_, listenerVel_;
    bool waitForHandlers_;
    std::array<int32_t, kChunk * 2> acc_{};
    // Event sets signalled during one Render (waitForHandlers only).
    std::array<std::shared_ptr<TNxSoundEvents>, 64> signalled_{};
    int signalledCount_ = 0;
    std::mutex renderLock_;  // one Render at a time
};
