// Scripted input: parsing (accepted forms, every refusal with its line) and
// injection through the headless window's event queue.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "platform/input_map.h"
#include "platform/sdl/sdl_input_script.h"
#include "platform/null/null_window.h"

namespace {

// The text mixes a CRLF line, a blank line, a comment, leading spaces and trailing spaces. Twelve
// commands come from fourteen lines and are sorted stably by tick.
TEST(InputScript, ParsesEveryCommandAndOrdersByTick) {
    const char* text =
        "# a session\r\n"
        "5 click 100 200\n"
        "\n"
        "  0 move -3 4\n"
        "5 rclick 1 2\n"
        "7 down middle 10 11\n"
        "7 up left 12 13\n"
        "2 wheel -3\n"
        "9 key LeftShift  \n"
        "9 keydown Return\n"
        "9 keyup A\n"
        "10 char  two words \n"
        "11 capture Shot01.PNG\n"
        "12 quit\n";
    TInputScript s;
    std::string err;
    ASSERT_TRUE(s.Parse(text, err)) << err;
    const auto& c = s.Commands();
    ASSERT_EQ(c.size(), 12u);
    EXPECT_EQ(c[0].kind, sckMove);
    EXPECT_EQ(c[0].x, -3);
    // Line numbers count every physical line, comments and blanks included: "0 move" is the
    // fourth.
    EXPECT_EQ(c[0].line, 4);
    EXPECT_EQ(c[1].kind, sckWheel);
    EXPECT_EQ(c[1].notches, -3);
    EXPECT_EQ(c[2].kind, sckClick);  // same tick keeps file order
    EXPECT_EQ(c[3].kind, sckRClick);
    EXPECT_EQ(c[4].button, mbMiddle);
    EXPECT_EQ(c[5].kind, sckUp);
    EXPECT_EQ(c[6].text, "LeftShift");
    EXPECT_EQ(c[7].kind, sckKeyDown);
    EXPECT_EQ(c[9].text, " two words ");
    EXPECT_EQ(c[10].text, "Shot01.PNG");
    EXPECT_EQ(c[11].kind, sckQuit);

    std::vector<TScriptCommand> due;
    // TakeDue removes every command with a tick up to the one given: ticks 0 and 2 here, then
    // none, then the other ten.
    EXPECT_EQ(s.TakeDue(4, due), 2u);
    EXPECT_EQ(s.TakeDue(4, due), 0u);
    EXPECT_EQ(s.TakeDue(100, due), 10u);
    EXPECT_TRUE(s.Finished());
}

// A fractional tick is fed on the next whole tick, and its exact time is kept in millionths of a
// tick. For example, 2.000001 is fed at tick 3 with at = 2000001.
TEST(InputScript, FractionalTicksAndControllerLines) {
    TInputScript s;
    std::string err;
    ASSERT_TRUE(s.Parse("3 paddown 6\n2.5 keydown D\n2.000001 pad attach\n3 padup 6\n4 pad detach\n2 keyup D\n",
                        err))
        << err;
    const auto& c = s.Commands();
    ASSERT_EQ(c.size(), 6u);
    // In order of their exact time; fed with the next whole tick.
    const struct {
        TScriptCommandKind kind;
        int64_t tick, at;
    } expect[] = {{sckKeyUp, 2, 2000000},   {sckPadAttach, 3, 2000001}, {sckKeyDown, 3, 2500000},
                  {sckPadDown, 3, 3000000}, {sckPadUp, 3, 3000000},     {sckPadDetach, 4, 4000000}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(c[i].kind, expect[i].kind) << i;
        EXPECT_EQ(c[i].tick, expect[i].tick) << i;
        EXPECT_EQ(c[i].at, expect[i].at) << i;
    }
    // Controller lines keep their button in number.
    EXPECT_EQ(c[3].number, 6);
}

TEST(InputScript, RefusesBadLinesNamingThem) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"x move 1 2", "line 1: bad tick"},
        {"-1 move 1 2", "line 1: bad tick"},
        {"1 move 1", "line 1: expected X Y"},
        {"1 move 1 2 3", "line 1: unexpected text after the command"},
        {"1 move 99999999 2", "line 1: expected X Y"},
        {"\n1 down up 1 2", "line 2: expected left, right or middle"},
        {"1 wheel 0", "line 1: expected a non-zero number of notches"},
        {"1 wheel 5000", "line 1: expected a non-zero number of notches"},
        {"1 key", "line 1: unknown key name"},
        {"1 key NoSuchKey", "line 1: unknown key name"},
        {"1 char", "line 1: expected UTF-8 text"},
        {"1 char \xE3\x81", "line 1: expected UTF-8 text"},
        {"1 capture ../x.png", "line 1: capture needs a plain file name ending in .png"},
        {"1 capture /tmp/x.png", "line 1: capture needs a plain file name ending in .png"},
        {"1 capture a\\b.png", "line 1: capture needs a plain file name ending in .png"},
        {"1 capture .hidden.png", "line 1: capture needs a plain file name ending in .png"},
        {"1 capture shot.bmp", "line 1: capture needs a plain file name ending in .png"},
        {"1 quit now", "line 1: unexpected text after the command"},
        {"1 jump", "line 1: unknown command"},
        {"99999999999999999999 quit", "line 1: bad tick"},
        {"7. quit", "line 1: bad tick"},
        {"7.1234567 quit", "line 1: bad tick"},
        {"+7.5 quit", "line 1: bad tick"},
        {"7.5x quit", "line 1: bad tick"},
        {"1 pad", "line 1: expected pad attach or pad detach"},
        {"1 pad plug", "line 1: expected pad attach or pad detach"},
        {"1 pad attach now", "line 1: unexpected text after the command"},
        {"1 paddown", "line 1: expected a controller button number 0..31"},
        {"1 paddown 32", "line 1: expected a controller button number 0..31"},
        {"1 padup -1", "line 1: expected a controller button number 0..31"},
    };
    for (const Case& c : cases) {
        TInputScript s;
        std::string err;
        EXPECT_FALSE(s.Parse(std::string("0 quit\n") + c.text, err)) << c.text;
        // One good line first, so the reported line is shifted by one.
        std::string expect = c.error;
        size_t sp = expect.find(' ');
        int line = std::stoi(expect.substr(sp + 1));
        expect = "line " + std::to_string(line + 1) + expect.substr(expect.find(':'));
        EXPECT_EQ(err, expect) << c.text;
        // A refused script keeps no commands, not even the good line before the bad one.
        EXPECT_TRUE(s.Commands().empty());
    }
    TInputScript s;
    std::string err;
    // "1 char " plus kMaxLine letters is longer than the limit.
    EXPECT_FALSE(s.Parse("1 char " + std::string(TInputScript::kMaxLine, 'a'), err));
    EXPECT_EQ(err, "line 1: line too long");
    EXPECT_FALSE(s.Load("/nonexistent/script.txt", err));
}

TEST(InputScript, InjectedCommandsArriveAsWindowInput) {
    TNullWindow win;
    TWindowOptions o;
    o.headless = true;
    ASSERT_TRUE(win.Open(o)) << win.LastError();
    std::vector<TPlatformEvent> ev;
    // Drains whatever events Open queued, so ev holds only what the script injects.
    win.PumpEvents(ev);
    ev.clear();

    std::string path = std::string(AL_BINARY_DIR) + "/display_script_test.txt";
    {
        std::ofstream f(path);
        f << "0 click 10 20\n0 down right 10 20\n0 up right 30 40\n1 wheel 2\n1 key Space\n1 char ok\n"
             "2 capture a.png\n3 quit\n";
    }
    TInputScript s;
    std::string err;
    ASSERT_TRUE(s.Load(path, err)) << err;
    TScriptInjector inj(win);
    std::vector<TScriptCommand> due;
    // Tick 3 takes all eight lines of the file.
    s.TakeDue(3, due);
    // Every command is injected into the window except capture, for which Inject returns false.
    for (const auto& c : due) EXPECT_EQ(inj.Inject(c), c.kind != sckCapture) << c.line;
    win.PumpEvents(ev);
    std::vector<TInputKind> kinds;
    for (const auto& e : ev) kinds.push_back(e.kind);
    const std::vector<TInputKind> expect = {
        ikMouseMove, ikMouseDown, ikMouseUp,  // click (moved there first)
        ikMouseDown,                            // right down at the same place: no move
        ikMouseMove, ikMouseUp,                // right up elsewhere
        ikMouseWheel, ikKeyDown, ikKeyUp, ikChar, ikChar, ikClose};
    EXPECT_EQ(kinds, expect);
    ASSERT_EQ(ev.size(), expect.size());
    EXPECT_EQ(ev[2].button, mbLeft);
    EXPECT_EQ(ev[3].button, mbRight);
    EXPECT_EQ(ev[5].x, 30);
    EXPECT_EQ(ev[5].y, 40);
    // Two notches give a delta of 240, 120 per notch.
    EXPECT_EQ(ev[6].wheelDelta, 240);
    EXPECT_EQ(ev[7].key, vkSpace);
    // "char ok" becomes one ikChar event per character.
    EXPECT_EQ(ev[9].ch, U'o');
    EXPECT_EQ(ev[10].ch, U'k');
    win.Close();
    std::remove(path.c_str());
}

}  // namespace
