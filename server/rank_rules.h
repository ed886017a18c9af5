// The rules of the ranking exchanges shared by the server and its tools:
// level words, the score check value, which user IDs, song IDs, titles and
// names are acceptable, and the form of an answer body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr uint32_t kDefaultCheckSeed = 305419896u;   // 0x12345678
inline constexpr int64_t kMaxScore = 999'999'999;
inline constexpr int kRankingLines = 100;   // the game reads at most this many
inline constexpr size_t kMaxCredentialLength = 64;

// Error codes of the trailer "ERROR:n". The game tells 2 apart (user
// authentication failed); every other code is a plain failure to it.
enum TRankError : int {
    reBadRequest = 1,      // missing or malformed fields
    reAuthFailed = 2,      // unknown user, wrong password or disabled account
    reUnknownSong = 3,
    reBadLevel = 4,
    reBadScore = 5,        // not a number or outside 0..999,999,999
    reBadCheck = 6,        // the score check value does not match the score
    reServerError = 9,     // the store failed; nothing was recorded
};

// "normal" 0, "hard" 1, "easy" 2; nullopt for anything else.
std::optional<int> LevelFromWord(std::string_view word);
const char* LevelWord(int level);

// The check value the game sends with a score: seed - score, wrapping.
inline uint32_t ScoreCheckValue(uint32_t seed, int64_t score) {
    return seed - static_cast<uint32_t>(score);
}

// A score in decimal digits only (no sign, at most 9 digits).
std::optional<int64_t> ParseScore(std::string_view text);
// Exactly eight hexadecimal digits (either case).
std::optional<uint32_t> ParseCheckValue(std::string_view text);

// User IDs and passwords: 1..64 characters the game's entry box can type:
// printable ASCII from "!" to "~" except the double quote and ( ) , : ; < > [ \ ].
bool IsValidCredential(std::string_view text);
// Song IDs: two upper-case letters, then two upper-case letters or digits
// (the game skips songs with other IDs).
bool IsValidSongId(std::string_view id);
// Titles and display names travel as Shift-JIS text on one answer line:
// valid UTF-8 that converts exactly, no control characters, not empty.
// Names also may not contain "," (the game splits a ranking line at the first one).
bool IsValidTitle(std::string_view utf8);
bool IsValidDisplayName(std::string_view utf8);

// The body of an answer: each data line, then "OK:<lines>" or "ERROR:<code>",
// every line ended by CR LF.
std::string OkBody(const std::vector<std::string>& lines);
std::string ErrorBody(int code);
