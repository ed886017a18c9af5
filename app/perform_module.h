// The performance as a module of the game flow: a TMusicUnit on the main
// window's devices, shown by its TMusicScreen (whose MusicPanel is the
// module's top panel; its system pictures come from the data archive the
// flow hands to Load). Loading makes the song's music stream and key sounds and
// installs the main window's update hook; once the flow shows the module
// (run state 3, where the window's input records are not queued) every frame
// step feeds the unit the elapsed ticks and the keyboard buffer's presses,
// and the unit's result code is posted to the game thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "adventure/screen_module.h"
#include "performance/song_data.h"
#include "persist/system_record.h"

class TGameForm;

struct TPerformModuleConfig {
    bool timingWave = true;
    int mainVolume = 100;
    int keyboardVolume = 100;
    TSongLevel level = slNormal;
    bool autoMode = false;
    int wordMode = 1;
    bool anime = true;
    bool memorySave = false;
    int eventNumber = 0;
    uint32_t checkSeed = 305419896;
    bool judgeByEvent = false;  // presses judged at their event time ("MusicJudgeByEvent")
    int judgeOffsetMs = 0;      // added to the song clock for judgement ("MusicOffsetMs")
    std::string songRoot;       // folder holding "Song" ("" = the current directory)
    std::string performLog;     // JSON lines of the play ("" none)
};

struct TPerformanceArgs {
    TSongID song;
    TPerformModuleConfig config;
};
struct TPerformanceResult {
    int32_t gauge = 0;  // the final gauge, handed to the story
    int32_t score = 0;
    uint32_t check = 0;  // the score check value
};
// Posts 0 cleared, 1 failed, 2 aborted.
class TPerformanceScreen : public TTypedScreen<TPerformanceArgs, TPerformanceResult> {};

std::unique_ptr<TPerformanceScreen> NewPerformModule(TGameForm& form);
