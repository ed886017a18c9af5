/*
 * Parses and checks the text of ranking requests and builds answer bodies. Level words map to 0..2
 * and back; score and check-value text is parsed strictly, with no sign, space or prefix.
 * Credentials, song IDs, titles and display names are tested against the characters the game can
 * send and show. OkBody and ErrorBody add the "OK:n" or "ERROR:n" trailer. The functions share no
 * state and can be called in any order.
 */
#include "server/rank_rules.h"

#include "platform/sjis_text.h"

// Case-sensitive: "Normal" gives nullopt. The numbers must stay the inverse of LevelWord.
std::optional<int> LevelFromWord(std::string_view word) {
    if (word == "normal") return 0;
    if (word == "hard") return 1;
    if (word == "easy") return 2;
    return std::nullopt;
}

// Any level outside 0..2 gives "?" rather than null, so the result can always be printed.
const char* LevelWord(int level) {
    switch (level) {
        case 0: return "normal";
        case 1: return "hard";
        case 2: return "easy";
    }
    return "?";
}

std::optional<int64_t> ParseScore(std::string_view text) {
    // At most nine digits keeps v at or below 999,999,999, so the loop cannot overflow. Leading
    // zeros pass: "000000042" gives 42.
    if (text.empty() || text.size() > 9) return std::nullopt;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

std::optional<uint32_t> ParseCheckValue(std::string_view text) {
    // Eight digits of four bits each fill exactly 32 bits, so nothing is shifted out. "0000ff01"
    // gives 0xFF01.
    if (text.size() != 8) return std::nullopt;
    uint32_t v = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else return std::nullopt;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    return v;
}

bool IsValidCredential(std::string_view text) {
    // The range "!".."~" rejects space, control bytes and every byte of 0x80 or above, whether
    // char is signed or not.
    if (text.empty() || text.size() > kMaxCredentialLength) return false;
    for (char c : text) {
        if (c < '!' || c > '~') return false;
        if (std::string_view("\"(),:;<>[\\]").find(c) != std::string_view::npos) return false;
    }
    return true;
}

bool IsValidSongId(std::string_view id) {
    // "AB1C" passes. "A1BC" fails because a digit is allowed only at index 2 or 3.
    if (id.size() != 4) return false;
    for (size_t i = 0; i < 4; ++i) {
        char c = id[i];
        bool letter = c >= 'A' && c <= 'Z', digit = c >= '0' && c <= '9';
        if (!(letter || (i >= 2 && digit))) return false;
    }
    return true;
}

bool IsValidTitle(std::string_view utf8) {
    // Rejects C0 controls, DEL, C1 controls and the two Unicode line separators, so a title stays
    // on one CR LF line. It then requires an exact Shift-JIS conversion, whose output is thrown
    // away.
    if (utf8.empty() || !NxIsValidUtf8(utf8)) return false;
    for (char32_t c : NxUtf8ToUtf32(utf8))
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029) return false;
    std::string sjis;
    return NxUtf8ToSjisExact(utf8, sjis);
}

bool IsValidDisplayName(std::string_view utf8) {
    // The byte search is enough here: in UTF-8 the comma byte never occurs inside a multibyte
    // sequence.
    return IsValidTitle(utf8) && utf8.find(',') == std::string_view::npos;
}

std::string OkBody(const std::vector<std::string>& lines) {
    std::string body;
    size_t n = 0;
    // Each line adds 2 bytes for CR LF, and the extra 16 covers the trailer. Lines "a" and "bc"
    // give "a\r\nbc\r\nOK:2\r\n"; the count excludes the trailer itself.
    for (const std::string& l : lines) n += l.size() + 2;
    body.reserve(n + 16);
    for (const std::string& l : lines) {
        body += l;
        body += "\r\n";
    }
    body += "OK:" + std::to_string(lines.size()) + "\r\n";
    return body;
}

// ErrorBody(6) is "ERROR:6\r\n" with no data lines before it.
std::string ErrorBody(int code) { return "ERROR:" + std::to_string(code) + "\r\n"; }
