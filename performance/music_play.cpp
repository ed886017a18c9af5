#include "performance/music_play.h"

#include <algorithm>

#include "persist/settings.h"

namespace {

constexpr int kOpeningWait = 60;
constexpr int kCurtainStrips = 20;
constexpr int kContinueWait = 60;
constexpr int kCountdownStep = 30;
constexpr int kCountdownLast = 11;

constexpr uint8_t kScanEsc = 0x01, kScanN = 0x31, kScanY = 0x15, kScanEnter = 0x1C, kScanSpace = 0x39;

// Distance of a note at time from a frame that read the clock at now, the
// previous one at prev: how far ahead the note still is, 0 when its moment
// fell inside the frame, one more than its lateness once it has passed.
uint32_t NoteDistance(int64_t prev, int64_t now, uint32_t time) {
    const int64_t d = prev < time ? (now < time ? time - now : 0) : prev - time + 1;
    return static_cast<uint32_t>(std::min<int64_t>(d, UINT32_MAX));
}

int GradeOf(uint32_t d) { return d <= kBestWindow ? 3 : d <= kGoodWindow ? 2 : d <= kPoorWindow ? 1 : 0; }

// A judgement offset in song-clock units (88.2 a millisecond).
int64_t OffsetClock(int ms) { return int64_t(ms) * 441 / 5; }

}  // namespace

const int TMusicPlay::kButtonLanes[8] = {6, 8, 10, 11, 17, 18, 21, 23};

const int kLaneRowY[10] = {86, 75, 65, 54, 66, 55, 45, 34, 54, 66};
const int kLanePicture[10] = {0, 1, 2, 3, 8, 7, 6, 5, 3, 8};

// The game reads the seed with the start-up settings; both defaults must agree.
static_assert(TStartupSettings{}.ScoreCheckSeed == kDefaultScoreCheckSeed);

TMusicPlay::TMusicPlay(TPlayHost& host, const TPlayConfig& config) : host_(host), config_(config) {
    visible_.reserve(kMaxVisibleNotes);
    ResetPlayState();
}

void TMusicPlay::Load(const TSongSheet& sheet, const TAnimeScript& anime) {
    notes_ = sheet.notes;
    words_ = sheet.words;
    anime_ = anime;
    phase_ = ppIdle;
    result_ = prNone;
    ResetPlayState();
}

void TMusicPlay::ResetPlayState() {
    sub_ = phaseFrames_ = 0;
    gauge_ = kGaugeStart;
    score_ = 0;
    combo_ = 0;
    check_ = config_.checkSeed;
    lastKeySound_ = -1;
    lampFrames_ = 0;
    clefStep_ = 2;
    clefFrames_ = 0;
    visible_.clear();
    prevClock_ = 0;
    prevMs_ = 0;
    firstVisible_ = firstOpen_ = 0;
    run_ = -1;
    commandPos_ = -1;
    escFrames_ = 0;
    aborted_ = false;
    for (int i = 0; i < kLaneCount; ++i) {
        candNote_[i] = -1;
        candGrade_[i] = 0;
    }
    contPicture_ = 0;
}

void TMusicPlay::RunInit() {
    StartRun(arInit);
    RunDue(true);
}

void TMusicPlay::Start() {
    phase_ = ppOpening;
    result_ = prNone;
    ResetCounters();
}

void TMusicPlay::StopMusic() {
    host_.StopMusic();
    phase_ = ppIdle;
}

int TMusicPlay::ScanCodeLane(uint8_t scan) {
    static const int pattern[10] = {0, 1, 2, 3, 8, 9, 4, 5, 6, 7};
    if (scan >= 0x1E && scan <= 0x27) return pattern[scan - 0x1E];
    if (scan >= 0x10 && scan <= 0x19) return 10 + pattern[scan - 0x10];
    if (scan >= 0x2C && scan <= 0x35) return 20 + pattern[scan - 0x2C];
    return -1;
}

bool TMusicPlay::LaneAllowed(int lane, TSongLevel level) {
    if (lane < 0 || lane >= kLaneCount) return false;
    if (level == slNormal) return lane <= 7;
    if (level == slEasy) return lane >= 2 && lane <= 5;
    return true;
}

void TMusicPlay::ReadClock(uint32_t& clock, int32_t& ms) {
    if (config_.timingWave) {
        clock = host_.MusicBytePosition() / 2;
        ms = static_cast<int32_t>(static_cast<uint64_t>(clock) * 5 / 441);
    } else {
        ms = host_.Millis();
        const int64_t m = std::max<int32_t>(ms, 0);
        clock = static_cast<uint32_t>(m / 5 + m * 88);
    }
}

void TMusicPlay::Post(int result) {
    result_ = result;
    phase_ = ppIdle;
}

void TMusicPlay::Abort() {
    aborted_ = true;
    host_.StopMusic();
    host_.HideWords();
    SetClef(2);
    if (phase_ == ppPerform) {
        phase_ = ppClosing;
        ResetCounters();
    } else {
        Post(prAborted);
    }
}

void TMusicPlay::StartRun(int run) {
    run_ = run;
    commandPos_ = anime_.runStart[run];
}

bool TMusicPlay::RunDue(bool all) {
    if (run_ < 0 || commandPos_ < 0) return true;
    const int end = std::min<int>(anime_.runEnd[run_], static_cast<int>(anime_.table.size()));
    while (commandPos_ >= 0 && commandPos_ + 2 < end) {
        const int32_t* rec = anime_.table.data() + commandPos_;
        if (!all && rec[1] > prevMs_) return false;
        const int words = rec[0];
        if (words < 3 || commandPos_ + words > end) break;  // a malformed table ends the run
        commandPos_ += words;
        if (rec[2] == aoEnd) {
            commandPos_ = -1;
            return true;
        }
        const bool perform = phase_ == ppPerform;
        const bool background = rec[2] == aoBgPic || rec[2] == aoBgAnim;
        const bool character = rec[2] == aoChar || rec[2] == aoCharInit || rec[2] == aoPos;
        if (perform && ((background && !config_.backgroundAnime) || (character && !config_.characterAnime)))
            continue;
        host_.RunCommand(rec);
    }
    commandPos_ = -1;
    return true;
}

void TMusicPlay::BeginPerform() {
    host_.StartMusic();
    host_.DiscardInput();
    prevButtons_ = 0;
    host_.ResetMillis();
    prevClock_ = 0;
    prevMs_ = 0;
    firstVisible_ = firstOpen_ = 0;
    visible_.clear();
    StartRun(arPerform);
    phase_ = ppPerform;
    ResetCounters();
}

void TMusicPlay::StepFrame(int frames, const TFrameInput& input) {
    if (frames < 0) frames = 0;
    if (phase_ == ppIdle) return;
    CheckEsc(frames, input);
    if (phase_ == ppIdle) return;

    if (frames > 0 && !(phase_ == ppPerform && !config_.characterAnime)) host_.StepCharacters(frames);

    switch (phase_) {
    case ppOpening: StepOpening(frames); break;
    case ppBefore: StepBefore(); break;
    case ppPerform: StepPerform(frames, input); break;
    case ppAfter: StepAfter(); break;
    case ppContinue: StepContinue(frames, input); break;
    case ppClosing: StepClosing(frames); break;
    default: break;
    }

    host_.UpdateScreen(phase_, frames, clefStep_);
    if (phase_ != ppIdle && frames > 0 && !(phase_ == ppPerform && !config_.backgroundAnime))
        host_.StepBackground(frames);
}

// Esc held for more than 30 frames aborts, once.
void TMusicPlay::CheckEsc(int frames, const TFrameInput& input) {
    if (input.escDown) {
        escFrames_ += frames;
        if (escFrames_ > kEscAbortFrames && !aborted_) Abort();
    } else {
        escFrames_ = 0;
    }
}

// 60 frames of waiting, then the curtain rises a strip a frame (steps
// 0..20); the last step goes on to the "[Before]" run.
void TMusicPlay::StepOpening(int frames) {
    for (int f = 0; f < frames; ++f) {
        ++phaseFrames_;
        if (sub_ == 0) {
            if (phaseFrames_ >= kOpeningWait) {
                sub_ = 1;
                phaseFrames_ = 0;
            }
            continue;
        }
        host_.Curtain(true, phaseFrames_ - 1);
        if (phaseFrames_ > kCurtainStrips) {
            ResetCounters();
            host_.ResetMillis();
            StartRun(arBefore);
            phase_ = ppBefore;
            return;
        }
    }
}

// The "[Before]" commands due by the millisecond counter; the music starts
// once the run has ended.
void TMusicPlay::StepBefore() {
    const bool ended = RunDue();
    prevMs_ = host_.Millis();
    prevClock_ = static_cast<uint32_t>(std::max<int32_t>(prevMs_, 0) / 5 +
                                       static_cast<int64_t>(std::max<int32_t>(prevMs_, 0)) * 88);
    if (ended) BeginPerform();
}

// The play step while the music plays; its end starts the "[After]" run.
void TMusicPlay::StepPerform(int frames, const TFrameInput& input) {
    if (frames > 0) EaseClef(frames);
    PlayStep(frames, input);
    if (host_.MusicPlaying()) return;
    host_.HideWords();
    ResetCounters();
    host_.ResetMillis();
    SetClef(2);
    prevMs_ = 0;
    StartRun(arAfter);
    phase_ = ppAfter;
}

// The "[After]" commands, counted from the end of the music; then the
// continue prompt below the clearing gauge, else the closing curtain.
void TMusicPlay::StepAfter() {
    const bool ended = RunDue();
    prevMs_ = host_.Millis();
    if (!ended) return;
    if (gauge_ < kGaugeClear) {
        host_.PlaySystemSound("SysSEPage.adp");
        host_.ContinuePrompt(true);
        contPicture_ = 0;
        phase_ = ppContinue;
    } else {
        phase_ = ppClosing;
    }
    ResetCounters();
    host_.ResetMillis();
}

// The continue prompt: an answer from the keys, else the countdown, which
// answers no at its end. Yes plays the song again from a fresh play state.
void TMusicPlay::StepContinue(int frames, const TFrameInput& input) {
    int answer = -1;  // 0 no, 1 yes
    if (contPicture_ < kCountdownLast) {
        for (uint8_t k : input.keyDowns) {
            if (k == kScanEsc || k == kScanN) answer = 0;
            if (k == kScanY || k == kScanEnter || k == kScanSpace) answer = 1;
        }
    }
    for (int f = 0; answer < 0 && f < frames; ++f) {
        ++phaseFrames_;
        if (contPicture_ == 0) {
            if (phaseFrames_ >= kContinueWait && !host_.SystemSoundPlaying()) {
                contPicture_ = 1;
                phaseFrames_ = 0;
                host_.ContinueCountdown(1);
                host_.PlaySystemSound("SysSEClick01.adp");
            }
        } else if (contPicture_ < kCountdownLast) {
            if (phaseFrames_ >= kCountdownStep) {
                ++contPicture_;
                phaseFrames_ = 0;
                host_.ContinueCountdown(contPicture_);
            }
        } else if (phaseFrames_ >= kContinueWait && !host_.SystemSoundPlaying()) {
            answer = 0;
        }
    }
    if (answer == 0) {
        host_.ContinuePrompt(false);
        phase_ = ppClosing;
        ResetCounters();
    } else if (answer == 1) {
        host_.ContinuePrompt(false);
        ResetPlayState();
        host_.GaugeScore(gauge_, score_);
        for (TMusicNote& n : notes_) n.state = 0;
        BeginPerform();
    }
}

// The curtain falls a strip a frame, steps 0..20 (free play only), and in
// the frame after the last step the result is posted.
void TMusicPlay::StepClosing(int frames) {
    for (int f = 0; f < frames; ++f) {
        if (phaseFrames_ <= kCurtainStrips) {
            if (config_.eventNumber == 0) host_.Curtain(false, phaseFrames_);
            ++phaseFrames_;
            continue;
        }
        host_.StopMusic();
        Post(aborted_ ? prAborted : gauge_ >= kGaugeClear ? prCleared : prFailed);
        return;
    }
}

void TMusicPlay::SetClef(int step) {
    clefStep_ = step;
    clefFrames_ = 0;
}

// Away from its rest size 2 the clef moves one size step back every 4 frames.
void TMusicPlay::EaseClef(int frames) {
    if (clefStep_ == 2) {
        clefFrames_ = 0;
        return;
    }
    clefFrames_ += frames;
    while (clefFrames_ >= 4 && clefStep_ != 2) {
        clefFrames_ -= 4;
        clefStep_ += clefStep_ < 2 ? 1 : -1;
    }
}

void TMusicPlay::PlayStep(int frames, const TFrameInput& input) {
    uint32_t now = 0;
    int32_t ms = 0;
    ReadClock(now, ms);
    // Controller edges before the step is announced, so its log shows them.
    if (input.controller) {
        buttonDowns_ = input.buttons & ~prevButtons_;
        prevButtons_ = input.buttons;
    } else {
        buttonDowns_ = prevButtons_ = 0;  // a controller attached again starts afresh
    }
    host_.PlayStepBegins(now, ms, frames, input);
    const uint32_t prev = prevClock_;
    // Presses and misses are judged on the song clock moved by the offset.
    const int64_t shift = OffsetClock(config_.judgeOffsetMs);
    const int64_t nowJ = int64_t(now) + shift, prevJ = int64_t(prev) + shift;

    for (int i = 0; i < kLaneCount; ++i) {
        candNote_[i] = -1;
        candGrade_[i] = 0;
    }

    bool open = true;
    const int count = static_cast<int>(notes_.size());
    for (int i = firstVisible_; i < count; ++i) {
        if (open && i > firstOpen_) firstOpen_ = i;
        TMusicNote& n = notes_[i];
        uint32_t d;
        if (prev < n.time)
            d = now < n.time ? n.time - now : 0;
        else
            d = prev - n.time + 1;
        const uint32_t dj = shift == 0 ? d : NoteDistance(prevJ, nowJ, n.time);
        if (n.sound >= 0 && d <= kBestWindow) lampFrames_ = 3;
        if (i < firstOpen_) continue;
        if (d > kPoorWindow && now < n.time && dj > kPoorWindow && nowJ < n.time) break;
        if (d == 0) {
            if (n.autoPlay && n.sound >= 0) {
                host_.PlayKeySound(n.sound);
                lastKeySound_ = n.sound;
                AddGauge(1);
                n.state = 5;
                host_.GaugeScore(gauge_, score_);
                Report(TJudgement::jkAuto, i, 3);
            }
            if (n.textOffset >= 0) {
                host_.ShowWord(i, n.textOffset < static_cast<int>(words_.size()) ? words_.data() + n.textOffset : "");
                n.state = 1;
            }
        }
        if (n.sound >= 0 && n.lane >= 0 && n.lane < kLaneCount) {
            int grade;
            bool notYet = false;
            if (dj <= kBestWindow)
                grade = 3;
            else if (dj <= kGoodWindow)
                grade = 2;
            else if (dj <= kPoorWindow)
                grade = 1;
            else {
                grade = 0;
                notYet = prevJ < n.time;
            }
            if (!n.autoPlay && n.state == 0 && !notYet) {
                if (grade > 0) {
                    if (grade > candGrade_[n.lane]) {
                        candGrade_[n.lane] = grade;
                        candNote_[n.lane] = i;
                    }
                } else {
                    SetClef(0);
                    combo_ = 0;
                    AddGauge(-1);
                    lastKeySound_ = n.sound;
                    if (config_.characterAnime) host_.ErrorClips();
                    n.state = 1;
                    host_.GaugeScore(gauge_, score_);
                    Report(TJudgement::jkMiss, i, 0);
                }
            }
        }
        if (n.state == 0) open = false;
    }

    if (!config_.autoMode) {
        for (size_t k = 0; k < input.keyDowns.size(); ++k) {
            const int lane = ScanCodeLane(input.keyDowns[k]);
            if (!LaneAllowed(lane, config_.level)) continue;
            if (config_.judgeByEvent) {
                // When the key went down, but not before the previous
                // frame's clock: the press belongs to this frame.
                const uint32_t age = k < input.keyAges.size() ? input.keyAges[k] : 0;
                CandidateAt(lane, std::max<int64_t>(int64_t(now) - age, std::min(prev, now)) + shift);
            }
            Hit(lane);
        }
        for (int lane = 0; lane < 8; ++lane)
            if (buttonDowns_ & (1u << kButtonLanes[lane])) Hit(lane);
    }

    ListNotes(now, frames);
    host_.NotesListed(visible_, lampFrames_ > 0);
    lampFrames_ = std::max(0, lampFrames_ - frames);

    RunDue();
    prevClock_ = now;
    prevMs_ = ms;
}

// The notes on the sheet, from the first visible note on. A note that has
// scrolled out on the left becomes the first visible note (the next frame's
// scans start there); the list ends at the first note beyond the right edge.
// Word cues have no picture. A hit note is listed lower by its bounce
// (4 pixels per state above 1) and then rises a step per frame.
void TMusicPlay::ListNotes(uint32_t now, int frames) {
    visible_.clear();
    const int64_t scroll = now / kClockPerPixel;
    const int count = static_cast<int>(notes_.size());
    for (int i = firstVisible_; i < count; ++i) {
        TMusicNote& n = notes_[i];
        if (n.sound < 0 || n.lane < 0) continue;
        const int64_t x = static_cast<int64_t>(n.time / kClockPerPixel) - scroll + kJudgeLineX;
        if (x <= kSheetLeftOut) {
            firstVisible_ = i;
            continue;
        }
        if (x > kSheetRightOut) break;
        if (static_cast<int>(visible_.size()) < kMaxVisibleNotes) {
            const int row = n.lane % 10;
            int picture = kLanePicture[row];
            if (n.autoPlay) picture = picture > 4 ? 9 : 4;
            const int y = kLaneRowY[row] + (n.state > 1 ? 4 * n.state - 4 : 0);
            visible_.push_back(TVisibleNote{static_cast<int>(x), y, picture, n.lane});
        }
        if (n.state > 1) n.state = std::max(1, n.state - frames);
    }
}

void TMusicPlay::Hit(int lane) {
    if (candGrade_[lane] < 0) return;
    const int note = candNote_[lane];
    const int grade = note < 0 ? 0 : candGrade_[lane];
    if (note < 0) {
        if (lastKeySound_ >= 0) host_.PlayKeySound(lastKeySound_);
    } else {
        TMusicNote& n = notes_[note];
        host_.PlayKeySound(n.sound);
        lastKeySound_ = n.sound;
        n.state = 5;
    }
    Award(grade);
    candGrade_[lane] = -1;
    Report(note < 0 ? TJudgement::jkStray : TJudgement::jkHit, note, grade);
}

void TMusicPlay::CandidateAt(int lane, int64_t at) {
    if (candGrade_[lane] < 0) return;  // the lane was hit in this frame already
    candNote_[lane] = -1;
    candGrade_[lane] = 0;
    const int count = static_cast<int>(notes_.size());
    for (int i = firstOpen_; i < count && int64_t(notes_[i].time) <= at + kPoorWindow; ++i) {
        const TMusicNote& n = notes_[i];
        if (n.lane != lane || n.sound < 0 || n.autoPlay || n.state != 0) continue;
        const int grade = GradeOf(NoteDistance(at, at, n.time));
        if (grade > candGrade_[lane]) {
            candGrade_[lane] = grade;
            candNote_[lane] = i;
        }
    }
}

void TMusicPlay::AddGauge(int delta) { gauge_ = std::clamp(gauge_ + delta, 0, kGaugeMax); }

void TMusicPlay::Award(int grade) {
    int32_t points = 0;
    if (grade == 3) {
        combo_ = std::min(combo_ + 1, kComboMax);
        points = combo_ * 20 + (gauge_ == kGaugeMax ? 111 : 15);
        SetClef(6);
        AddGauge(1);
    } else if (grade == 2) {
        combo_ = 0;
        points = 8;
        SetClef(4);
    } else {
        combo_ = 0;
        SetClef(0);
        AddGauge(-1);
        if (config_.characterAnime) host_.ErrorClips();
    }
    if (points > kScoreMax - score_) points = kScoreMax - score_;
    score_ += points;
    check_ -= static_cast<uint32_t>(points);
    host_.GaugeScore(gauge_, score_);
}

void TMusicPlay::Report(TJudgement::TKind kind, int note, int grade) {
    host_.Judged(TJudgement{kind, note, grade, score_, gauge_, combo_});
}

TKeySoundCache::TKeySoundCache(TCallbacks callbacks) : cb_(std::move(callbacks)) {
    for (int i = 0; i < kSlots; ++i) {
        order_[i] = i;
        sound_[i] = -1;
        made_[i] = false;
    }
}

void TKeySoundCache::Play(int sound) {
    if (sound < 0) return;
    int at = kSlots - 1;
    for (int i = 0; i < kSlots; ++i)
        if (sound_[order_[i]] == sound || sound_[order_[i]] < 0) {
            at = i;
            break;
        }
    const int slot = order_[at];
    for (int i = at; i > 0; --i) order_[i] = order_[i - 1];
    order_[0] = slot;
    if (sound_[slot] != sound) {
        if (sound_[slot] >= 0 && made_[slot] && cb_.free) cb_.free(slot);
        // The slot records the sound even when no buffer could be made, so
        // later plays stay silent until the slot is reused.
        made_[slot] = cb_.make ? cb_.make(slot, sound) : false;
        sound_[slot] = sound;
    }
    if (made_[slot] && cb_.play) cb_.play(slot);
}
