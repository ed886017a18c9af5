// The save files through the real functions: layout, round trips, names and
// every refusal, with the records in memory left alone when a file is
// refused.
#include <sys/stat.h>
#include <unistd.h>

#include "persist/settings.h"
#include "persist/user_folder.h"
#include "save_fixture.h"

namespace savetest {
namespace {

// Unlike a system file, a slot file has no length field: the packed stream follows the four magic
// bytes directly.
Bytes SlotFileOf(const Bytes& image) {
    Bytes file = {'A', 'L', '2', '0'};
    const Bytes packed = Pack(image);
    file.insert(file.end(), packed.begin(), packed.end());
    return file;
}

// Only the used part is copied, so comparisons ignore whatever lies past the used length.
Bytes ReadTextBytes(const TReadMesTable& t) { return Bytes(t.Bytes(), t.Bytes() + t.UsedLength()); }

using SaveData = SaveFolder;

TEST_F(SaveData, SystemSaveRoundTripsRecordAndReadText) {
    const TSystemRecord saved = SampleSystem(0);
    TReadMesTable readText;
    SampleReadText(readText, 0);
    ASSERT_TRUE(SaveSystemIn(Folder(), saved, readText));

    const Bytes file = ReadAll(SystemFile());
    ASSERT_GE(file.size(), 8u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "AL20");
    // The length field at offset 4 is the unpacked image size: the system record followed by the
    // used read-text bytes.
    EXPECT_EQ(U32At(file, 4), uint32_t(kSystemRecordBytes + readText.UsedLength()));

    // Loading into a different sample makes a load that writes nothing fail the comparison.
    TSystemRecord loaded = SampleSystem(1);
    TReadMesTable loadedText;
    ASSERT_TRUE(LoadSystemFrom(Folder(), loaded, loadedText));
    EXPECT_TRUE(SameBytes(loaded.Bytes(), saved.Bytes(), kSystemRecordBytes));
    EXPECT_EQ(ReadTextBytes(loadedText), ReadTextBytes(readText));
    EXPECT_TRUE(loadedText.IsRead(uint32_t(40) << 16 | 300));

    // Saving again replaces the file: the second state is what loads.
    const TSystemRecord second = SampleSystem(1);
    ASSERT_TRUE(SaveSystemIn(Folder(), second, readText));
    ASSERT_TRUE(LoadSystemFrom(Folder(), loaded, loadedText));
    EXPECT_TRUE(SameBytes(loaded.Bytes(), second.Bytes(), kSystemRecordBytes));
}

TEST_F(SaveData, EmptyReadTextRecordGivesTheShortestImage) {
    TSystemRecord record;
    record.Reset();
    TReadMesTable empty;
    ASSERT_TRUE(SaveSystemIn(Folder(), record, empty));
    const Bytes file = ReadAll(SystemFile());
    // With the empty record's 8 used bytes, this gives a system record of 13432 - 8 = 13424 bytes.
    EXPECT_EQ(U32At(file, 4), 13432u);
    // An old read-text record in memory is replaced by the empty one.
    TReadMesTable loadedText;
    SampleReadText(loadedText, 0);
    ASSERT_TRUE(LoadSystemFrom(Folder(), record, loadedText));
    EXPECT_EQ(loadedText.UsedLength(), 8);
}

TEST_F(SaveData, SlotRoundTripAndListingLoad) {
    const auto current = SampleState(0);
    const auto start = SampleState(1);
    ASSERT_TRUE(SaveSlotIn(Folder(), 7, current.get(), start.get()));
    ASSERT_TRUE(fs::exists(dir / "AL07.sav"));

    auto gotCurrent = SampleState(1);
    auto gotStart = SampleState(0);
    ASSERT_TRUE(LoadSlotFrom(Folder(), 7, gotCurrent.get(), gotStart.get()));
    EXPECT_TRUE(SameBytes(gotCurrent.get(), current.get(), kStateRecordBytes));
    EXPECT_TRUE(SameBytes(gotStart.get(), start.get(), kStateRecordBytes));

    // The listing load writes the current record only: the bytes right
    // behind it stay as they were.
    Bytes both(2 * kStateRecordBytes, 0xEE);
    ASSERT_TRUE(LoadSlotFrom(Folder(), 7, both.data(), nullptr));
    EXPECT_TRUE(SameBytes(both.data(), current.get(), kStateRecordBytes));
    EXPECT_EQ(Bytes(both.begin() + kStateRecordBytes, both.end()), Bytes(kStateRecordBytes, 0xEE));
}

// The game's own calls (no folder) use the user folder once start-up set
// one: an installed game keeps settings and saves out of its data folder.
TEST_F(SaveData, TheUserFolderHoldsSettingsAndSaves) {
    SetUserFolder(Folder());
    const auto state = SampleState(0);
    EXPECT_TRUE(SaveSlot(3, state.get(), state.get()));
    SaveSystem();
    // The path is read while the user folder is still set, then compared after it has been
    // cleared.
    const std::string ini = SettingsFilePath();
    SetUserFolder({});
    EXPECT_TRUE(fs::exists(SlotFile(3)));
    EXPECT_TRUE(fs::exists(SystemFile()));
    EXPECT_EQ(ini, (dir / "AL.ini").string());
    EXPECT_NE(SettingsFilePath(), ini) << "without it, beside the executable";
}

TEST_F(SaveData, SlotNumbersNameTheFiles) {
    const struct {
        int slot;
        const char* name;
    } cases[] = {{0, "AL00.sav"}, {5, "AL05.sav"}, {98, "AL98.sav"}, {100, "AL100.sav"}, {-1, ""}};
    for (const auto& c : cases) EXPECT_EQ(SlotSaveName(c.slot), c.name) << c.slot;

    // Any non-negative slot saves and loads; a negative one touches nothing.
    const auto a = SampleState(0);
    ASSERT_TRUE(SaveSlotIn(Folder(), 100, a.get(), a.get()));
    EXPECT_TRUE(fs::exists(dir / "AL100.sav"));
    auto b = SampleState(1);
    EXPECT_TRUE(LoadSlotFrom(Folder(), 100, b.get(), nullptr));
    EXPECT_TRUE(SameBytes(b.get(), a.get(), kStateRecordBytes));
    EXPECT_FALSE(SaveSlotIn(Folder(), -1, a.get(), a.get()));
    EXPECT_FALSE(LoadSlotFrom(Folder(), -1, b.get(), nullptr));
    // Exactly one entry, AL100.sav, so the refused negative-slot calls created no file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// A damaged file and a word of the reason it must be refused for.
struct Damage {
    const char* what;
    Bytes file;
    const char* reason;
};

// System files the game must ignore, built from a good one.
std::vector<Damage> DamagedSystemFiles(const Bytes& good, const Bytes& image) {
    std::vector<Damage> d;
    // Flipping bit 0x20 changes the letter case of each magic byte in turn.
    for (int i = 0; i < 4; ++i) {
        Bytes f = good;
        f[i] ^= 0x20;
        d.push_back({"magic byte changed", f, "magic"});
    }
    d.push_back({"empty file", {}, "magic"});
    d.push_back({"magic only", Bytes(good.begin(), good.begin() + 4), "header"});
    // Eight bytes are the magic and the length field with no packed stream after them.
    d.push_back({"header only", Bytes(good.begin(), good.begin() + 8), "image is 0 bytes"});
    d.push_back({"stream cut by two bytes", Bytes(good.begin(), good.end() - 2), "cut short"});
    d.push_back({"L above the image buffer", SystemFileOf(image, kSystemImageMax + 1), "above 275568"});
    d.push_back({"L of all ones", SystemFileOf(image, 0xFFFFFFFFu), "above 275568"});
    // Declared length and image agree at 100 bytes, but that is too short to hold a system record.
    d.push_back({"L below the system record", SystemFileOf(Bytes(image.begin(), image.begin() + 100), 100),
                 "below the system record"});
    d.push_back({"L one more than the image", SystemFileOf(image, uint32_t(image.size() + 1)), "image is"});
    d.push_back({"L one less than the image", SystemFileOf(image, uint32_t(image.size() - 1)), "longer than"});
    Bytes tooLong = Bytes(good.begin(), good.begin() + 8);
    // Header followed by zero bytes one past the packed-data buffer.
    tooLong.resize(8 + kSystemPackedMax + 1, 0);
    d.push_back({"compressed data longer than its buffer", tooLong, "longer than 1102272"});
    Bytes garbage = Bytes(good.begin(), good.begin() + 8);
    // Bytes (i * 37 + 11) truncated to 8 bits; the decoder may refuse them for any reason.
    for (int i = 0; i < 3000; ++i) garbage.push_back(uint8_t(i * 37 + 11));
    d.push_back({"noise after the header", garbage, ""});
    return d;
}

TEST_F(SaveData, DamagedSystemSavesAreIgnored) {
    TReadMesTable text0;
    SampleReadText(text0, 0);
    Bytes good;
    // Decoding the encoded file recovers the image, so damaged files can be rebuilt with chosen
    // length fields; an empty reason means success.
    ASSERT_TRUE(EncodeSystemSave(SampleSystem(0), text0, good));
    Bytes image;
    ASSERT_EQ(DecodeSystemSave(good, image), "");

    const TSystemRecord before = SampleSystem(1);
    TReadMesTable text1;
    SampleReadText(text1, 1);
    // Each file is checked twice: the decoder must refuse it and leave out empty, then a load from
    // disk must fail and change neither record.
    for (const auto& c : DamagedSystemFiles(good, image)) {
        Bytes out;
        const std::string reason = DecodeSystemSave(c.file, out);
        EXPECT_NE(reason, "") << c.what;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
        EXPECT_TRUE(out.empty()) << c.what;
        WriteAll(SystemFile(), c.file);
        TSystemRecord record = before;
        TReadMesTable text;
        SampleReadText(text, 1);
        EXPECT_FALSE(LoadSystemFrom(Folder(), record, text)) << c.what;
        EXPECT_TRUE(SameBytes(record.Bytes(), before.Bytes(), kSystemRecordBytes)) << c.what;
        EXPECT_EQ(ReadTextBytes(text), ReadTextBytes(text1)) << c.what;
    }
    // No file at all: the records stay too.
    fs::remove(SystemFile());
    TSystemRecord record = before;
    EXPECT_FALSE(LoadSystemFrom(Folder(), record, text1));
    EXPECT_TRUE(SameBytes(record.Bytes(), before.Bytes(), kSystemRecordBytes));
}

TEST_F(SaveData, DamagedReadTextPartKeepsTheRecordInMemory) {
    // A whole system record followed by a read-text part whose header claims
    // more entries than it holds.
    const TSystemRecord saved = SampleSystem(0);
    Bytes image(saved.Bytes(), saved.Bytes() + kSystemRecordBytes);
    // Used length 20 and an entry count of 9, but the 12 bytes after the header hold just one
    // entry (n 0, script 1, stamp 0).
    const Bytes badText = {20, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    image.insert(image.end(), badText.begin(), badText.end());
    WriteAll(SystemFile(), SystemFileOf(image, uint32_t(image.size())));

    TSystemRecord record = SampleSystem(1);
    TReadMesTable text;
    SampleReadText(text, 1);
    const Bytes textBefore = ReadTextBytes(text);
    // The load succeeds and takes the system record, while the read-text record keeps its previous
    // bytes.
    EXPECT_TRUE(LoadSystemFrom(Folder(), record, text));
    EXPECT_TRUE(SameBytes(record.Bytes(), saved.Bytes(), kSystemRecordBytes));
    EXPECT_EQ(ReadTextBytes(text), textBefore);
}

TEST_F(SaveData, DamagedSlotSavesAreRefused) {
    const auto a = SampleState(0);
    Bytes good;
    ASSERT_TRUE(EncodeSlotSave(a.get(), a.get(), good));
    // The expected image is the current record followed by the start record.
    Bytes image(kSlotImageBytes);
    std::memcpy(image.data(), a.get(), kStateRecordBytes);
    std::memcpy(image.data() + kStateRecordBytes, a.get(), kStateRecordBytes);

    std::vector<Damage> cases;
    for (int i = 0; i < 4; ++i) {
        Bytes f = good;
        f[i] = uint8_t(f[i] + 1);
        cases.push_back({"magic byte changed", f, "magic"});
    }
    cases.push_back({"empty file", {}, "magic"});
    // With no length field, four magic bytes leave an empty image.
    cases.push_back({"magic only", Bytes(good.begin(), good.begin() + 4), "image is 0 bytes"});
    cases.push_back({"stream cut by two bytes", Bytes(good.begin(), good.end() - 2), "cut short"});
    cases.push_back({"image one byte short", SlotFileOf(Bytes(image.begin(), image.end() - 1)), "119055 bytes"});
    Bytes longer = image;
    longer.push_back(0);
    cases.push_back({"image one byte long", SlotFileOf(longer), "longer than 119056"});
    Bytes tooLong = {'A', 'L', '2', '0'};
    tooLong.resize(4 + kSlotPackedMax + 1, 0);
    cases.push_back({"compressed data longer than its buffer", tooLong, "longer than 476224"});

    const auto before = SampleState(1);
    for (const auto& c : cases) {
        Bytes out;
        const std::string reason = DecodeSlotSave(c.file, out);
        EXPECT_NE(reason, "") << c.what;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
        WriteAll(SlotFile(3), c.file);
        // Both buffers start as the second sample so any partial write shows up in the comparison.
        auto cur = SampleState(1), start = SampleState(1);
        EXPECT_FALSE(LoadSlotFrom(Folder(), 3, cur.get(), start.get())) << c.what;
        EXPECT_TRUE(SameBytes(cur.get(), before.get(), kStateRecordBytes)) << c.what;
        EXPECT_TRUE(SameBytes(start.get(), before.get(), kStateRecordBytes)) << c.what;
    }

    // Neither a missing file nor a pipe in its place (which would block a
    // plain open) is loaded.
    auto cur = SampleState(1);
    EXPECT_FALSE(LoadSlotFrom(Folder(), 4, cur.get(), nullptr));
    // The test returns only if loading does not block on opening this FIFO; slot 4 was never
    // written.
    ASSERT_EQ(::mkfifo(SlotFile(5).c_str(), 0600), 0);
    EXPECT_FALSE(LoadSlotFrom(Folder(), 5, cur.get(), nullptr));
    EXPECT_TRUE(SameBytes(cur.get(), before.get(), kStateRecordBytes));
}

// The game's own entry points work on the process-wide records in the
// current folder.
TEST_F(SaveData, GameOperationsUseTheCurrentFolder) {
    // The game's entry points take no folder, so the test moves into the temporary folder and
    // returns at the end.
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    SystemRecord() = SampleSystem(0);
    SampleReadText(ReadMesTable(), 0);
    SaveSystem();
    // Clearing both records first means whatever LoadSystem leaves in them came from the file.
    SystemRecord().Reset();
    ReadMesTable().Clear();
    LoadSystem();
    const TSystemRecord expected = SampleSystem(0);
    EXPECT_TRUE(SameBytes(SystemRecord().Bytes(), expected.Bytes(), kSystemRecordBytes));
    // The read-text record is compared by used length only.
    EXPECT_EQ(ReadMesTable().UsedLength(), [] {
        TReadMesTable t;
        SampleReadText(t, 0);
        return t.UsedLength();
    }());

    const auto a = SampleState(0), b = SampleState(1);
    EXPECT_TRUE(SaveSlot(12, a.get(), b.get()));
    auto got = SampleState(1);
    EXPECT_TRUE(LoadSlot(12, got.get(), nullptr));
    EXPECT_TRUE(SameBytes(got.get(), a.get(), kStateRecordBytes));
    EXPECT_TRUE(fs::exists("ALSys.sav") && fs::exists("AL12.sav"));

    // Clearing the process-wide records keeps this test's data out of later tests.
    SystemRecord().Reset();
    ReadMesTable().Clear();
    fs::current_path(old);
}

}  // namespace
}  // namespace savetest
