/*
 * Open makes the memory manager and four file managers, then sets up the data, music and script
 * sources but leaves the song manager unset; Close frees the file managers first, then the memory
 * manager.
 */
#include "app/game_files.h"

#include "engine/archive/file_man.h"
#include "engine/archive/mem_man.h"

TGameFiles::TGameFiles() = default;

TGameFiles::~TGameFiles() { Close(); }

void TGameFiles::Open(const std::string& baseName, bool embedded) {
    FMemMan = std::make_unique<TMemMan>();
    for (auto& fm : FFiles) fm = std::make_unique<TFileMan>();
    FFiles[0]->InitPackOrDir(baseName);
    FFiles[1]->InitDir("BGM");
    if (embedded || !FFiles[3]->InitPack(std::string("Script.pak"))) FFiles[3]->InitDir("Script_pak");
}

void TGameFiles::Close() {
    for (auto& fm : FFiles) fm.reset();
    FMemMan.reset();
}
