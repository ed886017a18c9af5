/*
 * Splits the text into lines that are kept whole in lines_, picks the data columns from the header
 * and records, for each data row, where each data cell starts. Cell text is never copied: CellText
 * re-scans the stored line from the recorded position up to the next comma, and GetValue, GetText
 * and GetAnsiString all read through it. Read loads the whole stream and then defers to ReadText;
 * both begin with Clear, and every failure clears again, so a failed parse leaves an empty table.
 */
#include "engine/util/csv_read.h"

#include "engine/util/sjis.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Start offsets (0-based) of the comma-separated cells of a line. A comma
// inside a double-byte character does not separate; a comma that ends the
// line does not start another cell.
std::vector<uint32_t> CellStarts(std::string_view line) {
    // Cell 0 always starts at offset 0, even on an empty line; for example "a,b," gives {0, 2},
    // because the final comma starts no cell.
    std::vector<uint32_t> starts{0};
    for (size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        // Skipping the trail byte keeps a trail byte that equals ',' from being read as a
        // separator.
        if (NxIsLeadByte(c)) {
            ++i;
        } else if (c == ',' && i + 1 < line.size()) {
            starts.push_back(static_cast<uint32_t>(i + 1));
        }
    }
    return starts;
}

}  // namespace

void TNxCsvRead::Clear() {
    lines_.clear();
    rows_.clear();
    sizeX_ = 0;
    curX_ = curY_ = 0;
}

bool TNxCsvRead::Read(TStream& stream) {
    Clear();
    const int64_t size = stream.Size();
    // Cell stores positions as uint32_t, so a stream larger than UINT32_MAX is refused, and so is
    // an empty one.
    if (size <= 0 || size > UINT32_MAX) return false;
    std::string text(static_cast<size_t>(size), '\0');
    if (stream.Seek(0, soBeginning) != 0 || stream.Read(text.data(), size) != size) return false;
    return ReadText(text);
}

bool TNxCsvRead::ReadText(std::string_view text) {
    Clear();
    if (text.size() > UINT32_MAX) return false;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        const size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        // A '\r' before the '\n' is dropped so CRLF text parses like LF text; a final '\n' adds no
        // empty line because the loop stops at text.size().
        if (end > start && text[end - 1] == '\r') --end;
        lines_.emplace_back(text.substr(start, end - start));
        start = next;
    }
    if (lines_.size() < 2) return Clear(), false;

    // Header: the first cell is the marker cell; "#" columns hold data.
    std::vector<uint32_t> dataColumns;   // cell indices under a "#"
    {
        const std::string& head = lines_[0];
        const std::vector<uint32_t> starts = CellStarts(head);
        for (size_t i = 1; i < starts.size(); ++i) {
            // Only the first byte of a header cell decides its role, so "#x" is also a data
            // column. The cell index i, not a running count of "#" cells, is stored so that data
            // rows pick cells at the same positions.
            const char c = starts[i] < head.size() ? head[starts[i]] : '\0';
            if (c == '!') break;
            if (c == '#') dataColumns.push_back(static_cast<uint32_t>(i));
        }
    }
    if (dataColumns.empty()) return Clear(), false;
    sizeX_ = static_cast<int>(dataColumns.size());

    for (size_t l = 1; l < lines_.size(); ++l) {
        const std::string& line = lines_[l];
        if (line.empty()) continue;
        if (line[0] == '!') break;
        if (line[0] != '#') continue;
        const std::vector<uint32_t> starts = CellStarts(line);
        std::vector<Cell> row;
        for (uint32_t col : dataColumns) {
            // A row shorter than the header keeps only its leading cells; CellText returns empty
            // text for the missing ones.
            if (col >= starts.size()) break;
            // The position is stored one-based so that 0 can mean "no cell". The line index counts
            // the header, so it indexes lines_ directly.
            row.push_back(Cell{starts[col] + 1, static_cast<uint32_t>(l)});
        }
        rows_.push_back(std::move(row));
    }
    if (rows_.empty()) return Clear(), false;
    return true;
}

std::string_view TNxCsvRead::CellText(int x, int y) const {
    if (x < 0 || y < 0 || x >= sizeX_ || y >= GetSizeY()) return {};
    const std::vector<Cell>& row = rows_[static_cast<size_t>(y)];
    if (static_cast<size_t>(x) >= row.size()) return {};
    const Cell& cell = row[static_cast<size_t>(x)];
    if (cell.pos == 0) return {};
    std::string_view line = lines_[cell.line];
    line.remove_prefix(std::min<size_t>(cell.pos - 1, line.size()));
    // The cell runs to the next comma outside a double-byte character.
    size_t i = 0;
    while (i < line.size() && line[i] != ',') i += NxIsLeadByte(static_cast<unsigned char>(line[i])) ? 2 : 1;
    return line.substr(0, std::min(i, line.size()));
}

int TNxCsvRead::GetValue(int x, int y) const {
    std::string_view t = CellText(x, y);
    size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    bool neg = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
    int64_t v = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        v = v * 10 + (t[i] - '0');
        if (v > static_cast<int64_t>(INT_MAX) + 1) v = static_cast<int64_t>(INT_MAX) + 1;   // saturate
    }
    if (neg) v = -v;
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

int TNxCsvRead::GetText(int x, int y, int maxLen, char* buffer) const {
    if (!buffer || maxLen <= 0) return 0;
    std::string_view t = CellText(x, y);
    const size_t n = std::min(t.size(), static_cast<size_t>(maxLen));
    if (n) std::memcpy(buffer, t.data(), n);
    // When the cell fills all maxLen bytes, no terminator is written and the caller must rely on
    // the returned count.
    if (n < static_cast<size_t>(maxLen)) buffer[n] = 0;
    return static_cast<int>(n);
}

std::string TNxCsvRead::GetAnsiString(int x, int y) const { return std::string(CellText(x, y)); }
