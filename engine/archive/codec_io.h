// Callbacks through which the codecs move bytes. read(buffer, n) must deliver
// exactly n bytes and write(buffer, n) must accept exactly n bytes; each
// returns false otherwise. progress(percent) may be empty.
#pragma once

#include <cstdint>
#include <functional>

using NxReadFn = std::function<bool(uint8_t* buffer, int n)>;
using NxWriteFn = std::function<bool(const uint8_t* buffer, int n)>;
using NxProgressFn = std::function<void(int percent)>;
