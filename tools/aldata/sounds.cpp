// The data set's sounds: menu and system sounds (".adp"), the rain
// ambience pairs, story effects and voices (WAVE, PCM and MS-ADPCM), a
// jingle (MP3) and the music tracks "BGM\\TrackNN.bgm". Every one is
// synthesised from notes (tools/aldata/synth.h).
#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/devices/adp.h"
#include "platform/audio_codec.h"
#include "tools/aldata/data_set.h"
#include "tools/aldata/synth.h"

namespace {

// Note names as MIDI numbers, octave 4 (C4 = 60).
enum : int { C4 = 60, D4 = 62, E4 = 64, F4 = 65, G4 = 67, A4 = 69, B4 = 71, C5 = 72 };

std::vector<uint8_t> Adp(const TSynth& s) {
    const std::vector<int16_t> pcm = s.Samples();
    return NxEncodeAdp(pcm.data(), s.Frames(), s.Channels(), s.Rate());
}
std::vector<uint8_t> Pcm(const TSynth& s) { return PcmWaveFile(s.Samples(), s.Channels(), s.Rate()); }
std::vector<uint8_t> Encoded(const TSynth& s, TNxSoundFileKind kind, double quality = 0.5) {
    const std::vector<int16_t> pcm = s.Samples();
    return NxEncodeSoundFile(pcm.data(), s.Frames(), uint16_t(s.Channels()), s.Rate(), kind, quality);
}

// Frames in one MS-ADPCM block as the encoder lays them out, read from the
// format record (samples per block, at byte 38) of a short trial encoding.
size_t MsAdpcmBlockFrames(uint32_t rate, int channels) {
    const std::vector<int16_t> silence(size_t(channels) * 64, 0);
    const std::vector<uint8_t> trial = NxEncodeSoundFile(silence.data(), 64, uint16_t(channels), rate, sfkWaveMsAdpcm);
    return trial.size() > 40 ? size_t(trial[38] | trial[39] << 8) : 0;
}

// ---- system sounds: short, mono, 22050 Hz ----

TSynth Blip(std::initializer_list<TNote> notes, double seconds) {
    TSynth s(22050, 1, seconds, false);
    for (const TNote& n : notes) s.Add(n);
    return s;
}

struct TNamedSound {
    const char* name;
    std::vector<uint8_t> (*make)();
};

const TNamedSound kSystemSounds[] = {
    {"SysSEClick01.adp", [] { return Adp(Blip({{0, 0.14, E4 + 24, 0.5, 0, tbPluck}}, 0.15)); }},
    {"SysSEClick02.adp", [] { return Adp(Blip({{0, 0.10, G4 + 24, 0.35, 0, tbPluck}}, 0.11)); }},
    {"SysSeClick03.adp",
     [] { return Adp(Blip({{0, 0.10, C5 + 12, 0.4, 0, tbPluck}, {0.05, 0.12, E4 + 24, 0.4, 0, tbPluck}}, 0.18)); }},
    {"SysSEClick04.adp", [] { return Adp(Blip({{0, 0.14, A4 + 12, 0.5, 0, tbPluck}}, 0.15)); }},
    {"SysSEClick05.adp",
     [] { return Adp(Blip({{0, 0.3, C5 + 12, 0.35, 0, tbBell}, {0.07, 0.35, G4 + 24, 0.35, 0, tbBell}}, 0.43)); }},
    {"SysSeClick06.adp",
     [] { return Adp(Blip({{0, 0.15, G4 + 12, 0.45, 0, tbPluck}, {0.08, 0.22, C5, 0.45, 0, tbPluck}}, 0.31)); }},
    {"SysSERain01.adp", [] { return Adp(Blip({{0, 0.12, 91, 0.5, 0, tbDrop}}, 0.13)); }},
    {"SysSERain02.adp", [] { return Adp(Blip({{0, 0.10, 96, 0.3, 0, tbDrop}}, 0.11)); }},
    {"SysSERain03.adp",
     [] { return Adp(Blip({{0, 0.12, 91, 0.4, 0, tbDrop}, {0.07, 0.12, 95, 0.3, 0, tbDrop}}, 0.2)); }},
    {"SysSERain04.adp",
     [] { return Adp(Blip({{0, 0.12, 96, 0.4, 0, tbDrop}, {0.08, 0.14, 88, 0.4, 0, tbDrop}}, 0.23)); }},
    {"SysSEPage.adp",
     [] {
         return Adp(Blip({{0, 0.12, C5, 0.3, 0, tbPluck}, {0.05, 0.12, E4 + 12, 0.3, 0, tbPluck},
                          {0.1, 0.2, G4 + 12, 0.3, 0, tbPluck}},
                         0.31));
     }},
    {"SysSEAttention.adp",
     [] { return Adp(Blip({{0, 0.5, E4 + 24, 0.35, 0, tbBell}, {0.22, 0.7, C5 + 12, 0.35, 0, tbBell}}, 0.93)); }},
};

// ---- rain: ten ambience pairs, one per rain track (stage 0..4 outdoors,
// then the same indoors, darker and softer), 16000 Hz mono, looping ----

std::vector<uint8_t> Rain(int number, bool right) {
    const int stage = (number - 1) % 5;
    const bool indoor = number > 5;
    TSynth s(16000, 1, 2.0, true);
    const double level = (indoor ? 0.05 : 0.08) * (0.6 + 0.2 * stage);
    s.AddRain(uint32_t(number * 2 + (right ? 1 : 0)), level, indoor ? 0.08 : 0.18 + 0.05 * stage,
              indoor ? 2 + stage : 4 + 3 * stage);
    s.RotateToQuietPoint();
    return Adp(s);
}

// ---- music ----

// One chord per bar: bass, pad triad and an arpeggio or melody on top.
struct TBar {
    int root;        // bass note
    int triad[3];    // pad notes
};

void AddChords(TSynth& s, const std::vector<TBar>& bars, double barSeconds, double padGain, double bassGain) {
    for (size_t b = 0; b < bars.size(); ++b) {
        const double t0 = b * barSeconds;
        s.Add({t0, barSeconds * 1.1, bars[b].root, bassGain, 0, tbBass});
        for (int i = 0; i < 3; ++i) s.Add({t0, barSeconds * 1.05, bars[b].triad[i], padGain, (i - 1) * 0.5, tbPad});
    }
}

// Track02: a slow waltz in F (F, D minor, B flat, C), 22050 Hz PCM stereo.
std::vector<uint8_t> MakeTrack02() {
    const double bar = 2.0, beat = bar / 3;
    const std::vector<TBar> bars = {{F4 - 24, {F4, A4, C5}}, {D4 - 24, {D4, F4, A4}},
                                    {F4 - 19, {F4, A4 + 1, D4 + 12}}, {C4 - 12, {E4, G4, C5}}};
    TSynth s(22050, 2, bar * bars.size(), true);
    AddChords(s, bars, bar, 0.05, 0.22);
    // Plucked chords on beats two and three.
    for (size_t b = 0; b < bars.size(); ++b)
        for (int k = 1; k < 3; ++k)
            for (int i = 0; i < 3; ++i) s.Add({b * bar + k * beat, 0.5, bars[b].triad[i] + 12, 0.05, 0.3, tbPluck});
    // Melody on the bell.
    const int melody[] = {C5, A4, F4 + 12, D4 + 12, A4, F4 + 12, F4 + 12, D4 + 12, A4 + 1, E4 + 12, G4 + 12, C5};
    for (int i = 0; i < 12; ++i) s.Add({i * beat, beat * 2.5, melody[i] + 12, 0.12, -0.3, tbBell});
    return Pcm(s);
}

// Track03: a calm melody over A minor, F, C, G on pads, 44100 Hz MS-ADPCM.
std::vector<uint8_t> MakeTrack03() {
    const double bar = 2.4;
    const std::vector<TBar> bars = {{A4 - 36, {A4 - 12, C4, E4}}, {F4 - 24, {F4 - 12, A4 - 12, C4}},
                                    {C4 - 24, {G4 - 12, C4, E4}}, {G4 - 36, {G4 - 12, B4 - 12, D4}}};
    TSynth s(44100, 2, bar * bars.size(), true, MsAdpcmBlockFrames(44100, 2));
    AddChords(s, bars, bar, 0.06, 0.25);
    const struct {
        double beat, len;
        int note;
    } tune[] = {{0, 1, E4 + 12}, {1, 0.5, D4 + 12}, {1.5, 0.5, C5}, {2, 2, A4},  {4, 1, C5},
                {5, 1, A4},      {6, 2, F4},        {8, 1, G4},      {9, 1, C5}, {10, 2, E4 + 12},
                {12, 1, D4 + 12}, {13, 1, B4},      {14, 2, G4}};
    const double beatSeconds = bar / 4;
    for (const auto& n : tune)
        s.Add({n.beat * beatSeconds, n.len * beatSeconds + 0.6, n.note + 12, 0.16, 0.2, tbBell});
    return Encoded(s, sfkWaveMsAdpcm);
}

// Track04: a brisk marimba arpeggio over G, E minor, C, D, 22050 Hz MS-ADPCM.
std::vector<uint8_t> MakeTrack04() {
    const double bar = 1.6;
    const std::vector<TBar> bars = {{G4 - 24, {G4 - 12, B4 - 12, D4}}, {E4 - 24, {E4 - 12, G4 - 12, B4 - 12}},
                                    {C4 - 12, {C4, E4, G4}},           {D4 - 24, {D4, F4 + 1, A4}}};
    TSynth s(22050, 2, bar * bars.size(), true, MsAdpcmBlockFrames(22050, 2));
    AddChords(s, bars, bar, 0.035, 0.2);
    const int pattern[8] = {0, 1, 2, 1, 0, 1, 2, 3};
    for (size_t b = 0; b < bars.size(); ++b)
        for (int k = 0; k < 8; ++k) {
            const int i = pattern[k];
            const int note = i < 3 ? bars[b].triad[i] + 12 : bars[b].triad[0] + 24;
            s.Add({b * bar + k * bar / 8, 0.35, note, 0.13, k % 2 ? 0.4 : -0.4, tbPluck});
        }
    return Encoded(s, sfkWaveMsAdpcm);
}


// Track14: the title theme, an unhurried lantern-lit melody in D over
// D, B minor, G, A and G, D, E minor, A; bell tune, plucked harp figures
// and soft pads, 22050 Hz PCM stereo. The last bar leads back to the first,
// so the loop is seamless.
std::vector<uint8_t> MakeTrack14() {
    const double bar = 2.4, eighth = bar / 8;
    const std::vector<TBar> bars = {{D4 - 24, {D4, F4 + 1, A4}},      {B4 - 36, {D4, F4 + 1, B4}},
                                    {G4 - 36, {D4, G4, B4}},          {A4 - 36, {C4 + 1, E4, A4}},
                                    {G4 - 36, {D4, G4, B4}},          {D4 - 24, {D4, F4 + 1, A4}},
                                    {E4 - 24, {E4, G4, B4}},          {A4 - 36, {C4 + 1, E4, A4}}};
    TSynth s(22050, 2, bar * bars.size(), true);
    AddChords(s, bars, bar, 0.045, 0.2);
    // A harp figure on the off-beats: up through the chord and back.
    const int figure[8] = {0, 1, 2, 3, 2, 1, 2, 1};
    for (size_t b = 0; b < bars.size(); ++b)
        for (int k = 0; k < 8; ++k) {
            const int i = figure[k];
            const int note = i < 3 ? bars[b].triad[i] + 12 : bars[b].triad[0] + 24;
            s.Add({b * bar + k * eighth, 0.6, note, k == 0 ? 0.07 : 0.045, k % 2 ? 0.35 : -0.35, tbPluck});
        }
    // The tune, in eighths: two four-bar phrases, the second answering the first.
    const struct {
        double at, len;
        int note;
    } tune[] = {{0, 3, A4 + 12},   {3, 1, F4 + 13},  {4, 4, D4 + 12},  {8, 2, F4 + 13},  {10, 2, E4 + 12},
                {12, 4, D4 + 12},  {16, 3, B4},      {19, 1, C5 + 1},  {20, 4, D4 + 12}, {24, 2, E4 + 12},
                {26, 2, F4 + 13},  {28, 4, E4 + 12}, {32, 3, D4 + 12}, {35, 1, E4 + 12}, {36, 4, B4},
                {40, 2, A4},       {42, 2, B4},      {44, 4, D4 + 12}, {48, 3, G4 + 12}, {51, 1, F4 + 13},
                {52, 4, E4 + 12},  {56, 2, C5 + 1},  {58, 2, E4 + 12}, {60, 4, A4}};
    for (const auto& n : tune)
        s.Add({n.at * eighth, n.len * eighth + 0.8, n.note + 12, 0.11, -0.15, tbBell});
    return Pcm(s);
}

}  // namespace

std::vector<TDataFile> MakeSystemSounds() {
    std::vector<TDataFile> out;
    for (const TNamedSound& s : kSystemSounds) out.push_back({s.name, s.make()});
    for (int n = 1; n <= kRainTracks; ++n) {
        char left[32], right[32];
        std::snprintf(left, sizeof left, "rain%02dL.adp", n);
        std::snprintf(right, sizeof right, "rain%02dR.adp", n);
        out.push_back({left, Rain(n, false)});
        out.push_back({right, Rain(n, true)});
    }
    out.push_back({"Jingle01.mp3", MakeJingle()});
    return out;
}

std::vector<uint8_t> MakeJingle() {
    TSynth s(44100, 2, 2.6, false);
    const int notes[] = {C5, E4 + 12, G4 + 12, C5 + 12};
    for (int i = 0; i < 4; ++i) s.Add({i * 0.16, 2.4 - i * 0.16, notes[i], 0.16, -0.45 + 0.3 * i, tbBell});
    for (int n : {C4, E4, G4}) s.Add({0.5, 2.1, n, 0.07, 0, tbPad});
    s.Add({0.5, 2.1, C4 - 24, 0.2, 0, tbBass});
    return Encoded(s, sfkMp3, 0.6);
}

std::vector<TDataFile> MakeEffectPackMembers() {
    std::vector<TDataFile> out;
    {
        // alse001: wind chimes struck once, PCM mono.
        TSynth s(22050, 1, 1.6, false);
        const int chime[] = {C5 + 12, E4 + 24, G4 + 24, A4 + 24, D4 + 24};
        for (int i = 0; i < 5; ++i) s.Add({i * 0.09, 1.5 - i * 0.09, chime[i], 0.18, 0, tbBell});
        out.push_back({"alse001.wav", Pcm(s)});
    }
    {
        // alse002: a two-tone door chime, PCM stereo.
        TSynth s(22050, 2, 1.8, false);
        s.Add({0, 1.2, E4 + 12, 0.3, -0.3, tbBell});
        s.Add({0.45, 1.35, C5, 0.3, 0.3, tbBell});
        out.push_back({"alse002.wav", Pcm(s)});
    }
    {
        // alse003: a looping bed of soft chimes over a drone, PCM stereo.
        TSynth s(22050, 2, 4.0, true);
        s.Add({0, 4.0, C4 - 12, 0.08, 0, tbPad});
        s.Add({2.0, 4.0, G4 - 12, 0.06, 0, tbPad});
        const int notes[] = {G4 + 12, E4 + 12, C5 + 12, D4 + 12, A4 + 12, E4 + 24};
        for (int i = 0; i < 6; ++i) s.Add({i * 0.66, 1.4, notes[i], 0.1, (i % 3 - 1) * 0.6, tbBell});
        out.push_back({"alse003.wav", Pcm(s)});
    }
    {
        // alse004: four unhurried footsteps on wet stone, left to right.
        TSynth s(22050, 2, 2.2, false);
        for (int i = 0; i < 4; ++i) {
            const double t = 0.05 + i * 0.48, pan = -0.5 + i * 0.33;
            s.Add({t, 0.12, 40 + (i % 2) * 2, 0.35, pan, tbBass});
            s.AddNoise(40 + i, t, 0.14, 0.22, 0.25, 0.004, 30, pan);
            s.Add({t + 0.03, 0.1, 88 + i % 3, 0.05, pan, tbDrop});
        }
        out.push_back({"alse004.wav", Pcm(s)});
    }
    {
        // alse005: a wooden sliding door: the rumble of the runner, then it
        // meets the frame with a soft knock.
        TSynth s(22050, 2, 1.1, false);
        s.AddNoise(50, 0, 0.55, 0.25, 0.06, 0.12, 1.5, -0.2);
        s.Add({0.55, 0.25, 45, 0.45, 0.1, tbBass});
        s.Add({0.55, 0.2, 57, 0.25, 0.1, tbPluck});
        s.AddNoise(51, 0.55, 0.12, 0.25, 0.3, 0.002, 40, 0.1);
        out.push_back({"alse005.wav", Pcm(s)});
    }
    {
        // alse006: thunder: a crack, then a long rolling rumble.
        TSynth s(22050, 2, 4.0, false);
        s.AddNoise(60, 0, 0.4, 0.35, 0.45, 0.003, 9, 0.3);
        s.AddNoise(61, 0.05, 3.9, 0.9, 0.015, 0.15, 0.9, -0.2);
        s.AddNoise(62, 0.7, 3.0, 0.6, 0.01, 0.4, 1.1, 0.3);
        out.push_back({"alse006.wav", Pcm(s)});
    }
    {
        // alse007: a page turned: the paper lifts, flips and settles.
        TSynth s(22050, 2, 0.7, false);
        s.AddNoise(70, 0, 0.3, 0.18, 0.35, 0.12, 4, -0.3);
        s.AddNoise(71, 0.26, 0.2, 0.25, 0.55, 0.01, 18, 0.2);
        s.AddNoise(72, 0.42, 0.2, 0.08, 0.2, 0.01, 20, 0.3);
        out.push_back({"alse007.wav", Pcm(s)});
    }
    {
        // alse008: a cup set down on its saucer.
        TSynth s(22050, 2, 0.9, false);
        s.Add({0, 0.6, 98, 0.12, 0.1, tbBell});
        s.Add({0.07, 0.7, 103, 0.08, 0.1, tbBell});
        s.AddNoise(80, 0, 0.05, 0.08, 0.6, 0.001, 80, 0.1);
        out.push_back({"alse008.wav", Pcm(s)});
    }
    {
        // alse009: warm applause in a small room, swelling and dying away.
        TSynth s(22050, 2, 4.0, false);
        uint32_t x = 9;
        auto next = [&x] {
            x = x * 1664525u + 1013904223u;
            return double(x >> 8) / double(1u << 24);
        };
        for (int i = 0; i < 420; ++i) {
            const double t = next() * 3.6, swell = std::min(1.0, t / 0.4) * std::min(1.0, (3.7 - t) / 1.6);
            s.AddNoise(1000 + i, t, 0.05, 0.3 * swell * (0.6 + 0.4 * next()), 0.35 + 0.3 * next(), 0.001, 90,
                       next() * 1.6 - 0.8);
        }
        out.push_back({"alse009.wav", Pcm(s)});
    }
    {
        // alse010: a lantern lit: a soft breath of flame and a small bell.
        TSynth s(22050, 2, 1.6, false);
        s.AddNoise(100, 0, 0.6, 0.2, 0.08, 0.15, 4, 0);
        s.Add({0.25, 1.3, C5 + 12, 0.16, 0.2, tbBell});
        s.Add({0.3, 1.2, G4 + 24, 0.08, -0.2, tbBell});
        out.push_back({"alse010.wav", Pcm(s)});
    }
    {
        // alse011: a piano phrase: a rolled C major chord with a bell on top.
        TSynth s(22050, 2, 2.6, false);
        const int roll[] = {C4 - 12, G4 - 12, C4, E4, G4, C5};
        for (int i = 0; i < 6; ++i) {
            s.Add({i * 0.07, 2.4 - i * 0.07, roll[i], 0.16, -0.5 + i * 0.2, tbPluck});
            s.Add({i * 0.07, 2.4 - i * 0.07, roll[i], 0.08, -0.5 + i * 0.2, tbBell});
        }
        s.Add({0.5, 2.0, E4 + 12, 0.1, 0.4, tbBell});
        out.push_back({"alse011.wav", Pcm(s)});
    }
    return out;
}

std::vector<TDataFile> MakeMusicTracks() {
    std::vector<TDataFile> tracks = {{"BGM\\Track01.bgm", MakeTrack01()},
                                     {"BGM\\Track02.bgm", MakeTrack02()},
                                     {"BGM\\Track03.bgm", MakeTrack03()},
                                     {"BGM\\Track04.bgm", MakeTrack04()},
                                     {"BGM\\Track14.bgm", MakeTrack14()}};
    AddMoreMusicTracks(tracks);
    return tracks;
}
