// The performance's sounds on the sound device: the music stream is the
// song clock, so a song opens only on a working device.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/devices/dsound.h"
#include "performance/play_devices.h"
#include "platform/null/null_audio_out.h"
#include "tests/engine/devices/sound_fixture.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

// Each case opens the same WAV file through a TDevicePlayHost. Only an enabled device opens the
// song, and every refusal must mention "no sound device".
TEST(PlayDevices, NoSoundDeviceNoSong) {
    const altest::TTempDir tmp("al_play_devices");
    TSongData song;
    song.musicPath = (tmp.Path() / "song.wav").string();
    altest::WriteBytes(song.musicPath, soundtest::LevelWave(1000, 4410));

    int window = 0;
    // Differs from the next device only in never being enabled.
    TDSound off(&window, [] { return NewNullAudioOut(); });  // never enabled
    TDSound on(&window, [] { return NewNullAudioOut(); });
    ASSERT_TRUE(on.SetEnabled(true));
    const struct {
        const char* what;
        TDSound* device;
        bool opens;
    } cases[] = {{"no device", nullptr, false}, {"a device not enabled", &off, false}, {"a working device", &on, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TDevicePlayHost host(c.device, nullptr, {});
        std::string error;
        EXPECT_EQ(host.OpenSong(song, 100, 100, error), c.opens) << error;
        if (!c.opens) {
            EXPECT_NE(error.find("no sound device"), std::string::npos) << error;
        }
        // Opening a song, even successfully, leaves the music not playing.
        EXPECT_EQ(host.MusicPlaying(), false);
    }
}

}  // namespace
