// Feeds arbitrary bytes as a ranking server's answer through the line
// splitter, the answer check and the readers of all three exchanges.
#include "netrank/https_client.h"
#include "netrank/ranking_protocol.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TLineSplitter splitter;
    splitter.Feed(std::string_view(reinterpret_cast<const char*>(data), size));
    splitter.Finish();
    std::vector<std::string> lines = splitter.Lines();
    const size_t received = lines.size();

    const int result = CheckRankAnswer(lines);
    if (result != 0) return 0;
    // Success needs at least the status line, the empty line and the trailer.
    if (lines.size() + 3 > received) __builtin_trap();

    for (const TNetSong& s : ReadSongLines(lines))
        if (!IsRankSongID(s.id) || s.title.empty()) __builtin_trap();
    if (ReadRankLines(lines).size() > kRankMaxLines) __builtin_trap();
    int rank = 0;
    std::vector<TNetRankEntry> ranking;
    const int upload = ReadUploadLines(lines, rank, ranking);
    if (upload != 0 && upload != -1) __builtin_trap();
    if (ranking.size() > kRankMaxLines) __builtin_trap();
    return 0;
}
