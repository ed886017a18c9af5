#include "performance/song_data.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "adventure/support_text.h"
#include "engine/archive/file_man.h"
#include "engine/archive/pack.h"
#include "engine/devices/adp.h"
#include "engine/util/files.h"
#include "engine/util/sjis.h"
#include "platform/host_path.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperText(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = Upper(c);
    return out;
}

std::string LowerText(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string Where(std::string_view file, int line) { return std::string(file) + " line " + std::to_string(line) + ": "; }

// Walks the lines of a text (LF or CR LF), numbering them from 1. The callback
// returns false to stop; a line longer than kMaxSongLineBytes stops the walk
// with an error.
template <class F>
bool ForEachLine(std::string_view text, std::string_view file, std::string& error, F&& fn) {
    int number = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > kMaxSongLineBytes) {
            error = Where(file, number) + "line longer than " + std::to_string(kMaxSongLineBytes) + " bytes";
            return false;
        }
        if (!fn(line, number)) return false;
    }
    return true;
}

// A decimal integer with an optional sign, the whole field; false when the
// field is empty, holds anything else, or leaves the int range.
bool ParseInt(std::string_view s, int& value) {
    if (s.empty()) return false;
    bool negative = false;
    size_t i = 0;
    if (s[0] == '-' || s[0] == '+') {
        negative = s[0] == '-';
        i = 1;
    }
    if (i == s.size()) return false;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (!IsDigit(s[i])) return false;
        v = v * 10 + (s[i] - '0');
        if (v > static_cast<int64_t>(INT_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

bool ParseUnsigned32(std::string_view s, uint32_t& value) {
    if (s.empty()) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (!IsDigit(c)) return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > UINT32_MAX) return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

// A number with decimals may be written with a leading "T" and must start with
// a digit or "." after that; otherwise it is not a number at all.
bool LooksLikeTime(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && s[i] == 'T') ++i;
    return i < s.size() && (IsDigit(s[i]) || (s[i] == '.' && i + 1 < s.size() && IsDigit(s[i + 1])));
}

std::string_view StripComment(std::string_view line) {
    const size_t c = line.find("//");
    return c == std::string_view::npos ? line : line.substr(0, c);
}

bool TwoDigits(std::string_view s, size_t at, int& value) {
    if (s.size() != at + 2 || !IsDigit(s[at]) || !IsDigit(s[at + 1])) return false;
    value = (s[at] - '0') * 10 + (s[at + 1] - '0');
    return true;
}

}  // namespace

// ---- SONG.ID ----

int SongDataVersion(std::string_view line) { return TextToSongNumber(line); }

bool SongIdWellFormed(std::string_view id) {
    if (id.size() != 4) return false;
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    return letter(id[0]) && letter(id[1]) && IsDigit(id[2]) && IsDigit(id[3]);
}

bool CheckSongIdText(std::string_view text, std::string_view songId, int& version, std::string& error) {
    std::vector<std::string_view> lines;
    std::string lineError;
    const bool ok = ForEachLine(text, "SONG.ID", lineError, [&](std::string_view line, int) {
        lines.push_back(line);
        return lines.size() < 8;  // lines 3 to 8 are not read
    });
    if (!ok && !lineError.empty()) {
        error = lineError;
        return false;
    }
    version = lines.empty() ? 100 : SongDataVersion(lines[0]);
    if (lines.size() < 8) {
        error = "SONG.ID: fewer than 8 lines";
        return false;
    }
    if (version < 100 || version > 111) {
        error = "SONG.ID line 1: song data version must be 100 to 111";
        return false;
    }
    if (lines[1].size() < 4 || lines[1].substr(0, 4) != UpperText(songId)) {
        error = "SONG.ID line 2: does not name song " + UpperText(songId);
        return false;
    }
    return true;
}

// ---- Song.txt ----

int SongKeyLane(char c) {
    static const char* const rows[3] = {"ASDFJKL;GH", "QWERUIOPTY", "ZXCVM,./BN"};
    c = Upper(c);
    if (c == '+') c = ';';
    if (c == '<') c = ',';
    if (c == '>') c = '.';
    if (c == '?') c = '/';
    if (c == 0) return -1;
    for (int r = 0; r < 3; ++r) {
        const char* p = std::strchr(rows[r], c);
        if (p) return r * 10 + static_cast<int>(p - rows[r]);
    }
    return -1;
}

int FoldLane(int lane, TSongLevel level) {
    if (lane < 0 || level == slHard) return lane;
    lane %= 10;
    return lane > 7 ? lane - 5 : lane;
}

bool ParseSongSheet(std::string_view text, const TSongSheetConfig& config, TSongSheet& sheet,
                    std::string& error) {
    sheet.notes.clear();
    sheet.words.assign(kWordPoolSize, 0);
    sheet.wordPos = 0;
    const std::string& file = config.fileName;
    if (text.size() > kMaxSongTextBytes) {
        error = file + ": file larger than " + std::to_string(kMaxSongTextBytes) + " bytes";
        return false;
    }
    uint32_t lastTime = 0;
    return ForEachLine(text, file, error, [&](std::string_view line, int number) {
        if (line.empty() || line[0] == '#') return true;
        if (static_cast<int>(sheet.notes.size()) >= kMaxSongNotes) {
            error = Where(file, number) + "more than " + std::to_string(kMaxSongNotes) + " notes";
            return false;
        }
        std::string rest(line);
        TMusicNote note;
        const std::string timeField = TakeField(rest);
        if (!ParseUnsigned32(timeField, note.time)) {
            error = Where(file, number) + "note time \"" + timeField + "\" is not a number of 1/88200 s";
            return false;
        }
        if (note.time == 0) note.time = 1;
        if (note.time < lastTime) {
            error = Where(file, number) + "note time " + timeField + " is earlier than the line before";
            return false;
        }
        lastTime = note.time;
        const std::string extraField = TakeField(rest);
        note.extra = TextToTime(extraField);
        if (note.extra == 0) note.extra = 1;

        const std::string soundField = TakeField(rest);
        const bool word = soundField == "@";
        if (!word) {
            const std::string upper = UpperText(soundField);
            note.sound = -1;
            if (!upper.empty()) {
                for (const char* ext : {".ADP", ".WAV"}) {
                    const std::string name = upper + ext;
                    for (size_t i = 0; i < config.keyNames.size() && note.sound < 0; ++i)
                        if (config.keyNames[i] == name) note.sound = static_cast<int32_t>(i);
                    if (note.sound >= 0) break;
                }
            }
            const std::string keyField = TakeField(rest);
            note.lane = keyField.empty() ? -1 : FoldLane(SongKeyLane(keyField[0]), config.level);
            if (note.sound < 0 || note.lane < 0) note.sound = note.lane = -1;
        }
        std::string textField;
        if (config.version >= 111) {
            textField = rest;
            if (!textField.empty() && textField.back() == ',') textField.pop_back();
        } else {
            textField = TakeField(rest);
        }
        if (!textField.empty() || word) {
            const int len = static_cast<int>(textField.size());
            if (len + sheet.wordPos > kWordPoolLimit) {
                error = Where(file, number) + "word texts exceed " + std::to_string(kWordPoolLimit) + " bytes";
                return false;
            }
            note.textOffset = sheet.wordPos;
            std::memcpy(sheet.words.data() + sheet.wordPos, textField.data(), textField.size());
            sheet.wordPos += len + 1;
        }
        if (note.lane >= 0) {
            if (config.autoMode)
                note.autoPlay = 1;
            else if (config.level == slEasy)
                note.autoPlay = (note.lane == 0 || note.lane == 1 || note.lane == 6 || note.lane == 7) ? 1 : 0;
        }
        sheet.notes.push_back(note);
        return true;
    });
}

// ---- Anime.txt ----

namespace {

struct TAnimeParser {
    TAnimeScript& s;
    std::string& error;
    std::string_view file;
    int line = 0;

    bool Fail(const std::string& why) {
        error = Where(file, line) + why;
        return false;
    }

    bool Declaration(std::string rest) {
        const std::string word = UpperText(TakeField(rest));
        TAnimeDecl d{};
        d.tempo = s.tempo;
        d.line = line;
        auto durations = [&] {
            while (!rest.empty()) {
                const std::string f = TakeField(rest);
                int v = 1;
                if (!ParseInt(f, v)) v = 1;  // non-numeric durations read as the lowest
                d.durations.push_back(std::max(v, 1));
                if (d.durations.size() >= 24) break;
            }
        };
        auto index = [&](int& out, int max, const char* what) -> int {
            const std::string f = TakeField(rest);
            if (!ParseInt(f, out)) return Fail(std::string(what) + " index \"" + f + "\" is not a number") ? 0 : -1;
            return out >= 0 && out <= max ? 1 : 0;
        };
        int nn = 0;
        if (word == "TEMPO") {
            const std::string f = TakeField(rest);
            int v = 0;
            if (!ParseInt(f, v)) return Fail("TEMPO \"" + f + "\" is not a number");
            if (v > 0) s.tempo = v;
            return true;
        }
        if (word == "BGPIC" || word == "BGANIM" || word == "WAVE") {
            const int max = word == "BGPIC" ? 31 : 7;
            const int r = index(d.slot, max, word.c_str());
            if (r < 0) return false;
            if (r == 0) return true;  // out of range: ignored
            d.file = TakeField(rest);
            if (d.file.empty()) return Fail(word + " without a file name");
            if (word == "BGPIC") {
                d.kind = TAnimeDecl::dkBgPic;
            } else if (word == "WAVE") {
                d.kind = TAnimeDecl::dkWave;
            } else {
                d.kind = TAnimeDecl::dkBgAnim;
                durations();
            }
            s.decls.push_back(std::move(d));
            return true;
        }
        if ((word.size() == 6 && word.starts_with("CHAR") && TwoDigits(word, 4, nn)) ||
            (word.size() == 7 && word.starts_with("ECHAR") && TwoDigits(word, 5, nn))) {
            const bool desc = word[0] == 'E';
            const int r = index(d.clip, 31, "clip");
            if (r < 0) return false;
            if (r == 0 || nn > 3) return true;
            d.slot = nn;
            d.file = TakeField(rest);
            if (d.file.empty()) return Fail(word + " without a file name");
            d.kind = desc ? TAnimeDecl::dkCharDesc : TAnimeDecl::dkChar;
            if (!desc) {
                d.loopWord = LowerText(TakeField(rest));
                durations();
            }
            s.decls.push_back(std::move(d));
            return true;
        }
        if ((word.size() == 6 && word.starts_with("CERR") && TwoDigits(word, 4, nn)) ||
            (word.size() == 7 && word.starts_with("ECERR") && TwoDigits(word, 5, nn))) {
            if (nn > 3) return true;
            const bool desc = word[0] == 'E';
            d.slot = nn;
            d.file = TakeField(rest);
            if (d.file.empty()) return Fail(word + " without a file name");
            d.kind = desc ? TAnimeDecl::dkCharErrorDesc : TAnimeDecl::dkCharError;
            if (!desc) {
                d.loopWord = LowerText(TakeField(rest));
                durations();
            }
            s.decls.push_back(std::move(d));
            return true;
        }
        return true;  // unknown declarations are ignored
    }

    bool Command(std::string rest, int run) {
        const std::string timeField = TakeField(rest);
        if (timeField.empty()) return true;
        if (!LooksLikeTime(timeField)) return Fail("time \"" + timeField + "\" is not a number of seconds");
        int32_t time = run == arInit ? 0 : TextToTime(timeField);
        const std::string word = UpperText(TakeField(rest));
        std::vector<int32_t> args;
        auto need = [&](const char* what, int min, int max) {
            const std::string f = TakeField(rest);
            int v = 0;
            if (!ParseInt(f, v)) return Fail(word + ": " + what + " \"" + f + "\" is not a number");
            if (v < min || v > max)
                return Fail(word + ": " + what + " " + f + " is outside " + std::to_string(min) + ".." +
                            std::to_string(max));
            args.push_back(v);
            return true;
        };
        auto optional = [&](const char* what) {
            const std::string f = TakeField(rest);
            int v = 0;
            if (f.empty()) {
                args.push_back(0);
                return true;
            }
            if (!ParseInt(f, v)) return Fail(word + ": " + what + " \"" + f + "\" is not a number");
            if (v < 0 || v > 100000) return Fail(word + ": " + what + " " + f + " is outside 0..100000");
            args.push_back(v);
            return true;
        };
        int op = 0, nn = 0;
        if (word == "BGPIC") {
            op = aoBgPic;
            if (!need("picture slot", 0, 31) || !optional("fade frames")) return false;
        } else if (word == "BGANIM") {
            op = aoBgAnim;
            if (!need("animation slot", 0, 7) || !optional("fade frames")) return false;
        } else if ((word.starts_with("CHAR") && TwoDigits(word, 4, nn)) ||
                   (word.starts_with("CINT") && TwoDigits(word, 4, nn))) {
            op = word[1] == 'H' ? aoChar : aoCharInit;
            if (nn > 3) return Fail(word + ": character slot must be 00 to 03");
            args.push_back(nn);
            if (!need("clip", 0, 31)) return false;
        } else if (word.starts_with("POS") && TwoDigits(word, 3, nn)) {
            op = aoPos;
            if (nn > 3) return Fail(word + ": character slot must be 00 to 03");
            args.push_back(nn);
            if (!need("x", -10000, 10000) || !need("y", -10000, 10000) || !optional("move frames")) return false;
        } else if (word == "WAVE") {
            op = aoWave;
            if (!need("sound slot", 0, 7)) return false;
        } else if (word == "END") {
            op = aoEnd;
        } else {
            return Fail("unknown command \"" + word + "\"");
        }
        if (static_cast<int>(s.table.size()) > kAnimeWriteLimit) return Fail("command table full");
        s.table.push_back(static_cast<int32_t>(3 + args.size()));
        s.table.push_back(time);
        s.table.push_back(op);
        s.table.insert(s.table.end(), args.begin(), args.end());
        return true;
    }
};

}  // namespace

bool ParseAnimeScript(std::string_view text, TAnimeScript& script, std::string& error, std::string_view file) {
    script = TAnimeScript{};
    if (text.size() > kMaxSongTextBytes) {
        error = std::string(file) + ": file larger than " + std::to_string(kMaxSongTextBytes) + " bytes";
        return false;
    }
    static const char* const headers[5] = {"[Load]", "[Init]", "[Before]", "[Perform]", "[After]"};
    int section = -1;
    TAnimeParser p{script, error, file};
    const bool ok = ForEachLine(text, file, error, [&](std::string_view raw, int number) {
        p.line = number;
        if (raw.empty() || raw.starts_with("//")) return true;
        std::string_view line = StripComment(raw);
        if (line[0] == '[') {
            const std::string_view header = line.substr(0, line.find(']') == std::string_view::npos
                                                                ? line.size()
                                                                : line.find(']') + 1);
            if (section >= 4 || header != headers[section + 1])
                return p.Fail("section header \"" + std::string(header) + "\" where " +
                              (section >= 4 ? std::string("none may follow") : std::string(headers[section + 1])) +
                              " is expected");
            if (section >= 1) script.runEnd[section - 1] = static_cast<int>(script.table.size());
            ++section;
            if (section >= 1) script.runStart[section - 1] = static_cast<int>(script.table.size());
            return true;
        }
        if (section < 0) return true;
        if (section == 0) return p.Declaration(std::string(line));
        return p.Command(std::string(line), section - 1);
    });
    if (!ok) return false;
    if (section < 4) {
        error = std::string(file) + ": ends before section " + headers[section + 1];
        return false;
    }
    script.runEnd[arAfter] = static_cast<int>(script.table.size());
    return true;
}

int CelDurationFrames(std::string_view field, int tempo) {
    if (field.empty() || tempo <= 0) return 1;
    const char kind = Upper(field[0]);
    int n = 0;
    if ((kind != 'T' && kind != 'S') || !ParseInt(NxTrim(field.substr(1)), n) || n < 0) return 1;
    const int64_t frames = kind == 'T' ? static_cast<int64_t>(n) * 30 / tempo : static_cast<int64_t>(n) * 30 / 1000;
    return frames < 1 ? 1 : static_cast<int>(std::min<int64_t>(frames, INT_MAX));
}

bool ParseCelDescription(std::string_view text, int tempo, TCelDescription& desc, std::string& error,
                         std::string_view file) {
    desc = TCelDescription{};
    if (text.size() > kMaxSongTextBytes) {
        error = std::string(file) + ": file larger than " + std::to_string(kMaxSongTextBytes) + " bytes";
        return false;
    }
    bool head = false;
    const bool ok = ForEachLine(text, file, error, [&](std::string_view raw, int number) {
        std::string line(StripComment(raw));
        if (NxTrim(line).empty()) return true;
        if (!head) {
            desc.image = TakeField(line);
            const std::string w = TakeField(line), h = TakeField(line);
            if (!ParseInt(w, desc.celWidth) || !ParseInt(h, desc.celHeight) || desc.celWidth < 1 ||
                desc.celHeight < 1 || desc.celWidth > 4096 || desc.celHeight > 4096 || desc.image.empty()) {
                error = Where(file, number) + "expected image, cel width, cel height, loop word";
                return false;
            }
            desc.loop = LowerText(TakeField(line)) == "on";
            head = true;
            return true;
        }
        if (desc.steps.size() >= 24) return false;
        int cel = 0;
        const std::string celField = TakeField(line);
        if (!ParseInt(celField, cel) || cel < 0) return false;  // ends the list
        desc.steps.emplace_back(cel, CelDurationFrames(TakeField(line), tempo));
        return true;
    });
    if (!ok && !error.empty()) return false;
    if (!head) {
        error = std::string(file) + ": no image line";
        return false;
    }
    return true;
}

// ---- the song folder ----

std::string SongDataSetName(int eventNumber) {
    switch (eventNumber) {
        case 0:
        case 1: return "song";
        case 2: return "event";
        case 3: return "event2";
        case 4: return "event3";
        case 5: return "event4";
        default: return "";
    }
}

namespace {

std::string SongFolder(const std::string& root, std::string_view id) {
    return HostPathIn(root, "Song\\" + UpperText(id));
}

// Opens "X.pak" of the folder as a pack, else the folder X.
bool OpenDataSet(TFileMan& fm, const std::string& folder, const std::string& name) {
    const std::string pak = HostPathIn(folder, name + ".pak");
    if (FileIsExist(pak) && fm.InitPack(pak)) return true;
    const std::string dir = HostPathIn(folder, name);
    if (FolderIsExist(dir)) return fm.InitDir(dir);
    return false;
}

bool DataSetPresent(const std::string& folder, const std::string& name) {
    return FileIsExist(HostPathIn(folder, name + ".pak")) || FolderIsExist(HostPathIn(folder, name));
}

// The whole member, at most limit bytes.
bool ReadMember(TFileMan& fm, const std::string& name, size_t limit, std::vector<uint8_t>& out, std::string& error) {
    if (!fm.FileIsExist(name)) {
        error = name + ": missing from the data set";
        return false;
    }
    TStream* s = fm.Open(name);
    if (!s) {
        error = name + ": cannot be read";
        return false;
    }
    bool ok = false;
    try {
        const int64_t size = s->Size();
        if (size < 0 || static_cast<uint64_t>(size) > limit) {
            error = name + ": file larger than " + std::to_string(limit) + " bytes";
        } else {
            out.resize(static_cast<size_t>(size));
            s->Seek(0, soBeginning);
            ok = size == 0 || s->Read(out.data(), size) == size;
            if (!ok) error = name + ": cannot be read";
        }
    } catch (const std::exception& e) {
        error = name + ": " + e.what();
    }
    fm.Close(s);
    return ok;
}

std::string_view AsText(const std::vector<uint8_t>& b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

bool SoundLooksValid(const std::vector<uint8_t>& b, bool adpcm) {
    if (adpcm) {
        TAdpHeader h;
        return NxParseAdpHeader(b.data(), b.size(), h) && h.Rate > 0;
    }
    return b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WAVE", 4) == 0;
}

std::string Extension(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? "" : UpperText(name.substr(dot));
}

constexpr size_t kMaxResourceBytes = 64u << 20;

}  // namespace

bool SongIsValid(const std::string& root, std::string_view songId, bool acceptEvent) {
    if (!SongIdWellFormed(songId)) return false;
    const std::string folder = SongFolder(root, songId);
    std::string set = "song";
    if (!DataSetPresent(folder, set)) {
        if (!acceptEvent || !DataSetPresent(folder, "event")) return false;
        set = "event";
    }
    TFileMan fm;
    if (!OpenDataSet(fm, folder, set)) return false;
    std::vector<uint8_t> id;
    std::string error;
    int version = 0;
    return ReadMember(fm, "SONG.ID", 1 << 16, id, error) && CheckSongIdText(AsText(id), songId, version, error);
}

namespace {

bool LoadSongInto(const std::string& root, std::string_view songId, const TSongLoadConfig& config, TSongData& song,
                  std::string& error) {
    if (!SongIdWellFormed(songId)) {
        error = "song ID \"" + std::string(songId) + "\" is not two letters and two digits";
        return false;
    }
    song.id = UpperText(songId);
    song.folder = SongFolder(root, songId);
    song.dataSetName = SongDataSetName(config.eventNumber);
    if (song.dataSetName.empty()) {
        error = "event number " + std::to_string(config.eventNumber) + " names no data set";
        return false;
    }
    const std::string where = "Song\\" + song.id + "\\";
    if (!SongIsValid(root, songId, true)) {
        error = where + ": not a valid song (song data set or SONG.ID)";
        return false;
    }

    // Key sounds.
    {
        TNxPack keys;
        const std::string keyPath = HostPathIn(song.folder, "key.pak");
        if (!FileIsExist(keyPath) || !keys.OpenPack(keyPath)) {
            error = where + "key.pak: missing or not a pack";
            return false;
        }
        for (int i = 0; i < keys.GetFileNum() && static_cast<int>(song.keys.size()) < kMaxKeyNames; ++i) {
            std::string name = keys.GetFileName(i);
            if (name.empty()) continue;
            TKeySound k;
            k.name = UpperText(name.substr(0, kMaxKeyNameLength));
            k.adpcm = k.name.find(".ADP") != std::string::npos;
            auto stream = keys.NxMakeStream(name);
            if (!stream) {
                error = where + "key.pak: member " + name + " cannot be read";
                return false;
            }
            k.bytes.assign(static_cast<const uint8_t*>(stream->Memory()),
                           static_cast<const uint8_t*>(stream->Memory()) + stream->Size());
            if (!SoundLooksValid(k.bytes, k.adpcm)) {
                error = where + "key.pak: member " + name + " is not a readable sound";
                return false;
            }
            song.keys.push_back(std::move(k));
        }
    }

    TFileMan fm;
    if (!OpenDataSet(fm, song.folder, song.dataSetName)) {
        error = where + song.dataSetName + ": data set missing";
        return false;
    }
    const std::string setWhere = where + song.dataSetName + "\\";
    std::vector<uint8_t> bytes;
    std::string e;
    if (!ReadMember(fm, "SONG.ID", 1 << 16, bytes, e)) {
        error = setWhere + e;
        return false;
    }
    {
        int version = 100;
        std::string ignored;
        CheckSongIdText(AsText(bytes), songId, version, ignored);
        song.version = version;
    }
    if (fm.FileIsExist("curtain.png") && !ReadMember(fm, "curtain.png", kMaxResourceBytes, song.curtain, e)) {
        error = setWhere + e;
        return false;
    }

    if (!ReadMember(fm, "Song.txt", kMaxSongTextBytes, bytes, e)) {
        error = setWhere + e;
        return false;
    }
    TSongSheetConfig sc;
    sc.version = song.version;
    sc.level = config.level;
    sc.autoMode = config.autoMode;
    sc.fileName = setWhere + "Song.txt";
    for (const TKeySound& k : song.keys) sc.keyNames.push_back(k.name);
    if (!ParseSongSheet(AsText(bytes), sc, song.sheet, error)) return false;

    if (!ReadMember(fm, "Anime.txt", kMaxSongTextBytes, bytes, e)) {
        error = setWhere + e;
        return false;
    }
    if (!ParseAnimeScript(AsText(bytes), song.anime, error, setWhere + "Anime.txt")) return false;

    // The stage pictures' bytes, each file once.
    size_t pictureBytes = 0;
    auto keepPicture = [&](const std::string& name, std::vector<int>& into) {
        const std::string upper = UpperText(name);
        for (size_t i = 0; i < song.pictures.size(); ++i)
            if (UpperText(song.pictures[i].name) == upper) {
                into.push_back(static_cast<int>(i));
                return true;
            }
        auto data = std::make_shared<std::vector<uint8_t>>();
        if (!ReadMember(fm, name, kMaxResourceBytes, *data, e)) {
            error = setWhere + e;
            return false;
        }
        pictureBytes += data->size();
        if (pictureBytes > kMaxSongPictureBytes) {
            error = setWhere + name + ": the stage pictures together exceed " +
                    std::to_string(kMaxSongPictureBytes) + " bytes";
            return false;
        }
        into.push_back(static_cast<int>(song.pictures.size()));
        song.pictures.push_back(TSongPicture{name, std::move(data)});
        return true;
    };

    // Every file the declarations name must be present and of a known kind.
    for (const TAnimeDecl& d : song.anime.decls) {
        const std::string at = setWhere + "Anime.txt line " + std::to_string(d.line) + ": ";
        std::vector<int>& declPictures = song.declPictures.emplace_back();
        std::vector<std::string> files{d.file};
        if (d.kind == TAnimeDecl::dkBgAnim) {
            files = ExpandBrackets(d.file, 8);
            if (files.size() > 8) files.resize(8);
        }
        for (const std::string& f : files) {
            if (!fm.FileIsExist(f)) {
                error = at + f + " is missing from the data set";
                return false;
            }
            if (d.kind == TAnimeDecl::dkBgPic || d.kind == TAnimeDecl::dkBgAnim) {
                const std::string ext = Extension(f);
                if (ext != ".BMP" && ext != ".JPG" && ext != ".PNG") {
                    error = at + f + " is not a .bmp, .jpg or .png picture";
                    return false;
                }
            }
            if (d.kind != TAnimeDecl::dkWave && d.kind != TAnimeDecl::dkCharDesc &&
                d.kind != TAnimeDecl::dkCharErrorDesc && !keepPicture(f, declPictures))
                return false;
        }
        if (d.kind == TAnimeDecl::dkCharDesc || d.kind == TAnimeDecl::dkCharErrorDesc) {
            if (!ReadMember(fm, d.file, kMaxSongTextBytes, bytes, e)) {
                error = at + e;
                return false;
            }
            TCelDescription desc;
            if (!ParseCelDescription(AsText(bytes), d.tempo, desc, error, setWhere + d.file)) return false;
            if (!fm.FileIsExist(desc.image)) {
                error = setWhere + d.file + ": image " + desc.image + " is missing from the data set";
                return false;
            }
            if (!keepPicture(desc.image, declPictures)) return false;
            song.celDescriptions.push_back(std::move(desc));
        }
        if (d.kind == TAnimeDecl::dkWave) {
            if (!ReadMember(fm, d.file, kMaxResourceBytes, bytes, e) ||
                !SoundLooksValid(bytes, UpperText(d.file).find(".ADP") != std::string::npos)) {
                error = at + d.file + " is not a readable sound";
                return false;
            }
            if (d.slot >= 0 && d.slot < 8) {
                TKeySound& fx = song.effects[d.slot];
                fx.name = UpperText(d.file);
                fx.adpcm = fx.name.find(".ADP") != std::string::npos;
                fx.bytes = std::move(bytes);
            }
        }
    }

    const std::string adp = HostPathIn(song.folder, "song.adp");
    const std::string wav = HostPathIn(song.folder, "song.wav");
    if (FileIsExist(adp)) {
        song.musicPath = adp;
        song.musicAdpcm = true;
    } else if (FileIsExist(wav)) {
        song.musicPath = wav;
    } else {
        error = where + ": no music (song.adp or song.wav)";
        return false;
    }
    return true;
}

}  // namespace

bool LoadSong(const std::string& root, std::string_view songId, const TSongLoadConfig& config, TSongData& song,
              std::string& error) {
    song = TSongData{};
    TSongData loaded;
    if (!LoadSongInto(root, songId, config, loaded, error)) return false;
    song = std::move(loaded);
    return true;
}
