// The play logic of a performance: phases from the opening curtain to the
// result, the song clock, judgement of key presses against the note times,
// gauge, combo, score and its check value, key sounds, auto-play, the Esc
// abort, the continue prompt and the timing of the stage commands.
//
// TMusicPlay draws nothing and owns no device: the caller feeds it the
// elapsed ticks and the frame's input, and TPlayHost carries out the music,
// the sounds and the stage effects. That keeps the whole game rule testable
// in-process, frame by frame.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "performance/song_data.h"

class TProfileFile;

// Judgement distances in 1/88,200 s.
constexpr uint32_t kBestWindow = 1764;    // 20 ms
constexpr uint32_t kGoodWindow = 7056;    // 80 ms
constexpr uint32_t kPoorWindow = 14112;   // 160 ms
constexpr int kGaugeMax = 59;
constexpr int kGaugeStart = 20;
constexpr int kGaugeClear = 40;
constexpr int kComboMax = 10;
constexpr int32_t kScoreMax = 999999999;
constexpr int kEscAbortFrames = 30;
constexpr uint32_t kDefaultScoreCheckSeed = 305419896;

// The seed's setting is read by ReadScoreCheckSeed (persist/settings.h).

enum TPlayPhase : uint8_t {
    ppIdle = 0,
    ppOpening = 1,
    ppBefore = 2,
    ppPerform = 3,
    ppAfter = 4,
    ppClosing = 5,
    ppContinue = 6,
};

enum TPlayResult { prNone = -1, prCleared = 0, prFailed = 1, prAborted = 2 };

struct TPlayConfig {
    bool timingWave = true;  // clock from the music position, else from the millisecond counter
    TSongLevel level = slNormal;
    bool autoMode = false;
    bool characterAnime = true;
    bool backgroundAnime = true;
    int eventNumber = 0;
    uint32_t checkSeed = kDefaultScoreCheckSeed;
    // Each key press judged at the moment its event happened (the input's
    // key ages) rather than at the frame that read it.
    bool judgeByEvent = false;
    // Milliseconds added to the song clock when presses and misses are
    // judged (-200..200); the notes' drawing, auto-play and the stage
    // commands keep the plain song clock.
    int judgeOffsetMs = 0;
};

// What happened to a note or a press, for the log and the screen.
struct TJudgement {
    enum TKind { jkHit, jkMiss, jkStray, jkAuto } kind;
    int note = -1;  // -1 for a stray
    int grade = 0;
    int32_t score = 0;
    int gauge = 0;
    int combo = 0;
};

// One frame of input: key-down scan codes in the order they arrived, the
// immediate Esc state and the controller's buttons (bit i = button i, held
// now). keyAges, when given, says for each key-down how long before the
// input was read it happened, in song-clock units (1/88,200 s); a missing
// age counts as 0.
struct TFrameInput {
    bool escDown = false;
    std::vector<uint8_t> keyDowns;
    bool controller = false;
    uint32_t buttons = 0;
    std::vector<uint32_t> keyAges;
};

// A note on the sheet this frame: its cell's top-left in sheet coordinates,
// its picture (0..9, a cell of the note pictures) and its lane.
struct TVisibleNote {
    int x = 0;
    int y = 0;
    int picture = 0;
    int lane = 0;
};
constexpr int kMaxVisibleNotes = 256;
// Sheet geometry: notes scroll 200 pixels a second (441 clock units a
// pixel) and reach the judgement line at x 84; a note is listed while its
// x lies in (-18, 485].
constexpr int kJudgeLineX = 84;
constexpr uint32_t kClockPerPixel = 441;
constexpr int kSheetLeftOut = -18;
constexpr int kSheetRightOut = 485;
// The row and picture of a lane (by lane mod 10) on the sheet.
extern const int kLaneRowY[10];
extern const int kLanePicture[10];

class TPlayHost {
public:
    virtual ~TPlayHost() = default;
    virtual void StartMusic() = 0;  // from its beginning
    virtual void StopMusic() = 0;
    virtual bool MusicPlaying() = 0;
    virtual uint32_t MusicBytePosition() = 0;  // 44.1 kHz 16-bit stereo bytes
    virtual int32_t Millis() = 0;              // the millisecond counter
    virtual void ResetMillis() = 0;
    virtual void PlayKeySound(int /*sound*/) {}
    virtual void PlaySystemSound(const std::string& /*name*/) {}
    virtual bool SystemSoundPlaying() { return false; }
    virtual void DiscardInput() {}
    virtual void ShowWord(int /*note*/, const char* /*text*/) {}
    virtual void HideWords() {}
    virtual void ErrorClips() {}
    virtual void Curtain(bool /*raising*/, int /*strip*/) {}
    virtual void ContinuePrompt(bool /*shown*/) {}
    virtual void ContinueCountdown(int /*picture*/) {}
    virtual void RunCommand(const int32_t* /*record*/) {}
    virtual void Judged(const TJudgement& /*j*/) {}
    // A play step of the Perform phase begins: its song clock, milliseconds,
    // elapsed ticks and input, before anything is judged.
    virtual void PlayStepBegins(uint32_t /*clock*/, int32_t /*ms*/, int /*frames*/, const TFrameInput& /*input*/) {}

    // The screen's points in a frame, in this order:
    // the characters step (before the phase runs; not while the Perform
    // phase runs without character animation),
    virtual void StepCharacters(int /*frames*/) {}
    // the Perform play step listed the notes on the sheet (lamp: the hit
    // lamp is lit in this frame),
    virtual void NotesListed(const std::vector<TVisibleNote>& /*notes*/, bool /*lamp*/) {}
    // after the phase: clef size, gauge blinking and the characters' order,
    virtual void UpdateScreen(TPlayPhase /*phase*/, int /*frames*/, int /*clefStep*/) {}
    // and last the background (not while the Perform phase runs without
    // background animation).
    virtual void StepBackground(int /*frames*/) {}
    // After every change of gauge or score, and when a continue resets them.
    virtual void GaugeScore(int /*gauge*/, int32_t /*score*/) {}
};

class TMusicPlay {
public:
    TMusicPlay(TPlayHost& host, const TPlayConfig& config);

    // Takes the loaded notes, words and stage commands and resets the play state.
    void Load(const TSongSheet& sheet, const TAnimeScript& anime);
    // Runs the "[Init]" commands (the end of a load).
    void RunInit();
    void Start();  // Opening
    void StepFrame(int frames, const TFrameInput& input);
    void StopMusic();

    TPlayPhase Phase() const { return phase_; }
    int Result() const { return result_; }
    int Gauge() const { return gauge_; }
    int32_t Score() const { return score_; }
    int Combo() const { return combo_; }
    uint32_t ScoreCheck() const { return check_; }
    bool Aborted() const { return aborted_; }
    uint32_t PrevClock() const { return prevClock_; }
    int32_t PrevMillis() const { return prevMs_; }
    int ClefStep() const { return clefStep_; }
    int FirstVisible() const { return firstVisible_; }
    // The notes drawn on the sheet this frame (at most kMaxVisibleNotes).
    const std::vector<TVisibleNote>& VisibleNotes() const { return visible_; }
    int HitLamp() const { return lampFrames_; }
    int ContinuePicture() const { return contPicture_; }
    const std::vector<TMusicNote>& Notes() const { return notes_; }
    // Lane of a keyboard scan code (before the level's filter), or -1.
    static int ScanCodeLane(uint8_t scan);
    static bool LaneAllowed(int lane, TSongLevel level);
    // Button index of each controller lane 0..7.
    static const int kButtonLanes[8];
    // The controller buttons that went down in the current (or last) play
    // step: held now, up at the previous one.
    uint32_t ButtonDowns() const { return buttonDowns_; }

    // The song clock of the current frame, from the music or the counter.
    void ReadClock(uint32_t& clock, int32_t& ms);

private:
    void ResetPlayState();
    void CheckEsc(int frames, const TFrameInput& input);
    void Abort();
    // The phases of StepFrame, one frame each.
    void StepOpening(int frames);
    void StepBefore();
    void StepPerform(int frames, const TFrameInput& input);
    void StepAfter();
    void StepContinue(int frames, const TFrameInput& input);
    void StepClosing(int frames);
    void StartRun(int run);
    // Executes the run's commands due by the previous milliseconds; true when the run has ended.
    bool RunDue(bool all = false);
    void BeginPerform();
    void PlayStep(int frames, const TFrameInput& input);
    void Hit(int lane);
    // By-event judgement: the lane's candidate for a press at judgement
    // clock at, by the frame's rules (best grade, the earliest on ties).
    void CandidateAt(int lane, int64_t at);
    void Award(int grade);
    void Report(TJudgement::TKind kind, int note, int grade);
    void Post(int result);
    void ResetCounters() { sub_ = 0; phaseFrames_ = 0; }
    void AddGauge(int delta);
    void SetClef(int step);
    void EaseClef(int frames);
    void ListNotes(uint32_t now, int frames);

    TPlayHost& host_;
    TPlayConfig config_;
    std::vector<TMusicNote> notes_;
    std::vector<char> words_;
    TAnimeScript anime_;

    TPlayPhase phase_ = ppIdle;
    int result_ = prNone;
    int sub_ = 0;
    int phaseFrames_ = 0;
    int gauge_ = kGaugeStart;
    int32_t score_ = 0;
    int combo_ = 0;
    uint32_t check_ = 0;
    int lastKeySound_ = -1;
    int lampFrames_ = 0;
    int clefStep_ = 2;
    int clefFrames_ = 0;
    std::vector<TVisibleNote> visible_;
    uint32_t prevClock_ = 0;
    int32_t prevMs_ = 0;
    int firstVisible_ = 0;
    int firstOpen_ = 0;
    int run_ = -1;
    int commandPos_ = -1;
    int escFrames_ = 0;
    bool aborted_ = false;
    int candNote_[kLaneCount];
    int candGrade_[kLaneCount];
    uint32_t prevButtons_ = 0;
    uint32_t buttonDowns_ = 0;
    int contPicture_ = 0;
};

// The key-sound cache of memory-saving mode: 16 buffers serve any number of
// key sounds. Play(n) picks the first slot in the order holding n or empty,
// else the last slot; moves it to the front; frees the buffer of another
// sound it held and makes one for n when empty. The buffers themselves are
// the caller's (make, free and play callbacks).
class TKeySoundCache {
public:
    static constexpr int kSlots = 16;
    struct TCallbacks {
        std::function<bool(int slot, int sound)> make;  // false: the sound stays silent in this slot
        std::function<void(int slot)> free;
        std::function<void(int slot)> play;
    };
    explicit TKeySoundCache(TCallbacks callbacks);
    void Play(int sound);
    int SoundInSlot(int slot) const { return sound_[slot]; }
    int OrderAt(int position) const { return order_[position]; }

private:
    TCallbacks cb_;
    int order_[kSlots];
    int sound_[kSlots];
    bool made_[kSlots];
};
