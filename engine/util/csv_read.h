// Reader for the marker-driven CSV tables (animation tables, the album table).
// Line 0 is the header: after its first cell, "#" marks a data column, "!"
// ends the header and any other cell marks a skipped column. Following lines
// beginning with "#" are data rows, a line beginning with "!" ends the table,
// empty lines are skipped and anything else is a comment.
#pragma once

#include "engine/util/stream.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TNxCsvRead {
public:
    // Parses the whole stream; false when it has fewer than two lines or no
    // data column or no data row (the table is then empty).
    bool Read(TStream& stream);
    // The same on text already in memory.
    bool ReadText(std::string_view text);

    int GetSizeX() const { return sizeX_; }
    int GetSizeY() const { return static_cast<int>(rows_.size()); }

    // Cell as a decimal integer (leading digits, 0 if none); 0 outside the
    // table or for a missing cell.
    int GetValue(int x, int y) const;
    // Copies at most maxLen bytes of the cell into buffer, terminated when it
    // fits; returns the number of text bytes copied.
    int GetText(int x, int y, int maxLen, char* buffer) const;
    std::string GetAnsiString(int x, int y) const;

    // Sequential reading: each read takes the cell at the cursor and moves
    // the cursor one column right.
    void SetPos(int x, int y) { curX_ = x; curY_ = y; }
    int GetValue() { return GetValue(curX_++, curY_); }
    int GetText(char* buffer, int maxLen) { return GetText(curX_++, curY_, maxLen, buffer); }
    std::string GetAnsiString() { return GetAnsiString(curX_++, curY_); }

private:
    struct Cell {
        uint32_t pos = 0;    // 1-based byte position in the line; 0 = no cell
        uint32_t line = 0;   // index into lines_
    };
    std::string_view CellText(int x, int y) const;
    void Clear();

    std::vector<std::string> lines_;
    int sizeX_ = 0;
    // One entry per data row holding only the cells the row has, so a wide
    // header with many short rows costs no more than the text itself.
    std::vector<std::vector<Cell>> rows_;
    int curX_ = 0;
    int curY_ = 0;
};
