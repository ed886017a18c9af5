// Small sound files made in memory for the decoder tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "engine/devices/acm.h"
#include "engine/util/stream.h"

namespace audio_test {

// Little-endian, as WAVE and the ADP header fields are written.
inline void Add16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Add32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// The size field excludes the pad byte added after an odd body, so a 3-byte body takes 8 + 3 + 1 =
// 12 bytes.
inline void AddChunk(std::vector<uint8_t>& b, const char* id, const std::vector<uint8_t>& body) {
    b.insert(b.end(), id, id + 4);
    Add32(b, uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1) b.push_back(0);
}
// A 16-byte PCM format chunk body.
inline std::vector<uint8_t> PcmFmt(uint16_t channels, uint32_t rate, uint16_t bits) {
    std::vector<uint8_t> f;
    Add16(f, 1);
    Add16(f, channels);
    Add32(f, rate);
    // Byte rate and block align come from bits / 8; for example 2 channels, 16 bits and 44100 Hz
    // give 176400 and 4.
    Add32(f, rate * channels * (bits / 8));
    Add16(f, uint16_t(channels * (bits / 8)));
    Add16(f, bits);
    return f;
}
// "RIFF" + size + "WAVE" + the given chunk bytes.
inline std::vector<uint8_t> Riff(const std::vector<uint8_t>& chunks) {
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F'};
    // The RIFF size counts the "WAVE" tag plus all chunk bytes, but not the first 8 bytes.
    Add32(b, uint32_t(chunks.size() + 4));
    b.insert(b.end(), {'W', 'A', 'V', 'E'});
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}
// The data chunk's size field lands at bytes 40 to 43 (12 RIFF + 24 fmt + 4 id), where tests
// overwrite it.
inline std::vector<uint8_t> PcmWave(uint16_t channels, uint32_t rate, uint16_t bits, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> c;
    AddChunk(c, "fmt ", PcmFmt(channels, rate, bits));
    AddChunk(c, "data", data);
    return Riff(c);
}
inline std::vector<uint8_t> Bytes16(const std::vector<int16_t>& s) {
    std::vector<uint8_t> b(s.size() * 2);
    // Copies in host byte order, which matches the little-endian file layout only on little-endian
    // hosts.
    std::memcpy(b.data(), s.data(), b.size());
    return b;
}
inline std::vector<int16_t> Samples16(const std::vector<uint8_t>& b) {
    // An odd trailing byte is dropped.
    std::vector<int16_t> s(b.size() / 2);
    std::memcpy(s.data(), b.data(), s.size() * 2);
    return s;
}

// A soft chord (three sines) with a fade in and out, interleaved.
inline std::vector<int16_t> Chord(size_t frames, int channels, uint32_t rate, double level = 0.3) {
    std::vector<int16_t> s(frames * channels);
    const double f[3] = {261.63, 329.63, 392.0};
    for (size_t n = 0; n < frames; ++n) {
        const double t = double(n) / rate;
        // Linear 10 ms ramps at both ends. Each sine is divided by 3, so the peak stays within
        // level; channels after the first are scaled by 0.8.
        const double env = std::min({1.0, t / 0.01, double(frames - n) / rate / 0.01});
        double v = 0;
        for (double fr : f) v += std::sin(2 * std::numbers::pi * fr * t) / 3;
        for (int c = 0; c < channels; ++c)
            s[n * channels + c] = int16_t(std::lround(v * env * level * 32767 * (c ? 0.8 : 1.0)));
    }
    return s;
}

// Everything the decoder gives, asked for `piece` bytes at a time.
inline std::vector<uint8_t> DecodeAll(TNxAcm& acm, uint32_t piece = 4096, bool* ok = nullptr) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> buf(piece);
    bool good = true;
    // The guard caps the loop at a million calls, so a decoder that never finishes cannot hang the
    // test.
    for (int guard = 0; !acm.IsFinish() && guard < 1000000; ++guard) {
        if (!acm.Convert(buf.data(), piece)) {
            good = false;
            break;
        }
        out.insert(out.end(), buf.begin(), buf.begin() + acm.GetLastSize());
        // Zero bytes without finishing would loop forever, so it counts as a failure.
        if (acm.GetLastSize() == 0 && !acm.IsFinish()) {
            good = false;  // no progress without finishing
            break;
        }
    }
    if (ok) *ok = good;
    return out;
}

// Root-mean-square difference of two sample runs over their common length,
// relative to full scale.
inline double RmsError(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t skip = 0) {
    const size_t n = std::min(a.size(), b.size());
    double sum = 0;
    size_t count = 0;
    for (size_t i = skip; i < n; ++i, ++count) sum += double(a[i] - b[i]) * (a[i] - b[i]);
    // With no samples compared the error is 1.0, full scale, so an empty decode never passes a
    // tolerance.
    return count ? std::sqrt(sum / count) / 32768.0 : 1.0;
}
inline double Rms(const std::vector<int16_t>& a) {
    double sum = 0;
    for (int16_t v : a) sum += double(v) * v;
    // Empty input gives 0, avoiding a division by zero.
    return a.empty() ? 0 : std::sqrt(sum / a.size()) / 32768.0;
}

}  // namespace audio_test
