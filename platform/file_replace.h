// Whole-file replacement that never leaves a half-written file behind.
#pragma once

#include <string>
#include <string_view>

// Writes bytes to "<path>.tmp" beside path, flushes it to disk and renames it
// over path. On any failure the temporary file is removed, path is left as it
// was and the result is false.
bool ReplaceFileContents(const std::string& path, std::string_view bytes);
