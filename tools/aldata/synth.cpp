/*
 * Mixes generated sound into a stereo buffer of doubles, then turns it into interleaved 16-bit
 * samples and a WAVE file. Every generator adds into the buffer through Put. When looping, Put
 * wraps writes past the end to the start; otherwise it drops them. Add builds one note from a
 * timbre's envelope and waveform. AddNoise and AddRain pass a seeded integer generator through two
 * low-pass stages, and AddRain also scatters drop notes through Add. RotateToQuietPoint moves the
 * whole buffer, so anything added after it lands relative to the new start.
 */
#include "tools/aldata/synth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// Each semitone multiplies the frequency by 2^(1/12), so Hz(69) is 440, Hz(81) is 880 and Hz(60)
// is about 261.6.
double Hz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

struct TShape {
    double attack, decay, release;
};

TShape ShapeOf(TTimbre t) {
    switch (t) {
    case tbBell: return {0.003, 2.2, 0.08};
    case tbPluck: return {0.002, 7.0, 0.03};
    case tbPad: return {0.12, 0.4, 0.25};
    case tbBass: return {0.01, 1.0, 0.08};
    case tbVoiceA:
    case tbVoiceO: return {0.06, 0.2, 0.12};
    case tbDrop: return {0.001, 25.0, 0.01};
    }
    return {0.01, 1.0, 0.05};
}

// Gain of a harmonic at frequency f for a vowel with formants f1 and f2.
double Formant(double f, double f1, double f2) {
    // Each peak is 1 at its centre c and 0.5 at distance w from it. A harmonic on f1 gets at least
    // 1.15, and one far from both formants falls towards the 0.15 floor.
    auto peak = [](double x, double c, double w) { return 1.0 / (1.0 + ((x - c) / w) * ((x - c) / w)); };
    return 0.15 + peak(f, f1, 140) + 0.6 * peak(f, f2, 220);
}

}  // namespace

TSynth::TSynth(uint32_t rate, int channels, double seconds, bool loop, size_t blockFrames)
    : rate_(rate), channels_(channels), frames_(size_t(std::lround(seconds * rate))), loop_(loop) {
    // Rounds the frame count up to a multiple of blockFrames: 1 s at 44100 Hz with 1024-frame
    // blocks gives 44 blocks, 45056 frames.
    if (blockFrames) frames_ = (frames_ + blockFrames - 1) / blockFrames * blockFrames;
    buf_.assign(frames_ * 2, 0.0);
}

void TSynth::Put(size_t frame, double left, double right) {
    if (frame >= frames_) {
        if (!loop_) return;
        // Modulo wrapping means a tail of any length keeps adding onto the start of a loop.
        frame %= frames_;
    }
    buf_[2 * frame] += left;
    buf_[2 * frame + 1] += right;
}

void TSynth::Add(const TNote& n) {
    const TShape s = ShapeOf(n.Timbre);
    const double f = Hz(n.Midi);
    const size_t first = size_t(std::lround(n.Start * rate_));
    const size_t count = size_t(std::lround(n.Length * rate_));
    // Linear pan: Pan 0 gives each side half the gain, Pan -1 puts it all left, and Pan 0.5 splits
    // it 0.25 and 0.75.
    const double gl = n.Gain * (1 - n.Pan) / 2, gr = n.Gain * (1 + n.Pan) / 2;
    // Harmonic gains of the vowels, fixed per note.
    double vowel[12] = {};
    if (n.Timbre == tbVoiceA || n.Timbre == tbVoiceO) {
        const double f1 = n.Timbre == tbVoiceA ? 750 : 450, f2 = n.Timbre == tbVoiceA ? 1150 : 800;
        double sum = 0;
        // Each harmonic's formant gain is divided by its number, so higher harmonics roll off. All
        // twelve are then scaled to sum to 1, which keeps the vowel's level independent of pitch.
        for (int h = 0; h < 12; ++h) sum += vowel[h] = Formant(f * (h + 1), f1, f2) / (h + 1);
        for (double& v : vowel) v /= sum;
    }
    for (size_t i = 0; i < count; ++i) {
        const double t = double(i) / rate_;
        const double left = n.Length - t;
        // Linear attack ramp, times exponential decay, times a linear release over the last
        // s.release seconds. Because count is rounded, the last frame can fall at or past Length;
        // there the release term is zero or negative and the frame is skipped.
        double env = std::min(1.0, t / s.attack) * std::exp(-s.decay * t) * std::min(1.0, left / s.release);
        if (env <= 0) continue;
        double v = 0;
        const double ph = kTwoPi * f * t;
        switch (n.Timbre) {
        case tbBell:
            v = std::sin(ph) + 0.45 * std::sin(2.76 * ph) * std::exp(-4 * t) +
                0.2 * std::sin(5.4 * ph) * std::exp(-9 * t);
            break;
        case tbPluck: v = std::sin(ph) + 0.3 * std::sin(4 * ph) * std::exp(-30 * t); break;
        case tbPad: v = std::sin(ph) + 0.3 * std::sin(2 * ph) + 0.12 * std::sin(3 * ph + 0.5 * std::sin(1.3 * t)); break;
        case tbBass: v = std::sin(ph) + 0.2 * std::sin(2 * ph); break;
        case tbVoiceA:
        case tbVoiceO: {
            // Vibrato growing in after the attack.
            const double vib = 1 + 0.006 * std::min(1.0, t / 0.3) * std::sin(kTwoPi * 5.5 * t);
            const double p = kTwoPi * f * t * vib;
            for (int h = 0; h < 12; ++h) v += vowel[h] * std::sin((h + 1) * p);
            v *= 2.2;
            break;
        }
        case tbDrop: {
            // Pitch falls by an octave over about 40 ms.
            const double glide = f * (0.5 + 0.5 * std::exp(-t / 0.04));
            v = std::sin(kTwoPi * glide * t);
            break;
        }
        }
        Put(first + i, v * env * gl, v * env * gr);
    }
}

void TSynth::AddNoise(uint32_t seed, double start, double length, double gain, double brightness, double attack,
                      double decay, double pan) {
    uint32_t x = seed * 2654435761u + 977u;
    auto next = [&x] {
        // One linear congruential step modulo 2^32. The top 24 bits of the state become a value in
        // [-1, 1).
        x = x * 1664525u + 1013904223u;
        return double(x >> 8) / double(1u << 24) * 2 - 1;
    };
    // The smoothing factor sets the cutoff: brightness 0 gives a=0.01 and brightness 1 gives 0.61.
    // A smaller a leaves a quieter signal, which norm = 2/sqrt(a) scales back up.
    const double a = 0.01 + 0.6 * brightness, norm = 2.0 / std::sqrt(a);
    const double gl = gain * (1 - pan) / 2, gr = gain * (1 + pan) / 2;
    const size_t first = size_t(std::lround(start * rate_)), count = size_t(std::lround(length * rate_));
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < count; ++i) {
        const double t = double(i) / rate_;
        s1 += a * (next() - s1);
        s2 += a * (s1 - s2);
        const double env =
            std::min(1.0, t / std::max(attack, 1e-4)) * std::exp(-decay * t) * std::min(1.0, (length - t) / 0.01);
        const double v = s2 * norm * env;
        Put(first + i, v * gl, v * gr);
    }
}

void TSynth::AddRain(uint32_t seed, double level, double brightness, int dropsPerSecond) {
    uint32_t x = seed * 2654435761u + 12345u;
    auto next = [&x] {
        x = x * 1664525u + 1013904223u;
        return double(x >> 8) / double(1u << 24) * 2 - 1;
    };
    // Two low-pass stages; the noise is rendered past the end and the
    // overhang folded back over the start with a cross-fade, so it loops.
    const double a = 0.02 + 0.5 * brightness;
    const size_t fade = std::min<size_t>(rate_ / 2, frames_ / 4);
    std::vector<double> noise(frames_ + fade);
    double s1 = 0, s2 = 0;
    // Running the filter before recording keeps the output from starting with the filter's rise
    // from zero.
    for (size_t i = 0; i < 2000; ++i) {  // settle the filter
        s1 += a * (next() - s1);
        s2 += a * (s1 - s2);
    }
    for (double& v : noise) {
        s1 += a * (next() - s1);
        s2 += a * (s1 - s2);
        v = s2 * level * (2.0 / std::sqrt(a));
    }
    for (size_t i = 0; i < fade; ++i) {
        const double w = double(i) / fade;
        // At i=0 the start takes the overhang sample noise[frames_], which directly follows
        // noise[frames_-1], so the wrap has no jump. By the end of the fade the weight has moved
        // fully to the start's own noise. The sine and cosine weights keep the power even across
        // the fade.
        noise[i] = noise[i] * std::sin(w * std::numbers::pi / 2) + noise[frames_ + i] * std::cos(w * std::numbers::pi / 2);
    }
    for (size_t i = 0; i < frames_; ++i) Put(i, noise[i], noise[i]);
    const int drops = int(dropsPerSecond * double(frames_) / rate_);
    for (int d = 0; d < drops; ++d) {
        const double start = (next() + 1) / 2 * double(frames_) / rate_;
        // Gives pitches 84 to 95, since (next()+1)*6 lies in [0, 12). Each drop is 0.12 s long, at
        // 0.4 to 0.8 times level, panned within ±0.3.
        const int midi = 84 + int((next() + 1) * 6);
        Add({start, 0.12, midi, level * 0.8 * (0.5 + 0.25 * (next() + 1)), next() * 0.3, tbDrop});
    }
}

void TSynth::RotateToQuietPoint() {
    if (frames_ < 2) return;
    size_t best = 0;
    double bestCost = 1e300;
    for (size_t i = 0; i < frames_; ++i) {
        // The predecessor wraps, so frame 0 is compared with the last frame: the pair that meets
        // at the loop point.
        const size_t p = (i + frames_ - 1) % frames_;
        // Cost is the candidate's level plus the jump from its predecessor, over both channels.
        // The strict < keeps the earliest frame on a tie.
        const double cost = std::abs(buf_[2 * i]) + std::abs(buf_[2 * i + 1]) + std::abs(buf_[2 * i] - buf_[2 * p]) +
                            std::abs(buf_[2 * i + 1] - buf_[2 * p + 1]);
        if (cost < bestCost) {
            bestCost = cost;
            best = i;
        }
    }
    std::rotate(buf_.begin(), buf_.begin() + std::ptrdiff_t(2 * best), buf_.end());
}

std::vector<int16_t> TSynth::Samples() const {
    std::vector<int16_t> out(frames_ * channels_);
    auto limit = [](double v) {
        const double a = std::abs(v);
        // Above 0.9 the level bends towards 1 by tanh instead of clipping hard: 1.0 becomes about
        // 0.976, and 1.2 about 0.9995.
        if (a > 0.9) v = std::copysign(0.9 + 0.1 * std::tanh((a - 0.9) / 0.1), v);
        return int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
    };
    for (size_t i = 0; i < frames_; ++i) {
        if (channels_ == 1) {
            out[i] = limit(buf_[2 * i] + buf_[2 * i + 1]);
        } else {
            out[2 * i] = limit(buf_[2 * i]);
            out[2 * i + 1] = limit(buf_[2 * i + 1]);
        }
    }
    return out;
}

std::vector<uint8_t> PcmWaveFile(const std::vector<int16_t>& samples, int channels, uint32_t rate) {
    const uint32_t data = uint32_t(samples.size() * 2);
    std::vector<uint8_t> out(44 + data);
    auto put16 = [&out](size_t at, uint32_t v) {
        out[at] = uint8_t(v);
        out[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    std::memcpy(&out[0], "RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes: the remaining 36 header bytes plus
    // the data.
    put32(4, 36 + data);
    std::memcpy(&out[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, uint32_t(channels));
    put32(24, rate);
    put32(28, rate * channels * 2);
    put16(32, uint32_t(channels * 2));
    put16(34, 16);
    std::memcpy(&out[36], "data", 4);
    put32(40, data);
    std::memcpy(&out[44], samples.data(), data);
    return out;
}
