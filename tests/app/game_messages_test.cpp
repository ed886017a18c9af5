// The game's Shift-JIS messages read as the texts the player sees.
#include <gtest/gtest.h>

#include "app/game_messages.h"
#include "engine/util/log.h"
#include "engine/util/report.h"
#include "persist/error_log.h"
#include "platform/sjis_text.h"

namespace {

TEST(GameMessages, EveryMessageDecodesToItsText) {
    const struct {
        TGameMessage m;
        const char* text;
    } cases[] = {
        {gmAppTitle, "アンバー＝ランタン"},
        {gmInitFailed, "初期化に失敗しました。"},
        {gmDisplayFailed, "DirectDrawの初期化に失敗しました。"},
        {gmSoundFailed, "DirectSoundの初期化に失敗しました。"},
        {gmNeedsDisplayMode, "640x480,16bitカラー以上の環境が必要です。"},
        {gmAskFullScreen, "ウィンドウモードでの初期化に失敗しました。\nフルスクリーンにしますか？"},
        {gmAskQuit, "ゲームを終了しますか？"},
        {gmCdDataRefused, "CD版のデータでは実行できません。"},
        {gmDvdDataRefused, "DVD版のデータでは実行できません。"},
    };
    for (const auto& c : cases) EXPECT_EQ(NxSjisToUtf8(GameMessage(c.m)), c.text) << int(c.m);
}

// The game's ends of the error channel: a logged cause is kept in the error
// log and printed with the program's name; a report is a message box (on
// standard error without a display) in the player's language.
TEST(GameMessages, ReportHandlersLogAndShow) {
    InstallGameReportHandlers();
    ErrLog().Clear();
    testing::internal::CaptureStderr();
    NxLog("window: no display");
    NxReport(GameMessage(gmAppTitle), GameMessage(gmInitFailed));
    const std::string err = testing::internal::GetCapturedStderr();
    NxSetLogHandler(nullptr);
    NxSetReportHandler(nullptr);
    EXPECT_EQ(err, "amberlantern: window: no display\nアンバー＝ランタン: 初期化に失敗しました。\n");
    EXPECT_EQ(ErrLog().Lines(), std::vector<std::string>{"window: no display"});
    ErrLog().Clear();
}

}  // namespace
