// Storage of the ranking server: accounts, the song catalogue, every
// accepted upload and, per song and level, each user's best score. One
// interface, two back ends: SQLite (one file, the default) and PostgreSQL
// (shared by several server processes). Opening a store applies the schema
// migrations it lacks. Every operation may be called from any thread;
// failures of the back end throw TStoreError.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct TStoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct TUserRecord {
    std::string user_id;
    std::string pw_hash;
    std::string display_name;   // empty: the user ID is shown
    bool disabled = false;
};

struct TSongRecord {
    std::string song_id;
    std::string title;          // UTF-8
};

struct TRankRow {
    std::string name;           // display name, else user ID (UTF-8)
    int64_t score = 0;
};

struct TBestRecord {
    std::string song_id;
    int level = 0;
    std::string user_id;
    int64_t score = 0;
    int64_t upload_id = 0;
};

struct TUploadRecord {
    int64_t upload_id = 0;
    std::string user_id, song_id;
    int level = 0;
    int64_t score = 0;
    std::string uploaded_at;    // ISO 8601, UTC
};

struct TUploadResult {
    int64_t upload_id = 0;
    int64_t best_score = 0;     // the user's best after this upload
    int64_t rank = 0;           // 1-based place of that best among enabled users
};

// --- Public leaderboard pages (server/web_site.*) ---
// Per song and level: enabled players ranked and their top score.
struct TLevelTotal {
    std::string song_id;
    int level = 0;
    int64_t players = 0;
    int64_t top_score = 0;
};

// One line of a song's ranking as the pages show it.
struct TBoardRow {
    std::string user_id;
    std::string name;           // display name, else user ID (UTF-8)
    int64_t score = 0;
    std::string uploaded_at;    // of the upload that made the best, ISO 8601 UTC
};

// How a song level's scores spread: bins of equal width from 0, the last
// holding the top score (see SpreadWidth).
struct TScoreSpread {
    int64_t players = 0;
    int64_t top_score = 0;
    int64_t width = 1;
    std::vector<int64_t> counts;   // players per bin
};
// The bin width that puts scores 0..top into `bins` bins.
inline int64_t SpreadWidth(int64_t top, int bins) { return top / bins + 1; }

// A player's best on one song and level, with its place among enabled players.
struct TPlayerBest {
    std::string song_id, title;
    int level = 0;
    int64_t score = 0;
    int64_t rank = 0;
    std::string uploaded_at;
};
// --- end of the pages' records ---

struct TStoreOptions {
    // SQLite: "normal" syncs the log at checkpoints only (a process crash
    // loses nothing; a power cut may lose the last commits), "full" syncs
    // every commit.
    bool sqlite_full_sync = false;
    int pool_size = 8;           // PostgreSQL connections per process
};

class TRankStore {
public:
    virtual ~TRankStore() = default;

    virtual int SchemaVersion() = 0;

    // Accounts. AddUser is false when the ID exists; the others when it does not.
    virtual bool AddUser(const TUserRecord& user) = 0;
    virtual bool SetPassword(const std::string& user_id, const std::string& pw_hash) = 0;
    virtual bool SetDisabled(const std::string& user_id, bool disabled) = 0;
    virtual std::optional<TUserRecord> FindUser(const std::string& user_id) = 0;
    virtual std::vector<TUserRecord> Users() = 0;

    // Catalogue: adds the songs or replaces their titles, all or nothing.
    virtual void PutSongs(const std::vector<TSongRecord>& songs) = 0;
    virtual std::vector<TSongRecord> Songs() = 0;   // by song ID
    virtual bool HasSong(const std::string& song_id) = 0;

    // Best scores of enabled users, best first, ties by earlier upload.
    virtual std::vector<TRankRow> Ranking(const std::string& song_id, int level, int limit) = 0;
    // Records an accepted upload (the song and user must exist) and keeps it
    // as the user's best when it beats the previous one. Committed on return.
    virtual TUploadResult Upload(const std::string& user_id, const std::string& song_id, int level,
                                 int64_t score) = 0;

    // --- Public leaderboard pages: read-only, enabled accounts only. ---
    // Every song level with at least one ranked player.
    virtual std::vector<TLevelTotal> LevelTotals() = 0;
    // Rows [offset, offset + limit) of the ranking, in its order.
    virtual std::vector<TBoardRow> Board(const std::string& song_id, int level, int64_t offset, int limit) = 0;
    virtual TScoreSpread ScoreSpread(const std::string& song_id, int level, int bins) = 0;
    // By song ID, then level.
    virtual std::vector<TPlayerBest> PlayerBests(const std::string& user_id) = 0;
    // --- end of the pages' operations ---

    // For exports and checks.
    virtual std::vector<TBestRecord> Bests() = 0;
    virtual void ForEachUpload(const std::function<void(const TUploadRecord&)>& fn) = 0;
};

// "sqlite:PATH" or a PostgreSQL connection URI ("postgresql://..." or
// "postgres://..."). Throws TStoreError when the store cannot be opened or
// migrated.
std::unique_ptr<TRankStore> OpenRankStore(const std::string& where, const TStoreOptions& options = {});

std::unique_ptr<TRankStore> OpenSqliteStore(const std::string& path, const TStoreOptions& options);
std::unique_ptr<TRankStore> OpenPostgresStore(const std::string& conninfo, const TStoreOptions& options);
