/*
 * Chooses a back end from the location's prefix: "sqlite:" with a non-empty path, or a whole
 * PostgreSQL URI passed to libpq.
 */
#include "server/store.h"

std::unique_ptr<TRankStore> OpenRankStore(const std::string& where, const TStoreOptions& options) {
    // rfind with position 0 matches only at the start, so it is a prefix test.
    if (where.rfind("sqlite:", 0) == 0) {
        std::string path = where.substr(7);
        if (path.empty()) throw TStoreError("sqlite: needs a file path");
        return OpenSqliteStore(path, options);
    }
    if (where.rfind("postgresql://", 0) == 0 || where.rfind("postgres://", 0) == 0)
        return OpenPostgresStore(where, options);
    throw TStoreError("unknown database '" + where + "' (use sqlite:PATH or postgresql://...)");
}
