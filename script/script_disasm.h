// A readable listing of compiled script files, for tools and tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A readable listing of a compiled script file (UTF-8): header, blocks,
// instructions with offsets, operands, jump targets, and the texts.
// false (and a reason in `listing`) for a file that cannot be listed.
bool DisassembleScript(const std::vector<uint8_t>& file, std::string& listing);
