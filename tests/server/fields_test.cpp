// Request fields, the values they carry and the catalogue file: the parsers
// every outside byte of the ranking server goes through first.
#include "server/catalogue_csv.h"
#include "server/form_fields.h"
#include "server/password.h"
#include "server/rank_rules.h"

#include <gtest/gtest.h>

// Every body is parsed into the one reused TFormFields. The first body checks decoding, and the
// table checks which error each malformed body gives.
TEST(FormFields, DecodesTheGamesEscapesAndRefusesMalformedBodies) {
    TFormFields f;
    ASSERT_EQ(ParseFormFields("usrid=a%3Db%25c%26d%2Be&passwd=x+y&mid=AL01\r\n", f), TFormError::feNone);
    // %3D, %25, %26 and %2B decode to "=", "%", "&" and "+", so a value can carry the very bytes
    // that split the body.
    EXPECT_EQ(*f.Find("usrid"), "a=b%c&d+e");
    EXPECT_EQ(*f.Find("passwd"), "x+y");   // "+" is literal: the game escapes a real one
    EXPECT_EQ(*f.Find("mid"), "AL01");     // a trailing line end is not part of the value
    // A field absent from the body gives a null pointer from Find, not an empty string.
    EXPECT_EQ(f.Find("level"), nullptr);

    // Empty bodies, empty values and an empty pair between "&&" parse cleanly. A decoded line feed
    // is refused as a control byte, and a body of seventeen fields gets feTooManyFields.
    struct Case {
        const char* body;
        TFormError want;
    } cases[] = {
        {"", TFormError::feNone},
        {"a=&b=1", TFormError::feNone},
        {"a=1&&b=2", TFormError::feNone},
        {"a=1&b", TFormError::feMissingEquals},
        {"a=%4", TFormError::feBadEscape},
        {"a=%zz", TFormError::feBadEscape},
        {"a=%", TFormError::feBadEscape},
        {"a=1&a=2", TFormError::feDuplicate},
        {"a=x%0Ay", TFormError::feControlByte},
        {"a=1&b=2&c=3&d=4&e=5&f=6&g=7&h=8&i=9&j=10&k=11&l=12&m=13&n=14&o=15&p=16&q=17", TFormError::feTooManyFields},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseFormFields(c.body, f), c.want) << c.body;
        // After any error f.values must be empty, so no fields from this body or the previous case
        // survive a failed parse.
        if (c.want != TFormError::feNone) {
            EXPECT_TRUE(f.values.empty()) << c.body;
        }
    }
}

TEST(RankRules, CheckValueWrapsAndNumbersAreStrict) {
    // With score 0 the check value is the seed itself, which shows kDefaultCheckSeed is
    // 0x12345678.
    EXPECT_EQ(ScoreCheckValue(kDefaultCheckSeed, 0), 0x12345678u);
    EXPECT_EQ(ScoreCheckValue(kDefaultCheckSeed, 999'999'999), 0x12345678u - 999'999'999u);   // wraps below zero
    // The check value is seed minus score modulo 2^32, so 5 minus 6 wraps to 0xFFFFFFFF.
    EXPECT_EQ(ScoreCheckValue(5, 6), 0xFFFFFFFFu);

    EXPECT_EQ(ParseScore("0"), 0);
    EXPECT_EQ(ParseScore("999999999"), 999'999'999);
    // A sign, a space, a hex prefix, trailing text or 1000000000 each fail; plain digits from 0 to
    // 999999999 pass.
    for (const char* bad : {"", "-1", "+5", "1000000000", "12a", " 1", "0x10"}) EXPECT_FALSE(ParseScore(bad)) << bad;

    EXPECT_EQ(ParseCheckValue("DEADbeef"), 0xDEADBEEFu);
    // Exactly eight hex digits of either case are taken; seven, nine, a non-hex letter or a sign
    // fail.
    for (const char* bad : {"", "1234567", "123456789", "1234567G", "-2345678"})
        EXPECT_FALSE(ParseCheckValue(bad)) << bad;

    // Levels are lowercase words mapped to normal 0, hard 1 and easy 2; another case or a digit is
    // refused.
    EXPECT_EQ(LevelFromWord("normal"), 0);
    EXPECT_EQ(LevelFromWord("hard"), 1);
    EXPECT_EQ(LevelFromWord("easy"), 2);
    EXPECT_FALSE(LevelFromWord("Normal"));
    EXPECT_FALSE(LevelFromWord("3"));
}

// Punctuation such as "=%&+!~" and up to 64 bytes pass. Empty, 65 bytes, space, comma, double
// quote, backslash, "[" and non-ASCII bytes fail.
TEST(RankRules, IdentifiersTitlesAndNames) {
    EXPECT_TRUE(IsValidCredential("player=1%&+!~"));
    EXPECT_TRUE(IsValidCredential(std::string(64, 'a')));
    for (std::string bad : {std::string(), std::string(65, 'a'), std::string("a b"), std::string("a,b"),
                            std::string("a\"b"), std::string("a\\b"), std::string("a[b"), std::string("\xE3\x81\x82")})
        EXPECT_FALSE(IsValidCredential(bad)) << bad;

    // Ids are four characters whose first two are uppercase letters; the last two may be letters
    // or digits, as AL01 and ABCD show.
    EXPECT_TRUE(IsValidSongId("AL01"));
    EXPECT_TRUE(IsValidSongId("ABCD"));
    for (const char* bad : {"AL1", "AL001", "al01", "AL-1", "1234", "A101"}) EXPECT_FALSE(IsValidSongId(bad)) << bad;

    // Titles may hold commas and Japanese text. Empty, a line break or invalid UTF-8 is refused.
    EXPECT_TRUE(IsValidTitle("はじめの歌, part 1"));
    for (std::string bad : {std::string(), std::string("a\nb"), std::string("\xFF"), std::string("\xF0\x9F\x8E\xB5")})
        EXPECT_FALSE(IsValidTitle(bad)) << bad;   // the last: an emoji Shift-JIS cannot hold
    // A comma would split the "name,score" line of a ranking answer.
    EXPECT_FALSE(IsValidDisplayName("a,b"));
}

TEST(RankRules, AnswerBodiesEndWithTheTrailer) {
    EXPECT_EQ(OkBody({}), "OK:0\r\n");
    // Each line ends in CR LF, and the trailer counts the lines before it.
    EXPECT_EQ(OkBody({"AL01,x", "AL02,y"}), "AL01,x\r\nAL02,y\r\nOK:2\r\n");
    EXPECT_EQ(ErrorBody(2), "ERROR:2\r\n");
}

TEST(CatalogueCsv, ReadsSongsAndNamesTheBadLine) {
    std::vector<TSongRecord> songs;
    std::string error;
    // The text opens with a UTF-8 byte order mark, mixes CR LF and LF, skips a "#" line and a
    // blank line, and ends without a line end. A title keeps later commas, and a quoted title
    // loses the space before it and its doubled quotes.
    ASSERT_TRUE(ParseCatalogueCsv("\xEF\xBB\xBF# catalogue\r\nAL01,First, with comma\r\n\nAL02, \"Say \"\"hi\"\"\"\n"
                                  "AL03,はじめ",
                                  songs, error))
        << error;
    ASSERT_EQ(songs.size(), 3u);
    EXPECT_EQ(songs[0].title, "First, with comma");
    EXPECT_EQ(songs[1].title, "Say \"hi\"");
    EXPECT_EQ(songs[2].title, "はじめ");

    // Each bad text must name its failing line: no comma, lowercase id, empty title, unclosed
    // quote, text after a closing quote, repeated id, invalid UTF-8.
    struct Case {
        const char* text;
        const char* line;
    } bad[] = {
        {"AL01,ok\nAL02\n", "line 2"},
        {"AL01,ok\nal02,x\n", "line 2"},
        {"AL01,\n", "line 1"},
        {"AL01,\"open\n", "line 1"},
        {"AL01,\"a\"b\n", "line 1"},
        {"AL01,a\nAL01,b\n", "line 2"},
        {"AL01,\xFF\xFE\n", "line 1"},
    };
    for (const Case& c : bad) {
        EXPECT_FALSE(ParseCatalogueCsv(c.text, songs, error)) << c.text;
        // The list filled by the successful parse above must be emptied by each failure.
        EXPECT_TRUE(songs.empty());
        EXPECT_NE(error.find(c.line), std::string::npos) << c.text << " -> " << error;
    }
}

TEST(Passwords, HashesAreSaltedAndVerifyOnlyTheirPassword) {
    // Hashing the same password with the same cost twice must give different strings, which the
    // salt ensures.
    std::string a = HashPassword("secret!", {1, 8});
    std::string b = HashPassword("secret!", {1, 8});
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);                                   // salted
    EXPECT_EQ(a.find("secret!"), std::string::npos);   // never the password itself
    EXPECT_EQ(a.rfind("$argon2id$", 0), 0u);
    EXPECT_TRUE(VerifyPassword(a, "secret!"));
    EXPECT_FALSE(VerifyPassword(a, "secret?"));
    EXPECT_FALSE(VerifyPassword("garbage", "secret!"));
    // A cost of {0, 8} is below the minimum, so the result is empty instead of a hash.
    EXPECT_TRUE(HashPassword("x", {0, 8}).empty());   // below the minimum cost

    // The memo answers repeated checks, but never for another password or
    // after the stored hash changed.
    TPasswordMemo memo;
    EXPECT_EQ(memo.Check("u", a, "secret!"), TCheck::ckMatch);
    // The repeat may come from the memo but must still match.
    EXPECT_EQ(memo.Check("u", a, "secret!"), TCheck::ckMatch);
    EXPECT_EQ(memo.Check("u", a, "other"), TCheck::ckMismatch);
    std::string c = HashPassword("new pw", {1, 8});
    // The memo saw "secret!" match under hash a, yet under the new hash c it must mismatch.
    EXPECT_EQ(memo.Check("u", c, "secret!"), TCheck::ckMismatch);
    EXPECT_EQ(memo.Check("u", c, "new pw"), TCheck::ckMatch);
}
