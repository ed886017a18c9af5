// The three exchanges with the ranking server (song list, ranking, score
// upload), their request bodies and how their answers are read.
//
// Every exchange returns 0 on success, the server's error code when it
// answered "ERROR:n", or -1 for any other failure. Texts from the server
// (song titles, names) are Shift-JIS bytes as received.
#pragma once

#include "netrank/https_client.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int kRankOk = 0;
constexpr int kRankFailed = -1;
// Error code of "score upload": the user ID or password was not accepted.
constexpr int kRankAuthFailed = 2;
// Ranking lines used from one answer.
constexpr size_t kRankMaxLines = 100;

extern const char* const kSongListPath;  // GET
extern const char* const kRankingPath;   // POST
extern const char* const kUploadPath;    // POST

// "normal" (0), "hard" (1), "easy" (2); nullptr for other levels.
const char* RankLevelWord(int level);
// "0"/"1"/"2" or a level word (any case) -> level; false otherwise.
bool ParseRankLevel(std::string_view text, int& level);

// Replaces every "%", "&", "+" and "=" by "%" and two upper-case hex digits.
std::string FormEscape(std::string_view text);

// A song ID that may go into a request: two upper-case ASCII letters, then two
// upper-case ASCII letters or digits.
bool IsRankSongID(std::string_view id);

// Request bodies; empty when the song ID or level is not valid.
std::string RankingBody(std::string_view songId, int level);
std::string UploadBody(std::string_view userId, std::string_view password, std::string_view songId, int level,
                       int32_t score, uint32_t check);

// The answer check: on lines as received (status line, headers, empty line,
// data lines, trailer). Returns 0 and leaves only the data lines when the
// status line holds "OK" and the trailer is "OK:n" with n data lines; the
// server's code for an "ERROR:n" trailer (-1 when n is not a number); -1 for
// anything else.
int CheckRankAnswer(std::vector<std::string>& lines);

struct TNetSong {
    std::string id;     // four characters, IsRankSongID
    std::string title;  // Shift-JIS, may contain commas
};

struct TNetRankEntry {
    std::string name;  // Shift-JIS; empty for a line without a usable ","
    int32_t score = 0;
};

// Data lines of a song list: "ID,title"; lines whose first "," is first or
// last, or whose ID is not a valid song ID, are skipped.
std::vector<TNetSong> ReadSongLines(const std::vector<std::string>& data);
// Data lines of a ranking: "name,score", at most kRankMaxLines; a line without
// a "," (or with it first or last) gives an empty name and score 0.
std::vector<TNetRankEntry> ReadRankLines(const std::vector<std::string>& data, size_t first = 0);
// Data lines of an upload: first line of more than 7 characters with the rank
// from the 8th on (0 when not a number), then the ranking. -1 when the first
// line is missing or 7 characters or shorter.
int ReadUploadLines(const std::vector<std::string>& data, int& rank, std::vector<TNetRankEntry>& ranking);

// Where the exchanges go. An empty host means no server is configured: the
// connection check then fails.
struct TRankingServer {
    std::string host;
    THttpsOptions https;
};

// True when host is set and either the machine has a network interface other
// than loopback that is up or host is a loopback name or address. Callers make
// this check before each exchange, so that "not connected" can be told apart
// from a failed exchange.
bool RankConnectionCheck(const TRankingServer& server);

// The exchanges. why (optional) receives a short English reason on failure;
// it never holds the password.
int FetchSongList(const TRankingServer& server, std::vector<TNetSong>& songs, std::string* why = nullptr);
int FetchRanking(const TRankingServer& server, std::string_view songId, int level,
                 std::vector<TNetRankEntry>& ranking, std::string* why = nullptr);
int UploadScore(const TRankingServer& server, std::string_view userId, std::string_view password,
                std::string_view songId, int level, int32_t score, uint32_t check, int& rank,
                std::vector<TNetRankEntry>& ranking, std::string* why = nullptr);
