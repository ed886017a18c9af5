#include "platform/sjis_text.h"

#include <gtest/gtest.h>

namespace {

struct RoundTrip {
    const char* what;
    std::string sjis;
    std::string utf8;
};

// The game's own messages and the character classes its text uses.
const RoundTrip kRoundTrips[] = {
    {"ascii", "Song\\Track01.bgm ~", "Song\\Track01.bgm ~"},
    // "CD版のデータでは実行できません。"
    {"message",
     "CD\x94\xc5\x82\xcc\x83\x66\x81\x5b\x83\x5e\x82\xc5\x82\xcd\x8e\xc0\x8d\x73\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1"
     "\x81\x42",
     "CD版のデータでは実行できません。"},
    // "ｱｲｳｴｵﾞﾟ｡": half-width katakana are single bytes
    {"half-width katakana", "\xb1\xb2\xb3\xb4\xb5\xde\xdf\xa1", "ｱｲｳｴｵﾞﾟ｡"},
    // "ＡＢＣ１２３①": full-width forms and an NEC special character
    {"full-width forms", "\x82\x60\x82\x61\x82\x62\x82\x50\x82\x51\x82\x52\x87\x40", "ＡＢＣ１２３①"},
    // "ＭＳ ゴシック": the face name the forms ask for
    {"face name", "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e", "ＭＳ ゴシック"},
    {"empty", "", ""},
};

TEST(SjisText, RoundTripsThroughUtf8AndUtf32) {
    for (const auto& c : kRoundTrips) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(NxSjisToUtf8(c.sjis), c.utf8);
        EXPECT_EQ(NxUtf8ToSjis(c.utf8), c.sjis);
        EXPECT_EQ(NxUtf32ToSjis(NxSjisToUtf32(c.sjis)), c.sjis);
        EXPECT_EQ(NxSjisToUtf32(c.sjis), NxUtf8ToUtf32(c.utf8));
    }
}

TEST(SjisText, HalfWidthKatakanaAreOneCodePointPerByte) {
    EXPECT_EQ(NxSjisToUtf32("\xb1\xdf"), std::u32string(U"\uFF71\uFF9F"));
}

TEST(SjisText, BadBytesBecomeOneReplacementPerCharacter) {
    struct Case {
        const char* what;
        std::string in;
        std::u32string out;
    };
    const Case cases[] = {
        {"undefined single byte", "a\x80z", U"a\uFFFDz"},
        {"0xFF", "\xff", U"\uFFFD"},
        {"lead byte at the end", "a\x82", U"a\uFFFD"},
        {"lead byte before a space", "\x82 b", U"\uFFFD b"},
        {"unassigned double-byte code", "\x85\x40!", U"\uFFFD!"},
        {"good text after a bad byte", "\xa0\x82\xa0", U"\uFFFD\u3042"},
        {"embedded zero", std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(NxSjisToUtf32(c.in), c.out);
    }
}

TEST(SjisText, UnmappableAndMalformedUnicodeBecomesQuestionMark) {
    EXPECT_EQ(NxUtf8ToSjis("e\xC3\xA9z"), "e?z");                       // é has no Shift-JIS form
    EXPECT_EQ(NxUtf32ToSjis(U"\U0001F600\u3042"), "?\x82\xa0");          // emoji, then あ
    EXPECT_EQ(NxUtf32ToSjis(std::u32string(1, char32_t(0xD800))), "?");  // lone surrogate
    EXPECT_EQ(NxUtf8ToSjis("\xE3\x81"), "?");                            // truncated sequence
}

TEST(SjisText, Utf8DecodingIsStrict) {
    struct Case {
        const char* what;
        std::string in;
        bool valid;
    };
    const Case cases[] = {
        {"ascii", "abc", true},
        {"three bytes", "\xE3\x81\x82", true},
        {"literal U+FFFD", "\xEF\xBF\xBD", true},
        {"overlong", "\xC0\x80", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"truncated", "\xE3\x81", false},
        {"Shift-JIS bytes", "\x82\x6c\x82\x72", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(NxIsValidUtf8(c.in), c.valid);
        if (!c.valid) {
            EXPECT_NE(NxUtf8ToUtf32(c.in).find(U'\uFFFD'), std::u32string::npos);
        }
    }
}

}  // namespace

TEST(SjisText, ExactConversionsReportAnyReplacement) {
    struct Case {
        const char* in;
        bool ok;
    };
    // Shift-JIS to UTF-8: a lone lead byte or an unmapped pair is a loss.
    for (const Case& c : {Case{"abc", true}, Case{"\x83\x65\x83\x58\x83\x67", true}, Case{"\xb1\xb2", true},
                          Case{"a\x83", false}, Case{"\x85\x40", false}}) {
        std::string out;
        EXPECT_EQ(NxSjisToUtf8Exact(c.in, out), c.ok) << c.in;
        EXPECT_EQ(out, NxSjisToUtf8(c.in));
    }
    // UTF-8 to Shift-JIS: invalid UTF-8 or a character without a Shift-JIS
    // form is a loss, even though a literal "?" is not.
    for (const Case& c : {Case{"a?b", true}, Case{"\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88", true},
                          Case{"\xf0\x9f\x98\x80", false}, Case{"\xc0\xaf", false}}) {
        std::string out;
        EXPECT_EQ(NxUtf8ToSjisExact(c.in, out), c.ok) << c.in;
        EXPECT_EQ(out, NxUtf8ToSjis(c.in));
    }
}
