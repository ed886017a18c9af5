/*
 * Tests TNxPack reading and writing, together with TCrcCheck and TNxCompStream. MakePack builds
 * packs by hand. Each pack has a 16-byte header: 6 magic bytes, a 2-byte version, a 4-byte data
 * size and a 4-byte member count. Member data follows, each member padded to a multiple of 16,
 * then a table of 32-, 40- or 48-byte entries, and for 48-byte entries a trailing 16-bit CRC. The
 * read tests load these bytes through TMemoryStream and check versions, name lookup, fread-style
 * access, hostile tables, decode failures, storage methods and CRC modes. The write tests build
 * real files in a temporary folder and load them back.
 */
#include "engine/archive/pack.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/util/report.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first, like every multi-byte field MakePack writes.
void Put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

struct Member {
    std::string base, ext;
    Bytes stored;
    // size is the unpacked length written to the entry. It is kept apart from stored so tests can
    // make the two disagree. method, crcFlag and crc only reach 40- and 48-byte entries, and time
    // only reaches 48-byte ones.
    int32_t size;
    uint8_t method = 0;
    uint8_t crcFlag = 0;
    uint16_t crc = 0;
    uint64_t time = 0;
};

// Assembles a pack of the given version the way the format lays it out.
Bytes MakePack(uint16_t version, const std::vector<Member>& members, bool withCrc = true) {
    Bytes data, table;
    // Version 0x0100 uses 32-byte entries, 0x0200 uses 40, and any other version uses 48.
    const int esize = version == 0x0100 ? 32 : version == 0x0200 ? 40 : 48;
    for (const auto& m : members) {
        Bytes e(24, 0);
        // The first 24 bytes are the name: up to 21 bytes of base at offset 0 and up to 3 of
        // extension at offset 21, zero-filled, with longer parts cut.
        std::memcpy(e.data(), m.base.data(), std::min<size_t>(m.base.size(), 21));
        std::memcpy(e.data() + 21, m.ext.data(), std::min<size_t>(m.ext.size(), 3));
        // The offset counts from the start of the data area, not from the start of the file.
        Put32(e, uint32_t(data.size()));
        Put32(e, uint32_t(m.size));
        if (esize >= 40) {
            Put32(e, uint32_t(m.stored.size()));
            e.push_back(m.method);
            e.push_back(m.crcFlag);
            Put16(e, m.crc);
        }
        // The 64-bit time is written as its low 32 bits, then its high 32 bits.
        if (esize == 48) Put32(e, uint32_t(m.time)), Put32(e, uint32_t(m.time >> 32));
        table.insert(table.end(), e.begin(), e.end());
        // Padding after each member makes the next offset a multiple of 16; the header's data size
        // includes that padding.
        data.insert(data.end(), m.stored.begin(), m.stored.end());
        while (data.size() % 16) data.push_back(0);
    }
    Bytes p = {'N', 'x', 'P', 'a', 'c', 'k'};
    Put16(p, version);
    Put32(p, uint32_t(data.size()));
    Put32(p, uint32_t(members.size()));
    p.insert(p.end(), data.begin(), data.end());
    p.insert(p.end(), table.begin(), table.end());
    // The CRC covers the header, the data and the table; withCrc false leaves it out.
    if (esize == 48 && withCrc) Put16(p, TCrcCheck().Crc(p.data(), p.size()));
    return p;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Builds the stored form that method 3 members decode back to the original bytes.
Bytes Complement(Bytes b) {
    for (auto& c : b) c = uint8_t(~c);
    return b;
}

std::string Read(TNxPack& pack, const std::string& name) {
    auto ms = pack.NxMakeStream(name);
    // "<null>" makes a failed open show up in the comparison message.
    if (!ms) return "<null>";
    return std::string(ms->Bytes().begin(), ms->Bytes().end());
}

// Collects what the library reports instead of showing message boxes.
struct ReportCatcher {
    std::vector<std::string> texts;
    ReportCatcher() {
        // Caption and text are joined with '|', the same form as kCrcReport; the destructor
        // removes the handler.
        NxSetReportHandler([this](const std::string& cap, const std::string& text) { texts.push_back(cap + "|" + text); });
    }
    ~ReportCatcher() { NxSetReportHandler({}); }
};

// "CRCｴﾗｰ" (CRC error) | "Packﾌｧｲﾙが壊れています。" (the pack file is damaged)
const std::string kCrcReport = "CRC\xB4\xD7\xB0|Pack\xCC\xA7\xB2\xD9\x82\xAA\x89\xF3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81\x42";

// A private folder whose files are named by plain strings.
class TempDir {
public:
    std::string operator/(const std::string& name) const { return (tmp_ / name).string(); }
    std::string Write(const std::string& name, const Bytes& b) const {
        altest::WriteBytes(tmp_ / name, b);
        return (tmp_ / name).string();
    }

private:
    altest::TTempDir tmp_{"al_pack_test"};
};

Bytes FileBytes(const std::string& path) { return altest::ReadBytes(path); }

TEST(PackCrc, CatalogueCheckValues) {
    const std::string s = "123456789";
    EXPECT_EQ(TCrcCheck().Crc(s.data(), s.size()), 0x6F91);       // CRC-16/MCRF4XX
    // Reflected polynomial 0xC001 from 0xFFFF (value of a bitwise reference).
    EXPECT_EQ(TCrcCheck(ctArc).Crc(s.data(), s.size()), 0x7ABB);
    // SetCrcType switches an existing checker either way; a default-built checker matches ctCcitt.
    TCrcCheck c;
    c.SetCrcType(ctArc);
    EXPECT_EQ(c.Crc(s.data(), s.size()), 0x7ABB);
    c.SetCrcType(ctCcitt);
    EXPECT_EQ(c.Crc(s.data(), s.size()), 0x6F91);
}

TEST(PackRead, EveryVersionListsAndReadsItsMembers) {
    for (uint16_t v : {0x0100, 0x0200, 0x0300, 0x0301}) {
        SCOPED_TRACE(v);
        // Versions before 0x0300 get no CRC trailer from MakePack, so the pack-wide check is
        // turned off for them.
        const bool old = v < 0x0300;
        std::vector<Member> ms = {
            {"A", "TXT", Text("hello"), 5, 0, uint8_t(old ? 0 : 1), TCrcCheck().Crc("hello", 5), 0x01D0000012345678ULL},
            {"LONGNAME_OF_21_CHARSX", "", Text("0123456789abcdefXY"), 18},
        };
        // The 32-byte entries of 0x0100 have no method field, so the complemented member is only
        // added for later versions.
        if (v != 0x0100) ms.push_back({"NOT", "BIN", Complement(Text("secret")), 6, 3});
        TMemoryStream s(MakePack(v, ms));
        TNxPack pack;
        pack.SetCrcMode(old ? cmNon : cmPackAll);
        ASSERT_TRUE(pack.LoadPackStream(&s));
        // Whatever version was loaded, Version() reports 0x0301.
        EXPECT_EQ(pack.Version(), 0x0301);
        ASSERT_EQ(pack.GetFileNum(), int(ms.size()));
        EXPECT_EQ(pack.GetFileName(0), "A.TXT");
        // A base of a full 21 bytes with no extension reads back without a dot.
        EXPECT_EQ(pack.GetFileName(1), "LONGNAME_OF_21_CHARSX");
        EXPECT_EQ(Read(pack, "a.txt"), "hello");
        EXPECT_EQ(Read(pack, "longname_of_21_charsx"), "0123456789abcdefXY");
        NxFileTime t;
        ASSERT_TRUE(pack.GetFileTime(0, &t));
        if (old) {
            EXPECT_EQ(t, kNxOldPackTime);
            EXPECT_EQ(t.ToUnixSeconds(), 631119600);  // 1989-12-31 15:00:00 UTC
            EXPECT_EQ(pack.GetFileEntry(0)->crcFlag, 0);
        } else {
            EXPECT_EQ(t.Value(), 0x01D0000012345678ULL);
        }
        if (v != 0x0100) {
            EXPECT_EQ(pack.GetFileComp(2), 3);
            EXPECT_EQ(Read(pack, "not.bin"), "secret");
            // With false, the stored bytes are returned: the first byte read is ~'s', not 's'.
            NxFILE* raw = pack.NxfopenComp("NOT.BIN", false);
            ASSERT_NE(raw, nullptr);
            char buf[6];
            // Like fread, Nxfread returns the number of whole items read: one item of 6 bytes.
            EXPECT_EQ(pack.Nxfread(buf, 6, 1, raw), 1u);
            EXPECT_EQ(uint8_t(buf[0]), uint8_t(~'s'));
            pack.Nxfclose(raw);
        } else {
            EXPECT_EQ(pack.GetFileComp(0), 0);
        }
    }
}

TEST(PackRead, EmptyPackLoadsAndChecksCrcOverHeaderAndData) {
    // Data size 32 with count 0: the CRC covers the 16 + 32 bytes.
    Bytes p = {'N', 'x', 'P', 'a', 'c', 'k', 0, 3, 32, 0, 0, 0, 0, 0, 0, 0};
    // Bytes 16 to 47 are the 32 data bytes; with a count of 0 there is no table.
    p.resize(48, 0xAB);
    Put16(p, TCrcCheck().Crc(p.data(), 48));
    TMemoryStream s(p);
    TNxPack pack;
    pack.SetCrcMode(cmPackAll);
    ASSERT_TRUE(pack.LoadPackStream(&s));
    EXPECT_EQ(pack.GetFileNum(), 0);
    // Byte 20 lies in the data area, so the stored CRC no longer matches: the load fails with one
    // report and the pack is left closed.
    p[20] ^= 1;
    TMemoryStream bad(p);
    ReportCatcher rc;
    EXPECT_FALSE(pack.LoadPackStream(&bad));
    EXPECT_EQ(rc.texts, std::vector<std::string>{kCrcReport});
    EXPECT_FALSE(pack.IsOpen());
}

TEST(PackRead, NameLookupIsCaseBlindAndExact) {
    TMemoryStream s(MakePack(0x0300, {{"A", "TXT", Text("x"), 1},
                                      {"abcdefghijklmnopqrstu", "tx", Text("y"), 1},
                                      {"\x83\x65\x83\x58\x83\x67", "", Text("z"), 1},  // "テスト" (test)
                                      {"a", "txt", Text("second"), 6}}));
    TNxPack pack;
    ASSERT_TRUE(pack.LoadPackStream(&s));
    // A name must match as base, dot, extension in full. Partial, padded or empty names give -1,
    // and a 25-character name only matches in its cut 21 + '.' + 2 form.
    struct Case {
        std::string name;
        int index;
    } cases[] = {
        {"A.TXT", 0}, {"a.txt", 0}, {"A.txt", 0}, {"a.TXT", 0},  // the first of two equal names wins
        {"a", -1}, {"a.txt ", -1}, {"A.TX", -1}, {".TXT", -1}, {"", -1},
        {"ABCDEFGHIJKLMNOPQRSTU.TX", 1},
        {"abcdefghijklmnopqrstuv.tx", -1},   // the uncut 25-character name
        {"abcdefghijklmnopqrstuvw.tx", -1},  // 26 characters: never found
        {"\x83\x65\x83\x58\x83\x67", 2},
        {"\x83\x85\x83\x58\x83\x67", -1},    // trail bytes are not case-folded
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pack.CheckFileName(c.name), c.index) << c.name;
        // CheckFileName and CheckFileNameScan must agree on every case.
        EXPECT_EQ(pack.CheckFileNameScan(c.name), c.index) << c.name;
    }
}

TEST(PackRead, ReadSeekAndPositionFollowFreadRules) {
    Bytes content(100);
    for (int i = 0; i < 100; ++i) content[i] = uint8_t(i);
    TMemoryStream s(MakePack(0x0300, {{"D", "", content, 100}, {"C", "", Complement(content), 100, 3}}));
    TNxPack pack;
    ASSERT_TRUE(pack.LoadPackStream(&s));
    for (const char* name : {"D", "C"}) {  // plain (read from the pack) and decoded (from memory)
        SCOPED_TRACE(name);
        NxFILE* f = pack.Nxfopen(name);
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(pack.Nxfseek(f, -6, 2));
        uint32_t items[10] = {};
        // A seek 6 back from the end of 100 lands at 94. Of ten 4-byte items only one fits (bytes
        // 94 to 97), leaving the position at 98.
        EXPECT_EQ(pack.Nxfread(items, 4, 10, f), 1u);
        EXPECT_EQ(items[0], 0x61605F5Eu);  // bytes 94..97
        int pos = -1;
        ASSERT_TRUE(pack.Nxfgetpos(f, &pos));
        EXPECT_EQ(pos, 98);
        // Two bytes remain, short of one 4-byte item, so nothing is read.
        EXPECT_EQ(pack.Nxfread(items, 4, 1, f), 0u);
        EXPECT_EQ(pack.Nxfread(items, 0, 1, f), 0u);
        // Seeking past the end clamps to 100, and seeking before the start clamps to 0.
        pack.Nxfseek(f, 1000, 0);
        pack.Nxfgetpos(f, &pos);
        EXPECT_EQ(pos, 100);
        pack.Nxfseek(f, -1000, 1);
        pack.Nxfgetpos(f, &pos);
        EXPECT_EQ(pos, 0);
        int want = 7;
        pack.Nxfsetpos(f, &want);
        uint8_t b[3];
        // After setting the position to 7, three 1-byte reads give 7, 8, 9.
        EXPECT_EQ(pack.Nxfread(b, 1, 3, f), 3u);
        EXPECT_EQ(b[2], 9);
        EXPECT_TRUE(pack.Nxfclose(f));
    }
    // Closing a null handle returns false.
    EXPECT_FALSE(pack.Nxfclose(nullptr));
}

TEST(PackRead, HostileTablesAreRefused) {
    const Member ok = {"A", "", Text("abcdef"), 6};
    // The byte offsets follow MakePack's layout for one 6-byte member. The header takes 16 bytes
    // and the data is padded to 16, so the entry starts at 32. Inside the entry, offset is at +24,
    // size at +28 and stored size at +32. The header's data size is at 8 to 11 and the count at 12
    // to 15. Setting a field's fourth byte to 0x80 or 0xFF makes it negative.
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"short header", [](Bytes& b) { b.resize(12); }},
        {"unknown version", [](Bytes& b) { b[6] = 0x02; b[7] = 0x03; }},
        {"negative data size", [](Bytes& b) { b[11] = 0x80; }},
        {"negative count", [](Bytes& b) { b[15] = 0x80; }},
        {"count past the file", [](Bytes& b) { b[12] = 0xFF; b[13] = 0xFF; b[14] = 0xFF; b[15] = 0x0F; }},
        {"data size past the file", [](Bytes& b) { b[10] = 0x10; }},
        {"member offset outside the data", [](Bytes& b) { b[16 + 16 + 24] = 0x40; }},
        {"negative member offset", [](Bytes& b) { b[16 + 16 + 27] = 0x80; }},
        {"stored size past the data", [](Bytes& b) { b[16 + 16 + 32] = 0x11; }},
        {"negative size", [](Bytes& b) { b[16 + 16 + 31] = 0xFF; }},
    };
    for (const auto& c : cases) {
        // Built without the CRC trailer, so no CRC stands between the damaged bytes and the header
        // and table checks.
        Bytes b = MakePack(0x0300, {ok}, false);
        c.damage(b);
        TMemoryStream s(b);
        TNxPack pack;
        EXPECT_FALSE(pack.LoadPackStream(&s)) << c.what;
        // A refused load leaves no entries behind.
        EXPECT_EQ(pack.GetFileNum(), 0) << c.what;
    }
    // Plain members whose size disagrees with their stored bytes do not open.
    TMemoryStream s(MakePack(0x0300, {{"A", "", Text("abcdef"), 5}}));
    TNxPack pack;
    ASSERT_TRUE(pack.LoadPackStream(&s));
    EXPECT_EQ(pack.Nxfopen("A"), nullptr);
}

TEST(PackRead, MemberThatFailsToDecodeDoesNotOpen) {
    // Stored bytes that are no valid compressed stream for either codec.
    Bytes junk = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Method 1 and method 2 members each claim 5000 bytes decoded from eight junk bytes.
    TMemoryStream s(MakePack(0x0300, {{"O", "", junk, 5000, 1}, {"Z", "", junk, 5000, 2}, {"P", "", Text("ok"), 2}}));
    TNxPack pack;
    ASSERT_TRUE(pack.LoadPackStream(&s));
    EXPECT_EQ(pack.Nxfopen("O"), nullptr);
    EXPECT_EQ(pack.Nxfopen("Z"), nullptr);
    EXPECT_EQ(pack.NxMakeStream("Z"), nullptr);
    TMemoryStream out;
    EXPECT_FALSE(pack.NxfopenToStream(out, "O", true));
    EXPECT_EQ(Read(pack, "P"), "ok");  // the pack stays usable
}

TEST(PackRead, EachFileCrcModeRejectsOnlyTheDamagedMember) {
    const Bytes good = Text("good bytes"), bad = Text("bad bytes!");
    Bytes p = MakePack(0x0300, {{"G", "", good, 10, 0, 1, TCrcCheck().Crc(good.data(), 10)},
                                {"B", "", bad, 10, 0, 1, TCrcCheck().Crc(bad.data(), 10)},
                                {"N", "", bad, 10, 0, 0, 0}});
    // G's 10 bytes are padded to 16, so B's data starts at 16 + 16 and N's at 16 + 32.
    p[16 + 16] ^= 0x20;  // first byte of B
    p[16 + 32] ^= 0x20;  // first byte of N (no CRC recorded)
    TMemoryStream s(p);
    TNxPack pack;
    pack.SetCrcMode(cmEachFile);
    ASSERT_TRUE(pack.LoadPackStream(&s));
    ReportCatcher rc;
    EXPECT_EQ(pack.Nxfopen("B"), nullptr);
    EXPECT_EQ(rc.texts, std::vector<std::string>{kCrcReport});
    EXPECT_EQ(Read(pack, "G"), "good bytes");
    // N records no CRC, so its damaged bytes come back unchecked: XOR with 0x20 turned 'b' into
    // 'B'.
    EXPECT_EQ(Read(pack, "N"), "Bad bytes!");
    EXPECT_TRUE(pack.VerifyFileCrc(0));
    EXPECT_FALSE(pack.VerifyFileCrc(1));
    EXPECT_TRUE(pack.VerifyFileCrc(2));
    // VerifyFileCrc also returns true for an index past the table.
    EXPECT_TRUE(pack.VerifyFileCrc(99));
}

TEST(PackRead, UnknownStorageMethodDoesNotOpen) {
    // Methods 4..255 name no storage this reader knows: the bytes must not be
    // handed out as if they were plain.
    TMemoryStream s(MakePack(0x0300, {{"M4", "", Text("abcdef"), 6, 4},
                                      {"MFF", "", Text("abcdef"), 6, 255},
                                      {"OK", "", Text("plain"), 5}}));
    TNxPack pack;
    ASSERT_TRUE(pack.LoadPackStream(&s));
    ReportCatcher rc;
    for (const char* name : {"M4", "MFF"}) {
        SCOPED_TRACE(name);
        rc.texts.clear();
        EXPECT_EQ(pack.Nxfopen(name), nullptr);
        EXPECT_EQ(pack.NxfopenComp(name, false), nullptr);
        EXPECT_EQ(pack.NxMakeStream(name), nullptr);
        TMemoryStream out;
        EXPECT_FALSE(pack.NxfopenToStream(out, name, true));
        // Each refused member produces a report that names the problem and the member.
        ASSERT_FALSE(rc.texts.empty());
        EXPECT_NE(rc.texts[0].find("unknown storage method"), std::string::npos) << rc.texts[0];
        EXPECT_NE(rc.texts[0].find(name), std::string::npos) << rc.texts[0];
    }
    EXPECT_EQ(Read(pack, "OK"), "plain");
}

TEST(PackRead, PackCrcProgressEndsAtOneHundred) {
    // The CRC covers 16 + data size bytes: whole megabytes and a partial one.
    for (int64_t covered : {int64_t(1) << 20, int64_t(2) << 20, (int64_t(1) << 20) + 5}) {
        SCOPED_TRACE(covered);
        Bytes p = {'N', 'x', 'P', 'a', 'c', 'k', 0, 3};
        // The data size is covered minus the 16-byte header, so the CRC spans exactly covered
        // bytes: 1 MiB, 2 MiB, and 1 MiB plus 5.
        Put32(p, uint32_t(covered - 16));
        Put32(p, 0);
        p.resize(size_t(covered), 0x5A);
        Put16(p, TCrcCheck().Crc(p.data(), p.size()));
        TMemoryStream s(p);
        TNxPack pack;
        pack.SetCrcMode(cmPackAll);
        std::vector<int> seen;
        // Progress() is read inside the callback; it has to start at 0, end at 100 and never go
        // down.
        pack.OnProgress = [&](TNxPack& sender) { seen.push_back(sender.Progress()); };
        ASSERT_TRUE(pack.LoadPackStream(&s));
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front(), 0);
        EXPECT_EQ(seen.back(), 100);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    }
}

class PackWrite : public ::testing::Test {
protected:
    TempDir dir;
    // packPath is built from dir, which is declared first and so exists by then.
    std::string packPath = dir / "out.pak";
};

TEST_F(PackWrite, RoundTripKeepsContentTimeAndLayout) {
    std::mt19937 rng(7);
    Bytes random(70000);
    for (auto& b : random) b = uint8_t(rng());
    Bytes text;
    for (int i = 0; i < 3000; ++i) {
        std::string line = "line " + std::to_string(i % 37) + " of some repeated text\r\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    const std::string pr = dir.Write("random.bin", random);
    const std::string pt = dir.Write("text.txt", text);
    const std::string pe = dir.Write("empty.dat", {});
    // The text file's host time is set so that the entry's time, and the time of GetFile's output,
    // can be checked against 1234567890 seconds.
    NxSetHostFileTime(pt, NxFileTime::FromUnixNanoseconds(1000000000LL * 1234567890));

    TNxPack w;
    EXPECT_FALSE(w.NewPack(packPath));  // read-only by default
    ASSERT_TRUE(w.SetReadOnly(false));
    ASSERT_TRUE(w.NewPack(packPath));
    EXPECT_FALSE(w.SetReadOnly(true));  // not while open
    std::vector<std::string> names;
    int progressCalls = 0;
    w.OnProgress = [&](TNxPack& p) {
        ++progressCalls;
        EXPECT_GE(p.Progress(), 0);
        EXPECT_LE(p.Progress(), 100);
    };
    // Six methods times three members, added in t, r, e order: entry i was asked for method i / 3
    // and holds content kind i % 3.
    for (int method = 0; method < 6; ++method) {
        SCOPED_TRACE(method);
        std::string n = "t" + std::to_string(method) + ".txt";
        ASSERT_TRUE(w.AddFile(n, pt, method, true));
        names.push_back(n);
        ASSERT_TRUE(w.AddFile("r" + std::to_string(method) + ".bin", pr, method, true));
        ASSERT_TRUE(w.AddFile("e" + std::to_string(method), pe, method, true));
    }
    EXPECT_GT(progressCalls, 0);
    ASSERT_TRUE(w.EndPack());

    TNxPack r;
    r.SetCrcMode(cmPackAll);
    ASSERT_TRUE(r.LoadPack(packPath));
    ASSERT_EQ(r.GetFileNum(), 18);
    for (int i = 0; i < r.GetFileNum(); ++i) {
        const TNxFileTable3* e = r.GetFileEntry(i);
        SCOPED_TRACE(r.GetFileName(i));
        const int method = i / 3;
        // Every member's offset is a multiple of 16.
        EXPECT_EQ(e->offset % 16, 0);
        EXPECT_EQ(e->crcFlag, 1);
        EXPECT_TRUE(r.VerifyFileCrc(i));
        const Bytes& want = i % 3 == 0 ? text : i % 3 == 1 ? random : Bytes{};
        auto ms = r.NxMakeStream(r.GetFileName(i));
        ASSERT_NE(ms, nullptr);
        EXPECT_EQ(ms->Bytes(), want);
        if (i % 3 == 2) {
            // An empty member is stored plain with no padding.
            EXPECT_EQ(e->method, 0);
            EXPECT_EQ(e->compSize, 0);
            if (i + 1 < r.GetFileNum()) {
                EXPECT_EQ(r.GetFileEntry(i + 1)->offset, e->offset);
            }
        } else if (i % 3 == 1) {
            // Random bytes never shrink: stored plain unless complemented.
            EXPECT_EQ(e->method, method == 3 ? 3 : 0);
        } else {
            // The recorded method must equal NxMethodRecorded(method), and where that is 1 or 2
            // the stored text must be smaller than the original.
            const int expected = NxMethodRecorded(method);
            EXPECT_EQ(e->method, expected);
            if (expected == 1 || expected == 2) {
                EXPECT_LT(e->compSize, e->size);
            }
        }
    }
    NxFileTime t;
    ASSERT_TRUE(r.GetFileTime(0, &t));
    EXPECT_EQ(t.ToUnixSeconds(), 1234567890);

    // The file ends with the table and the CRC over everything before it.
    Bytes file = FileBytes(packPath);
    // A 16-byte header, the padded data, 18 entries of 48 bytes and a 2-byte CRC.
    ASSERT_EQ(file.size(), size_t(16 + r.DataSize() + 48 * 18 + 2));
    EXPECT_EQ(std::memcmp(file.data(), "NxPack\x00\x03", 8), 0);
    // The trailing CRC is stored low byte first and covers every byte before it.
    EXPECT_EQ(TCrcCheck().Crc(file.data(), file.size() - 2), file[file.size() - 2] | file[file.size() - 1] << 8);

    // GetFile writes the member and gives it the member's time.
    const std::string outPath = dir / "back.txt";
    // Lookup is case-blind, so T0.TXT finds t0.txt.
    ASSERT_TRUE(r.GetFile(outPath, "T0.TXT"));
    EXPECT_EQ(FileBytes(outPath), text);
    NxFileTime back;
    ASSERT_TRUE(NxGetHostFileTime(outPath, back));
    EXPECT_EQ(back.ToUnixSeconds(), 1234567890);
}

TEST_F(PackWrite, KeepsLargerOutputOnlyWhenAskedAndFallsBackWhenTheEncoderFails) {
    std::mt19937 rng(3);
    Bytes random(1000);
    for (auto& b : random) b = uint8_t(rng());
    const std::string pr = dir.Write("r", random);
    const std::string p1 = dir.Write("one", Text("x"));
    TNxPack w;
    w.SetReadOnly(false);
    ASSERT_TRUE(w.NewPack(packPath));
    ASSERT_TRUE(w.AddFile("osk", pr, 1, false));  // grows, but kept
    ASSERT_TRUE(w.AddFile("zar", pr, 2, false));
    ASSERT_TRUE(w.AddFile("one", p1, 5, false));  // output over twice the size: encoder fails
    ASSERT_TRUE(w.AddFile("after", p1, 0, true));
    ASSERT_TRUE(w.EndPack());
    TNxPack r;
    r.SetCrcMode(cmPackAll);
    ASSERT_TRUE(r.LoadPack(packPath));
    EXPECT_EQ(r.GetFileComp(0), 1);
    // Entry 0 keeps method 1 even though its compSize is over the 1000 input bytes.
    EXPECT_GT(r.GetFileEntry(0)->compSize, 1000);
    EXPECT_EQ(r.GetFileComp(1), 2);
    // After the encoder failed, the one-byte file was stored plain: method 0, compSize 1.
    EXPECT_EQ(r.GetFileComp(2), 0);
    EXPECT_EQ(r.GetFileEntry(2)->compSize, 1);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(r.VerifyFileCrc(i)) << i;
    EXPECT_EQ(r.NxMakeStream("osk")->Bytes(), random);
    EXPECT_EQ(r.NxMakeStream("zar")->Bytes(), random);
    EXPECT_EQ(Read(r, "one"), "x");
    EXPECT_EQ(Read(r, "after"), "x");
}

TEST_F(PackWrite, NamesAreCheckedAndReported) {
    const std::string src = dir.Write("a.txt", Text("abc"));
    TNxPack w;
    w.SetReadOnly(false);
    ASSERT_TRUE(w.NewPack(packPath));
    ReportCatcher rc;
    ASSERT_TRUE(w.AddFile("abcdefghijklmnopqrstuv.tx", src, 0, true));  // 25: stored cut
    EXPECT_EQ(w.GetFileName(0), "abcdefghijklmnopqrstu.tx");
    // The uncut 25-character name no longer finds the entry; only the cut form does, in any case.
    EXPECT_EQ(w.CheckFileName("abcdefghijklmnopqrstuv.tx"), -1);
    EXPECT_EQ(w.CheckFileName("ABCDEFGHIJKLMNOPQRSTU.TX"), 0);
    EXPECT_TRUE(rc.texts.empty());
    // 26 characters, a known name, a name whose cut form is known, an empty name.
    for (std::string bad : {"abcdefghijklmnopqrstuvw.tx", "ABCDEFGHIJKLMNOPQRSTU.TX", "abcdefghijklmnopqrstuX.tx", ""}) {
        rc.texts.clear();
        EXPECT_FALSE(w.AddFile(bad, src, 0, true)) << bad;
        ASSERT_EQ(rc.texts.size(), 1u) << bad;
        // "ファイル名" (file name) + name + "が不正です。" (is invalid)
        EXPECT_EQ(rc.texts[0], "NxPack|\x83\x74\x83\x40\x83\x43\x83\x8B\x96\xBC" + bad +
                                   "\x82\xAA\x95\x73\x90\xB3\x82\xC5\x82\xB7\x81\x42");
    }
    rc.texts.clear();
    // A missing source file gives one report naming the path, and no entry is added: the count
    // stays at 1.
    EXPECT_FALSE(w.AddFile("missing", dir / "no-such-file", 0, true));
    ASSERT_EQ(rc.texts.size(), 1u);
    EXPECT_NE(rc.texts[0].find("no-such-file"), std::string::npos);
    EXPECT_EQ(w.GetFileNum(), 1);
}

TEST_F(PackWrite, DeleteBlanksTheEntryAndKeepsTheData) {
    const std::string src = dir.Write("a", Text("payload-1"));
    const std::string src2 = dir.Write("b", Text("payload-2"));
    {
        TNxPack w;
        w.SetReadOnly(false);
        ASSERT_TRUE(w.NewPack(packPath));
        ASSERT_TRUE(w.AddFile("one.dat", src, 0, true));
        ASSERT_TRUE(w.AddFile("two.dat", src2, 0, true));
        ASSERT_TRUE(w.EndPack());
    }
    TNxPack p;
    EXPECT_TRUE(p.LoadPack(packPath));
    EXPECT_FALSE(p.DelFile("one.dat"));  // read-only
    // SetReadOnly cannot change while a pack is open, so the pack is closed, made writable and
    // loaded again.
    p.ClosePack();
    p.SetReadOnly(false);
    ASSERT_TRUE(p.LoadPack(packPath));
    EXPECT_FALSE(p.DelFile("three.dat"));
    // DelFile matches names case-blind.
    ASSERT_TRUE(p.DelFile("ONE.DAT"));
    EXPECT_EQ(p.CheckFileName("one.dat"), -1);
    ASSERT_TRUE(p.EndPack());

    TNxPack r;
    r.SetCrcMode(cmPackAll);
    ASSERT_TRUE(r.LoadPack(packPath));
    ASSERT_EQ(r.GetFileNum(), 2);
    // The deleted entry stays in the table as a blank: empty name, size 0, method 0 and no time,
    // and a lookup of the empty name does not find it.
    EXPECT_EQ(r.GetFileName(0), "");
    EXPECT_EQ(r.GetFileSize(0), 0);
    EXPECT_EQ(r.GetFileComp(0), 0);
    NxFileTime t;
    EXPECT_FALSE(r.GetFileTime(0, &t));
    EXPECT_EQ(r.CheckFileName(""), -1);
    EXPECT_EQ(Read(r, "two.dat"), "payload-2");
    Bytes file = FileBytes(packPath);
    // one.dat's bytes are still in the file, straight after the 16-byte header.
    EXPECT_EQ(std::string(file.begin() + 16, file.begin() + 25), "payload-1");
}

TEST_F(PackWrite, OldPackIsConvertedWhenChanged) {
    dir.Write("old.pak", MakePack(0x0100, {{"OLD", "TXT", Text("from 1990"), 9}}));
    const std::string src = dir.Write("n", Text("new"));
    TNxPack p;
    p.SetReadOnly(false);
    // The 0x0100 pack is loaded; adding to it rewrites the header as version 0x0301 with 48-byte
    // entries.
    ASSERT_TRUE(p.LoadPack(dir / "old.pak"));
    ASSERT_TRUE(p.AddFile("new.txt", src, 0, true));
    ASSERT_TRUE(p.EndPack());
    Bytes file = FileBytes(dir / "old.pak");
    EXPECT_EQ(file[6], 0x01);
    EXPECT_EQ(file[7], 0x03);
    // 16 header + 32 data (9 and 3 bytes, each padded to 16) + 2 × 48 entry bytes + 2 CRC bytes =
    // 146.
    EXPECT_EQ(file.size(), size_t(16 + 32 + 2 * 48 + 2));  // the longer table replaced the old one

    TNxPack r;
    r.SetCrcMode(cmPackAll);
    ASSERT_TRUE(r.LoadPack(dir / "old.pak"));
    EXPECT_EQ(Read(r, "old.txt"), "from 1990");
    EXPECT_EQ(Read(r, "new.txt"), "new");
    NxFileTime t;
    r.GetFileTime(0, &t);
    // The converted old member keeps the fixed old-pack time.
    EXPECT_EQ(t, kNxOldPackTime);
}

TEST_F(PackWrite, AddPackCopiesStoredBytesUnchanged) {
    TMemoryStream s(MakePack(0x0300, {{"C", "BIN", Complement(Text("complemented")), 12, 3},
                                      {"P", "", Text("plain"), 5}}));
    TNxPack src;
    ASSERT_TRUE(src.LoadPackStream(&s));
    TNxPack w;
    w.SetReadOnly(false);
    ASSERT_TRUE(w.NewPack(packPath));
    // The source lookup is case-blind (c.bin finds C.BIN), and the stored complemented bytes are
    // copied with method 3 kept.
    ASSERT_TRUE(w.AddPack("copy.bin", src, "c.bin"));
    ASSERT_TRUE(w.AddPack("p2", src, "P"));
    EXPECT_FALSE(w.AddPack("x", src, "missing"));
    EXPECT_FALSE(w.AddPack("p2", src, "P"));  // name already known
    ASSERT_TRUE(w.EndPack());

    TNxPack r;
    // In cmEachFile mode each Read checks a member's CRC, so the CRCs recorded for the copies must
    // be right.
    r.SetCrcMode(cmEachFile);
    ASSERT_TRUE(r.LoadPack(packPath));
    EXPECT_EQ(r.GetFileComp(0), 3);
    EXPECT_EQ(r.GetFileEntry(0)->crcFlag, 1);
    EXPECT_EQ(Read(r, "copy.bin"), "complemented");
    EXPECT_EQ(Read(r, "p2"), "plain");
}

TEST(PackCompStream, RoundTripsWithEachAvailableCodec) {
    Bytes data;
    for (int i = 0; i < 20000; ++i) data.push_back(uint8_t("abcabcabd"[i % 9]));
    for (int codec = 0; codec < 4; ++codec) {
        SCOPED_TRACE(codec);
        TMemoryStream in(data), packed, out;
        TNxCompStream cs;
        int comp = 0;
        // Codecs 0 to 3 each round-trip. comp receives the packed size, and packed is rewound
        // before decoding.
        ASSERT_TRUE(cs.EncodeBuffer(in, int(data.size()), packed, comp, codec));
        EXPECT_EQ(comp, packed.Size());
        packed.SetPosition(0);
        ASSERT_TRUE(cs.DecodeBuffer(packed, comp, out, int(data.size()), codec));
        EXPECT_EQ(out.Bytes(), data);
    }
    TMemoryStream a, b;
    int comp = 1;
    // An empty input fails to encode and sets comp to 0; decoding zero stored bytes into 10 also
    // fails.
    EXPECT_FALSE(TNxCompStream().EncodeBuffer(a, 0, b, comp, 0));
    EXPECT_EQ(comp, 0);
    EXPECT_FALSE(TNxCompStream().DecodeBuffer(a, 0, b, 10, 0));
}

}  // namespace
