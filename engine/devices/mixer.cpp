/*
 * Mixes software sound buffers into 16-bit stereo output. Each non-primary buffer registers a raw
 * pointer in the mixer's voices_ list, and all voice state is guarded by the mixer's lock_. Render
 * works in chunks of up to kChunk frames. For each chunk it sums every playing voice through
 * MixInto into a 32-bit accumulator, then clamps the result. A voice moves a 32.32 frame cursor
 * forward by step_ per output frame and signals position events in a TNxSoundEvents set. A
 * notification thread takes those events with Wait and calls Done when it has handled one. Setters
 * take lock_ and recompute gains through UpdateGains.
 */
#include "engine/devices/mixer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

// --- Events ---

TNxSoundEvents::TNxSoundEvents(int count) : set_(size_t(std::max(1, count)), 0) {}

// An out-of-range index is ignored. The notify happens after the guard is released, so a woken
// waiter does not block at once on lock_.
void TNxSoundEvents::Signal(int i) {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (i < 0 || i >= int(set_.size())) return;
        set_[size_t(i)] = 1;
    }
    cv_.notify_all();
}

// The generation only advances for a valid index. Nothing is notified, because clearing a flag
// never makes Wait's predicate true.
void TNxSoundEvents::Reset(int i) {
    std::lock_guard<std::mutex> g(lock_);
    if (i < 0 || i >= int(set_.size())) return;
    set_[size_t(i)] = 0;
    ++generation_;
}

int TNxSoundEvents::Wait(int timeoutMs) { return WaitGen(timeoutMs, nullptr); }

// The predicate passed to wait_for absorbs spurious wakeups. The lowest set index wins, so with
// events 1 and 3 both set, Wait returns 1 and leaves 3 for the next call. Setting busy_ makes
// WaitIdle hold until Done. The generation is read under the same lock as the take, so a later
// Reset is always seen as a higher number.
int TNxSoundEvents::WaitGen(int timeoutMs, uint64_t* generation) {
    std::unique_lock<std::mutex> lk(lock_);
    auto any = [this] {
        return terminated_ || std::find(set_.begin(), set_.end(), uint8_t(1)) != set_.end();
    };
    cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), any);
    // Termination wins even if events are still set, so no event is handed out after Terminate.
    if (terminated_) return -1;
    for (size_t i = 0; i < set_.size(); ++i) {
        if (set_[i]) {
            set_[i] = 0;
            busy_ = true;
            if (generation) *generation = generation_;
            return int(i);
        }
    }
    return -1;
}

// Clears the handler mark taken by WaitGen and wakes any WaitIdle waiter.
void TNxSoundEvents::Done() {
    {
        std::lock_guard<std::mutex> g(lock_);
        busy_ = false;
    }
    cv_.notify_all();
}

// Every current and later Wait returns -1 at once, and WaitIdle returns true.
void TNxSoundEvents::Terminate() {
    {
        std::lock_guard<std::mutex> g(lock_);
        terminated_ = true;
    }
    cv_.notify_all();
}

uint64_t TNxSoundEvents::Generation() {
    std::lock_guard<std::mutex> g(lock_);
    return generation_;
}

// Returns true once nothing is set and no handler holds an event, or after Terminate.
bool TNxSoundEvents::WaitIdle(int timeoutMs) {
    std::unique_lock<std::mutex> lk(lock_);
    return cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [this] {
        return terminated_ || (!busy_ && std::find(set_.begin(), set_.end(), uint8_t(1)) == set_.end());
    });
}

// --- Mixer ---

std::shared_ptr<TNxMixer> TNxMixer::New(bool waitForHandlers) {
    // The constructor is private, so make_shared cannot be used. Ownership by shared_ptr is
    // required because CreateBuffer calls shared_from_this.
    return std::shared_ptr<TNxMixer>(new TNxMixer(waitForHandlers));
}

TNxMixer::~TNxMixer() = default;

// Converts hundredths of a decibel to a Q16 gain. For example, -2000 gives 65536 * 10^(-1) =
// 6553.6, which rounds to 6554. Anything at or below -10000 gives 0, and anything at or above 0
// gives unity (65536).
int32_t TNxMixer::GainOf(int32_t hundredthsDb) {
    if (hundredthsDb <= kNxVolumeMin) return 0;
    if (hundredthsDb >= 0) return 65536;
    return int32_t(std::lround(65536.0 * std::pow(10.0, hundredthsDb / 2000.0)));
}

// Each buffer holds a shared_ptr to the mixer, so the mixer outlives its buffers. The primary
// buffer gets no data and is never added to voices_, so Render never mixes it. frames_ rounds
// down, so trailing bytes of a partial frame never play. 8-bit data is unsigned, which is why it
// is filled with 128 for silence. The lock is taken before UpdateGains because that call reads
// listener_.
std::shared_ptr<TNxPlatformBuffer> TNxMixer::CreateBuffer(const TNxBufferDesc& d) {
    const bool primary = (d.flags & kNxCapsPrimary) != 0;
    if (d.channels < 1 || d.channels > 2) return nullptr;
    if (d.bitsPerSample != 8 && d.bitsPerSample != 16) return nullptr;
    if (d.samplesPerSec < kNxFrequencyMin || d.samplesPerSec > kNxFrequencyMax) return nullptr;
    if (!primary && (d.length < 4 || d.length > 0x0FFFFFFFu)) return nullptr;
    std::shared_ptr<TNxPlatformBuffer> b(new TNxPlatformBuffer(shared_from_this()));
    b->caps_ = d.flags | kNxCapsLocSoftware;
    b->channels_ = d.channels;
    b->rate_ = d.samplesPerSec;
    b->bits_ = d.bitsPerSample;
    b->blockAlign_ = uint32_t(d.channels) * d.bitsPerSample / 8;
    if (!primary) {
        b->length_ = d.length;
        b->frames_ = d.length / b->blockAlign_;
        const uint8_t silence = d.bitsPerSample == 8 ? 128 : 0;
        b->data_ = std::make_shared<std::vector<uint8_t>>(d.length, silence);
    }
    std::lock_guard<std::mutex> g(lock_);
    b->UpdateGains();
    if (!primary) voices_.push_back(b.get());
    return b;
}

// 3D attenuation depends on the listener, so every voice's gains are recomputed here.
void TNxMixer::SetListener(const TNxVector3& position, const TNxVector3& velocity) {
    std::lock_guard<std::mutex> g(lock_);
    listener_ = position;
    listenerVel_ = velocity;
    for (TNxPlatformBuffer* v : voices_) v->UpdateGains();
}

int TNxMixer::VoiceCount() {
    std::lock_guard<std::mutex> g(lock_);
    return int(voices_.size());
}

// A set is recorded only once per Render, and at most signalled_.size() sets are recorded, so
// further sets are not waited for. The owning shared_ptr is copied from the voice so the set stays
// alive until Render waits on it, even if the voice drops it meanwhile.
void TNxMixer::NoteSignalled(TNxSoundEvents* e) {
    if (!waitForHandlers_) return;
    for (int i = 0; i < signalledCount_; ++i)
        if (signalled_[size_t(i)].get() == e) return;
    if (signalledCount_ == int(signalled_.size())) return;
    // Find the owning pointer among the voices (the set lives as long as a voice refers to it).
    for (TNxPlatformBuffer* v : voices_) {
        if (v->events_.get() == e) {
            signalled_[size_t(signalledCount_++)] = v->events_;
            return;
        }
    }
}

// renderLock_ serialises Renders because acc_ and signalled_ belong to one render at a time. lock_
// is taken once per chunk, so control calls can slip in between chunks. For example, 1200 frames
// are mixed as chunks of 512, 512 and 176, each writing two interleaved samples per frame.
void TNxMixer::Render(int16_t* out, int frames) {
    std::lock_guard<std::mutex> render(renderLock_);
    signalledCount_ = 0;
    while (frames > 0) {
        const int n = std::min(frames, kChunk);
        std::fill_n(acc_.begin(), size_t(n) * 2, 0);
        {
            std::lock_guard<std::mutex> g(lock_);
            for (TNxPlatformBuffer* v : voices_)
                if (v->playing_) v->MixInto(acc_.data(), n);
        }
        // The sum of several voices can exceed the 16-bit range, so each sample is saturated
        // rather than wrapped.
        for (int i = 0; i < n * 2; ++i) out[i] = int16_t(std::clamp(acc_[size_t(i)], -32768, 32767));
        out += n * 2;
        frames -= n;
    }
    // The wait happens after lock_ is released, so handlers that call buffer methods can take it.
    // Resetting each entry drops the reference taken in NoteSignalled.
    if (waitForHandlers_) {
        // A safety bound only: handlers normally finish in microseconds.
        for (int i = 0; i < signalledCount_; ++i) {
            signalled_[size_t(i)]->WaitIdle(5000);
            signalled_[size_t(i)].reset();
        }
        signalledCount_ = 0;
    }
}

// --- Buffers ---

TNxPlatformBuffer::TNxPlatformBuffer(std::shared_ptr<TNxMixer> mixer) : mixer_(std::move(mixer)) {}

// Removing the pointer under lock_ guarantees that Render, which iterates voices_ under the same
// lock, never reaches a destroyed buffer.
TNxPlatformBuffer::~TNxPlatformBuffer() {
    std::lock_guard<std::mutex> g(mixer_->lock_);
    auto& v = mixer_->voices_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

void TNxPlatformBuffer::GetFormat(uint16_t& channels, uint32_t& samplesPerSec, uint16_t& bitsPerSample) const {
    std::lock_guard<std::mutex> g(mixer_->lock_);
    channels = channels_;
    samplesPerSec = rate_;
    bitsPerSample = bits_;
}

// Only stores the format fields. Rates are checked against zero but not against the min/max range
// used for secondary buffers.
bool TNxPlatformBuffer::SetFormat(uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample) {
    if (!(caps_ & kNxCapsPrimary)) return false;
    if (channels < 1 || channels > 2 || (bitsPerSample != 8 && bitsPerSample != 16) || samplesPerSec == 0) return false;
    std::lock_guard<std::mutex> g(mixer_->lock_);
    channels_ = channels;
    rate_ = samplesPerSec;
    bits_ = bitsPerSample;
    blockAlign_ = uint32_t(channels) * bitsPerSample / 8;
    return true;
}

// Computes the Q16 gains and the cursor step; callers hold lock_. Pan attenuates only the far
// side: pan 3000 multiplies left by GainOf(-3000) = 2072/65536, about 0.032. For a source at dx=3,
// dz=4 from the listener, dist is 5, att is 0.2 and side is 0.6, so left gets 0.2*0.4 = 0.08 and
// right gets 0.2.
void TNxPlatformBuffer::UpdateGains() {
    const double base = TNxMixer::GainOf(volume_) / 65536.0;
    double l = base, r = base;
    if (pan_ > 0) l *= TNxMixer::GainOf(-pan_) / 65536.0;
    if (pan_ < 0) r *= TNxMixer::GainOf(pan_) / 65536.0;
    if (caps_ & kNxCapsCtrl3D) {
        const TNxVector3& li = mixer_->listener_;
        const double dx = pos3d_.x - li.x, dy = pos3d_.y - li.y, dz = pos3d_.z - li.z;
        const double dist = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Inverse distance beyond one unit; balance law by the sideways share.
        const double att = dist <= 1.0 ? 1.0 : 1.0 / dist;
        const double side = dist > 1e-9 ? dx / dist : 0.0;
        l *= att * (side > 0 ? 1.0 - side : 1.0);
        r *= att * (side < 0 ? 1.0 + side : 1.0);
    }
    gainL_ = int32_t(std::lround(l * 65536.0));
    gainR_ = int32_t(std::lround(r * 65536.0));
    const uint32_t f = freq_ ? freq_ : rate_;
    // step_ is the source rate divided by the output rate, in 32.32 form. With an output rate of
    // 44100, a 22050 Hz source gives 0x80000000 (half a frame per output frame).
    step_ = (uint64_t(f) << 32) / uint64_t(kAudioOutRate);
    // Keeps the step nonzero, because MixInto divides by step_ and must advance the cursor.
    if (step_ == 0) step_ = 1;
}

// The primary buffer only records the flags. A secondary buffer resets fireFrom_ only when
// starting from stopped, so an event at the start frame fires on the first mix. Calling Play again
// while playing does not repeat events already fired this pass.
bool TNxPlatformBuffer::Play(bool loop) {
    if (caps_ & kNxCapsPrimary) {
        std::lock_guard<std::mutex> g(mixer_->lock_);
        playing_ = true;
        loop_ = true;
        return true;
    }
    std::lock_guard<std::mutex> g(mixer_->lock_);
    if (!playing_) fireFrom_ = uint32_t(pos_ >> 32);
    playing_ = true;
    loop_ = loop;
    return true;
}

// Stop events fire only on a transition from playing to stopped. inRender records the set for
// Render's wait. Calls from outside a render must not touch signalled_, which only the render
// thread uses.
void TNxPlatformBuffer::StopLocked(bool inRender) {
    if (!playing_) return;
    playing_ = false;
    if (!events_) return;
    for (const TNxNotifyPos& p : notify_)
        if (p.offset == kNxNotifyStop) {
            events_->Signal(p.index);
            if (inRender) mixer_->NoteSignalled(events_.get());
        }
}

bool TNxPlatformBuffer::Stop() {
    std::lock_guard<std::mutex> g(mixer_->lock_);
    StopLocked(false);
    return true;
}

bool TNxPlatformBuffer::IsPlaying() const {
    std::lock_guard<std::mutex> g(mixer_->lock_);
    return playing_;
}

bool TNxPlatformBuffer::IsLooping() const {
    std::lock_guard<std::mutex> g(mixer_->lock_);
    return loop_;
}

// Reports the integer frame times blockAlign_, so the result is always frame-aligned and the
// fractional part is dropped.
uint32_t TNxPlatformBuffer::GetCurrentPosition() const {
    std::lock_guard<std::mutex> g(mixer_->lock_);
    return uint32_t(pos_ >> 32) * blockAlign_;
}

bool TNxPlatformBuffer::SetCurrentPosition(uint32_t offset) {
    if (caps_ & kNxCapsPrimary) return false;
    std::lock_guard<std::mutex> g(mixer_->lock_);
    if (offset >= length_) return false;
    // Rounds down to a frame: offset 10 with blockAlign_ 4 gives frame 2, which reads back as 8.
    // fireFrom_ follows, so an event on the new frame fires again.
    pos_ = uint64_t(offset / blockAlign_) << 32;
    fireFrom_ = uint32_t(pos_ >> 32);
    return true;
}

// size is clamped to length_, so a call covers the buffer at most once. Writes wrap at the end:
// with length 100, offset 90 and size 30, 10 bytes go to 90 and 20 go to 0. data_ is shared with
// duplicates, which hear the change.
bool TNxPlatformBuffer::Write(uint32_t offset, const void* data, uint32_t size) {
    if (!data_ || length_ == 0 || offset >= length_) return false;
    size = std::min(size, length_);
    const auto* src = static_cast<const uint8_t*>(data);
    // Small pieces, so a render waiting for the lock is never held up long.
    constexpr uint32_t kPiece = 16384;
    uint32_t at = offset, done = 0;
    while (done < size) {
        const uint32_t n = std::min({kPiece, size - done, length_ - at});
        {
            std::lock_guard<std::mutex> g(mixer_->lock_);
            std::memcpy(data_->data() + at, src + done, n);
        }
        done += n;
        at += n;
        if (at == length_) at = 0;
    }
    return true;
}

// The first copy runs up to the end of the buffer, and the second takes the rest from offset 0.
// With length 100, offset 90 and size 30, that is 10 bytes and then 20.
bool TNxPlatformBuffer::Read(uint32_t offset, void* data, uint32_t size) const {
    if (!data_ || length_ == 0 || offset >= length_ || size > length_) return false;
    std::lock_guard<std::mutex> g(mixer_->lock_);
    auto* dst = static_cast<uint8_t*>(data);
    const uint32_t first = std::min(size, length_ - offset);
    std::memcpy(dst, data_->data() + offset, first);
    std::memcpy(dst + first, data_->data(), size - first);
    return true;
}

bool TNxPlatformBuffer::SetVolume(int32_t v) {
    if (v < kNxVolumeMin || v > kNxVolumeMax) return false;
    std::lock_guard<std::mutex> g(mixer_->lock_);
    volume_ = v;
    UpdateGains();
    return true;
}

int32_t TNxPlatformBuffer::GetVolume() const {
    std::lock_guard<std::mutex> g(mixer_->lock_);
    return volume_;
}

bool TNxPlatformBuffer::SetPan(int32_t pan) {
    if (!(caps_ & kNxCapsCtrlPan) || pan < kNxPanLeft || pan > kNxPanRight) return false;
    std::lock_guard<std::mutex> g(mixer_->lock_);
    pan_ = pan;
    UpdateGains();
    return true;
}

int32_t TNxPlatformBuffer::GetPan() const {
    std::lock_guard<std::mutex> g(mixer_->lock_);
    return pan_;
}

// 0 is accepted outside the range because it means the buffer's own rate.
bool TNxPlatformBuffer::SetFrequency(uint32_t hz) {
    if (!(caps_ & kNxCapsCtrlFrequency)) return false;
    if (hz != 0 && (hz < kNxFrequencyMin || hz > kNxFrequencyMax)) return false;
    std::lock_guard<std::mutex> g(mixer_->lock_);
    freq_ = hz;
    UpdateGains();
    return true;
}

uint32_t TNxPlatformBuffer::GetFrequency() const {
    std::lock_guard<std::mutex> g(mixer_->lock_);
    return freq_ ? freq_ : rate_;
}

// Non-finite coordinates are rejected because they would flow through sqrt into lround in
// UpdateGains.
bool TNxPlatformBuffer::Set3DPosition(const TNxVector3& p) {
    if (!(caps_ & kNxCapsCtrl3D) || !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
    std::lock_guard<std::mutex> g(mixer_->lock_);
    pos3d_ = p;
    UpdateGains();
    return true;
}

TNxVector3 TNxPlatformBuffer::Get3DPosition() const {
    std::lock_guard<std::mutex> g(mixer_->lock_);
    return pos3d_;
}

bool TNxPlatformBuffer::Set3DVelocity(const TNxVector3& v) {
    if (!(caps_ & kNxCapsCtrl3D)) return false;
    std::lock_guard<std::mutex> g(mixer_->lock_);
    vel3d_ = v;  // kept; the mixer models no Doppler shift
    return true;
}

// Positions are checked before the lock and copied as given. Rejecting the call while playing
// means MixInto never sees the list change mid-pass. New positions replace old ones wholesale.
bool TNxPlatformBuffer::SetNotificationPositions(std::shared_ptr<TNxSoundEvents> events,
                                                 const std::vector<TNxNotifyPos>& positions) {
    if ((caps_ & kNxCapsPrimary) || !events) return false;
    for (const TNxNotifyPos& p : positions)
        if ((p.offset != kNxNotifyStop && p.offset >= length_) || p.index < 0 || p.index >= events->Count())
            return false;
    std::lock_guard<std::mutex> g(mixer_->lock_);
    if (playing_) return false;
    events_ = std::move(events);
    notify_ = positions;
    caps_ |= kNxCapsCtrlPositionNotify;
    return true;
}

// Allowed while playing; MixInto and StopLocked both check events_ before signalling.
void TNxPlatformBuffer::ClearNotificationPositions() {
    std::lock_guard<std::mutex> g(mixer_->lock_);
    notify_.clear();
    events_.reset();
}

// Shares the data_ vector but copies only format and control state. The new buffer starts stopped
// at frame 0 with no events, and it joins voices_ under the same lock as the copy.
std::shared_ptr<TNxPlatformBuffer> TNxPlatformBuffer::Duplicate() {
    if (caps_ & kNxCapsPrimary) return nullptr;
    std::shared_ptr<TNxPlatformBuffer> b(new TNxPlatformBuffer(mixer_));
    std::lock_guard<std::mutex> g(mixer_->lock_);
    b->caps_ = caps_.load();
    b->channels_ = channels_;
    b->rate_ = rate_;
    b->bits_ = bits_;
    b->blockAlign_ = blockAlign_;
    b->length_ = length_;
    b->frames_ = frames_;
    b->data_ = data_;
    b->volume_ = volume_;
    b->pan_ = pan_;
    b->freq_ = freq_;
    b->pos3d_ = pos3d_;
    b->UpdateGains();
    mixer_->voices_.push_back(b.get());
    return b;
}

// --- Mixing ---

namespace {

// 16-bit samples are signed little-endian. 8-bit samples are centred at 128 and scaled to 16-bit:
// byte 255 gives 127<<8 = 32512, and byte 0 gives -32768. Mono feeds the same value to both sides.
template <int Bits, int Ch>
inline void Fetch(const uint8_t* d, uint32_t frame, int32_t& l, int32_t& r) {
    if constexpr (Bits == 16) {
        const uint8_t* p = d + size_t(frame) * Ch * 2;
        l = int16_t(uint16_t(p[0] | (p[1] << 8)));
        r = Ch == 2 ? int16_t(uint16_t(p[2] | (p[3] << 8))) : l;
    } else {
        const uint8_t* p = d + size_t(frame) * Ch;
        l = (int32_t(p[0]) - 128) << 8;
        r = Ch == 2 ? (int32_t(p[1]) - 128) << 8 : l;
    }
}

// Mixes n frames from pos (32.32 frames) with step; next: the frame after
// the last one of the buffer (0 when looping, else the last one again).
template <int Bits, int Ch>
void MixRun(int32_t* acc, int n, const uint8_t* d, uint32_t frames, uint64_t pos, uint64_t step, bool loop,
            int32_t gl, int32_t gr) {
    // At unit step with no fraction, frames are copied without interpolation. The caller limits n
    // so f stays below frames.
    if (step == (uint64_t(1) << 32) && (pos & 0xFFFFFFFFu) == 0) {
        uint32_t f = uint32_t(pos >> 32);
        for (int k = 0; k < n; ++k, ++f) {
            int32_t l, r;
            Fetch<Bits, Ch>(d, f, l, r);
            // The Q16 gain product is formed in 64 bits before the shift.
            acc[2 * k] += int32_t((int64_t(l) * gl) >> 16);
            acc[2 * k + 1] += int32_t((int64_t(r) * gr) >> 16);
        }
        return;
    }
    // Interpolates linearly on the top 16 bits of the fraction; a fraction of 0x8000 lands halfway
    // between l0 and l1.
    for (int k = 0; k < n; ++k, pos += step) {
        const uint32_t f = uint32_t(pos >> 32);
        const int32_t frac = int32_t((pos >> 16) & 0xFFFF);
        // The neighbour past the last frame is frame 0 when looping; otherwise the last frame
        // repeats.
        const uint32_t g = f + 1 < frames ? f + 1 : (loop ? 0 : f);
        int32_t l0, r0, l1, r1;
        Fetch<Bits, Ch>(d, f, l0, r0);
        Fetch<Bits, Ch>(d, g, l1, r1);
        const int32_t l = l0 + (((l1 - l0) * frac) >> 16);
        const int32_t r = r0 + (((r1 - r0) * frac) >> 16);
        acc[2 * k] += int32_t((int64_t(l) * gl) >> 16);
        acc[2 * k + 1] += int32_t((int64_t(r) * gr) >> 16);
    }
}

}  // namespace

// A buffer with no frames stops without firing stop events.
void TNxPlatformBuffer::MixInto(int32_t* acc, int n) {
    if (frames_ == 0) {
        playing_ = false;
        return;
    }
    const uint64_t end = uint64_t(frames_) << 32;
    const uint8_t* d = data_->data();
    const bool audible = gainL_ != 0 || gainR_ != 0;
    while (n > 0 && playing_) {
        // Brings a cursor that lies at or past the end back inside: modulo when looping, otherwise
        // just below the end.
        if (pos_ >= end) pos_ = loop_ ? pos_ % end : end - 1;
        // Rounds up the number of output frames until the cursor reaches the end. With 100 frames
        // and the cursor at 98.0 with step 1.0, that gives 2. At 99.5 with step 0.5, it gives 1.
        const uint64_t toEnd = (end - pos_ + step_ - 1) / step_;
        const int k = int(std::min<uint64_t>(uint64_t(n), toEnd));
        // Inaudible voices skip mixing but still advance and fire events, so their timing matches
        // audible ones.
        if (audible) {
            if (bits_ == 16) {
                if (channels_ == 2)
                    MixRun<16, 2>(acc, k, d, frames_, pos_, step_, loop_, gainL_, gainR_);
                else
                    MixRun<16, 1>(acc, k, d, frames_, pos_, step_, loop_, gainL_, gainR_);
            } else {
                if (channels_ == 2)
                    MixRun<8, 2>(acc, k, d, frames_, pos_, step_, loop_, gainL_, gainR_);
                else
                    MixRun<8, 1>(acc, k, d, frames_, pos_, step_, loop_, gainL_, gainR_);
            }
        }
        const uint64_t next = pos_ + uint64_t(k) * step_;
        const bool wrapped = next >= end;
        // Events of the frames started in this run: [fireFrom_, upTo).
        const uint32_t upTo = wrapped ? frames_ : uint32_t(next >> 32);
        if (events_ && upTo > fireFrom_) {
            for (const TNxNotifyPos& p : notify_) {
                if (p.offset == kNxNotifyStop) continue;
                // Rounds the byte offset up to a frame and caps it at the last frame; offset 6
                // with blockAlign_ 4 gives frame 2.
                const uint32_t f = std::min((p.offset + blockAlign_ - 1) / blockAlign_, frames_ - 1);
                // fireFrom_ advances to upTo after each run, so the half-open range fires each
                // event once per pass.
                if (f >= fireFrom_ && f < upTo) {
                    events_->Signal(p.index);
                    mixer_->NoteSignalled(events_.get());
                }
            }
        }
        acc += 2 * k;
        n -= k;
        // A loop carries the overshoot past the end. A one-shot rewinds to frame 0 and stops,
        // firing stop events, and the while loop then ends, leaving the rest of acc untouched.
        if (wrapped) {
            if (loop_) {
                pos_ = next - end;
                fireFrom_ = 0;
            } else {
                pos_ = 0;
                fireFrom_ = 0;
                StopLocked(true);
            }
        } else {
            pos_ = next;
            fireFrom_ = upTo;
        }
    }
}
