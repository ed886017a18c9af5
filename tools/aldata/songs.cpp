// The performance songs "Song\AL01" .. "Song\AL03": music, key sounds, note
// sheet, words, stage script and pictures, all made from one description per
// song so that every note of the sheet falls on a beat of the music.
//
// Tempos are chosen so that an eighth note is a whole number of song-clock
// units (1/88,200 s) and of samples: 100, 120 and 140 beats per minute.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/devices/adp.h"
#include "tools/aldata/data_set.h"
#include "tools/aldata/synth.h"

namespace {

constexpr uint32_t kMusicRate = 44100;  // the song clock assumes 44.1 kHz stereo
constexpr int kClockRate = 88200;

// The key sounds: the C major scale from C5, four ADPCM and four WAVE.
const char* const kKeyNames[8] = {"C5.ADP", "D5.ADP", "E5.ADP", "F5.ADP", "G5.WAV", "A5.WAV", "B5.WAV", "C6.WAV"};
const int kScale[8] = {72, 74, 76, 77, 79, 81, 83, 84};
// Key letters per scale degree, one row per difficulty shape; Normal and Easy
// fold every row onto the home row, so the same sheet serves all levels.
const char* const kRows[3] = {"ASDFJKL;", "QWERUIOP", "ZXCVM<./"};

struct TSongPlan {
    const char* id;
    const char* title;
    const char* titleJapanese;     // Shift-JIS, for the title card
    int tempo;                     // beats per minute
    int bars;                      // 4/4; two bars of introduction and one of ending
    std::vector<int> rhythm[2];    // eighth positions 0..7 of the notes, alternate bars
    int progression[4][4];         // bass root and three chord tones (MIDI), one chord per bar
    TTimbre lead;
    const char* words[4];
    bool packed;                   // data set as "song.pak" (else the folder "song")
    bool adpcmMusic;
};

const TSongPlan kPlans[3] = {
    {"AL01", "Lantern Walk", "\x83\x89\x83\x93\x83\x5e\x83\x93\x82\xcc\x8f\xac\x93\xb9", 100, 10,
     {{0, 2, 4, 6}, {0, 4, 6}},
     {{48, 60, 64, 67}, {45, 57, 60, 64}, {41, 57, 60, 65}, {43, 55, 59, 62}},
     tbBell,
     {
      // あかりをともして　いっしょに歩こう / 川ぞいの道を　ゆっくりと / 星がやさしく　ハミングしてる / 帰り道は　もうすぐそこ
      "\x82\xa0\x82\xa9\x82\xe8\x82\xf0\x82\xc6\x82\xe0\x82\xb5\x82\xc4\x81\x40\x82\xa2\x82\xc1\x82\xb5\x82\xe5\x82\xc9\x95\xe0\x82\xb1\x82\xa4",
      "\x90\xec\x82\xbc\x82\xa2\x82\xcc\x93\xb9\x82\xf0\x81\x40\x82\xe4\x82\xc1\x82\xad\x82\xe8\x82\xc6",
      "\x90\xaf\x82\xaa\x82\xe2\x82\xb3\x82\xb5\x82\xad\x81\x40\x83\x6e\x83\x7e\x83\x93\x83\x4f\x82\xb5\x82\xc4\x82\xe9",
      "\x8b\x41\x82\xe8\x93\xb9\x82\xcd\x81\x40\x82\xe0\x82\xa4\x82\xb7\x82\xae\x82\xbb\x82\xb1"},
     true, true},
    {"AL02", "Paper Boats", "\x8e\x86\x82\xcc\x8f\x4d", 120, 12,
     {{0, 2, 3, 4, 6}, {0, 2, 4, 6, 7}},
     {{41, 53, 57, 60}, {43, 55, 59, 62}, {48, 55, 60, 64}, {45, 57, 60, 64}},
     tbPluck,
     {
      // 朝の雨に　紙の舟 / もうひとつ折って　また流そう / 石をこえて　橋をくぐって / 遠い海まで　どこまでも
      "\x92\xa9\x82\xcc\x89\x4a\x82\xc9\x81\x40\x8e\x86\x82\xcc\x8f\x4d",
      "\x82\xe0\x82\xa4\x82\xd0\x82\xc6\x82\xc2\x90\xdc\x82\xc1\x82\xc4\x81\x40\x82\xdc\x82\xbd\x97\xac\x82\xbb\x82\xa4",
      "\x90\xce\x82\xf0\x82\xb1\x82\xa6\x82\xc4\x81\x40\x8b\xb4\x82\xf0\x82\xad\x82\xae\x82\xc1\x82\xc4",
      "\x89\x93\x82\xa2\x8a\x43\x82\xdc\x82\xc5\x81\x40\x82\xc7\x82\xb1\x82\xdc\x82\xc5\x82\xe0"},
     false, false},
    {"AL03", "Festival Night", "\x8d\xd5\x82\xe8\x82\xcc\x96\xe9", 140, 14,
     {{0, 1, 2, 4, 5, 6}, {0, 2, 3, 4, 6, 7}},
     {{45, 57, 60, 64}, {41, 53, 57, 60}, {48, 55, 60, 64}, {43, 55, 59, 62}},
     tbPluck,
     {
      // 広場にひびく　太鼓の音 / ちょうちん揺れて　くるくる回る / みんな輪になって　踊ってる / さあ　夜のはじまり
      "\x8d\x4c\x8f\xea\x82\xc9\x82\xd0\x82\xd1\x82\xad\x81\x40\x91\xbe\x8c\xdb\x82\xcc\x89\xb9",
      "\x82\xbf\x82\xe5\x82\xa4\x82\xbf\x82\xf1\x97\x68\x82\xea\x82\xc4\x81\x40\x82\xad\x82\xe9\x82\xad\x82\xe9\x89\xf1\x82\xe9",
      "\x82\xdd\x82\xf1\x82\xc8\x97\xd6\x82\xc9\x82\xc8\x82\xc1\x82\xc4\x81\x40\x97\x78\x82\xc1\x82\xc4\x82\xe9",
      "\x82\xb3\x82\xa0\x81\x40\x96\xe9\x82\xcc\x82\xcd\x82\xb6\x82\xdc\x82\xe8"},
     true, false},
};

struct TSheetNote {
    uint32_t clock;  // song clock
    double seconds;
    int degree;      // 0..7
    int bar;
};

// The scale degree of a chord tone's pitch class nearest to the previous
// degree, so the melody moves by small steps (C can be C5 or C6).
int DegreeOf(int midi, int previous) {
    int best = 0, bestDistance = 99;
    for (int d = 0; d < 8; ++d)
        if (kScale[d] % 12 == midi % 12 && std::abs(d - previous) < bestDistance) {
            best = d;
            bestDistance = std::abs(d - previous);
        }
    return best;
}

std::vector<TSheetNote> Melody(const TSongPlan& p) {
    std::vector<TSheetNote> out;
    const uint32_t eighthClock = static_cast<uint32_t>(kClockRate * 60 / (p.tempo * 2));
    const double eighthSeconds = 30.0 / p.tempo;
    int step = 0, previous = 2;
    for (int bar = 2; bar < p.bars - 1; ++bar) {
        const int* chord = p.progression[bar % 4];
        const std::vector<int>& rhythm = p.rhythm[bar % 2];
        for (size_t k = 0; k < rhythm.size(); ++k, ++step) {
            // Walk the chord tones up and down: 1 2 3 2 1 2 3 ...
            const int walk[4] = {1, 2, 3, 2};
            int degree = DegreeOf(chord[walk[step % 4]], previous);
            if ((step / 4) % 2 == 1 && degree + 2 <= 7) degree += 2;  // every other phrase a third higher
            previous = degree;
            const int eighth = bar * 8 + rhythm[k];
            out.push_back({static_cast<uint32_t>(eighth) * eighthClock, eighth * eighthSeconds, degree, bar});
        }
    }
    return out;
}

std::vector<uint8_t> Music(const TSongPlan& p, const std::vector<TSheetNote>& melody) {
    const double beat = 60.0 / p.tempo, bar = 4 * beat;
    const double length = p.bars * bar + 1.0;
    TSynth s(kMusicRate, 2, length, false);
    for (int b = 0; b < p.bars; ++b) {
        const int* chord = p.progression[b % 4];
        const double t0 = b * bar;
        const double hold = b == p.bars - 1 ? bar + 0.9 : bar;
        for (int i = 1; i < 4; ++i) s.Add({t0, hold, chord[i], 0.11, (i - 2) * 0.5, tbPad});
        for (int q = 0; q < 4; ++q) {
            // Bass on every beat, the root and its fifth; a soft tick on the off-beats.
            const int note = q % 2 == 0 ? chord[0] : chord[0] + 7;
            if (b == p.bars - 1 && q > 0) break;
            s.Add({t0 + q * beat, beat * 0.9, note - 12, 0.34, 0.0, tbBass});
            if (b > 0 && b < p.bars - 1) s.Add({t0 + q * beat + beat / 2, 0.05, 103, 0.05, 0.3, tbDrop});
        }
    }
    // The melody itself, quietly, so the notes sit on what is heard.
    for (const TSheetNote& n : melody) s.Add({n.seconds, 0.35, kScale[n.degree], 0.13, -0.2, p.lead});
    const std::vector<int16_t> pcm = s.Samples();
    if (p.adpcmMusic) return NxEncodeAdp(pcm.data(), s.Frames(), 2, kMusicRate);
    return PcmWaveFile(pcm, 2, kMusicRate);
}

std::vector<TDataFile> KeySounds(TTimbre lead) {
    std::vector<TDataFile> out;
    for (int d = 0; d < 8; ++d) {
        TSynth s(22050, 1, 0.45, false);
        s.Add({0, 0.45, kScale[d], 0.55, 0, lead});
        s.Add({0, 0.2, kScale[d] + 12, 0.12, 0, tbPluck});
        const std::vector<int16_t> pcm = s.Samples();
        const std::string name = kKeyNames[d];
        if (name.find(".ADP") != std::string::npos)
            out.push_back({name, NxEncodeAdp(pcm.data(), s.Frames(), 1, 22050)});
        else
            out.push_back({name, PcmWaveFile(pcm, 1, 22050)});
    }
    return out;
}

std::string Seconds(double s) {
    char buf[32];
    const long ms = std::lround(s * 1000);
    std::snprintf(buf, sizeof buf, "%ld.%03ld", ms / 1000, ms % 1000);
    return buf;
}

std::string SongText(const TSongPlan& p, const std::vector<TSheetNote>& melody) {
    std::string t = "# " + std::string(p.id) + " " + p.title + ": time (1/88200 s), extra, key sound, key, word\r\n";
    const uint32_t barClock = static_cast<uint32_t>(kClockRate * 240 / p.tempo);
    int word = 0;
    for (size_t i = 0; i < melody.size(); ++i) {
        const TSheetNote& n = melody[i];
        // A word cue at the start of every second bar of notes.
        if (word < 4 && n.clock == static_cast<uint32_t>(n.bar) * barClock && (n.bar - 2) % 2 == 0) {
            t += std::to_string(n.clock) + ",0,@," + p.words[word++] + "\r\n";
        }
        // Rows change with the phrase; lanes G and H stand in for F and J now and then.
        char key = kRows[(n.bar / 2) % 3][n.degree];
        if (n.degree == 3 && n.bar % 3 == 1) key = 'G';
        if (n.degree == 4 && n.bar % 3 == 2) key = 'H';
        std::string sound = kKeyNames[n.degree];
        sound.resize(sound.find('.'));
        t += std::to_string(n.clock) + ",1," + sound + "," + key + "\r\n";
    }
    return t;
}

// Frames of each picture of a background animation: half a beat each,
// rounded so that four pictures last two beats as closely as frames allow.
std::string HalfBeatFrames(int tempo, int pictures) {
    const double half = 900.0 / tempo;
    std::string t;
    for (int k = 0; k < pictures; ++k)
        t += "," + std::to_string(std::lround((k + 1) * half) - std::lround(k * half));
    return t;
}

// The stage script. The troupe walks on during the two bars of
// introduction, one a beat, two from each wing (hidden behind the pillars
// until they step out), and plays on the beat; the play loops start again
// at every bar so they stay with the music. Two of them jump on the last
// beat of each two-bar phrase. The background comes alive when the notes
// begin, changes to the second scene half-way with a gong while the pairs
// change places, and everyone jumps on the last bar; they bow after the
// music.
std::string AnimeText(const TSongPlan& p, int song) {
    const double beat = 60.0 / p.tempo, bar = 4 * beat;
    const int beatFrames = int(std::lround(beat * 30)), barFrames = int(std::lround(bar * 30));
    // Places on the stage (top-left corner of the 64 x 96 cel) by song and
    // member, and the wing each one enters from.
    static const int kHomeX[3][4] = {{136, 240, 344, 448}, {344, 136, 448, 240}, {240, 448, 136, 344}};
    static const int kHomeY[4] = {178, 184, 180, 186};
    static const bool kFromLeft[3][4] = {{true, true, false, false}, {false, true, true, false}, {true, false, true, false}};
    auto nn = [](int m) { return std::string("0") + char('0' + m); };

    std::string t = "// Stage of " + std::string(p.id) + " " + p.title + "\r\n[Load]\r\n";
    t += "TEMPO," + std::to_string(p.tempo) + "\r\n";
    t += "BGPIC,0,back0.png\r\nBGPIC,1,back1.png\r\n";
    t += "BGANIM,0,scene0_[0-3].png" + HalfBeatFrames(p.tempo, 4) + "\r\n";
    t += "BGANIM,1,scene1_[0-3].png" + HalfBeatFrames(p.tempo, 4) + "\r\n";
    t += "WAVE,0,chime.adp\r\nWAVE,1,gong.wav\r\n";
    t += "// The troupe: clip 0 play, 1 walk, 2 jump, 3 bow; the error clip a start\r\n";
    t += TroupeDeclarations(p.tempo);
    t += "[Init]\r\n0,BGPIC,0\r\n";
    for (int m = 0; m < 4; ++m) t += "0,CHAR" + nn(m) + ",0\r\n";
    t += "[Before]\r\n0,WAVE,0\r\n0.8,END\r\n";
    t += "[Perform]\r\n";
    struct TLine {
        double time;
        std::string text;
    };
    std::vector<TLine> lines;
    auto add = [&](double time, const std::string& s) { lines.push_back({time, Seconds(time) + "," + s}); };
    // Entrances: placed in the wing at once, then walking to their places.
    for (int m = 0; m < 4; ++m) {
        const double start = m * beat;
        const std::string y = std::to_string(kHomeY[m]);
        add(start, "CHAR" + nn(m) + ",1");
        add(start, "POS" + nn(m) + "," + std::to_string(kFromLeft[song][m] ? -56 : 620) + "," + y);
        add(start, "POS" + nn(m) + "," + std::to_string(kHomeX[song][m]) + "," + y + "," + std::to_string(barFrames));
        add(start + bar, "CHAR" + nn(m) + ",0");
    }
    const int mid = p.bars / 2;
    for (int b = 2; b < p.bars; ++b) {
        const double t0 = b * bar;
        if (b != mid)
            for (int m = 0; m < 4; ++m) add(t0, "CHAR" + nn(m) + ",0");
        // Phrase ends: the last beat of every second bar of notes, two members in turn.
        if (b < p.bars - 1 && (b - 2) % 2 == 1)
            for (int m = (b / 2) % 2; m < 4; m += 2) add(t0 + 3 * beat, "CINT" + nn(m) + ",2");
    }
    add(2 * bar, "BGANIM,0,4");
    // Half-way: the second scene with a gong, and the pairs change places.
    add(mid * bar, "BGANIM,1,8");
    add(mid * bar, "WAVE,1");
    for (int m = 0; m < 4; ++m) {
        const int partner = m ^ 1;
        add(mid * bar, "CHAR" + nn(m) + ",1");
        add(mid * bar, "POS" + nn(m) + "," + std::to_string(kHomeX[song][partner]) + "," +
                           std::to_string(kHomeY[m]) + "," + std::to_string(beatFrames * 2));
        add(mid * bar + 2 * beat, "CHAR" + nn(m) + ",0");
    }
    // The last bar: everyone jumps, the scene settles.
    for (int m = 0; m < 4; ++m) add((p.bars - 1) * bar, "CINT" + nn(m) + ",2");
    add((p.bars - 1) * bar, "BGPIC,1,6");
    std::stable_sort(lines.begin(), lines.end(), [](const TLine& a, const TLine& b) { return a.time < b.time; });
    for (const TLine& l : lines) t += l.text + "\r\n";
    t += "[After]\r\n0,WAVE,0\r\n";
    for (int m = 0; m < 4; ++m) t += "0,CINT" + nn(m) + ",3\r\n";
    t += Seconds(3 * beat) + ",END\r\n";
    return t;
}

std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace

std::vector<TSongFolder> MakeSongs() {
    std::vector<TSongFolder> out;
    // The troupe is the same in every song: drawn once.
    const std::vector<TDataFile> troupe = MakeTroupe();
    for (const TSongPlan& p : kPlans) {
        const std::vector<TSheetNote> melody = Melody(p);
        TSongFolder f;
        f.Id = p.id;
        f.PackedDataSet = p.packed;
        f.Keys = KeySounds(p.lead);
        f.Music = {p.adpcmMusic ? "song.adp" : "song.wav", Music(p, melody)};
        std::string id = "Ver1.11\r\n" + std::string(p.id) + " " + p.title + "\r\n";
        for (int i = 3; i <= 8; ++i) id += "-\r\n";
        f.DataSet.push_back({"SONG.ID", Text(id)});
        f.DataSet.push_back({"Song.txt", Text(SongText(p, melody))});
        const int song = int(&p - kPlans);
        f.DataSet.push_back({"Anime.txt", Text(AnimeText(p, song))});
        f.DataSet.push_back({"curtain.png", MakeTitleCard(song, p.titleJapanese, p.title)});
        f.DataSet.push_back({"songname.png", MakeSongNamePicture(p.titleJapanese)});
        for (TDataFile& d : MakeSongSelectCards(song, p.titleJapanese, p.title, p.tempo, p.bars)) f.DataSet.push_back(d);
        for (int scene = 0; scene < 2; ++scene) {
            f.DataSet.push_back({"back" + std::to_string(scene) + ".png", MakeStageBackground(song, scene, -1)});
            for (int n = 0; n < 4; ++n)
                f.DataSet.push_back({"scene" + std::to_string(scene) + "_" + std::to_string(n) + ".png",
                                     MakeStageBackground(song, scene, n)});
        }
        f.DataSet.insert(f.DataSet.end(), troupe.begin(), troupe.end());
        {
            TSynth s(22050, 1, 1.2, false);
            s.Add({0, 1.2, 84, 0.4, 0, tbBell});
            s.Add({0.08, 1.1, 91, 0.3, 0, tbBell});
            const std::vector<int16_t> pcm = s.Samples();
            f.DataSet.push_back({"chime.adp", NxEncodeAdp(pcm.data(), s.Frames(), 1, 22050)});
        }
        {
            TSynth s(22050, 1, 1.5, false);
            s.Add({0, 1.5, 45, 0.5, 0, tbBell});
            f.DataSet.push_back({"gong.wav", PcmWaveFile(s.Samples(), 1, 22050)});
        }
        out.push_back(std::move(f));
    }
    return out;
}
