// Shared pieces of the sound tests: WAVE and ".adp" files made in memory, a device on
// the null output recording to a temporary WAVE file, and reading it back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/devices/adp.h"
#include "engine/devices/dsound.h"
#include "engine/util/stream.h"
#include "platform/null/null_audio_out.h"

namespace soundtest {

// The sample value of frame i in the test sounds: never 0, different for
// every frame of a second, and the right channel the negative of the left.
inline int16_t Mark(uint32_t i) { return int16_t(1 + int(i % 30011)); }

inline void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
inline void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

// A RIFF WAVE with the given PCM bytes.
inline std::vector<uint8_t> Wave(uint16_t channels, uint32_t rate, uint16_t bits, const std::vector<uint8_t>& pcm) {
    std::vector<uint8_t> w;
    w.insert(w.end(), {'R', 'I', 'F', 'F'});
    Put32(w, uint32_t(36 + pcm.size()));
    w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(w, 16);
    Put16(w, 1);
    Put16(w, channels);
    Put32(w, rate);
    Put32(w, rate * channels * bits / 8);
    Put16(w, uint16_t(channels * bits / 8));
    Put16(w, bits);
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    Put32(w, uint32_t(pcm.size()));
    w.insert(w.end(), pcm.begin(), pcm.end());
    return w;
}

// frames of 44100 Hz 16-bit stereo marked data.
inline std::vector<uint8_t> MarkedPcm(uint32_t frames, int16_t scale = 1) {
    std::vector<uint8_t> pcm;
    pcm.reserve(size_t(frames) * 4);
    for (uint32_t i = 0; i < frames; ++i) {
        const int16_t l = int16_t(Mark(i) * scale);
        Put16(pcm, uint16_t(l));
        Put16(pcm, uint16_t(int16_t(-l)));
    }
    return pcm;
}

inline std::vector<uint8_t> MarkedWave(uint32_t frames) { return Wave(2, 44100, 16, MarkedPcm(frames)); }

// A constant level, 16-bit stereo at 44100 Hz.
inline std::vector<uint8_t> LevelWave(int16_t level, uint32_t frames) {
    std::vector<uint8_t> pcm;
    for (uint32_t i = 0; i < frames; ++i) {
        Put16(pcm, uint16_t(level));
        Put16(pcm, uint16_t(level));
    }
    return Wave(2, 44100, 16, pcm);
}

// The smallest well-formed ".adp" sound: four mono samples of silence.
inline std::string TinyAdp() {
    TAdpHeader h;
    h.Samples = 4;
    h.Rate = 44100;
    h.Channels = 1;
    uint8_t head[kAdpHeaderSize];
    NxWriteAdpHeader(h, head);
    return std::string(reinterpret_cast<char*>(head), sizeof head) + std::string(2, '\0');
}

// The 16-bit stereo samples of a WAVE file written by the outputs.
inline std::vector<int16_t> ReadWaveSamples(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (bytes.size() < 44) return {};
    uint32_t size;
    std::memcpy(&size, bytes.data() + 40, 4);
    if (bytes.size() < 44 + size_t(size)) return {};
    std::vector<int16_t> s(size / 2);
    std::memcpy(s.data(), bytes.data() + 44, s.size() * 2);
    return s;
}

inline std::string TempPath(const std::string& name) {
    const auto dir = std::filesystem::path(AL_BINARY_DIR) / "test_sound_out";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// A device on the null output, recording everything sent to it.
class DeviceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        record_ = TempPath(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".wav");
        device_ = std::make_unique<TDSound>(&window_, [this] {
            auto out = NewNullAudioOut();
            out->SetRecordFile(record_);
            return out;
        });
        ConfigureDevice(*device_);
        ASSERT_TRUE(device_->SetEnabled(true));
    }
    void TearDown() override { device_.reset(); }
    virtual void ConfigureDevice(TDSound&) {}

    void Ticks(int n) {
        for (int i = 0; i < n; ++i) device_->ClockTick();
    }
    // Disables the device (closing the recording) and returns the samples.
    std::vector<int16_t> Recorded() {
        device_->SetEnabled(false);
        return ReadWaveSamples(record_);
    }

    int window_ = 0;
    std::string record_;
    std::unique_ptr<TDSound> device_;
};

}  // namespace soundtest
