// The message lines the internet ranking shows for the outcome of an
// exchange (up to four lines each, UTF-8; the menu converts them to
// Shift-JIS for its text panels).
#pragma once

#include <string>
#include <vector>

enum TRankExchange { reSongList, reRanking, reUpload };

// Lines while an exchange runs.
std::vector<std::string> RankBusyLines();
// Lines when the connection check fails.
std::vector<std::string> RankNotConnectedLines();
// Lines for the result code of an exchange that was made (0 success, the
// server's error code, or -1). Only an upload has lines for success; for the
// others a success gives no lines.
std::vector<std::string> RankResultLines(TRankExchange exchange, int result, int rank = 0);
