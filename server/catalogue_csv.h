// The song catalogue file operators import: UTF-8 text (a leading byte-order
// mark is allowed), one song a line as "SONGID,Title". The title is the rest
// of the line (it may hold commas) or a double-quoted field with "" for a
// quote. Empty lines and lines starting with "#" are skipped.
#pragma once

#include "server/store.h"

#include <string>
#include <string_view>
#include <vector>

// False with a message naming the line when any line is unusable; songs is
// then left empty (an import is all or nothing). A song ID given twice is an
// error too.
bool ParseCatalogueCsv(std::string_view text, std::vector<TSongRecord>& songs, std::string& error);
