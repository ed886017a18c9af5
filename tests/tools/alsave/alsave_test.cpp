// alsave on files written by the game's own save functions: the JSON is
// read back with Python's parser, so it must be valid JSON with the values
// that were saved.
#include <sstream>

#include "tests/persist/save_fixture.h"
#include "tests/support/game_run.h"
#include "tests/support/process.h"

namespace savetest {
namespace {

// The shared SaveFolder fixture writes save files with the game's own save functions, then the
// built alsave binary runs on them in that folder. Run keeps what alsave printed in a file named
// stdout, and Eval gives that file to one Python run, which loads it as JSON and prints each
// expression's value on its own line. So Eval only ever sees the output of the latest Run.
// Expected values are written the way Python's json.dumps prints them, such as "[0, 61]", and
// Python tuples come out as JSON arrays.
const std::string kAlsave = altest::BuiltTool("alsave").string();

// Exit status and standard output of one alsave run.
struct Result {
    int status;
    std::string out;
};

class Alsave : public SaveFolder {
protected:
    void SetUp() override {
        SaveFolder::SetUp();
        // A missing binary stops each test with a message that names the build target to build.
        ASSERT_TRUE(fs::exists(kAlsave)) << "build the alsave target first: " << kAlsave;
    }

    Result Run(const std::string& args) {
        altest::TRunRequest job;
        job.args = altest::SplitWords(args);
        job.args.insert(job.args.begin(), kAlsave);
        // Running in the save folder lets tests name files such as ALSys.sav without a path.
        job.cwd = dir.string();
        const altest::TRunResult r = altest::RunProcess(job);
        altest::WriteText(dir / "stdout", r.out);  // Eval reads it from there
        return {r.status, r.out};
    }

    // Parses what alsave printed as d with Python and gives the value of
    // each expression, as compact JSON, one per expression (one Python run:
    // starting it is the slow part).
    std::vector<std::string> Eval(const std::vector<std::string>& exprs) {
        // sys.argv[1] is "stdout", the file Run wrote. ensure_ascii=False keeps Japanese text as
        // UTF-8, so expected strings compare as written.
        std::string script = "import json,sys\nd=json.load(open(sys.argv[1], encoding='utf-8'))\n";
        for (const auto& e : exprs) script += "print(json.dumps(" + e + ", ensure_ascii=False))\n";
        WriteAll(dir / "eval.py", Bytes(script.begin(), script.end()));
        altest::TRunRequest job;
        // Python is found on PATH through env. The script and the stdout file both lie in the
        // folder used as cwd.
        job.args = {"/usr/bin/env", "python3", "eval.py", "stdout"};
        job.cwd = dir.string();
        const altest::TRunResult r = altest::RunProcess(job);
        const Bytes printed = ReadAll(dir / "stdout");
        // A non-zero status means the output did not parse or an expression raised. The message
        // shows the printed text and Python's error.
        EXPECT_EQ(r.status, 0) << "not JSON: " << std::string(printed.begin(), printed.end()) << "\n" << r.err;
        std::vector<std::string> values;
        std::string line;
        std::istringstream in(r.out);
        while (std::getline(in, line)) values.push_back(line);
        // If Python stopped early, the missing values become empty strings, so indexing by
        // expression stays in range and shows up as a mismatch.
        values.resize(exprs.size());
        return values;
    }

    struct Case {
        std::string expr, expected;
    };
    void ExpectValues(const std::vector<Case>& cases) {
        std::vector<std::string> exprs;
        for (const auto& c : cases) exprs.push_back(c.expr);
        const auto values = Eval(exprs);
        // Value i belongs to expression i, because the script prints them in the given order.
        for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(values[i], cases[i].expected) << cases[i].expr;
    }
};

TEST_F(Alsave, DumpsTheSystemSave) {
    TReadMesTable text;
    SampleReadText(text, 0);
    // The system save also carries the read-text table filled here. Its used length is read back
    // from text, not hard-coded.
    ASSERT_TRUE(SaveSystemIn(Folder(), SampleSystem(0), text));
    ASSERT_EQ(Run("dump ALSys.sav").status, 0);
    ExpectValues({
        {"d[\"story_flags\"]", "[0, 61]"},
        {"d[\"picture_flags\"]", "[9, 127]"},
        {"[s[\"id\"] for s in d[\"songs\"]]", "[\"AL01\", \"AL03\", \"AL05\"]"},
        {"d[\"songs\"][0][\"rankings\"][0]",
         "{\"difficulty\": 0, \"score\": 1000, \"stamp\": 5000, \"check\": 4026531840, \"name\": \"AB\"}"},
        {"[(r[\"difficulty\"], r[\"score\"], r[\"name\"]) for r in d[\"songs\"][2][\"rankings\"]]",
         "[[0, 3000, \"    \"], [1, -7, \"    \"], [2, 9000, \"    \"]]"},
        {"d[\"player_name\"]", "\"あかり\""},
        {"d[\"free_play_unlocks\"]", "[1, 4, 20]"},
        {"d[\"read_text\"]", "{\"used_length\": " + std::to_string(text.UsedLength()) + ", \"entry_count\": 2}"},
    });
    const Result check = Run("check ALSys.sav");
    EXPECT_EQ(check.status, 0);
    // A well-formed read-text part leaves "check" reporting the file accepted with nothing
    // ignored.
    EXPECT_NE(check.out.find("accepted"), std::string::npos) << check.out;
    EXPECT_EQ(check.out.find("ignored"), std::string::npos) << check.out;
}

TEST_F(Alsave, SaysWhenTheReadTextPartIsIgnored) {
    // A read-text header that claims an entry it does not hold: the game
    // takes the system record and ignores the rest.
    const TSystemRecord record = SampleSystem(0);
    // The file image is the raw system record followed directly by a read-text part whose header
    // and entries do not agree. The dump shows its used length 8 with one entry counted.
    Bytes image(record.Bytes(), record.Bytes() + kSystemRecordBytes);
    const Bytes badText = {8, 0, 0, 0, 1, 0, 0, 0};
    image.insert(image.end(), badText.begin(), badText.end());
    // SystemFileOf wraps the image and its byte count into the form of a system save file.
    WriteAll(SystemFile(), SystemFileOf(image, uint32_t(image.size())));
    const Result check = Run("check ALSys.sav");
    // An ignored read-text part does not fail the check. The system record is still dumped, with a
    // reason under read_text.
    EXPECT_EQ(check.status, 0);
    EXPECT_NE(check.out.find("read-text record is ignored"), std::string::npos) << check.out;
    ASSERT_EQ(Run("dump ALSys.sav").status, 0);
    ExpectValues({{"d[\"story_flags\"]", "[0, 61]"},
                  {"d[\"read_text\"]",
                   "{\"used_length\": 8, \"entry_count\": 1, \"ignored\": \"its header and entries do not agree\"}"}});
}

TEST_F(Alsave, DumpsBothRecordsOfASlot) {
    const auto current = SampleState(0), start = SampleState(1);
    // Slot 100 is written as AL100.sav. Two different sample states let the dump show the current
    // and scene-start records apart.
    ASSERT_TRUE(SaveSlotIn(Folder(), 100, current.get(), start.get()));
    ASSERT_EQ(Run("dump AL100.sav").status, 0);
    ExpectValues({
        {"[d[k][\"scene_name\"] for k in (\"current\", \"scene_start\")]", "[\"a01\", \"b12\"]"},
        {"[d[\"current\"][k] for k in (\"month\", \"day\", \"hour\", \"minute\")]", "[11, 2, 10, 15]"},
        {"[d[\"scene_start\"][k] for k in (\"month\", \"day\", \"hour\", \"minute\")]", "[12, 31, 23, 59]"},
        {"d[\"current\"][\"flags\"]", "[0, 511]"},
        {"(len(d[\"current\"][\"int_vars\"]), d[\"current\"][\"int_vars\"][0], d[\"current\"][\"int_vars\"][63])",
         "[64, -123456, 2147483647]"},
        {"(len(d[\"current\"][\"str_vars\"]), d[\"current\"][\"str_vars\"][0], d[\"current\"][\"str_vars\"][15])",
         "[16, \"雨の日\", \"end\"]"},
        {"[d[\"scene_start\"][k] for k in (\"script_number\", \"pc\", \"call_depth\", \"bg_shown\")]",
         "[43, 4661, 2, 17]"},
        {"d[\"current\"][\"chars_shown\"]", "[3, -1, -1]"},
        {"(len(d[\"current\"][\"page_lines\"]), d[\"current\"][\"page_lines\"][0:3])",
         "[16, [\"「こんにちは」\", \"other line\", \"\"]]"},
    });
    // Another name needs the kind, or is recognised by trying.
    fs::rename(dir / "AL100.sav", dir / "copy of a save");
    // Under a name alsave does not recognise, --slot names the kind, and without it alsave tries
    // the kinds until one reads the file. Forcing --system on a slot file exits 1.
    EXPECT_EQ(Run("dump --slot 'copy of a save'").status, 0);
    const Result tried = Run("dump 'copy of a save'");
    EXPECT_EQ(tried.status, 0);
    EXPECT_NE(tried.out.find("\"scene_start\""), std::string::npos);
    EXPECT_EQ(Run("check --system 'copy of a save'").status, 1);
}

TEST_F(Alsave, RefusedFilesGiveTheReason) {
    const auto a = SampleState(0);
    ASSERT_TRUE(SaveSlotIn(Folder(), 2, a.get(), a.get()));
    Bytes file = ReadAll(SlotFile(2));
    // Overwriting the fourth byte spoils the file's magic, which the refusal message names.
    file[3] = '1';
    WriteAll(SlotFile(2), file);
    const Result wrongMagic = Run("dump AL02.sav");
    EXPECT_EQ(wrongMagic.status, 1);
    // The refusal is itself a JSON object with its inner quotes escaped, and Eval checks that
    // Python parses it.
    EXPECT_EQ(wrongMagic.out, "{\"refused\": \"not a save file (no \\\"AL20\\\" magic)\"}\n");
    EXPECT_EQ(Eval({"d[\"refused\"]"})[0], "\"not a save file (no \\\"AL20\\\" magic)\"");
    EXPECT_EQ(Run("check AL02.sav").status, 1);
    const Result missing = Run("dump AL03.sav");
    EXPECT_EQ(missing.status, 1);
    // A file that does not exist is refused in the same JSON form, also with status 1.
    EXPECT_EQ(missing.out, "{\"refused\": \"file not found\"}\n");

    EXPECT_EQ(Run("--help").status, 0);
    // A missing file argument and an unknown command are usage errors, status 2.
    EXPECT_EQ(Run("dump").status, 2);
    EXPECT_EQ(Run("frobnicate AL02.sav").status, 2);
}

}  // namespace
}  // namespace savetest
