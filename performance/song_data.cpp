/*
 * Loads one song from its folder under the game root and checks it as it goes. The three text
 * parsers (note sheet, stage script and cel description) each reset their output, refuse oversized
 * files, walk lines through ForEachLine and gather capped warnings through TWarnings. TSongLoader
 * runs the load steps in a fixed order and stops at the first failure with a message naming the
 * file. The order matters: the key names from key.pak must exist before the sheet matches sound
 * names, the SONG.ID version chooses how the sheet's text is read, and the stage script's
 * declarations decide which further files are read. LoadSong fills a local TSongData and hands it
 * over only on success, while its warnings go to the error log in every case.
 */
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
#include "persist/error_log.h"
#include "platform/host_path.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Only ASCII a-z change; every other byte, including bytes of multibyte text, passes through as it
// is.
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

// Collects a file's warnings, at most kMaxSongWarnings of them; Finish adds
// one line counting those left out.
class TWarnings {
public:
    // Keeps a reference to the vector, so the vector must outlive this object; lines already in it
    // count toward the cap.
    explicit TWarnings(std::vector<std::string>& out) : out_(out) {}
    void Add(std::string line) {
        if (out_.size() < kMaxSongWarnings)
            out_.push_back(std::move(line));
        else
            ++more_;
    }
    // Call once, after the last Add; the summary line is added even when the vector is already at
    // the cap, so it can hold one line more than the cap.
    void Finish(std::string_view file) {
        if (more_ > 0) out_.push_back(std::string(file) + ": " + std::to_string(more_) + " more warnings");
    }

private:
    std::vector<std::string>& out_;
    size_t more_ = 0;
};

// A word of the file in a message, cut short.
std::string Quoted(std::string_view word) {
    // A 40-byte word shows as its first 32 bytes followed by ..." so messages stay short.
    return "\"" + std::string(word.substr(0, 32)) + (word.size() > 32 ? "...\"" : "\"");
}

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
        // The length is measured after the CR is removed, so a CR LF line may hold the full limit.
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
    // The loop allows INT_MAX + 1 so that "-2147483648" parses; "2147483648" passes the loop but
    // fails the range check below. Stopping as soon as v passes that bound keeps v from
    // overflowing on a long string of digits. "+" and "-" alone are rejected.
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

// No sign is accepted; "4294967296" is rejected in the loop before v can grow further.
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
    // Only the start is checked; the rest is left to TextToTime. "T12", "TT3" and ".5" pass, while
    // ".", "T" and "-1" do not.
    size_t i = 0;
    while (i < s.size() && s[i] == 'T') ++i;
    return i < s.size() && (IsDigit(s[i]) || (s[i] == '.' && i + 1 < s.size() && IsDigit(s[i + 1])));
}

// Cuts at the first "//" anywhere on the line, including inside a file name or a text.
std::string_view StripComment(std::string_view line) {
    const size_t c = line.find("//");
    return c == std::string_view::npos ? line : line.substr(0, c);
}

bool TwoDigits(std::string_view s, size_t at, int& value) {
    // The two digits must end the string: "CHAR05" read at 4 gives 5, while "CHAR5" and "CHAR123"
    // are rejected.
    if (s.size() != at + 2 || !IsDigit(s[at]) || !IsDigit(s[at + 1])) return false;
    value = (s[at] - '0') * 10 + (s[at + 1] - '0');
    return true;
}

}  // namespace

// ---- SONG.ID ----

int SongDataVersion(std::string_view line) { return TextToSongNumber(line); }

bool SongIdWellFormed(std::string_view id) {
    // Two letters of either case, then two digits, such as "ab12"; other callers compare the ID
    // after upper-casing it.
    if (id.size() != 4) return false;
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    return letter(id[0]) && letter(id[1]) && IsDigit(id[2]) && IsDigit(id[3]);
}

bool CheckSongIdText(std::string_view text, std::string_view songId, int& version, std::string& error) {
    std::vector<std::string_view> lines;
    std::string lineError;
    // The lines are views into text, which must stay alive while they are used. The callback stops
    // the walk once it has the 8th line, so a false result with an empty lineError is a normal
    // stop.
    const bool ok = ForEachLine(text, "SONG.ID", lineError, [&](std::string_view line, int) {
        lines.push_back(line);
        return lines.size() < 8;  // lines 3 to 8 are not read
    });
    if (!ok && !lineError.empty()) {
        error = lineError;
        return false;
    }
    // Version is set before any of the checks below, so a caller can use it even when the check
    // fails; empty text gives 100.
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
    // A lane is row * 10 + column. For example 'k' becomes 'K', column 5 of row 0, lane 5; 'u' is
    // lane 14; '<' is read as ',' and gives lane 25.
    static const char* const rows[3] = {"ASDFJKL;GH", "QWERUIOPTY", "ZXCVM,./BN"};
    c = Upper(c);
    if (c == '+') c = ';';
    if (c == '<') c = ',';
    if (c == '>') c = '.';
    if (c == '?') c = '/';
    // strchr also finds the string's terminating zero, so without this check a 0 byte would give
    // lane 10.
    if (c == 0) return -1;
    for (int r = 0; r < 3; ++r) {
        const char* p = std::strchr(rows[r], c);
        if (p) return r * 10 + static_cast<int>(p - rows[r]);
    }
    return -1;
}

int FoldLane(int lane, TSongLevel level) {
    // Below the hard level the three rows fold onto one row of 8 lanes: column 8 becomes 3 and
    // column 9 becomes 4. For example lane 29 gives 9 and then 4, and lane 14 gives 4. The hard
    // level keeps lanes 0 to 29.
    if (lane < 0 || level == slHard) return lane;
    lane %= 10;
    return lane > 7 ? lane - 5 : lane;
}

bool ParseSongSheet(std::string_view text, const TSongSheetConfig& config, TSongSheet& sheet,
                    std::string& error) {
    // Every output is reset first. The word pool is filled with zeros, and each stored text
    // advances wordPos by its length plus 1, so the zero byte left after each text ends it.
    sheet.notes.clear();
    sheet.words.assign(kWordPoolSize, 0);
    sheet.wordPos = 0;
    sheet.warnings.clear();
    const std::string& file = config.fileName;
    if (text.size() > kMaxSongTextBytes) {
        error = file + ": file larger than " + std::to_string(kMaxSongTextBytes) + " bytes";
        return false;
    }
    uint32_t lastTime = 0;
    TWarnings warnings(sheet.warnings);
    const bool ok = ForEachLine(text, file, error, [&](std::string_view line, int number) {
        // Lines starting with '#' are comments and, like empty lines, count toward neither the
        // notes nor the cap.
        if (line.empty() || line[0] == '#') return true;
        if (static_cast<int>(sheet.notes.size()) >= kMaxSongNotes) {
            error = Where(file, number) + "more than " + std::to_string(kMaxSongNotes) + " notes";
            return false;
        }
        std::string rest(line);
        TMusicNote note;
        // An empty time field (a line of spaces) reads as 0 like any
        // other line; the record makes no sound and shows no text.
        const std::string timeField = TakeField(rest);
        if (timeField.empty()) {
            note.time = 0;
        } else if (!ParseUnsigned32(timeField, note.time)) {
            error = Where(file, number) + "note time \"" + timeField + "\" is not a number of 1/88200 s";
            return false;
        }
        // Time 0 is raised to 1, so an empty or zero time field gives a note at time 1.
        if (note.time == 0) note.time = 1;
        // The play scans the notes in time order; a note out of order is
        // kept as written, and its author told.
        if (note.time < lastTime)
            warnings.Add(Where(file, number) + "note time " + std::to_string(note.time) +
                         " is earlier than a line before it");
        // The comparison is with the latest time so far, not the line just before. For times 100,
        // 300, 200, 250 both 200 and 250 warn, because lastTime stays at 300.
        lastTime = std::max(lastTime, note.time);
        const std::string extraField = TakeField(rest);
        note.extra = TextToTime(extraField);
        if (note.extra == 0) note.extra = 1;

        const std::string soundField = TakeField(rest);
        // A word record ("@") reads no sound or key fields, so its sound and lane keep
        // TMusicNote's defaults, and its text is stored even when empty.
        const bool word = soundField == "@";
        if (!word) {
            const std::string upper = UpperText(soundField);
            note.sound = -1;
            if (!upper.empty()) {
                // The name is tried with .ADP first and then .WAV, and the first key name that
                // matches wins: "drum" is looked up as "DRUM.ADP" and then as "DRUM.WAV". The
                // index is the position in key.pak's name list.
                for (const char* ext : {".ADP", ".WAV"}) {
                    const std::string name = upper + ext;
                    for (size_t i = 0; i < config.keyNames.size() && note.sound < 0; ++i)
                        if (config.keyNames[i] == name) note.sound = static_cast<int32_t>(i);
                    if (note.sound >= 0) break;
                }
            }
            const std::string keyField = TakeField(rest);
            note.lane = keyField.empty() ? -1 : FoldLane(SongKeyLane(keyField[0]), config.level);
            // A note keeps a sound only together with a lane: if either is missing, both become
            // -1.
            if (note.sound < 0 || note.lane < 0) note.sound = note.lane = -1;
        }
        std::string textField;
        // From version 111 the text is the rest of the line with one trailing comma dropped, so it
        // may contain separators; older versions take a single field.
        if (config.version >= 111) {
            textField = rest;
            if (!textField.empty() && textField.back() == ',') textField.pop_back();
        } else {
            textField = TakeField(rest);
        }
        if (!textField.empty() || word) {
            const int len = static_cast<int>(textField.size());
            // The check is made before the copy, so a text that would pass kWordPoolLimit fails
            // the whole sheet instead of being cut short.
            if (len + sheet.wordPos > kWordPoolLimit) {
                error = Where(file, number) + "word texts exceed " + std::to_string(kWordPoolLimit) + " bytes";
                return false;
            }
            note.textOffset = sheet.wordPos;
            std::memcpy(sheet.words.data() + sheet.wordPos, textField.data(), textField.size());
            sheet.wordPos += len + 1;
        }
        // Only notes that have a lane are marked. In auto mode every one is played for the player;
        // at the easy level the lanes 0, 1, 6 and 7 (the columns of A, S, L and ;) are. Otherwise
        // autoPlay keeps its default.
        if (note.lane >= 0) {
            if (config.autoMode)
                note.autoPlay = 1;
            else if (config.level == slEasy)
                note.autoPlay = (note.lane == 0 || note.lane == 1 || note.lane == 6 || note.lane == 7) ? 1 : 0;
        }
        sheet.notes.push_back(note);
        return true;
    });
    warnings.Finish(file);
    return ok;
}

// ---- Anime.txt ----

namespace {

// Shared state of one Anime.txt parse. The caller sets line before each call so that every message
// names the line; warnings writes into s.warnings, which works because s is declared before it.
struct TAnimeParser {
    TAnimeScript& s;
    std::string& error;
    std::string_view file;
    TWarnings warnings{s.warnings};
    int line = 0;

    bool Fail(const std::string& why) {
        error = Where(file, line) + why;
        return false;
    }
    // A line that is read but has no effect: authors learn of it from the
    // error log. Always true, so a caller may return it.
    bool Ignore(const std::string& why) {
        warnings.Add(Where(file, line) + why + "; the line is ignored");
        return true;
    }
    // A timed command that is kept in its run but will do nothing there.
    void Idle(const std::string& why) { warnings.Add(Where(file, line) + why + "; the command does nothing"); }

    bool Declaration(std::string rest) {
        const std::string word = UpperText(TakeField(rest));
        TAnimeDecl d{};
        // Each declaration takes the tempo in force where it is written, so a TEMPO line affects
        // only the declarations after it.
        d.tempo = s.tempo;
        d.line = line;
        // Reads at most 24 durations, and a value that is not a number or is below 1 becomes 1.
        auto durations = [&] {
            while (!rest.empty()) {
                const std::string f = TakeField(rest);
                int v = 1;
                if (!ParseInt(f, v)) v = 1;  // non-numeric durations read as the lowest
                d.durations.push_back(std::max(v, 1));
                if (d.durations.size() >= 24) break;
            }
        };
        // The declaration's index: false after a failure (not a number);
        // inRange tells whether the declaration takes effect.
        auto index = [&](int& out, int max, const std::string& what, bool& inRange) {
            const std::string f = TakeField(rest);
            if (!ParseInt(f, out)) return Fail(word + " " + what + " \"" + f + "\" is not a number");
            inRange = out >= 0 && out <= max;
            if (!inRange) Ignore(word + " " + what + " " + f + " is outside 0.." + std::to_string(max));
            return true;
        };
        auto characterSlot = [&](int nn) {
            if (nn <= 3) return true;
            Ignore(word + ": character slot " + std::to_string(nn) + " is outside 00..03");
            return false;
        };
        int nn = 0;
        bool inRange = false;
        if (word == "TEMPO") {
            const std::string f = TakeField(rest);
            int v = 0;
            if (!ParseInt(f, v)) return Fail("TEMPO \"" + f + "\" is not a number");
            if (v <= 0) return Ignore("TEMPO " + f + " is not above 0");
            s.tempo = v;
            return true;
        }
        // BGPIC slots go from 0 to 31, BGANIM and WAVE slots from 0 to 7. An out-of-range slot
        // drops the line with a warning, while a slot that is not a number fails the parse.
        if (word == "BGPIC" || word == "BGANIM" || word == "WAVE") {
            const int max = word == "BGPIC" ? 31 : 7;
            if (!index(d.slot, max, "slot", inRange)) return false;
            if (!inRange) return true;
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
        // The slot comes from the name, CHAR00 to CHAR03, and the clip is the first field; the
        // clip is checked before the slot. The E form names a cel description file and reads no
        // loop word or durations.
        if ((word.size() == 6 && word.starts_with("CHAR") && TwoDigits(word, 4, nn)) ||
            (word.size() == 7 && word.starts_with("ECHAR") && TwoDigits(word, 5, nn))) {
            const bool desc = word[0] == 'E';
            if (!index(d.clip, 31, "clip", inRange)) return false;
            if (!inRange || !characterSlot(nn)) return true;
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
        // The error forms have no clip field; only the slot in the name is checked.
        if ((word.size() == 6 && word.starts_with("CERR") && TwoDigits(word, 4, nn)) ||
            (word.size() == 7 && word.starts_with("ECERR") && TwoDigits(word, 5, nn))) {
            if (!characterSlot(nn)) return true;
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
        // This is reached only after the named words fail to match, so a blank line is accepted
        // here.
        if (word.empty()) return true;  // a line of spaces
        return Ignore("unknown declaration " + Quoted(word));
    }

    // Timed commands are compiled with any whole numbers; a slot, character
    // or clip outside its range makes the command do nothing when it runs
    // (the stage and the sounds check them), and a fade or move of 0 frames
    // or fewer happens at once.
    bool Command(std::string rest, int run) {
        const std::string timeField = TakeField(rest);
        // A line with no time field, such as a line of spaces, adds nothing.
        if (timeField.empty()) return true;
        if (!LooksLikeTime(timeField)) return Fail("time \"" + timeField + "\" is not a number of seconds");
        // Commands of the init run all get time 0, yet their time field must still look like a
        // time.
        int32_t time = run == arInit ? 0 : TextToTime(timeField);
        const std::string word = UpperText(TakeField(rest));
        std::vector<int32_t> args;
        bool idle = false;  // the command will be ignored when it runs
        auto number = [&](const char* what, int& v) {
            const std::string f = TakeField(rest);
            if (!ParseInt(f, v)) return Fail(word + ": " + what + " \"" + f + "\" is not a number");
            return true;
        };
        // The value is recorded even when out of range, so the record keeps its shape; only the
        // first out-of-range value of a command is reported.
        auto need = [&](const char* what, int min, int max) {
            int v = 0;
            if (!number(what, v)) return false;
            if ((v < min || v > max) && !idle) {
                idle = true;
                Idle(word + ": " + what + " " + std::to_string(v) + " is outside " + std::to_string(min) + ".." +
                     std::to_string(max));
            }
            args.push_back(v);
            return true;
        };
        // An empty field records 0.
        auto optional = [&](const char* what) {
            const std::string f = TakeField(rest);
            int v = 0;
            if (!f.empty() && !ParseInt(f, v)) return Fail(word + ": " + what + " \"" + f + "\" is not a number");
            args.push_back(v);
            return true;
        };
        auto characterSlot = [&](int nn) {
            if (nn > 3 && !idle) {
                idle = true;
                Idle(word + ": character slot " + std::to_string(nn) + " is outside 00..03");
            }
            args.push_back(nn);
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
            // CHARnn and CINTnn are told apart by the second letter ('H' or 'I'); both take the
            // slot from the name and then a clip.
            op = word[1] == 'H' ? aoChar : aoCharInit;
            characterSlot(nn);
            if (!need("clip", 0, 31)) return false;
        } else if (word.starts_with("POS") && TwoDigits(word, 3, nn)) {
            op = aoPos;
            characterSlot(nn);
            int x = 0, y = 0;
            if (!number("x", x) || !number("y", y)) return false;
            args.push_back(x);
            args.push_back(y);
            if (!optional("move frames")) return false;
        } else if (word == "WAVE") {
            op = aoWave;
            if (!need("sound slot", 0, 7)) return false;
        } else if (word == "END") {
            op = aoEnd;
        } else {
            return Fail("unknown command \"" + word + "\"");
        }
        // The check is made on the size before this record is added.
        if (static_cast<int>(s.table.size()) > kAnimeWriteLimit) return Fail("command table full");
        // Each record is its length (3 plus the number of arguments), the time, the op code and
        // then the arguments. For example "BGPIC 3 10" becomes 5, time, aoBgPic, 3, 10.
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
    // The five headers must appear in this order, each exactly once. Lines before [Load] are
    // skipped, [Load] holds declarations, and each later header opens one run of commands.
    static const char* const headers[5] = {"[Load]", "[Init]", "[Before]", "[Perform]", "[After]"};
    int section = -1;
    TAnimeParser p{script, error, file};
    const bool ok = ForEachLine(text, file, error, [&](std::string_view raw, int number) {
        p.line = number;
        if (raw.empty() || raw.starts_with("//")) return true;
        std::string_view line = StripComment(raw);
        // raw is not empty and does not start with "//", so the stripped line keeps at least its
        // first byte.
        if (line[0] == '[') {
            // The header is taken up to and including the first ']'; any text after it is ignored.
            const std::string_view header = line.substr(0, line.find(']') == std::string_view::npos
                                                                ? line.size()
                                                                : line.find(']') + 1);
            if (section >= 4 || header != headers[section + 1])
                return p.Fail("section header \"" + std::string(header) + "\" where " +
                              (section >= 4 ? std::string("none may follow") : std::string(headers[section + 1])) +
                              " is expected");
            // A header closes the run before it and opens the next one at the current table size.
            // At "[Perform]", for example, section goes from 2 to 3, runEnd[1] closes [Before] and
            // runStart[2] opens [Perform].
            if (section >= 1) script.runEnd[section - 1] = static_cast<int>(script.table.size());
            ++section;
            if (section >= 1) script.runStart[section - 1] = static_cast<int>(script.table.size());
            return true;
        }
        if (section < 0) return true;
        if (section == 0) return p.Declaration(std::string(line));
        return p.Command(std::string(line), section - 1);
    });
    // The warnings are summed up even when the parse failed, since the loader still logs them.
    p.warnings.Finish(file);
    if (!ok) return false;
    if (section < 4) {
        error = std::string(file) + ": ends before section " + headers[section + 1];
        return false;
    }
    // The last run has no header after it to close it, so it is closed here.
    script.runEnd[arAfter] = static_cast<int>(script.table.size());
    return true;
}

// 'T' counts tempo units and 'S' thousandths, both turned into frames at 30 per unit. "T4" at
// tempo 60 gives 4 * 30 / 60 = 2 frames, and "S500" gives 500 * 30 / 1000 = 15. A bad field, a
// negative count or a result below 1 gives 1, and the 64-bit product cannot overflow.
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
    // The first non-blank line is the head; each later line is a cel number and a duration.
    const bool ok = ForEachLine(text, file, error, [&](std::string_view raw, int number) {
        std::string line(StripComment(raw));
        if (NxTrim(line).empty()) return true;
        if (!head) {
            desc.image = TakeField(line);
            const std::string w = TakeField(line), h = TakeField(line);
            // Cel sizes must be between 1 and 4096, and the image name must not be empty.
            if (!ParseInt(w, desc.celWidth) || !ParseInt(h, desc.celHeight) || desc.celWidth < 1 ||
                desc.celHeight < 1 || desc.celWidth > 4096 || desc.celHeight > 4096 || desc.image.empty()) {
                error = Where(file, number) + "expected image, cel width, cel height, loop word";
                return false;
            }
            desc.loop = LowerText(TakeField(line)) == "on";
            head = true;
            return true;
        }
        // The callback returns false without setting error, which ends the list without failing:
        // at the 25th step, or at the first cel that is not a number or is negative.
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
    // Event numbers 0 and 1 both use the "song" set; any other unknown number gives an empty name,
    // which Locate rejects.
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
    // A pack is preferred; if "X.pak" exists but does not open as a pack, the folder X is tried.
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
    // The size is checked against limit before anything is allocated. The stream is closed on
    // every path, including when Size, Seek or Read throws, and the exception's text becomes the
    // error.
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
            // An empty member succeeds without reading.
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
    // Only the "RIFF" and "WAVE" tags at offsets 0 and 8 are checked; the length field between
    // them is not.
    return b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WAVE", 4) == 0;
}

std::string Extension(const std::string& name) {
    const size_t dot = name.rfind('.');
    // The result is upper-cased and includes the dot, e.g. "a.png" gives ".PNG"; a name without a
    // dot gives "".
    return dot == std::string::npos ? "" : UpperText(name.substr(dot));
}

// 64 << 20 is 67,108,864 bytes, the cap on a single picture, sound or title card read from the
// data set.
constexpr size_t kMaxResourceBytes = 64u << 20;

}  // namespace

bool SongIsValid(const std::string& root, std::string_view songId, bool acceptEvent) {
    if (!SongIdWellFormed(songId)) return false;
    const std::string folder = SongFolder(root, songId);
    std::string set = "song";
    // The "song" set is preferred; "event" is accepted only when the caller allows it and "song"
    // is absent. Only SONG.ID is checked, and its version is discarded.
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

bool OpenSongDataSet(TFileMan& fm, const std::string& root, std::string_view songId) {
    return OpenDataSet(fm, SongFolder(root, songId), "song");
}

namespace {

// A song load, step by step in the order the song's files are read; each
// step fails the whole load with error naming the file (and the line).
class TSongLoader {
public:
    // The loader keeps references to root, songId's characters, config, song and error, so they
    // must outlive it.
    TSongLoader(const std::string& root, std::string_view songId, const TSongLoadConfig& config, TSongData& song,
                std::string& error)
        : root_(root), id_(songId), config_(config), song_(song), error_(error) {}

    // The steps short-circuit in this order, and each later step relies on what the earlier ones
    // set in song_, fm_ and the message prefixes.
    bool Run() {
        return Locate() && ReadKeySet() && OpenDataSetAndId() && ReadTitleCard() && ReadSheet() && ReadAnime() &&
               ReadStageFiles() && FindMusic();
    }

private:
    bool Fail(const std::string& why) {
        error_ = why;
        return false;
    }

    // The song folder and the data set of the event number; a song that
    // fails the validity check is not loaded.
    bool Locate() {
        if (!SongIdWellFormed(id_))
            return Fail("song ID \"" + std::string(id_) + "\" is not two letters and two digits");
        song_.id = UpperText(id_);
        song_.folder = SongFolder(root_, id_);
        song_.dataSetName = SongDataSetName(config_.eventNumber);
        if (song_.dataSetName.empty())
            return Fail("event number " + std::to_string(config_.eventNumber) + " names no data set");
        where_ = "Song\\" + song_.id + "\\";
        setWhere_ = where_ + song_.dataSetName + "\\";
        // Validity is checked on "song" or "event", so a song with only "event" passes here but
        // fails later if the event number picks another set.
        if (!SongIsValid(root_, id_, true)) return Fail(where_ + ": not a valid song (song data set or SONG.ID)");
        return true;
    }

    // The key sounds of key.pak in pack order, the first 256 names.
    bool ReadKeySet() {
        // key.pak lies in the song folder beside the data sets. A member with an empty name is
        // skipped and takes no index, so sound numbers count only named members, up to
        // kMaxKeyNames.
        TNxPack keys;
        const std::string keyPath = HostPathIn(song_.folder, "key.pak");
        if (!FileIsExist(keyPath) || !keys.OpenPack(keyPath)) return Fail(where_ + "key.pak: missing or not a pack");
        for (int i = 0; i < keys.GetFileNum() && static_cast<int>(song_.keys.size()) < kMaxKeyNames; ++i) {
            std::string name = keys.GetFileName(i);
            if (name.empty()) continue;
            TKeySound k;
            k.name = UpperText(name.substr(0, kMaxKeyNameLength));
            // A name counts as ADPCM when ".ADP" appears anywhere in the cut, upper-cased name.
            k.adpcm = k.name.find(".ADP") != std::string::npos;
            auto stream = keys.NxMakeStream(name);
            if (!stream) return Fail(where_ + "key.pak: member " + name + " cannot be read");
            k.bytes.assign(static_cast<const uint8_t*>(stream->Memory()),
                           static_cast<const uint8_t*>(stream->Memory()) + stream->Size());
            if (!SoundLooksValid(k.bytes, k.adpcm))
                return Fail(where_ + "key.pak: member " + name + " is not a readable sound");
            song_.keys.push_back(std::move(k));
        }
        return true;
    }

    // The data set and the song data version of its SONG.ID.
    bool OpenDataSetAndId() {
        // fm_ stays open on this data set, and every later Read goes through it.
        if (!OpenDataSet(fm_, song_.folder, song_.dataSetName))
            return Fail(where_ + song_.dataSetName + ": data set missing");
        if (!Read("SONG.ID", 1 << 16, bytes_)) return false;
        int version = 100;
        std::string ignored;
        // Only the version is used here; the check's result and message are dropped, and version
        // stays 100 if nothing sets it.
        CheckSongIdText(AsText(bytes_), id_, version, ignored);
        song_.version = version;
        return true;
    }

    // The title card shown while the curtain opens; a song without one
    // does not load (the screen decodes it).
    bool ReadTitleCard() { return Read("curtain.png", kMaxResourceBytes, song_.curtain); }

    bool ReadSheet() {
        // bytes_ is reused by each step; the parser copies what it keeps, so later reads may
        // overwrite the buffer. The sheet's warnings are collected even when parsing fails.
        if (!Read("Song.txt", kMaxSongTextBytes, bytes_)) return false;
        TSongSheetConfig sc;
        sc.version = song_.version;
        sc.level = config_.level;
        sc.autoMode = config_.autoMode;
        sc.fileName = setWhere_ + "Song.txt";
        for (const TKeySound& k : song_.keys) sc.keyNames.push_back(k.name);
        const bool ok = ParseSongSheet(AsText(bytes_), sc, song_.sheet, error_);
        Warn(song_.sheet.warnings);
        return ok;
    }

    bool ReadAnime() {
        if (!Read("Anime.txt", kMaxSongTextBytes, bytes_)) return false;
        const bool ok = ParseAnimeScript(AsText(bytes_), song_.anime, error_, setWhere_ + "Anime.txt");
        Warn(song_.anime.warnings);
        return ok;
    }

    // Every file the declarations name: present, of a known kind, the
    // pictures' bytes kept (each file once), the cel descriptions read and
    // the effect sounds kept for the sound device.
    bool ReadStageFiles() {
        // declPictures gets one list per declaration, in declaration order, even for kinds that
        // keep no picture, so its index matches decls.
        for (const TAnimeDecl& d : song_.anime.decls)
            if (!ReadDeclaration(d, song_.declPictures.emplace_back())) return false;
        return true;
    }

    bool ReadDeclaration(const TAnimeDecl& d, std::vector<int>& declPictures) {
        const std::string at = setWhere_ + "Anime.txt line " + std::to_string(d.line) + ": ";
        std::vector<std::string> files{d.file};
        if (d.kind == TAnimeDecl::dkBgAnim) {
            // A BGANIM name expands into at most 8 file names.
            files = ExpandBrackets(d.file, 8);
            if (files.size() > 8) files.resize(8);
        }
        const bool described = d.kind == TAnimeDecl::dkCharDesc || d.kind == TAnimeDecl::dkCharErrorDesc;
        for (const std::string& f : files) {
            if (!fm_.FileIsExist(f)) return Fail(at + f + " is missing from the data set");
            if (d.kind == TAnimeDecl::dkBgPic || d.kind == TAnimeDecl::dkBgAnim) {
                const std::string ext = Extension(f);
                if (ext != ".BMP" && ext != ".JPG" && ext != ".PNG")
                    return Fail(at + f + " is not a .bmp, .jpg or .png picture");
            }
            // WAVE files are not pictures, and for described kinds the named file is a text whose
            // image is kept below instead.
            if (d.kind != TAnimeDecl::dkWave && !described && !KeepPicture(f, declPictures)) return false;
        }
        if (described) {
            std::string e;
            if (!ReadMember(fm_, d.file, kMaxSongTextBytes, bytes_, e)) return Fail(at + e);
            TCelDescription desc;
            // The description is read with the tempo in force at its declaration.
            if (!ParseCelDescription(AsText(bytes_), d.tempo, desc, error_, setWhere_ + d.file)) return false;
            if (!fm_.FileIsExist(desc.image))
                return Fail(setWhere_ + d.file + ": image " + desc.image + " is missing from the data set");
            if (!KeepPicture(desc.image, declPictures)) return false;
            song_.celDescriptions.push_back(std::move(desc));
        }
        if (d.kind == TAnimeDecl::dkWave) {
            std::string e;
            if (!ReadMember(fm_, d.file, kMaxResourceBytes, bytes_, e) ||
                !SoundLooksValid(bytes_, UpperText(d.file).find(".ADP") != std::string::npos))
                return Fail(at + d.file + " is not a readable sound");
            // Two WAVE declarations with the same slot leave the later file in it. Moving bytes_
            // out is harmless because the next Read resizes the buffer.
            if (d.slot >= 0 && d.slot < 8) {
                TKeySound& fx = song_.effects[d.slot];
                fx.name = UpperText(d.file);
                fx.adpcm = fx.name.find(".ADP") != std::string::npos;
                fx.bytes = std::move(bytes_);
            }
        }
        return true;
    }

    // A stage picture's bytes, read once however many declarations name it.
    bool KeepPicture(const std::string& name, std::vector<int>& into) {
        // Names match without regard to case, and into gets the picture's index in song_.pictures.
        const std::string upper = UpperText(name);
        for (size_t i = 0; i < song_.pictures.size(); ++i)
            if (UpperText(song_.pictures[i].name) == upper) {
                into.push_back(static_cast<int>(i));
                return true;
            }
        auto data = std::make_shared<std::vector<uint8_t>>();
        if (!Read(name, kMaxResourceBytes, *data)) return false;
        // Only newly read pictures add to the total, so a picture named many times counts once.
        pictureBytes_ += data->size();
        if (pictureBytes_ > kMaxSongPictureBytes)
            return Fail(setWhere_ + name + ": the stage pictures together exceed " +
                        std::to_string(kMaxSongPictureBytes) + " bytes");
        into.push_back(static_cast<int>(song_.pictures.size()));
        song_.pictures.push_back(TSongPicture{name, std::move(data)});
        return true;
    }

    // The music is a plain file of the song folder: "song.adp", else "song.wav".
    bool FindMusic() {
        const std::string adp = HostPathIn(song_.folder, "song.adp");
        const std::string wav = HostPathIn(song_.folder, "song.wav");
        // song.adp is preferred; for song.wav, musicAdpcm keeps the false of the fresh TSongData.
        if (FileIsExist(adp)) {
            song_.musicPath = adp;
            song_.musicAdpcm = true;
        } else if (FileIsExist(wav)) {
            song_.musicPath = wav;
        } else {
            return Fail(where_ + ": no music (song.adp or song.wav)");
        }
        return true;
    }

    // A member of the data set, whole.
    bool Read(const std::string& name, size_t limit, std::vector<uint8_t>& out) {
        std::string e;
        // Fail returns false, so this yields false with the message prefixed by the data set's
        // folder.
        return ReadMember(fm_, name, limit, out, e) || Fail(setWhere_ + e);
    }

    void Warn(const std::vector<std::string>& lines) {
        song_.warnings.insert(song_.warnings.end(), lines.begin(), lines.end());
    }

    const std::string& root_;
    std::string_view id_;
    const TSongLoadConfig& config_;
    TSongData& song_;
    std::string& error_;
    std::string where_, setWhere_;  // "Song\ID\" and the data set's folder below it, for messages
    TFileMan fm_;
    std::vector<uint8_t> bytes_;
    size_t pictureBytes_ = 0;
};

}  // namespace

bool LoadSong(const std::string& root, std::string_view songId, const TSongLoadConfig& config, TSongData& song,
              std::string& error) {
    // The caller's song is cleared first and filled only on success, so a failed load leaves it
    // empty and never half-loaded.
    song = TSongData{};
    TSongData loaded;
    const bool ok = TSongLoader(root, songId, config, loaded, error).Run();
    // Lines read but ignored go to the error log, loaded or not, so authors see them.
    for (const std::string& w : loaded.warnings) ErrLog().AddErrorLine(w);
    if (!ok) return false;
    song = std::move(loaded);
    return true;
}
