/*
 * Wraps a software mixer in a sound-buffer API. TDSound creates the mixer, a primary buffer and an
 * audio output, and lists every buffer constructed with it as owner so that disabling can delete
 * them all. TCustomDSoundBuffer holds a format that is fixed once created, the platform voice, and
 * an optional notification thread that waits on position events and calls back into its owner.
 * TDSoundBuffer plays a whole sound written into it. TDSoundStream decodes a source through TNxAcm
 * into a ring of four quarters, refilling the quarter two ahead at each quarter event and
 * recording which source position each quarter holds. State shared with the notification thread is
 * kept in atomics and in FFillLock, FPosLock and FHandlerLock.
 */
#include "engine/devices/dsound.h"

#include <algorithm>
#include <cstring>

#include "engine/devices/acm.h"
#include "engine/util/guard.h"
#include "platform/audio_out.h"

namespace {

// A stream uses the stop event (index 0) plus four quarter events (indices 1 to 4); a plain buffer
// uses only the stop event.
constexpr int kStreamEvents = 5;

// Mono or stereo, a nonzero rate, and 8 or 16 bits per sample; the buffer setters and TDSound's
// setters apply the same rules one field at a time.
bool FormatOk(uint16_t channels, uint32_t rate, uint16_t bits) {
    return (channels == 1 || channels == 2) && rate != 0 && (bits == 8 || bits == 16);
}

}  // namespace

// --- Notification thread ---

TDSoundThread::TDSoundThread(TCustomDSoundBuffer* owner, std::shared_ptr<TNxSoundEvents> events,
                             TDSoundCallBack callBack)
    : owner_(owner), events_(std::move(events)), callBack_(std::move(callBack)) {}

// Terminate wakes the worker, then WaitFor joins it, or detaches it when the buffer is destroyed
// from its own callback.
TDSoundThread::~TDSoundThread() {
    Terminate();
    WaitFor();
}

// Starts the worker only once; a second call while the thread is joinable does nothing.
void TDSoundThread::Resume() {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] {
        while (!terminated_.load()) {
            uint64_t gen = 0;
            // Returns the index of the signalled event, or a negative value on time-out or
            // termination; gen receives the event's generation.
            const int i = events_->WaitGen(100, &gen);
            if (i < 0) continue;  // time-out, or terminated
            // Generation and index are published before the handler runs, so StreamCallBack can
            // compare EventGeneration with the events' current generation and drop events from an
            // earlier playback.
            generation_.store(gen);
            index_.store(i);
            // A handler's failure must not end the thread; the first one is reported.
            guard_.Run([&] {
                if (callBack_) callBack_(*this, i);
            });
            index_.store(-1);
            events_->Done();
        }
    });
}

// The flag is set before the events are woken, so the loop sees it as soon as WaitGen returns.
void TDSoundThread::Terminate() {
    terminated_.store(true);
    events_->Terminate();
}

// Nothing to do for a thread that was never resumed or was already joined.
void TDSoundThread::WaitFor() {
    if (!thread_.joinable()) return;
    // A handler that releases its own buffer cannot wait for itself.
    if (OnThisThread())
        thread_.detach();
    else
        thread_.join();
}

// --- TCustomDSoundBuffer ---

TCustomDSoundBuffer::TCustomDSoundBuffer(TDSound* owner) : FOwner(owner) {
    // Listing lets TDSound delete the buffer on release and restore it in RestoreAllBuffers.
    if (FOwner) FOwner->AddBufferList(this);
}

// ReleasePlatform joins the notification thread before the object is unlisted and destroyed, so no
// callback runs into a half-destroyed buffer (except when destroyed on that thread, where it is
// detached).
TCustomDSoundBuffer::~TCustomDSoundBuffer() {
    ReleasePlatform();
    if (FOwner) FOwner->DelBufferList(this);
}

// Each setter ignores an invalid value and any change after creation; the format is fixed for the
// life of a platform voice.
void TCustomDSoundBuffer::SetChannels(uint16_t v) {
    if (!Created() && (v == 1 || v == 2)) FChannels = v;
}
void TCustomDSoundBuffer::SetSamplesPerSec(uint32_t v) {
    if (!Created() && v != 0) FSamplesPerSec = v;
}
void TCustomDSoundBuffer::SetBitsPerSample(uint16_t v) {
    if (!Created() && (v == 8 || v == 16)) FBitsPerSample = v;
}
void TCustomDSoundBuffer::SetLength(uint32_t v) {
    // The 4 to 0x0FFFFFFF range matches ValidFormat, the stream's Create and BufferFromFile.
    if (!Created() && v >= 4 && v <= 0x0FFFFFFFu) FLength = v;
}
void TCustomDSoundBuffer::SetStaticFlag(bool v) {
    if (!Created()) FStaticFlag = v;
}
void TCustomDSoundBuffer::SetPanEnabled(bool v) {
    if (!Created()) FPanEnabled = v;
}
void TCustomDSoundBuffer::SetFreqEnabled(bool v) {
    if (!Created()) FFreqEnabled = v;
}

// Returns a copy under the lock, so the notification thread can hold a handler while another
// thread replaces it.
TDSoundEvent TCustomDSoundBuffer::OnNotify() const {
    std::lock_guard<std::mutex> g(FHandlerLock);
    return FOnNotify;
}

void TCustomDSoundBuffer::SetOnNotify(TDSoundEvent handler) {
    std::lock_guard<std::mutex> g(FHandlerLock);
    FOnNotify = std::move(handler);
}

// The handler is called on the copy, outside FHandlerLock, so a handler may call SetOnNotify
// without deadlocking on the non-recursive mutex.
void TCustomDSoundBuffer::CallOnNotify() {
    TDSoundEvent h = OnNotify();
    if (h) h(this);
}

bool TCustomDSoundBuffer::ValidFormat(uint32_t length) const {
    return FormatOk(FChannels, FSamplesPerSec, FBitsPerSample) && length >= 4 && length <= 0x0FFFFFFFu;
}

void TCustomDSoundBuffer::Release() { ReleasePlatform(); }

// Clearing FCreated first makes callbacks that arrive during teardown return early; the voice
// stops, and the thread is joined before its notification positions, events and voice are dropped.
void TCustomDSoundBuffer::ReleasePlatform() {
    FCreated.store(false);
    if (FBuffer) FBuffer->Stop();
    if (FThread) {
        FThread->Terminate();
        FThread->WaitFor();
        FThread.reset();
    }
    if (FBuffer) FBuffer->ClearNotificationPositions();
    FEvents.reset();
    FBuffer.reset();
}

bool TCustomDSoundBuffer::CreateBuffer(TDSBufferParam& b, TDSNotifyParam* n) { return CreateMixerBuffer(b, n, false); }

bool TCustomDSoundBuffer::CreateBuffer3D(TDSBufferParam& b, TDSNotifyParam* n) { return CreateMixerBuffer(b, n, true); }

// One mixer voice for either kind: a 3D voice has no pan control and starts
// at the listener with no velocity.
bool TCustomDSoundBuffer::CreateMixerBuffer(TDSBufferParam& b, TDSNotifyParam* n, bool in3D) {
    // Needs an owner with a live mixer, so no voice can be made while the TDSound is disabled.
    if (!FOwner || !FOwner->Mixer()) return false;
    TNxBufferDesc d;
    d.channels = b.Channels;
    d.samplesPerSec = b.SamplesPerSec;
    d.bitsPerSample = b.BitsPerSample;
    d.length = b.Length;
    d.flags = kNxCapsCtrlVolume | kNxCapsGetCurrentPosition2 | kNxCapsGlobalFocus;
    if (in3D) d.flags |= kNxCapsCtrl3D;
    bool isStatic = b.Static;
    // Position notification forces a software voice: a buffer with a notification thread is never
    // static.
    if (n) {
        d.flags |= kNxCapsCtrlPositionNotify;
        isStatic = false;
    }
    d.flags |= isStatic ? (kNxCapsStatic | kNxCapsLocDefer) : kNxCapsLocSoftware;
    // Pan is offered only to non-3D voices.
    if (b.PanEnabled && !in3D) d.flags |= kNxCapsCtrlPan;
    if (b.FreqEnabled) d.flags |= kNxCapsCtrlFrequency;
    b.Buffer = FOwner->Mixer()->CreateBuffer(d);
    if (!b.Buffer) return false;
    // If the thread cannot be set up, the new voice is dropped so the caller gets nothing
    // half-made.
    if (n && !CreateEventThread(b, *n)) {
        b.Buffer.reset();
        return false;
    }
    // DSoundCreate places the listener at the origin too, so a new 3D voice starts at the
    // listener.
    if (in3D) {
        b.Buffer->Set3DPosition({0, 0, 0});
        b.Buffer->Set3DVelocity({0, 0, 0});
    }
    return true;
}

bool TCustomDSoundBuffer::CreateEventThread(TDSBufferParam& b, TDSNotifyParam& n) {
    // Any count other than 1 or 5 falls back to 1; the count actually used is written back into n.
    const int count = (n.EventCount == 1 || n.EventCount == kStreamEvents) ? n.EventCount : 1;
    auto events = std::make_shared<TNxSoundEvents>(count);
    auto thread = std::make_unique<TDSoundThread>(this, events, n.CallBack);
    // Index 0 is always the stop event.
    std::vector<TNxNotifyPos> pos{{kNxNotifyStop, 0}};
    if (count == kStreamEvents) {
        // Quarter events mark each quarter's start: Length 705600 gives q 176400 and events at 0,
        // 176400, 352800 and 529200 with indices 1 to 4, so event i fires when playback enters
        // quarter i - 1.
        const uint32_t q = b.Length / 4;
        for (int i = 0; i < 4; ++i) pos.push_back({q * uint32_t(i), i + 1});
    }
    // The thread was never resumed, so its destructor has nothing to join.
    if (!b.Buffer->SetNotificationPositions(events, pos)) {
        thread->Terminate();
        return false;
    }
    // Resumed only after the positions are set, so it never waits on unregistered events.
    thread->Resume();
    n.Events = std::move(events);
    n.Thread = std::move(thread);
    n.EventCount = count;
    return true;
}

// Only the stop event of a created buffer that the user did not stop is reported.
void TCustomDSoundBuffer::NotifyCallBack(TDSoundThread&, int i) {
    if (i != 0 || !Created() || FUserStop.load()) return;
    // A stop event that arrives after the buffer was started again is stale.
    if (FBuffer->IsPlaying() || !FEndPending.exchange(false)) return;
    CallOnNotify();
}

// These accessors give 0 or false when the buffer is not created or the control was not enabled at
// creation.
int32_t TCustomDSoundBuffer::GetVolume() { return Created() ? FBuffer->GetVolume() : 0; }
bool TCustomDSoundBuffer::SetVolume(int32_t v) { return Created() && FBuffer->SetVolume(v); }
int32_t TCustomDSoundBuffer::GetPan() { return Created() && FPanEnabled ? FBuffer->GetPan() : 0; }
bool TCustomDSoundBuffer::SetPan(int32_t p) { return Created() && FPanEnabled && FBuffer->SetPan(p); }
uint32_t TCustomDSoundBuffer::GetFrequency() { return Created() && FFreqEnabled ? FBuffer->GetFrequency() : 0; }
bool TCustomDSoundBuffer::SetFrequency(uint32_t hz) { return Created() && FFreqEnabled && FBuffer->SetFrequency(hz); }
bool TCustomDSoundBuffer::IsPlay() { return Created() && FBuffer->IsPlaying(); }
bool TCustomDSoundBuffer::IsLost() { return Created() && FBuffer->IsLost(); }

// OnRestore runs only after the platform restore succeeded, giving the owner the chance to rewrite
// the lost data.
bool TCustomDSoundBuffer::Restore() {
    if (!Created() || !FBuffer->Restore()) return false;
    if (OnRestore) OnRestore(this);
    return true;
}

// True when the buffer is created and either was not lost or was restored.
bool TCustomDSoundBuffer::IsLostAndRestore() {
    if (!Created()) return false;
    if (!IsLost()) return true;
    return Restore();
}

// Restarts the owner's primary buffer if it stopped, before a secondary starts; the primary skips
// itself.
void TCustomDSoundBuffer::PrimaryPlayCheck() {
    if (!FOwner) return;
    TDSoundBuffer* p = FOwner->PrimaryBuffer();
    if (p && p != this && !p->IsPlay()) p->Play(true);
}

// --- TDSoundBuffer ---

TDSoundBuffer::TDSoundBuffer(TDSound* owner) : TCustomDSoundBuffer(owner) {}

// On failure the object stays uncreated; callers check Created().
TDSoundBuffer::TDSoundBuffer(TDSound* owner, uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample,
                             uint32_t length, bool panEnabled, bool freqEnabled)
    : TCustomDSoundBuffer(owner) {
    Create(channels, samplesPerSec, bitsPerSample, length, panEnabled, freqEnabled);
}

TDSoundBuffer::TDSoundBuffer(TDSound* owner, std::shared_ptr<TNxPlatformBuffer> platform)
    : TCustomDSoundBuffer(owner) {
    Attach(std::move(platform));
}

// Named with its class so this class's Release runs; derived destructors have already released,
// making this call return early.
TDSoundBuffer::~TDSoundBuffer() { TDSoundBuffer::Release(); }

bool TDSoundBuffer::Create(uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample, uint32_t length,
                           bool panEnabled, bool freqEnabled) {
    // The values bypass the setters' checks; ValidFormat in Create() rejects a bad combination.
    if (Created()) return false;
    FChannels = channels;
    FSamplesPerSec = samplesPerSec;
    FBitsPerSample = bitsPerSample;
    FLength = length;
    FPanEnabled = panEnabled;
    FFreqEnabled = freqEnabled;
    return Create();
}

bool TDSoundBuffer::Create() {
    if (Created() || !ValidFormat(FLength)) return false;
    TDSBufferParam b;
    b.Channels = FChannels;
    b.SamplesPerSec = FSamplesPerSec;
    b.BitsPerSample = FBitsPerSample;
    b.Length = FLength;
    b.Static = FStaticFlag;
    b.PanEnabled = FPanEnabled;
    b.FreqEnabled = FFreqEnabled;
    TDSNotifyParam n;
    n.EventCount = 1;
    n.CallBack = [this](TDSoundThread& t, int i) { NotifyCallBack(t, i); };
    // The notification thread is made only when a handler is already set; SetOnNotify can add it
    // later.
    const bool notify = static_cast<bool>(OnNotify());
    // MakePlatform chooses the voice kind; the 3D class overrides it.
    if (!MakePlatform(b, notify ? &n : nullptr)) return false;
    FBuffer = std::move(b.Buffer);
    FEvents = std::move(n.Events);
    FThread = std::move(n.Thread);
    // Only Attach sets FPrimary, from the platform voice's caps.
    FPrimary = false;
    FCreated.store(true);
    return true;
}

// Adopts an existing voice, reading format, length and controls from it instead of from the
// fields.
bool TDSoundBuffer::Attach(std::shared_ptr<TNxPlatformBuffer> platform) {
    if (Created() || !platform) return false;
    platform->GetFormat(FChannels, FSamplesPerSec, FBitsPerSample);
    const uint32_t caps = platform->Caps();
    FLength = platform->Length();
    FStaticFlag = caps & kNxCapsStatic;
    FPanEnabled = caps & kNxCapsCtrlPan;
    FFreqEnabled = caps & kNxCapsCtrlFrequency;
    FPrimary = caps & kNxCapsPrimary;
    // A thread is added only when the voice supports position notification and a handler is
    // already set.
    if ((caps & kNxCapsCtrlPositionNotify) && OnNotify()) {
        TDSBufferParam b;
        b.Buffer = platform;
        b.Length = FLength;
        TDSNotifyParam n;
        n.EventCount = 1;
        n.CallBack = [this](TDSoundThread& t, int i) { NotifyCallBack(t, i); };
        if (!CreateEventThread(b, n)) return false;
        FEvents = std::move(n.Events);
        FThread = std::move(n.Thread);
    }
    FBuffer = std::move(platform);
    FCreated.store(true);
    return true;
}

// The copy is wrapped with the same owner, so it is listed; the caller owns it. A wrapper whose
// Attach failed is deleted by the unique_ptr.
TDSoundBuffer* TDSoundBuffer::Duplicate() {
    if (!Created() || FPrimary) return nullptr;
    auto dup = FBuffer->Duplicate();
    if (!dup) return nullptr;
    auto b = std::make_unique<TDSoundBuffer>(FOwner, dup);
    return b->Created() ? b.release() : nullptr;
}

// Before creation the format is only stored; after creation only the primary may change it,
// forwarded to the voice. A created secondary gets false.
bool TDSoundBuffer::SetFormat(uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample) {
    if (Created() && !FPrimary) return false;
    if (!FormatOk(channels, samplesPerSec, bitsPerSample)) return false;
    FChannels = channels;
    FSamplesPerSec = samplesPerSec;
    FBitsPerSample = bitsPerSample;
    if (Created() && FPrimary) return FBuffer->SetFormat(channels, samplesPerSec, bitsPerSample);
    return true;
}

// Stops playback first, clamps size to the length and wraps the offset: FLength 1000, offset 1200
// and size 5000 become offset 200 and size 1000.
bool TDSoundBuffer::WriteBuffer(uint32_t offset, const void* data, uint32_t size) {
    if (!Created() || FLength == 0 || FPrimary) return false;
    Stop();
    size = std::min(size, FLength);
    if (!IsLostAndRestore()) return false;
    return FBuffer->Write(offset % FLength, data, size);
}

bool TDSoundBuffer::Play(bool loop) {
    if (!Created()) return false;
    // The primary always plays looping and is never rewound.
    if (FPrimary) {
        IsLostAndRestore();
        return FBuffer->Play(true);
    }
    PrimaryPlayCheck();
    // Stop sets FUserStop and clears FEndPending; both are set afresh below, so the stop event it
    // causes is not reported and this play's end is.
    Stop();
    IsLostAndRestore();
    FBuffer->SetCurrentPosition(0);
    FUserStop.store(false);
    FEndPending.store(!loop);
    return FBuffer->Play(loop);
}

// Marks a user stop so the resulting stop event does not call OnNotify; the primary keeps no such
// flags.
bool TDSoundBuffer::Stop() {
    if (!Created()) return false;
    IsLostAndRestore();
    if (!FPrimary) {
        FUserStop.store(true);
        FEndPending.store(false);
    }
    return FBuffer->Stop();
}

uint32_t TDSoundBuffer::GetPosition() { return Created() && !FPrimary ? FBuffer->GetCurrentPosition() : 0; }

// On a created buffer the handler is ignored when static or playing; a missing notification thread
// is created on demand, and the handler is stored only if that succeeds.
void TDSoundBuffer::SetOnNotify(TDSoundEvent handler) {
    if (Created()) {
        if (FStaticFlag || IsPlay()) return;
        if (!FThread) {
            TDSBufferParam b;
            b.Buffer = FBuffer;
            b.Length = FLength;
            TDSNotifyParam n;
            n.EventCount = 1;
            n.CallBack = [this](TDSoundThread& t, int i) { NotifyCallBack(t, i); };
            if (!CreateEventThread(b, n)) return;
            FEvents = std::move(n.Events);
            FThread = std::move(n.Thread);
        }
    }
    TCustomDSoundBuffer::SetOnNotify(std::move(handler));
}

// Stopping first sets FUserStop, so the stop event raised by release is not reported.
void TDSoundBuffer::Release() {
    if (!Created()) return;
    Stop();
    ReleasePlatform();
}

// --- TDSoundBuffer3D ---

TDSoundBuffer3D::~TDSoundBuffer3D() { TDSoundBuffer3D::Release(); }

bool TDSoundBuffer3D::MakePlatform(TDSBufferParam& b, TDSNotifyParam* n) { return CreateBuffer3D(b, n); }

// 3D voices have no pan, so it is cleared before creation; FHas3D is set only on success.
bool TDSoundBuffer3D::Create() {
    FPanEnabled = false;
    if (!TDSoundBuffer::Create()) return false;
    FHas3D = true;
    return true;
}

// Caps are read before the voice is moved into the base Attach.
bool TDSoundBuffer3D::Attach(std::shared_ptr<TNxPlatformBuffer> platform) {
    const bool has3D = platform && (platform->Caps() & kNxCapsCtrl3D);
    if (!TDSoundBuffer::Attach(std::move(platform))) return false;
    FHas3D = has3D;
    return true;
}

void TDSoundBuffer3D::Release() {
    FHas3D = false;
    TDSoundBuffer::Release();
}

// False for an attached voice without 3D control.
bool TDSoundBuffer3D::SetPosition(float x, float y, float z) {
    return Created() && FHas3D && FBuffer->Set3DPosition({x, y, z});
}

// --- TDSoundStream ---

TDSoundStream::TDSoundStream(TDSound* owner) : TCustomDSoundBuffer(owner), FAcm(std::make_unique<TNxAcm>()) {}

// The setters ignore invalid values and keep the defaults; Create then fails on a bad format, so
// callers check Created().
TDSoundStream::TDSoundStream(TDSound* owner, uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample,
                             bool panEnabled, bool freqEnabled)
    : TDSoundStream(owner) {
    SetChannels(channels);
    SetSamplesPerSec(samplesPerSec);
    SetBitsPerSample(bitsPerSample);
    FPanEnabled = panEnabled;
    FFreqEnabled = freqEnabled;
    Create();
}

TDSoundStream::TDSoundStream(TDSound* owner, TStream* stream, bool panEnabled, bool freqEnabled)
    : TDSoundStream(owner) {
    Create(stream, panEnabled, freqEnabled);
}

// Release stops and joins the thread before the source is closed, so no refill reads a closed
// source.
TDSoundStream::~TDSoundStream() {
    TDSoundStream::Release();
    CloseStream();
}

bool TDSoundStream::Create(TStream* stream, bool panEnabled, bool freqEnabled) {
    return CreateFrom(stream, panEnabled, freqEnabled, okWave);
}
bool TDSoundStream::CreateMp3(TStream* stream, bool panEnabled, bool freqEnabled) {
    return CreateFrom(stream, panEnabled, freqEnabled, okMp3);
}
bool TDSoundStream::CreateAdp(TStream* stream, bool panEnabled, bool freqEnabled) {
    return CreateFrom(stream, panEnabled, freqEnabled, okAdp);
}

// The source is opened first so that an uncreated stream takes its format from it; on failure it
// is closed again.
bool TDSoundStream::CreateFrom(TStream* stream, bool panEnabled, bool freqEnabled, TOpenKind kind) {
    if (Created()) return false;
    FPanEnabled = panEnabled;
    FFreqEnabled = freqEnabled;
    if (!OpenAny(stream, kind)) return false;
    if (!Create()) {
        CloseStream();
        return false;
    }
    return true;
}

bool TDSoundStream::OpenStream(TStream* stream) { return OpenAny(stream, okWave); }
bool TDSoundStream::OpenStreamMp3(TStream* stream) { return OpenAny(stream, okMp3); }
bool TDSoundStream::OpenStreamAdp(TStream* stream) { return OpenAny(stream, okAdp); }

// Only one source at a time. When created, the buffer's format is passed to the decoder; otherwise
// zeros are passed and the format the decoder reports is adopted.
bool TDSoundStream::OpenAny(TStream* stream, TOpenKind kind) {
    if (FOpen.load() || !stream) return false;
    const bool created = Created();
    const uint16_t ch = created ? FChannels : 0;
    const uint16_t bits = created ? FBitsPerSample : 0;
    const uint32_t rate = created ? FSamplesPerSec : 0;
    bool ok = false;
    switch (kind) {
        case okWave: ok = FAcm->OpenWave(stream, true, ch, bits, rate); break;
        case okMp3: ok = FAcm->OpenMp3(stream, true, ch, bits, rate); break;
        case okAdp: ok = FAcm->OpenAdp(stream, ch, bits, rate); break;
    }
    if (!ok) return false;
    if (!created) {
        TWaveFormatEx f;
        if (!FAcm->GetFormat(f)) {
            FAcm->Close();
            return false;
        }
        FChannels = f.nChannels;
        FSamplesPerSec = f.nSamplesPerSec;
        FBitsPerSample = f.wBitsPerSample;
    }
    FSource = stream;
    FOpen.store(true);
    return true;
}

// Stops playback before closing the decoder; always returns true.
bool TDSoundStream::CloseStream() {
    if (FOpen.load()) {
        Stop();
        FOpen.store(false);
        FAcm->Close();
        FSource = nullptr;
    }
    return true;
}

// The ring holds four quarters of one second each: stereo, 44100 and 16 bits give perSec 176400
// and FLength 705600. The staging block holds one quarter.
bool TDSoundStream::Create() {
    if (Created()) return false;
    if (!FormatOk(FChannels, FSamplesPerSec, FBitsPerSample)) return false;
    const uint64_t perSec = uint64_t(FChannels) * FSamplesPerSec * FBitsPerSample / 8;
    // perSec * 4 below 4 can only mean perSec is zero.
    if (perSec * 4 < 4 || perSec * 4 > 0x0FFFFFFFu) return false;
    FLength = uint32_t(perSec * 4);
    FStaticFlag = false;
    // A false result from NxGuard fails Create before any voice exists.
    if (!NxGuard([&] { FStaging.assign(size_t(perSec), 0); })) return false;
    TDSBufferParam b;
    b.Channels = FChannels;
    b.SamplesPerSec = FSamplesPerSec;
    b.BitsPerSample = FBitsPerSample;
    b.Length = FLength;
    b.PanEnabled = FPanEnabled;
    b.FreqEnabled = FFreqEnabled;
    TDSNotifyParam n;
    n.EventCount = kStreamEvents;
    n.CallBack = [this](TDSoundThread& t, int i) { StreamCallBack(t, i); };
    // On failure the staging memory is freed.
    if (!MakePlatform(b, &n)) {
        FStaging.clear();
        FStaging.shrink_to_fit();
        return false;
    }
    FBuffer = std::move(b.Buffer);
    FEvents = std::move(n.Events);
    FThread = std::move(n.Thread);
    FCreated.store(true);
    return true;
}

// Clears quarter events left from a stopped playback; the stop event is left alone.
void TDSoundStream::ResetQuarterEvents() {
    if (FEvents)
        for (int i = 1; i < kStreamEvents; ++i) FEvents->Reset(i);
}

// Needs an open source. Quarters 0 and 1 are filled before starting; each quarter event then fills
// the quarter two ahead.
bool TDSoundStream::Play(bool loop) {
    if (!Created() || !FOpen.load()) return false;
    PrimaryPlayCheck();
    Stop();
    IsLostAndRestore();
    const uint32_t q = FLength / 4;
    FLoop.store(loop);
    {
        std::lock_guard<std::mutex> g(FPosLock);
        std::fill(std::begin(FQuarterStart), std::end(FQuarterStart), 0u);
    }
    std::fill(std::begin(FEndFlag), std::end(FEndFlag), uint8_t(0));
    // Every play decodes from the start of the source.
    FAcm->ReStart();
    BlockCopy(0, q);
    if (FAcm->IsFinish()) {
        // FEndFlag[k] = 1 means the source ran out before quarter k; a non-looping play stops when
        // playback enters it.
        FEndFlag[1] = 1;
        if (loop) FAcm->ReStart();
    }
    {
        std::lock_guard<std::mutex> g(FPosLock);
        // Quarter 1 starts at the source position reached after filling quarter 0, which
        // GetPosition uses.
        FQuarterStart[1] = FAcm->GetConvSize();
    }
    BlockCopy(q, q);
    if (FAcm->IsFinish()) {
        FEndFlag[2] = 1;
        if (loop) FAcm->ReStart();
    }
    // The ring itself always loops; the end of the sound is handled by StopInSync.
    FBuffer->SetCurrentPosition(0);
    FUserStop.store(false);
    FEndPending.store(false);
    {
        // Under the fill lock, so a refill still waiting for it sees a fresh
        // start only together with fresh events.
        TNxLockGuard fill(FFillLock);
        FStopping.store(false);
        return FBuffer->Play(true);
    }
}

// FStopping is set under FFillLock, so a refill in progress finishes first and later ones return
// early.
bool TDSoundStream::Stop() {
    if (!Created() || !FOpen.load()) return false;
    IsLostAndRestore();
    FUserStop.store(true);
    TNxLockGuard fill(FFillLock);
    FStopping.store(true);
    FEndPending.store(false);
    FBuffer->Stop();
    ResetQuarterEvents();
    return true;
}

// Called from StreamCallBack when the data has run out; arming FEndPending without FUserStop makes
// the following stop event report the end through OnNotify.
bool TDSoundStream::StopInSync() {
    if (!Created()) return false;
    IsLostAndRestore();
    FEndPending.store(true);
    FBuffer->Stop();
    ResetQuarterEvents();
    return true;
}

// Maps the ring position to a source position: with q 176400 and c 200000, k is 1 and the result
// is FQuarterStart[1] + 23600. k is clamped to 3.
uint32_t TDSoundStream::GetPosition() {
    if (!Created()) return 0;
    const uint32_t q = FLength / 4;
    std::lock_guard<std::mutex> g(FPosLock);
    const uint32_t c = FBuffer->GetCurrentPosition();
    const uint32_t k = std::min<uint32_t>(c / q, 3);
    return FQuarterStart[k] + (c - k * q);
}

// Decodes at most one staging block and pads the rest with silence; once the source is finished
// the whole block is silence.
bool TDSoundStream::BlockCopy(uint32_t offset, uint32_t size) {
    if (!Created() || !FOpen.load()) return false;
    IsLostAndRestore();
    size = std::min<uint32_t>(size, uint32_t(FStaging.size()));
    uint32_t got = 0;
    if (!FAcm->IsFinish()) {
        if (FAcm->Convert(FStaging.data(), size))
            got = std::min(FAcm->GetLastSize(), size);
        else
            got = 0;  // a decoding failure gives a block of silence
    }
    if (got < size) FAcm->FillMute(FStaging.data() + got, size - got);
    return FBuffer->Write(offset, FStaging.data(), size);
}

void TDSoundStream::StreamCallBack(TDSoundThread& thread, int i) {
    // The stop event reports the end only when StopInSync armed it and the user did not stop.
    if (i == 0) {
        if (!FUserStop.load() && FEndPending.exchange(false)) CallOnNotify();
        return;
    }
    if (i < 1 || i > 4) return;
    // Serialises refills with Stop and Play.
    TNxLockGuard fill(FFillLock);
    if (FStopping.load() || !Created() || !FOpen.load()) return;
    // An event taken before the last stop belongs to the previous playback.
    if (FEvents && thread.EventGeneration() != FEvents->Generation()) return;
    // Event i means playback entered quarter i - 1; if its data ran out, a non-looping stream
    // stops here.
    if (FEndFlag[i - 1] == 1 && !FLoop.load()) {
        StopInSync();
        return;
    }
    const uint32_t q = FLength / 4;
    // The quarter two ahead: event 1 (quarter 0) fills 2, event 2 fills 3, event 3 fills 0 and
    // event 4 fills 1.
    const int t = (i + 1) % 4;
    {
        std::lock_guard<std::mutex> g(FPosLock);
        // Recorded before the fill, so it marks where quarter t's data starts in the source.
        FQuarterStart[t] = FAcm->GetConvSize();
    }
    BlockCopy(uint32_t(t) * q, q);
    const bool finished = FAcm->IsFinish();
    // Marks whether the quarter after t has no data.
    FEndFlag[(t + 1) % 4] = finished ? 1 : 0;
    if (finished && FLoop.load()) FAcm->ReStart();
}

// Out-of-range indices give 0.
uint32_t TDSoundStream::QuarterStart(int q) {
    std::lock_guard<std::mutex> g(FPosLock);
    return q >= 0 && q < 4 ? FQuarterStart[q] : 0;
}

uint8_t TDSoundStream::EndFlag(int index) {
    TNxLockGuard fill(FFillLock);
    return index >= 0 && index < 4 ? FEndFlag[index] : 0;
}

// Keeps the source open; the destructor closes it.
void TDSoundStream::Release() {
    if (!Created()) return;
    Stop();
    ReleasePlatform();
    FStaging.clear();
    FStaging.shrink_to_fit();
}

// --- TDSoundStream3D ---

TDSoundStream3D::TDSoundStream3D(TDSound* owner, uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample,
                                 bool freqEnabled)
    : TDSoundStream(owner) {
    SetChannels(channels);
    SetSamplesPerSec(samplesPerSec);
    SetBitsPerSample(bitsPerSample);
    FFreqEnabled = freqEnabled;
    Create();
}

TDSoundStream3D::TDSoundStream3D(TDSound* owner, TStream* stream, bool freqEnabled) : TDSoundStream(owner) {
    Create(stream, false, freqEnabled);
}

TDSoundStream3D::~TDSoundStream3D() { TDSoundStream3D::Release(); }

// Pan is forced off in both the request and the field.
bool TDSoundStream3D::MakePlatform(TDSBufferParam& b, TDSNotifyParam* n) {
    b.PanEnabled = false;
    FPanEnabled = false;
    return CreateBuffer3D(b, n);
}

void TDSoundStream3D::Release() { TDSoundStream::Release(); }

// This class always makes 3D voices, so no capability check is made.
bool TDSoundStream3D::SetPosition(float x, float y, float z) {
    return Created() && FBuffer->Set3DPosition({x, y, z});
}

// --- TDSound ---

TDSound::TDSound(const void* window, TAudioOutFactory outputFactory)
    : FWindow(window), FOutputFactory(std::move(outputFactory)) {}

TDSound::~TDSound() { DSoundRelease(); }

// Invalid values are ignored; while enabled the primary is reformatted at once.
void TDSound::SetChannels(uint16_t v) {
    if (v != 1 && v != 2) return;
    FChannels = v;
    if (Enabled()) FormatPriBuffer();
}

void TDSound::SetSamplesPerSec(uint32_t v) {
    if (v == 0) return;
    FSamplesPerSec = v;
    if (Enabled()) FormatPriBuffer();
}

void TDSound::SetBitsPerSample(uint16_t v) {
    if (v != 8 && v != 16) return;
    FBitsPerSample = v;
    if (Enabled()) FormatPriBuffer();
}

// Fixed while enabled, because it sets the primary voice's flags.
void TDSound::SetUse3D(bool v) {
    if (!Enabled()) FUse3D = v;
}

// Asking for the current state returns true at once; disabling always succeeds.
bool TDSound::SetEnabled(bool on) {
    if (on == Enabled()) return true;
    if (on) return DSoundCreate();
    DSoundRelease();
    return true;
}

bool TDSound::DSoundCreate() {
    if (!FWindow) return false;
    if (Enabled()) return true;
    {
        std::lock_guard<std::recursive_mutex> g(FListLock);
        FList.clear();  // forgotten, not destroyed
    }
    std::unique_ptr<TAudioOut> out = FOutputFactory ? FOutputFactory() : NewAudioOut(false);
    if (!out) return false;
    auto mixer = TNxMixer::New(!out->Realtime());
    TNxBufferDesc d;
    d.flags = kNxCapsPrimary | kNxCapsCtrlVolume | (FUse3D ? kNxCapsCtrl3D : 0u);
    d.channels = FChannels;
    d.samplesPerSec = FSamplesPerSec;
    d.bitsPerSample = FBitsPerSample;
    auto primary = mixer->CreateBuffer(d);
    // Each failure undoes FMixer and FPrimary; the unopened output is destroyed with out.
    if (!primary) return false;
    FMixer = mixer;
    // The primary is constructed with this as owner, so it is listed like any buffer.
    FPrimary = std::make_unique<TDSoundBuffer>(this, primary);
    if (!FPrimary->Created()) {
        FPrimary.reset();
        FMixer.reset();
        return false;
    }
    FormatPriBuffer();
    if (FUse3D) mixer->SetListener({0, 0, 0}, {0, 0, 0});
    if (!out->Open(mixer.get())) {
        FPrimary.reset();
        FMixer.reset();
        return false;
    }
    {
        // ClockTick reads FOutput under the same lock.
        std::lock_guard<std::mutex> g(FOutputLock);
        FOutput = std::move(out);
    }
    FPrimary->Play(true);
    // Enabled only once everything is in place, so a failed create never reports enabled.
    FEnabled.store(true);
    return true;
}

// A playing primary is stopped around the format change and then restarted.
void TDSound::FormatPriBuffer() {
    if (!FPrimary) return;
    const bool playing = FPrimary->IsPlay();
    if (playing) FPrimary->Stop();
    FPrimary->SetFormat(FChannels, FSamplesPerSec, FBitsPerSample);
    if (playing) FPrimary->Play(true);
}

void TDSound::DSoundRelease() {
    if (!Enabled()) return;
    // Cleared first, so file and stream creators refuse new buffers during release.
    FEnabled.store(false);
    if (FPrimary) {
        if (FPrimary->IsPlay()) FPrimary->Stop();
        FPrimary.reset();
    }
    // Every listed buffer is deleted, so pointers returned by the Create functions are invalid
    // after disabling; the lock is released before each delete because the destructor stops its
    // thread and unlists itself.
    for (;;) {
        TCustomDSoundBuffer* last = nullptr;
        {
            std::lock_guard<std::recursive_mutex> g(FListLock);
            if (FList.empty()) break;
            last = FList.back();
        }
        delete last;  // unlists itself (destructors do not throw)
    }
    std::unique_ptr<TAudioOut> out;
    {
        std::lock_guard<std::mutex> g(FOutputLock);
        out = std::move(FOutput);
    }
    // The output is closed outside FOutputLock, so ClockTick is not blocked during Close; the
    // mixer goes last.
    if (out) out->Close();
    FMixer.reset();
}

bool TDSound::Play() { return Enabled() && FPrimary && FPrimary->Play(true); }
bool TDSound::Stop() { return Enabled() && FPrimary && FPrimary->Stop(); }
bool TDSound::IsPlay() { return Enabled() && FPrimary && FPrimary->IsPlay(); }

// Drives the output; does nothing while disabled.
void TDSound::ClockTick() {
    std::lock_guard<std::mutex> g(FOutputLock);
    if (FOutput) FOutput->Tick();
}

TDSoundBuffer* TDSound::CreateBuffer(uint32_t length) {
    return CreateBuffer(FChannels, FSamplesPerSec, FBitsPerSample, length, false, false, false);
}

// No Enabled check is needed: without a mixer CreateMixerBuffer fails and null is returned.
TDSoundBuffer* TDSound::CreateBuffer(uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample,
                                     uint32_t length, bool panEnabled, bool freqEnabled, bool staticFlag) {
    auto b = std::make_unique<TDSoundBuffer>(this);
    b->SetStaticFlag(staticFlag);
    if (!b->Create(channels, samplesPerSec, bitsPerSample, length, panEnabled, freqEnabled)) return nullptr;
    return b.release();
}

// Decodes the whole file into memory, then makes a buffer of the decoded format and length and
// writes it.
TDSoundBuffer* TDSound::BufferFromFile(TStream* stream, TFileKind kind, bool panEnabled, bool freqEnabled,
                                       bool staticFlag, bool is3D) {
    if (!Enabled() || !stream) return nullptr;
    return NxGuard([&]() -> TDSoundBuffer* {
        TNxAcm acm;
        bool ok = false;
        switch (kind) {
            case fkWave: ok = acm.OpenWave(stream, false, 0, 0, 0); break;
            case fkMp3: ok = acm.OpenMp3(stream, false, 0, 0, 0); break;
            case fkAdp: ok = acm.OpenAdp(stream, 0, 0, 0); break;
        }
        if (!ok) return nullptr;
        const uint32_t expected = acm.GetSize();
        // A whole sound larger than a buffer can hold is refused before any allocation.
        if (expected == 0 || expected > 0x0FFFFFFFu) return nullptr;
        std::vector<uint8_t> data(expected);
        if (!acm.Convert(data.data(), expected)) return nullptr;
        // The decoder may deliver less than it announced, and only that much is used.
        const uint32_t size = std::min(acm.GetLastSize(), expected);
        TWaveFormatEx f;
        if (!acm.GetFormat(f)) return nullptr;
        acm.Close();
        if (size == 0) return nullptr;
        std::unique_ptr<TDSoundBuffer> b =
            is3D ? std::make_unique<TDSoundBuffer3D>(this) : std::make_unique<TDSoundBuffer>(this);
        b->SetStaticFlag(staticFlag);
        if (!b->Create(f.nChannels, f.nSamplesPerSec, f.wBitsPerSample, size, is3D ? false : panEnabled,
                       freqEnabled) ||
            !b->WriteBuffer(0, data.data(), size))
            return nullptr;
        return b.release();
    });
}

TDSoundBuffer* TDSound::CreateBufferFromWave(TStream* s, bool pan, bool freq, bool st) {
    return BufferFromFile(s, fkWave, pan, freq, st, false);
}
TDSoundBuffer* TDSound::CreateBufferFromMp3(TStream* s, bool pan, bool freq, bool st) {
    return BufferFromFile(s, fkMp3, pan, freq, st, false);
}
TDSoundBuffer* TDSound::CreateBufferFromAdp(TStream* s, bool pan, bool freq, bool st) {
    return BufferFromFile(s, fkAdp, pan, freq, st, false);
}
// 3D buffers from files are always static and have no pan.
TDSoundBuffer3D* TDSound::CreateBuffer3DFromWave(TStream* s, bool freq) {
    return static_cast<TDSoundBuffer3D*>(BufferFromFile(s, fkWave, false, freq, true, true));
}
TDSoundBuffer3D* TDSound::CreateBuffer3DFromMp3(TStream* s, bool freq) {
    return static_cast<TDSoundBuffer3D*>(BufferFromFile(s, fkMp3, false, freq, true, true));
}
TDSoundBuffer3D* TDSound::CreateBuffer3DFromAdp(TStream* s, bool freq) {
    return static_cast<TDSoundBuffer3D*>(BufferFromFile(s, fkAdp, false, freq, true, true));
}

// A null stream is refused by OpenAny.
TDSoundStream* TDSound::StreamFromFile(TStream* stream, TFileKind kind, bool panEnabled, bool freqEnabled) {
    if (!Enabled()) return nullptr;
    return NxGuard([&]() -> TDSoundStream* {
        auto s = std::make_unique<TDSoundStream>(this);
        bool ok = false;
        switch (kind) {
            case fkWave: ok = s->Create(stream, panEnabled, freqEnabled); break;
            case fkMp3: ok = s->CreateMp3(stream, panEnabled, freqEnabled); break;
            case fkAdp: ok = s->CreateAdp(stream, panEnabled, freqEnabled); break;
        }
        return ok ? s.release() : nullptr;
    });
}

TDSoundStream* TDSound::CreateStreamFromWave(TStream* s, bool pan, bool freq) { return StreamFromFile(s, fkWave, pan, freq); }
TDSoundStream* TDSound::CreateStreamFromMp3(TStream* s, bool pan, bool freq) { return StreamFromFile(s, fkMp3, pan, freq); }
TDSoundStream* TDSound::CreateStreamFromAdp(TStream* s, bool pan, bool freq) { return StreamFromFile(s, fkAdp, pan, freq); }

// The length is one second of the device format times seconds: mono, 22050 and 8 bits for 2
// seconds give 44100. 8-bit silence is 128, 16-bit silence 0.
TDSoundBuffer* TDSound::CreateBufferMute(int seconds) {
    if (seconds <= 0) return nullptr;
    const uint64_t len = uint64_t(FChannels) * FSamplesPerSec * FBitsPerSample / 8 * uint64_t(seconds);
    if (len > 0x0FFFFFFFu) return nullptr;
    TDSoundBuffer* b = CreateBuffer(FChannels, FSamplesPerSec, FBitsPerSample, uint32_t(len), false, false, false);
    if (!b) return nullptr;
    // The platform buffer starts as silence; writing it keeps that true for any mixer.
    std::vector<uint8_t> mute(size_t(len), FBitsPerSample == 8 ? 128 : 0);
    b->WriteBuffer(0, mute.data(), uint32_t(len));
    return b;
}

// False if any created buffer failed to restore; uncreated buffers are ignored. OnRestore handlers
// run with FListLock held.
bool TDSound::RestoreAllBuffers() {
    if (!Enabled()) return false;
    std::lock_guard<std::recursive_mutex> g(FListLock);
    bool ok = true;
    for (TCustomDSoundBuffer* b : FList)
        if (!b->IsLostAndRestore() && b->Created()) ok = false;
    return ok;
}

// Rejects a struct whose dwSize is not sizeof(TDSCaps); reports no hardware mixing.
bool TDSound::GetCaps(TDSCaps& caps) {
    if (caps.dwSize != sizeof(TDSCaps)) return false;
    caps.dwFlags = kDSCapsPrimaryMono | kDSCapsPrimaryStereo | kDSCapsPrimary8Bit | kDSCapsPrimary16Bit |
                   kDSCapsContinuousRate | kDSCapsEmulDriver;
    caps.dwMinSecondarySampleRate = kNxFrequencyMin;
    caps.dwMaxSecondarySampleRate = kNxFrequencyMax;
    caps.dwPrimaryBuffers = 1;
    caps.dwMaxHwMixingAllBuffers = 0;
    caps.dwFreeHwMixingAllBuffers = 0;
    caps.dwMaxHw3DAllBuffers = 0;
    return true;
}

void TDSound::AddBufferList(TCustomDSoundBuffer* b) {
    std::lock_guard<std::recursive_mutex> g(FListLock);
    FList.push_back(b);
}

// False when the buffer is not listed.
bool TDSound::DelBufferList(TCustomDSoundBuffer* b) {
    std::lock_guard<std::recursive_mutex> g(FListLock);
    auto it = std::find(FList.begin(), FList.end(), b);
    if (it == FList.end()) return false;
    FList.erase(it);
    return true;
}

int TDSound::BufferCount() {
    std::lock_guard<std::recursive_mutex> g(FListLock);
    return int(FList.size());
}
