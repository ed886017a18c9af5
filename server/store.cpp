#include "server/store.h"

std::unique_ptr<TRankStore> OpenRankStore(const std::string& spec, const TStoreOptions& options) {
    if (spec.rfind("sqlite:", 0) == 0) {
        std::string path = spec.substr(7);
        if (path.empty()) throw TStoreError("sqlite: needs a file path");
        return OpenSqliteStore(path, options);
    }
    if (spec.rfind("postgresql://", 0) == 0 || spec.rfind("postgres://", 0) == 0)
        return OpenPostgresStore(spec, options);
    throw TStoreError("unknown database '" + spec + "' (use sqlite:PATH or postgresql://...)");
}
