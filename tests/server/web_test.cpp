// The leaderboard pages and their JSON API, served by alrankd on each store
// for a prepared catalogue and known scores: ranks, paging, the histogram,
// escaping of outside text, 404 and 400 answers, ETags, and --no-web.
#include "server/rank_service.h"
#include "tests/server/site.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>

using namespace rankharness;

namespace {

// A display name that must come out as text wherever it is shown.
const std::string kHostileName = "<script>alert(\"x\")</script> & 'q' 歌";
// The form kHostileName must take in HTML: each of < > " & ' becomes its entity, while the
// non-ASCII characters pass through unchanged.
const std::string kHostileNameHtml = "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &apos;q&apos; 歌";
// A user ID with the characters a path and an attribute must encode.
const std::string kOddId = "50%off&'x";

// The parts of one answer the tests compare; a header the answer lacks stays empty, and status
// stays 0 when Fetch got no answer at all.
struct TPage {
    int status = 0;
    std::string body, etag, cache_control, content_type;
};

// Each test runs once per store name given at instantiation, on a site of its own that SetUp fills
// afresh.
class WebPages : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        site_ = std::make_unique<TSite>(GetParam());
        // GTEST_SKIP inside SetUp also skips the test body, so a store the site cannot bring up
        // reports the site's reason instead of a failure.
        if (!site_->Ready()) GTEST_SKIP() << site_->Why();
        TRankStore& st = site_->store();
        // AL01's title holds characters HTML must escape, and AL03 never gets a score, so it
        // serves the empty-song and out-of-range-page cases.
        st.PutSongs({{"AL01", "はじめの歌 <&>"}, {"AL02", "Rain, again"}, {"AL03", "Quiet"}});
        // An empty name leaves the player shown by ID, as the expected rows for kOddId and the
        // p-players show; ASSERT_TRUE here returns only from the lambda, so SetUp goes on after a
        // recorded failure.
        auto user = [&](const std::string& id, const std::string& name = "") {
            ASSERT_TRUE(st.AddUser({id, "-", name, false}));
        };
        // Normal (0) on AL01: scores 199, 100, 100 (alice first), 19, 10, 0, and
        // a disabled account's 500.
        user("alice", kHostileName);
        user(kOddId);
        for (const char* id : {"bob", "carol", "erin", "frank", "dave"}) user(id);
        // Alice uploads before bob with the same 100, and that order is what places her second and
        // him third.
        st.Upload("alice", "AL01", 0, 100);
        st.Upload("bob", "AL01", 0, 100);
        st.Upload(kOddId, "AL01", 0, 199);
        st.Upload("erin", "AL01", 0, 19);
        st.Upload("carol", "AL01", 0, 10);
        st.Upload("frank", "AL01", 0, 0);
        // Dave's 500 and 900 beat every other score on their levels, so each check that they are
        // absent proves the disabled account counts nowhere; the account is disabled only after
        // its uploads.
        st.Upload("dave", "AL01", 0, 500);
        st.Upload("dave", "AL02", 2, 900);
        ASSERT_TRUE(st.SetDisabled("dave", true));
        // Hard (1) on AL01: 205 players p000..p204 scoring 1000 + their number.
        for (int i = 0; i < 205; ++i) {
            // "p", three digits and the terminator fit in 8 bytes for every i below 1000.
            char id[8];
            std::snprintf(id, sizeof id, "p%03d", i);
            user(id);
            st.Upload(id, "AL01", 1, 1000 + i);
        }
        // Alice's 777 is the only Easy score that counts, since dave's 900 on the same level
        // belongs to the disabled account.
        st.Upload("alice", "AL02", 2, 777);
    }

    // A page cache of 0 is the default here so that a score uploaded mid-test shows in the next
    // fetch, which the ETag test relies on.
    void Serve(std::vector<std::string> extra = {"--page-cache", "0"}) { site_->Serve(server_, extra); }

    // Opens a new TLS client per request, checking the server's certificate against the site's
    // test CA; If-None-Match is sent only when given.
    TPage Fetch(const std::string& path, const std::string& if_none_match = "") {
        httplib::SSLClient cli("localhost", server_.port());
        cli.set_ca_cert_path(site_->pki().ca_path.c_str());
        cli.enable_server_certificate_verification(true);
        httplib::Headers headers;
        if (!if_none_match.empty()) headers.emplace("If-None-Match", if_none_match);
        auto res = cli.Get(path.c_str(), headers);
        TPage p;
        // No response means the connection or TLS failed; the failure is recorded and an empty
        // TPage returned so the caller's checks fail too.
        if (!res) {
            ADD_FAILURE() << "no answer to " << path;
            return p;
        }
        p.status = res->status;
        p.body = res->body;
        p.etag = res->get_header_value("ETag");
        p.cache_control = res->get_header_value("Cache-Control");
        p.content_type = res->get_header_value("Content-Type");
        return p;
    }

    std::unique_ptr<TSite> site_;
    TServer server_;
};

// Counts non-overlapping matches, since each search resumes past the last match: Count("aaaa",
// "aa") is 2.
int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The heights of the histogram's bars, in order.
std::vector<int> BarHeights(const std::string& html) {
    std::vector<int> out;
    // Matches only bars whose attributes come in exactly this order, capturing the height.
    std::regex bar(R"re(<rect class="bar" x="\d+" y="\d+" width="\d+" height="(\d+)")re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), bar); it != std::sregex_iterator(); ++it)
        out.push_back(std::stoi((*it)[1]));
    return out;
}

TEST_P(WebPages, SongsPageAndApiCountEnabledPlayersAndTopScores) {
    Serve();
    TPage page = Fetch("/");
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
    EXPECT_NE(page.body.find("<title>Songs · Online rankings</title>"), std::string::npos);
    EXPECT_NE(page.body.find("<span class=\"title\">はじめの歌 &lt;&amp;&gt;</span>"), std::string::npos);
    // Hard on AL01: 205 players, top 1,204; the disabled player's scores count nowhere.
    EXPECT_NE(page.body.find("<a href=\"/songs/AL01?level=1\" aria-label=\"Hard: top score 1,204, 205 players\">"),
              std::string::npos);
    // Six Normal players: kOddId, alice, bob, erin, carol and frank; the disabled 500 would
    // otherwise top the list.
    EXPECT_NE(page.body.find("aria-label=\"Normal: top score 199, 6 players\""), std::string::npos);
    EXPECT_NE(page.body.find("aria-label=\"Easy: top score 777, 1 player\""), std::string::npos);
    // 900 exists only as dave's Easy score, so its absence shows the disabled account did not
    // raise Easy's top score.
    EXPECT_EQ(page.body.find("900"), std::string::npos);

    TPage api = Fetch("/api/v1/songs");
    ASSERT_EQ(api.status, 200);
    EXPECT_EQ(api.content_type, "application/json; charset=utf-8");
    // JSON carries the title raw; a level without scores reports 0 players and a null top score.
    EXPECT_NE(api.body.find("{\"id\": \"AL01\", \"title\": \"はじめの歌 <&>\", \"levels\": ["
                            "{\"level\": 0, \"level_name\": \"normal\", \"players\": 6, \"top_score\": 199}, "
                            "{\"level\": 1, \"level_name\": \"hard\", \"players\": 205, \"top_score\": 1204}, "
                            "{\"level\": 2, \"level_name\": \"easy\", \"players\": 0, \"top_score\": null}]}"),
              std::string::npos)
        << api.body;
    EXPECT_NE(api.body.find("{\"level\": 2, \"level_name\": \"easy\", \"players\": 1, \"top_score\": 777}"),
              std::string::npos);
    EXPECT_NE(api.body.find("\"id\": \"AL03\""), std::string::npos);
}

TEST_P(WebPages, SongPageRanksWithTiesToTheEarlierUploadAndDrawsTheSpread) {
    Serve();
    TPage page = Fetch("/songs/AL01?level=0");
    ASSERT_EQ(page.status, 200);
    // Ranks 1..6; alice's 100 came before bob's; the disabled 500 is absent.
    const std::string& b = page.body;
    // Each search starts where the last row was found, so the rows must come in this order.
    size_t at = 0;
    // The kOddId row shows the ID percent-encoded in its link (% as %25, & as %26, ' as %27) and
    // HTML-escaped as text.
    for (const std::string& row :
         {std::string("<td class=\"num\">1</td><th scope=\"row\"><a href=\"/players/"
                      "50%25off%26%27x\">50%off&amp;&apos;x</a></th><td class=\"num\">199</td>"),
          "<td class=\"num\">2</td><th scope=\"row\"><a href=\"/players/alice\">" + kHostileNameHtml +
              "</a></th><td class=\"num\">100</td>",
          std::string("<td class=\"num\">3</td><th scope=\"row\"><a href=\"/players/bob\">bob"),
          std::string("<td class=\"num\">4</td><th scope=\"row\"><a href=\"/players/erin\">"),
          std::string("<td class=\"num\">5</td><th scope=\"row\"><a href=\"/players/carol\">"),
          std::string("<td class=\"num\">6</td><th scope=\"row\"><a href=\"/players/frank\">")}) {
        at = b.find(row, at);
        ASSERT_NE(at, std::string::npos) << row << "\n" << b;
    }
    EXPECT_EQ(b.find("dave"), std::string::npos);
    // Six rows in all, so nothing stands beyond the six checked.
    EXPECT_EQ(Count(b, "<tr><td class=\"num\">"), 6);
    // A single page of rows draws no pager link either way.
    EXPECT_EQ(b.find("rel=\"next\""), std::string::npos);
    EXPECT_EQ(b.find("rel=\"prev\""), std::string::npos);
    // Scores 0..199 in 20 bands of 10: one in 0-9, two in 10-19, two in 100-109, one in 190-199.
    std::vector<int> heights(20, 0);
    // Bands of 10: 0 falls in band 0, 19 and 10 in band 1, both 100s in band 10 and 199 in band
    // 19; the fullest band is drawn 100 high and a band with half its count 50.
    heights[0] = 50, heights[1] = 100, heights[10] = 100, heights[19] = 50;
    EXPECT_EQ(BarHeights(b), heights);
    EXPECT_NE(b.find("<title>100 to 109: 2 players</title>"), std::string::npos);

    TPage api = Fetch("/api/v1/songs/AL01?level=0");
    ASSERT_EQ(api.status, 200);
    // The exact spacing, the newline before the histogram included, is part of the match; the
    // counts list the same 20 bands.
    EXPECT_NE(api.body.find("\"players\": 6, \"top_score\": 199, \"page\": 1, \"pages\": 1, \"per_page\": 100,\n"
                            " \"histogram\": {\"bin_width\": 10, \"counts\": [1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, "
                            "0, 0, 0, 0, 0, 0, 1]}"),
              std::string::npos)
        << api.body;
    // Only the first digits of the date are checked, since the rest depends on when the upload
    // ran.
    EXPECT_NE(api.body.find("{\"rank\": 1, \"user_id\": \"50%off&'x\", \"name\": \"50%off&'x\", \"score\": 199, "
                            "\"date\": \"20"),
              std::string::npos);
    // In JSON only the double quotes are escaped, with backslashes; < > & and ' stay raw.
    EXPECT_NE(api.body.find("{\"rank\": 2, \"user_id\": \"alice\", \"name\": \"<script>alert(\\\"x\\\")</script> & "
                            "'q' 歌\", \"score\": 100"),
              std::string::npos);
    EXPECT_EQ(api.body.find("dave"), std::string::npos);
}

TEST_P(WebPages, RankingPagesHoldAHundredWithLinksBothWays) {
    Serve();
    struct TCase {
        int page;
        int rows;
        std::string first, last;  // rank cell and player of the first and last row
        bool prev, next;
    };
    // Rank r belongs to p(205 - r): rank 100 is p105, rank 101 p104, rank 200 p005 and rank 205
    // p000.
    for (const TCase& c : {TCase{1, 100, "1</td><th scope=\"row\"><a href=\"/players/p204\">",
                                 "100</td><th scope=\"row\"><a href=\"/players/p105\">", false, true},
                           TCase{2, 100, "101</td><th scope=\"row\"><a href=\"/players/p104\">",
                                 "200</td><th scope=\"row\"><a href=\"/players/p005\">", true, true},
                           TCase{3, 5, "201</td><th scope=\"row\"><a href=\"/players/p004\">",
                                 "205</td><th scope=\"row\"><a href=\"/players/p000\">", true, false}}) {
        SCOPED_TRACE(c.page);
        TPage p = Fetch("/songs/AL01?level=1&page=" + std::to_string(c.page));
        ASSERT_EQ(p.status, 200);
        EXPECT_EQ(Count(p.body, "<tr><td class=\"num\">"), c.rows);
        size_t first = p.body.find("<tr><td class=\"num\">" + c.first);
        size_t last = p.body.find("<tr><td class=\"num\">" + c.last);
        EXPECT_NE(first, std::string::npos);
        EXPECT_NE(last, std::string::npos);
        EXPECT_LE(first, last);
        // Page 2's previous link drops the page parameter while others name page - 1; on page 1
        // the search is for page=0, which must be absent; the & inside a link is written &amp;.
        EXPECT_EQ(p.body.find("<a href=\"/songs/AL01?level=1" +
                              (c.page == 2 ? std::string() : "&amp;page=" + std::to_string(c.page - 1)) +
                              "\" rel=\"prev\">") != std::string::npos,
                  c.prev)
            << p.body.substr(p.body.find("pager"));
        // On page 3 the search is for a page 4 link, which must be absent.
        EXPECT_EQ(p.body.find("<a href=\"/songs/AL01?level=1&amp;page=" + std::to_string(c.page + 1) +
                              "\" rel=\"next\">") != std::string::npos,
                  c.next);
        EXPECT_NE(p.body.find("Page " + std::to_string(c.page) + " of 3"), std::string::npos);
    }
    TPage api = Fetch("/api/v1/songs/AL01?level=1&page=3");
    EXPECT_NE(api.body.find("\"page\": 3, \"pages\": 3"), std::string::npos);
    EXPECT_NE(api.body.find("{\"rank\": 205, \"user_id\": \"p000\", \"name\": \"p000\", \"score\": 1000"),
              std::string::npos);
    EXPECT_EQ(Count(api.body, "\"rank\": "), 5);
}

TEST_P(WebPages, PlayerPageShowsBestsWithRanksAndRoundTripsAnOddId) {
    Serve();
    TPage alice = Fetch("/players/alice");
    ASSERT_EQ(alice.status, 200);
    // The hostile name shows only escaped, in both the title and the heading.
    EXPECT_NE(alice.body.find("<title>" + kHostileNameHtml + " · Online rankings</title>"), std::string::npos);
    EXPECT_NE(alice.body.find("<h1>" + kHostileNameHtml + "</h1>"), std::string::npos);
    // No raw <script anywhere, so the name never reaches the page unescaped.
    EXPECT_EQ(alice.body.find("<script"), std::string::npos);
    // Each best lists the song link, level name, score and current rank; alice's 100 ranks 2,
    // behind kOddId's 199.
    EXPECT_NE(alice.body.find("<tr><th scope=\"row\"><a href=\"/songs/AL01?level=0\">はじめの歌 &lt;&amp;&gt;</a></th>"
                              "<td>Normal</td><td class=\"num\">100</td><td class=\"num\">2</td>"),
              std::string::npos)
        << alice.body;
    // Her Easy 777 ranks first because dave's 900 is disabled.
    EXPECT_NE(alice.body.find("<a href=\"/songs/AL02?level=2\">Rain, again</a></th><td>Easy</td>"
                              "<td class=\"num\">777</td><td class=\"num\">1</td>"),
              std::string::npos);

    // The link from the ranking leads back to the player whose ID needs encoding.
    TPage odd = Fetch("/players/50%25off%26%27x");
    // The encoded path taken from the ranking's link decodes back to kOddId.
    ASSERT_EQ(odd.status, 200);
    EXPECT_NE(odd.body.find("<h1>50%off&amp;&apos;x</h1>"), std::string::npos);
    TPage api = Fetch("/api/v1/players/50%25off%26%27x");
    ASSERT_EQ(api.status, 200);
    EXPECT_NE(api.body.find("{\"user_id\": \"50%off&'x\", \"name\": \"50%off&'x\", \"bests\": [\n  {\"song\": {\"id\": "
                            "\"AL01\", \"title\": \"はじめの歌 <&>\"}, \"level\": 0, \"level_name\": \"normal\", "
                            "\"score\": 199, \"rank\": 1, \"date\": \"20"),
              std::string::npos)
        << api.body;
}

TEST_P(WebPages, UnknownThingsAre404AndBadParametersAre400InTheSameStyle) {
    Serve();
    struct TCase {
        std::string path;
        int status;
    };
    // Unknown things are 404: IDs match case-sensitively, level 3 is a number but no level, AL01
    // Hard has 3 pages, AL03 Normal has one empty page, and dave is disabled; letters, a negative
    // level, page 0, trailing junk and an overflowing page are 400.
    for (const TCase& c : std::vector<TCase>{{"/songs/AL99?level=0", 404},
                                             {"/songs/al01", 404},
                                             {"/songs/AL01?level=3", 404},
                                             {"/songs/AL01?level=1&page=4", 404},
                                             {"/songs/AL03?level=0&page=2", 404},
                                             {"/players/nobody", 404},
                                             {"/players/dave", 404},  // disabled
                                             {"/players/%3Cscript%3E", 404},
                                             {"/no/such/page", 404},
                                             {"/songs/AL01?level=x", 400},
                                             {"/songs/AL01?level=-1", 400},
                                             {"/songs/AL01?level=1&page=0", 400},
                                             {"/songs/AL01?level=1&page=2x", 400},
                                             {"/songs/AL01?level=1&page=99999999999", 400}}) {
        SCOPED_TRACE(c.path);
        TPage p = Fetch(c.path);
        EXPECT_EQ(p.status, c.status);
        // Error pages share the site's layout and stylesheet and do not echo a path such as the
        // encoded script tag raw.
        EXPECT_EQ(p.content_type, "text/html; charset=utf-8");
        EXPECT_NE(p.body.find("<link rel=\"stylesheet\" href=\"/style.css\">"), std::string::npos);
        EXPECT_NE(p.body.find(c.status == 404 ? "<h1>Not found</h1>" : "<h1>Bad request</h1>"), std::string::npos);
        EXPECT_EQ(p.body.find("<script"), std::string::npos);
        TPage api = Fetch("/api/v1" + c.path);
        EXPECT_EQ(api.status, c.status);
        // rfind at position 0 tests that the JSON body begins with an error field.
        EXPECT_EQ(api.body.rfind("{\"error\": \"", 0), 0u) << api.body;
    }
    // A song without scores is a page, not an error.
    TPage quiet = Fetch("/songs/AL03?level=2");
    EXPECT_EQ(quiet.status, 200);
    EXPECT_NE(quiet.body.find("No scores on Easy yet."), std::string::npos);
    // No scores means no histogram is drawn.
    EXPECT_EQ(quiet.body.find("<svg"), std::string::npos);
}

TEST_P(WebPages, EveryAnswerHasAnETagThatRevalidates) {
    Serve();
    for (const char* path :
         {"/", "/style.css", "/songs/AL01?level=0", "/players/alice", "/api/v1/songs",
          "/api/v1/songs/AL01?level=1&page=2", "/api/v1/players/alice", "/players/nobody", "/songs/AL01?level=x"}) {
        SCOPED_TRACE(path);
        TPage p = Fetch(path);
        ASSERT_FALSE(p.etag.empty());
        EXPECT_EQ(p.etag.front(), '"');
        EXPECT_FALSE(p.cache_control.empty());
        // The real tag sits in a list beside another tag and behind the weak W/ prefix and must
        // still match, turning a 200 into 304, while an error answer keeps its status.
        TPage again = Fetch(path, "\"other\", W/" + p.etag);
        EXPECT_EQ(again.status, p.status == 200 ? 304 : p.status);
        EXPECT_EQ(again.etag, p.etag);
        if (p.status == 200) {
            EXPECT_TRUE(again.body.empty());
        }
    }
    // A new score changes the page and so its tag.
    TPage before = Fetch("/songs/AL01?level=0");
    // Raises frank's Normal best from 0 to 150, changing that page.
    site_->store().Upload("frank", "AL01", 0, 150);
    // Sending the old tag now gets a full 200 answer with a new tag, not a 304.
    TPage after = Fetch("/songs/AL01?level=0", before.etag);
    EXPECT_EQ(after.status, 200);
    EXPECT_NE(after.etag, before.etag);
    EXPECT_NE(after.body.find("<a href=\"/players/frank\">frank</a></th><td class=\"num\">150</td>"),
              std::string::npos);
}

TEST_P(WebPages, PagesAreKeptForTheCacheTimeTheyAnnounce) {
    Serve({"--page-cache", "600"});
    TPage before = Fetch("/songs/AL01?level=0");
    EXPECT_EQ(before.cache_control, "public, max-age=600");
    site_->store().Upload("frank", "AL01", 0, 150);
    // Within the announced 600 seconds the cached page is served as it was, without the new score
    // and with the old tag.
    TPage kept = Fetch("/songs/AL01?level=0");
    EXPECT_EQ(kept.etag, before.etag);
    EXPECT_EQ(kept.body, before.body);
}

TEST_P(WebPages, NoWebLeavesOnlyTheGamesRequests) {
    Serve({"--no-web"});
    EXPECT_EQ(Fetch("/").status, 404);
    EXPECT_EQ(Fetch("/api/v1/songs").status, 404);
    // Status is not checked here, only that no HTML page comes back.
    EXPECT_EQ(Fetch("/songs/AL01?level=0").body.find("<html"), std::string::npos);
    // The game's own song-list request still answers, with OK:3 in its body.
    TPage songs = Fetch(kSongListScript);
    EXPECT_EQ(songs.status, 200);
    EXPECT_NE(songs.body.find("OK:3"), std::string::npos);
}

// The name generator makes each test's suffix the store name.
INSTANTIATE_TEST_SUITE_P(Stores, WebPages, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
