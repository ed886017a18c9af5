// A ranking site for tests: a store on the chosen back end (SQLite file or a
// throw-away PostgreSQL cluster), a test CA, alrankd serving it, and the
// game's own ranking client pointed at it.
#pragma once

#include "netrank/https_client.h"
#include "netrank/ranking_protocol.h"
#include "server/password.h"
#include "server/store.h"
#include "tests/server/harness.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <memory>
#include <string>

namespace rankharness {

inline constexpr unsigned kTestSeed = 0xCAFEBABEu;

// One cluster per test process, stopped at exit.
inline TPgCluster& SharedPgCluster() {
    static TPgCluster cluster;
    return cluster;
}

class TSite {
public:
    // backend: "sqlite" or "postgresql". Ready() is false (with Why()) when
    // PostgreSQL cannot start here.
    explicit TSite(const std::string& backend) : dir_("alrank_site") {
        if (backend == "postgresql") {
            TPgCluster& pg = SharedPgCluster();
            if (pg.Conninfo().empty()) {
                why_ = "PostgreSQL cluster did not start: " + pg.Why();
                return;
            }
            // A database of its own per site, so sites in one process start empty.
            static int n = 0;
            std::string name = "site" + std::to_string(++n);
            std::string base = pg.Conninfo();
            {
                auto admin = OpenRankStore(base);   // also proves the cluster accepts us
            }
            RunSql(base, "CREATE DATABASE " + name);
            db_ = base;
            db_.replace(db_.find("/postgres?"), 10, "/" + name + "?");
        } else {
            db_ = "sqlite:" + dir_.Str() + "/rank.db";
        }
        store_ = OpenRankStore(db_);
        pki_ = MakePki(dir_.Str());
    }

    bool Ready() const { return store_ != nullptr; }
    const std::string& Why() const { return why_; }
    const std::string& db() const { return db_; }
    TRankStore& store() { return *store_; }
    const TPki& pki() const { return pki_; }
    std::string dir() const { return dir_.Str(); }

    // Adds a user with a cheap hash (the cost of real hashes is not under test here).
    void AddUser(const std::string& id, const std::string& password, const std::string& name = "") {
        ASSERT_TRUE(store_->AddUser({id, HashPassword(password, {1, 8}), name, false}));
    }

    // Starts alrankd with the test seed; extra options after.
    void Serve(TServer& server, std::vector<std::string> extra = {}) {
        // Every test client comes from 127.0.0.1: no per-address limits.
        extra.insert(extra.begin(),
                     {"--check-seed", std::to_string(kTestSeed), "--rate-limit", "0", "--max-per-address", "0"});
        ASSERT_TRUE(server.Start(db_, pki_, extra, dir_.Str() + "/server.log")) << server.Log();
    }

    // The game's client, set to trust only the test CA.
    TRankingServer Client(const TServer& s) const {
        TRankingServer c;
        c.host = "localhost";
        c.https.port = static_cast<uint16_t>(s.port());
        c.https.caFile = pki_.ca_path;
        c.https.systemRoots = false;
        return c;
    }
    // Raw exchanges through the game's HTTPS client: every line received.
    std::vector<std::string> Get(const TServer& s, const std::string& path) {
        std::vector<std::string> lines;
        THttpsFailure why = hfNone;
        EXPECT_TRUE(HttpsGet("localhost", path, lines, Client(s).https, &why)) << HttpsFailureText(why);
        return lines;
    }
    std::vector<std::string> Post(const TServer& s, const std::string& path, const std::string& body) {
        std::vector<std::string> lines;
        THttpsFailure why = hfNone;
        EXPECT_TRUE(HttpsPost("localhost", path, body, lines, Client(s).https, &why)) << HttpsFailureText(why);
        return lines;
    }

private:
    static void RunSql(const std::string& conninfo, const std::string& sql) {
        PGconn* c = PQconnectdb(conninfo.c_str());
        PGresult* r = PQexec(c, sql.c_str());
        bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        std::string msg = PQerrorMessage(c);
        PQclear(r);
        PQfinish(c);
        ASSERT_TRUE(ok) << sql << ": " << msg;
    }

    TTempDir dir_;
    std::string db_, why_;
    std::unique_ptr<TRankStore> store_;
    TPki pki_;
};

}  // namespace rankharness
