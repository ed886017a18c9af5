/*
 * Implements the operations of the flat ScriptState record. Index accessors ignore out-of-range
 * writes and read 0, false or empty for them. Stack and call-stack limits and over-long string and
 * scene-name values throw EGameErr. Fixed char fields are zero-padded by PutField and read up to
 * their first zero by Field, and text is cut at Shift-JIS character boundaries by SjisCut. The
 * calendar has no leap years, orders dates from November, and can be capped by a limit that every
 * advance is clamped to. The page has 16 lines and the backlog is a 1000-line ring addressed by
 * its oldest and newest indices.
 */
#include "script/script_state.h"

#include <algorithm>
#include <cstring>

#include "engine/util/game_errors.h"

namespace {

// February always has 28 days; ShiftDays relies on this when it treats 365 days as a whole year.
constexpr int kMonthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int kWeekdayOffset[12] = {61, 92, 130, 161, 191, 222, 252, 283, 314, 334, 0, 30};

// The story's year runs from November to October.
int StoryMonth(int month) { return month >= 11 ? month - 11 : month + 1; }

// The whole field is zeroed and at most size - 1 bytes are copied, so the field always keeps a
// terminating zero.
void PutField(char* field, size_t size, std::string_view s) {
    std::memset(field, 0, size);
    std::memcpy(field, s.data(), std::min(s.size(), size - 1));
}

// strnlen is bounded so that a field without a zero reads as exactly size bytes.
std::string_view Field(const char* field, size_t size) {
    return std::string_view(field, strnlen(field, size));
}

}  // namespace

// A lead byte that has a following byte counts as two bytes. For example, with max 3 and two
// double-byte characters, i becomes 2, the second character would reach byte 4, and the result is
// 2. A lead byte in the last position counts as one.
size_t SjisCut(std::string_view s, size_t max) {
    if (s.size() <= max) return s.size();
    size_t i = 0;
    while (i < max) {
        const size_t w = SjisLead(uint8_t(s[i])) && i + 1 < s.size() ? 2 : 1;
        if (i + w > max) break;
        i += w;
    }
    return i;
}

// ---- resets ----

void ScriptState::ResetNewGame() {
    // The record is plain data, so one memset clears every field and the padding before the
    // non-zero defaults are set.
    std::memset(this, 0, sizeof(*this));
    // A new game starts on November 1 at 10:00, which UpdateTimeClass classes as day (0).
    month = 11;
    day = 1;
    hour = 10;
    UpdateTimeClass();
    rainLevel = 100;
    endFlag = 1;
    bgShown = kBlack;
    bgRequested = kBlack;
    musicTrack = -1;
    loopSe = -1;
    rainSound = -1;
    musicScale = voiceScale = seScale = loopSeScale = rainScale = 100;
    ResetScene();
}

void ScriptState::ResetScene() {
    for (int i = 0; i < 3; ++i) chrShown[i] = chrRequested[i] = -1;
    slideKind = 0;
    novelMode = 0;
    windowShown = 0;
    dateWanted = timeWanted = cursorWanted = 1;
    noSkip = 0;
    place = 0;
    std::memset(pending, 0, sizeof(pending));
    textId = -1;
    textRead = 0;
    std::memset(page, 0, sizeof(page));
    lineIndex = 0;
    clockSpeed = 100;
    voicePos[0] = voicePos[1] = 0;
    sePos[0] = sePos[1] = 0;
    loopSePending[0] = loopSePending[1] = 0;
    SetAllMapDest(false);
    handOut = -1;
    handBack = 0;
}

// ---- machine memory ----

bool ScriptState::Flag(int n) const {
    if (n < 0 || n >= kFlags) return false;
    // Flag n is bit n % 8 of byte n / 8; for example, flag 10 is bit 2 of flags[1].
    return (flags[n / 8] >> (n % 8)) & 1;
}

void ScriptState::SetFlag(int n, bool on) {
    if (n < 0 || n >= kFlags) return;
    const uint8_t bit = uint8_t(1u << (n % 8));
    if (on)
        flags[n / 8] |= bit;
    else
        flags[n / 8] &= uint8_t(~bit);
}

int32_t ScriptState::Var(int n) const { return n >= 0 && n < kVars ? vars[n] : 0; }

void ScriptState::SetVar(int n, int32_t v) {
    if (n >= 0 && n < kVars) vars[n] = v;
}

std::string_view ScriptState::Str(int n) const {
    if (n < 0 || n >= kStrVars) return {};
    return Field(strs[n], kStrSize);
}

void ScriptState::SetStr(int n, std::string_view s) {
    if (n < 0 || n >= kStrVars) return;
    // Too-long values are fatal rather than truncated, because the 128-byte field must keep its
    // zero.
    if (s.size() >= size_t(kStrSize)) throw EGameErr("string variable value of 128 bytes or more");
    PutField(strs[n], kStrSize, s);
}

std::string_view ScriptState::SceneName() const { return Field(sceneName, kSceneNameSize); }

void ScriptState::SetSceneName(std::string_view s) {
    if (s.size() >= size_t(kSceneNameSize)) throw EGameErr("scene name of 64 bytes or more");
    PutField(sceneName, kSceneNameSize, s);
}

void ScriptState::Push(int32_t v) {
    // The lower check also rejects a negative stackPointer, for example one loaded from a save.
    if (stackPointer < 0 || stackPointer >= kStack) throw EGameErr("stack overflow");
    stack[stackPointer++] = v;
}

int32_t ScriptState::Pop() {
    // Pops may not go below stackFloor, so code running above the floor cannot take the values
    // stored beneath it.
    if (stackPointer <= stackFloor || stackPointer <= 0 || stackPointer > kStack)
        throw EGameErr("stack underflow");
    return stack[--stackPointer];
}

int32_t ScriptState::Peek() const {
    if (stackPointer <= stackFloor || stackPointer <= 0 || stackPointer > kStack)
        throw EGameErr("stack underflow");
    return stack[stackPointer - 1];
}

void ScriptState::PushFrame(const ScriptFrame& f) {
    if (callDepth < 0 || callDepth >= kFrames) throw EGameErr("call stack overflow");
    frames[callDepth++] = f;
}

ScriptFrame ScriptState::PopFrame() {
    if (callDepth <= 0 || callDepth > kFrames) throw EGameErr("call stack underflow");
    return frames[--callDepth];
}

// ---- rain and map ----

void ScriptState::SetRainLevel(int v) { rainLevel = std::clamp(v, 0, 255); }

// Each 50 levels is a stage, capped at 4; for example, 120 gives 2 and 250 gives 5, which is
// capped to 4.
int ScriptState::RainStage() const { return std::min(std::clamp(rainLevel, 0, 255) / 50, 4); }

bool ScriptState::MapDest(int n) const { return n >= 0 && n < 16 && mapDest[n] != 0; }

void ScriptState::SetMapDest(int n, bool on) {
    if (n >= 0 && n < 16) mapDest[n] = on ? 1 : 0;
}

void ScriptState::SetAllMapDest(bool on) { std::memset(mapDest, on ? 1 : 0, sizeof(mapDest)); }

// ---- choices ----

void ScriptState::SetChoice(int i, std::string_view s) {
    if (i < 0 || i > 3) return;
    // Choice text is cut to 52 bytes at a character boundary rather than rejected.
    PutField(choices[i], kLineSize, s.substr(0, SjisCut(s, kLineMax)));
}

std::string_view ScriptState::Choice(int i) const {
    if (i < 0 || i > 3) return {};
    return Field(choices[i], kLineSize);
}

void ScriptState::ClearChoices() { std::memset(choices, 0, sizeof(choices)); }

// ---- calendar clock ----

int ScriptState::MonthLength(int m) { return m >= 1 && m <= 12 ? kMonthLength[m - 1] : 0; }

int ScriptState::Weekday(int m, int d) {
    if (m < 1 || m > 12) return 0;
    return ((d + kWeekdayOffset[m - 1] + 1) % 7 + 7) % 7;
}

void ScriptState::UpdateTimeClass() {
    // Hours 10–16 are day, 17–18 evening, 6–9 morning, and 19–5 night.
    if (hour >= 10 && hour <= 16)
        timeClass = 0;
    else if (hour >= 17 && hour <= 18)
        timeClass = 1;
    else if (hour >= 6 && hour <= 9)
        timeClass = 3;
    else
        timeClass = 2;
}

void ScriptState::SetDate(int v) {
    // Only the last four digits count, as mmdd. An invalid part leaves its field unchanged, and
    // the day is checked against the month just set; for example, 0231 sets February but keeps the
    // old day.
    const int m = (v % 10000) / 100;
    if (m >= 1 && m <= 12) month = int8_t(m);
    const int d = v % 100;
    if (d >= 1 && d <= MonthLength(month)) day = int8_t(d);
}

void ScriptState::SetTime(int v) {
    // Same hhmm scheme; msec restarts so the new time begins on a whole minute.
    const int h = (v % 10000) / 100;
    if (h >= 0 && h <= 23) hour = int8_t(h);
    const int mi = v % 100;
    if (mi >= 0 && mi <= 59) minute = int8_t(mi);
    msec = 0;
    UpdateTimeClass();
}

void ScriptState::SetLimit(int mmdd, int hhmm) {
    // The parts are not validated; a month part of 0 (mmdd below 100) means no limit.
    limitMonth = int8_t((mmdd % 10000) / 100);
    limitDay = int8_t(mmdd % 100);
    limitHour = int8_t((hhmm % 10000) / 100);
    limitMinute = int8_t(hhmm % 100);
}

void ScriptState::ClearLimit() { limitMonth = limitDay = limitHour = limitMinute = 0; }

namespace {
// Comparable key of a clock reading in story order.
int64_t ClockKey(int m, int d, int h, int mi) {
    // StoryMonth maps November to 0 and October to 11, so October 31 sorts after November 1; for
    // example, November 1 at 10:00 has key 11000.
    return ((int64_t(StoryMonth(m)) * 100 + d) * 100 + h) * 100 + mi;
}
}  // namespace

bool ScriptState::ClockValid() const {
    if (!HasLimit()) return true;
    return ClockKey(month, day, hour, minute) <= ClockKey(limitMonth, limitDay, limitHour, limitMinute);
}

void ScriptState::ClampToLimit() {
    if (ClockValid()) return;
    month = limitMonth;
    day = limitDay;
    hour = limitHour;
    minute = limitMinute;
    msec = 0;
    UpdateTimeClass();
}

void ScriptState::AdvanceDays(int days) {
    // A clock already past its limit is frozen: advances do nothing until it becomes valid again.
    if (!ClockValid()) return;
    ShiftDays(days);
    ClampToLimit();
}

void ScriptState::ShiftDays(int days) {
    // The month is clamped so that MonthLength never returns 0 for a bad stored month.
    int m = std::clamp<int>(month, 1, 12), d = day;
    // Whole years first keep long advances cheap (no leap years).
    days %= 365;
    while (days > 0) {
        // left is the number of days after d in this month. For example, January 30 plus 5: left
        // is 1, days drops to 3 at February 1, and the result is February 4.
        const int left = MonthLength(m) - d;
        if (days <= left) {
            d += days;
            days = 0;
        } else {
            days -= left + 1;
            m = m == 12 ? 1 : m + 1;
            d = 1;
        }
    }
    while (days < 0) {
        // Backward example: March 2 minus 3 reaches February 28 with days -1, then d becomes 27.
        if (-days < d) {
            d += days;
            days = 0;
        } else {
            days += d;
            m = m == 1 ? 12 : m - 1;
            d = MonthLength(m);
        }
    }
    month = int8_t(m);
    day = int8_t(d);
}

void ScriptState::AdvanceMinutes(int minutes) {
    if (!ClockValid()) return;
    ShiftMinutes(minutes);
    ClampToLimit();
}

void ScriptState::ShiftMinutes(int64_t minutes) {
    int64_t total = int64_t(hour) * 60 + minute + minutes;
    // Division truncates toward zero, so a negative total is folded into the previous day. For
    // example, 00:10 minus 20 minutes gives total -10, which becomes 1430 (23:50) with days -1.
    int64_t days = total / 1440;
    total %= 1440;
    if (total < 0) {
        total += 1440;
        --days;
    }
    hour = int8_t(total / 60);
    minute = int8_t(total % 60);
    UpdateTimeClass();
    // ShiftDays is used directly because the public callers clamp to the limit once afterwards.
    if (days != 0) ShiftDays(int(days % 365));
}

void ScriptState::AdvanceMs(int ms) {
    if (!ClockValid()) return;
    // Milliseconds carry into minutes; for example, msec 59000 plus 2500 is 61500, which becomes 1
    // minute and msec 1500.
    int64_t total = int64_t(msec) + ms;
    int64_t mins = total / 60000;
    total %= 60000;
    if (total < 0) {
        total += 60000;
        --mins;
    }
    msec = int32_t(total);
    if (mins != 0) ShiftMinutes(mins);
    ClampToLimit();
}

// ---- message page and backlog ----

namespace {
void AppendField(char* field, std::string_view s) {
    // A line holds at most 52 bytes; s is cut at a character boundary to fit, and text for a full
    // line is dropped.
    const size_t have = strnlen(field, ScriptState::kLineSize);
    if (have >= size_t(ScriptState::kLineMax)) return;
    const size_t room = ScriptState::kLineMax - have;
    const size_t n = SjisCut(s, room);
    std::memcpy(field + have, s.data(), n);
    field[have + n] = 0;
}
}  // namespace

void ScriptState::AppendText(std::string_view s) {
    // Text goes to both the current page line and the newest backlog line; once lineIndex passes
    // the last page line, only the backlog receives it.
    if (lineIndex >= 0 && lineIndex < kPageLines) AppendField(page[lineIndex], s);
    if (backlogNewest >= 0 && backlogNewest < kBacklog) AppendField(backlog[backlogNewest], s);
}

void ScriptState::OpenBacklogLine() {
    // Indices outside the ring are reset to 0 first. When the new newest meets the oldest, the
    // oldest line is cleared and dropped, so the ring holds at most 1000 lines.
    if (backlogOldest < 0 || backlogOldest >= kBacklog) backlogOldest = 0;
    int newest = backlogNewest + 1;
    if (newest >= kBacklog || newest < 0) newest = 0;
    if (newest == backlogOldest) {
        std::memset(backlog[backlogOldest], 0, kLineSize);
        backlogOldest = backlogOldest + 1 >= kBacklog ? 0 : backlogOldest + 1;
    }
    backlogNewest = newest;
    std::memset(backlog[newest], 0, kLineSize);
}

void ScriptState::NewLine() {
    ++lineIndex;
    OpenBacklogLine();
}

void ScriptState::NewPage() {
    // A backlog line is opened only if the page has text, so consecutive empty pages add no blank
    // backlog lines.
    if (lineIndex > 0 || page[0][0] != 0) OpenBacklogLine();
    std::memset(page, 0, sizeof(page));
    lineIndex = 0;
}

void ScriptState::SetCursor(int column, int line) {
    // Each column is one two-byte full-width space, so column 25 gives 50 bytes, which fits the
    // 52-byte line.
    if (line < 0 || line >= kPageLines || column < 0 || column > 25) return;
    // A move to an earlier line, or to the left of text already on the same line, starts a new
    // page; for example, column 3 (6 bytes) on a line holding 10 bytes.
    if (line < lineIndex ||
        (line == lineIndex && size_t(2 * column) < strnlen(page[line], kLineSize)))
        NewPage();
    lineIndex = line;
    std::string spaces;
    for (int i = 0; i < column; ++i) spaces += "\x81\x40";  // full-width space
    PutField(page[line], kLineSize, spaces);
    OpenBacklogLine();
    AppendField(backlog[backlogNewest], spaces);
}

int ScriptState::BacklogCount() const {
    // A ring that has wrapped has newest below oldest and adds kBacklog; the all-zero start counts
    // 1 line.
    int n = backlogNewest - backlogOldest + 1;
    if (backlogNewest < backlogOldest) n += kBacklog;
    return n;
}

std::string_view ScriptState::BacklogLine(int k) const {
    if (k < 0 || k >= BacklogCount()) return {};
    // k counts from the oldest line and wraps past the end of the array.
    int idx = (backlogOldest + k) % kBacklog;
    if (idx < 0) return {};
    return Field(backlog[idx], kLineSize);
}

std::string_view ScriptState::PageLine(int n) const {
    if (n < 0 || n >= kPageLines) return {};
    return Field(page[n], kLineSize);
}
