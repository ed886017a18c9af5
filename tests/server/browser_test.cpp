// The leaderboard pages in a real browser: alrankd on loopback, headless
// Chromium loading its pages. The DOM Chromium builds holds the ranking
// table, and at a phone's and a desktop's width no element reaches past the
// viewport (measured from the page's layout by a small script added to a copy
// of the page, which takes its stylesheet from the server). Skipped with the
// reason when Chromium is missing or cannot start here.
#include "tests/server/site.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>

using namespace rankharness;

namespace {

// Runs a shell command line; its standard output.
std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

std::string Quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class Browser : public ::testing::Test {
protected:
    void SetUp() override {
        if (Capture("command -v chromium").empty()) GTEST_SKIP() << "chromium is not installed";
        site_ = std::make_unique<TSite>("sqlite");
        TRankStore& st = site_->store();
        st.PutSongs({{"AL01", "はじめの歌、とても長い題名のための試験用の曲名です"}, {"AL02", "Rain, again"}});
        for (int i = 0; i < 120; ++i) {
            std::string id = "player" + std::to_string(i);
            // Long names without spaces are the hard case for a narrow screen.
            std::string name = i % 2 ? "" : "とても長い名前のプレイヤー" + std::to_string(i) + "WWWWWWWWWWWWWWWWWWWW";
            ASSERT_TRUE(st.AddUser({id, "-", name, false}));
            st.Upload(id, "AL01", 0, 999'999'999 - i * 12345);
            if (i < 3) st.Upload(id, "AL02", 1, 5000 + i);
        }
        site_->Serve(server_, {"--page-cache", "0"});
        static const std::string probe = Chromium(800, 600, "--dump-dom about:blank");
        if (probe.find("<html") == std::string::npos)
            GTEST_SKIP() << "chromium cannot start here: " << probe.substr(0, 300);
    }

    // Runs headless Chromium with a throw-away profile at width x height.
    std::string Chromium(int width, int height, const std::string& args) {
        std::string command =
            "timeout 120 chromium --headless --disable-gpu --no-first-run "
            "--ignore-certificate-errors --hide-scrollbars --user-data-dir=" +
            Quoted(site_->dir() + "/profile") + " --window-size=" + std::to_string(width) + "," +
            std::to_string(height);
        if (geteuid() == 0) command += " --no-sandbox";  // Chromium's sandbox refuses to run as root
        return Capture(command + " " + args + " 2>" + Quoted(site_->dir() + "/chromium.log"));
    }

    std::string Url(const std::string& path) const {
        return "https://localhost:" + std::to_string(server_.port()) + path;
    }

    std::unique_ptr<TSite> site_;
    TServer server_;
};

TEST_F(Browser, TheDomHoldsTheRankingTable) {
    std::string dom = Chromium(1280, 800, "--dump-dom " + Quoted(Url("/songs/AL01?level=0")));
    EXPECT_NE(dom.find("<table class=\"ranking\">"), std::string::npos) << dom.substr(0, 500);
    EXPECT_NE(dom.find("<caption>Normal, places 1 to 100 of 120</caption>"), std::string::npos);
    EXPECT_NE(dom.find("<h1><span class=\"title\">はじめの歌、とても長い題名のための試験用の曲名です</span>"),
              std::string::npos);
    std::regex row("<tr><td class=\"num\">\\d+</td><th scope=\"row\">");
    EXPECT_EQ(std::distance(std::sregex_iterator(dom.begin(), dom.end(), row), std::sregex_iterator()), 100);
    EXPECT_NE(dom.find("<svg"), std::string::npos);
}

TEST_F(Browser, NoPageIsWiderThanAPhoneOrADesktop) {
    // Each page is copied with the server as its base and a script that
    // measures its layout once it and its stylesheet have loaded, and sends
    // the figures to the frame holding it; one browser run loads every copy
    // into frames of a phone's and a desktop's width.
    const std::string measure =
        "<script>window.addEventListener('load', function () {"
        " var d = document.documentElement, over = [];"
        " document.querySelectorAll('body *').forEach(function (e) {"
        "  if (e.getBoundingClientRect().right > d.clientWidth + 0.5) over.push(e.tagName); });"
        " parent.postMessage(window.name + ' viewport=' + d.clientWidth + ' scroll=' + d.scrollWidth +"
        "  ' styled=' + (getComputedStyle(document.body).backgroundColor === 'rgb(43, 11, 8)') +"
        "  ' over=' + over.join(',') + ';', '*');"
        "});</script>";
    const std::vector<std::string> paths = {"/", "/songs/AL01?level=0", "/songs/AL02?level=1", "/players/player0",
                                            "/players/nobody"};
    const int widths[] = {360, 1280};
    httplib::SSLClient cli("localhost", server_.port());
    cli.set_ca_cert_path(site_->pki().ca_path.c_str());
    cli.enable_server_certificate_verification(true);
    std::string frames;
    for (size_t i = 0; i < paths.size(); ++i) {
        auto res = cli.Get(paths[i].c_str());
        ASSERT_TRUE(res);
        std::string html = res->body;
        html.insert(html.find("<head>") + 6, "<base href=\"" + Url("/") + "\">");
        html.insert(html.rfind("</body>"), measure);
        const std::string copy = site_->dir() + "/page" + std::to_string(i) + ".html";
        std::ofstream(copy) << html;
        for (int w : widths)
            frames += "<iframe name=\"p" + std::to_string(i) + "w" + std::to_string(w) + "\" src=\"file://" + copy +
                      "\" width=\"" + std::to_string(w) + "\" height=\"700\"></iframe>";
    }
    const std::string outer = site_->dir() + "/frames.html";
    // The listener is in place before any frame starts loading: a frame
    // that loads early (a busy machine parses the outer page slowly) would
    // otherwise post its figures to nobody.
    std::ofstream(outer) << "<!DOCTYPE html><html><head><script>var got = '';"
                            " window.addEventListener('message', function (e) { got += e.data;"
                            " document.getElementById('results').textContent = got; });</script></head>"
                            "<body><pre id=\"results\"></pre>"
                         << frames << "</body></html>";
    std::string dom =
        Chromium(1400, 900,
                 "--allow-file-access-from-files --virtual-time-budget=20000 --dump-dom " + Quoted("file://" + outer));
    for (size_t i = 0; i < paths.size(); ++i) {
        for (int w : widths) {
            SCOPED_TRACE(paths[i] + " at " + std::to_string(w));
            std::smatch m;
            std::regex figures("p" + std::to_string(i) + "w" + std::to_string(w) +
                               " viewport=(\\d+) scroll=(\\d+) styled=(\\w+) over=([^;]*);");
            ASSERT_TRUE(std::regex_search(dom, m, figures)) << dom.substr(0, 600);
            EXPECT_EQ(std::stoi(m[1]), w);
            EXPECT_LE(std::stoi(m[2]), std::stoi(m[1]));
            EXPECT_EQ(m[3], "true") << "the stylesheet did not load";
            EXPECT_EQ(m[4], "") << "elements reach past the right edge";
        }
    }
}

}  // namespace
