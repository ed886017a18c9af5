/*
 * Turns the three ranking requests into answer bodies. SongList reads the catalogue. Ranking
 * parses the mid and level fields and lists best scores. Upload checks the password through
 * TPasswordMemo, validates the fields in a fixed order, records the score and returns the new
 * ranking headed by a RANKED line. Store failures (TStoreError) become error 9, and a full set of
 * password-check slots becomes a busy answer. Names and titles leave the store as UTF-8 and are
 * converted to Shift-JIS by ToSjis. Log notes show outside values only through Printable, which
 * keeps them short.
 */
#include "server/rank_service.h"

#include "platform/sjis_text.h"
#include "server/form_fields.h"
#include "server/rank_rules.h"

#include <cstdio>

namespace {

// Log text for a value that came from outside: printable ASCII, cut short.
std::string Printable(std::string_view s) {
    std::string out;
    // Cuts to 64 bytes before filtering, so a huge field adds at most 64 characters to the log.
    // Space, control and non-ASCII bytes become "?".
    for (char c : s.substr(0, 64)) out += (c >= 0x21 && c <= 0x7E) ? c : '?';
    return out;
}

// Names and titles are kept as UTF-8; ASCII text is the same in Shift-JIS.
std::string ToSjis(const std::string& utf8) {
    // Pure ASCII is returned unchanged, so the conversion runs only when some byte is 0x80 or
    // above.
    for (unsigned char c : utf8)
        if (c >= 0x80) return NxUtf8ToSjis(utf8);
    return utf8;
}

}  // namespace

// The code goes both into the "ERROR:n" body and into the code field, so the caller sees what was
// sent.
TRankAnswer TRankService::Fail(int code, std::string note) {
    return {ErrorBody(code), code, std::move(note)};
}

TRankAnswer TRankService::Busy(std::string note) {
    // The body stays empty and code stays 0, so the busy flag is the only sign that the request
    // did nothing.
    TRankAnswer a;
    a.busy = true;
    a.note = std::move(note) + " busy: no password check slot";
    return a;
}

std::vector<std::string> TRankService::RankingLines(const std::string& song, int level) {
    std::vector<std::string> lines;
    // At most kRankingLines rows, each "name,score". Neither user IDs nor display names can hold a
    // comma, so the game's split at the first comma recovers the name.
    for (const TRankRow& r : store_.Ranking(song, level, kRankingLines))
        lines.push_back(ToSjis(r.name) + "," + std::to_string(r.score));
    return lines;
}

TRankAnswer TRankService::SongList() {
    try {
        std::vector<std::string> lines;
        for (const TSongRecord& s : store_.Songs()) lines.push_back(s.song_id + "," + ToSjis(s.title));
        // The note logs only the number of songs, not their titles.
        return {OkBody(lines), 0, "songs=" + std::to_string(lines.size())};
    } catch (const TStoreError& e) {
        return Fail(reServerError, e.what());
    }
}

TRankAnswer TRankService::Ranking(std::string_view body) {
    TFormFields f;
    // A body that does not parse is refused before any field is read.
    if (TFormError e = ParseFormFields(body, f); e != TFormError::feNone) return Fail(reBadRequest, FormErrorText(e));
    const std::string* mid = f.Find("mid");
    const std::string* level_word = f.Find("level");
    if (!mid || !level_word) return Fail(reBadRequest, "missing mid or level");
    std::optional<int> level = LevelFromWord(*level_word);
    // The level is checked before the song, so a request bad in both gets error 4.
    if (!level) return Fail(reBadLevel, "level=" + Printable(*level_word));
    // After LevelFromWord has succeeded, the word is one of three fixed ASCII words, so it goes
    // into the note without Printable.
    std::string note = "mid=" + Printable(*mid) + " level=" + *level_word;
    try {
        // IsValidSongId runs first, so malformed IDs never reach the store; both cases answer
        // error 3.
        if (!IsValidSongId(*mid) || !store_.HasSong(*mid)) return Fail(reUnknownSong, note + " unknown song");
        std::vector<std::string> lines = RankingLines(*mid, *level);
        note += " lines=" + std::to_string(lines.size());
        return {OkBody(lines), 0, note};
    } catch (const TStoreError& e) {
        return Fail(reServerError, note + " " + e.what());
    }
}

TRankAnswer TRankService::Upload(std::string_view body) {
    TFormFields f;
    if (TFormError e = ParseFormFields(body, f); e != TFormError::feNone) return Fail(reBadRequest, FormErrorText(e));
    const std::string* user = f.Find("usrid");
    const std::string* password = f.Find("passwd");
    const std::string* mid = f.Find("mid");
    const std::string* level_word = f.Find("level");
    const std::string* score_text = f.Find("score");
    const std::string* check_text = f.Find("error");
    // All six fields are required; "error" carries the score check value.
    if (!user || !password || !mid || !level_word || !score_text || !check_text)
        return Fail(reBadRequest, "missing field");
    std::string note = "user=" + Printable(*user) + " mid=" + Printable(*mid) + " level=" + Printable(*level_word) +
                       " score=" + Printable(*score_text);
    try {
        // Credentials first: an unknown user learns nothing about the rest.
        if (!IsValidCredential(*user) || !IsValidCredential(*password)) return Fail(reAuthFailed, note + " bad credentials");
        // Every refusal below costs one password hash check, so the answer
        // time does not tell an unknown user ID from a wrong password.
        std::optional<TUserRecord> account = store_.FindUser(*user);
        if (!account) {
            if (memo_.Refuse(*password) == TCheck::ckBusy) return Busy(note);
            return Fail(reAuthFailed, note + " bad credentials");
        }
        if (account->disabled) {
            // A disabled account is refused even on a correct password; the check runs only to
            // spend the same time.
            if (memo_.Verify(account->pw_hash, *password) == TCheck::ckBusy) return Busy(note);
            return Fail(reAuthFailed, note + " account disabled");
        }
        TCheck login = memo_.Check(account->user_id, account->pw_hash, *password);
        if (login == TCheck::ckBusy) return Busy(note);
        if (login != TCheck::ckMatch) return Fail(reAuthFailed, note + " bad credentials");
        // After login, fields are checked in this order: level (4), song (3), score (5), check
        // value (6). The first failure decides the code.
        std::optional<int> level = LevelFromWord(*level_word);
        if (!level) return Fail(reBadLevel, note + " bad level");
        if (!IsValidSongId(*mid) || !store_.HasSong(*mid)) return Fail(reUnknownSong, note + " unknown song");
        std::optional<int64_t> score = ParseScore(*score_text);
        if (!score || *score > kMaxScore) return Fail(reBadScore, note + " bad score");
        std::optional<uint32_t> check = ParseCheckValue(*check_text);
        // With seed 0x12345678 and score 1000, the expected value is 0x12345290, sent as
        // "12345290".
        if (!check || *check != ScoreCheckValue(seed_, *score)) return Fail(reBadCheck, note + " check value mismatch");

        // The upload is committed before the ranking is read, so the returned lines already
        // include it.
        TUploadResult r = store_.Upload(account->user_id, *mid, *level, *score);
        std::vector<std::string> lines = RankingLines(*mid, *level);
        // Beyond the lines the game shows, the place counts as outside the ranking.
        int64_t shown_rank = r.rank <= kRankingLines ? r.rank : 0;
        char head[32];
        // 32 bytes hold "RANKED=" plus any 64-bit number and the terminator.
        std::snprintf(head, sizeof head, "RANKED=%lld", static_cast<long long>(shown_rank));
        // RANKED goes first and is counted by OkBody: 100 ranking lines give "OK:101".
        lines.insert(lines.begin(), head);
        // The note keeps the unclamped rank, even where the game was sent 0.
        note += " upload=" + std::to_string(r.upload_id) + " best=" + std::to_string(r.best_score) +
                " rank=" + std::to_string(r.rank);
        return {OkBody(lines), 0, note};
    } catch (const TStoreError& e) {
        return Fail(reServerError, note + " " + e.what());
    }
}
