// The instruction set of the script machine: 160 opcode slots, 130 in use.
//
// AL_SCRIPT_OPCODES is the one table of the instruction set, one row per
// opcode:
//   X(number, Name, "mnemonic", stack operands, string-operand mask, imm)
// - Name gives the constant opName and the engine's handler OpName;
// - stack operands are the values the instruction takes from the stack;
// - bit i of the string-operand mask marks stack operand i (in push order)
//   as a string operand;
// - imm: an i32 stored behind the opcode (6-byte instruction, else 2 bytes).
// The engine's dispatch array, the compiler and the disassembler are all built
// from it; slots without a row are undefined opcodes.
#pragma once

#include <cstdint>
#include <string_view>

#define AL_SCRIPT_OPCODES(X)                      \
    /* control and stack */                       \
    X(0, Nop, "nop", 0, 0, false)                 \
    X(1, Push, "push", 0, 0, true)                \
    X(2, Drop, "drop", 1, 0, false)               \
    X(3, Jmp, "jmp", 0, 0, true)                  \
    X(4, Jz, "jz", 1, 0, true)                    \
    X(5, Jnz, "jnz", 1, 0, true)                  \
    X(6, Call, "call", 0, 0, true)                \
    X(7, CallName, "callname", 1, 1, false)       \
    X(8, Dup, "dup", 1, 0, false)                 \
    X(9, Swap, "swap", 2, 0, false)               \
    X(10, DupUnder, "dupunder", 2, 0, false)      \
    X(11, SwapUnder, "swapunder", 3, 0, false)    \
    X(14, Ret, "ret", 0, 0, false)                \
    X(15, End, "end", 0, 0, false)                \
    X(16, Not, "not", 1, 0, false)                \
    /* arithmetic and comparison */               \
    X(19, Mul, "mul", 2, 0, false)                \
    X(20, Div, "div", 2, 0, false)                \
    X(21, Mod, "mod", 2, 0, false)                \
    X(22, Add, "add", 2, 0, false)                \
    X(23, Sub, "sub", 2, 0, false)                \
    X(24, Lt, "lt", 2, 0, false)                  \
    X(25, Le, "le", 2, 0, false)                  \
    X(26, Gt, "gt", 2, 0, false)                  \
    X(27, Ge, "ge", 2, 0, false)                  \
    X(28, Eq, "eq", 2, 0, false)                  \
    X(29, Ne, "ne", 2, 0, false)                  \
    X(30, And, "and", 2, 0, false)                \
    X(31, Or, "or", 2, 0, false)                  \
    /* memory */                                  \
    X(32, SetFlag, "setflag", 2, 0, false)        \
    X(33, GetFlag, "getflag", 1, 0, false)        \
    X(34, SetSysFlag, "setsysflag", 2, 0, false)  \
    X(35, GetSysFlag, "getsysflag", 1, 0, false)  \
    X(36, SetVar, "setvar", 2, 0, false)          \
    X(37, IncVar, "incvar", 1, 0, false)          \
    X(38, DecVar, "decvar", 1, 0, false)          \
    X(39, GetVar, "getvar", 1, 0, false)          \
    X(40, SetStr, "setstr", 2, 2, false)          \
    X(41, SignBit, "signbit", 1, 0, false)        \
    X(42, SetR, "setr", 1, 0, false)              \
    X(43, GetR, "getr", 0, 0, false)              \
    X(48, GotoScene, "gotoscene", 1, 1, false)    \
    /* text and window */                         \
    X(64, Text, "text", 1, 1, false)              \
    X(65, NewLine, "newline", 0, 0, false)        \
    X(66, NewPage, "newpage", 0, 0, false)        \
    X(67, ShowWin, "showwin", 0, 0, false)        \
    X(68, HideWin, "hidewin", 0, 0, false)        \
    X(69, TextSpeed, "textspeed", 1, 0, false)    \
    X(70, Novel, "novel", 1, 0, false)            \
    X(71, Cursor, "cursor", 2, 0, false)          \
    X(72, Wait, "wait", 1, 0, false)              \
    X(73, Click, "click", 0, 0, false)            \
    X(74, NoSkip, "noskip", 1, 0, false)          \
    /* sound */                                   \
    X(75, Voice, "voice", 1, 0, false)            \
    X(76, VoiceVol, "voicevol", 1, 0, false)      \
    X(77, VoicePos, "voicepos", 2, 0, false)      \
    X(78, Bgm, "bgm", 2, 0, false)                \
    X(79, BgmStop, "bgmstop", 1, 0, false)        \
    X(80, BgmVol, "bgmvol", 1, 0, false)          \
    X(81, BgmOnce, "bgmonce", 2, 0, false)        \
    X(82, BgmStop2, "bgmstop2", 1, 0, false)      \
    X(83, BgmVol2, "bgmvol2", 1, 0, false)        \
    X(84, Se, "se", 1, 0, false)                  \
    X(85, SeStop, "sestop", 0, 0, false)          \
    X(86, SeVol, "sevol", 1, 0, false)            \
    X(87, SePos, "sepos", 2, 0, false)            \
    X(88, LoopSe, "loopse", 2, 0, false)          \
    X(89, LoopSeStop, "loopsestop", 1, 0, false)  \
    X(90, LoopSeVol, "loopsevol", 1, 0, false)    \
    X(91, LoopSePos, "loopsepos", 2, 0, false)    \
    /* stage */                                   \
    X(92, Bg, "bg", 1, 0, false)                  \
    X(93, BgWhite, "bgwhite", 0, 0, false)        \
    X(94, BgBlack, "bgblack", 0, 0, false)        \
    X(95, Chr, "chr", 2, 0, false)                \
    X(96, ChrOff, "chroff", 1, 0, false)          \
    X(97, Commit, "commit", 1, 0, false)          \
    X(98, BgCommit, "bgcommit", 2, 0, false)      \
    X(99, WhiteCommit, "whitecommit", 1, 0, false) \
    X(100, BlackCommit, "blackcommit", 1, 0, false) \
    X(101, ChrShow, "chrshow", 3, 0, false)       \
    X(102, ChrOffShow, "chroffshow", 2, 0, false) \
    X(103, ChrSlide, "chrslide", 0, 0, false)     \
    X(104, ChrClear, "chrclear", 0, 0, false)     \
    X(105, Effect, "effect", 1, 0, false)         \
    /* clock and displays */                      \
    X(106, CursorOn, "cursoron", 0, 0, false)     \
    X(107, CursorOff, "cursoroff", 0, 0, false)   \
    X(108, Place, "place", 1, 0, false)           \
    X(109, SetDate, "setdate", 1, 0, false)       \
    X(110, Date, "date", 0, 0, false)             \
    X(111, Month, "month", 0, 0, false)           \
    X(112, Day, "day", 0, 0, false)               \
    X(113, Weekday, "weekday", 0, 0, false)       \
    X(114, SetTime, "settime", 1, 0, false)       \
    X(115, Time, "time", 0, 0, false)             \
    X(116, Hour, "hour", 0, 0, false)             \
    X(117, Minute, "minute", 0, 0, false)         \
    /* story flow */                              \
    X(118, SetKind, "setkind", 1, 0, false)       \
    X(119, Kind, "kind", 0, 0, false)             \
    X(120, Choice, "choice", 4, 15, false)        \
    X(121, Opening, "opening", 0, 0, false)       \
    X(122, Ending, "ending", 1, 0, false)          \
    X(123, Stop, "stop", 0, 0, false)             \
    X(124, Perform, "perform", 1, 0, false)       \
    /* map */                                     \
    X(125, MapAllOff, "mapalloff", 0, 0, false)   \
    X(126, MapAllOn, "mapallon", 0, 0, false)     \
    X(127, MapDest, "mapdest", 2, 0, false)       \
    X(128, Map, "map", 0, 0, false)               \
    /* clock, rain, stage and sound, continued */ \
    X(129, AddDays, "adddays", 1, 0, false)       \
    X(130, AddMinutes, "addminutes", 1, 0, false) \
    X(131, RainVol, "rainvol", 1, 0, false)       \
    X(132, ShiftRight, "shiftright", 0, 0, false) \
    X(133, ShiftLeft, "shiftleft", 0, 0, false)   \
    X(134, DateOn, "dateon", 1, 0, false)         \
    X(135, DateOff, "dateoff", 1, 0, false)       \
    X(136, TimeOn, "timeon", 1, 0, false)         \
    X(137, TimeOff, "timeoff", 1, 0, false)       \
    X(138, BgmFade, "bgmfade", 1, 0, false)       \
    X(139, BgmFadeOut, "bgmfadeout", 0, 0, false) \
    X(140, BgmOnceFade, "bgmoncefade", 1, 0, false) \
    X(141, BgmFadeOut2, "bgmfadeout2", 0, 0, false) \
    X(142, LoopSeNoFade, "loopsenofade", 1, 0, false) \
    X(143, LoopSeFadeOut, "loopsefadeout", 0, 0, false) \
    X(144, UnlockSong, "unlocksong", 1, 0, false) \
    X(145, SetRain, "setrain", 1, 0, false)       \
    X(146, Rain, "rain", 0, 0, false)             \
    X(147, SetRainStage, "setrainstage", 1, 0, false) \
    X(148, RainStage, "rainstage", 0, 0, false)   \
    X(149, AddRain, "addrain", 1, 0, false)       \
    X(150, SubRain, "subrain", 1, 0, false)       \
    X(151, RainUp, "rainup", 1, 0, false)         \
    X(152, RainDown, "raindown", 1, 0, false)

constexpr int kOpSlots = 160;

// Every opcode by name: opNop, opPush, ... opRainDown.
enum : int {
#define AL_OP_CONSTANT(num, id, mnemonic, args, strMask, imm) op##id = num,
    AL_SCRIPT_OPCODES(AL_OP_CONSTANT)
#undef AL_OP_CONSTANT
};

struct TOpInfo {
    const char* name;   // mnemonic, null for an empty slot
    int8_t args;        // values taken from the stack
    uint8_t strMask;    // bit i: stack operand i (in push order) is a string operand
    bool imm;           // carries an i32 behind the opcode
};

// The description of opcode op, or one with a null name for an empty slot or
// a number outside the table.
const TOpInfo& OpInfo(int op);
// Opcode by mnemonic (exact, lower case), or -1.
int OpByName(std::string_view name);
// Bytes of an instruction: 6 for the opcodes that carry an i32, otherwise 2
// (also for undefined opcodes, which the engine refuses anyway).
constexpr int OpLength(int op) {
    switch (op) {
#define AL_OP_LENGTH(num, id, mnemonic, args, strMask, imm) \
    case num: return (imm) ? 6 : 2;
        AL_SCRIPT_OPCODES(AL_OP_LENGTH)
#undef AL_OP_LENGTH
    default: return 2;
    }
}
