// Whole-file reading and writing for test fixtures. Reading a missing file
// gives an empty result; writing makes missing parent folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace altest {

using Bytes = std::vector<uint8_t>;

Bytes ReadBytes(const std::filesystem::path& p);
std::string ReadText(const std::filesystem::path& p);
// False when the file cannot be written in full.
bool WriteBytes(const std::filesystem::path& p, const Bytes& b);
bool WriteText(const std::filesystem::path& p, const std::string& s);

}  // namespace altest
