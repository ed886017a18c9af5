// The performance's input from the window: key-downs with their ages on the
// song clock, and the game controller's buttons.
#include <gtest/gtest.h>

#include <vector>

#include "performance/play_devices.h"
#include "platform/null/null_window.h"
#include "platform/sdl/sdl_input_script.h"

namespace {

TEST(PlayInput, KeyAgeInSongClockUnits) {
    const struct {
        int64_t now, event;
        uint32_t age;
    } cases[] = {
        {4033333, 4033333, 0},
        {4033333, 4016667, 1470},  // half a tick of 1/30 s
        {2000000, 1000000, 88200},
        {1000005, 1000000, 0},     // 0.44 units
        {1000006, 1000000, 1},     // 0.53 units
        {1000000, 1000500, 0},     // stamped after the read: now
        {200000000, 0, 5292000},   // older than a minute: a minute
    };
    for (const auto& c : cases) EXPECT_EQ(KeyAge(c.now, c.event), c.age) << c.now << " " << c.event;
}

// A press scripted at tick 120.5 and read at tick 121 is half a tick old:
// exactly 1470 units, however long the machine took.
TEST(PlayInput, ReadsKeyDownsWithTheirAgesAndTheController) {
    TNullWindow win;
    ASSERT_TRUE(win.Open(TWindowOptions{}));
    int64_t tick = 120;
    win.SetInputClock([&tick] { return TScriptInjector::TickPartsToUs(tick * kScriptTickParts); });
    TInputScript script;
    std::string err;
    ASSERT_TRUE(script.Parse("120.5 keydown D\n120.5 pad attach\n120.75 paddown 6\n120.9 keyup D\n"
                             "121 keydown F\n121 paddown 18\n121 padup 18\n",
                             err))
        << err;
    TScriptInjector inj(win);
    inj.SetTickClock(true);
    TDevicePlayHost host(nullptr, &win, {});
    std::vector<TPlatformEvent> ev;
    win.PumpEvents(ev);
    EXPECT_TRUE(host.ReadInput().keyDowns.empty());

    tick = 121;
    std::vector<TScriptCommand> due;
    script.TakeDue(tick, due);
    for (const TScriptCommand& c : due) inj.Inject(c);
    win.PumpEvents(ev);
    const TFrameInput in = host.ReadInput();
    EXPECT_EQ(in.keyDowns, (std::vector<uint8_t>{0x20, 0x21}));
    EXPECT_EQ(in.keyAges, (std::vector<uint32_t>{1470, 0}));
    EXPECT_TRUE(in.controller);
    EXPECT_EQ(in.buttons, (1u << 6) | (1u << 18));  // held, and tapped since the last read

    // Discarding forgets buffered keys and taps; held buttons stay held.
    ASSERT_TRUE(win.PushKey("D", true));
    ASSERT_TRUE(win.PushControllerButton(23, true));
    ASSERT_TRUE(win.PushControllerButton(23, false));
    win.PumpEvents(ev);
    host.DiscardInput();
    const TFrameInput after = host.ReadInput();
    EXPECT_TRUE(after.keyDowns.empty());
    EXPECT_EQ(after.buttons, 1u << 6);
    win.Close();
}

}  // namespace
