// Request bytes, line splitting and how answers are read, without a network.
#include "netrank/https_client.h"
#include "netrank/ranking_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Pieces are fed in order. Finish is needed to emit a last line that has no line end, as in the
// "tail" and "d" cases.
Lines Split(const std::vector<std::string>& pieces) {
    TLineSplitter s;
    for (const std::string& p : pieces) s.Feed(p);
    s.Finish();
    return s.Lines();
}

// "\n\r": LF ends an empty line, then CR ends another. "a\r\r\n": the first CR ends "a", and the
// second CR with its LF ends one empty line. "a\n\n" yields just "a" and "", and empty input
// yields no lines.
TEST(LineSplitter, LineEnds) {
    struct Case {
        const char* text;
        Lines lines;
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},  // LF, CR, CR LF, trailing text
        {"a\r\n\r\nb", {"a", "", "b"}},          // empty line kept
        {"\n\r", {"", ""}},                       // LF then a lone CR: two empty lines
        {"a\r\r\n", {"a", ""}},                   // CR CR LF: the LF belongs to the second CR
        {"a\n\n", {"a", ""}},
        {"", {}},
        {"tail", {"tail"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Split({c.text}), c.lines) << c.text;
}

// Every cut from 0 to answer.size(), including one between a CR and its LF, must give the same six
// lines: status, header, empty, "AL01,t", "AL02,u", "OK:2".
TEST(LineSplitter, EverySplitPointGivesTheSameLines) {
    const std::string answer = "HTTP/1.0 200 OK\r\nX: y\r\n\r\nAL01,t\rAL02,u\nOK:2";
    const Lines whole = Split({answer});
    for (size_t cut = 0; cut <= answer.size(); ++cut)
        EXPECT_EQ(Split({answer.substr(0, cut), answer.substr(cut)}), whole) << "cut at " << cut;
    std::vector<std::string> bytes;
    for (char c : answer) bytes.emplace_back(1, c);
    EXPECT_EQ(Split(bytes), whole);
    EXPECT_EQ(whole.size(), 6u);
}

TEST(HttpsRequest, ExactBytes) {
    std::string out;
    // A null body means GET. A body means POST, with Content-Length 19 for the 19-byte
    // "mid=AL01&level=hard".
    ASSERT_TRUE(BuildHttpsRequest("rank.example", "/cgi-bin/x.cgi", nullptr, out));
    EXPECT_EQ(out,
              "GET /cgi-bin/x.cgi HTTP/1.0\r\nHost: rank.example\r\nUser-Agent: QUILLO/1.0\r\n"
              "Pragma: no-cache\r\nAccept: text/*\r\n\r\n");
    const std::string body = "mid=AL01&level=hard";
    ASSERT_TRUE(BuildHttpsRequest("rank.example", "/p", &body, out));
    EXPECT_EQ(out,
              "POST /p HTTP/1.0\r\nHost: rank.example\r\nUser-Agent: QUILLO/1.0\r\n"
              "Pragma: no-cache\r\nAccept: text/*\r\nContent-Length: 19\r\n\r\nmid=AL01&level=hard");
}

TEST(HttpsRequest, SizeLimitAndRefusedFields) {
    std::string out;
    std::string base;
    const std::string empty;
    ASSERT_TRUE(BuildHttpsRequest("h", "/p", &empty, base));
    // Fill the body so that the request is exactly 1,023 bytes, then one more
    // (the Content-Length grows by digits too: pick sizes with 3 digits).
    const size_t room = kHttpsMaxRequest - base.size() - 2;  // "0" becomes 3 digits
    std::string body(room, 'x');
    ASSERT_TRUE(BuildHttpsRequest("h", "/p", &body, out));
    EXPECT_EQ(out.size(), kHttpsMaxRequest);
    body += 'x';
    EXPECT_FALSE(BuildHttpsRequest("h", "/p", &body, out));

    // Refused hosts: empty, containing a space, CR LF, a slash, or a port suffix. Refused paths:
    // empty, not starting with '/', containing a space, CR LF, or the 0x7f byte.
    const char* badHosts[] = {"", "a b", "h\r\nX-Evil: 1", "h/x", "h:443"};
    for (const char* h : badHosts) EXPECT_FALSE(BuildHttpsRequest(h, "/p", nullptr, out)) << h;
    const char* badPaths[] = {"", "p", "/a b", "/a\r\nHost: x", "/\x7f"};
    for (const char* p : badPaths) EXPECT_FALSE(BuildHttpsRequest("h", p, nullptr, out)) << p;
}

TEST(RankingFields, EscapeLevelsAndSongIDs) {
    // '=', '&', '+' and '%' become %XX in upper-case hex, while letters, '!' and '~' are kept.
    EXPECT_EQ(FormEscape("a=b&c+d%e!~"), "a%3Db%26c%2Bd%25e!~");
    EXPECT_EQ(FormEscape(""), "");

    int level = -1;
    // A level is accepted as a digit or a word, with case ignored: 0 normal, 1 hard, 2 easy. "01",
    // "norm" and "3" are refused.
    const std::pair<const char*, int> levels[] = {{"0", 0}, {"normal", 0}, {"1", 1}, {"HARD", 1}, {"2", 2}, {"easy", 2}};
    for (const auto& [text, want] : levels) {
        ASSERT_TRUE(ParseRankLevel(text, level)) << text;
        EXPECT_EQ(level, want);
    }
    for (const char* bad : {"3", "-1", "", "norm", "01"}) EXPECT_FALSE(ParseRankLevel(bad, level)) << bad;
    EXPECT_EQ(RankLevelWord(3), nullptr);

    // The accepted and refused IDs fit exactly four characters: two upper-case letters, then two
    // upper-case letters or digits.
    for (const char* good : {"AL01", "AL20", "ZZ9Z", "ABCD"}) EXPECT_TRUE(IsRankSongID(good)) << good;
    for (const char* bad : {"al01", "A101", "AL0", "AL011", "AL0&", "AL%3", "../x", "AL 1", ""})
        EXPECT_FALSE(IsRankSongID(bad)) << bad;
}

TEST(RankingFields, Bodies) {
    // An invalid song ID or level gives an empty body instead of a partial one.
    EXPECT_EQ(RankingBody("AL03", 2), "mid=AL03&level=easy");
    EXPECT_EQ(RankingBody("AL03&x=1", 0), "");
    EXPECT_EQ(RankingBody("AL03", 5), "");
    EXPECT_EQ(UploadBody("me=1", "p&w+", "AL01", 1, 123456, 0xDEADBEEFu),
              "usrid=me%3D1&passwd=p%26w%2B&mid=AL01&level=hard&score=123456&error=DEADBEEF");
    // A negative score keeps its sign, and the error code is padded to eight hex digits, so 0x1A
    // becomes "0000001A".
    EXPECT_EQ(UploadBody("u", "p", "AL01", 0, -5, 0x1Au), "usrid=u&passwd=p&mid=AL01&level=normal&score=-5&error=0000001A");
    EXPECT_EQ(UploadBody("u", "p", "AL1", 0, 1, 1), "");
}

// This builds the lines the client sees: a status line, one header, and the empty line ending the
// headers, then the body lines.
Lines Answer(const Lines& body, const std::string& status = "HTTP/1.0 200 OK") {
    Lines l = {status, "Content-Type: text/plain", ""};
    l.insert(l.end(), body.begin(), body.end());
    return l;
}

// The expected results: 0 when the status is 200 and the OK count matches, with only the data
// lines left; n for "ERROR:n" when n > 0; -1 otherwise. "OK:x" reads as 0, so it matches zero data
// lines but not one.
TEST(AnswerCheck, Trailers) {
    struct Case {
        Lines lines;
        int result;
        size_t dataLeft;
    } cases[] = {
        {Answer({"a", "b", "c", "OK:3"}), 0, 3},
        {Answer({"a", "b", "c", "OK:4"}), -1, 0},
        {Answer({"OK:0"}), 0, 0},
        {Answer({"OK:x"}), 0, 0},            // not a number counts as 0
        {Answer({"a", "OK:x"}), -1, 0},
        {Answer({"OK:"}), -1, 0},            // too short
        {Answer({"ERROR:2"}), 2, 0},
        {Answer({"a", "ERROR:7"}), 7, 0},
        {Answer({"ERROR:x"}), -1, 0},
        {Answer({"ERROR:0"}), -1, 0},        // a refusal is never a success
        {Answer({"ERROR:"}), -1, 0},
        {Answer({"a", "b"}), -1, 0},         // no trailer
        {Answer({"OK;1", "x"}), -1, 0},
        {Answer({}), -1, 0},                 // headers only
        {Answer({"a", "OK:1"}, "HTTP/1.0 404 Not Found"), -1, 0},
        {{"HTTP/1.0 200 OK", "no empty line", "OK:0"}, -1, 0},
        {{}, -1, 0},
    };
    for (Case& c : cases) {
        const std::string shown = c.lines.empty() ? "(none)" : c.lines.back();
        Lines l = c.lines;
        EXPECT_EQ(CheckRankAnswer(l), c.result) << shown;
        // dataLeft is checked only on success, so failing cases set it to 0 without meaning.
        if (c.result == 0) {
            EXPECT_EQ(l.size(), c.dataLeft) << shown;
        }
    }
}

TEST(AnswerLines, SongsSkipUnusableLines) {
    // Kept: AL01, AL02 (its title keeps every comma after the first), and ZZ99 with its raw bytes
    // unchanged. Dropped: an empty ID or title, no comma, lower case, a short ID, and "AL06&x".
    const auto songs = ReadSongLines({"AL01,First", "AL02,a,b,", ",x", "AL03,", "AL04", "al05,low", "XX1,short",
                                      "AL06&x,inj", "ZZ99,\x82\xa0"});
    ASSERT_EQ(songs.size(), 3u);
    EXPECT_EQ(songs[0].id, "AL01");
    EXPECT_EQ(songs[0].title, "First");
    EXPECT_EQ(songs[1].title, "a,b,");
    EXPECT_EQ(songs[2].id, "ZZ99");
    EXPECT_EQ(songs[2].title, "\x82\xa0");
}

TEST(AnswerLines, RankingLinesAndCap) {
    // No rank line is dropped. "noComma", ",5" and "B," each give an empty name and score 0.
    // "C,12x" keeps its name with score 0, and "D,-3" reads as negative.
    const auto r = ReadRankLines({"AAAA,100", "noComma", ",5", "B,", "C,12x", "D,-3"});
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0].name, "AAAA");
    EXPECT_EQ(r[0].score, 100);
    for (int i : {1, 2, 3}) {
        EXPECT_EQ(r[i].name, "") << i;
        EXPECT_EQ(r[i].score, 0) << i;
    }
    EXPECT_EQ(r[4].name, "C");
    EXPECT_EQ(r[4].score, 0);
    EXPECT_EQ(r[5].score, -3);

    Lines many;
    for (int i = 0; i < 150; ++i) many.push_back("N" + std::to_string(i) + "," + std::to_string(1000 - i));
    const auto capped = ReadRankLines(many);
    // The first kRankMaxLines lines are kept, so the last one is N99.
    ASSERT_EQ(capped.size(), kRankMaxLines);
    EXPECT_EQ(capped.back().name, "N99");
}

TEST(AnswerLines, UploadRankLine) {
    int rank = -1;
    std::vector<TNetRankEntry> ranking;
    // After seven skipped characters, "12" is the rank. "1234567x" gives 0 and "1234567-1" gives
    // -1. A first line of only seven characters, or no lines at all, fails with -1.
    EXPECT_EQ(ReadUploadLines({"RANK:  12", "A,9", "B,8"}, rank, ranking), 0);
    EXPECT_EQ(rank, 12);
    EXPECT_EQ(ranking.size(), 2u);
    EXPECT_EQ(ReadUploadLines({"1234567x"}, rank, ranking), 0);
    EXPECT_EQ(rank, 0);
    EXPECT_EQ(ReadUploadLines({"1234567-1"}, rank, ranking), 0);
    EXPECT_EQ(rank, -1);
    EXPECT_EQ(ReadUploadLines({"1234567", "A,1"}, rank, ranking), -1);
    EXPECT_EQ(ReadUploadLines({}, rank, ranking), -1);
}

}  // namespace
