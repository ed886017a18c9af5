/*
 * Turns imported catalogue text into song records one line at a time. Each line is split at its
 * first comma into an ID and a title, the title is unquoted and checked, and a set of IDs catches
 * repeats. Any bad line ends the whole parse through one failure path that names the line and
 * empties the result.
 */
#include "server/catalogue_csv.h"

#include "server/rank_rules.h"

#include <set>

namespace {

bool Unquote(std::string_view field, std::string& out) {
    if (field.empty() || field.front() != '"') {
        out.assign(field);
        return true;
    }
    out.clear();
    for (size_t i = 1; i < field.size(); ++i) {
        if (field[i] != '"') {
            out += field[i];
            continue;
        }
        if (i + 1 < field.size() && field[i + 1] == '"') {
            out += '"';
            ++i;
            continue;
        }
        // A quoted title must end exactly at its closing quote: "A ""B"", C" gives A "B", C, but a
        // space after the closing quote fails.
        return i + 1 == field.size();   // the closing quote must end the field
    }
    return false;   // no closing quote
}

}  // namespace

bool ParseCatalogueCsv(std::string_view text, std::vector<TSongRecord>& songs, std::string& error) {
    songs.clear();
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::set<std::string> seen;
    size_t line_no = 0;
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(line_no) + ": " + why;
        songs.clear();
        return false;
    };
    while (!text.empty()) {
        // Blank and comment lines are counted too, so the number in an error matches the line in
        // the file.
        ++line_no;
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        size_t comma = line.find(',');
        if (comma == std::string_view::npos) return fail("expected SONGID,Title");
        std::string id(line.substr(0, comma));
        while (!id.empty() && id.back() == ' ') id.pop_back();
        if (!IsValidSongId(id)) return fail("a song ID is two upper-case letters, then two upper-case letters or digits");
        std::string_view rest = line.substr(comma + 1);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        std::string title;
        if (!Unquote(rest, title)) return fail("unbalanced quotes in the title");
        if (!IsValidTitle(title)) return fail("title is empty, not UTF-8, or has characters Shift-JIS cannot hold");
        // The repeat check runs only after the ID and title pass, so a malformed repeated line
        // reports its format error.
        if (!seen.insert(id).second) return fail("song " + id + " given twice");
        songs.push_back({id, title});
    }
    return true;
}
