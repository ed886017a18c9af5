// The save files: one system save "ALSys.sav" with everything that outlives
// a play-through, and slot saves "AL%02d.sav", each one suspended story.
//
// System save:  "AL20" | u32 L | range-coded image of L bytes, where the
//               image is the system record (13424 bytes) followed by the used
//               bytes of the read-text record (its 8-byte header included).
// Slot save:    "AL20" | range-coded image of exactly 119056 bytes: the
//               current script state record, then the scene-start copy
//               (59528 bytes each).
// The coder runs once over the whole image. Integers are little-endian.
//
// Writing never destroys the previous save: the new file is written beside
// the old one, flushed and renamed over it, so a crash, a full disk or a
// power cut leaves either the old save or the new one, whole. A file that
// cannot be decoded is refused and nothing in memory changes.
//
// The state records belong to the script layer above this one, so the slot
// operations take them as plain 59528-byte blocks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct TSystemRecord;
class TReadMesTable;

inline constexpr char kSaveMagic[4] = {'A', 'L', '2', '0'};
inline constexpr int kSystemRecordBytes = 13424;
inline constexpr int kSystemImageMax = 275568;  // image buffer; L above it is refused
inline constexpr int kSystemPackedMax = 4 * kSystemImageMax;
inline constexpr int kStateRecordBytes = 59528;
inline constexpr int kSlotImageBytes = 2 * kStateRecordBytes;
inline constexpr int kSlotPackedMax = 4 * kSlotImageBytes;
// The save menu lists slots 0..kSlotCount-1; the operations take any
// non-negative number.
inline constexpr int kSlotCount = 99;

// "ALSys.sav"; "AL%02d.sav" for a slot (empty for a negative slot).
std::string SystemSaveName();
std::string SlotSaveName(int slot);

// ---- whole files in memory ----

// False when the coder cannot be set up or its output does not fit.
bool EncodeSystemSave(const TSystemRecord& record, const TReadMesTable& readMes, std::vector<uint8_t>& file);
bool EncodeSlotSave(const void* current, const void* sceneStart, std::vector<uint8_t>& file);

// Empty when the file is accepted (image then holds the decoded image);
// otherwise the reason it is refused, and image is empty.
std::string DecodeSystemSave(std::span<const uint8_t> file, std::vector<uint8_t>& image);
std::string DecodeSlotSave(std::span<const uint8_t> file, std::vector<uint8_t>& image);

// Reads and decodes a save file from a host path; reasons as above, plus
// "file not found" and "file cannot be read".
std::string ReadSystemSaveFile(const std::string& hostPath, std::vector<uint8_t>& image);
std::string ReadSlotSaveFile(const std::string& hostPath, std::vector<uint8_t>& image);

// ---- save files in a folder (a host path; empty = the current folder) ----

bool SaveSystemIn(const std::string& folder, const TSystemRecord& record, const TReadMesTable& readMes);
// True when the file was accepted and the system record replaced. The
// read-text part is taken only when the read-text record accepts it;
// otherwise that record keeps its contents.
bool LoadSystemFrom(const std::string& folder, TSystemRecord& record, TReadMesTable& readMes);
// current and sceneStart point to kStateRecordBytes each.
bool SaveSlotIn(const std::string& folder, int slot, const void* current, const void* sceneStart);
// sceneStart may be null (the save menu's listing): then only current is
// written. On failure neither destination changes.
bool LoadSlotFrom(const std::string& folder, int slot, void* current, void* sceneStart);

// ---- the game's operations: the process-wide records, the current folder ----

void SaveSystem();  // failures are silent
void LoadSystem();  // a missing or refused file leaves the records as they are
bool SaveSlot(int slot, const void* current, const void* sceneStart);
bool LoadSlot(int slot, void* current, void* sceneStart);
