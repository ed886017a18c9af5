// The three exchanges of the ranking server, independent of HTTP: each takes
// the request body and gives the answer body ("OK:n" or "ERROR:n" trailer)
// with a short note for the request log (never a password).
#pragma once

#include "server/password.h"
#include "server/store.h"

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr const char* kSongListScript = "/cgi-bin/mizutama/quillo/getmlist_alte.cgi";
inline constexpr const char* kRankingScript = "/cgi-bin/mizutama/quillo/getranking_alte.cgi";
inline constexpr const char* kUploadScript = "/cgi-bin/mizutama/quillo/putranking_alte.cgi";

struct TRankAnswer {
    std::string body;      // Shift-JIS text
    int code = 0;          // 0 OK, else the error code sent
    std::string note;      // for the log
    bool busy = false;     // no password check could start in time: nothing was done, try again later
};

class TRankService {
public:
    // account_cost: the key derivation cost of the accounts' password hashes,
    // which a login of an unknown user pays as well. hash_slots: password
    // checks running at once (0: one per core); a login waits up to
    // hash_wait for one and is answered busy after that.
    TRankService(TRankStore& store, uint32_t check_seed, const TKdfCost& account_cost = {}, int hash_slots = 0,
                 std::chrono::milliseconds hash_wait = std::chrono::milliseconds(1000))
        : store_(store), seed_(check_seed), memo_(account_cost, hash_slots, hash_wait) {}

    TRankAnswer SongList();
    TRankAnswer Ranking(std::string_view body);
    TRankAnswer Upload(std::string_view body);

    THashSlots& hash_slots() { return memo_.slots(); }

private:
    TRankAnswer Fail(int code, std::string note);
    static TRankAnswer Busy(std::string note);
    std::vector<std::string> RankingLines(const std::string& song, int level);

    TRankStore& store_;
    uint32_t seed_;
    TPasswordMemo memo_;
};
