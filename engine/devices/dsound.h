// The sound device of a window and its sounds.
//
// TDSound owns the mixer (engine/devices/mixer.h) and the output that plays
// it (platform/audio_out.h), keeps the primary buffer running and lists
// every buffer made on it. A TDSoundBuffer holds a whole sound decoded at
// once by TNxAcm (effects, voices, short loops); a TDSoundStream plays a
// long file through a ring of four one-second quarters that its
// notification thread refills while it plays (music). The 3D variants place
// the sound relative to a listener at the origin.
//
// Ownership: a buffer whose owner is a device is listed by it from
// construction to destruction; disabling the device deletes every listed
// buffer, so the buffers the factories return belong to the device and are
// given back with `delete` (which unlists them) or left to the device.
//
// Failure reporting: false, 0 or null; nothing throws out of here.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/devices/mixer.h"
#include "engine/util/critical_section.h"
#include "engine/util/guard.h"

class TStream;
class TNxAcm;
class TAudioOut;
class TDSound;
class TCustomDSoundBuffer;
class TDSoundThread;

using TDSoundEvent = std::function<void(TCustomDSoundBuffer* sender)>;
using TDSoundCallBack = std::function<void(TDSoundThread& thread, int eventIndex)>;

struct TDSBufferParam {
    std::shared_ptr<TNxPlatformBuffer> Buffer;  // out
    uint16_t Channels = 2;
    uint32_t SamplesPerSec = 44100;
    uint16_t BitsPerSample = 16;
    uint32_t Length = 0;
    bool Static = false;
    bool PanEnabled = false;
    bool FreqEnabled = false;
};

struct TDSNotifyParam {
    std::shared_ptr<TNxSoundEvents> Events;  // out
    int EventCount = 1;                      // 1 or 5
    std::unique_ptr<TDSoundThread> Thread;   // out
    TDSoundCallBack CallBack;
};

// Capabilities of the device (a record of our own, the size field first).
struct TDSCaps {
    uint32_t dwSize = sizeof(TDSCaps);
    uint32_t dwFlags = 0;
    uint32_t dwMinSecondarySampleRate = 0;
    uint32_t dwMaxSecondarySampleRate = 0;
    uint32_t dwPrimaryBuffers = 0;
    uint32_t dwMaxHwMixingAllBuffers = 0;
    uint32_t dwFreeHwMixingAllBuffers = 0;
    uint32_t dwMaxHw3DAllBuffers = 0;
};
enum : uint32_t {
    kDSCapsPrimaryMono = 0x1,
    kDSCapsPrimaryStereo = 0x2,
    kDSCapsPrimary8Bit = 0x4,
    kDSCapsPrimary16Bit = 0x8,
    kDSCapsContinuousRate = 0x10,
    kDSCapsEmulDriver = 0x20,
};

// The notification thread of one buffer: waits for any of its events with a
// 100 ms time-out and calls the callback with the event's index. A callback
// that throws is reported once (caption "TDSoundThread") and the thread goes on.
class TDSoundThread {
public:
    TDSoundThread(TCustomDSoundBuffer* owner, std::shared_ptr<TNxSoundEvents> events, TDSoundCallBack callBack);
    ~TDSoundThread();
    void Resume();
    void Terminate();
    void WaitFor();
    TCustomDSoundBuffer* Owner() const { return owner_; }
    int EventCount() const { return events_->Count(); }
    // The event being handled (-1 outside a callback).
    int EventIndex() const { return index_.load(); }
    // The generation of the events when the one being handled was taken.
    uint64_t EventGeneration() const { return generation_.load(); }
    bool OnThisThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    TCustomDSoundBuffer* owner_;
    std::shared_ptr<TNxSoundEvents> events_;
    TDSoundCallBack callBack_;
    TNxGuardOnce guard_{"TDSoundThread"};
    std::thread thread_;
    std::atomic<bool> terminated_{false};
    std::atomic<int> index_{-1};
    std::atomic<uint64_t> generation_{0};
};

class TCustomDSoundBuffer {
public:
    explicit TCustomDSoundBuffer(TDSound* owner);
    virtual ~TCustomDSoundBuffer();
    TCustomDSoundBuffer(const TCustomDSoundBuffer&) = delete;
    TCustomDSoundBuffer& operator=(const TCustomDSoundBuffer&) = delete;

    // Properties: setters act only while the buffer is not created and
    // ignore values outside their rule.
    uint16_t Channels() const { return FChannels; }
    void SetChannels(uint16_t v);
    uint32_t SamplesPerSec() const { return FSamplesPerSec; }
    void SetSamplesPerSec(uint32_t v);
    uint16_t BitsPerSample() const { return FBitsPerSample; }
    void SetBitsPerSample(uint16_t v);
    uint32_t Length() const { return FLength; }
    void SetLength(uint32_t v);
    bool StaticFlag() const { return FStaticFlag; }
    void SetStaticFlag(bool v);
    bool PanEnabled() const { return FPanEnabled; }
    void SetPanEnabled(bool v);
    bool FreqEnabled() const { return FFreqEnabled; }
    void SetFreqEnabled(bool v);
    TDSoundEvent OnRestore;
    TDSoundEvent OnNotify() const;

    virtual void SetOnNotify(TDSoundEvent handler);
    virtual bool Create() = 0;
    virtual void Release();
    virtual bool Play(bool loop) = 0;
    virtual bool Stop() = 0;
    virtual uint32_t GetPosition() = 0;

    int32_t GetVolume();
    bool SetVolume(int32_t volume);
    int32_t GetPan();
    bool SetPan(int32_t pan);
    uint32_t GetFrequency();
    bool SetFrequency(uint32_t hz);
    bool IsPlay();
    bool IsLost();
    bool Restore();
    bool IsLostAndRestore();
    void PrimaryPlayCheck();

    bool Created() const { return FCreated.load(); }
    TDSound* Owner() const { return FOwner; }
    TNxPlatformBuffer* PlatformBuffer() const { return FBuffer.get(); }
    bool HasNotifyThread() const { return FThread != nullptr; }

protected:
    bool CreateBuffer(TDSBufferParam& b, TDSNotifyParam* n);
    bool CreateBuffer3D(TDSBufferParam& b, TDSNotifyParam* n);
    bool CreateMixerBuffer(TDSBufferParam& b, TDSNotifyParam* n, bool in3D);
    bool CreateEventThread(TDSBufferParam& b, TDSNotifyParam& n);
    void NotifyCallBack(TDSoundThread& thread, int i);
    void CallOnNotify();
    // Creates the platform buffer (3D kinds override).
    virtual bool MakePlatform(TDSBufferParam& b, TDSNotifyParam* n) { return CreateBuffer(b, n); }
    // Stops and frees the notification thread and the platform buffer.
    void ReleasePlatform();
    bool ValidFormat(uint32_t length) const;

    TDSound* FOwner;
    uint16_t FChannels = 2;
    uint32_t FSamplesPerSec = 44100;
    uint16_t FBitsPerSample = 16;
    uint32_t FLength = 0;
    bool FStaticFlag = false;
    bool FPanEnabled = false;
    bool FFreqEnabled = false;
    std::atomic<bool> FCreated{false};
    std::shared_ptr<TNxPlatformBuffer> FBuffer;
    std::shared_ptr<TNxSoundEvents> FEvents;
    std::unique_ptr<TDSoundThread> FThread;
    std::atomic<bool> FUserStop{false};
    // An end that should reach OnNotify is pending (natural end of a buffer,
    // StopInSync of a stream); a stop event without one is a user's stop.
    std::atomic<bool> FEndPending{false};
    mutable std::mutex FHandlerLock;
    TDSoundEvent FOnNotify;
};

class TDSoundBuffer : public TCustomDSoundBuffer {
public:
    explicit TDSoundBuffer(TDSound* owner);
    TDSoundBuffer(TDSound* owner, uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample, uint32_t length,
                  bool panEnabled, bool freqEnabled);
    TDSoundBuffer(TDSound* owner, std::shared_ptr<TNxPlatformBuffer> platform);
    ~TDSoundBuffer() override;

    bool Create(uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample, uint32_t length, bool panEnabled,
                bool freqEnabled);
    bool Create() override;
    virtual bool Attach(std::shared_ptr<TNxPlatformBuffer> platform);
    TDSoundBuffer* Duplicate();
    bool SetFormat(uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample);
    bool WriteBuffer(uint32_t offset, const void* data, uint32_t size);
    bool Play(bool loop) override;
    bool Stop() override;
    uint32_t GetPosition() override;
    void SetOnNotify(TDSoundEvent handler) override;
    void Release() override;
    bool Primary() const { return FPrimary; }

protected:
    bool FPrimary = false;
};

class TDSoundBuffer3D : public TDSoundBuffer {
public:
    explicit TDSoundBuffer3D(TDSound* owner) : TDSoundBuffer(owner) {}
    ~TDSoundBuffer3D() override;
    bool Create() override;
    bool Attach(std::shared_ptr<TNxPlatformBuffer> platform) override;
    void Release() override;
    bool SetPosition(float x, float y, float z);
    bool Has3D() const { return FHas3D; }

protected:
    bool MakePlatform(TDSBufferParam& b, TDSNotifyParam* n) override;

private:
    bool FHas3D = false;
};

class TDSoundStream : public TCustomDSoundBuffer {
public:
    explicit TDSoundStream(TDSound* owner);
    TDSoundStream(TDSound* owner, uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample, bool panEnabled,
                  bool freqEnabled);
    TDSoundStream(TDSound* owner, TStream* stream, bool panEnabled, bool freqEnabled);
    ~TDSoundStream() override;

    bool Create(TStream* stream, bool panEnabled, bool freqEnabled);
    bool CreateMp3(TStream* stream, bool panEnabled, bool freqEnabled);
    bool CreateAdp(TStream* stream, bool panEnabled, bool freqEnabled);
    bool Create() override;
    bool OpenStream(TStream* stream);
    bool OpenStreamMp3(TStream* stream);
    bool OpenStreamAdp(TStream* stream);
    bool CloseStream();
    bool Play(bool loop) override;
    bool Stop() override;
    // Stops from the notification thread (which holds the fill lock); the
    // stop event then calls OnNotify.
    bool StopInSync();
    uint32_t GetPosition() override;
    bool BlockCopy(uint32_t offset, uint32_t size);
    void StreamCallBack(TDSoundThread& thread, int i);
    void Release() override;
    bool IsOpen() const { return FOpen.load(); }
    // For checks: the quarter starts and end flags.
    uint32_t QuarterStart(int q);
    uint8_t EndFlag(int index);

protected:
    enum TOpenKind { okWave, okMp3, okAdp };
    bool OpenAny(TStream* stream, TOpenKind kind);
    bool CreateFrom(TStream* stream, bool panEnabled, bool freqEnabled, TOpenKind kind);
    void ResetQuarterEvents();

    std::atomic<bool> FOpen{false};
    TStream* FSource = nullptr;
    std::unique_ptr<TNxAcm> FAcm;
    std::vector<uint8_t> FStaging;
    std::atomic<bool> FLoop{false};
    uint32_t FQuarterStart[4] = {};
    uint8_t FEndFlag[4] = {};
    TNxCriticalSection FFillLock;
    std::mutex FPosLock;
    std::atomic<bool> FStopping{false};
};

class TDSoundStream3D : public TDSoundStream {
public:
    explicit TDSoundStream3D(TDSound* owner) : TDSoundStream(owner) {}
    TDSoundStream3D(TDSound* owner, uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample,
                    bool freqEnabled);
    TDSoundStream3D(TDSound* owner, TStream* stream, bool freqEnabled);
    ~TDSoundStream3D() override;
    bool SetPosition(float x, float y, float z);
    void Release() override;

protected:
    bool MakePlatform(TDSBufferParam& b, TDSNotifyParam* n) override;
};

// Makes the output a device plays through when it is enabled.
using TAudioOutFactory = std::function<std::unique_ptr<TAudioOut>()>;

class TDSound {
public:
    // window: the owning window control; without one the device cannot be
    // enabled. The output factory defaults to the SDL audio device.
    explicit TDSound(const void* window, TAudioOutFactory outputFactory = nullptr);
    ~TDSound();
    TDSound(const TDSound&) = delete;
    TDSound& operator=(const TDSound&) = delete;

    uint16_t Channels() const { return FChannels; }
    void SetChannels(uint16_t v);
    uint32_t SamplesPerSec() const { return FSamplesPerSec; }
    void SetSamplesPerSec(uint32_t v);
    uint16_t BitsPerSample() const { return FBitsPerSample; }
    void SetBitsPerSample(uint16_t v);
    bool Use3D() const { return FUse3D; }
    void SetUse3D(bool v);
    void SetOutputFactory(TAudioOutFactory f) { FOutputFactory = std::move(f); }

    bool Enabled() const { return FEnabled.load(); }
    // True when the device is in the wanted state afterwards.
    bool SetEnabled(bool on);
    bool Play();
    bool Stop();
    bool IsPlay();
    // A logic tick passed: the null output mixes one tick of sound.
    void ClockTick();

    TDSoundBuffer* CreateBuffer(uint32_t length);
    TDSoundBuffer* CreateBuffer(uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample, uint32_t length,
                                bool panEnabled, bool freqEnabled, bool staticFlag);
    TDSoundBuffer* CreateBufferFromWave(TStream* stream, bool panEnabled, bool freqEnabled, bool staticFlag);
    TDSoundBuffer* CreateBufferFromMp3(TStream* stream, bool panEnabled, bool freqEnabled, bool staticFlag);
    TDSoundBuffer* CreateBufferFromAdp(TStream* stream, bool panEnabled, bool freqEnabled, bool staticFlag);
    TDSoundBuffer3D* CreateBuffer3DFromWave(TStream* stream, bool freqEnabled);
    TDSoundBuffer3D* CreateBuffer3DFromMp3(TStream* stream, bool freqEnabled);
    TDSoundBuffer3D* CreateBuffer3DFromAdp(TStream* stream, bool freqEnabled);
    TDSoundStream* CreateStreamFromWave(TStream* stream, bool panEnabled, bool freqEnabled);
    TDSoundStream* CreateStreamFromMp3(TStream* stream, bool panEnabled, bool freqEnabled);
    TDSoundStream* CreateStreamFromAdp(TStream* stream, bool panEnabled, bool freqEnabled);
    TDSoundBuffer* CreateBufferMute(int seconds);
    bool RestoreAllBuffers();
    bool GetCaps(TDSCaps& caps);

    void AddBufferList(TCustomDSoundBuffer* b);
    bool DelBufferList(TCustomDSoundBuffer* b);
    int BufferCount();

    const void* Window() const { return FWindow; }
    TDSoundBuffer* PrimaryBuffer() const { return FPrimary.get(); }
    const std::shared_ptr<TNxMixer>& Mixer() const { return FMixer; }
    TAudioOut* Output() const { return FOutput.get(); }

private:
    bool DSoundCreate();
    void DSoundRelease();
    void FormatPriBuffer();
    enum TFileKind { fkWave, fkMp3, fkAdp };
    TDSoundBuffer* BufferFromFile(TStream* stream, TFileKind kind, bool panEnabled, bool freqEnabled, bool staticFlag,
                                  bool is3D);
    TDSoundStream* StreamFromFile(TStream* stream, TFileKind kind, bool panEnabled, bool freqEnabled);

    const void* FWindow;
    TAudioOutFactory FOutputFactory;
    uint16_t FChannels = 2;
    uint32_t FSamplesPerSec = 44100;
    uint16_t FBitsPerSample = 16;
    bool FUse3D = false;
    std::atomic<bool> FEnabled{false};
    std::shared_ptr<TNxMixer> FMixer;
    std::unique_ptr<TAudioOut> FOutput;
    std::unique_ptr<TDSoundBuffer> FPrimary;
    std::recursive_mutex FListLock;
    std::vector<TCustomDSoundBuffer*> FList;
    std::mutex FOutputLock;  // the output while ticking and closing
};
