/*
 * Connects a performance to the sound device and the window. OpenSong opens the music stream,
 * whose play position is the song clock, and makes the key and effect sound buffers. With memory
 * saving they are made through a key sound cache, otherwise all at once. ReadInput drains the
 * window's buffered key events each frame, and the other host calls pass on to the device or to
 * optional hooks. CloseSong frees everything and runs both at the start of OpenSong and in the
 * destructor.
 */
#include "performance/play_devices.h"

#include <algorithm>

#include "engine/devices/dsound.h"
#include "engine/util/stream.h"
#include "platform/window.h"

namespace {

constexpr uint16_t kEscScan = 0x01;
constexpr size_t kKeyBufferEvents = 128;

// Percent to hundredths of a decibel, the law of the main window's channels.
int32_t Attenuation(int percent) {
    if (percent <= 0) return -10000;
    if (percent >= 100) return 0;
    // Between the ends the scale is linear: 50 percent gives 40*50-4000 = -2000 (-20 dB), and 1
    // percent gives -3960; 0 or less is -10000, the device's lowest volume.
    return 40 * percent - 4000;
}

}  // namespace

uint32_t KeyAge(int64_t nowUs, int64_t eventUs) {
    // 88,200 clock units a second, to the nearest unit; an event stamped in
    // the future (another clock's rounding) is now, one over a minute old
    // counts a minute.
    const int64_t us = std::clamp<int64_t>(nowUs - eventUs, 0, 60000000);
    // 441/5000 equals 88200 units per 1,000,000 us, and adding 2500 rounds to nearest: 1000 us
    // gives (441000+2500)/5000 = 88, and the one-minute cap gives 5,292,000, which fits in uint32.
    return static_cast<uint32_t>((us * 441 + 2500) / 5000);
}

TDevicePlayHost::TDevicePlayHost(TDSound* device, TWindow* window, TPlayDeviceHooks hooks)
    : device_(device), window_(window), hooks_(std::move(hooks)) {
    if (window_) {
        // Buffering key events keeps presses made between frames, with their times; the flush
        // drops anything pressed before the host existed.
        window_->SetKeyBuffer(kKeyBufferEvents);
        window_->FlushKeyEvents();
    }
}

TDevicePlayHost::~TDevicePlayHost() {
    CloseSong();
    if (window_) window_->SetKeyBuffer(0);
}

TDSoundBuffer* TDevicePlayHost::MakeBuffer(const TKeySound& k) {
    TMemoryStream s(k.bytes);
    TDSoundBuffer* b = k.adpcm ? device_->CreateBufferFromAdp(&s, false, false, true)
                               : device_->CreateBufferFromWave(&s, false, false, true);
    // Every key and effect buffer takes keyVolume_, so OpenSong sets it before it makes any
    // buffer.
    if (b) b->SetVolume(keyVolume_);
    return b;
}

bool TDevicePlayHost::OpenSong(const TSongData& song, int mainVolume, int keyboardVolume, std::string& error,
                               bool memorySave) {
    // Closing first lets OpenSong run again without keeping the previous song's buffers.
    CloseSong();
    // The music's play position is the song clock: without a sound device
    // there is no stream, and no performance.
    if (!device_ || !device_->Enabled()) {
        error = "no sound device to play the music";
        return false;
    }
    musicFile_ = TFileStream::Open(song.musicPath, fmOpenRead);
    if (!musicFile_) {
        error = song.musicPath + ": cannot be opened";
        return false;
    }
    music_ = song.musicAdpcm ? device_->CreateStreamFromAdp(musicFile_.get(), false, false)
                             : device_->CreateStreamFromWave(musicFile_.get(), false, false);
    if (!music_) {
        // On failure the file is dropped as well, so a failed open leaves nothing open.
        musicFile_.reset();
        error = song.musicPath + ": not a playable sound";
        return false;
    }
    music_->SetVolume(Attenuation(mainVolume));
    keyVolume_ = Attenuation(keyboardVolume);
    if (memorySave) {
        // With memory saving the encoded sounds are kept, and the cache decides which ones are
        // decoded: make builds a slot's buffer from a sound index, free stops and deletes it, and
        // play starts it.
        encoded_ = song.keys;
        TKeySoundCache::TCallbacks cb;
        cb.make = [this](int slot, int sound) {
            if (size_t(sound) >= encoded_.size()) return false;
            cacheBuffers_[slot] = MakeBuffer(encoded_[sound]);
            return cacheBuffers_[slot] != nullptr;
        };
        cb.free = [this](int slot) {
            if (TDSoundBuffer*& b = cacheBuffers_[slot]) {
                b->Stop();
                delete b;
                b = nullptr;
            }
        };
        cb.play = [this](int slot) {
            if (cacheBuffers_[slot]) cacheBuffers_[slot]->Play(false);
        };
        cache_ = std::make_unique<TKeySoundCache>(std::move(cb));
    } else {
        // Every key sound is decoded now; one that fails stays null in keys_ and PlayKeySound
        // skips it.
        for (const TKeySound& k : song.keys) keys_.push_back(MakeBuffer(k));
    }
    // Only effect slots with bytes get a buffer; RunCommand's WAVE checks the same eight slots.
    for (int i = 0; i < 8; ++i)
        if (!song.effects[i].bytes.empty()) effects_[i] = MakeBuffer(song.effects[i]);
    return true;
}

void TDevicePlayHost::CloseSong() {
    for (TDSoundBuffer*& b : keys_) {
        if (b) {
            b->Stop();
            delete b;
        }
    }
    keys_.clear();
    cache_.reset();
    for (TDSoundBuffer*& b : cacheBuffers_) {
        if (b) {
            b->Stop();
            delete b;
            b = nullptr;
        }
    }
    encoded_.clear();
    for (TDSoundBuffer*& b : effects_) {
        if (b) {
            b->Stop();
            delete b;
            b = nullptr;
        }
    }
    if (music_) {
        music_->Stop();
        delete music_;  // before the file it reads
        music_ = nullptr;
    }
    musicFile_.reset();
}

TFrameInput TDevicePlayHost::ReadInput() {
    TFrameInput in;
    if (!window_) return in;
    TKeyEvent ev[32];
    const int64_t nowUs = window_->InputClockUs();
    // Reads up to 32 events at a time until a short read shows the buffer is empty. Only key-downs
    // with scan codes 1..255 count, and each one's age is measured from the single clock reading
    // taken before the loop.
    for (;;) {
        const size_t n = window_->ReadKeyEvents(ev, 32);
        for (size_t i = 0; i < n; ++i)
            if (ev[i].down && ev[i].scan != 0 && ev[i].scan <= 0xFF) {
                in.keyDowns.push_back(uint8_t(ev[i].scan));
                in.keyAges.push_back(KeyAge(nowUs, ev[i].timeUs));
            }
        if (n < 32) break;
    }
    in.escDown = window_->KeyIsDown(kEscScan);
    in.controller = window_->ReadController(in.buttons);
    return in;
}

void TDevicePlayHost::StartMusic() {
    if (music_) music_->Play(false);
}

void TDevicePlayHost::StopMusic() {
    if (music_) music_->Stop();
}

bool TDevicePlayHost::MusicPlaying() { return music_ && music_->IsPlay(); }

uint32_t TDevicePlayHost::MusicBytePosition() { return music_ ? music_->GetPosition() : 0; }

int32_t TDevicePlayHost::Millis() { return hooks_.millis ? hooks_.millis() : 0; }

void TDevicePlayHost::ResetMillis() {
    if (hooks_.resetMillis) hooks_.resetMillis();
}

void TDevicePlayHost::PlayKeySound(int sound) {
    if (sound < 0) return;
    ++keySounds_;  // counted also when the device has no buffer for it
    // With the cache, the sound is played through it; otherwise the index picks the buffer
    // directly, and an out-of-range or undecoded sound stays silent.
    if (cache_)
        cache_->Play(sound);
    else if (size_t(sound) < keys_.size() && keys_[sound])
        keys_[sound]->Play(false);
}

void TDevicePlayHost::PlaySystemSound(const std::string& name) {
    if (hooks_.systemSound) hooks_.systemSound(name);
}

bool TDevicePlayHost::SystemSoundPlaying() { return hooks_.systemSoundPlaying && hooks_.systemSoundPlaying(); }

void TDevicePlayHost::DiscardInput() {
    if (!window_) return;
    window_->FlushKeyEvents();
    uint32_t taps;
    window_->ReadController(taps);  // forgets the buttons pressed and released so far
}

void TDevicePlayHost::RunCommand(const int32_t* record) {
    // Records are {words, time, opcode, arguments...}; the stage commands
    // belong to the screen, WAVE plays an effect sound slot from its start.
    if (record[2] != aoWave || record[0] < 4) return;
    const int32_t slot = record[3];
    // A slot outside 0..7, or one without a buffer, plays nothing.
    if (slot >= 0 && slot < 8 && effects_[slot]) effects_[slot]->Play(false);
}

void TDevicePlayHost::Judged(const TJudgement& j) {
    if (hooks_.judged) hooks_.judged(j);
}

void TDevicePlayHost::PlayStepBegins(uint32_t clock, int32_t ms, int frames, const TFrameInput& input) {
    if (hooks_.playStep) hooks_.playStep(clock, ms, frames, input);
}
