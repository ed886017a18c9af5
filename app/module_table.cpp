#include "app/module_table.h"

#include "adventure/avg_unit.h"
#include "app/game_globals.h"
#include "app/perform_module.h"
#include "app/screen_services.h"
#include "app/startup.h"
#include "menus/album.h"
#include "menus/music_room.h"
#include "menus/name_entry.h"
#include "menus/save_menu.h"
#include "menus/song_ranking.h"
#include "menus/song_select.h"

TModuleTableData& ModuleTable() {
    static TModuleTableData table = [] {
        TModuleTableData t;
        std::get<size_t(TModule::Title)>(t) = [](const TScreenContext& c) { return std::make_unique<TTitleMenu>(c); };
        // The performance plays on the main window's own devices.
        std::get<size_t(TModule::Performance)>(t) = [](const TScreenContext& c) -> std::unique_ptr<TPerformanceScreen> {
            auto* game = dynamic_cast<TGameScreenServices*>(&c.services);
            return game ? NewPerformModule(game->Window()) : nullptr;
        };
        std::get<size_t(TModule::Save)>(t) = [](const TScreenContext& c) { return std::make_unique<TSaveMenu>(c); };
        std::get<size_t(TModule::NameEntry)>(t) = [](const TScreenContext& c) {
            return std::make_unique<TNameEntryMenu>(c);
        };
        // The songs are those of the folder "Song" in the working directory.
        std::get<size_t(TModule::SongRanking)>(t) = [](const TScreenContext& c) {
            return std::make_unique<TSongRankingMenu>(c);
        };
        std::get<size_t(TModule::MusicRoom)>(t) = [](const TScreenContext& c) {
            return std::make_unique<TMusicSelMenu>(c);
        };
        std::get<size_t(TModule::Album)>(t) = [](const TScreenContext& c) { return std::make_unique<TAlbumMenu>(c); };
        std::get<size_t(TModule::SongSelect)>(t) = [](const TScreenContext& c) {
            return std::make_unique<TSongSelectMenu>(c, "", StartupValues.MusicSongAll);
        };
        // The story runs on the game's two script state records.
        std::get<size_t(TModule::Adventure)>(t) = [](const TScreenContext& c) {
            TAvgSetup setup;
            setup.state = &GameScriptState;
            setup.sceneStart = &SceneStartState;
            return std::make_unique<TAvgUnit>(c, setup);
        };
        // Not part of the program yet (empty entries): Config, Movie,
        // Ending, NetRanking.
        return t;
    }();
    return table;
}

const char* ModuleName(TModule m) {
    static const char* const kNames[] = {"Title",      "Config",      "Save",       "Adventure", "Movie",
                                         "Ending",     "Performance", "SongSelect", "NameEntry", "SongRanking",
                                         "NetRanking", "MusicRoom",   "Album"};
    static_assert(std::size(kNames) == size_t(TModule::Count));
    const int i = int(m);
    return (i >= 0 && i < int(TModule::Count)) ? kNames[i] : "?";
}
