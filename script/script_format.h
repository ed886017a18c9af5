// The layouts of the compiled files, shared by the engine that reads them,
// the compiler that writes them and the disassembler that lists them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

static_assert(std::endian::native == std::endian::little, "the headers are read and written as they lie in memory");

// The 52-byte header of a compiled script file "scr%04d.anx".
struct ScriptHeader {
    uint8_t ident[8];
    int32_t script;
    uint32_t stamp;
    uint8_t reserved[12];
    uint32_t codeOffset;
    uint32_t codeSize;
    uint32_t blockCount;
    uint32_t textOffset;
    uint32_t textSize;
    uint32_t textCount;
};
static_assert(sizeof(ScriptHeader) == 52);
static_assert(offsetof(ScriptHeader, script) == 8 && offsetof(ScriptHeader, stamp) == 12);
static_assert(offsetof(ScriptHeader, codeOffset) == 28 && offsetof(ScriptHeader, textCount) == 48);

// The head of a function block in the code area; the block's name (NUL, then
// padding to nameArea bytes) and its code follow.
struct FunctionBlockHeader {
    int32_t size;       // the whole block, head, name and code included
    uint16_t nameArea;
    uint8_t unused[6];
};
static_assert(sizeof(FunctionBlockHeader) == 12);
constexpr size_t kBlockHeader = sizeof(FunctionBlockHeader);

// Bytes before the name of a "Scene.tbl" record.
constexpr size_t kSceneEntryHeader = 20;

// Scene names the engine's table indexes; a table with more would leave the
// rest unreachable.
constexpr int kMaxScenes = 1024;

// The text index of a script: for entry k, the offset of its text (entry
// start + 2) within the text area of `size` bytes; an entry of size 0 leaves
// the next one at the same place. False, with the index empty, when `count`
// entries cannot be found in the area (more than size / 2, or an entry that
// starts past the end): the engine does not load such a script.
bool BuildTextIndex(const uint8_t* text, uint32_t size, uint32_t count, std::vector<uint32_t>& index);
