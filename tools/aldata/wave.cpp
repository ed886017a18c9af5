// The music track of the sample data set: a short, loopable chord
// progression (C, A minor, F, G) with a soft pad, a bass note and a bell
// arpeggio, written as a canonical 44-byte-header PCM WAVE.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstring>

#include "tools/aldata/data_set.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kBits = 16;
constexpr double kChordSeconds = 1.5;

double Midi(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

struct TVoice {
    double freq, start, length, gain, pan;  // pan -1 left .. 1 right
    double decay;                           // per second
    bool bell;
};

void Put16(std::vector<uint8_t>& out, size_t at, int v) {
    out[at] = uint8_t(v & 0xFF);
    out[at + 1] = uint8_t((v >> 8) & 0xFF);
}

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> MakeTrack01() {
    // Chords as MIDI notes: root (bass), then three pad notes.
    const int chords[4][4] = {{48, 60, 64, 67}, {45, 57, 60, 64}, {41, 57, 60, 65}, {43, 55, 59, 62}};
    std::vector<TVoice> voices;
    for (int c = 0; c < 4; ++c) {
        const double t0 = c * kChordSeconds;
        voices.push_back({Midi(chords[c][0]), t0, kChordSeconds, 0.22, 0.0, 1.2, false});
        for (int i = 1; i < 4; ++i)
            voices.push_back({Midi(chords[c][i]), t0, kChordSeconds, 0.09, (i - 2) * 0.5, 0.9, false});
        // Bell arpeggio an octave up, six notes per chord.
        for (int k = 0; k < 6; ++k) {
            const int note = chords[c][1 + (k % 3)] + 12 + (k >= 3 ? 12 * (k == 4) : 0);
            // Notes end with the track, so the loop point is silent.
            const double start = t0 + k * kChordSeconds / 6;
            const double length = std::min(0.8, 4 * kChordSeconds - start);
            voices.push_back({Midi(note), start, length, 0.07, (k % 2) ? 0.6 : -0.6, 5.0, true});
        }
    }

    const int frames = int(kRate * kChordSeconds * 4);
    const uint32_t dataBytes = uint32_t(frames) * kChannels * (kBits / 8);
    std::vector<uint8_t> out(44 + dataBytes, 0);
    std::memcpy(&out[0], "RIFF", 4);
    Put32(out, 4, 36 + dataBytes);
    std::memcpy(&out[8], "WAVE", 4);
    std::memcpy(&out[12], "fmt ", 4);
    Put32(out, 16, 16);
    Put16(out, 20, 1);  // PCM
    Put16(out, 22, kChannels);
    Put32(out, 24, kRate);
    Put32(out, 28, kRate * kChannels * kBits / 8);
    Put16(out, 32, kChannels * kBits / 8);
    Put16(out, 34, kBits);
    std::memcpy(&out[36], "data", 4);
    Put32(out, 40, dataBytes);

    const double twoPi = 2 * std::numbers::pi;
    for (int n = 0; n < frames; ++n) {
        const double t = double(n) / kRate;
        double l = 0, r = 0;
        for (const TVoice& v : voices) {
            const double dt = t - v.start;
            if (dt < 0 || dt >= v.length) continue;
            // Short attack, exponential decay, and a release over the last
            // 60 ms so every note ends at zero (no clicks, clean loop).
            double env = std::min(1.0, dt / (v.bell ? 0.004 : 0.04)) * std::exp(-v.decay * dt);
            env *= std::min(1.0, (v.length - dt) / 0.06);
            const double ph = twoPi * v.freq * dt;
            const double s = v.bell ? std::sin(ph) + 0.25 * std::sin(2 * ph) * std::exp(-8 * dt)
                                    : std::sin(ph) + 0.3 * std::sin(2 * ph) + 0.1 * std::sin(3 * ph);
            const double a = v.gain * env * s;
            l += a * (1 - v.pan) / 2;
            r += a * (1 + v.pan) / 2;
        }
        auto sample = [](double x) { return int(std::lround(std::clamp(x, -1.0, 1.0) * 32767)); };
        Put16(out, 44 + size_t(n) * 4, sample(l));
        Put16(out, 44 + size_t(n) * 4 + 2, sample(r));
    }
    return out;
}
