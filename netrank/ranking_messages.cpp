/*
 * Builds the fixed UTF-8 message lines the ranking screens show: a busy text, a not-connected
 * text, and one text for each outcome of each kind of exchange.
 */
#include "netrank/ranking_messages.h"

#include "netrank/ranking_protocol.h"

std::vector<std::string> RankBusyLines() { return {"", "インターネットに", "接続中……", ""}; }

std::vector<std::string> RankNotConnectedLines() {
    return {"インターネットに", "接続されていません。", "接続してからやり直して下さい。"};
}

// Song-list and ranking successes give no lines. An upload success shows the rank, or
// out-of-ranking for a rank of 0 or below. kRankAuthFailed has its own text, and every other code
// gets the exchange's general failure text.
std::vector<std::string> RankResultLines(TRankExchange exchange, int result, int rank) {
    switch (exchange) {
    case reSongList:
        if (result == kRankOk) return {};
        return {"通信に失敗しました。", "サーバーから曲リストが", "取得できませんでした。"};
    case reRanking:
        if (result == kRankOk) return {};
        return {"通信に失敗しました。", "サーバーからランキングが", "取得できませんでした。"};
    case reUpload:
        if (result == kRankOk) {
            if (rank >= 1) return {"アップロードに成功しました。", "順位は" + std::to_string(rank) + "位でした。"};
            return {"アップロードに成功しました。", "順位はランク外でした。"};
        }
        if (result == kRankAuthFailed)
            return {"■ユーザ認証失敗", "このIDは湖月社のユーザー登録が", "されていないか、ID又はPasswordが",
                    "間違っています。"};
        return {"通信に失敗しました。", "サーバーにスコアを", "登録できませんでした。"};
    }
    return {};
}
