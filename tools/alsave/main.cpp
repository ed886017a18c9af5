// alsave: shows a save file as JSON, or says whether the game would accept
// it. For players, authors and support: nothing is ever written.
//
// Which kind of file it is follows from its name ("ALSys.sav" is the system
// save, "AL<number>.sav" a slot), or from --system / --slot; a file named
// otherwise is tried as a system save first, then as a slot.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "persist/read_mes_table.h"
#include "persist/save_data.h"
#include "persist/system_record.h"
#include "platform/sjis_text.h"
#include "script/script_state.h"

// DumpSlot copies each slot record straight into a ScriptState with kStateRecordBytes bytes, so
// the struct must be exactly that size or the copy would leave fields unfilled or run past the
// struct.
static_assert(sizeof(ScriptState) == kStateRecordBytes);

namespace {

// Printed to stdout for --help and to stderr when no arguments are given; the exit codes listed
// here match the returns of main and Usage.
const char* const kUsage =
    "usage: alsave COMMAND [--system|--slot] FILE\n"
    "  dump FILE    print the save file as JSON (text as UTF-8); a file the game\n"
    "               would refuse prints {\"refused\": \"reason\"}\n"
    "  check FILE   say whether the game would accept the file\n"
    "  --help       this text\n"
    "The kind of file follows from its name: \"ALSys.sav\" is the system save,\n"
    "\"AL00.sav\" ... a slot save. --system or --slot sets it for other names;\n"
    "without them such a file is tried as a system save, then as a slot.\n"
    "Exit status: 0 accepted, 1 refused (or unreadable), 2 bad usage.\n";

// kUnknown means neither an option nor the file name decided the kind, so Read tries the system
// layout and then the slot layout.
enum TKind { kUnknown, kSystem, kSlot };

std::string Lower(std::string s) {
    // The cast to unsigned char keeps bytes of 0x80 and above out of the negative range, which
    // std::tolower does not accept.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Only the part after the last '/' counts, compared without case: "AL07.sav" becomes "al07.sav",
// size 8, and the middle substr(2, 8 - 6) is "07", all digits, so kSlot; "al5.sav" has 7
// characters and stays kUnknown.
TKind KindFromName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string name = Lower(slash == std::string::npos ? path : path.substr(slash + 1));
    if (name == Lower(SystemSaveName())) return kSystem;
    if (name.size() >= 8 && name.starts_with("al") && name.ends_with(".sav")) {
        const std::string digits = name.substr(2, name.size() - 6);
        if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return kSlot;
    }
    return kUnknown;
}

// ---- JSON output ----

std::string Quote(std::string_view utf8) {
    std::string out = "\"";
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A zero-terminated Shift-JIS field of the record as UTF-8; a field that
// fills its whole size without a zero ends at its size.
std::string Text(const char* field, size_t size) {
    const size_t n = strnlen(field, size);
    // Converted before quoting, so Quote only ever sees UTF-8.
    return Quote(NxSjisToUtf8(std::string_view(field, n)));
}

template <class T>
std::string List(const std::vector<T>& values) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        if constexpr (std::is_same_v<T, std::string>) out += values[i];
        else out += std::to_string(values[i]);
    }
    return out + "]";
}

template <class T>
std::vector<T> Values(const T* p, size_t n) {
    return std::vector<T>(p, p + n);
}

// Bit n sits in byte n / 8 at bit n % 8, lowest bit first: a first byte of 0x05 yields 0 and 2.
// bytes must hold at least (count + 7) / 8 bytes.
std::vector<int> SetBits(const uint8_t* bytes, int count) {
    std::vector<int> set;
    for (int n = 0; n < count; ++n)
        if ((bytes[n / 8] >> (n % 8)) & 1) set.push_back(n);
    return set;
}

// used and entries are the raw header words of the read-text part and stay 0 when fewer than 8
// bytes follow the system record.
struct TReadTextInfo {
    uint32_t used = 0;
    uint32_t entries = 0;
    std::string ignored;  // why the game would not take it; empty when taken
};

// The read-text part is whatever follows the first kSystemRecordBytes of the image, so the image
// must be at least that long. The header words are shown even when the part is refused.
TReadTextInfo ReadTextPart(const std::vector<uint8_t>& image) {
    TReadTextInfo info;
    const uint8_t* p = image.data() + kSystemRecordBytes;
    const size_t n = image.size() - kSystemRecordBytes;
    auto u32 = [&](size_t off) {
        // The bytes are put together as little-endian one at a time, so neither host byte order
        // nor alignment matters.
        return uint32_t(p[off]) | uint32_t(p[off + 1]) << 8 | uint32_t(p[off + 2]) << 16 | uint32_t(p[off + 3]) << 24;
    };
    if (n >= 8) {
        info.used = u32(0);
        info.entries = u32(4);
    }
    static TReadMesTable probe;
    // Acceptance is decided by Restore alone. The reason text is then picked by length: a part
    // over kMaxUsed bytes is called too long, and any shorter refusal is put down to the header
    // and the entries.
    if (!probe.Restore(p, static_cast<int>(n)))
        info.ignored = n > static_cast<size_t>(TReadMesTable::kMaxUsed)
                           ? "longer than " + std::to_string(TReadMesTable::kMaxUsed) + " bytes"
                           : "its header and entries do not agree";
    return info;
}

std::string DumpSystem(const std::vector<uint8_t>& image) {
    TSystemRecord rec;
    // Only the fixed-size record part is copied. The read-text bytes after it are read again from
    // the image by ReadTextPart.
    std::memcpy(rec.Bytes(), image.data(), kSystemRecordBytes);
    std::string out = "{\n  \"kind\": \"system\",\n";
    out += "  \"story_flags\": " + List(SetBits(rec.storyFlags, 64)) + ",\n";
    out += "  \"picture_flags\": " + List(SetBits(rec.pictureFlags, 128)) + ",\n";
    out += "  \"songs\": [";
    bool first = true;
    // Each of the 256 song slots is listed only when the first byte of its id is non-zero. Each
    // listed song gets its three rankings, taken from ranking[difficulty][slot].
    for (int i = 0; i < 256; ++i) {
        if (rec.songIds[i][0] == 0) continue;
        out += first ? "\n" : ",\n";
        first = false;
        out += "    {\"id\": " + Text(reinterpret_cast<const char*>(rec.songIds[i]), 4) + ", \"rankings\": [";
        for (int d = 0; d < 3; ++d) {
            const TRankingData& r = rec.ranking[d][i];
            out += d ? ",\n" : "\n";
            out += "      {\"difficulty\": " + std::to_string(d) + ", \"score\": " + std::to_string(r.score) +
                   ", \"stamp\": " + std::to_string(r.stamp) + ", \"check\": " + std::to_string(r.check) +
                   ", \"name\": " + Text(r.name, 4) + "}";
        }
        out += "]}";
    }
    // An empty song list closes as "[]," on the same line; otherwise the bracket goes on its own
    // indented line.
    out += first ? "],\n" : "\n  ],\n";
    out += "  \"player_name\": " + Text(rec.playerName, sizeof rec.playerName) + ",\n";
    std::vector<int> unlocked;
    // Free-play numbers run from 1 to 20, so the unlock list holds only values in that range.
    for (int n = 1; n <= 20; ++n)
        if (rec.FreePlayUnlocked(n)) unlocked.push_back(n);
    out += "  \"free_play_unlocks\": " + List(unlocked) + ",\n";
    const TReadTextInfo rt = ReadTextPart(image);
    out += "  \"read_text\": {\"used_length\": " + std::to_string(rt.used) +
           ", \"entry_count\": " + std::to_string(rt.entries);
    if (!rt.ignored.empty()) out += ", \"ignored\": " + Quote(rt.ignored);
    out += "}\n}\n";
    return out;
}

std::string DumpState(const ScriptState& s, const char* indent) {
    const std::string in = indent;
    std::string out = "{\n";
    // Every field ends with a comma except the one marked last, which keeps the object valid JSON;
    // indent shifts each line so the object nests inside the slot output.
    auto field = [&](const char* name, const std::string& value, bool last = false) {
        out += in + "  \"" + name + "\": " + value + (last ? "\n" : ",\n");
    };
    std::vector<std::string> strs, lines;
    // Each element is a fixed-size char array, so sizeof v bounds the text at that array's length.
    for (const auto& v : s.strs) strs.push_back(Text(v, sizeof v));
    for (const auto& l : s.page) lines.push_back(Text(l, sizeof l));
    field("scene_name", Text(s.sceneName, sizeof s.sceneName));
    field("run_mode", std::to_string(s.runMode));
    field("month", std::to_string(s.month));
    field("day", std::to_string(s.day));
    field("hour", std::to_string(s.hour));
    field("minute", std::to_string(s.minute));
    field("flags", List(SetBits(s.flags, ScriptState::kFlags)));
    field("int_vars", List(Values(s.vars, ScriptState::kVars)));
    field("str_vars", List(strs));
    field("script_number", std::to_string(s.script));
    field("stamp", std::to_string(s.stamp));
    field("pc", std::to_string(s.pc));
    field("call_depth", std::to_string(s.callDepth));
    field("bg_shown", std::to_string(s.bgShown));
    field("chars_shown", List(Values(s.chrShown, 3)));
    field("text_id", std::to_string(s.textId));
    field("page_lines", List(lines), true);
    return out + in + "}";
}

std::string DumpSlot(const std::vector<uint8_t>& image) {
    // Copied out: the image holds no alignment promise for the records.
    static ScriptState current, start;
    // The image holds two records back to back, the current state and then the scene-start state
    // at kStateRecordBytes, so it must be at least twice that long.
    std::memcpy(&current, image.data(), kStateRecordBytes);
    std::memcpy(&start, image.data() + kStateRecordBytes, kStateRecordBytes);
    return "{\n  \"kind\": \"slot\",\n  \"current\": " + DumpState(current, "  ") +
           ",\n  \"scene_start\": " + DumpState(start, "  ") + "\n}\n";
}

// Decodes the file as the game would. kind comes back as what it was read
// as; reason is empty when accepted.
std::string Read(const std::string& path, TKind& kind, std::vector<uint8_t>& image) {
    // A kind given by option or file name is read only that way. Otherwise the system layout is
    // tried first and the slot layout second, and image keeps what the last attempt left in it.
    if (kind == kSystem) return ReadSystemSaveFile(path, image);
    if (kind == kSlot) return ReadSlotSaveFile(path, image);
    const std::string asSystem = ReadSystemSaveFile(path, image);
    if (asSystem.empty()) {
        kind = kSystem;
        return {};
    }
    const std::string asSlot = ReadSlotSaveFile(path, image);
    if (asSlot.empty()) {
        kind = kSlot;
        return {};
    }
    // When both layouts give the same reason, it is reported once instead of wrapped in the
    // combined message.
    if (asSystem == asSlot) return asSystem;
    return "neither a system save (" + asSystem + ") nor a slot save (" + asSlot + ")";
}

int Usage(const char* why) {
    std::fprintf(stderr, "alsave: %s (see alsave --help)\n", why);
    // Exit status 2 is the bad-usage code promised in kUsage.
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // --help is honoured anywhere in the arguments, -h and help only as the command word.
    if (std::find(args.begin(), args.end(), "--help") != args.end() || args[0] == "-h" || args[0] == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const std::string cmd = args[0];
    if (cmd != "dump" && cmd != "check") return Usage(("unknown command '" + cmd + "'").c_str());
    TKind kind = kUnknown;
    std::string path;
    // Options and FILE may come in any order. A later --system or --slot overrides an earlier one.
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--system") kind = kSystem;
        else if (args[i] == "--slot") kind = kSlot;
        else if (args[i].starts_with("--")) return Usage(("unknown option '" + args[i] + "'").c_str());
        else if (path.empty()) path = args[i];
        else return Usage("one FILE only");
    }
    if (path.empty()) return Usage("FILE missing");
    // The file name is consulted only when no option set the kind.
    if (kind == kUnknown) kind = KindFromName(path);

    std::vector<uint8_t> image;
    const std::string reason = Read(path, kind, image);
    if (cmd == "check") {
        if (!reason.empty()) {
            std::printf("%s: refused: %s\n", path.c_str(), reason.c_str());
            return 1;
        }
        // A refused read-text part does not refuse the file: the system save still counts as
        // accepted, with exit status 0.
        if (kind == kSystem) {
            const TReadTextInfo rt = ReadTextPart(image);
            std::printf("%s: accepted as the system save (image %zu bytes)", path.c_str(), image.size());
            if (rt.ignored.empty()) std::printf("\n");
            else std::printf("; its read-text record is ignored: %s\n", rt.ignored.c_str());
        } else {
            std::printf("%s: accepted as a slot save\n", path.c_str());
        }
        return 0;
    }
    if (!reason.empty()) {
        // In dump mode a refusal is still JSON on stdout, so a reader of the output can tell it
        // apart from a dump; the exit status is 1.
        std::printf("{\"refused\": %s}\n", Quote(reason).c_str());
        return 1;
    }
    // Read succeeded here, so kind has been set to kSystem or kSlot.
    const std::string json = kind == kSystem ? DumpSystem(image) : DumpSlot(image);
    std::fwrite(json.data(), 1, json.size(), stdout);
    return 0;
}
