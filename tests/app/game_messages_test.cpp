// The game's Shift-JIS messages read as the texts the player sees.
#include <gtest/gtest.h>

#include "app/game_messages.h"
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

}  // namespace
