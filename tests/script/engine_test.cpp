/*
 * Tests the script engine end to end through ScriptFixture. Each test compiles source text into
 * in-memory files, starts or runs a scene, then inspects the resulting ScriptState, the system
 * record and the calls logged by the recording host. Tests that loop over cases reset the game
 * state, drop the engine and replace the file set before every case, so variables and resident
 * scripts do not carry over. Other tests damage compiled bytes with Poke32, or drop the engine in
 * the middle of a scene, to check loading, resuming and continuing. In these tests Run returns
 * false while the script has yielded or is waiting for a delivered result, and true once it has
 * finished.
 */
#include <climits>

#include "tests/script/script_fixture.h"

namespace {

using EngineTest = ScriptFixture;

// ---- arithmetic and stack ----

TEST_F(EngineTest, ArithmeticEdgeCases) {
    // The expectations pin down these rules: division truncates toward zero; a zero divisor gives
    // -1 for a non-negative dividend and 0 for a negative one; % by zero gives 0; INT32_MIN / -1
    // stays INT32_MIN; + and * wrap at 32 bits; comparisons and logic give 0 or 1.
    struct Case {
        const char* expr;
        int32_t want;
    } const cases[] = {
        {"7 / -2", -3},
        {"7 % -2", 1},
        {"-7 / 2", -3},
        {"-7 % 2", -1},
        {"7 / 0", -1},
        {"0 / 0", -1},
        {"-7 / 0", 0},
        {"7 % 0", 0},
        {"-2147483648 / -1", INT32_MIN},
        {"-2147483648 % -1", 0},
        {"2147483647 + 1", INT32_MIN},
        {"-2147483648 - 1", INT32_MAX},
        {"65536 * 65536", 0},
        {"3 < 4", 1},
        {"4 <= 4", 1},
        {"4 > 4", 0},
        {"4 >= 5", 0},
        {"2 == 2", 1},
        {"2 != 2", 0},
        {"5 && -1", 1},
        {"5 && 0", 0},
        {"0 || 0", 0},
        {"0 || 9", 1},
        {"!0", 1},
        {"!-3", 0},
        {"signbit(-5)", INT32_MIN},
        {"signbit(5)", 0},
    };
    // Each expression goes into its own variable v0, v1 and so on in case order, so the value for
    // case i lands in vars[i]. The 27 cases stay below the 64 variables v0..v63.
    std::string src = "script 1\nscene t\n";
    int i = 0;
    for (const auto& c : cases) src += "set v" + std::to_string(i++) + " = " + c.expr + "\n";
    src += "end\n";
    Compile({src});
    RunScene("t");
    i = 0;
    for (const auto& c : cases) EXPECT_EQ(St().vars[i++], c.want) << c.expr;
}

TEST_F(EngineTest, StackShuffles) {
    Compile({R"(script 1
scene t
    push 1
    push 2
    dupunder
    push 7
    push 8
    push 9
    swapunder
    push 3
    push 4
    swap
    push 5
    dup
    end
)"});
    RunScene("t");
    // stack[0] is the bottom. dupunder turned 1 2 into 1 1 2 by copying the value under the top.
    // swapunder turned 7 8 9 into 8 7 9 by exchanging the two values under the top. swap and dup
    // act on the top.
    const std::vector<int32_t> want = {1, 1, 2, 8, 7, 9, 4, 3, 5, 5};
    ASSERT_EQ(St().stackPointer, int(want.size()));
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(St().stack[i], want[i]) << i;
}

TEST_F(EngineTest, MemoryOpsIgnoreOutOfRangeIndices) {
    Compile({R"(script 1
scene t
    set f511 = 5
    set f512 = 1
    set v63 = 9
    set v64 = 1
    incvar 63
    decvar 0
    set v1 = f511 + f512 + v64
    set sf63 = 1
    set v2 = sf63 + sf64
    set s15 = "abc"
    set s16 = "x"
    set r = 44
    set v3 = r
    end
)"});
    RunScene("t");
    EXPECT_TRUE(St().Flag(511));
    EXPECT_EQ(St().vars[63], 10);
    EXPECT_EQ(St().vars[0], -1);
    // v1 is 1 because f511 reads as 1, while f512 and v64 lie past the last flag 511 and the last
    // variable 63 and read 0. In the same way, sf64 adds nothing to sf63.
    EXPECT_EQ(St().vars[1], 1);
    EXPECT_EQ(St().vars[2], 1);
    EXPECT_TRUE(system_->StoryFlag(63));
    EXPECT_EQ(St().Str(15), "abc");
    EXPECT_EQ(St().vars[3], 44);
}

// ---- calls ----

TEST_F(EngineTest, CallsAcrossScriptsAndReturnValues) {
    Compile({R"(script 1
scene t
    push 11
    callname "SCR0002::two"      # capital prefix, two values left: top one returns
    set v0 = _
    set v1 = _                   # the argument is still there
    push 3
    callname "scr0002xyz::none"  # extra characters after the digits are ignored
    set v2 = _
    drop
    push 1
    call local
    set v3 = _
    set v4 = r
    end
local:
    set r = 99
    push 5
    push 6
    ret
)",
             R"(script 2
block two
    set v10 = r
    push 1
    push 2
    ret
endblock
block none
    drop
    ret
endblock
)"});
    RunScene("t");
    // As these values show, a return leaves the caller's stack at the height it had at the call,
    // then adds one value: the callee's top value, or 0 when it left none. So 11 survives under 2,
    // and the 3 popped inside "none" is back for the later drop.
    EXPECT_EQ(St().vars[0], 2);
    EXPECT_EQ(St().vars[1], 11);
    EXPECT_EQ(St().vars[2], 0);   // callee left nothing (it even popped): 0
    EXPECT_EQ(St().vars[3], 6);
    EXPECT_EQ(St().vars[4], 0);   // the caller's frame register is restored
    EXPECT_EQ(St().stackPointer, 1);  // the "1" pushed before the call
    EXPECT_EQ(St().script, 1);
    // After returning from script 2, the caller's script 1 is loaded again.
    EXPECT_EQ(Engine().ResidentScript(), 1);
}

TEST_F(EngineTest, UnresolvableCallsAndOuterReturnEndTheScript) {
    struct Case {
        const char* call;
        int wantVar0;
    } const cases[] = {
        {"callname \"scr02::x\"", 0},       // fewer than four digits
        {"callname \"scr00a2::x\"", 0},     // a non-digit among the four
        {"callname \"abc0002::x\"", 0},
        {"callname \"scr0009::x\"", 0},     // no such script
        {"callname \"scr0002::Two\"", 0},   // block names are case-sensitive
        {"callname \"missing\"", 0},
        {"callname \"::here\"", 1},         // "::" alone means this script
        {"ret", 0},                         // return from the outermost level
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        state_->ResetNewGame();
        engine_.reset();
        files_ = TScriptMemFiles();
        // Script 1 holds block here before scene t, and script 2 holds block two. The cases
        // therefore differ only in how the target name is spelled or whether it exists.
        Compile({std::string("script 1\nblock here\nset v0 = 1\nret\nendblock\nscene t\n") + c.call +
                     "\nset v1 = 1\nend\n",
                 "script 2\nblock two\nret\nendblock\n"});
        RunScene("t");
        EXPECT_EQ(St().vars[0], c.wantVar0);
        EXPECT_EQ(St().vars[1], c.wantVar0);  // only a resolved call goes on
        EXPECT_EQ(St().endFlag, 1);
    }
}

// ---- text ----

TEST_F(EngineTest, Expansion) {
    Compile({"script 1\nscene t\nend\n"});
    Engine();
    // These values are written after the engine exists, and Expand reads them from the state
    // directly: %r reads the frame register, %vN a variable and %sN a string.
    St().frameReg = -12;
    St().vars[3] = 405;
    St().SetStr(2, "A\\nB");
    struct Case {
        std::string in, want;
    } const cases[] = {
        {"%r", "\x81\x7c\x82\x50\x82\x51"},           // full-width -12
        {"x%v3y", "x\x82\x53\x82\x4f\x82\x54y"},     // 405
        {"%v99", "\x82\x4f"},                        // outside 0..63 reads 0
        {"%s2!", "A\\nB!"},
        {"%s16", ""},
        {"%vq", "q"},                                // "%v" without digits is removed
        {"ab%v", "abv"},                              // at the end only "%" goes
        {"a%", "a"},
        {"d%%e", "d%e"},                             // the character after "%" stays, "%" too
        {"%%v3", "%v3"},
        {"a b\tc\r\nd", "abcd"},
        {"\x83\x5c%v0", "\x83\x5c\x82\x4f"},        // a double-byte character is copied whole
    };
    // Spaces, tabs and line breaks in the input are dropped, while the literal backslash-n stored
    // in s2 passes through unchanged.
    for (const auto& c : cases) EXPECT_EQ(Engine().Expand(c.in), c.want) << c.in;
}

TEST_F(EngineTest, TextStepsMarksAndClock) {
    Compile({R"(script 1
scene t date 1101 time 1000
    textspeed 100
    text "【名】"
    text "あい\pうえお\n"
    end
)"});
    ASSERT_TRUE(Engine().StartScene("t"));
    std::vector<std::string> seen;
    // Run is called until it reports the end, capped at 20 calls, so a script that never ends
    // fails the test instead of hanging it.
    for (int i = 0; i < 20 && !Engine().Run(); ++i) {
    }
    // window shown first, then each piece in its own Run; marks produce no output of their own
    std::vector<std::string> want = {"ShowWindow", "TypeText 0 \x81\x79\x96\xbc\x81\x7a",
                                     "TypeText 300 \x82\xa0\x82\xa2", "Clear", "TypeText 300 \x82\xa4\x82\xa6\x82\xa8",
                                     "NewLine"};
    EXPECT_EQ(host_.calls, want);
    // 300 ms per character for 2 + 3 characters; the speaker line costs nothing
    EXPECT_EQ(St().msec, 1500);
    EXPECT_EQ(St().PageLine(0), "\x82\xa4\x82\xa6\x82\xa8");
    EXPECT_EQ(St().lineIndex, 1);
}

TEST_F(EngineTest, LongTextIsCutWithoutSplittingACharacter) {
    std::string body;
    for (int i = 0; i < 150; ++i) body += "\xe3\x81\x82";  // 150 x "あ": 300 bytes in Shift-JIS
    Compile({"script 1\nscene t\ntext \"" + body + "\"\nend\n"});
    ASSERT_TRUE(Engine().StartScene("t"));
    Engine().Run();  // shows the window and yields with the text pending
    EXPECT_EQ(strnlen(St().pending, 256), 254u);  // byte 255 would be a lead byte
}

TEST_F(EngineTest, ReadMarksUseTheScriptShowingTheText) {
    Compile({"script 1\nscene t\ntext \"a\"\ncallname \"scr0002::f\"\nend\n",
             "script 2\nblock f\ntext \"b\"\nret\nendblock\n"});
    RunScene("t");
    // Read marks are keyed as script number * 65536 + text index within that script. Text 1 of
    // script 2 is marked under script 2 even though scene t in script 1 called it, and script 1
    // has no text 2 to mark.
    EXPECT_TRUE(readMes_->IsRead(1u * 65536 + 1));
    EXPECT_TRUE(readMes_->IsRead(2u * 65536 + 1));
    EXPECT_FALSE(readMes_->IsRead(1u * 65536 + 2));
    // shown again: the already-read flag is set when the text is output
    host_.calls.clear();
    // Starting the same scene again and running once outputs text 1, which is already marked.
    ASSERT_TRUE(Engine().StartScene("t"));
    Engine().Run();
    EXPECT_EQ(St().textRead, 1);
}

// ---- stage, rain, waits ----

TEST_F(EngineTest, AutomaticSlotShifting) {
    struct Case {
        const char* ops;
        int l, c, r, slide;
    } const cases[] = {
        {"chr 5, 1\nchr 7, 0", 7, -1, 5, 2},           // join on the left: centre moves right
        {"chr 5, 1\nchr 7, 2", 5, -1, 7, 1},           // join on the right: centre moves left
        {"chr 5, 0\nchr 6, 2\nchroff 0", -1, 6, -1, 1},
        {"chr 5, 0\nchr 6, 2\nchroff 2", -1, 5, -1, 2},
        {"chr 5, 1\nchr 7, 0\nchr 8, 1", 7, 8, 5, 0},  // plain put resets the slide kind
        {"chr 5, 1\nchr 7, 0\nchroff 0\nchroff 2", -1, 5, -1, 0},  // 2 then back to 0
    };
    // Slots are 0 left, 1 centre and 2 right, with -1 for empty. In these cases slideKind is 2
    // after the centre moved right, 1 after it moved left, and 0 after a plain put.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ops);
        state_->ResetNewGame();
        engine_.reset();
        files_ = TScriptMemFiles();
        Compile({std::string("script 1\nscene t\n") + c.ops + "\nend\n"});
        RunScene("t");
        EXPECT_EQ(St().slideKind, c.slide);
        EXPECT_EQ(St().chrRequested[0], c.l);
        EXPECT_EQ(St().chrRequested[1], c.c);
        EXPECT_EQ(St().chrRequested[2], c.r);
    }
}

TEST_F(EngineTest, CommitShowsTheRequestAndMarksEventPictures) {
    Compile({R"(script 1
scene t
    chr 4, 1
    bgcommit 503, 7
    chrshow 9, 2, 5
    shiftright
    end
)"});
    // Committed results go to bgShown and chrShown, apart from the requested slots in
    // chrRequested.
    RunScene("t");
    EXPECT_EQ(St().bgShown, 503);
    EXPECT_TRUE(system_->PictureFlag(3));
    // chrshow into the right moved the centre left: 4, -, 9; shifting right
    // lets 9 leave and moves 4 to the centre
    EXPECT_EQ(St().chrShown[0], -1);
    EXPECT_EQ(St().chrShown[1], 4);
    EXPECT_EQ(St().chrShown[2], -1);
    EXPECT_EQ(St().slideKind, 0);
    EXPECT_EQ(host_.calls[0], "Commit 7");
    EXPECT_EQ(host_.calls[1], "Characters 0");
}

TEST_F(EngineTest, RainLevelRules) {
    struct Case {
        int start;
        const char* op;
        int want;
    } const cases[] = {
        {120, "rainup 0", 150},   {120, "rainup 100", 220}, {120, "rainup 10", 150},
        {210, "rainup 0", 255},   {120, "rainup -1", 120},  {120, "raindown 0", 99},
        {120, "raindown 100", 20}, {30, "raindown 5", 0},   {255, "raindown 0", 199},
        {120, "raindown -3", 120}, {100, "addrain 200", 255}, {100, "subrain 200", 0},
        {100, "setrain -4", 0},   {100, "setrainstage 3", 150}, {100, "setrainstage 4", 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        state_->ResetNewGame();
        engine_.reset();
        files_ = TScriptMemFiles();
        Compile({"script 1\nscene t\nsetrain " + std::to_string(c.start) + "\n" + c.op +
                 "\nset v0 = rain()\nset v1 = rainstage()\nend\n"});
        RunScene("t");
        EXPECT_EQ(St().rainLevel, c.want);
        EXPECT_EQ(St().vars[0], c.want);
        // rainstage() is the level divided by 50, capped at 4: 220 gives 4, 99 gives 1 and 255
        // gives 4. The cases also show that rainup and raindown move at least to the next stage
        // boundary. For example, rainup 10 from 120 gives 150, not 130, and raindown 5 from 30
        // gives 0, not 25.
        EXPECT_EQ(St().vars[1], std::min(c.want / 50, 4));
    }
}

TEST_F(EngineTest, RainSoundFollowsSceneKindAndBackground) {
    Compile({R"(script 1
scene t
    setkind 2
    setrain 160
    bgcommit 1203, 0
    set v0 = 0
    bgcommit 999, 0
    setrain 60
    setkind 0
    commit 0
    end
)"});
    RunScene("t");
    std::vector<std::string> rain;
    // Only host calls that begin with "Rain" are kept, so commits and other output in between do
    // not affect the comparison.
    for (const auto& c : host_.calls)
        if (c.rfind("Rain", 0) == 0) rain.push_back(c);
    // nothing while black with no rain sound; background thousands digit 1:
    // stage 3 + 5; black keeps the +5 (stage 1 -> 6); kind 0 -> none
    EXPECT_EQ(rain, (std::vector<std::string>{"Rain 8", "Rain 6", "Rain -1"}));
    EXPECT_EQ(St().rainSound, -1);
}

TEST_F(EngineTest, WaitsTakeDeliveredResults) {
    Compile({R"(script 1
scene t
    choice "a%v9", "b", "", ""
    set v0 = _
    mapdest 3, 1
    map
    set v1 = _
    perform 205
    set v2 = _
    end
)"});
    ASSERT_TRUE(Engine().StartScene("t"));
    // v9 is set after StartScene and before the first Run, so the choice text "a%v9" is expanded
    // with v9 = 1 when the choice opens.
    St().vars[9] = 1;
    EXPECT_FALSE(Engine().Run());
    EXPECT_EQ(St().waitFlag, 1);
    EXPECT_EQ(St().runMode, 2);
    EXPECT_EQ(St().Choice(0), "a\x82\x50");
    EXPECT_EQ(St().Choice(2), "");
    // while waiting nothing runs
    const int32_t pc = St().pc;
    EXPECT_FALSE(Engine().Run());
    EXPECT_EQ(St().pc, pc);
    // Each delivered value becomes the _ operand of the next statement, and the next Run goes on
    // to the following wait.
    Engine().DeliverResult(3);
    EXPECT_FALSE(Engine().Run());
    EXPECT_EQ(St().runMode, 3);
    EXPECT_TRUE(St().MapDest(3));
    Engine().DeliverResult(12);
    EXPECT_FALSE(Engine().Run());
    EXPECT_EQ(St().runMode, 4);
    EXPECT_EQ(St().handOut, 205);
    Engine().DeliverResult(-1);
    Engine().DeliverResult(99);  // not waiting any more: ignored
    EXPECT_TRUE(Engine().Run());
    EXPECT_EQ(St().vars[0], 3);
    EXPECT_EQ(St().vars[1], 12);
    EXPECT_EQ(St().vars[2], -1);
    // A stack pointer of 0 shows that each delivered value was pushed once and consumed by its
    // set.
    EXPECT_EQ(St().stackPointer, 0);
}

TEST_F(EngineTest, ClockOpcodes) {
    Compile({R"(script 1
scene t date 1230 time 2300 limit 105 1200
    addminutes 90
    set v0 = date()
    set v1 = time()
    adddays 10
    set v2 = date() * 10000 + time()
    wait 1500
    set v3 = weekday()
    end
)"});
    RunScene("t");
    EXPECT_EQ(St().vars[0], 1231);
    EXPECT_EQ(St().vars[1], 30);
    // Ten days after 12-31 would pass the scene limit of 01-05 12:00, so the clock stops at the
    // limit: date 105 and time 1200.
    EXPECT_EQ(St().vars[2], 105 * 10000 + 1200);
    EXPECT_EQ(St().vars[3], ScriptState::Weekday(1, 5));
    EXPECT_EQ(host_.calls.back(), "Wait 45");
}

TEST_F(EngineTest, WaitMovesTheClockEitherWay) {
    struct Case {
        int ms;
        int wantTime, wantMsec;
        const char* wantWait;
    } const cases[] = {
        {1500, 1000, 1500, "Wait 45"},
        {-90000, 958, 30000, "Wait 1"},  // back a minute and a half; the wait is still one frame
        {0, 1000, 0, "Wait 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        state_->ResetNewGame();
        engine_.reset();
        host_.calls.clear();
        files_ = TScriptMemFiles();
        Compile({"script 1\nscene t date 1101 time 1000\nwait " + std::to_string(c.ms) + "\nend\n"});
        RunScene("t");
        // Time() holds hours and minutes as HHMM, while msec holds milliseconds within the minute.
        // Going back 90000 ms from 10:00 gives 09:58 with 30000 ms.
        EXPECT_EQ(St().Time(), c.wantTime);
        EXPECT_EQ(St().msec, c.wantMsec);
        EXPECT_EQ(host_.calls, std::vector<std::string>{c.wantWait});
    }
}

TEST_F(EngineTest, SceneStartAppliesDatesAndLimits) {
    Compile({"script 1\nscene a date 1224 time 1815 limit 1225 900\nend\nscene b\nend\n"});
    RunScene("a");
    EXPECT_EQ(St().Date(), 1224);
    EXPECT_EQ(St().Time(), 1815);
    EXPECT_EQ(St().limitMonth, 12);
    RunScene("b");  // no date: the clock stays; no limit: cleared
    EXPECT_EQ(St().Date(), 1224);
    EXPECT_FALSE(St().HasLimit());
    EXPECT_EQ(St().SceneName(), "b");
    EXPECT_EQ(start_->SceneName(), "a");  // the start copy was taken before b began
}

TEST_F(EngineTest, SceneJumpStartsTheOtherScene) {
    Compile({"script 1\nscene a\nset v0 = 1\ngotoscene \"b\"\nset v0 = 2\nend\n",
             "script 2\nscene b\nset v1 = v0 + 10\nend\n"});
    RunScene("a");
    // The jump leaves scene a at once, so v0 keeps 1 and the set to 2 never runs. Scene b in
    // script 2 sees v0 = 1 and stores 11.
    EXPECT_EQ(St().vars[1], 11);
    EXPECT_EQ(St().vars[0], 1);
    EXPECT_EQ(St().script, 2);
    EXPECT_NE(std::find(host_.calls.begin(), host_.calls.end(), "Rebuild"), host_.calls.end());
    state_->ResetNewGame();
    Compile({"script 3\nscene c\ngotoscene \"nowhere\"\nset v0 = 5\nend\n"});
    engine_.reset();
    RunScene("c");
    // An unknown scene name ends the script at the jump, so the following set v0 = 5 never runs.
    EXPECT_EQ(St().vars[0], 0);
}

// ---- fatal errors ----

TEST_F(EngineTest, FatalErrors) {
    struct Case {
        const char* body;
        const char* cause;
    } const cases[] = {
        {"drop", "stack underflow"},
        {"over:\npush 1\njmp over", "stack overflow"},
        {"deep:\ncall deep", "call stack overflow"},
        {"op 12", "undefined opcode 12"},
        {"op 47", "undefined opcode 47"},
        {"op 153", "undefined opcode 153"},
        {"op 200", "undefined opcode 200"},
        {"push 99\ntext", "above the text count"},
        {"set s0 = \"" "0123456789012345678901234567890123456789012345678901234567890123456789"
         "0123456789012345678901234567890123456789012345678901234567\"", "128 bytes"},
        {"op 1", "operand read past the end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        state_->ResetNewGame();
        engine_.reset();
        files_ = TScriptMemFiles();
        Compile({std::string("script 1\nscene t\n") + c.body + "\n"});
        // FatalCause runs the scene and returns the fatal message, empty when there is none. The
        // bodies have no end, so each must fail before running off the end. The s0 literal is 70 +
        // 58 = 128 bytes.
        EXPECT_NE(FatalCause("t").find(c.cause), std::string::npos) << FatalCause("t");
    }
}

TEST_F(EngineTest, TruncatedOpcodeAndTextlessScriptsAreFatal) {
    Compile({"script 1\nscene t\nnop\nnop\n"});
    auto bytes = compiled_["scr0001.anx"];
    Poke32(bytes, 32, Peek32(bytes, 32) - 1);  // code area ends inside the second opcode
    files_.Add("scr0001.anx", bytes);
    EXPECT_NE(FatalCause("t").find("opcode read past the end"), std::string::npos);

    state_->ResetNewGame();
    engine_.reset();
    Compile({"script 1\nscene t\npush 1\ntext\n"});
    // push 1 then text asks for text 1 in a script that has no texts, so the count is 0.
    EXPECT_EQ(FatalCause("t"), "string operand 1 above the text count 0");
}

TEST_F(EngineTest, RunningOffTheEndStopsQuietly) {
    // There is no end statement: running past the last instruction sets endFlag without a fatal
    // cause, and the statement before it still took effect.
    Compile({"script 1\nscene t\nset v0 = 1\n"});
    EXPECT_EQ(FatalCause("t"), "");
    EXPECT_EQ(St().endFlag, 1);
    EXPECT_EQ(St().vars[0], 1);
}

// ---- files, scene table, saves ----

TEST_F(EngineTest, SceneTableFailures) {
    Compile({"script 1\nscene t\nend\n"});
    const auto good = compiled_["Scene.tbl"];
    // Swaps in the given Scene.tbl, or removes it, and builds a fresh engine over the fixture's
    // state. Loading must throw EGameErr and leave the table unloaded, so that StartScene fails as
    // well.
    auto expectFail = [&](std::vector<uint8_t> bytes, bool present = true) {
        files_.Remove("Scene.tbl");
        if (present) files_.Add("Scene.tbl", bytes);
        engine_.reset();
        TScriptEngine e(*state_, *start_, files_, host_, readMes_.get(), system_.get());
        EXPECT_THROW(e.LoadSceneTable(), EGameErr);
        EXPECT_FALSE(e.SceneTableLoaded());
        EXPECT_FALSE(e.StartScene("t"));
    };
    expectFail({}, false);
    expectFail({1, 0, 0});
    auto shortData = good;
    shortData.pop_back();
    expectFail(shortData);
    auto huge = good;
    // Offset 0 holds the total record bytes after the 8-byte header, as the table built in
    // SceneNameOf64BytesIsFatal shows. A value far beyond the file must be refused.
    Poke32(huge, 0, 0xFFFFFFF0u);
    expectFail(huge);
    auto zeroRecord = good;
    zeroRecord[8] = zeroRecord[9] = 0;  // a record of size 0 would never move on
    expectFail(zeroRecord);
    auto moreEntries = good;
    // Offset 4 is the entry count, and 100000 entries cannot fit in the one record present.
    Poke32(moreEntries, 4, 100000);
    expectFail(moreEntries);
}

TEST_F(EngineTest, DamagedScriptFilesDoNotLoad) {
    Compile({"script 1\nscene t\ntext \"a\"\nend\n"});
    const auto good = compiled_["scr0001.anx"];
    struct Case {
        size_t field;
        uint32_t value;
    } const cases[] = {{28, 0xFFFFFF00u}, {32, 0x7FFFFFFFu}, {40, 0xFFFFFFF0u}, {44, 0x10000u}, {48, 0x40000000u}};
    // Each case overwrites one header word with a value out of range for this file. LoadScript
    // must fail and leave no script resident, which also makes StartScene fail.
    for (const auto& c : cases) {
        auto bad = good;
        Poke32(bad, c.field, c.value);
        files_.Add("scr0001.anx", bad);
        engine_.reset();
        EXPECT_FALSE(Engine().LoadScript(1)) << c.field;
        EXPECT_EQ(Engine().ResidentScript(), -1);
        EXPECT_FALSE(Engine().StartScene("t"));
    }
    // A file cut to 40 bytes ends inside the header, so the load fails and ReadHeaderStamp returns
    // -1.
    files_.Add("scr0001.anx", std::vector<uint8_t>(good.begin(), good.begin() + 40));
    engine_.reset();
    EXPECT_FALSE(Engine().LoadScript(1));
    EXPECT_EQ(Engine().ReadHeaderStamp(1), -1);
}

TEST_F(EngineTest, HeaderStampChecksTheScriptNumber) {
    Compile({"script 1\nscene t\nend\n"});
    const auto bytes = compiled_["scr0001.anx"];
    EXPECT_EQ(Engine().ReadHeaderStamp(1), int64_t(Peek32(bytes, 12)));
    // The stamp is the word at offset 12. It is returned only when the script number stored at
    // offset 8 matches the number asked for, so a copy under another name or a missing file gives
    // -1.
    files_.Add("scr0007.anx", bytes);  // carries number 1
    EXPECT_EQ(Engine().ReadHeaderStamp(7), -1);
    EXPECT_EQ(Engine().ReadHeaderStamp(8), -1);
}

TEST_F(EngineTest, ResumeSavedReplaysTheSceneAfterARecompile) {
    Compile({"script 1\nscene t\nset v0 = 1\nclick\nset v1 = 2\nclick\nend\n"});
    // v5 is set before the scene starts, so it is part of the start copy and survives a restart.
    St().vars[5] = 77;
    ASSERT_TRUE(Engine().StartScene("t"));
    Engine().Run();
    Engine().Run();  // after the first click: v0 set
    ASSERT_EQ(St().vars[0], 1);
    const int32_t pcAtSave = St().pc;

    // unchanged files: the saved state goes on where it was
    ASSERT_TRUE(Engine().ResumeSaved());
    EXPECT_EQ(St().pc, pcAtSave);

    // recompiled: the scene starts again from the state it began with
    engine_.reset();
    Compile({"script 1\nscene t\nset v0 = 1\nclick\nset v1 = 3\nclick\nend\n"});
    // The changed source carries a new stamp, so ResumeSaved falls back to the state copied at
    // scene start: v0 is 0 again, v5 is still 77 and the stamp is the new file's. RunOn then runs
    // the new code, which sets v1 to 3.
    ASSERT_TRUE(Engine().ResumeSaved());
    EXPECT_EQ(St().vars[0], 0);
    EXPECT_EQ(St().vars[5], 77);
    EXPECT_EQ(St().stamp, Peek32(compiled_["scr0001.anx"], 12));
    RunOn();
    EXPECT_EQ(St().vars[1], 3);
}

TEST_F(EngineTest, ResumeSavedChecksEveryCallFrame) {
    Compile({"script 1\nscene t\ncallname \"scr0002::f\"\nend\n", "script 2\nblock f\nclick\nret\nendblock\n"});
    ASSERT_TRUE(Engine().StartScene("t"));
    Engine().Run();
    ASSERT_EQ(St().script, 2);
    ASSERT_EQ(St().callDepth, 1);
    engine_.reset();
    Compile({"script 1\nscene t\nnop\ncallname \"scr0002::f\"\nend\n"});  // the caller changed
    // The saved outer frame belongs to script 1, whose stamp changed, so the scene restarts at pc
    // 0 in script 1 with no call frames.
    ASSERT_TRUE(Engine().ResumeSaved());
    EXPECT_EQ(St().callDepth, 0);
    EXPECT_EQ(St().script, 1);
    EXPECT_EQ(St().pc, 0);
}

TEST_F(EngineTest, ResidentScriptIsNotReloaded) {
    Compile({"script 1\nscene t\nend\n"});
    ASSERT_TRUE(Engine().LoadScript(1));
    // Script 1 is already resident, so removing its file does not stop LoadScript(1) from
    // succeeding. A failed load of script 2 leaves nothing resident.
    files_.Remove("scr0001.anx");
    EXPECT_TRUE(Engine().LoadScript(1));
    EXPECT_FALSE(Engine().LoadScript(2));
    EXPECT_EQ(Engine().ResidentScript(), -1);
}

}  // namespace

namespace {

using EngineFlowTest = ScriptFixture;

TEST_F(EngineFlowTest, ContinueSceneAfterAnotherModule) {
    Compile({"script 1\nscene t\nperform 305\nset v0 = _\nunlocksong 5\nunlocksong 21\nend\n"});
    ASSERT_TRUE(Engine().StartScene("t"));
    EXPECT_FALSE(Engine().Run());
    // perform leaves the script module: the host is told "Leave 1", and Run yields while the
    // result is pending.
    EXPECT_EQ(host_.calls.back(), "Leave 1");
    // the game flow ran the performance; a new engine over the same state goes on
    engine_.reset();
    // A fresh engine picks up the waiting state left in St(), so the delivered 2 becomes v0.
    ASSERT_TRUE(Engine().ContinueScene());
    Engine().DeliverResult(2);
    EXPECT_TRUE(Engine().Run());
    EXPECT_EQ(St().vars[0], 2);
    EXPECT_TRUE(system_->FreePlayUnlocked(5));
    EXPECT_FALSE(system_->FreePlayUnlocked(21));
    EXPECT_FALSE(Engine().ContinueScene());  // the script has ended
    EXPECT_FALSE(Engine().ResumeSaved());    // and a save of it does not resume either
    EXPECT_EQ(St().endFlag, 1);
}

TEST(SystemRecordTest, InitialRecordAndFlags) {
    auto r = std::make_unique<TSystemRecord>();
    r->Reset();
    EXPECT_EQ(r->Bytes()[13401], 1);  // free-play song 1
    EXPECT_TRUE(r->FreePlayUnlocked(1));
    EXPECT_FALSE(r->FreePlayUnlocked(2));
    EXPECT_EQ(std::string(r->ranking[2][255].name, 4), "    ");
    r->SetStoryFlag(63, true);
    // Story flag 63 is the top bit of byte 7, and flag 64 is past the last flag, so setting it
    // stores nothing.
    EXPECT_EQ(r->Bytes()[7], 0x80);
    r->SetStoryFlag(64, true);
    EXPECT_FALSE(r->StoryFlag(64));
    r->SetPictureFlag(127);
    EXPECT_EQ(r->Bytes()[23], 0x80);
    r->SetFreePlayUnlocked(20, true);
    // A free-play song n is one byte at offset 13400 + n: song 1 is at 13401 and song 20 at 13420.
    EXPECT_EQ(r->Bytes()[13420], 1);
}

}  // namespace

namespace {

using EngineSceneNameTest = ScriptFixture;

TEST_F(EngineSceneNameTest, SceneNameOf64BytesIsFatal) {
    Compile({"script 1\nscene t\nend\n"});
    const std::string longName(64, 'n');
    std::vector<uint8_t> tbl(8, 0);
    // A record is a 20-byte header followed by the name and 4 more zero bytes. rec[0] holds the
    // record size and rec[4] the script number, while the table header holds the total record
    // bytes and the entry count.
    const size_t size = 20 + longName.size() + 4;
    std::vector<uint8_t> rec(size, 0);
    rec[0] = uint8_t(size);
    rec[4] = 1;  // script 1, start 0, no dates
    std::copy(longName.begin(), longName.end(), rec.begin() + 20);
    tbl.insert(tbl.end(), rec.begin(), rec.end());
    Poke32(tbl, 0, uint32_t(rec.size()));
    Poke32(tbl, 4, 1);
    files_.Add("Scene.tbl", tbl);
    EXPECT_THROW(Engine().StartScene(longName), EGameErr);
}

}  // namespace

namespace {

using EngineSoundTest = ScriptFixture;

TEST_F(EngineSoundTest, RememberedAudioAndPositions) {
    struct Case {
        const char* ops;
        int music, loop;
    } const cases[] = {
        {"bgm 4, 0", 4, -1},
        {"bgm -3, 1", -1, -1},
        {"bgm 4, 0\nbgmonce 6, 0", -1, -1},   // a track played once is not remembered
        {"bgmfade 7", 7, -1},
        {"bgmfade 7\nbgmfadeout", -1, -1},
        {"bgm 2, 0\nbgmstop2 1", -1, -1},
        {"loopsepos 3, -4\nloopse 9, 1", -1, 9},
        {"loopsenofade 5\nloopsestop 0", -1, -1},
        {"loopse 5, 0\nloopsefadeout", -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ops);
        state_->ResetNewGame();
        engine_.reset();
        files_ = TScriptMemFiles();
        Compile({std::string("script 1\nscene t\n") + c.ops + "\nend\n"});
        RunScene("t");
        // -1 means nothing is remembered, as after a negative track, a track played once, a stop
        // or a fade-out.
        EXPECT_EQ(St().musicTrack, c.music);
        EXPECT_EQ(St().loopSe, c.loop);
    }
    // positions: the pending looping-sound position moves to "in use"; voice
    // and effect positions are used once; scales outside 0..100 are ignored
    state_->ResetNewGame();
    engine_.reset();
    host_.calls.clear();
    Compile({"script 1\nscene u\nloopsepos 3, -4\nloopse 9, 1\nvoicepos 1, 2\nvoice 100\nvoice 101\n"
             "sepos 5, 6\nse 7\nbgmvol 101\nsevol 40\nend\n"});
    RunScene("u");
    EXPECT_EQ(St().loopSePos[0], 3);
    EXPECT_EQ(St().loopSePos[1], -4);
    EXPECT_EQ(St().loopSePending[0], 0);
    EXPECT_EQ(St().musicScale, 100);
    EXPECT_EQ(St().seScale, 40);
    // The first voice uses position 1, 2, and the second gets 0 0 because a voice position is used
    // once. bgmvol 101 is out of range and leaves musicScale at 100.
    const std::vector<std::string> want = {"LoopSe 9 1 3 -4", "Voice 100 1 2", "Voice 101 0 0", "Se 7 5 6"};
    EXPECT_EQ(host_.calls, want);
}

TEST_F(EngineSoundTest, SkippingSuppressesVoicesEffectsAndTransitions) {
    Compile({"script 1\nscene t\nvoicepos 1, 2\nvoice 3\nse 4\neffect 1\nbgcommit 10, 6\nwait 5000\nend\n"});
    host_.skipping = true;
    RunScene("t");
    // While skipping, the commit goes out with transition 0 instead of 6, and the 5000 ms wait
    // shrinks to one frame. voice, se and effect produce no call at all.
    const std::vector<std::string> want = {"Commit 0", "Wait 1"};
    EXPECT_EQ(host_.calls, want);
    EXPECT_EQ(St().voicePos[0], 1);  // not used while skipping
}

TEST_F(EngineSoundTest, WindowAndDisplayRequests) {
    Compile({R"(script 1
scene t
    showwin
    showwin
    novel 1
    novel 1
    hidewin
    dateoff 1
    dateoff 1
    timeon 0
    cursoroff
    place 12
    chrclear
    end
)"});
    RunScene("t");
    EXPECT_EQ(St().novelMode, 1);
    EXPECT_EQ(St().windowShown, 0);
    EXPECT_EQ(St().dateWanted, 0);
    EXPECT_EQ(St().timeWanted, 1);
    EXPECT_EQ(St().cursorWanted, 0);
    EXPECT_EQ(St().place, 12);
    // A repeated request for a state already in effect makes no second host call. dateoff, timeon,
    // cursoroff and place only set state fields.
    const std::vector<std::string> want = {"ShowWindow", "SwapNovel 1", "HideWindow", "Characters 0"};
    EXPECT_EQ(host_.calls, want);
}

}  // namespace

namespace {

using EngineHostTest = ScriptFixture;

TEST_F(EngineHostTest, StageEffectYieldsOnlyWhenShown) {
    Compile({"script 1\nscene t\neffect 4\nset v0 = 1\nend\n"});
    ASSERT_TRUE(Engine().StartScene("t"));
    EXPECT_FALSE(Engine().Run());  // waits while the effect runs
    EXPECT_EQ(host_.calls, std::vector<std::string>{"Effect 4"});
    EXPECT_TRUE(Engine().Run());

    host_.calls.clear();
    host_.skipping = true;
    ASSERT_TRUE(Engine().StartScene("t"));
    EXPECT_TRUE(Engine().Run());  // skipping: nothing at all, not even a yield
    EXPECT_TRUE(host_.calls.empty());
}

// A presentation whose wait finds the game thread asked to stop.
class TQuittingHost : public TScriptRecorder {
public:
    // Throwing from WaitFrames stands in for a stop request. The engine must let EGameEnd reach
    // the caller of Run unchanged.
    void WaitFrames(int) override { throw EGameEnd(); }
};

TEST_F(EngineHostTest, QuitUnwindsThroughTheEngineUnchanged) {
    Compile({"script 1\nscene t\nwait 100\nend\n"});
    TQuittingHost host;
    TScriptEngine engine(*state_, *start_, files_, host, readMes_.get(), system_.get());
    // This engine is built by hand with its own host, so the scene table is loaded here before
    // StartScene.
    engine.LoadSceneTable();
    ASSERT_TRUE(engine.StartScene("t"));
    EXPECT_THROW(engine.Run(), EGameEnd);
}

TEST_F(EngineHostTest, DisassemblyListsEveryTextTheEngineIndexes) {
    Compile({"script 1\nscene t\ntext \"a\"\ntext \"b\"\ntext \"c\"\nend\n"});
    auto bytes = compiled_["scr0001.anx"];
    const size_t texts = Peek32(bytes, 40);
    bytes[texts + 4] = bytes[texts + 5] = 0;  // the second entry has size 0: the third reads the same text
    files_.Add("scr0001.anx", bytes);
    ASSERT_TRUE(Engine().LoadScript(1));
    ASSERT_EQ(Engine().TextCount(), 3);
    std::string listing;
    ASSERT_TRUE(DisassembleScript(bytes, listing));
    // Every text the engine indexes, including the one reached through the zero-sized entry, must
    // appear in the listing as two spaces, its number, two spaces and the quoted text.
    for (int k = 1; k <= 3; ++k)
        EXPECT_NE(listing.find("  " + std::to_string(k) + "  \"" + Engine().Text(k) + "\"\n"), std::string::npos)
            << k << "\n" << listing;

    Poke32(bytes, 48, 0xFFFFFFF0u);  // more texts than the area can hold: refused, and listed as such
    files_.Add("scr0001.anx", bytes);
    engine_.reset();
    EXPECT_FALSE(Engine().LoadScript(1));
    ASSERT_TRUE(DisassembleScript(bytes, listing));
    EXPECT_NE(listing.find("the game refuses this script"), std::string::npos) << listing;
    // A refused script gets a note in its listing and no texts section.
    EXPECT_EQ(listing.find("\ntexts:"), std::string::npos) << listing;
}

}  // namespace
