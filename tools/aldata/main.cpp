// aldata: writes the sample data set into a game directory.
//
//   aldata OUTDIR
//   aldata --icons DIR
//
// OUTDIR receives "AL.pak" (every picture, table and system sound, packed),
// the story's scripts "Script.pak" (compiled from data/scenario), the effect
// pack "EvSE.pak", the voice packs "Voice/alev001.pak" .. (spoken by the
// speech synthesiser espeak-ng), the story's pictures "EvBG.pak" and
// "EvCG.pak", the
// loose music tracks "BGM/Track01.bgm" .. "BGM/Track04.bgm" and "BGM/Track14.bgm", the opening
// movie "ALOP.mpg", and the songs of
// the performance game "Song/AL01" .. "Song/AL03". The output is the same,
// byte for byte, on every run: members get a fixed time stamp and everything is drawn by code. Each
// file is written beside its final name and renamed into place, so an
// interrupted run leaves the previous data set intact. With --icons it writes
// the game's icon instead, as DIR/<n>x<n>/apps/amberlantern.png for the
// usual desktop sizes (the layout of an icon theme).
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "engine/archive/file_time.h"
#include "engine/archive/pack.h"
#include "engine/util/report.h"
#include "engine/util/stream.h"
#include "tools/aldata/data_set.h"

namespace fs = std::filesystem;

namespace {

// Time stamp of every member: 2026-01-01 00:00:00 UTC.
constexpr int64_t kMemberTimeUnix = 1767225600;

bool WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    TMemoryStream s(bytes);
    return s.SaveToFile(path.string());
}

// Writes to a temporary name beside the target, then renames over it.
bool ReplaceFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    const fs::path tmp = path.string() + ".tmp";
    std::error_code ec;
    if (!WriteFile(tmp, bytes)) {
        fs::remove(tmp, ec);
        return false;
    }
    fs::rename(tmp, path, ec);
    if (ec) fs::remove(tmp, ec);
    return !ec;
}

// "BGM\\Track01.bgm" -> OUTDIR/BGM/Track01.bgm
fs::path LoosePath(const fs::path& outDir, const std::string& name) {
    fs::path p = outDir;
    size_t start = 0;
    for (;;) {
        const size_t sep = name.find('\\', start);
        p /= name.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
        if (sep == std::string::npos) break;
        start = sep + 1;
    }
    return p;
}

// Writes the pack `target` (beside it as "<name>.tmp", then renamed).
bool BuildPack(const fs::path& outDir, const fs::path& target, const std::vector<TDataFile>& members) {
    const fs::path stage = outDir / (".aldata-stage-" + std::to_string(getpid()));
    const fs::path tmpPack = target.string() + ".tmp";
    std::error_code mk;
    fs::create_directories(target.parent_path(), mk);
    std::error_code ec;
    fs::remove_all(stage, ec);
    fs::create_directories(stage, ec);
    if (ec) {
        std::fprintf(stderr, "aldata: cannot create %s: %s\n", stage.c_str(), ec.message().c_str());
        return false;
    }
    const NxFileTime stamp = NxFileTime::FromUnixNanoseconds(kMemberTimeUnix * 1000000000LL);
    bool ok = true;
    {
        TNxPack pack;
        pack.SetReadOnly(false);
        pack.SetCrcMode(cmEachFile);
        if (!pack.NewPack(tmpPack.string())) {
            std::fprintf(stderr, "aldata: cannot create %s\n", tmpPack.c_str());
            ok = false;
        }
        for (size_t i = 0; ok && i < members.size(); ++i) {
            const TDataFile& m = members[i];
            const fs::path staged = stage / std::to_string(i);
            if (m.Bytes.empty() || !WriteFile(staged, m.Bytes) || !NxSetHostFileTime(staged.string(), stamp)) {
                std::fprintf(stderr, "aldata: cannot make %s\n", m.Name.c_str());
                ok = false;
                break;
            }
            // Zarnith; members that do not shrink (the PNGs) are stored plain.
            if (!pack.AddFile(m.Name, staged.string(), 2, true)) {
                std::fprintf(stderr, "aldata: cannot add %s to the pack\n", m.Name.c_str());
                ok = false;
            }
            fs::remove(staged, ec);
        }
        if (!pack.EndPack()) ok = false;
    }
    fs::remove_all(stage, ec);
    if (ok) {
        fs::rename(tmpPack, target, ec);
        if (ec) {
            std::fprintf(stderr, "aldata: cannot write %s: %s\n", target.c_str(), ec.message().c_str());
            ok = false;
        }
    }
    if (!ok) fs::remove(tmpPack, ec);
    return ok;
}

// The icon at the usual desktop sizes.
int WriteIcons(const fs::path& dir) {
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const fs::path p = dir / (std::to_string(size) + "x" + std::to_string(size)) / "apps" / "amberlantern.png";
        std::error_code ec;
        fs::create_directories(p.parent_path(), ec);
        if (!ReplaceFile(p, MakeIcon(size))) {
            std::fprintf(stderr, "aldata: cannot write %s\n", p.c_str());
            return 1;
        }
    }
    return 0;
}

int WriteDataSet(const fs::path& outDir);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--icons" && argv[2][0] != '\0') return WriteIcons(argv[2]);
    if (argc != 2 || std::string(argv[1]) == "--help" || argv[1][0] == '\0') {
        std::fprintf(stderr,
                     "usage: aldata OUTDIR\n"
                     "       aldata --icons DIR\n"
                     "Writes the sample data set (AL.pak, Script.pak, EvSE.pak, Voice/alev001.pak .., EvBG.pak, EvCG.pak,\n"
                     "the music tracks BGM/Track01.bgm .. BGM/Track04.bgm and BGM/Track14.bgm (the title theme), the\n"
                     "opening movie ALOP.mpg and the songs Song/AL01 .. Song/AL03) into OUTDIR. With --icons, writes\n"
                     "the game's icon as DIR/<n>x<n>/apps/amberlantern.png for n = 16, 24, 32, 48, 64, 128 and 256.\n");
        return 2;
    }
    NxSetReportHandler([](const std::string& caption, const std::string& text) {
        std::fprintf(stderr, "aldata: %s: %s\n", caption.c_str(), text.c_str());
    });
    const fs::path outDir = argv[1];
    std::error_code ec;
    fs::create_directories(outDir, ec);
    if (ec || !fs::is_directory(outDir)) {
        std::fprintf(stderr, "aldata: cannot create %s\n", outDir.c_str());
        return 1;
    }
    try {
        return WriteDataSet(outDir);
    } catch (const std::exception& e) {
        // A scenario that does not compile, or a missing speech synthesiser.
        std::fprintf(stderr, "aldata: %s\n", e.what());
        return 1;
    }
}

namespace {

int WriteDataSet(const fs::path& outDir) {
    std::error_code ec;
    // The scripts and voices first: a scenario error or a missing synthesiser
    // stops the run before any file is replaced.
    const std::vector<TDataPack> others = MakeOtherPacks();
    if (!BuildPack(outDir, outDir / "AL.pak", MakePackMembers())) return 1;
    for (const TDataPack& p : others)
        if (!BuildPack(outDir, LoosePath(outDir, p.Name), p.Members)) return 1;
    std::vector<TDataFile> loose = MakeLooseFiles();
    loose.push_back(MakeOpeningMovie());
    for (TSongFolder& song : MakeSongs()) {
        const std::string folder = "Song\\" + song.Id + "\\";
        if (!BuildPack(outDir, LoosePath(outDir, folder + "key.pak"), song.Keys)) return 1;
        if (song.PackedDataSet) {
            if (!BuildPack(outDir, LoosePath(outDir, folder + "song.pak"), song.DataSet)) return 1;
        } else {
            for (TDataFile& f : song.DataSet) loose.push_back({folder + "song\\" + f.Name, std::move(f.Bytes)});
        }
        loose.push_back({folder + song.Music.Name, std::move(song.Music.Bytes)});
    }
    for (const TDataFile& f : loose) {
        const fs::path p = LoosePath(outDir, f.Name);
        fs::create_directories(p.parent_path(), ec);
        if (f.Bytes.empty() || !ReplaceFile(p, f.Bytes)) {
            std::fprintf(stderr, "aldata: cannot write %s\n", p.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace
