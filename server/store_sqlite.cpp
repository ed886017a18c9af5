// SQLite back end: one database file in WAL mode. Each thread borrows a
// connection from a small pool (readers run side by side); writes take an
// in-process lock first so threads queue instead of polling SQLite's busy
// handler, and BEGIN IMMEDIATE so another process's writer is waited for.
// A background thread copies the log back into the database file (a
// checkpoint) every second, so writers never wait for its disk syncs.
#include "server/store.h"

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace {

// Migration scripts that Migrate runs in order: entry N brings the schema to version N, so the
// number of entries is the newest version this code knows. A database records which numbers it has
// run, so editing an entry already recorded there would not be rerun. In best there is one row per
// song, level and user, holding that user's highest score and the upload that set it. The index
// best_order follows the ranking order: score descending, then upload_id ascending.
const char* const kMigrations[] = {
    // 1: accounts, catalogue, upload log and best scores.
    R"(CREATE TABLE users(
         user_id TEXT PRIMARY KEY,
         pw_hash TEXT NOT NULL,
         display_name TEXT NOT NULL DEFAULT '',
         disabled INTEGER NOT NULL DEFAULT 0,
         created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')));
       CREATE TABLE songs(
         song_id TEXT PRIMARY KEY,
         title TEXT NOT NULL);
       CREATE TABLE uploads(
         upload_id INTEGER PRIMARY KEY AUTOINCREMENT,
         user_id TEXT NOT NULL REFERENCES users(user_id),
         song_id TEXT NOT NULL REFERENCES songs(song_id),
         level INTEGER NOT NULL CHECK(level BETWEEN 0 AND 2),
         score INTEGER NOT NULL CHECK(score BETWEEN 0 AND 999999999),
         uploaded_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')));
       CREATE TABLE best(
         song_id TEXT NOT NULL,
         level INTEGER NOT NULL,
         user_id TEXT NOT NULL,
         score INTEGER NOT NULL,
         upload_id INTEGER NOT NULL,
         PRIMARY KEY(song_id, level, user_id));
       CREATE INDEX best_order ON best(song_id, level, score DESC, upload_id);)",
};

// One SQLite connection and its cache of prepared statements; it owns the handle and every cached
// statement. It is opened NOMUTEX, so only one thread may use it at a time, and TLease provides
// that by handing each connection to one holder.
class TConn {
public:
    explicit TConn(const std::string& path, bool full_sync) {
        // On failure SQLite may still return a handle that carries the error message, so the
        // message is read before closing. A null handle means it could not even allocate, and
        // closing a null handle does nothing.
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            db_ = nullptr;
            throw TStoreError("cannot open " + path + ": " + msg);
        }
        // When another connection or process holds a lock, SQLite retries for up to 10 seconds
        // before a call fails with SQLITE_BUSY.
        sqlite3_busy_timeout(db_, 10000);
        Exec("PRAGMA journal_mode=WAL");
        // FULL syncs the log on every commit. NORMAL in WAL mode syncs only at checkpoints, so a
        // power loss can drop the latest commits but leaves the file consistent.
        Exec(full_sync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
        // Foreign keys are off by default in each connection. With them on, inserting an upload
        // for an unknown user or song fails the step, and the enclosing Write then rolls back.
        Exec("PRAGMA foreign_keys=ON");
        // Checkpoints run on a thread of their own (see TSqliteStore), not
        // inside a committing writer: their disk syncs would hold the write lock.
        Exec("PRAGMA wal_autocheckpoint=0");
    }
    // Statements are finalized first because sqlite3_close refuses to close while any statement is
    // still open.
    ~TConn() {
        for (auto& [sql, st] : stmts_) sqlite3_finalize(st);
        sqlite3_close(db_);
    }
    TConn(const TConn&) = delete;
    TConn& operator=(const TConn&) = delete;

    void Exec(const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : sqlite3_errmsg(db_);
            sqlite3_free(err);
            throw TStoreError("sqlite: " + msg);
        }
    }
    // A cached prepared statement, reset and with its bindings cleared.
    sqlite3_stmt* Prepare(const char* sql) {
        // The cache is keyed by pointer, not by text. Every caller passes a string literal, so one
        // call site always finds the same entry.
        auto it = stmts_.find(sql);
        if (it != stmts_.end()) {
            // Reset in case the last user stopped before SQLITE_DONE, for example after reading a
            // single row. Clearing the bindings makes any unbound parameter NULL instead of a
            // stale value.
            sqlite3_reset(it->second);
            sqlite3_clear_bindings(it->second);
            return it->second;
        }
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK)
            throw TStoreError(std::string("sqlite: ") + sqlite3_errmsg(db_));
        stmts_[sql] = st;
        return st;
    }
    // Builds the exception from the connection's latest error. Being noreturn lets TStmt::Step end
    // without a return after calling it.
    [[noreturn]] void Fail() { throw TStoreError(std::string("sqlite: ") + sqlite3_errmsg(db_)); }
    sqlite3* db() { return db_; }

private:
    sqlite3* db_ = nullptr;
    std::unordered_map<const char*, sqlite3_stmt*> stmts_;
};

// Statement helpers.
struct TStmt {
    TConn& c;
    sqlite3_stmt* st;
    // Borrows the cached statement for one scope. The destructor resets it, which ends its read
    // and lets the next Prepare reuse it.
    TStmt(TConn& conn, const char* sql) : c(conn), st(conn.Prepare(sql)) {}
    ~TStmt() { sqlite3_reset(st); }
    TStmt& Bind(int i, const std::string& s) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string need not outlive the call.
        // The explicit length keeps any embedded NUL bytes.
        sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        return *this;
    }
    TStmt& Bind(int i, int64_t v) {
        sqlite3_bind_int64(st, i, v);
        return *this;
    }
    bool Step() {   // true: a row
        int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        // Any other result code, such as a constraint violation or busy after the timeout, throws.
        // Inside Write that throw leads to the rollback.
        c.Fail();
    }
    // A NULL column reads as an empty string. The length is read after column_text so that it
    // counts the text form of the value.
    std::string Text(int col) {
        const unsigned char* p = sqlite3_column_text(st, col);
        return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(st, col)) : std::string();
    }
    // A NULL column reads as 0.
    int64_t Int(int col) { return sqlite3_column_int64(st, col); }
};

class TSqliteStore final : public TRankStore {
public:
    // Migrations run on a leased connection, and that connection goes back to the pool before the
    // checkpoint thread starts. If Migrate throws, the constructor fails with no thread to join.
    TSqliteStore(std::string path, const TStoreOptions& o) : path_(std::move(path)), full_sync_(o.sqlite_full_sync) {
        {
            TLease c(*this);
            Migrate(*c);
        }
        checkpointer_ = std::thread([this] { Checkpoints(); });
    }
    // Stops and joins the checkpoint thread before freeing the pooled connections. Leases hand
    // their connections back into free_, so none may be outstanding when this runs.
    ~TSqliteStore() override {
        {
            std::lock_guard<std::mutex> lock(stop_mu_);
            // The flag is set under stop_mu_ so that the checkpoint thread's wait predicate cannot
            // check it and then sleep past the change.
            stopping_ = true;
        }
        stop_cv_.notify_all();
        checkpointer_.join();
        for (TConn* c : free_) delete c;
    }

    int SchemaVersion() override {
        TLease c(*this);
        TStmt s(*c, "SELECT max(version) FROM schema_version");
        // max() over an empty table still gives one row, holding NULL, which Int reads as 0.
        return s.Step() ? static_cast<int>(s.Int(0)) : 0;
    }

    bool AddUser(const TUserRecord& u) override {
        // The conflict clause turns a duplicate user_id into a no-op instead of an error.
        // changes()==1 then tells an insert apart from a skipped row.
        return Write([&](TConn& c) {
            TStmt s(c, "INSERT INTO users(user_id,pw_hash,display_name,disabled) VALUES(?,?,?,?) "
                       "ON CONFLICT(user_id) DO NOTHING");
            s.Bind(1, u.user_id).Bind(2, u.pw_hash).Bind(3, u.display_name).Bind(4, int64_t(u.disabled));
            s.Step();
            return sqlite3_changes(c.db()) == 1;
        });
    }
    bool SetPassword(const std::string& id, const std::string& hash) override {
        return Write([&](TConn& c) {
            TStmt s(c, "UPDATE users SET pw_hash=? WHERE user_id=?");
            s.Bind(1, hash).Bind(2, id).Step();
            // Returns false when no user has that ID.
            return sqlite3_changes(c.db()) == 1;
        });
    }
    bool SetDisabled(const std::string& id, bool disabled) override {
        return Write([&](TConn& c) {
            TStmt s(c, "UPDATE users SET disabled=? WHERE user_id=?");
            s.Bind(1, int64_t(disabled)).Bind(2, id).Step();
            return sqlite3_changes(c.db()) == 1;
        });
    }
    std::optional<TUserRecord> FindUser(const std::string& id) override {
        TLease c(*this);
        TStmt s(*c, "SELECT user_id,pw_hash,display_name,disabled FROM users WHERE user_id=?");
        s.Bind(1, id);
        if (!s.Step()) return std::nullopt;
        return TUserRecord{s.Text(0), s.Text(1), s.Text(2), s.Int(3) != 0};
    }
    std::vector<TUserRecord> Users() override {
        TLease c(*this);
        TStmt s(*c, "SELECT user_id,pw_hash,display_name,disabled FROM users ORDER BY user_id");
        std::vector<TUserRecord> out;
        while (s.Step()) out.push_back({s.Text(0), s.Text(1), s.Text(2), s.Int(3) != 0});
        return out;
    }

    // Upserts the whole list in one transaction, so either every song lands or none does. An
    // existing song_id keeps its key and only gets the new title. TStmt is rebuilt on each loop
    // pass, but Prepare returns the cached statement, so the SQL is compiled only once.
    void PutSongs(const std::vector<TSongRecord>& songs) override {
        Write([&](TConn& c) {
            for (const TSongRecord& r : songs) {
                TStmt s(c, "INSERT INTO songs(song_id,title) VALUES(?,?) "
                           "ON CONFLICT(song_id) DO UPDATE SET title=excluded.title");
                s.Bind(1, r.song_id).Bind(2, r.title).Step();
            }
            return true;
        });
    }
    std::vector<TSongRecord> Songs() override {
        TLease c(*this);
        TStmt s(*c, "SELECT song_id,title FROM songs ORDER BY song_id");
        std::vector<TSongRecord> out;
        while (s.Step()) out.push_back({s.Text(0), s.Text(1)});
        return out;
    }
    bool HasSong(const std::string& id) override {
        TLease c(*this);
        TStmt s(*c, "SELECT 1 FROM songs WHERE song_id=?");
        s.Bind(1, id);
        return s.Step();
    }

    std::vector<TRankRow> Ranking(const std::string& song, int level, int limit) override {
        TLease c(*this);
        return Top(*c, song, level, limit);
    }

    // One transaction logs the upload, raises the stored best only if the new score is higher,
    // reads back the best, and counts the enabled players ranked ahead. The ranking order is
    // higher score first, then the earlier upload_id. For example, a best of 900 from upload 12,
    // with other players at 950 and at 900 from upload 7, gives a count of 2 and so rank 3.
    TUploadResult Upload(const std::string& user, const std::string& song, int level, int64_t score) override {
        TUploadResult r;
        Write([&](TConn& c) {
            {
                TStmt s(c, "INSERT INTO uploads(user_id,song_id,level,score) VALUES(?,?,?,?)");
                s.Bind(1, user).Bind(2, song).Bind(3, int64_t(level)).Bind(4, score).Step();
                // The connection is held alone under the write lock, so this is the ID of the row
                // just inserted.
                r.upload_id = sqlite3_last_insert_rowid(c.db());
            }
            {
                // The WHERE clause keeps the old row when the new score is lower or equal. On a
                // tie the earlier upload_id stays, so the row keeps its place among equal scores.
                TStmt s(c, "INSERT INTO best(song_id,level,user_id,score,upload_id) VALUES(?,?,?,?,?) "
                           "ON CONFLICT(song_id,level,user_id) DO UPDATE SET "
                           "score=excluded.score, upload_id=excluded.upload_id "
                           "WHERE excluded.score > best.score");
                s.Bind(1, song).Bind(2, int64_t(level)).Bind(3, user).Bind(4, score).Bind(5, r.upload_id).Step();
            }
            // The best is read back rather than taken from score, because it may still come from
            // an older upload.
            int64_t best_upload = 0;
            {
                TStmt s(c, "SELECT score,upload_id FROM best WHERE song_id=? AND level=? AND user_id=?");
                s.Bind(1, song).Bind(2, int64_t(level)).Bind(3, user);
                // The row must exist after the upsert. Throwing here rolls the whole upload back.
                if (!s.Step()) throw TStoreError("sqlite: best score vanished");
                r.best_score = s.Int(0);
                best_upload = s.Int(1);
            }
            {
                TStmt s(c, "SELECT count(*) FROM best b JOIN users u ON u.user_id=b.user_id "
                           "WHERE b.song_id=? AND b.level=? AND u.disabled=0 AND "
                           "(b.score>? OR (b.score=? AND b.upload_id<?))");
                s.Bind(1, song).Bind(2, int64_t(level)).Bind(3, r.best_score).Bind(4, r.best_score).Bind(5, best_upload);
                s.Step();
                r.rank = s.Int(0) + 1;
            }
            return true;
        });
        return r;
    }

    // --- Public leaderboard pages ---
    // Scans of a whole level test "enabled" against the (few) disabled
    // accounts gathered once, not by a lookup in users per row, which costs
    // several times as much on a level of thousands of players.
    std::vector<TLevelTotal> LevelTotals() override {
        // A NULL in the NOT IN list would make the test NULL for every row and drop them all, so
        // NULL IDs are excluded. count(*) gives the number of enabled players and max(score) the
        // top score. Levels with no enabled player do not appear.
        TLease c(*this);
        TStmt s(*c,
                "SELECT song_id, level, count(*), max(score) FROM best "
                "WHERE user_id NOT IN (SELECT user_id FROM users WHERE disabled<>0 AND user_id IS NOT NULL) "
                "GROUP BY song_id, level ORDER BY song_id, level");
        std::vector<TLevelTotal> out;
        while (s.Step()) out.push_back({s.Text(0), int(s.Int(1)), s.Int(2), s.Int(3)});
        return out;
    }
    // offset counts rows, not pages; offset 100 with limit 50 returns ranks 101 to 150. The inner
    // query picks the page in ranking order before any join. The outer ORDER BY is needed again
    // because the joins do not keep that order.
    std::vector<TBoardRow> Board(const std::string& song, int level, int64_t offset, int limit) override {
        TLease c(*this);
        // Names and dates are looked up for the rows of the page only.
        TStmt s(*c,
                "SELECT b.user_id, CASE WHEN u.display_name<>'' THEN u.display_name ELSE u.user_id END, "
                "b.score, p.uploaded_at FROM "
                "(SELECT user_id, score, upload_id FROM best WHERE song_id=? AND level=? AND user_id NOT IN "
                " (SELECT user_id FROM users WHERE disabled<>0 AND user_id IS NOT NULL) "
                " ORDER BY score DESC, upload_id LIMIT ? OFFSET ?) b "
                "JOIN users u ON u.user_id=b.user_id JOIN uploads p ON p.upload_id=b.upload_id "
                "ORDER BY b.score DESC, b.upload_id");
        s.Bind(1, song).Bind(2, int64_t(level)).Bind(3, int64_t(limit)).Bind(4, offset);
        std::vector<TBoardRow> out;
        while (s.Step()) out.push_back({s.Text(0), s.Text(1), s.Int(2), s.Text(3)});
        return out;
    }
    // Counts enabled players' best scores into bins buckets, each r.width wide and starting at 0.
    // Bucket index is score/width with integer division; for example, width 1000 puts a score of
    // 2500 in bucket 2.
    TScoreSpread ScoreSpread(const std::string& song, int level, int bins) override {
        TLease c(*this);
        TScoreSpread r;
        {  // the top score: the first row in the ranking's index order
            TStmt s(*c,
                    "SELECT score FROM best WHERE song_id=? AND level=? AND user_id NOT IN "
                    "(SELECT user_id FROM users WHERE disabled<>0 AND user_id IS NOT NULL) "
                    "ORDER BY score DESC LIMIT 1");
            s.Bind(1, song).Bind(2, int64_t(level));
            // With no enabled player there is no row, so top_score keeps its default from
            // TScoreSpread.
            if (s.Step()) r.top_score = s.Int(0);
        }
        r.width = SpreadWidth(r.top_score, bins);
        // Buckets that no query row names stay at zero.
        r.counts.assign(static_cast<size_t>(bins), 0);
        TStmt s(*c,
                "SELECT score/?, count(*) FROM best WHERE song_id=? AND level=? AND user_id NOT IN "
                "(SELECT user_id FROM users WHERE disabled<>0 AND user_id IS NOT NULL) GROUP BY 1");
        s.Bind(1, r.width).Bind(2, song).Bind(3, int64_t(level));
        while (s.Step()) {
            r.players += s.Int(1);
            // A bucket index outside 0 to bins-1 still adds to players but gets no entry in
            // counts.
            if (s.Int(0) >= 0 && s.Int(0) < bins) r.counts[static_cast<size_t>(s.Int(0))] = s.Int(1);
        }
        return r;
    }
    // Gives one row per song and level on which the user has a best. Each rank is 1 plus the count
    // of enabled players ahead, using the same order as Upload. A disabled user gets no rows.
    std::vector<TPlayerBest> PlayerBests(const std::string& user) override {
        TLease c(*this);
        TStmt s(*c,
                "SELECT b.song_id, s.title, b.level, b.score, p.uploaded_at, 1 + "
                "(SELECT count(*) FROM best o WHERE o.song_id=b.song_id AND o.level=b.level AND "
                " (o.score>b.score OR (o.score=b.score AND o.upload_id<b.upload_id)) AND o.user_id NOT IN "
                " (SELECT user_id FROM users WHERE disabled<>0 AND user_id IS NOT NULL)) "
                "FROM best b JOIN users u ON u.user_id=b.user_id JOIN songs s ON s.song_id=b.song_id "
                "JOIN uploads p ON p.upload_id=b.upload_id "
                "WHERE b.user_id=? AND u.disabled=0 ORDER BY b.song_id, b.level");
        s.Bind(1, user);
        std::vector<TPlayerBest> out;
        while (s.Step()) out.push_back({s.Text(0), s.Text(1), int(s.Int(2)), s.Int(3), s.Int(5), s.Text(4)});
        return out;
    }
    // --- end of the pages' operations ---

    std::vector<TBestRecord> Bests() override {
        TLease c(*this);
        TStmt s(*c,
                "SELECT song_id,level,user_id,score,upload_id FROM best "
                "ORDER BY song_id,level,score DESC,upload_id");
        std::vector<TBestRecord> out;
        while (s.Step()) out.push_back({s.Text(0), int(s.Int(1)), s.Text(2), s.Int(3), s.Int(4)});
        return out;
    }
    // Calls fn while the statement is open and the connection is leased. If fn throws, the TStmt
    // and TLease destructors still reset the statement and return the connection.
    void ForEachUpload(const std::function<void(const TUploadRecord&)>& fn) override {
        TLease c(*this);
        TStmt s(*c, "SELECT upload_id,user_id,song_id,level,score,uploaded_at FROM uploads ORDER BY upload_id");
        while (s.Step()) fn({s.Int(0), s.Text(1), s.Text(2), int(s.Int(3)), s.Int(4), s.Text(5)});
    }

private:
    class TLease {
    public:
        // Takes the most recently returned connection, or opens a new one when none is idle. The
        // open happens outside pool_mu_, so a slow open does not block other threads.
        explicit TLease(TSqliteStore& s) : s_(s) {
            {
                std::lock_guard<std::mutex> lock(s_.pool_mu_);
                if (!s_.free_.empty()) {
                    c_ = s_.free_.back();
                    s_.free_.pop_back();
                }
            }
            // If the TConn constructor throws, the lease is never built and nothing goes back to
            // the pool.
            if (!c_) c_ = new TConn(s_.path_, s_.full_sync_);
        }
        ~TLease() {
            std::lock_guard<std::mutex> lock(s_.pool_mu_);
            // Only idle connections are capped at 64. More can be open at once under load, and
            // each one beyond the cap is closed when it is returned.
            if (s_.free_.size() < 64) s_.free_.push_back(c_);
            else delete c_;
        }
        TConn& operator*() { return *c_; }

    private:
        TSqliteStore& s_;
        TConn* c_ = nullptr;
    };

    // The write lock is taken before the lease, so writers waiting their turn hold no pooled
    // connection. BEGIN and COMMIT go through TStmt so that a failure throws. body's result is
    // returned only after COMMIT succeeds.
    template <class F>
    bool Write(F&& body) {
        std::lock_guard<std::mutex> wlock(write_mu_);
        TLease lease(*this);
        TConn& c = *lease;
        TStmt(c, "BEGIN IMMEDIATE").Step();
        try {
            bool r = body(c);
            TStmt(c, "COMMIT").Step();
            return r;
        } catch (...) {
            // The ROLLBACK result is ignored. After some errors SQLite has already rolled back,
            // and a failure here must not replace the exception being rethrown.
            sqlite3_exec(c.db(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    std::vector<TRankRow> Top(TConn& c, const std::string& song, int level, int limit) {
        TStmt s(c, "SELECT CASE WHEN u.display_name<>'' THEN u.display_name ELSE u.user_id END, b.score "
                   "FROM best b JOIN users u ON u.user_id=b.user_id "
                   "WHERE b.song_id=? AND b.level=? AND u.disabled=0 "
                   "ORDER BY b.score DESC, b.upload_id LIMIT ?");
        s.Bind(1, song).Bind(2, int64_t(level)).Bind(3, int64_t(limit));
        std::vector<TRankRow> out;
        while (s.Step()) out.push_back({s.Text(0), s.Int(1)});
        return out;
    }

    // All pending steps and their schema_version rows commit together, so a failure leaves the
    // version unchanged. Because of BEGIN IMMEDIATE, two processes starting at once migrate one
    // after the other, and the second finds the steps already applied. With have=0 and one script,
    // it runs kMigrations[0] and records version 1.
    void Migrate(TConn& c) {
        c.Exec("BEGIN IMMEDIATE");
        try {
            c.Exec("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL, "
                   "applied_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')))");
            int64_t have = 0;
            {
                TStmt s(c, "SELECT coalesce(max(version),0) FROM schema_version");
                if (s.Step()) have = s.Int(0);
            }
            const int64_t known = sizeof kMigrations / sizeof kMigrations[0];
            // A database written by newer code is refused rather than used with tables this code
            // does not know.
            if (have > known)
                throw TStoreError("the database has schema version " + std::to_string(have) +
                                  ", newer than this server knows (" + std::to_string(known) + ")");
            for (int64_t v = have + 1; v <= known; ++v) {
                c.Exec(kMigrations[v - 1]);
                TStmt s(c, "INSERT INTO schema_version(version) VALUES(?)");
                s.Bind(1, v).Step();
            }
            c.Exec("COMMIT");
        } catch (...) {
            sqlite3_exec(c.db(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    // Each round waits up to one second and exits once stopping_ is set. stop_mu_ is released
    // during the work so the destructor can set the flag. The connection is opened on first use
    // and kept between rounds, and unique_ptr closes it when the loop ends.
    void Checkpoints() {
        std::unique_ptr<TConn> c;
        std::unique_lock<std::mutex> lock(stop_mu_);
        while (!stop_cv_.wait_for(lock, std::chrono::seconds(1), [&] { return stopping_; })) {
            lock.unlock();
            try {
                if (!c) c = std::make_unique<TConn>(path_, full_sync_);
                int log_frames = 0, copied = 0;
                // Passive: copies what no reader still needs, blocks nobody.
                sqlite3_wal_checkpoint_v2(c->db(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &log_frames, &copied);
                // A log that readers kept from being reset is restarted once it
                // is large (this waits for readers and holds writers briefly).
                if (log_frames > 16384) sqlite3_wal_checkpoint_v2(c->db(), nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
            } catch (const TStoreError&) {
                c.reset();   // tried again on the next round
            }
            lock.lock();
        }
    }

    // path_ and full_sync_ are read every time a connection is opened, long after construction.
    std::string path_;
    bool full_sync_;
    // pool_mu_ guards only free_. write_mu_ is held for the whole of each write transaction.
    std::mutex pool_mu_, write_mu_;
    std::vector<TConn*> free_;
    std::mutex stop_mu_;
    std::condition_variable stop_cv_;
    bool stopping_ = false;
    std::thread checkpointer_;
};

}  // namespace

// Throws TStoreError if the file cannot be opened or migrated; otherwise the returned store is
// fully migrated and checkpointing.
std::unique_ptr<TRankStore> OpenSqliteStore(const std::string& path, const TStoreOptions& options) {
    return std::make_unique<TSqliteStore>(path, options);
}
