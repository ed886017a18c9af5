// The compose table offered to the X input method while the window opens:
// what its sequences give (read by the keyboard library's own compose
// parser, which takes the same file format as the X library), and when it
// is offered at all.
#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/sdl/compose_table.h"
#include "tests/support/files.h"
#include "tests/platform/window_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using windowtest::TScopedEnv;

// What the table composes from a sequence of keysym names ("" when the
// sequence gives nothing or is still incomplete).
std::string Compose(xkb_compose_table* table, const std::vector<const char*>& keys) {
    xkb_compose_state* state = xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
    std::string out;
    for (const char* name : keys) {
        xkb_compose_state_feed(state, xkb_keysym_from_name(name, XKB_KEYSYM_NO_FLAGS));
        if (xkb_compose_state_get_status(state) == XKB_COMPOSE_COMPOSED) {
            char buf[16];
            xkb_compose_state_get_utf8(state, buf, sizeof buf);
            out = buf;
        }
    }
    xkb_compose_state_unref(state);
    return out;
}

TEST(ComposeTable, GivesTheAsciiCharactersOfDeadKeysAndNothingElse) {
    xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES);
    ASSERT_NE(ctx, nullptr);
    const char* text = TComposeTable::Text();
    xkb_compose_table* table = xkb_compose_table_new_from_buffer(
        ctx, text, std::strlen(text), "C", XKB_COMPOSE_FORMAT_TEXT_V1, XKB_COMPOSE_COMPILE_NO_FLAGS);
    ASSERT_NE(table, nullptr) << "the table does not parse";
    struct Case {
        std::vector<const char*> keys;
        const char* expect;
    };
    const Case cases[] = {
        {{"dead_acute", "space"}, "'"},
        {{"dead_grave", "space"}, "`"},
        {{"dead_circumflex", "space"}, "^"},
        {{"dead_tilde", "space"}, "~"},
        {{"dead_diaeresis", "space"}, "\""},
        {{"dead_tilde", "dead_tilde"}, "~"},
        {{"Multi_key", "slash", "slash"}, "\\"},
        {{"Multi_key", "A", "T"}, "@"},
        // Accented letters would not survive in the game's text.
        {{"dead_acute", "e"}, ""},
        {{"dead_diaeresis", "u"}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Compose(table, c.keys), c.expect) << c.keys[0] << " " << c.keys[1];
    xkb_compose_table_unref(table);
    xkb_context_unref(ctx);
}

TEST(ComposeTable, OfferedWhileAliveWhenThePlayerHasNoTableOfTheirOwn) {
    altest::TTempDir home("al_compose");
    TScopedEnv h("HOME", home.Str());
    TScopedEnv c("XDG_CONFIG_HOME", std::nullopt);
    TScopedEnv f("XCOMPOSEFILE", std::nullopt);
    {
        TComposeTable table;
        ASSERT_TRUE(table.Active());
        const char* path = std::getenv("XCOMPOSEFILE");
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(altest::ReadText(path), TComposeTable::Text());
    }
    EXPECT_EQ(std::getenv("XCOMPOSEFILE"), nullptr) << "the environment is put back";

    // Set but empty is put back as it was.
    TScopedEnv empty("XCOMPOSEFILE", std::string());
    { TComposeTable table; }
    ASSERT_NE(std::getenv("XCOMPOSEFILE"), nullptr);
    EXPECT_STREQ(std::getenv("XCOMPOSEFILE"), "");
}

TEST(ComposeTable, ThePlayersOwnTableIsLeftAlone) {
    altest::TTempDir home("al_compose");
    std::filesystem::create_directories(home / ".config");
    struct Case {
        const char* what;
        std::optional<std::string> composeFile;  // XCOMPOSEFILE
        const char* homeFile;                    // a file made under HOME
    };
    const Case cases[] = {
        {"XCOMPOSEFILE", std::string("/somewhere/Compose"), nullptr},
        {"~/.XCompose", std::nullopt, ".XCompose"},
        {"~/.config/XCompose", std::nullopt, ".config/XCompose"},
    };
    for (const Case& k : cases) {
        TScopedEnv h("HOME", home.Str());
        TScopedEnv c("XDG_CONFIG_HOME", std::nullopt);
        TScopedEnv f("XCOMPOSEFILE", k.composeFile);
        if (k.homeFile) std::ofstream(home / k.homeFile) << "include \"%L\"\n";
        {
            TComposeTable table;
            EXPECT_FALSE(table.Active()) << k.what;
            const char* now = std::getenv("XCOMPOSEFILE");
            EXPECT_EQ(now ? std::optional<std::string>(now) : std::nullopt, k.composeFile) << k.what;
        }
        if (k.homeFile) std::filesystem::remove(home / k.homeFile);
    }
}

}  // namespace
