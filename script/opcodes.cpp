#include "script/opcodes.h"

#include <array>
#include <cstring>

namespace {

struct Entry {
    int op;
    TOpInfo info;
};

// name, stack operands, string-operand mask (bit per operand in push order), imm
constexpr Entry kEntries[] = {
    {0, {"nop", 0, 0, false}},
    {1, {"push", 0, 0, true}},
    {2, {"drop", 1, 0, false}},
    {3, {"jmp", 0, 0, true}},
    {4, {"jz", 1, 0, true}},
    {5, {"jnz", 1, 0, true}},
    {6, {"call", 0, 0, true}},
    {7, {"callname", 1, 1, false}},
    {8, {"dup", 1, 0, false}},
    {9, {"swap", 2, 0, false}},
    {10, {"dupunder", 2, 0, false}},
    {11, {"swapunder", 3, 0, false}},
    {14, {"ret", 0, 0, false}},
    {15, {"end", 0, 0, false}},
    {16, {"not", 1, 0, false}},
    {19, {"mul", 2, 0, false}},
    {20, {"div", 2, 0, false}},
    {21, {"mod", 2, 0, false}},
    {22, {"add", 2, 0, false}},
    {23, {"sub", 2, 0, false}},
    {24, {"lt", 2, 0, false}},
    {25, {"le", 2, 0, false}},
    {26, {"gt", 2, 0, false}},
    {27, {"ge", 2, 0, false}},
    {28, {"eq", 2, 0, false}},
    {29, {"ne", 2, 0, false}},
    {30, {"and", 2, 0, false}},
    {31, {"or", 2, 0, false}},
    {32, {"setflag", 2, 0, false}},
    {33, {"getflag", 1, 0, false}},
    {34, {"setsysflag", 2, 0, false}},
    {35, {"getsysflag", 1, 0, false}},
    {36, {"setvar", 2, 0, false}},
    {37, {"incvar", 1, 0, false}},
    {38, {"decvar", 1, 0, false}},
    {39, {"getvar", 1, 0, false}},
    {40, {"setstr", 2, 2, false}},
    {41, {"signbit", 1, 0, false}},
    {42, {"setr", 1, 0, false}},
    {43, {"getr", 0, 0, false}},
    {48, {"gotoscene", 1, 1, false}},
    {64, {"text", 1, 1, false}},
    {65, {"newline", 0, 0, false}},
    {66, {"newpage", 0, 0, false}},
    {67, {"showwin", 0, 0, false}},
    {68, {"hidewin", 0, 0, false}},
    {69, {"textspeed", 1, 0, false}},
    {70, {"novel", 1, 0, false}},
    {71, {"cursor", 2, 0, false}},
    {72, {"wait", 1, 0, false}},
    {73, {"click", 0, 0, false}},
    {74, {"noskip", 1, 0, false}},
    {75, {"voice", 1, 0, false}},
    {76, {"voicevol", 1, 0, false}},
    {77, {"voicepos", 2, 0, false}},
    {78, {"bgm", 2, 0, false}},
    {79, {"bgmstop", 1, 0, false}},
    {80, {"bgmvol", 1, 0, false}},
    {81, {"bgmonce", 2, 0, false}},
    {82, {"bgmstop2", 1, 0, false}},
    {83, {"bgmvol2", 1, 0, false}},
    {84, {"se", 1, 0, false}},
    {85, {"sestop", 0, 0, false}},
    {86, {"sevol", 1, 0, false}},
    {87, {"sepos", 2, 0, false}},
    {88, {"loopse", 2, 0, false}},
    {89, {"loopsestop", 1, 0, false}},
    {90, {"loopsevol", 1, 0, false}},
    {91, {"loopsepos", 2, 0, false}},
    {92, {"bg", 1, 0, false}},
    {93, {"bgwhite", 0, 0, false}},
    {94, {"bgblack", 0, 0, false}},
    {95, {"chr", 2, 0, false}},
    {96, {"chroff", 1, 0, false}},
    {97, {"commit", 1, 0, false}},
    {98, {"bgcommit", 2, 0, false}},
    {99, {"whitecommit", 1, 0, false}},
    {100, {"blackcommit", 1, 0, false}},
    {101, {"chrshow", 3, 0, false}},
    {102, {"chroffshow", 2, 0, false}},
    {103, {"chrslide", 0, 0, false}},
    {104, {"chrclear", 0, 0, false}},
    {105, {"effect", 1, 0, false}},
    {106, {"cursoron", 0, 0, false}},
    {107, {"cursoroff", 0, 0, false}},
    {108, {"place", 1, 0, false}},
    {109, {"setdate", 1, 0, false}},
    {110, {"date", 0, 0, false}},
    {111, {"month", 0, 0, false}},
    {112, {"day", 0, 0, false}},
    {113, {"weekday", 0, 0, false}},
    {114, {"settime", 1, 0, false}},
    {115, {"time", 0, 0, false}},
    {116, {"hour", 0, 0, false}},
    {117, {"minute", 0, 0, false}},
    {118, {"setkind", 1, 0, false}},
    {119, {"kind", 0, 0, false}},
    {120, {"choice", 4, 15, false}},
    {121, {"opening", 0, 0, false}},
    {122, {"ending", 1, 0, false}},
    {123, {"stop", 0, 0, false}},
    {124, {"perform", 1, 0, false}},
    {125, {"mapalloff", 0, 0, false}},
    {126, {"mapallon", 0, 0, false}},
    {127, {"mapdest", 2, 0, false}},
    {128, {"map", 0, 0, false}},
    {129, {"adddays", 1, 0, false}},
    {130, {"addminutes", 1, 0, false}},
    {131, {"rainvol", 1, 0, false}},
    {132, {"shiftright", 0, 0, false}},
    {133, {"shiftleft", 0, 0, false}},
    {134, {"dateon", 1, 0, false}},
    {135, {"dateoff", 1, 0, false}},
    {136, {"timeon", 1, 0, false}},
    {137, {"timeoff", 1, 0, false}},
    {138, {"bgmfade", 1, 0, false}},
    {139, {"bgmfadeout", 0, 0, false}},
    {140, {"bgmoncefade", 1, 0, false}},
    {141, {"bgmfadeout2", 0, 0, false}},
    {142, {"loopsenofade", 1, 0, false}},
    {143, {"loopsefadeout", 0, 0, false}},
    {144, {"unlocksong", 1, 0, false}},
    {145, {"setrain", 1, 0, false}},
    {146, {"rain", 0, 0, false}},
    {147, {"setrainstage", 1, 0, false}},
    {148, {"rainstage", 0, 0, false}},
    {149, {"addrain", 1, 0, false}},
    {150, {"subrain", 1, 0, false}},
    {151, {"rainup", 1, 0, false}},
    {152, {"raindown", 1, 0, false}},
};
static_assert(sizeof(kEntries) / sizeof(kEntries[0]) == 130);

constexpr std::array<TOpInfo, kOpSlots> BuildTable() {
    std::array<TOpInfo, kOpSlots> t{};
    for (auto& e : t) e = {nullptr, 0, 0, false};
    for (const auto& e : kEntries) t[size_t(e.op)] = e.info;
    return t;
}

constexpr std::array<TOpInfo, kOpSlots> kTable = BuildTable();
constexpr TOpInfo kEmpty = {nullptr, 0, 0, false};

}  // namespace

const TOpInfo& OpInfo(int op) {
    if (op < 0 || op >= kOpSlots) return kEmpty;
    return kTable[size_t(op)];
}

int OpByName(std::string_view name) {
    for (int i = 0; i < kOpSlots; ++i)
        if (kTable[size_t(i)].name && name == kTable[size_t(i)].name) return i;
    return -1;
}
