/*
 * Tests TFileMan, which serves named streams from a host directory or from a pack, and TMemMan,
 * which records allocations and reports misuse through OnError. The ManagerDir fixture builds a
 * Data_Pak folder in a temporary directory, with a nested file and one file outside it. MakePack
 * turns three of those files into Data.pak. The TFileMan tests cover case-blind lookup, refusal of
 * names that leave the directory, Shift-JIS to UTF-8 name mapping, searches, stream bookkeeping
 * and reports of unclosed streams. The TMemMan tests cover record kinds, call sites, release
 * checks, leak reports and throwing handlers.
 */
#include "engine/archive/file_man.h"
#include "engine/archive/mem_man.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/util/report.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class ManagerDir : public ::testing::Test {
protected:
    altest::TTempDir tmp{"al_man_test"};
    // root is initialised from tmp, which is declared first and so constructed first; reversing
    // the two members would read an unbuilt TTempDir.
    fs::path root = tmp.Path();
    void SetUp() override {
        fs::create_directories(root / "Data_Pak" / "Sub");
        Write("Data_Pak/Menu01.png", "png-bytes");
        Write("Data_Pak/Menu02.png", "png-2");
        Write("Data_Pak/readme.txt", "text");
        Write("Data_Pak/Sub/deep.png", "deep");
        // secret.txt lies beside Data_Pak, not inside it, so the tests can check that no name
        // reaches it.
        Write("secret.txt", "outside");
    }
    void Write(const std::string& rel, const std::string& text) { altest::WriteText(root / rel, text); }
    std::string P(const std::string& rel) const { return (root / rel).string(); }
    // A pack holding the three top-level files of Data_Pak, one then deleted.
    std::string MakePack() {
        TNxPack w;
        // NewPack fails on a read-only pack, as the write tests show, so read-only is turned off
        // first.
        w.SetReadOnly(false);
        EXPECT_TRUE(w.NewPack(P("Data.pak")));
        EXPECT_TRUE(w.AddFile("Menu01.png", P("Data_Pak/Menu01.png"), 2, true));
        EXPECT_TRUE(w.AddFile("Menu02.png", P("Data_Pak/Menu02.png"), 0, true));
        EXPECT_TRUE(w.AddFile("readme.txt", P("Data_Pak/readme.txt"), 0, true));
        // gone.png reuses readme.txt's bytes and is then deleted, leaving a blanked entry that
        // searches and GetFileTime must skip.
        EXPECT_TRUE(w.AddFile("gone.png", P("Data_Pak/readme.txt"), 0, true));
        EXPECT_TRUE(w.DelFile("gone.png"));
        EXPECT_TRUE(w.EndPack());
        return P("Data.pak");
    }
};

// Sizes the string from Size() and rewinds to 0 first, so the whole stream is read whatever
// position it was left at.
std::string Slurp(TStream* s) {
    std::string out(static_cast<size_t>(s->Size()), '\0');
    s->SetPosition(0);
    s->Read(out.data(), static_cast<int64_t>(out.size()));
    return out;
}

// FindFirst sets the pattern and FindNext returns names until it fails. After the last name the
// pattern is cleared, so a further FindNext fails without a new FindFirst.
std::vector<std::string> FindAll(TFileMan& fm, const std::string& pattern) {
    std::vector<std::string> names;
    std::string n;
    fm.FindFirst(pattern);
    while (fm.FindNext(n)) names.push_back(n);
    return names;
}

TEST_F(ManagerDir, DirectoryModeOpensFindsAndReports) {
    TFileMan fm;
    std::vector<std::string> errors;
    fm.OnError = [&](TFileMan&, const std::string& m) { errors.push_back(m); };
    EXPECT_EQ(fm.Open("Menu01.png"), nullptr);  // not ready: no message
    EXPECT_TRUE(errors.empty());
    ASSERT_TRUE(fm.InitDir(P("Data_Pak")));
    EXPECT_EQ(fm.Directory(), P("Data_Pak"));
    EXPECT_FALSE(fm.ChkIsPack());

    TStream* s = fm.Open("MENU01.PNG");  // names are matched without case
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Slurp(s), "png-bytes");
    // Inside the data set the backslash is the separator, even though the host uses '/'.
    TStream* d = fm.Open("Sub\\deep.png");
    ASSERT_NE(d, nullptr);
    // Each open stream is kept in Streams() along with the call site of its Open.
    EXPECT_EQ(fm.Streams().size(), 2u);
    EXPECT_NE(fm.Streams()[0].callSite, 0u);
    // Close takes the pointer by reference and nulls it, so the caller's copy cannot be used
    // again.
    fm.Close(s);
    EXPECT_EQ(s, nullptr);
    fm.Close(d);
    EXPECT_TRUE(fm.Streams().empty());

    // Once the manager is ready, a missing name produces exactly one FileOpenErr: the call site as
    // eight hex digits, then the name in brackets.
    EXPECT_EQ(fm.Open("missing.png"), nullptr);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(std::regex_match(errors[0], std::regex("FileOpenErr Call\\([0-9a-f]{8}\\) \\[missing\\.png\\]"))) << errors[0];

    // Names from the data set may not leave the directory.
    for (const char* bad : {"..\\secret.txt", "../secret.txt", "Sub\\..\\..\\secret.txt"}) {
        // FileIsExist, Open and Create all refuse both separators, and also a path that goes into
        // Sub and then climbs out twice.
        EXPECT_FALSE(fm.FileIsExist(bad)) << bad;
        EXPECT_EQ(fm.Open(bad), nullptr) << bad;
        EXPECT_EQ(fm.Create(bad), nullptr) << bad;
    }
    EXPECT_FALSE(fm.FileIsExist(P("secret.txt")));  // absolute

    // Only the top level is searched, so Sub\deep.png is not matched, and readme.txt fails the
    // pattern.
    EXPECT_EQ(FindAll(fm, "*.png"), (std::vector<std::string>{"Menu01.png", "Menu02.png"}));
    std::string n;
    EXPECT_FALSE(fm.FindNext(n));  // the pattern was cleared
    // A folder prefix in the pattern searches that folder, and each result carries only the bare
    // name.
    EXPECT_EQ(FindAll(fm, "Sub\\*"), std::vector<std::string>{"deep.png"});

    NxFileTime t;
    EXPECT_TRUE(fm.GetFileTime("readme.txt", t));
    EXPECT_FALSE(fm.GetFileTime("nothing.txt", t));

    TStream* c = fm.Create("new.dat");
    ASSERT_NE(c, nullptr);
    c->Write("x", 1);
    fm.Close(c);
    EXPECT_TRUE(fs::exists(root / "Data_Pak" / "new.dat"));
}

// Inside the game names are Shift-JIS; on the host they are UTF-8. "ソ" and
// "表" end in the byte of "\\", which must not split them.
TEST_F(ManagerDir, ShiftJisNamesMeetUtf8HostNames) {
    const std::string so = "\x83\x5C", hyou = "\x95\x5C";        // "ソ", "表" in Shift-JIS
    const std::string soU = "\xE3\x82\xBD", hyouU = "\xE8\xA1\xA8";  // the same in UTF-8
    // The host folder and files get UTF-8 names, while the manager is only ever given the
    // Shift-JIS bytes.
    fs::create_directories(root / "Data_Pak" / hyouU);
    Write("Data_Pak/" + soU + ".txt", "so");
    Write("Data_Pak/" + hyouU + "/a" + soU + ".png", "deep");
    TFileMan fm;
    ASSERT_TRUE(fm.InitDir(P("Data_Pak")));
    EXPECT_TRUE(fm.FileIsExist(so + ".txt"));
    // Capital letters in the extension: case-blind matching still works in names that contain
    // double-byte characters.
    TStream* s = fm.Open(so + ".TXT");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Slurp(s), "so");
    fm.Close(s);
    const std::string deep = hyou + "\\a" + so + ".png";
    s = fm.Open(deep);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Slurp(s), "deep");
    fm.Close(s);
    NxFileTime t;
    EXPECT_TRUE(fm.GetFileTime(deep, t));

    // Searches answer in Shift-JIS, in folders named in Shift-JIS too.
    EXPECT_EQ(FindAll(fm, "*.txt"), (std::vector<std::string>{"readme.txt", so + ".txt"}));
    EXPECT_EQ(FindAll(fm, hyou + "\\*"), std::vector<std::string>{"a" + so + ".png"});

    // New files get their UTF-8 names on the host.
    TStream* c = fm.Create(hyou + "\\" + so + "2.dat");
    ASSERT_NE(c, nullptr);
    fm.Close(c);
    // Only the UTF-8 form is checked on the host.
    EXPECT_TRUE(fs::exists(root / "Data_Pak" / hyouU / (soU + "2.dat")));

    // A host folder named in UTF-8 (as tools and tests give it) is used as it is.
    TFileMan host;
    ASSERT_TRUE(host.InitDir((root / "Data_Pak" / hyouU).string()));
    EXPECT_TRUE(host.FileIsExist("a" + so + ".png"));

    // A directory whose name ends in such a character still gets its separator.
    ASSERT_TRUE(fm.InitDir(P("Data_Pak") + "/" + hyou));
    // Directory() returns the Shift-JIS name exactly as given, and lookups below it still resolve.
    EXPECT_EQ(fm.Directory(), P("Data_Pak") + "/" + hyou);
    EXPECT_TRUE(fm.FileIsExist("a" + so + ".png"));
}

TEST_F(ManagerDir, DirectoryNameKeepsAGivenSeparator) {
    TFileMan fm;
    fm.InitDir(P("Data_Pak") + "\\");
    EXPECT_EQ(fm.Directory(), P("Data_Pak"));  // stored as given, read without it
    EXPECT_TRUE(fm.FileIsExist("readme.txt"));
    // An empty directory name is accepted and leaves the manager ready; Finish is what clears
    // Ready.
    fm.InitDir("");
    EXPECT_EQ(fm.Directory(), "");
    EXPECT_TRUE(fm.Ready());
    fm.Finish();
    EXPECT_FALSE(fm.Ready());
}

TEST_F(ManagerDir, PackModeAndTheDirectoryAlternative) {
    const std::string base = P("Data");
    TFileMan fm;
    ASSERT_TRUE(fm.InitPackOrDir(base));  // no pack yet: the _Pak directory
    EXPECT_FALSE(fm.ChkIsPack());
    // Even in the directory alternative, paths with a folder part resolve.
    EXPECT_TRUE(fm.FileIsExist("Sub\\deep.png"));

    MakePack();
    // Once Data.pak exists, the same base name opens the pack instead of Data_Pak.
    ASSERT_TRUE(fm.InitPackOrDir(base));
    ASSERT_TRUE(fm.ChkIsPack());
    TStream* s = fm.Open("menu01.png");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Slurp(s), "png-bytes");
    fm.Close(s);
    // A pack cannot be written, so Create returns null.
    EXPECT_EQ(fm.Create("new.dat"), nullptr);
    // Results keep their stored case, skip the deleted gone.png entry, and *.PNG matches the
    // lower-case .png names.
    EXPECT_EQ(FindAll(fm, "*"), (std::vector<std::string>{"Menu01.png", "Menu02.png", "readme.txt"}));
    EXPECT_EQ(FindAll(fm, "*.PNG"), (std::vector<std::string>{"Menu01.png", "Menu02.png"}));
    NxFileTime t;
    EXPECT_TRUE(fm.GetFileTime("readme.txt", t));
    EXPECT_FALSE(fm.GetFileTime("gone.png", t));
    // A failed InitPack leaves the manager not ready, even though a pack was open just before.
    EXPECT_FALSE(fm.InitPack(P("nothing.pak")));
    EXPECT_FALSE(fm.Ready());
}

TEST_F(ManagerDir, BorrowedPackIsForgottenWhenDestroyed) {
    MakePack();
    TFileMan fm;
    {
        TNxPack pack;
        ASSERT_TRUE(pack.LoadPack(P("Data.pak")));
        // The manager is given a pack it does not own. After that TNxPack is destroyed at the end
        // of the block, the manager reports not ready, returns a null Pack() and finds nothing.
        ASSERT_TRUE(fm.InitPack(&pack));
        EXPECT_TRUE(fm.FileIsExist("readme.txt"));
    }
    EXPECT_FALSE(fm.Ready());
    EXPECT_EQ(fm.Pack(), nullptr);
    EXPECT_FALSE(fm.FileIsExist("readme.txt"));
}

TEST_F(ManagerDir, UnclosedStreamsAreReportedNewestFirst) {
    std::vector<std::string> errors;
    TStream* a = nullptr;
    TStream* b = nullptr;
    {
        TFileMan fm;
        fm.OnError = [&](TFileMan&, const std::string& m) { errors.push_back(m); };
        fm.InitDir(P("Data_Pak"));
        a = fm.Open("Menu01.png");
        b = fm.Open("Menu02.png");
    }
    ASSERT_EQ(errors.size(), 2u);
    // rfind(prefix, 0) == 0 is a starts-with test; the report begins with the stream's 32-bit
    // pointer in eight hex digits.
    EXPECT_EQ(errors[0].rfind("NotClose " + NxHex8(NxPtr32(b)) + ":Call(", 0), 0u);
    EXPECT_EQ(errors[1].rfind("NotClose " + NxHex8(NxPtr32(a)) + ":Call(", 0), 0u);
    // The streams are still allocated after the reports, so the test deletes them itself.
    delete a;
    delete b;
}

struct Probe {
    explicit Probe(int v) : value(v) {}
    int value;
    // With a 4-byte int, pad makes sizeof(Probe) 24, which differs from the 20 bytes of the
    // uint16_t block below, so the two records can be told apart by size.
    char pad[20] = {};
};

TEST(MemMan, TracksBlocksAndObjectsAndChecksReleases) {
    std::vector<std::string> errors;
    TMemMan mm;
    mm.OnError = [&](TMemMan&, const std::string& m) { errors.push_back(m); };
    std::vector<TMemPointer> added;
    mm.OnAddPointer = [&](TMemMan&, const TMemPointer& p) { added.push_back(p); };

    uint16_t* block = mm.Alloc<uint16_t>(10);
    ASSERT_NE(block, nullptr);
    // The block comes back zeroed; index 9 is the last of the ten elements.
    EXPECT_EQ(block[9], 0);
    Probe* obj = mm.Create<Probe>(42);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->value, 42);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].kind, mkBlock);
    // The recorded size is in bytes: 10 × sizeof(uint16_t) = 20.
    EXPECT_EQ(added[0].size, 20u);
    EXPECT_EQ(added[1].kind, mkObject);
    EXPECT_EQ(added[1].size, sizeof(Probe));
    // Two calls from different lines have different call sites.
    EXPECT_NE(added[0].callSite, added[1].callSite);

    // Freeing what Alloc never returned: reported, nothing freed.
    int local = 0;
    int* stray = &local;
    // Free takes the pointer by reference and nulls it only when the pointer is known, so stray
    // still points at local.
    mm.Free(stray);
    EXPECT_EQ(stray, &local);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(std::regex_match(errors[0], std::regex("Pointer is not found Delete\\([0-9a-f]{8}\\)"))) << errors[0];

    // Deleting a block: the kinds differ, block and record stay.
    uint16_t* asObject = block;
    mm.Delete(asObject);
    EXPECT_EQ(asObject, block);
    ASSERT_EQ(errors.size(), 2u);
    // The message names the block, then the call site recorded when Alloc made it (labelled
    // Create), then the Delete call site.
    EXPECT_EQ(errors[1].rfind("TypeDiffers " + NxHex8(NxPtr32(block)) + ":Create(" + NxHex8(added[0].callSite) + ") Delete(", 0),
              0u)
        << errors[1];
    // The mismatched Delete removed neither record.
    EXPECT_EQ(mm.Pointers().size(), 2u);

    mm.Free(block);
    EXPECT_EQ(block, nullptr);
    mm.Delete(obj);
    EXPECT_EQ(obj, nullptr);
    EXPECT_TRUE(mm.Pointers().empty());

    // Objects made elsewhere can be tracked and released.
    Probe* outer = new Probe(1);
    // AddPtr records an object the manager did not make; Delete then destroys it and nulls the
    // pointer with no error.
    mm.AddPtr(outer);
    mm.Delete(outer);
    EXPECT_EQ(outer, nullptr);
    EXPECT_EQ(errors.size(), 2u);

    // A request the 32-bit size cannot record fails with the message.
    EXPECT_EQ(mm.Alloc<uint64_t>(size_t(1) << 31), nullptr);
    // 2^31 uint64_t elements is 2^34 bytes, too large for the 32-bit size field, so Alloc returns
    // null and reports AllocErr.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_TRUE(std::regex_match(errors[2], std::regex("AllocErr Call\\([0-9a-f]{8}\\)")));
}

TEST(MemMan, LeaksAreReportedInReverseOrder) {
    std::vector<std::string> errors;
    std::vector<void*> notReleased;
    void* first = nullptr;
    void* second = nullptr;
    {
        TMemMan mm;
        // The first OnError call throws. The destructor still goes on to the older record, but the
        // throw skipped OnNotRelease for the newest one.
        mm.OnError = [&](TMemMan&, const std::string& m) {
            errors.push_back(m);
            if (errors.size() == 1) throw std::runtime_error("handler failed");  // the loop goes on
        };
        mm.OnNotRelease = [&](TMemMan&, const TMemPointer& p) { notReleased.push_back(p.pointer); };
        first = mm.Alloc<char>(8);
        second = mm.Alloc<char>(8);
        // A silent report handler is put in place before the manager's destructor runs at the end
        // of the block, and it is removed right after.
        NxSetReportHandler([](const std::string&, const std::string&) {});
    }
    NxSetReportHandler({});
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind("NotRelease " + NxHex8(NxPtr32(second)) + ":Call(", 0), 0u);
    EXPECT_EQ(errors[1].rfind("NotRelease " + NxHex8(NxPtr32(first)) + ":Call(", 0), 0u);
    EXPECT_EQ(notReleased, (std::vector<void*>{first}));  // the throwing report skipped the second event
    // Leaked blocks stay allocated after the reports, so the test releases them with std::free.
    std::free(first);
    std::free(second);
}

TEST(MemMan, AThrowingAddHandlerLeavesNoRecord) {
    std::vector<std::string> errors;
    TMemMan mm;
    mm.OnError = [&](TMemMan&, const std::string& m) { errors.push_back(m); };
    // Every OnAddPointer call throws, so no addition can complete.
    mm.OnAddPointer = [](TMemMan&, const TMemPointer&) { throw std::runtime_error("refused"); };
    EXPECT_EQ(mm.Alloc<int>(4), nullptr);
    EXPECT_EQ(mm.Create<Probe>(7), nullptr);
    // AddPointerList fails without an error message of its own: errors holds only the Alloc and
    // Create reports.
    EXPECT_FALSE(mm.AddPointerList({mkOuter, &errors, 0, 0}));
    // The failed additions were undone: nothing stale is left to report.
    EXPECT_TRUE(mm.Pointers().empty());
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind("AllocErr", 0), 0u);
    EXPECT_EQ(errors[1].rfind("CreateErr", 0), 0u);
}

TEST(MemMan, CallSitesAreZeroWithoutAnErrorHandler) {
    TMemMan mm;
    // With no OnError handler set, no call site is captured and the record holds 0.
    char* p = mm.Alloc<char>(4);
    ASSERT_EQ(mm.Pointers().size(), 1u);
    EXPECT_EQ(mm.Pointers()[0].callSite, 0u);
    mm.Free(p);
}

}  // namespace
