// The ranking keys of "AL.ini".
#include "netrank/ranking_settings.h"

#include <gtest/gtest.h>

namespace {

TEST(RankingSettings, ServerValues) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"rank.example.org", true, "rank.example.org", 0},
        {"rank.example.org:8443", true, "rank.example.org", 8443},
        {"127.0.0.1:65535", true, "127.0.0.1", 65535},
        {"h:0", false, "", 0},
        {"h:65536", false, "", 0},
        {"h:", false, "", 0},
        {"h:80x", false, "", 0},
        {":443", false, "", 0},
        {"a b", false, "", 0},
        {"h/path", false, "", 0},
        {"https://h", false, "", 0},
        {"-h", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string host;
        // port starts at 7, so a success that never wrote the port would show. A bare host gives
        // port 0, and only 1..65535 with digits only is accepted after ':'.
        uint16_t port = 7;
        EXPECT_EQ(ParseRankingServer(c.text, host, port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
}

TEST(RankingSettings, ReadFromProfile) {
    TProfileFile p;
    // Spaces around '=' are allowed. A 3 s timeout gives a 3 s step and a 12 s deadline.
    // systemRoots stays true even when a CA file is set.
    p.LoadText("[AL]\r\nRankingServer = rank.example.org:8443\r\nRankingCAFile=roots.pem\r\nRankingTimeout=3\r\n");
    TRankingSettings s;
    ReadRankingSettings(p, s);
    EXPECT_EQ(s.host, "rank.example.org");
    EXPECT_EQ(s.port, 8443);
    EXPECT_EQ(s.caFile, "roots.pem");
    EXPECT_EQ(s.timeoutSeconds, 3);
    const TRankingServer server = MakeRankingServer(s);
    EXPECT_EQ(server.https.stepTimeout, std::chrono::seconds(3));
    EXPECT_EQ(server.https.deadline, std::chrono::seconds(12));
    EXPECT_TRUE(server.https.systemRoots);

    // Defaults: no server (so not connected), system roots only, 10 s; values
    // that are not valid keep them.
    TProfileFile bad;
    // "h x" and 0 are invalid, so host stays empty and the timeout stays 10 s.
    bad.LoadText("[AL]\nRankingServer=h x\nRankingTimeout=0\n");
    TRankingSettings d;
    ReadRankingSettings(bad, d);
    EXPECT_EQ(d.host, "");
    EXPECT_EQ(d.caFile, "");
    EXPECT_EQ(d.timeoutSeconds, 10);
    EXPECT_FALSE(RankConnectionCheck(MakeRankingServer(d)));
}

}  // namespace
