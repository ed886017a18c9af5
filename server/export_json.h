// Writes everything a store holds as one JSON document (for backups):
// schema version, songs, users (with their password hashes, never a
// password), best scores and the upload log.
#pragma once

#include "server/store.h"

#include <cstdio>

void ExportJson(TRankStore& store, std::FILE* out);
