// The music room's and the endings' tracks "BGM\\Track05.bgm" ..
// "BGM\\Track17.bgm" and "BGM\\Track26.bgm" .. "BGM\\Track30.bgm". Each
// piece is a chord progression (one chord a bar), an accompaniment style and
// a tune written as note names, played through once or more with the lead
// changing voice on each pass. The synthesiser wraps note tails round to
// the start, so every piece loops without a seam. Mono 22050 Hz MS-ADPCM, a
// whole number of encoder blocks long, keeps the set small.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/audio_codec.h"
#include "tools/aldata/data_set.h"
#include "tools/aldata/synth.h"

namespace {

constexpr uint32_t kRate = 22050;

enum TStyle {
    stArpeggio,  // harp figure in eighths, up through the chord and back
    stWaltz,     // 3/4: bass on one, plucked chords on two and three
    stPads,      // sustained pads, a chime on each bar
    stFestival,  // drums, off-beat plucked chords, walking bass
    stBroken,    // piano-like broken chords: low, high, middle, high chord tone
    stFinale,    // broad: pads, drums on one and three, arpeggio, bass octaves
};

struct TPass {
    TTimbre Lead;
    int Transpose;  // semitones
    double Gain;
};

struct TPiece {
    int Number;
    double Unit;      // seconds per unit of the tune (an eighth)
    int UnitsPerBar;  // 8 for 4/4, 6 for 3/4
    TStyle Style;
    const char* Chords;  // one chord a bar: "C", "Am", "F#m", "Bb", "G7"
    const char* Tune;    // "e5:2 d5:1 -:1 ..." (note or rest, then units)
    TPass Passes[3];     // an empty pass (Gain 0) ends the list
};

// Pitch class of a name such as "F#" or "Bb"; advances p past it.
int PitchClass(const char*& p) {
    static const int kBase[7] = {9, 11, 0, 2, 4, 5, 7};  // a .. g
    int pc = kBase[std::tolower(*p) - 'a'];
    ++p;
    if (*p == '#')
        pc += 1, ++p;
    else if (*p == 'b')
        pc -= 1, ++p;
    return (pc + 12) % 12;
}

// The lowest note of pitch class pc at or above floor.
int NoteAtOrAbove(int pc, int floor) { return floor + ((pc - floor % 12) + 24) % 12; }

struct TChord {
    int Bass;
    std::vector<int> Tones;  // pad voicing, G3 .. F#4, then the seventh if any
};

std::vector<TChord> ParseChords(const char* text) {
    std::vector<TChord> out;
    const char* p = text;
    while (*p) {
        while (*p == ' ') ++p;
        if (!*p) break;
        const int root = PitchClass(p);
        bool minor = false, seventh = false;
        while (*p && *p != ' ') {
            if (*p == 'm') minor = true;
            if (*p == '7') seventh = true;
            ++p;
        }
        TChord c;
        c.Bass = NoteAtOrAbove(root, 40);
        for (int step : {0, minor ? 3 : 4, 7}) c.Tones.push_back(NoteAtOrAbove((root + step) % 12, 55));
        std::sort(c.Tones.begin(), c.Tones.end());
        if (seventh) c.Tones.push_back(NoteAtOrAbove((root + 10) % 12, 55));
        out.push_back(c);
    }
    return out;
}

struct TTuneNote {
    double At, Units;
    int Midi;  // -1: rest
};

std::vector<TTuneNote> ParseTune(const char* text) {
    std::vector<TTuneNote> out;
    double at = 0;
    const char* p = text;
    while (*p) {
        while (*p == ' ') ++p;
        if (!*p) break;
        int midi = -1;
        if (*p == '-') {
            ++p;
        } else {
            const int pc = PitchClass(p);
            const int octave = *p++ - '0';
            midi = 12 * (octave + 1) + pc;
        }
        double units = 1;
        if (*p == ':') units = std::strtod(p + 1, const_cast<char**>(&p));
        out.push_back({at, units, midi});
        at += units;
    }
    return out;
}

// How long the lead's note sounds past its written length.
double Tail(TTimbre t) {
    switch (t) {
    case tbBell: return 0.8;
    case tbPluck: return 0.4;
    case tbPad: return 0.3;
    default: return 0.05;
    }
}

void AddAccompaniment(TSynth& s, const TPiece& piece, const TChord& c, double t0, double g) {
    const double u = piece.Unit, bar = u * piece.UnitsPerBar;
    auto pad = [&](double gain) {
        for (size_t i = 0; i < c.Tones.size(); ++i) s.Add({t0, bar * 1.05, c.Tones[i], gain * g, 0, tbPad});
    };
    auto tone = [&](int i) { return i < int(c.Tones.size()) ? c.Tones[size_t(i)] : c.Tones[0] + 12; };
    switch (piece.Style) {
    case stArpeggio: {
        pad(0.035);
        s.Add({t0, bar * 1.1, c.Bass, 0.2 * g, 0, tbBass});
        const int figure[8] = {0, 1, 2, 3, 2, 1, 2, 1};
        for (int k = 0; k < piece.UnitsPerBar; ++k)
            s.Add({t0 + k * u, 0.6, tone(figure[k % 8]) + 12, (k == 0 ? 0.07 : 0.045) * g, 0, tbPluck});
        break;
    }
    case stWaltz:
        pad(0.03);
        s.Add({t0, bar * 0.9, c.Bass, 0.22 * g, 0, tbBass});
        for (int beat = 1; beat < 3; ++beat)
            for (size_t i = 0; i < 3; ++i) s.Add({t0 + beat * 2 * u, 0.5, c.Tones[i] + 12, 0.045 * g, 0, tbPluck});
        break;
    case stPads:
        pad(0.05);
        s.Add({t0, bar * 1.1, c.Bass, 0.16 * g, 0, tbBass});
        s.Add({t0 + 4 * u, 1.6, c.Tones[2] + 24, 0.03 * g, 0, tbBell});
        break;
    case stFestival:
        s.Add({t0, 2 * u, c.Bass, 0.2 * g, 0, tbBass});
        s.Add({t0 + 4 * u, 2 * u, c.Bass + 7, 0.17 * g, 0, tbBass});
        for (int k : {0, 3, 4, 6}) s.Add({t0 + k * u, 0.12, 43, (k == 0 ? 0.35 : 0.22) * g, 0, tbDrop});
        s.Add({t0 + 7 * u, 0.08, 64, 0.12 * g, 0, tbDrop});
        for (int k : {2, 6})
            for (size_t i = 0; i < 3; ++i) s.Add({t0 + k * u, 0.3, c.Tones[i] + 12, 0.05 * g, 0, tbPluck});
        break;
    case stBroken: {
        pad(0.02);
        s.Add({t0, bar * 1.1, c.Bass, 0.18 * g, 0, tbBass});
        const int figure[4] = {0, 2, 1, 2};
        for (int k = 0; k < piece.UnitsPerBar; ++k)
            s.Add({t0 + k * u, 0.7, tone(figure[k % 4]), (k % 4 == 0 ? 0.07 : 0.05) * g, 0, tbPluck});
        break;
    }
    case stFinale: {
        pad(0.045);
        s.Add({t0, bar * 1.1, c.Bass, 0.16 * g, 0, tbBass});
        s.Add({t0, bar * 1.1, c.Bass - 12 >= 28 ? c.Bass - 12 : c.Bass, 0.14 * g, 0, tbBass});
        for (int k : {0, 4}) s.Add({t0 + k * u, 0.15, 40, 0.32 * g, 0, tbDrop});
        s.Add({t0 + 6 * u, 0.12, 45, 0.25 * g, 0, tbDrop});
        const int figure[8] = {0, 1, 2, 3, 2, 1, 2, 1};
        for (int k = 0; k < piece.UnitsPerBar; ++k)
            s.Add({t0 + k * u, 0.6, tone(figure[k % 8]) + 12, 0.04 * g, 0, tbPluck});
        s.Add({t0, 1.8, c.Tones[0] + 24, 0.04 * g, 0, tbBell});
        break;
    }
    }
}

TSynth Render(const TPiece& piece, size_t blockFrames, double g) {
    const std::vector<TChord> chords = ParseChords(piece.Chords);
    const std::vector<TTuneNote> tune = ParseTune(piece.Tune);
    const double bar = piece.Unit * piece.UnitsPerBar, pass = bar * double(chords.size());
    int passes = 0;
    while (passes < 3 && piece.Passes[passes].Gain > 0) ++passes;
    double tuneUnits = 0;
    for (const TTuneNote& n : tune) tuneUnits = std::max(tuneUnits, n.At + n.Units);
    if (std::abs(tuneUnits - double(chords.size() * size_t(piece.UnitsPerBar))) > 1e-9)
        std::fprintf(stderr, "aldata: Track%02d: the tune is %g units, the chords %zu bars\n", piece.Number, tuneUnits,
                     chords.size());
    TSynth s(kRate, 1, pass * passes, true, blockFrames);
    for (int k = 0; k < passes; ++k) {
        const TPass& lead = piece.Passes[k];
        const double t0 = k * pass;
        for (size_t b = 0; b < chords.size(); ++b) AddAccompaniment(s, piece, chords[b], t0 + double(b) * bar, g);
        for (const TTuneNote& n : tune) {
            if (n.Midi < 0) continue;
            const double len = n.Units * piece.Unit;
            s.Add(
                {t0 + n.At * piece.Unit, len + Tail(lead.Lead), n.Midi + lead.Transpose, lead.Gain * g, 0, lead.Lead});
        }
    }
    return s;
}

int Peak(const std::vector<int16_t>& pcm) {
    int peak = 0;
    for (int16_t v : pcm) peak = std::max(peak, std::abs(int(v)));
    return peak;
}

// Renders the piece at a level whose peak is about 60% of full scale, so
// every track sits at the same loudness without reaching the limiter.
std::vector<uint8_t> MakePiece(const TPiece& piece, size_t blockFrames) {
    double g = 1;
    std::vector<int16_t> pcm;
    for (int tries = 0; tries < 3; ++tries) {
        pcm = Render(piece, blockFrames, g).Samples();
        const int peak = Peak(pcm);
        if (peak == 0 || std::abs(peak - 19660) < 1000) break;
        g *= 19660.0 / peak;
    }
    return NxEncodeSoundFile(pcm.data(), pcm.size(), 1, kRate, sfkWaveMsAdpcm);
}

// Leads: bell (a koto-like struck string), pluck (shamisen, marimba), voice
// "o" (a breathy flute), pad (a soft organ).
// clang-format off
const TPiece kPieces[] = {
    // 05 雨宿り: a gentle rainy-afternoon piece in C, plucked figures under a bell.
    {5, 0.2, 8, stArpeggio, "C G Am Em F C Dm G",
     "e5:3 d5:1 c5:4 g4:2 a4:2 c5:4 c5:3 d5:1 e5:2 g5:2 e5:8 "
     "a4:3 c5:1 d5:2 c5:2 e5:2 d5:2 c5:4 a4:2 c5:2 d5:4 b4:8",
     {{tbBell, 12, 0.1}, {tbVoiceO, 0, 0.11}}},
    // 06 提灯通り: a lively festival tune in G, flute over drums and plucks.
    {6, 0.14, 8, stFestival, "G G C G Em C D G",
     "d5:1 e5:1 g5:2 e5:1 d5:1 b4:2 d5:2 e5:2 g5:2 a5:2 g5:1 e5:1 d5:2 b4:2 d5:8 -:2 "
     "e5:2 g5:2 e5:1 d5:1 b4:2 g4:2 a4:2 b4:2 d5:2 e5:1 d5:1 b4:1 a4:1 g4:4 -:8",
     {{tbVoiceO, 12, 0.1}, {tbPluck, 12, 0.12}, {tbVoiceO, 12, 0.1}}},
    // 07 夜の小径: a quiet night piece in A minor, pads and a few far bells.
    {7, 0.3, 8, stPads, "Am F Dm E Am F G E",
     "e5:4 c5:2 b4:2 a4:8 d5:4 c5:2 a4:2 b4:8 "
     "e5:4 f5:2 e5:2 c5:8 d5:4 b4:2 g4:2 g#4:8",
     {{tbBell, 0, 0.09}, {tbVoiceO, -12, 0.12}}},
    // 08 紫陽花のワルツ: a waltz in G, the tune on a bell, then on the flute.
    {8, 0.22, 6, stWaltz, "G Em C D G Em Am D",
     "b4:4 d5:2 g5:4 f#5:2 e5:4 d5:2 a4:6 "
     "b4:4 d5:2 g5:4 b5:2 a5:4 e5:2 f#5:6",
     {{tbBell, 0, 0.11}, {tbVoiceO, 0, 0.1}, {tbPluck, 12, 0.14}}},
    // 09 川辺の風: a riverside breeze in D, flowing flute over harp figures.
    {9, 0.19, 8, stArpeggio, "D A Bm F#m G D Em A",
     "f#5:2 a5:2 f#5:2 e5:2 d5:4 c#5:4 b4:2 d5:2 f#5:4 e5:6 a4:2 "
     "b4:2 d5:2 g5:3 f#5:1 e5:2 d5:2 f#5:4 e5:2 g5:2 b4:2 d5:2 c#5:6 -:2",
     {{tbVoiceO, 0, 0.1}, {tbBell, 12, 0.09}}},
    // 10 古い写真: a nostalgic slow piece in F, bell over broken chords.
    {10, 0.24, 8, stBroken, "F Dm Bb C F Am Bb C",
     "c5:4 a4:2 c5:2 d5:6 c5:2 bb4:4 a4:2 g4:2 a4:8 "
     "c5:4 f5:2 e5:2 e5:4 c5:4 d5:3 c5:1 bb4:2 a4:2 g4:8",
     {{tbBell, 12, 0.09}, {tbBell, 0, 0.12}}},
    // 11 小さな約束: a light, playful tune in C, plucked melody, bouncing bass.
    {11, 0.16, 8, stBroken, "C F C G C F G C",
     "c5:1 e5:1 g5:2 e5:1 g5:1 c6:2 a5:2 f5:2 c5:4 e5:1 g5:1 e5:1 c5:1 d5:2 g4:2 b4:2 d5:2 f5:2 b4:2 "
     "c5:1 e5:1 g5:2 a5:2 g5:2 f5:2 a5:1 f5:1 c5:4 d5:2 e5:1 f5:1 g5:2 b4:2 c5:4 -:4",
     {{tbPluck, 12, 0.16}, {tbBell, 0, 0.12}}},
    // 12 夕焼け坂: the evening hill in E minor, turning to G at the end.
    {12, 0.21, 8, stArpeggio, "Em C G D Em C D G",
     "b4:4 e5:2 g5:2 f#5:4 e5:2 d5:2 d5:6 b4:2 a4:6 d5:2 "
     "b4:4 e5:2 g5:2 a5:4 g5:2 e5:2 f#5:4 a5:2 f#5:2 g5:8",
     {{tbVoiceO, 0, 0.11}, {tbVoiceO, 12, 0.07}}},
    // 13 縁側: the veranda, a calm pentatonic koto line over a drone in D.
    {13, 0.25, 8, stPads, "D D G D Bm G A D",
     "a4:2 b4:2 d5:4 e5:2 d5:2 b4:4 d5:2 e5:2 a5:4 f#5:4 e5:4 "
     "d5:2 b4:2 a4:4 b4:2 d5:2 e5:2 f#5:2 e5:4 d5:2 b4:2 d5:8",
     {{tbPluck, 12, 0.17}, {tbBell, 0, 0.1}}},
    // 15 星祭り: the star festival, a bright dance in D with drums.
    {15, 0.15, 8, stFestival, "D D G A D Bm G A",
     "a4:1 d5:1 f#5:2 a5:2 f#5:1 e5:1 d5:2 e5:2 f#5:2 e5:2 d5:2 b4:2 a4:8 -:4 "
     "b4:1 d5:1 e5:2 f#5:2 a5:2 b5:2 a5:2 f#5:2 e5:1 d5:1 e5:2 f#5:2 e5:4 c#5:2 a4:2 -:4",
     {{tbPluck, 12, 0.15}, {tbVoiceO, 12, 0.09}, {tbBell, 12, 0.1}}},
    // 16 迷い道: a lost path in D minor, hesitant bells over dark pads.
    {16, 0.27, 8, stPads, "Dm Bb Gm A Dm Bb Gm A7",
     "d5:2 f5:2 e5:4 d5:4 -:4 d5:2 f5:2 g5:4 a5:4 -:4 "
     "bb5:4 a5:2 g5:2 f5:4 e5:4 d5:2 c#5:2 e5:4 a4:8",
     {{tbBell, 0, 0.1}, {tbVoiceO, -12, 0.12}}},
    // 17 雨上がり: after the rain, a bright tune in A with harp figures.
    {17, 0.17, 8, stArpeggio, "A E F#m D A E D E",
     "c#5:2 e5:2 a5:4 g#5:2 f#5:2 e5:4 f#5:2 e5:2 c#5:2 a4:2 b4:8 "
     "c#5:2 e5:2 a5:3 b5:1 c#6:4 b5:2 a5:2 f#5:2 a5:2 e5:2 f#5:2 g#5:4 b5:4",
     {{tbBell, 0, 0.11}, {tbPluck, 12, 0.14}}},
    // 26 明日へ: the hopeful ending, a rising tune in C.
    {26, 0.22, 8, stArpeggio, "C Am F G C Em F G",
     "g4:2 c5:2 e5:4 d5:2 e5:2 a5:4 f5:4 a5:2 g5:2 g5:8 "
     "e5:2 g5:2 c6:4 b5:2 g5:2 e5:4 f5:2 a5:2 c6:2 a5:2 g5:4 d5:4",
     {{tbVoiceO, 0, 0.11}, {tbBell, 12, 0.1}}},
    // 27 遠い灯: the bittersweet ending in A minor, a lone bell.
    {27, 0.28, 8, stBroken, "Am Em F C Dm Am Bm7 E",
     "c5:4 b4:2 a4:2 g4:6 e4:2 a4:4 c5:2 f5:2 e5:8 "
     "f5:4 e5:2 d5:2 c5:4 a4:4 d5:3 c5:1 b4:2 a4:2 g#4:8",
     {{tbBell, 12, 0.09}, {tbVoiceO, 0, 0.11}}},
    // 28 ぬくもり: the warm ending in F, flute over a slow waltz.
    {28, 0.25, 6, stWaltz, "F Am Bb F Gm C F C",
     "a4:4 c5:2 e5:4 c5:2 d5:4 f5:2 c5:6 "
     "bb4:4 d5:2 g5:4 e5:2 f5:4 a5:2 g5:4 e5:2",
     {{tbVoiceO, 0, 0.11}, {tbBell, 12, 0.08}}},
    // 29 灯の街（リプライズ）: the title theme again, slower, on the flute.
    {29, 0.3, 8, stArpeggio, "D Bm G A G D Em A",
     "a5:3 f#5:1 d5:4 f#5:2 e5:2 d5:4 b4:3 c#5:1 d5:4 e5:2 f#5:2 e5:4 "
     "d5:3 e5:1 b4:4 a4:2 b4:2 d5:4 g5:3 f#5:1 e5:4 c#5:2 e5:2 a4:4",
     {{tbVoiceO, 0, 0.11}, {tbBell, 12, 0.09}}},
    // 30 大団円: the grand finale in C, everything at once.
    {30, 0.2, 8, stFinale, "C G Am Em F C F G C G Am Em F C Dm G",
     "c5:4 e5:2 g5:2 c6:6 b5:2 a5:4 g5:2 e5:2 g5:8 "
     "f5:4 a5:2 c6:2 e5:4 g5:4 a5:3 g5:1 f5:2 e5:2 d5:6 g4:2 "
     "c5:4 e5:2 g5:2 c6:6 d6:2 e6:4 d6:2 b5:2 c6:8 "
     "a5:4 c6:2 a5:2 g5:4 e5:4 f5:2 a5:2 g5:2 f5:2 d5:4 b4:4",
     {{tbBell, 0, 0.11}}},
};
// clang-format on

}  // namespace

void AddMoreMusicTracks(std::vector<TDataFile>& tracks) {
    // Frames per encoder block, from the format record of a trial encoding.
    const std::vector<int16_t> silence(64, 0);
    const std::vector<uint8_t> trial = NxEncodeSoundFile(silence.data(), 64, 1, kRate, sfkWaveMsAdpcm);
    const size_t blockFrames = trial.size() > 40 ? size_t(trial[38] | trial[39] << 8) : 0;
    for (const TPiece& piece : kPieces) {
        char name[32];
        std::snprintf(name, sizeof name, "BGM\\Track%02d.bgm", piece.Number);
        tracks.push_back({name, MakePiece(piece, blockFrames)});
    }
}
