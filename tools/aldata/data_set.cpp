/*
 * Collects the generated files into the three outputs of the data set: the members of the main
 * pack, the other named packs, and the loose files. Each function calls generators and moves their
 * results into one vector in a fixed order.
 */
#include "tools/aldata/data_set.h"

#include "adventure/effect_assets.h"

// Member order follows the order of these calls, with single pictures first, then effect assets,
// then each screen's group.
std::vector<TDataFile> MakePackMembers() {
    std::vector<TDataFile> out;
    out.push_back({"Cursor.png", MakeCursorSheet()});
    out.push_back({"Wait.bmp", MakeWaitPicture()});
    out.push_back({"Cap_Logo.png", MakeCaptureLogo()});
    out.push_back({"Cap_Copy.png", MakeCaptureCopy()});
    // Wipe masks, halo pictures and water tables of the effect manager.
    for (TEffectAsset& a : MakeEffectAssets()) out.push_back({a.Name, std::move(a.Bytes)});
    out.push_back({"DemoBack.png", MakeDemoBack()});
    // The names carry no zero padding: n = 3 gives "DemoBtn3.png".
    for (int n = 0; n < kDemoButtons; ++n) out.push_back({"DemoBtn" + std::to_string(n) + ".png", MakeDemoButton(n)});
    for (TDataFile& f : MakeTitlePictures()) out.push_back(std::move(f));
    for (TDataFile& f : MakePerformancePictures()) out.push_back(std::move(f));
    for (TDataFile& f : MakeStoryStagePictures()) out.push_back(std::move(f));
    for (TDataFile& f : MakeMapPictures()) out.push_back(std::move(f));
    for (TDataFile& f : MakeRankingPictures()) out.push_back(std::move(f));
    for (TDataFile& f : MakeSaveMenuPictures()) out.push_back(std::move(f));
    for (TDataFile& f : MakeExtrasPictures()) out.push_back(std::move(f));
    for (TDataFile& f : MakeSongSelectPictures()) out.push_back(std::move(f));
    for (TDataFile& f : MakeWindowPictures()) out.push_back(std::move(f));
    for (TDataFile& f : MakeConfigPictures()) out.push_back(std::move(f));
    for (TDataFile& f : MakeNetRankPictures()) out.push_back(std::move(f));
    for (TDataFile& f : MakeEndingPictures()) out.push_back(std::move(f));
    for (TDataFile& f : MakeSystemSounds()) out.push_back(std::move(f));
    return out;
}

// The four fixed packs come first, and the voice packs are appended after them in the order
// MakeVoicePacks returns them.
std::vector<TDataPack> MakeOtherPacks() {
    std::vector<TDataPack> out = {{"Script.pak", MakeScriptPackMembers()},
                                  {"EvSE.pak", MakeEffectPackMembers()},
                                  {"EvBG.pak", MakeStoryBackgrounds()},
                                  {"EvCG.pak", MakeStoryCharacters()}};
    for (TDataPack& p : MakeVoicePacks()) out.push_back(std::move(p));
    return out;
}

// The loose files are the music tracks alone.
std::vector<TDataFile> MakeLooseFiles() { return MakeMusicTracks(); }
