// Shared set-up of the save tests: a fresh folder per test and sample
// records that differ in every part the save files carry.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/archive/range_coder.h"
#include "persist/read_mes_table.h"
#include "persist/save_data.h"
#include "persist/system_record.h"
#include "platform/sjis_text.h"
#include "script/script_state.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace savetest {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline Bytes ReadAll(const fs::path& p) { return altest::ReadBytes(p); }
inline void WriteAll(const fs::path& p, const Bytes& b) { altest::WriteBytes(p, b); }

inline uint32_t U32At(const Bytes& b, size_t off) {
    return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 | uint32_t(b[off + 3]) << 24;
}

// Range-codes an arbitrary image the way the save files do.
inline Bytes Pack(const Bytes& image) {
    TRangeEncode enc;
    EXPECT_TRUE(enc.Initialize());
    Bytes out(image.size() * 4 + 64);
    EXPECT_TRUE(enc.Encode(image.data(), out.data(), static_cast<int>(out.size()), static_cast<int>(image.size())));
    out.resize(static_cast<size_t>(enc.OutSize()));
    return out;
}

// A system save file around any image, with any length field.
inline Bytes SystemFileOf(const Bytes& image, uint32_t length) {
    Bytes file = {'A', 'L', '2', '0', uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
    const Bytes packed = Pack(image);
    file.insert(file.end(), packed.begin(), packed.end());
    return file;
}

inline bool SameBytes(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

// A system record with flags, three songs with rankings, a Shift-JIS player
// name and unlocks; variant changes every one of them.
inline TSystemRecord SampleSystem(int variant) {
    TSystemRecord r;
    r.Reset();
    r.SetStoryFlag(0, true);
    r.SetStoryFlag(61 - variant, true);
    r.SetPictureFlag(127 - variant);
    r.SetPictureFlag(9);
    const char* ids[] = {"AL01", "AL03", "AL05"};
    for (int i = 0; i < 3; ++i) {
        std::memcpy(r.songIds[i], ids[i], 4);
        for (int d = 0; d < 3; ++d) {
            r.ranking[d][i].score = (i + 1) * 1000 * (d + 1) - variant;
            r.ranking[d][i].stamp = 5000u + uint32_t(i * 3 + d);
            r.ranking[d][i].check = 0xF0000000u + uint32_t(variant);
        }
    }
    r.ranking[1][2].score = -7;
    std::memcpy(r.ranking[0][0].name, "AB\0\0", 4);
    const std::string name = NxUtf8ToSjis(variant ? "はるか" : "あかり");
    std::memcpy(r.playerName, name.data(), name.size());
    r.SetFreePlayUnlocked(4 + variant, true);
    r.SetFreePlayUnlocked(20, true);
    return r;
}

inline void SampleReadText(TReadMesTable& t, int variant) {
    t.Clear();
    t.RegisterScript(1, 11);
    for (int m : {0, 1, 2, 5, 9 + variant}) t.MarkRead(uint32_t(1) << 16 | uint32_t(m));
    t.RegisterScript(40, 99);
    t.MarkRead(uint32_t(40) << 16 | 300);
}

// A story state far from the new-game one; variant changes the scene, the
// clock, variables and text.
inline std::unique_ptr<ScriptState> SampleState(int variant) {
    auto s = std::make_unique<ScriptState>();
    s->ResetNewGame();
    s->SetSceneName(variant ? "b12" : "a01");
    s->SetDate(variant ? 1231 : 1102);
    s->SetTime(variant ? 2359 : 1015);
    s->SetFlag(0, true);
    s->SetFlag(511 - variant, true);
    s->SetVar(0, -123456 - variant);
    s->SetVar(63, 2147483647);
    s->SetStr(0, NxUtf8ToSjis("雨の日"));
    s->SetStr(15, variant ? "last" : "end");
    s->script = 42 + variant;
    s->pc = 0x1234 + variant;
    s->callDepth = 2;
    s->bgShown = 17;
    s->chrShown[0] = 3;
    s->chrShown[2] = -1;
    s->AppendText(NxUtf8ToSjis("「こんにちは」"));
    s->NewLine();
    s->AppendText(variant ? "second line" : "other line");
    return s;
}

class SaveFolder : public ::testing::Test {
protected:
    altest::TTempDir tmp{"al_save_test"};
    fs::path dir = tmp.Path();

    std::string Folder() const { return dir.string(); }
    fs::path SystemFile() const { return dir / "ALSys.sav"; }
    fs::path SlotFile(int slot) const { return dir / SlotSaveName(slot); }
};

}  // namespace savetest
