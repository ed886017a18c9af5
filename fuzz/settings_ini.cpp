// Feeds arbitrary bytes to the settings reader as the text of "AL.ini": every
// group is read, written back and read again, which must give the same values.
#include "persist/settings.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TProfileFile profile;
    profile.LoadText(std::string_view(reinterpret_cast<const char*>(data), size));

    TStartupSettings s;
    TWindowSettings w;
    TUserSettings u;
    ReadStartupSettings(profile, s);
    ReadWindowSettings(profile, w);
    ReadUserSettings(profile, u);
    if (s.MusicOffsetMs < -200 || s.MusicOffsetMs > 200) __builtin_trap();

    WriteUserSettings(profile, u);
    WriteWindowSettings(profile, s.WindowMode, w);

    // Through the text form, as the file would be.
    TProfileFile again;
    again.LoadText(profile.Text());
    TStartupSettings s2;
    TWindowSettings w2;
    TUserSettings u2;
    ReadStartupSettings(again, s2);
    ReadWindowSettings(again, w2);
    ReadUserSettings(again, u2);
    if (s2.WindowMode != s.WindowMode || w2.FPSMode != w.FPSMode || w2.VolumeBGM != w.VolumeBGM ||
        w2.VolumeRear != w.VolumeRear || u2.MesBoxTrans != u.MesBoxTrans || u2.AutoSkipWait != u.AutoSkipWait ||
        u2.AvgAutoMode != u.AvgAutoMode || u2.MusicRankMode != u.MusicRankMode ||
        u2.MusicWordMode != u.MusicWordMode || u2.MusicAnime != u.MusicAnime ||
        u2.MusicTimingMode != u.MusicTimingMode)
        __builtin_trap();
    return 0;
}
