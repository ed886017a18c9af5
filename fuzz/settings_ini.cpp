// Feeds arbitrary bytes to the settings reader as "AL.ini": every load, then a
// save of each group and a reload of what was written.
#include "persist/settings.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace {
std::string TempIni() {
    static const std::string path = "/tmp/fuzz_settings_" + std::to_string(::getpid()) + ".ini";
    return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TProfileFile profile;
    profile.LoadText(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)profile.ReadString("AL", "WindowMode", "");
    profile.WriteString("al", "VolumeBGM", "50");
    profile.WriteString("New Section", "Key", "v");
    (void)profile.Text();

    const std::string path = TempIni();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    TStartupSettings s;
    TWindowSettings w;
    TUserSettings u;
    LoadStartupSettings(path, s);
    LoadWindowSettings(path, w);
    LoadUserSettings(path, u);
    SaveUserSettings(path, u);
    SaveWindowSettings(path, s.WindowMode, w);
    TUserSettings again;
    LoadUserSettings(path, again);
    // What was written must read back unchanged.
    if (again.MesBoxTrans != u.MesBoxTrans || again.AutoSkipWait != u.AutoSkipWait ||
        again.MusicRankMode != u.MusicRankMode || again.MusicAnime != u.MusicAnime)
        __builtin_trap();
    std::remove(path.c_str());
    return 0;
}
