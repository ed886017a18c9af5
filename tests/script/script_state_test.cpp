/*
 * Tests ScriptState from a new game: calendar and clock arithmetic with no leap years and an
 * optional limit, validation of dates and times together with their time classes, weekdays, the
 * text page and backlog ring, and range checks that either throw EGameErr or are silently ignored.
 * Each test builds its own state through NewGame, so no test depends on another.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/util/game_errors.h"
#include "script/script_state.h"

namespace {

// ResetNewGame sets the values the tests below start from.
std::unique_ptr<ScriptState> NewGame() {
    auto s = std::make_unique<ScriptState>();
    s->ResetNewGame();
    return s;
}

// Dates are MMDD and times are HHMM, so 1101 is 1 November and 1000 is 10:00.
TEST(ScriptStateTest, NewGameValues) {
    auto s = NewGame();
    EXPECT_EQ(s->Date(), 1101);
    EXPECT_EQ(s->Time(), 1000);
    EXPECT_EQ(s->timeClass, 0);
    EXPECT_FALSE(s->HasLimit());
    EXPECT_EQ(s->rainLevel, 100);
    EXPECT_EQ(s->endFlag, 1);
    EXPECT_EQ(s->bgShown, 999);
    EXPECT_EQ(s->bgRequested, 999);
    EXPECT_EQ(s->musicTrack, -1);
    EXPECT_EQ(s->loopSe, -1);
    EXPECT_EQ(s->rainSound, -1);
    for (int v : {s->musicScale, s->voiceScale, s->seScale, s->loopSeScale, s->rainScale}) EXPECT_EQ(v, 100);
    // the scene reset is part of a new game
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s->chrShown[i], -1);
    EXPECT_EQ(s->textId, -1);
    EXPECT_EQ(s->clockSpeed, 100);
    EXPECT_EQ(s->handOut, -1);
    EXPECT_TRUE(s->dateWanted && s->timeWanted && s->cursorWanted);
}

struct DayCase {
    int date, time, days;
    int wantDate;
};

// Example: from 115, January 31 is 16 days on, 28 more days reach 228, and one more gives 301,
// which is 45 days in all.
TEST(ScriptStateTest, DaysWrapAcrossMonthsAndYear) {
    const DayCase cases[] = {
        {1031, 1200, 1, 1101},   // October to November
        {101, 1200, -1, 1231},   // back from 1 January
        {1231, 1200, 1, 101},    // year end
        {228, 1200, 1, 301},     // no leap years
        {301, 1200, -1, 228},
        {1101, 1200, 365, 1101}, // a whole year
        {115, 1200, 45, 301},
    };
    for (const auto& c : cases) {
        auto s = NewGame();
        s->SetDate(c.date);
        s->SetTime(c.time);
        s->AdvanceDays(c.days);
        EXPECT_EQ(s->Date(), c.wantDate) << c.date << " + " << c.days;
        // Moving by days never changes the time of day.
        EXPECT_EQ(s->Time(), c.time);
    }
}

// 23:30 plus 45 minutes carries into the next day, and 1231 wraps to 101. Milliseconds accumulate:
// 59999 is not yet a minute, while two more make 60001, which is one minute with 1 ms left over.
TEST(ScriptStateTest, MinutesAndMillisecondsCarry) {
    auto s = NewGame();
    s->SetDate(1231);
    s->SetTime(2330);
    s->AdvanceMinutes(45);
    EXPECT_EQ(s->Date(), 101);
    EXPECT_EQ(s->Time(), 15);
    EXPECT_EQ(s->timeClass, 2);  // night
    s->AdvanceMinutes(-30);
    EXPECT_EQ(s->Date(), 1231);
    EXPECT_EQ(s->Time(), 2345);
    s->AdvanceMs(59999);
    EXPECT_EQ(s->Time(), 2345);
    s->AdvanceMs(2);
    EXPECT_EQ(s->Time(), 2346);
    EXPECT_EQ(s->msec, 1);
}

// From 1218, 5 days would reach 1223, so the clock is clamped to the limit's date and time and
// msec is zeroed.
TEST(ScriptStateTest, LimitStopsTheClock) {
    auto s = NewGame();
    s->SetDate(1218);
    s->SetTime(1200);
    s->SetLimit(1220, 1800);
    s->AdvanceDays(5);
    EXPECT_EQ(s->Date(), 1220);
    EXPECT_EQ(s->Time(), 1800);
    EXPECT_EQ(s->msec, 0);
    s->AdvanceMinutes(1);  // at the limit: still valid, but clamped again
    EXPECT_EQ(s->Time(), 1800);
    // A clock already past its limit does not move at all.
    s->SetTime(1900);
    EXPECT_FALSE(s->ClockValid());
    s->AdvanceDays(1);
    s->AdvanceMs(120000);
    EXPECT_EQ(s->Date(), 1220);
    EXPECT_EQ(s->Time(), 1900);
}

// Ten days from 1230 would be 109, which is later than 105 in story order, so the clock stops at
// 105 09:00 even though that time is earlier than 10:00.
TEST(ScriptStateTest, LimitUsesStoryYearOrder) {
    auto s = NewGame();
    s->SetDate(1230);
    s->SetTime(1000);
    s->SetLimit(105, 900);  // January comes after December in the story
    EXPECT_TRUE(s->ClockValid());
    s->AdvanceDays(10);
    EXPECT_EQ(s->Date(), 105);
    EXPECT_EQ(s->Time(), 900);
}

// Month and day are checked separately. In 231, month 2 is valid but February has no 31st, so the
// day stays 1. Time 2575 is rejected whole, and 1830 and 700 fall in time classes 1 and 3.
TEST(ScriptStateTest, SetDateAndTimeKeepInvalidPartsUnchanged) {
    auto s = NewGame();
    s->SetDate(1332);  // month 13, day 32: both ignored
    EXPECT_EQ(s->Date(), 1101);
    s->SetDate(231);   // February has no 31st: month changes, day stays
    EXPECT_EQ(s->Date(), 201);
    s->SetTime(2575);
    EXPECT_EQ(s->Time(), 1000);
    s->SetTime(1830);
    EXPECT_EQ(s->timeClass, 1);
    s->SetTime(700);
    EXPECT_EQ(s->timeClass, 3);
}

// The expectations are the day plus a per-month constant plus one, modulo 7; 1 November gives 2.
TEST(ScriptStateTest, Weekday) {
    EXPECT_EQ(ScriptState::Weekday(1, 1), (1 + 61 + 1) % 7);
    EXPECT_EQ(ScriptState::Weekday(3, 1), (1 + 130 + 1) % 7);
    EXPECT_EQ(ScriptState::Weekday(11, 1), 2);
    EXPECT_EQ(ScriptState::Weekday(10, 31), (31 + 334 + 1) % 7);
}

// After 1000 appends, each followed by opening a line, there are 1001 lines including the empty
// open one, so the 1000-line ring drops L0 and the newest slot is the empty line.
TEST(ScriptStateTest, BacklogRingKeepsTheNewest1000Lines) {
    auto s = NewGame();
    for (int i = 0; i < 1000; ++i) {
        s->AppendText("L" + std::to_string(i));
        s->OpenBacklogLine();
    }
    EXPECT_EQ(s->BacklogCount(), 1000);
    EXPECT_EQ(s->BacklogLine(0), "L1");  // L0 was overwritten
    EXPECT_EQ(s->BacklogLine(998), "L999");
    EXPECT_EQ(s->BacklogLine(999), "");
}

// A page line holds at most 52 bytes, so 60 a's keep 52. Fifty-one b's plus a two-byte character
// would make 53, so the character is left out and 51 bytes remain.
TEST(ScriptStateTest, PageLinesAndCursor) {
    auto s = NewGame();
    std::string longLine(60, 'a');
    s->AppendText(longLine);
    EXPECT_EQ(s->PageLine(0).size(), 52u);
    // a double-byte character is never split at the 52-byte edge
    s->NewLine();
    s->AppendText(std::string(51, 'b') + "\x82\xa0");
    EXPECT_EQ(s->PageLine(1).size(), 51u);
    for (int i = 0; i < 4; ++i) s->NewLine();  // line 5
    const int before = s->BacklogCount();
    s->SetCursor(4, 3);  // before the current line: new page first
    EXPECT_EQ(s->PageLine(0), "");
    EXPECT_EQ(s->lineIndex, 3);
    EXPECT_EQ(s->PageLine(3), "\x81\x40\x81\x40\x81\x40\x81\x40");
    EXPECT_EQ(s->BacklogLine(s->BacklogCount() - 1), s->PageLine(3));
    EXPECT_EQ(s->BacklogCount(), before + 2);  // one for the new page, one for the cursor
}

// On a fresh state the empty page's NewPage leaves the count at 1, while the page holding x raises
// it to 2.
TEST(ScriptStateTest, NewPageOpensABacklogLineOnlyWhenThePageHeldText) {
    auto s = NewGame();
    s->NewPage();
    EXPECT_EQ(s->BacklogCount(), 1);
    s->AppendText("x");
    s->NewPage();
    EXPECT_EQ(s->BacklogCount(), 2);
}

// Strings hold up to 127 bytes and string index 16 is out of range, so that set is ignored. The
// stack is full at 256, the call depth at 64, and popping either one when empty throws.
TEST(ScriptStateTest, LimitsAreFatal) {
    auto s = NewGame();
    EXPECT_THROW(s->SetStr(0, std::string(128, 'x')), EGameErr);
    s->SetStr(0, std::string(127, 'x'));
    EXPECT_EQ(s->Str(0).size(), 127u);
    s->SetStr(16, "ignored");
    EXPECT_EQ(s->Str(16), "");
    EXPECT_THROW(s->SetSceneName(std::string(64, 'n')), EGameErr);
    s->stackPointer = 256;
    EXPECT_THROW(s->Push(1), EGameErr);
    s->stackPointer = 0;
    EXPECT_THROW(s->Pop(), EGameErr);
    s->callDepth = 64;
    EXPECT_THROW(s->PushFrame({}), EGameErr);
    s->callDepth = 0;
    EXPECT_THROW(s->PopFrame(), EGameErr);
}

// Flags are bits, so flag 9 is bit 1 of byte 1, which is 0x02. Flag 512 and var 64 are out of
// range: setting is ignored and reading gives false or 0. The rain level is clamped to 255.
TEST(ScriptStateTest, FlagBitsAndRanges) {
    auto s = NewGame();
    s->SetFlag(9, true);
    EXPECT_EQ(s->flags[1], 0x02);
    s->SetFlag(512, true);
    EXPECT_FALSE(s->Flag(512));
    EXPECT_FALSE(s->Flag(-1));
    EXPECT_EQ(s->Var(64), 0);
    s->SetRainLevel(300);
    EXPECT_EQ(s->rainLevel, 255);
    EXPECT_EQ(s->RainStage(), 4);
}

}  // namespace
