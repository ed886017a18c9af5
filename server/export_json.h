// Writes everything a store holds as one JSON document (for backups):
// schema version, songs, users (with their password hashes, never a
// password), best scores and the upload log.
#pragma once

#include "server/store.h"

#include <cstdio>
#include <string>
#include <string_view>

void ExportJson(TRankStore& store, std::FILE* out);

// s (UTF-8) as a JSON string, quotes included.
std::string JsonQuote(std::string_view s);
