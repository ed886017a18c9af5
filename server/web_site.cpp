/*
 * Answers the leaderboard's GET requests, as HTML pages or JSON, from the rank store. Answer
 * parses the path into a route and builds a cache key from it. It then either reuses an unexpired
 * kept answer or builds a new one with IndexAnswer, SongAnswer or PlayerAnswer, stamps it with an
 * ETag and Cache-Control, and keeps it. The cache map and its byte count are shared between
 * threads under cache_mu_, while parsed templates are kept per thread. The constructor must run
 * first: it checks that every page template parses, so a broken template stops the program at
 * start-up rather than on a request.
 */
#include "server/web_site.h"

#include "server/export_json.h"
#include "server/rank_rules.h"
#include "server/web_request.h"
#include "server/web_templates.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <kainjow/mustache.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

namespace mu = kainjow::mustache;

// Levels as the pages list them: easy, normal, hard.
constexpr int kShownLevels[3] = {2, 0, 1};
// Indexed by level number (0 Normal, 1 Hard, 2 Easy), so walking kShownLevels gives the columns
// Easy, Normal, Hard.
const char* const kLevelTitles[3] = {"Normal", "Hard", "Easy"};

// Histogram geometry in SVG pixels: the width is shared among the bins (20 bins give 20 px each),
// the bars start kBarTop down, and the fullest bar is kBarSpace tall.
constexpr int kSvgWidth = 400, kBarTop = 4, kBarSpace = 100;

// The templates the constructor checks; the stylesheet is served as plain text and is not among
// them.
const char* const kPageTemplates[] = {"page_head.mustache", "page_foot.mustache", "index.mustache",
                                      "song.mustache",      "player.mustache",    "error.mustache"};

// 1234567 -> "1,234,567".
std::string Grouped(int64_t n) {
    // A comma goes before each digit whose remaining digit count is a multiple of 3: for "1234567"
    // that is before '2' (6 left) and before '5' (3 left).
    std::string digits = std::to_string(n < 0 ? -n : n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

// Players(1) gives "1 player"; 0 and every other count take the plural.
std::string Players(int64_t n) { return Grouped(n) + (n == 1 ? " player" : " players"); }

// A path segment: everything but unreserved characters as %XX.
std::string PercentEncode(const std::string& s) {
    // Each byte outside the unreserved set becomes %XX in upper-case hex, including each byte of a
    // multi-byte UTF-8 character; a space gives "%20".
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Page 1 leaves out the page parameter, so the first page of a ranking has one URL; SongHref("x",
// 2, 3) gives "/songs/x?level=2&page=3".
std::string SongHref(const std::string& song, int level, int64_t page = 1, bool api = false) {
    std::string h = (api ? "/api/v1/songs/" : "/songs/") + song + "?level=" + std::to_string(level);
    if (page > 1) h += "&page=" + std::to_string(page);
    return h;
}

std::string PlayerHref(const std::string& user, bool api = false) {
    return (api ? "/api/v1/players/" : "/players/") + PercentEncode(user);
}

// The date part of an ISO timestamp ("YYYY-MM-DD"); a shorter string is returned whole.
std::string Day(const std::string& iso) { return iso.substr(0, 10); }

// The tag is the first 16 bytes of the SHA-256 of the content type, a newline and the body,
// written as 32 lower-case hex digits in quotes. Because the content type is included, an HTML and
// a JSON answer with the same body get different tags.
std::string ETagOf(const std::string& content_type, const std::string& body) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    std::string all = content_type + '\n' + body;
    EVP_Digest(all.data(), all.size(), md, &len, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string tag = "\"";
    for (unsigned i = 0; i < 16 && i < len; ++i) {
        tag += hex[md[i] >> 4];
        tag += hex[md[i] & 15];
    }
    return tag + "\"";
}

// Renders one page template with the shared head and foot; every {{value}} is HTML-escaped.
std::string RenderPage(const std::string& name, mu::data& d) {
    // Each thread parses a template once and keeps it, so no lock is needed; the head and foot
    // partials are set on every render's data.
    thread_local std::map<std::string, std::unique_ptr<mu::mustache>> parsed;
    auto& m = parsed[name];
    if (!m) m = std::make_unique<mu::mustache>(WebTemplate(name));
    d.set("page_head", mu::partial([] { return WebTemplate("page_head.mustache"); }));
    d.set("page_foot", mu::partial([] { return WebTemplate("page_foot.mustache"); }));
    return m->render(d);
}

TWebAnswer Html(int status, std::string body) {
    TWebAnswer a;
    a.status = status;
    a.content_type = "text/html; charset=utf-8";
    a.body = std::move(body);
    return a;
}

TWebAnswer Json(int status, std::string body) {
    TWebAnswer a;
    a.status = status;
    a.content_type = "application/json; charset=utf-8";
    // The trailing newline is part of the body, so the ETag computed later covers it.
    a.body = std::move(body) + "\n";
    return a;
}

TWebAnswer ErrorAnswer(bool api, int status, const std::string& why) {
    if (api) return Json(status, "{\"error\": " + JsonQuote(why) + "}");
    // Headings for the HTML page: 400 and 404 get their own, and any other status (503 from
    // Answer) reads "Not available".
    const char* heading = status == 400 ? "Bad request" : status == 404 ? "Not found" : "Not available";
    mu::data d;
    d.set("page_title", heading);
    d.set("heading", heading);
    d.set("message", why);
    return Html(status, RenderPage("error.mustache", d));
}

// --- the pages and their JSON ---

TWebAnswer IndexAnswer(TRankStore& store, bool api) {
    // Totals are looked up by (song, level); a level with no scores falls back to zero players and
    // a zero top score.
    std::vector<TSongRecord> songs = store.Songs();
    std::map<std::pair<std::string, int>, TLevelTotal> totals;
    for (TLevelTotal& t : store.LevelTotals()) totals[{t.song_id, t.level}] = t;
    auto total = [&](const std::string& song, int level) {
        auto it = totals.find({song, level});
        return it == totals.end() ? TLevelTotal{song, level, 0, 0} : it->second;
    };
    if (api) {
        std::string j = "{\"songs\": [";
        for (size_t i = 0; i < songs.size(); ++i) {
            j += i ? ",\n  " : "\n  ";
            j += "{\"id\": " + JsonQuote(songs[i].song_id) + ", \"title\": " + JsonQuote(songs[i].title) +
                 ", \"levels\": [";
            // The JSON lists levels 0 to 2 in number order, with a null top_score when no one has
            // played, whereas the page uses kShownLevels order.
            for (int level = 0; level < 3; ++level) {
                TLevelTotal t = total(songs[i].song_id, level);
                j += std::string(level ? ", " : "") + "{\"level\": " + std::to_string(level) +
                     ", \"level_name\": " + JsonQuote(LevelWord(level)) +
                     ", \"players\": " + std::to_string(t.players) +
                     ", \"top_score\": " + (t.players ? std::to_string(t.top_score) : "null") + "}";
            }
            j += "]}";
        }
        // With no songs this closes to {"songs": []}.
        return Json(200, j + (songs.empty() ? "]}" : "\n]}"));
    }
    mu::data d;
    d.set("page_title", "Songs");
    d.set("api_path", "/api/v1/songs");
    mu::list heads, rows;
    for (int level : kShownLevels) heads.push_back(mu::data("name", kLevelTitles[level]));
    for (const TSongRecord& s : songs) {
        mu::data row;
        row.set("song_id", s.song_id);
        row.set("title", s.title);
        mu::list levels;
        for (int level : kShownLevels) {
            TLevelTotal t = total(s.song_id, level);
            mu::data cell;
            cell.set("href", SongHref(s.song_id, level));
            cell.set("level_name", kLevelTitles[level]);
            // A flag the template uses to choose between showing the count and top score or an
            // empty cell; the texts are set either way.
            cell.set("players", t.players > 0);
            cell.set("players_text", Players(t.players));
            cell.set("top_score", Grouped(t.top_score));
            levels.push_back(std::move(cell));
        }
        row.set("levels", mu::data(levels));
        rows.push_back(std::move(row));
    }
    d.set("has_songs", !songs.empty());
    d.set("level_heads", mu::data(heads));
    d.set("songs", mu::data(rows));
    return Html(200, RenderPage("index.mustache", d));
}

TWebAnswer SongAnswer(TRankStore& store, const TWebRoute& r) {
    std::vector<TSongRecord> songs = store.Songs();
    auto song = std::find_if(songs.begin(), songs.end(), [&](const TSongRecord& s) { return s.song_id == r.id; });
    if (song == songs.end()) return ErrorAnswer(r.api, 404, "There is no song with that ID.");
    TScoreSpread spread = store.ScoreSpread(r.id, r.level, TWebSite::kSpreadBins);
    // Pages needed for all players, and at least 1, so an empty ranking still has page 1. With 250
    // players and 100 rows a page, (250 + 99) / 100 = 3 pages, and page 4 is a 404.
    const int64_t pages = std::max<int64_t>(1, (spread.players + TWebSite::kPageRows - 1) / TWebSite::kPageRows);
    if (r.page > pages) return ErrorAnswer(r.api, 404, "There is no such page of this ranking.");
    // Zero-based position of the page's first row: page 3 starts at 200.
    const int64_t first = (r.page - 1) * TWebSite::kPageRows;
    std::vector<TBoardRow> rows = store.Board(r.id, r.level, first, TWebSite::kPageRows);

    if (r.api) {
        std::string j = "{\"song\": {\"id\": " + JsonQuote(song->song_id) + ", \"title\": " + JsonQuote(song->title) +
                        "}, \"level\": " + std::to_string(r.level) +
                        ", \"level_name\": " + JsonQuote(LevelWord(r.level)) +
                        ",\n \"players\": " + std::to_string(spread.players) +
                        ", \"top_score\": " + (spread.players ? std::to_string(spread.top_score) : "null") +
                        ", \"page\": " + std::to_string(r.page) + ", \"pages\": " + std::to_string(pages) +
                        ", \"per_page\": " + std::to_string(TWebSite::kPageRows) +
                        ",\n \"histogram\": {\"bin_width\": " + std::to_string(spread.width) + ", \"counts\": [";
        for (size_t i = 0; i < spread.counts.size(); ++i) j += (i ? ", " : "") + std::to_string(spread.counts[i]);
        j += "]},\n \"ranking\": [";
        for (size_t i = 0; i < rows.size(); ++i) {
            const TBoardRow& b = rows[i];
            j += (i ? ",\n  " : "\n  ");
            // Rank is the row's position in the whole ranking, so the first row of page 2 is rank
            // 101.
            j += "{\"rank\": " + std::to_string(first + static_cast<int64_t>(i) + 1) +
                 ", \"user_id\": " + JsonQuote(b.user_id) + ", \"name\": " + JsonQuote(b.name) +
                 ", \"score\": " + std::to_string(b.score) + ", \"date\": " + JsonQuote(b.uploaded_at) + "}";
        }
        return Json(200, j + (rows.empty() ? "]}" : "\n ]}"));
    }

    mu::data d;
    d.set("page_title", song->title + " (" + kLevelTitles[r.level] + ")");
    d.set("api_path", SongHref(r.id, r.level, r.page, true));
    d.set("song_id", song->song_id);
    d.set("title", song->title);
    d.set("level_name", kLevelTitles[r.level]);
    mu::list tabs;
    for (int level : kShownLevels) {
        mu::data t;
        t.set("name", kLevelTitles[level]);
        t.set("href", SongHref(r.id, level));
        t.set("current", level == r.level);
        tabs.push_back(std::move(t));
    }
    d.set("level_tabs", mu::data(tabs));
    // The histogram, table and page links are set only when there are players; otherwise those
    // keys stay unset for the template.
    if (spread.players > 0) {
        d.set("players", Grouped(spread.players));
        d.set("players_text", Players(spread.players));
        d.set("top_score", Grouped(spread.top_score));
        // The histogram: one bar per band, the fullest band kBarSpace high.
        const int64_t max_count = *std::max_element(spread.counts.begin(), spread.counts.end());
        const int bins = static_cast<int>(spread.counts.size());
        const int step = kSvgWidth / bins;
        mu::list bars;
        for (int i = 0; i < bins; ++i) {
            const int64_t n = spread.counts[static_cast<size_t>(i)];
            // Bars are scaled to the fullest band with rounding, and non-empty bands are at least
            // 1 px tall. With a max of 80, a count of 30 gives (3000 + 40) / 80 = 38, and a count
            // of 1 gives 1.
            const int64_t h = n == 0 ? 0 : std::max<int64_t>(1, (n * kBarSpace + max_count / 2) / max_count);
            mu::data bar;
            // A 1 px gap is left on each side of every bar: with a step of 20, bar 0 sits at x 1
            // and is 18 wide. y places the bar's foot on the baseline at 104.
            bar.set("x", std::to_string(i * step + 1));
            bar.set("w", std::to_string(step - 2));
            bar.set("y", std::to_string(kBarTop + kBarSpace - h));
            bar.set("h", std::to_string(h));
            // Band i covers scores i × width to (i + 1) × width − 1; with a width of 500, band 2
            // reads 1,000 to 1,499.
            bar.set("from", Grouped(i * spread.width));
            bar.set("to", Grouped((i + 1) * spread.width - 1));
            bar.set("count", Players(n));
            bars.push_back(std::move(bar));
        }
        d.set("bars", mu::data(bars));
        d.set("svg_width", std::to_string(kSvgWidth));
        d.set("baseline", std::to_string(kBarTop + kBarSpace));
        d.set("label_y", std::to_string(kBarTop + kBarSpace + 16));
        d.set("svg_height", std::to_string(kBarTop + kBarSpace + 20));
        d.set("bin_count", std::to_string(bins));
        d.set("bin_width", Grouped(spread.width));
        d.set("max_count", Players(max_count));
        mu::list lines;
        for (size_t i = 0; i < rows.size(); ++i) {
            mu::data line;
            line.set("rank", Grouped(first + static_cast<int64_t>(i) + 1));
            line.set("href", PlayerHref(rows[i].user_id));
            line.set("name", rows[i].name);
            line.set("score", Grouped(rows[i].score));
            line.set("at", rows[i].uploaded_at);
            line.set("day", Day(rows[i].uploaded_at));
            lines.push_back(std::move(line));
        }
        d.set("rows", mu::data(lines));
        d.set("first_place", Grouped(first + 1));
        d.set("last_place", Grouped(first + static_cast<int64_t>(rows.size())));
        d.set("page", Grouped(r.page));
        d.set("pages", Grouped(pages));
        // Previous and next links are set only where those pages exist.
        if (r.page > 1) d.set("prev_href", SongHref(r.id, r.level, r.page - 1));
        if (r.page < pages) d.set("next_href", SongHref(r.id, r.level, r.page + 1));
    }
    return Html(200, RenderPage("song.mustache", d));
}

TWebAnswer PlayerAnswer(TRankStore& store, const TWebRoute& r) {
    std::optional<TUserRecord> user = store.FindUser(r.id);
    // A disabled player gets the same 404 as an unknown one.
    if (!user || user->disabled) return ErrorAnswer(r.api, 404, "There is no player with that ID.");
    // Falls back to the user ID when there is no display name; show_user_id is then false, so the
    // ID is not shown twice.
    const std::string name = user->display_name.empty() ? user->user_id : user->display_name;
    std::vector<TPlayerBest> bests = store.PlayerBests(r.id);
    if (r.api) {
        std::string j =
            "{\"user_id\": " + JsonQuote(user->user_id) + ", \"name\": " + JsonQuote(name) + ", \"bests\": [";
        for (size_t i = 0; i < bests.size(); ++i) {
            const TPlayerBest& b = bests[i];
            j += (i ? ",\n  " : "\n  ");
            j += "{\"song\": {\"id\": " + JsonQuote(b.song_id) + ", \"title\": " + JsonQuote(b.title) +
                 "}, \"level\": " + std::to_string(b.level) + ", \"level_name\": " + JsonQuote(LevelWord(b.level)) +
                 ", \"score\": " + std::to_string(b.score) + ", \"rank\": " + std::to_string(b.rank) +
                 ", \"date\": " + JsonQuote(b.uploaded_at) + "}";
        }
        return Json(200, j + (bests.empty() ? "]}" : "\n]}"));
    }
    mu::data d;
    d.set("page_title", name);
    d.set("api_path", PlayerHref(r.id, true));
    d.set("name", name);
    d.set("user_id", user->user_id);
    d.set("show_user_id", name != user->user_id);
    mu::list lines;
    for (const TPlayerBest& b : bests) {
        mu::data line;
        line.set("href", SongHref(b.song_id, b.level));
        line.set("title", b.title);
        line.set("level_name", kLevelTitles[b.level]);
        line.set("score", Grouped(b.score));
        line.set("rank", Grouped(b.rank));
        line.set("at", b.uploaded_at);
        line.set("day", Day(b.uploaded_at));
        lines.push_back(std::move(line));
    }
    d.set("has_bests", !bests.empty());
    d.set("bests", mu::data(lines));
    return Html(200, RenderPage("player.mustache", d));
}

}  // namespace

TWebSite::TWebSite(TRankStore& store, const TWebOptions& options) : store_(store), options_(options) {
    // The templates are part of the program: one that does not parse is a fault of the build.
    for (const char* name : kPageTemplates) {
        // An empty template also counts as a fault, in addition to one that does not parse.
        mu::mustache m(WebTemplate(name));
        if (WebTemplate(name).empty() || !m.is_valid())
            throw std::logic_error(std::string("page template ") + name + ": " + m.error_message());
    }
}

TWebAnswer TWebSite::Answer(const std::string& path, const std::multimap<std::string, std::string>& params,
                            const std::string& if_none_match) {
    TWebRoute route = ParseWebRoute(path, params);
    // Answers are kept by what was asked, after the checks above.
    const std::string key = std::to_string(route.kind) + (route.api ? "a" : "h") + std::to_string(route.level) + "/" +
                            std::to_string(route.page) + "/" + route.id;
    // Errors and the stylesheet are never kept, and nothing is kept when cache_seconds is 0.
    const bool keep =
        options_.cache_seconds > 0 && route.kind != TWebRoute::rkError && route.kind != TWebRoute::rkStyle;
    TWebAnswer a;
    bool found = false;
    const auto now = std::chrono::steady_clock::now();
    if (keep) {
        std::lock_guard<std::mutex> lock(cache_mu_);
        auto it = cache_.find(key);
        // An expired entry is not removed here; it is overwritten when the answer is rebuilt
        // below.
        if (it != cache_.end() && it->second.until > now) {
            a = it->second.answer;
            found = true;
        }
    }
    if (!found) {
        // Built outside the lock, so slow store reads do not hold up other threads. Two threads
        // may build the same key at once; the later store replaces the earlier one.
        try {
            switch (route.kind) {
            case TWebRoute::rkIndex: a = IndexAnswer(store_, route.api); break;
            case TWebRoute::rkSong: a = SongAnswer(store_, route); break;
            case TWebRoute::rkPlayer: a = PlayerAnswer(store_, route); break;
            case TWebRoute::rkStyle:
                a.content_type = "text/css; charset=utf-8";
                a.body = WebTemplate("style.css");
                break;
            case TWebRoute::rkError: a = ErrorAnswer(route.api, route.status, route.why); break;
            }
        } catch (const TStoreError& e) {
            std::fprintf(stderr, "alrankd: page %s: %s\n", key.c_str(), e.what());
            // A store failure becomes a 503 that is marked no-store, is never kept, and is
            // returned before the If-None-Match check, so it is never turned into a 304.
            a = ErrorAnswer(route.api, 503, "The rankings cannot be read just now. Please try again later.");
            a.etag = ETagOf(a.content_type, a.body);
            a.cache_control = "no-store";
            return a;
        }
        a.etag = ETagOf(a.content_type, a.body);
        // The stylesheet may be kept for a day; every other answer, errors included, for
        // cache_seconds, or revalidated each time when that is 0.
        a.cache_control = route.kind == TWebRoute::rkStyle ? "public, max-age=86400"
                          : options_.cache_seconds > 0     ? "public, max-age=" + std::to_string(options_.cache_seconds)
                                                           : "no-cache";
        if (keep) {
            std::lock_guard<std::mutex> lock(cache_mu_);
            // Many distinct requests (a crawler walking every page): start over.
            if (cache_bytes_ + a.body.size() > kCacheBytes) {
                cache_.clear();
                cache_bytes_ = 0;
            }
            auto [it, fresh] = cache_.try_emplace(key);
            // When an entry is replaced, its old size is subtracted first, so cache_bytes_ stays
            // the sum of the kept bodies.
            if (!fresh) cache_bytes_ -= it->second.answer.body.size();
            it->second = {a, now + std::chrono::seconds(options_.cache_seconds)};
            cache_bytes_ += a.body.size();
        }
    }
    // Only a 200 becomes a 304. The change is made on this copy, so the kept answer keeps its
    // body.
    if (a.status == 200 && !if_none_match.empty() && IfNoneMatchHas(if_none_match, a.etag)) {
        a.status = 304;
        a.body.clear();
    }
    return a;
}

// The handler captures site by reference, so site must outlive the server.
void InstallWebSite(httplib::Server& server, TWebSite& site) {
    // Registered after the game's requests, so they keep their paths; every
    // other GET (and HEAD) is the site's, unknown paths included.
    server.Get(R"(/.*)", [&site](const httplib::Request& req, httplib::Response& res) {
        TWebAnswer a = site.Answer(req.path, req.params, req.get_header_value("If-None-Match"));
        res.status = a.status;
        res.set_header("ETag", a.etag);
        res.set_header("Cache-Control", a.cache_control);
        res.set_header("X-Content-Type-Options", "nosniff");
        // The pages need no script, frame or outside resource: forbid them all.
        res.set_header("Content-Security-Policy",
                       "default-src 'none'; style-src 'self'; img-src 'self'; base-uri 'none'; form-action 'none'; "
                       "frame-ancestors 'none'");
        // A 304 gets no content, so only the headers are sent.
        if (a.status != 304) res.set_content(a.body, a.content_type.c_str());
    });
}
