// A small additive synthesiser for the data set's sounds: notes with an
// attack, a decay and a release, a few timbres, mixed into a float buffer
// and written out as 16-bit PCM. Looping sounds wrap note tails around to
// the start, so the end flows into the beginning without a click. Integer
// seeds and fixed-order arithmetic keep the output the same on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum TTimbre {
    tbBell,     // inharmonic partials, quick attack, long decay
    tbPluck,    // marimba-like: bright start, fast decay
    tbPad,      // soft attack, harmonics, sustained
    tbBass,     // sine with a little second harmonic
    tbVoiceA,   // sung "a": harmonics shaped by two formants, vibrato
    tbVoiceO,   // sung "o"
    tbDrop,     // water drop: a sine gliding down
};

struct TNote {
    double Start;   // seconds
    double Length;  // seconds, release included
    int Midi;       // 69 = A4
    double Gain;    // 0..1
    double Pan;     // -1 left .. 1 right
    TTimbre Timbre;
};

class TSynth {
public:
    // With blockFrames the length is rounded up to whole blocks of that many
    // frames: a looping sound stored in a block format then ends exactly at
    // a block's end, with no padding before the loop point.
    TSynth(uint32_t rate, int channels, double seconds, bool loop, size_t blockFrames = 0);
    void Add(const TNote& n);
    void AddAll(const std::vector<TNote>& notes) {
        for (const TNote& n : notes) Add(n);
    }
    // A burst of low-passed noise (brightness 0..1: 0 a rumble, 1 a hiss)
    // with an attack and an exponential decay (per second): footsteps,
    // claps, paper, thunder. The seed picks the noise.
    void AddNoise(uint32_t seed, double start, double length, double gain, double brightness, double attack,
                  double decay, double pan = 0);
    // Soft rain: low-passed noise (brightness 0..1) plus scattered drops.
    void AddRain(uint32_t seed, double level, double brightness, int dropsPerSecond);
    // Turns a looping sound round so that it starts (and ends) where it is
    // quietest. ADPCM decoders start from silence at every loop, so a loop
    // point near zero does not click.
    void RotateToQuietPoint();
    // Interleaved 16-bit samples; levels above 0.9 are softly limited.
    std::vector<int16_t> Samples() const;
    uint32_t Rate() const { return rate_; }
    int Channels() const { return channels_; }
    size_t Frames() const { return frames_; }

private:
    void Put(size_t frame, double left, double right);
    uint32_t rate_;
    int channels_;
    size_t frames_;
    bool loop_;
    std::vector<double> buf_;
};

// 16-bit PCM WAVE file with the canonical 44-byte header.
std::vector<uint8_t> PcmWaveFile(const std::vector<int16_t>& samples, int channels, uint32_t rate);
