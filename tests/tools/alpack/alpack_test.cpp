// Drives the built alpack binary the way authors use it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/archive/file_man.h"
#include "engine/archive/pack.h"
#include "tests/support/files.h"
#include "tests/support/game_run.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Path of the built tool, worked out once when the test binary starts. SetUp fails each case if
// the file is not there.
const std::string kAlpack = altest::BuiltTool("alpack").string();

using Bytes = std::vector<uint8_t>;

Bytes ReadAll(const fs::path& p) { return altest::ReadBytes(p); }
void WriteAll(const fs::path& p, const Bytes& b) { altest::WriteBytes(p, b); }

// Exit status with the captured standard output and standard error of one tool run.
struct Result {
    int status;
    std::string out, err;
};

// Each case gets a fresh temporary directory. The tool runs inside it, so the relative pack,
// folder and source paths in the commands resolve there.
class Alpack : public ::testing::Test {
protected:
    altest::TTempDir tmp{"al_alpack_test"};
    fs::path root = tmp.Path();

    void SetUp() override {
        ASSERT_TRUE(fs::exists(kAlpack)) << "build the alpack target first: " << kAlpack;
        fs::create_directories(root / "src" / "nested");
        // A fixed seed gives the same random bytes on every run. These bytes do not compress, so
        // they exercise the stored-plain fallback.
        std::mt19937 rng(11);
        Bytes random(40000);
        for (auto& b : random) b = uint8_t(rng());
        Bytes text;
        // 4000 lines cycling through 50 values give highly repetitive text that every compressing
        // method can shrink.
        for (int i = 0; i < 4000; ++i) {
            std::string line = "entry " + std::to_string(i % 50) + " = value\n";
            text.insert(text.end(), line.begin(), line.end());
        }
        Bytes zeros(70000, 0);
        WriteAll(root / "src" / "random.bin", random);
        WriteAll(root / "src" / "table.csv", text);
        WriteAll(root / "src" / "nested" / "zeros.dat", zeros);
        // An empty member covers the zero-length path of each method.
        WriteAll(root / "src" / "empty.txt", {});
        WriteAll(root / "src" / "\xE6\x97\xA5\xE6\x9C\xAC.txt", {'j', 'p'});  // "日本" (Japan) in UTF-8
        // Backdates one file by 400 days, so the round trip proves that extract restores the
        // stored time rather than simply leaving the current time.
        fs::last_write_time(root / "src" / "table.csv", fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    }

    // Splits the argument string into words, puts the tool path first and runs it in the case's
    // directory, returning the status and both output streams.
    Result Run(const std::string& args) {
        altest::TRunRequest job;
        job.args = altest::SplitWords(args);
        job.args.insert(job.args.begin(), kAlpack);
        job.cwd = root.string();
        altest::TRunResult r = altest::RunProcess(job);
        return {r.status, r.out, r.err};
    }

    // Collects every regular file under src, including the nested folder, so round trips cover all
    // members.
    std::vector<fs::path> SourceFiles() {
        std::vector<fs::path> files;
        for (auto& e : fs::recursive_directory_iterator(root / "src"))
            if (e.is_regular_file()) files.push_back(e.path());
        return files;
    }
};

TEST_F(Alpack, EveryMethodRoundTripsThroughExtract) {
    for (std::string method : {"store", "invert", "oskava", "zarnith", "zarnith-le", "zarnith-mini"}) {
        SCOPED_TRACE(method);
        const std::string pak = method + ".pak", out = "out-" + method;
        Result c = Run("create " + pak + " -m " + method + " src");
        ASSERT_EQ(c.status, 0) << c.err;
        EXPECT_EQ(c.out, "");
        EXPECT_EQ(c.err, "");  // no progress bar on a pipe
        Result x = Run("extract " + pak + " -C " + out);
        ASSERT_EQ(x.status, 0) << x.err;
        for (const auto& f : SourceFiles()) {
            // Members are stored without their folder, so nested/zeros.dat comes back directly
            // under the output directory and each file is looked up by name only.
            fs::path back = root / out / f.filename();
            ASSERT_TRUE(fs::exists(back)) << back;
            EXPECT_EQ(ReadAll(back), ReadAll(f)) << f;
            // Modification times are compared in whole seconds since the epoch, so any finer
            // precision is ignored.
            auto secs = [](fs::file_time_type t) {
                return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
            };
            EXPECT_EQ(secs(fs::last_write_time(back)), secs(fs::last_write_time(f))) << f;
        }
        Result l = Run("list -l " + pak);
        ASSERT_EQ(l.status, 0);
        // Random bytes never shrink and are stored plain (complemented for invert).
        const std::string randomMethod = method == "invert" ? "invert" : "store";
        EXPECT_NE(l.out.find(randomMethod + " "), std::string::npos) << l.out;
        // rfind at position 0 is a prefix test, so all three zarnith variants must list at least
        // one member under a zarnith method.
        if (method.rfind("zarnith", 0) == 0) {
            EXPECT_NE(l.out.find("zarnith"), std::string::npos) << l.out;
        }
        EXPECT_EQ(Run("check " + pak).status, 0);
    }
}

TEST_F(Alpack, ListCatAndPatterns) {
    ASSERT_EQ(Run("create p.pak src").status, 0);
    Result l = Run("list p.pak");
    // Members are listed in the order they were added, with their folder dropped.
    EXPECT_EQ(l.out, "empty.txt\nzeros.dat\nrandom.bin\ntable.csv\n\xE6\x97\xA5\xE6\x9C\xAC.txt\n");
    // Member lookup ignores case: TABLE.CSV finds table.csv.
    Result c = Run("cat p.pak TABLE.CSV");
    ASSERT_EQ(c.status, 0);
    Bytes want = ReadAll(root / "src" / "table.csv");
    EXPECT_EQ(c.out, std::string(want.begin(), want.end()));
    EXPECT_NE(Run("cat p.pak nothing.csv").status, 0);

    // Patterns also ignore case, so '*.TXT' selects both .txt members and nothing else.
    Result x = Run("extract p.pak -C sel '*.TXT'");
    ASSERT_EQ(x.status, 0) << x.err;
    std::vector<std::string> got;
    for (auto& e : fs::directory_iterator(root / "sel")) got.push_back(e.path().filename().string());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"empty.txt", "\xE6\x97\xA5\xE6\x9C\xAC.txt"}));
    Result none = Run("extract p.pak -C sel2 '*.png'");
    // A pattern that matches no member is a failure with status 1, and the message names the
    // pattern.
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("*.png"), std::string::npos);
}

TEST_F(Alpack, FailedChangesLeaveThePackUntouched) {
    ASSERT_EQ(Run("create p.pak src/table.csv").status, 0);
    const Bytes before = ReadAll(root / "p.pak");
    struct Case {
        std::string args;
        std::string reasonPart;
    } cases[] = {
        {"add p.pak src/table.csv", "already in the pack"},
        {"add p.pak src/missing.txt", "missing.txt"},
        {"add p.pak -m fast src/random.bin", "unknown method"},
        {"delete p.pak table.csv nothing.csv", "nothing.csv"},
        {"create p.pak src/random.bin src/nested/../random.bin", "same member"},
    };
    // Each refused change must exit non-zero, give a one-line reason on standard error, and leave
    // the pack identical byte for byte.
    for (const auto& c : cases) {
        Result r = Run(c.args);
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_NE(r.err.find(c.reasonPart), std::string::npos) << c.args << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.args << ": " << r.err;
        EXPECT_EQ(ReadAll(root / "p.pak"), before) << c.args;
    }
    std::vector<std::string> left;
    // No temporary file containing .tmp may remain in the working directory after the refused
    // changes.
    for (auto& e : fs::directory_iterator(root))
        if (e.path().filename().string().find(".tmp") != std::string::npos) left.push_back(e.path().string());
    EXPECT_TRUE(left.empty());

    // Adding a folder adds its files as members. The new members follow those already in the pack,
    // in the order they were added.
    ASSERT_EQ(Run("add p.pak -m oskava src/random.bin src/nested").status, 0);
    EXPECT_EQ(Run("list p.pak").out, "table.csv\nrandom.bin\nzeros.dat\n");
    ASSERT_EQ(Run("delete p.pak TABLE.csv").status, 0);
    EXPECT_EQ(Run("list p.pak").out, "random.bin\nzeros.dat\n");
    EXPECT_EQ(Run("check p.pak").status, 0);
}

TEST_F(Alpack, CheckNamesDamageInDataAndTable) {
    ASSERT_EQ(Run("create p.pak src").status, 0);
    const Bytes good = ReadAll(root / "p.pak");
    TNxPack pack;
    ASSERT_TRUE(pack.LoadPack((root / "p.pak").string()));
    const int index = pack.CheckFileName("table.csv");
    ASSERT_GE(index, 0);
    // A member's stored bytes start 16 bytes plus its table offset into the file. The table
    // follows the data area, and its entries are 48 bytes each.
    const int64_t memberAt = 16 + pack.GetFileEntry(index)->offset;
    const int64_t tableAt = 16 + pack.DataSize();
    pack.ClosePack();

    Bytes data = good;
    // One flipped bit in table.csv's stored data must be reported both by the whole-pack CRC and
    // by that member's own CRC. Undamaged members such as random.bin are not named.
    data[memberAt + 5] ^= 0x01;
    WriteAll(root / "p.pak", data);
    Result r = Run("check p.pak");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("pack CRC: damaged"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("table.csv: CRC mismatch"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("random.bin:"), std::string::npos) << r.out;

    // A flipped bit in a table entry's stored CRC field.
    Bytes table = good;
    table[tableAt + 48 * index + 38] ^= 0x80;
    WriteAll(root / "p.pak", table);
    r = Run("check p.pak");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("pack CRC: damaged"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("table.csv: CRC mismatch"), std::string::npos) << r.out;

    // A flipped byte in a member's offset field: the pack CRC still catches it.
    table = good;
    // After a change to the offset field, only the failing exit status is checked. The whole-pack
    // CRC is what catches it.
    table[tableAt + 48 * index + 24] ^= 0x10;
    WriteAll(root / "p.pak", table);
    EXPECT_EQ(Run("check p.pak").status, 1);
}

// Offset of a member's stored bytes and of its table entry in a pack file.
struct Where {
    int64_t member, entry;
};
// Uses EXPECT, so a missing pack or member is reported without stopping. The returned offsets
// follow the same 16-byte and 48-byte layout as the check test.
Where Locate(const fs::path& pak, const std::string& name) {
    TNxPack pack;
    EXPECT_TRUE(pack.LoadPack(pak.string()));
    const int index = pack.CheckFileName(name);
    EXPECT_GE(index, 0);
    return {16 + pack.GetFileEntry(index)->offset, 16 + pack.DataSize() + 48 * int64_t(index)};
}

TEST_F(Alpack, ExtractAndCatRefuseAMemberThatFailsItsCrc) {
    ASSERT_EQ(Run("create p.pak -m store src").status, 0);
    Bytes pak = ReadAll(root / "p.pak");
    // With the store method the member's stored bytes equal the source, so flipping byte 5 here
    // matches the damaged copy built just below.
    pak[Locate(root / "p.pak", "table.csv").member + 5] ^= 0x01;
    WriteAll(root / "p.pak", pak);
    Bytes damaged = ReadAll(root / "src" / "table.csv");
    damaged[5] ^= 0x01;

    Result x = Run("extract p.pak -C out");
    EXPECT_EQ(x.status, 1);
    EXPECT_NE(x.err.find("table.csv"), std::string::npos) << x.err;
    EXPECT_NE(x.err.find("CRC"), std::string::npos) << x.err;
    EXPECT_FALSE(fs::exists(root / "out" / "table.csv"));
    // A member that fails its CRC is withheld, but the rest of the extract still goes ahead.
    EXPECT_EQ(ReadAll(root / "out" / "random.bin"), ReadAll(root / "src" / "random.bin"));  // the others come out

    Result c = Run("cat p.pak table.csv");
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.out, "");
    EXPECT_NE(c.err.find("table.csv"), std::string::npos) << c.err;
    EXPECT_NE(c.err.find("CRC"), std::string::npos) << c.err;
    EXPECT_EQ(Run("cat p.pak random.bin").status, 0);

    // --force writes the damaged bytes and says so.
    Result fx = Run("extract --force p.pak -C forced table.csv");
    EXPECT_EQ(fx.status, 0) << fx.err;
    EXPECT_NE(fx.err.find("table.csv"), std::string::npos) << fx.err;
    EXPECT_EQ(ReadAll(root / "forced" / "table.csv"), damaged);
    Result fc = Run("cat --force p.pak table.csv");
    EXPECT_EQ(fc.status, 0);
    EXPECT_EQ(fc.out, std::string(damaged.begin(), damaged.end()));
    EXPECT_NE(fc.err.find("table.csv"), std::string::npos) << fc.err;
}

TEST_F(Alpack, UnknownStorageMethodIsReported) {
    ASSERT_EQ(Run("create p.pak -m store src").status, 0);
    Bytes pak = ReadAll(root / "p.pak");
    // Byte 36 of a table entry holds the storage method, and 7 is written there as an unknown
    // method number.
    pak[Locate(root / "p.pak", "table.csv").entry + 36] = 7;
    // A pack CRC that matches again, so only the method is wrong.
    const uint16_t crc = TCrcCheck().Crc(pak.data(), pak.size() - 2);
    pak[pak.size() - 2] = uint8_t(crc);
    pak[pak.size() - 1] = uint8_t(crc >> 8);
    WriteAll(root / "p.pak", pak);

    Result k = Run("check p.pak");
    EXPECT_EQ(k.status, 1);
    EXPECT_NE(k.out.find("pack CRC: ok"), std::string::npos) << k.out;
    EXPECT_NE(k.out.find("table.csv: unknown storage method 7"), std::string::npos) << k.out;
    // Unlike a CRC failure, an unknown method is refused even with --force, by both extract and
    // cat.
    for (const std::string args : {"extract p.pak -C out", "extract --force p.pak -C out", "cat p.pak table.csv"}) {
        Result r = Run(args);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_NE(r.err.find("unknown storage method 7"), std::string::npos) << args << ": " << r.err;
    }
    EXPECT_FALSE(fs::exists(root / "out" / "table.csv"));
}

// A folder made by extract serves every member the pack serves, through the
// same Shift-JIS names.
TEST_F(Alpack, ExtractedFolderServesWhatThePackServes) {
    // Adds a sixth member with a non-ASCII name, so the pack and the folder must resolve the same
    // names.
    WriteAll(root / "src" / "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88.txt", {'s', 'o'});  // "ソフト" (soft)
    ASSERT_EQ(Run("create p.pak src").status, 0);
    ASSERT_EQ(Run("extract p.pak -C Data_Pak").status, 0);
    TFileMan fromPack, fromDir;
    ASSERT_TRUE(fromPack.InitPack((root / "p.pak").string()));
    ASSERT_TRUE(fromDir.InitDir((root / "Data_Pak").string()));
    // Lists every member through FindFirst("*") and FindNext, sorted so that the pack's order and
    // the folder's order compare equal.
    auto names = [](TFileMan& fm) {
        std::vector<std::string> out;
        std::string n;
        fm.FindFirst("*");
        while (fm.FindNext(n)) out.push_back(n);
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<std::string> members = names(fromPack);
    ASSERT_EQ(members.size(), 6u);
    EXPECT_EQ(names(fromDir), members);
    for (const std::string& m : members) {
        SCOPED_TRACE(m);
        TStream* a = fromPack.Open(m);
        TStream* b = fromDir.Open(m);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // Reads each member whole from both sources and compares the bytes.
        std::string x(size_t(a->Size()), '\0'), y(size_t(b->Size()), '\0');
        a->Read(x.data(), a->Size());
        b->Read(y.data(), b->Size());
        EXPECT_EQ(x, y);
        fromPack.Close(a);
        fromDir.Close(b);
    }
}

// Exit codes: 0 for help, 2 for usage errors such as no command, an unknown command or a missing
// pack argument, and 1 when a named pack cannot be used, with the message naming it.
TEST_F(Alpack, HelpAndUsageErrors) {
    Result h = Run("--help");
    EXPECT_EQ(h.status, 0);
    EXPECT_NE(h.out.find("extract PACK [-C DIR] [PATTERN...]"), std::string::npos);
    EXPECT_EQ(Run("").status, 2);
    EXPECT_EQ(Run("frobnicate x").status, 2);
    EXPECT_EQ(Run("list").status, 2);
    Result bad = Run("list nothing.pak");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("nothing.pak"), std::string::npos);
}

}  // namespace
