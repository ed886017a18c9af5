// Whole-file replacement that survives a crash, a full disk or a power cut:
// the new contents go to a temporary file beside the target, which is
// flushed to the disk and then renamed over the target, and the folder is
// flushed so the rename itself is on the disk. At every instant the target
// holds either its old contents or the new ones in full.
//
// Each replacement writes a temporary file of its own ("<path>.XXXXXX.tmp",
// made exclusively and locked while it is written), so two writers of one
// target, in this process or another, never write into each other's file;
// the last rename wins. Temporary files of this target that no writer holds
// (left by a process that was killed) are removed by the next replacement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The steps of one replacement, in order. A write step happens once per
// chunk of at most kDurableChunk bytes (at least once, also for no bytes).
enum TDurableStep {
    dsOpen,        // create the temporary file "<path>.XXXXXX.tmp"
    dsWrite,       // write one chunk to it
    dsSyncFile,    // flush it to the disk
    dsClose,
    dsRename,      // rename it over the target
    dsSyncFolder,  // flush the folder holding both
};
inline constexpr size_t kDurableChunk = 1 << 16;

// Writes size bytes to a new temporary file, flushes it, renames it over
// path and flushes the folder. True once the rename has happened: path then
// holds the new contents; a folder that cannot be flushed afterwards is
// logged (NxLog), not reported as a failure, since the new file is in place
// and only its survival of a power cut in the next moments is less sure.
// False on any failure before that; then the temporary file is gone and
// path is as it was.
bool DurableReplaceFile(const std::string& path, const void* data, size_t size);

// Reads a whole regular file of at most limit bytes. Anything else (a
// folder, a pipe or device, which could block or never end) counts as
// unreadable; a larger file is not read at all.
enum TReadResult { rrOk, rrMissing, rrTooLarge, rrUnreadable };
TReadResult ReadRegularFile(const std::string& path, size_t limit, std::vector<uint8_t>& bytes);

// Test seam: when set, the hook runs before every step; returning false
// makes the step fail as an I/O error would. Not for use by game code.
using TDurableFaultHook = std::function<bool(TDurableStep step)>;
void SetDurableFaultHook(TDurableFaultHook hook);
