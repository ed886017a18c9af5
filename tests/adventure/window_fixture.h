// Plain pictures for the story windows in tests: every picture the windows
// load, at the size its panel cuts it, so TSubWinUnit can be created from a
// test's own data directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/adventure/effects_fixture.h"
#include "tests/support/pictures.h"

namespace fxtest {

// A one-colour RGBA picture; with rim > 0 only a frame that wide is drawn
// (the inside transparent).
inline altest::Bytes PlainPng(int w, int h, uint32_t colour, uint8_t alpha = 255, int rim = 0) {
    std::vector<altest::Bytes> rows;
    for (int y = 0; y < h; ++y) {
        altest::Bytes row;
        for (int x = 0; x < w; ++x) {
            const bool inside = rim > 0 && x >= rim && y >= rim && x < w - rim && y < h - rim;
            row.insert(row.end(), {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour), uint8_t(inside ? 0 : alpha)});
        }
        rows.push_back(std::move(row));
    }
    return altest::MakePng(w, h, 8, 6, rows);
}

struct TPlainPicture {
    const char* name;
    int w, h;
};

// The windows' pictures (strips: the panel's height times its blocks).
inline constexpr TPlainPicture kWindowPictures[] = {
    {"MesBack.png", 540, 120},   {"MesRain.png", 540, 4},     {"MesHide.png", 17, 68},     {"MesAuto.png", 17, 119},
    {"MesSkip.png", 17, 119},    {"MesWait.png", 20, 140},    {"BacklogBar.png", 20, 340}, {"BacklogPos.png", 18, 18},
    {"BacklogUp.png", 20, 60},   {"BacklogDown.png", 20, 60}, {"SelWindow.png", 540, 120}, {"SelCursor.png", 520, 20},
    {"CalDateNum.png", 26, 240}, {"CalSlash.png", 19, 26},    {"CalWeek.png", 80, 98},     {"CalTimeNum.png", 22, 260},
    {"CalColon.png", 11, 21},
};

// Writes them into dir with the given alpha, the frame "MesFrame.png" as an
// amber rim open inside, and the menu buttons "Menu01.png" .. "Menu09.png".
inline void WriteWindowPictures(TDataDir& dir, uint8_t alpha = 255) {
    for (const TPlainPicture& p : kWindowPictures) dir.Write(p.name, PlainPng(p.w, p.h, 0x203040, alpha));
    dir.Write("MesFrame.png", PlainPng(545, 120, 0xF0A040, 255, 4));
    for (int i = 1; i <= 9; ++i) dir.Write("Menu0" + std::to_string(i) + ".png", PlainPng(180, 120, 0x604020));
}

}  // namespace fxtest
