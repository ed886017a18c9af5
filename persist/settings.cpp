/*
 * Reads and writes the settings profile file. TProfileFile holds the file as a list of lines,
 * finds values by case-insensitive section and key, and edits single lines in place so unrelated
 * lines survive. The Read*Settings functions pull values through a Reader that applies each key's
 * rule (range check with a default, keyword table, on-only switch) into the settings structs, and
 * the Write* functions turn fields back into decimal numbers or keyword spellings. Every Save*
 * goes through UpdateFile, which rereads the file under one mutex, applies only its own keys and
 * replaces the file. Each Load* builds a fresh profile and leaves the record untouched when the
 * file cannot be read.
 */
#include "persist/settings.h"
#include "persist/user_folder.h"

#include "platform/durable_file.h"
#include "platform/process.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>

// Holds the member defaults of TUserSettings until a load overwrites fields.
TUserSettings UserSettings;

namespace {

constexpr const char* kMain = "AL";
constexpr const char* kDebug = "AL DEBUG";
// Checked against the measured size before any buffer is allocated, so an oversized file is
// refused rather than read.
constexpr size_t kMaxFileSize = 1u << 20;

// ASCII-only fold: 'q' (113) becomes 'Q' (81), and any other byte, non-ASCII included, must match
// exactly.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool SameName(std::string_view a, std::string_view b) {
    // The length check comes first, so "AL" never matches "AL DEBUG".
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

// Only space and tab are trimmed; a line's trailing '\r' is already removed by LoadText.
std::string_view TrimSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// "[name]" -> name; false for other lines.
bool SectionOf(std::string_view line, std::string_view& name) {
    line = TrimSpaces(line);
    if (line.empty() || line.front() != '[') return false;
    line.remove_prefix(1);
    const size_t close = line.find(']');
    // An unclosed "[AL" still counts as a header, named up to the line's end, and text after ']'
    // is ignored: "  [ AL DEBUG ] x" gives "AL DEBUG".
    name = TrimSpaces(close == std::string_view::npos ? line : line.substr(0, close));
    return true;
}

// "key=value" -> key, value; false for other lines.
bool KeyOf(std::string_view line, std::string_view& key, std::string_view& value) {
    // Splits at the first '=', so "a = b=c" gives key "a" and value "b=c"; "=x" has an empty key
    // and is rejected.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    key = TrimSpaces(line.substr(0, eq));
    value = TrimSpaces(line.substr(eq + 1));
    return !key.empty();
}

// Whole file into text. missing: the file does not exist (as opposed to
// existing but being unreadable, not a regular file or too large).
bool ReadWholeFile(const std::string& path, std::string& text, bool& missing) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The error_code overload does not throw; missing is set only for not_found, so a permission
    // or other status error leaves missing false and UpdateFile then refuses to overwrite.
    const fs::file_status st = fs::status(path, ec);
    missing = st.type() == fs::file_type::not_found;
    if (st.type() != fs::file_type::regular) return false;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec || size > kMaxFileSize) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    text.assign(static_cast<size_t>(size), '\0');
    // A zero-byte file skips fread and succeeds with empty text.
    const size_t got = text.empty() ? 0 : std::fread(text.data(), 1, text.size(), f);
    // A file that grows meanwhile is read only up to the size measured.
    const bool ok = got == text.size() && !std::ferror(f);
    std::fclose(f);
    return ok;
}

}  // namespace

bool TProfileFile::Load(const std::string& path) {
    // Cleared first, so a failed load leaves an empty profile.
    lines_.clear();
    std::string text;
    bool missing = false;
    if (!ReadWholeFile(path, text, missing)) return false;
    LoadText(text);
    return true;
}

void TProfileFile::LoadText(std::string_view text) {
    lines_.clear();
    // Line-ending style comes from the first line only: CRLF by default and when the file has no
    // newline, LF when the first '\n' lacks a '\r' before it. Text writes every line with this one
    // style, so mixed endings become uniform.
    eol_ = "\r\n";
    const size_t firstLf = text.find('\n');
    if (firstLf != std::string_view::npos && (firstLf == 0 || text[firstLf - 1] != '\r')) eol_ = "\n";
    // A final newline adds no empty line because the loop stops when start reaches the end:
    // "a\r\nb\r\n" gives ["a", "b"], while a blank "\r\n" in the middle is kept as "".
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        const size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        if (end > start && text[end - 1] == '\r') --end;
        lines_.emplace_back(text.substr(start, end - start));
        start = next;
    }
}

std::string TProfileFile::Text() const {
    std::string out;
    // The ending follows every line, the last included, so "a\nb" is written back as "a\nb\n".
    for (const std::string& l : lines_) {
        out += l;
        out += eol_;
    }
    return out;
}

std::string TProfileFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
    bool inSection = false;
    for (const std::string& line : lines_) {
        std::string_view name, k, v;
        if (SectionOf(line, name)) {
            // Any header after the matching section ends the search, so a later section with the
            // same name is never read.
            if (inSection) break;  // only the first section of that name counts
            inSection = SameName(name, section);
            continue;
        }
        // The first matching key wins; later duplicates in the section are ignored.
        if (inSection && KeyOf(line, k, v) && SameName(k, key)) return std::string(v);
    }
    return std::string(def);
}

void TProfileFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    // A value never spans lines.
    std::string clean;
    // Dropping CR and LF keeps a value from splitting into extra lines that would be read as keys
    // or headers.
    for (char c : value)
        if (c != '\r' && c != '\n') clean += c;
    const std::string newLine = std::string(key) + "=" + clean;

    size_t i = 0;
    for (; i < lines_.size(); ++i) {
        std::string_view name;
        // Uses the first section of that name, the same one ReadString reads.
        if (SectionOf(lines_[i], name) && SameName(name, section)) break;
    }
    if (i == lines_.size()) {
        // The header is written with the spelling passed in.
        lines_.push_back("[" + std::string(section) + "]");
        lines_.push_back(newLine);
        return;
    }
    // Example: ["[AL]", "A=1", "", "[X]"] with key B gives lastContent 1 and insertion at 2, so
    // B=… lands after A=1 and the blank line still separates the sections.
    size_t lastContent = i;  // where a new key goes: after the section's last non-blank line
    for (size_t j = i + 1; j < lines_.size(); ++j) {
        std::string_view name, k, v;
        if (SectionOf(lines_[j], name)) break;
        if (KeyOf(lines_[j], k, v) && SameName(k, key)) {
            // The whole line is replaced with the passed key spelling, so its spacing and case are
            // not kept; duplicates further down stay as they were.
            lines_[j] = newLine;
            return;
        }
        if (!TrimSpaces(lines_[j]).empty()) lastContent = j;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(lastContent + 1), newLine);
}

bool TProfileFile::Save(const std::string& path) const {
    const std::string text = Text();
    return DurableReplaceFile(path, text.data(), text.size());
}

namespace {

struct Keyword {
    // Values are trimmed by KeyOf but not upper-cased, so MatchKeyword upper-cases before
    // comparing.
    const char* upper;    // compared against the upper-cased value
    const char* written;  // spelling used when writing
    int value;
};

constexpr Keyword kOnOff[] = {{"ON", "ON", 1}, {"OFF", "OFF", 0}};
constexpr Keyword kAuto[] = {{"AUTO", "Auto", 1}, {"NOAUTO", "NoAuto", 0}};
constexpr Keyword kFrameRate[] = {{"NOSYNC", "NoSync", frmNoSync},
                                  {"FULL", "Full", frmFull},
                                  {"30FPS", "30fps", frm30fps},
                                  {"15FPS", "15fps", frm15fps}};
// "NORMAL" appears in both kRank and kWord with different values; each key uses only its own
// table.
constexpr Keyword kRank[] = {{"NORMAL", "Normal", mrNormal}, {"HARD", "Hard", mrHard}, {"EASY", "Easy", mrEasy}};
constexpr Keyword kWord[] = {
    {"NOTHING", "Nothing", mwNothing}, {"NORMAL", "Normal", mwNormal}, {"HIGHQUALITY", "HighQuality", mwHighQuality}};
constexpr Keyword kTiming[] = {{"TIMER", "Timer", mtTimer}, {"WAVE", "Wave", mtWave}};

template <size_t N>
bool MatchKeyword(const std::string& raw, const Keyword (&table)[N], int& out) {
    std::string up;
    // "30fps" upper-cases to "30FPS" and matches; the whole value must equal the entry.
    for (char c : raw) up += Upper(c);
    for (const Keyword& k : table) {
        if (up == k.upper) {
            out = k.value;
            return true;
        }
    }
    return false;
}

template <size_t N>
const char* KeywordFor(int value, const Keyword (&table)[N]) {
    for (const Keyword& k : table)
        if (k.value == value) return k.written;
    // A value outside the table gives nullptr, and WriteChoice then writes nothing, leaving any
    // old line in place.
    return nullptr;
}

// A whole decimal integer with an optional sign.
bool ParseInt(const std::string& s, int32_t& out) {
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    if (i == s.size()) return false;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
        // Capping at INT32_MAX + 1 keeps the int64 accumulator from overflowing on long digit runs
        // and still admits "-2147483648".
        if (v > static_cast<int64_t>(INT32_MAX) + 1) return false;
    }
    if (neg) v = -v;
    // "2147483648" passes the loop cap but fails here without a minus sign; "", "-" and "+" fail
    // earlier for want of digits.
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

// Reader bound to one loaded profile, applying the reading rules.
class Reader {
public:
    explicit Reader(const TProfileFile& p) : p_(p) {}

    // Absent or empty: unchanged. Unparsable or out of range: the default.
    void Number(const char* section, const char* key, int32_t def, int32_t lo, int32_t hi, int32_t& v) const {
        const std::string s = p_.ReadString(section, key, "");
        if (s.empty()) return;
        int32_t parsed = 0;
        // With default 70 and range 0..100: "150" and "abc" give 70, "40" gives 40, while an empty
        // or absent value leaves v unchanged.
        v = (ParseInt(s, parsed) && parsed >= lo && parsed <= hi) ? parsed : def;
    }

    // Absent, empty or no keyword matched: unchanged.
    template <typename T, size_t N>
    void Choice(const char* section, const char* key, const Keyword (&table)[N], T& v) const {
        const std::string s = p_.ReadString(section, key, "");
        int k = 0;
        // Unlike Number, an unmatched keyword leaves v unchanged instead of resetting it.
        if (!s.empty() && MatchKeyword(s, table, k)) v = static_cast<T>(k);
    }

    // Switches that only "ON" can set.
    void OnlyOn(const char* section, const char* key, bool& v) const {
        int k = 0;
        // Absent reads as "OFF"; nothing here sets false, so a switch that is already true stays
        // true.
        if (MatchKeyword(p_.ReadString(section, key, "OFF"), kOnOff, k) && k == 1) v = true;
    }

private:
    const TProfileFile& p_;
};

// Creates the file when missing, applies the writes and replaces it. A file
// that exists but cannot be read is left alone. The owners write from
// different threads (the window keys on the main thread, the game keys on
// the game thread): one at a time, so neither replaces the file with a copy
// read before the other's keys were in it.
bool UpdateFile(const std::string& path, const std::function<void(TProfileFile&)>& write) {
    // Function-local static, so every UpdateFile call shares one lock, held through both the
    // reread and the save.
    static std::mutex writing;
    std::lock_guard<std::mutex> lock(writing);
    TProfileFile p;
    std::string text;
    bool missing = false;
    if (ReadWholeFile(path, text, missing)) {
        p.LoadText(text);
    } else if (!missing) {
        return false;
    }
    write(p);
    return p.Save(path);
}

// All writers target section "AL"; "AL DEBUG" is only ever read.
void WriteNumber(TProfileFile& p, const char* key, int32_t v) { p.WriteString(kMain, key, std::to_string(v)); }

template <size_t N>
void WriteChoice(TProfileFile& p, const char* key, int value, const Keyword (&table)[N]) {
    if (const char* w = KeywordFor(value, table)) p.WriteString(kMain, key, w);
}

}  // namespace

std::string SettingsFilePath() {
    // A non-empty user folder takes precedence; otherwise the executable's directory is used, or a
    // bare relative name when it is unknown.
    if (!UserFolder().empty()) return UserFilePath("AL.ini");
    const std::string dir = ExecutableDir();
    if (dir.empty()) return "AL.ini";
    // Avoids "//AL.ini" when the executable sits at the root.
    return dir == "/" ? "/AL.ini" : dir + "/AL.ini";
}

uint32_t ReadScoreCheckSeed(const TProfileFile& profile) {
    const std::string s = profile.ReadString(kMain, "ScoreCheckSeed", "");
    // At most 10 digits keeps the uint64 accumulator far from overflow (max 9999999999); a sign or
    // any other character falls back too.
    if (s.empty() || s.size() > 10) return TStartupSettings{}.ScoreCheckSeed;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return TStartupSettings{}.ScoreCheckSeed;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    // "4294967296" exceeds UINT32_MAX and yields the default taken from TStartupSettings, so the
    // default lives in one place.
    return v > UINT32_MAX ? TStartupSettings{}.ScoreCheckSeed : static_cast<uint32_t>(v);
}

void ReadStartupSettings(const TProfileFile& p, TStartupSettings& s) {
    const Reader r(p);
    r.OnlyOn(kMain, "WindowMode", s.WindowMode);
    r.OnlyOn(kDebug, "ShowFPS", s.ShowFPS);
    r.OnlyOn(kDebug, "CapEnable", s.CapEnable);
    r.OnlyOn(kDebug, "MusicForceAuto", s.MusicForceAuto);
    r.OnlyOn(kDebug, "MusicMemorySave", s.MusicMemorySave);
    r.OnlyOn(kDebug, "MusicSongAll", s.MusicSongAll);
    r.Choice(kMain, "MusicJudgeByEvent", kOnOff, s.MusicJudgeByEvent);
    r.Number(kMain, "MusicOffsetMs", 0, -200, 200, s.MusicOffsetMs);
    // Assigned outright, unlike the other keys: an absent or invalid seed resets to the default
    // rather than keeping the prior value.
    s.ScoreCheckSeed = ReadScoreCheckSeed(p);
}

void ReadWindowSettings(const TProfileFile& p, TWindowSettings& w) {
    const Reader r(p);
    r.Choice(kMain, "FPSMode", kFrameRate, w.FPSMode);
    r.Number(kMain, "VolumeBGM", 70, 0, 100, w.VolumeBGM);
    r.Number(kMain, "VolumeVoice", 100, 0, 100, w.VolumeVoice);
    r.Number(kMain, "VolumeSE", 100, 0, 100, w.VolumeSE);
    r.Number(kMain, "VolumeRear", 90, 0, 100, w.VolumeRear);
}

void ReadUserSettings(const TProfileFile& p, TUserSettings& u) {
    const Reader r(p);
    r.Number(kMain, "MesBoxTrans", 25, 0, 100, u.MesBoxTrans);
    r.Choice(kMain, "AvgAutoMode", kAuto, u.AvgAutoMode);
    r.Number(kMain, "UserTextSpeed", 100, 0, 100, u.UserTextSpeed);
    r.Number(kMain, "AutoSkipWait", 2000, 0, 5000, u.AutoSkipWait);
    r.Choice(kMain, "SimpleDisplay", kOnOff, u.SimpleDisplay);
    r.Choice(kMain, "ShowPlaceName", kOnOff, u.ShowPlaceName);
    r.Number(kMain, "VolumeMainPlay", 100, 0, 100, u.VolumeMainPlay);
    r.Number(kMain, "VolumeKeyboard", 100, 0, 100, u.VolumeKeyboard);
    r.Choice(kMain, "MusicRankMode", kRank, u.MusicRankMode);
    r.Choice(kMain, "MusicAutoMode", kAuto, u.MusicAutoMode);
    r.Choice(kMain, "MusicWordMode", kWord, u.MusicWordMode);
    r.Choice(kMain, "MusicAnime", kOnOff, u.MusicAnime);
    r.Choice(kMain, "MusicTimingMode", kTiming, u.MusicTimingMode);
}

// Written as "ON"/"OFF"; at start-up OnlyOn lets only "ON" take effect.
void WriteWindowMode(TProfileFile& p, bool windowMode) { WriteChoice(p, "WindowMode", windowMode ? 1 : 0, kOnOff); }

void WriteWindowSettings(TProfileFile& p, bool windowMode, const TWindowSettings& w) {
    WriteWindowMode(p, windowMode);
    WriteChoice(p, "FPSMode", w.FPSMode, kFrameRate);
    WriteNumber(p, "VolumeBGM", w.VolumeBGM);
    WriteNumber(p, "VolumeVoice", w.VolumeVoice);
    WriteNumber(p, "VolumeSE", w.VolumeSE);
    WriteNumber(p, "VolumeRear", w.VolumeRear);
}

void WriteUserSettings(TProfileFile& p, const TUserSettings& u) {
    WriteNumber(p, "MesBoxTrans", u.MesBoxTrans);
    // Bools are mapped to 1/0 to index the keyword tables; enums pass their numeric value.
    WriteChoice(p, "AvgAutoMode", u.AvgAutoMode ? 1 : 0, kAuto);
    WriteNumber(p, "UserTextSpeed", u.UserTextSpeed);
    WriteNumber(p, "AutoSkipWait", u.AutoSkipWait);
    WriteChoice(p, "SimpleDisplay", u.SimpleDisplay ? 1 : 0, kOnOff);
    WriteChoice(p, "ShowPlaceName", u.ShowPlaceName ? 1 : 0, kOnOff);
    WriteNumber(p, "VolumeMainPlay", u.VolumeMainPlay);
    WriteNumber(p, "VolumeKeyboard", u.VolumeKeyboard);
    WriteChoice(p, "MusicRankMode", u.MusicRankMode, kRank);
    WriteChoice(p, "MusicAutoMode", u.MusicAutoMode ? 1 : 0, kAuto);
    WriteChoice(p, "MusicWordMode", u.MusicWordMode, kWord);
    WriteChoice(p, "MusicAnime", u.MusicAnime ? 1 : 0, kOnOff);
    WriteChoice(p, "MusicTimingMode", u.MusicTimingMode, kTiming);
}

void WriteJudgeSettings(TProfileFile& p, const TStartupSettings& s) {
    WriteChoice(p, "MusicJudgeByEvent", s.MusicJudgeByEvent ? 1 : 0, kOnOff);
    WriteNumber(p, "MusicOffsetMs", s.MusicOffsetMs);
}

bool SaveJudgeSettings(const std::string& path, const TStartupSettings& s) {
    // The lambda captures by reference; UpdateFile calls it before returning, so the references
    // stay valid.
    return UpdateFile(path, [&](TProfileFile& p) { WriteJudgeSettings(p, s); });
}

bool LoadStartupSettings(const std::string& path, TStartupSettings& s) {
    TProfileFile p;
    // False for a missing, unreadable or oversized file, and the record is then left as it was.
    if (!p.Load(path)) return false;
    ReadStartupSettings(p, s);
    return true;
}

bool SaveWindowMode(const std::string& path, bool windowMode) {
    return UpdateFile(path, [&](TProfileFile& p) { WriteWindowMode(p, windowMode); });
}

bool LoadWindowSettings(const std::string& path, TWindowSettings& w) {
    TProfileFile p;
    if (!p.Load(path)) return false;
    ReadWindowSettings(p, w);
    return true;
}

bool SaveWindowSettings(const std::string& path, bool windowMode, const TWindowSettings& w) {
    return UpdateFile(path, [&](TProfileFile& p) { WriteWindowSettings(p, windowMode, w); });
}

bool LoadUserSettings(const std::string& path, TUserSettings& u) {
    TProfileFile p;
    if (!p.Load(path)) return false;
    ReadUserSettings(p, u);
    return true;
}

bool SaveUserSettings(const std::string& path, const TUserSettings& u) {
    return UpdateFile(path, [&](TProfileFile& p) { WriteUserSettings(p, u); });
}
