// The game's screens as the flow knows them: one enum entry per module and
// one table of factories, each making its module from the screen context.
// An empty entry is a screen the program does not have yet; the flow treats
// it as a screen that is not there (ModuleTable() lists which ones).
// Tests put a stand-in into an entry for the life of a TModuleOverride.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>

#include "adventure/flow_screens.h"
#include "app/perform_module.h"
#include "menus/title_menu.h"

enum class TModule : int {
    Title,
    Config,
    Save,
    Adventure,
    Movie,
    Ending,
    Performance,
    SongSelect,
    NameEntry,
    SongRanking,
    NetRanking,
    MusicRoom,
    Album,
    Count
};

// The interface each entry makes, in the order of TModule.
using TModuleInterfaces = std::tuple<TTitleMenu*, TConfigScreen*, TSaveScreen*, TAdventureScreen*, TMovieScreen*,
                                     TEndingScreen*, TPerformanceScreen*, TSongSelectScreen*, TNameEntryScreen*,
                                     TSongRankingScreen*, TNetRankingScreen*, TMusicRoomScreen*, TAlbumScreen*>;
static_assert(std::tuple_size_v<TModuleInterfaces> == size_t(TModule::Count));

template <TModule M>
using TModuleOf = std::remove_pointer_t<std::tuple_element_t<size_t(M), TModuleInterfaces>>;

template <class T>
using TModuleFactory = std::function<std::unique_ptr<T>(const TScreenContext&)>;

template <class L>
struct TModuleFactoriesOf;
template <class... T>
struct TModuleFactoriesOf<std::tuple<T*...>> {
    using type = std::tuple<TModuleFactory<T>...>;
};
using TModuleTableData = TModuleFactoriesOf<TModuleInterfaces>::type;

// The program's table (filled once, on first use) and its entries.
TModuleTableData& ModuleTable();

template <TModule M>
TModuleFactory<TModuleOf<M>>& ModuleEntry() {
    return std::get<size_t(M)>(ModuleTable());
}

// Replaces one entry while it lives and puts the program's back afterwards.
template <TModule M>
class TModuleOverride {
public:
    explicit TModuleOverride(TModuleFactory<TModuleOf<M>> f) : FSaved(ModuleEntry<M>()) {
        ModuleEntry<M>() = std::move(f);
    }
    ~TModuleOverride() { ModuleEntry<M>() = std::move(FSaved); }
    TModuleOverride(const TModuleOverride&) = delete;
    TModuleOverride& operator=(const TModuleOverride&) = delete;

private:
    TModuleFactory<TModuleOf<M>> FSaved;
};

// The name of a module for messages ("Title", "SongSelect").
const char* ModuleName(TModule m);
