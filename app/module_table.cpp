/*
 * Builds the factory table once, in a function-local static whose initialization is thread-safe,
 * and returns that same table on each call. An entry changed through ModuleEntry is therefore seen
 * by every later lookup. Each factory takes the screen context and makes a new module. The
 * performance and network-ranking factories reach the game window by casting the context's
 * services to TGameScreenServices.
 */
#include "app/module_table.h"

#include "adventure/avg_unit.h"
#include "app/game_globals.h"
#include "app/perform_module.h"
#include "app/screen_services.h"
#include "app/startup.h"
#include "menus/album.h"
#include "menus/config_menu.h"
#include "menus/ending_unit.h"
#include "menus/movie_unit.h"
#include "menus/music_room.h"
#include "menus/name_entry.h"
#include "menus/save_menu.h"
#include "menus/song_ranking.h"
#include "menus/song_select.h"
#include "app/game_form.h"
#include "menus/net_rank_menu.h"
#include "netrank/ranking_settings.h"

TModuleTableData& ModuleTable() {
    // std::get with size_t(TModule::X) picks the tuple slot whose factory type returns that
    // module's interface, so a factory of the wrong type does not compile.
    static TModuleTableData table = [] {
        TModuleTableData t;
        std::get<size_t(TModule::Title)>(t) = [](const TScreenContext& c) { return std::make_unique<TTitleMenu>(c); };
        // The performance plays on the main window's own devices.
        std::get<size_t(TModule::Performance)>(t) = [](const TScreenContext& c) -> std::unique_ptr<TPerformanceScreen> {
            // When the services are not the game's, this returns null instead of a module.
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
            // StartupValues.MusicSongAll is read each time the screen is made, not when the table
            // is built.
            return std::make_unique<TSongSelectMenu>(c, "", StartupValues.MusicSongAll);
        };
        // The menu edits the program's user-settings record and the
        // judgement values kept with the start-up settings.
        std::get<size_t(TModule::Config)>(t) = [](const TScreenContext& c) {
            return std::make_unique<TConfigMenu>(c, UserSettings, StartupValues);
        };
        // The ranking server of the settings file, read at each opening.
        std::get<size_t(TModule::NetRanking)>(t) = [](const TScreenContext& c) {
            auto* game = dynamic_cast<TGameScreenServices*>(&c.services);
            TRankingSettings settings;
            // Uses the window's settings path when the services are the game's and that path is
            // set; otherwise it uses SettingsFilePath().
            LoadRankingSettings(
                game && !game->Window().IniPath().empty() ? game->Window().IniPath() : SettingsFilePath(), settings);
            return std::make_unique<TInternetRankMenu>(c, NewServerLink(MakeRankingServer(settings)));
        };
        std::get<size_t(TModule::Ending)>(t) = [](const TScreenContext& c) { return std::make_unique<TEndingUnit>(c); };
        // The movie is a loose file of the game folder ("ALOP.mpg").
        std::get<size_t(TModule::Movie)>(t) = [](const TScreenContext& c) { return std::make_unique<TMovieUnit>(c); };
        // The story runs on the game's two script state records.
        std::get<size_t(TModule::Adventure)>(t) = [](const TScreenContext& c) {
            TAvgSetup setup;
            // Pointers to the globals are handed over, so the story works on GameScriptState and
            // SceneStartState themselves.
            setup.state = &GameScriptState;
            setup.sceneStart = &SceneStartState;
            return std::make_unique<TAvgUnit>(c, setup);
        };
        return t;
    }();
    return table;
}

// Indexed by the enum's value, so the names must follow TModule's order. The static_assert checks
// only the count, not the order. Values outside 0 to Count-1, TModule::Count among them, give "?".
const char* ModuleName(TModule m) {
    static const char* const kNames[] = {"Title",      "Config",      "Save",       "Adventure", "Movie",
                                         "Ending",     "Performance", "SongSelect", "NameEntry", "SongRanking",
                                         "NetRanking", "MusicRoom",   "Album"};
    static_assert(std::size(kNames) == size_t(TModule::Count));
    const int i = int(m);
    return (i >= 0 && i < int(TModule::Count)) ? kNames[i] : "?";
}
