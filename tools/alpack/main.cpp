// alpack: builds, changes, lists, extracts and checks pack archives.
//
// Member names inside a pack are Shift-JIS; on the command line and on disk
// they are UTF-8, and the tool converts both ways. Commands that change a
// pack work on a copy beside it and rename the copy into place only when
// everything succeeded, so a failure leaves the original untouched.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/archive/file_time.h"
#include "engine/archive/pack.h"
#include "engine/util/report.h"
#include "engine/util/sjis.h"
#include "engine/util/stream.h"
#include "platform/sjis_text.h"

namespace fs = std::filesystem;

namespace {

// Runs one command per invocation and prints its usage text (kUsage) on request. main picks the
// command, ParseArgs turns the remaining words into Args, and each Cmd function does its work
// through TNxPack. Errors travel as exceptions: std::invalid_argument means bad usage (exit 2) and
// Failure means a command that cannot go on (exit 1); extract and check instead count problems and
// return 1 themselves. Commands that change a pack build the result in a Beside temporary file and
// call Finish, which writes the pack and renames it over the target. The pack component's messages
// reach g_lastReport through the handler main installs, and AddSources quotes the latest one.
const char* const kUsage =
    "usage: alpack COMMAND ...\n"
    "  create OUT.pak [-m METHOD] PATH...   new pack from files and directories (walked)\n"
    "  add PACK [-m METHOD] PATH...         add files and directories to a pack\n"
    "  delete PACK NAME...                  remove members\n"
    "  list [-l] PACK                       member names (-l: size, stored size, method, CRC, time)\n"
    "  extract PACK [-C DIR] [PATTERN...]   write members (all, or those matching a pattern)\n"
    "  cat PACK NAME                        write one member to standard output\n"
    "  check PACK                           verify the pack CRC and every member\n"
    "  --help                               this text\n"
    "METHOD: store, invert, oskava, zarnith (default), zarnith-le, zarnith-mini.\n"
    "A member that does not shrink under compression is stored plain.\n"
    "Patterns: '*' any run of characters, '?' one character other than '.', case ignored.\n"
    "extract and cat refuse a member that fails its CRC check; with --force they\n"
    "write it anyway and say so. A member of an unknown storage method is never written.\n"
    "Exit status: 0 success, 1 failure or damage found, 2 bad usage.\n";

// Thrown by Fail for a command that cannot go on; main prints the reason after 'alpack: ' and
// exits with status 1, unlike std::invalid_argument, which means bad usage and exits 2.
struct Failure {
    std::string reason;
};

[[noreturn]] void Fail(const std::string& reason) { throw Failure{reason}; }

// ---- text conversion ----

std::string ToSjis(const std::string& utf8) {
    std::string out;
    // Member names are stored in Shift-JIS, so a name with any character outside it stops the
    // command instead of being changed silently.
    if (!NxUtf8ToSjisExact(utf8, out)) Fail("'" + utf8 + "' cannot be written in Shift-JIS");
    return out;
}

// Shift-JIS to UTF-8 for display; bytes that do not convert are shown as \xNN.
std::string ToUtf8(const std::string& sjis) {
    std::string out;
    if (NxSjisToUtf8Exact(sjis, out)) return out;
    // Exact conversion comes first; when it fails, the partial output is discarded and each byte
    // is shown on its own: printable ASCII as itself, anything else as \xNN. For example, a lone
    // byte 0x82 becomes the four characters \x82.
    out.clear();
    for (unsigned char c : sjis) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

// The last message the pack component reported, for the one-line reason.
std::string g_lastReport;

// ---- progress bar (standard error, only on a terminal) ----

class Progress {
public:
    // The bar draws only when standard error is a terminal; otherwise no progress callback is
    // installed, so redirected output gets no control characters.
    explicit Progress(TNxPack& pack) : on_(isatty(STDERR_FILENO) == 1) {
        if (on_) pack.OnProgress = [this](TNxPack& p) { Draw(p.Progress()); };
    }
    ~Progress() { Done(); }
    void Label(const std::string& text) {
        label_ = text;
        // Resetting last_ makes the next Draw repaint even if the percentage is unchanged, so the
        // new label appears.
        last_ = -1;
    }
    void Draw(int percent) {
        // A repeated percentage is skipped, so the same line is not redrawn for every callback.
        if (!on_ || percent == last_) return;
        last_ = percent;
        // Integer arithmetic over 30 cells: 50 percent fills 15 cells, and 7 percent fills 2 (210
        // / 100).
        const int width = 30, filled = percent * width / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%% %-40.40s", std::string(filled, '#').c_str(),
                     std::string(width - filled, ' ').c_str(), percent, label_.c_str());
        std::fflush(stderr);
        drawn_ = true;
    }
    void Done() {
        // The drawn line is 78 columns wide (1 bracket, 30 cells, 2 for '] ', 4 for the
        // percentage, a space and a 40-column label), so 78 spaces between carriage returns blank
        // it before other standard-error text.
        if (drawn_) std::fprintf(stderr, "\r%78s\r", "");
        drawn_ = false;
    }

private:
    bool on_;
    bool drawn_ = false;
    int last_ = -1;
    std::string label_;
};

// ---- helpers ----

int MethodNumber(const std::string& name) {
    // Maps the -m words to the numbers passed to AddFile. An unknown word throws
    // std::invalid_argument, which main reports as bad usage with exit status 2.
    static const std::map<std::string, int> methods = {{"store", 0},   {"invert", 3},     {"oskava", 1},
                                                       {"zarnith", 2}, {"zarnith-le", 4}, {"zarnith-mini", 5}};
    auto it = methods.find(name);
    if (it == methods.end()) throw std::invalid_argument("unknown method '" + name + "'");
    return it->second;
}

// Names a recorded method number for the long listing; a number without a case here prints as '?'.
const char* MethodName(int recorded) {
    switch (recorded) {
        case 0: return "store";
        case 1: return "oskava";
        case 2: return "zarnith";
        case 3: return "invert";
        default: return "?";
    }
}

std::string TimeText(const NxFileTime& t) {
    // Converts through Unix seconds and formats with gmtime_r, so times print in UTC. A time that
    // gmtime_r cannot represent prints as '-'.
    time_t secs = static_cast<time_t>(t.ToUnixSeconds());
    struct tm tm {};
    if (!gmtime_r(&secs, &tm)) return "-";
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// One member to add: the Shift-JIS name it will have in the pack and the host file its bytes come
// from.
struct Source {
    std::string name;  // Shift-JIS member name
    std::string path;  // host path
};

// Files named on the command line, directories walked in name order; each
// becomes a member called by its file name.
std::vector<Source> CollectSources(const std::vector<std::string>& paths) {
    std::vector<Source> out;
    std::map<std::string, std::string> seen;  // upper-cased member name -> path
    auto addFile = [&](const fs::path& p) {
        Source s{ToSjis(p.filename().string()), p.string()};
        // The 25-byte limit applies to the Shift-JIS bytes. A name of 13 double-byte characters
        // (26 bytes) is refused even though it has only 13 characters.
        if (s.name.size() > 25) Fail("'" + p.filename().string() + "': member names are at most 25 bytes in Shift-JIS");
        // Names are compared upper-cased, so 'A.TXT' and 'a.txt', even from different directories,
        // collide and stop the command before anything is written.
        auto [it, fresh] = seen.emplace(NxUpperName(s.name), s.path);
        if (!fresh) Fail("'" + s.path + "' and '" + it->second + "' would be the same member");
        out.push_back(std::move(s));
    };
    for (const auto& arg : paths) {
        std::error_code ec;
        fs::path p(arg);
        if (fs::is_directory(p, ec)) {
            std::vector<fs::path> files;
            // Only regular files are collected, and member names drop the folder part, so files
            // from nested folders are flattened to their file names.
            for (fs::recursive_directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec))
                if (it->is_regular_file(ec)) files.push_back(it->path());
            // Any error during the walk, including on opening the directory, ends the command
            // rather than adding part of a directory.
            if (ec) Fail("cannot read directory '" + arg + "'");
            // Sorting the full paths makes the member order independent of the order in which the
            // file system returns entries.
            std::sort(files.begin(), files.end());
            for (const auto& f : files) addFile(f);
        } else if (fs::is_regular_file(p, ec)) {
            addFile(p);
        } else {
            Fail("'" + arg + "' is not a file or directory");
        }
    }
    return out;
}

// A file beside the pack that a changed pack is written to first.
class Beside {
public:
    // The temporary name is the target plus '.alpack-<pid>.tmp', so it sits in the target's
    // directory; the process ID keeps two alpack runs on one pack from sharing a temporary file.
    explicit Beside(const std::string& target)
        : target_(target), temp_(target + ".alpack-" + std::to_string(getpid()) + ".tmp") {}
    // Unless Commit succeeded, the temporary file is removed, so an exception anywhere in a
    // command leaves only the original pack.
    ~Beside() {
        if (!committed_) {
            std::error_code ec;
            fs::remove(temp_, ec);
        }
    }
    const std::string& Path() const { return temp_; }
    void Commit() {
        std::error_code ec;
        // committed_ is set only after the rename succeeds, so after a failed rename the
        // destructor still removes the temporary file.
        fs::rename(temp_, target_, ec);
        if (ec) Fail("cannot replace '" + target_ + "': " + ec.message());
        committed_ = true;
    }

private:
    std::string target_, temp_;
    bool committed_ = false;
};

void AddSources(TNxPack& pack, const std::vector<Source>& sources, int method) {
    // The bar is labelled with each member's name as it is added; on failure it is cleared before
    // Fail so the error message starts on a clean line.
    Progress bar(pack);
    for (const auto& s : sources) {
        bar.Label(ToUtf8(s.name));
        // Cleared before each add so that the reason quoted belongs to this file and not to an
        // earlier one.
        g_lastReport.clear();
        if (!pack.AddFile(s.name, s.path, method, true)) {
            bar.Done();
            Fail("cannot add '" + s.path + "'" + (g_lastReport.empty() ? "" : ": " + g_lastReport));
        }
    }
}

void Finish(TNxPack& pack, Beside& beside) {
    // EndPack must succeed before the rename. If it fails, Fail throws, Beside's destructor
    // removes the half-written copy, and the target stays as it was.
    if (!pack.EndPack()) Fail("cannot write '" + beside.Path() + "'");
    beside.Commit();
}

struct Args {
    std::vector<std::string> rest;
    // 2 is the number MethodNumber gives 'zarnith', the default method.
    int method = 2;
    bool longList = false;
    bool force = false;
    std::string dir;
};

// Options may stand anywhere after the command; "--" ends them.
Args ParseArgs(const std::vector<std::string>& in, const std::string& allowed) {
    Args a;
    bool options = true;
    // allowed holds one letter per option the command accepts (m, C, l, and f for --force). An
    // option not allowed for this command falls through to the unknown-option error. A lone '-' is
    // kept as an argument, and after '--' every word is kept, even '-x'.
    for (size_t i = 0; i < in.size(); ++i) {
        const std::string& s = in[i];
        if (options && s == "--") {
            options = false;
        } else if (options && s == "-m" && allowed.find('m') != std::string::npos) {
            // -m and -C take the next word as their value, whatever it looks like.
            if (++i >= in.size()) throw std::invalid_argument("-m needs a method");
            a.method = MethodNumber(in[i]);
        } else if (options && s == "-C" && allowed.find('C') != std::string::npos) {
            if (++i >= in.size()) throw std::invalid_argument("-C needs a directory");
            a.dir = in[i];
        } else if (options && s == "-l" && allowed.find('l') != std::string::npos) {
            a.longList = true;
        } else if (options && s == "--force" && allowed.find('f') != std::string::npos) {
            a.force = true;
        } else if (options && s.size() > 1 && s[0] == '-') {
            throw std::invalid_argument("unknown option '" + s + "'");
        } else {
            a.rest.push_back(s);
        }
    }
    return a;
}

void OpenForReading(TNxPack& pack, const std::string& path) {
    // The file test comes first, so a directory or a missing path gets a plain message rather than
    // a load failure.
    if (!fs::is_regular_file(path)) Fail("'" + path + "' is not a file");
    if (!pack.LoadPack(path)) Fail("'" + path + "' is not a readable pack");
}

// What keeps a member from being read faithfully, or "" when nothing does:
// a storage method this reader does not know, or stored bytes that fail the
// member's CRC.
std::string MemberProblem(TNxPack& pack, int index) {
    const TNxFileTable3* e = pack.GetFileEntry(index);
    if (!e) return "no such member";
    // The method is checked before the CRC, so a member with both problems reports the unknown
    // method, which MayWrite never lets through.
    if (e->method > kNxMethodLast) return "unknown storage method " + std::to_string(e->method);
    if (!pack.VerifyFileCrc(index)) return "CRC mismatch";
    return {};
}

// Decides whether a member may be written out. A CRC mismatch is refused
// unless forced (then only announced); an unknown method never passes.
bool MayWrite(TNxPack& pack, int index, const std::string& shown, bool force) {
    const std::string problem = MemberProblem(pack, index);
    if (problem.empty()) return true;
    // This compares against the exact text MemberProblem returns; changing that text there would
    // stop --force from working for CRC failures.
    const bool crcOnly = problem == "CRC mismatch";
    if (crcOnly && force) {
        std::fprintf(stderr, "alpack: member '%s' fails its CRC check, written anyway (--force)\n", shown.c_str());
        return true;
    }
    std::fprintf(stderr, "alpack: member '%s': %s, not written%s\n", shown.c_str(), problem.c_str(),
                 crcOnly ? " (--force writes it anyway)" : "");
    return false;
}

// ---- commands ----

int CmdCreate(const Args& a) {
    if (a.rest.size() < 2) throw std::invalid_argument("create needs OUT.pak and at least one PATH");
    const std::string out = a.rest[0];
    // All paths are collected and checked before any file is created, so a bad argument leaves no
    // temporary file behind.
    auto sources = CollectSources({a.rest.begin() + 1, a.rest.end()});
    Beside beside(out);
    TNxPack pack;
    pack.SetHostPaths(true);
    pack.SetReadOnly(false);
    // The new pack is built at the temporary path, never at OUT.pak itself.
    if (!pack.NewPack(beside.Path())) Fail("cannot create '" + beside.Path() + "'");
    AddSources(pack, sources, a.method);
    Finish(pack, beside);
    return 0;
}

int CmdAdd(const Args& a) {
    if (a.rest.size() < 2) throw std::invalid_argument("add needs PACK and at least one PATH");
    const std::string target = a.rest[0];
    auto sources = CollectSources({a.rest.begin() + 1, a.rest.end()});
    {
        // The target is first opened read-only to refuse names already in it; this probe goes out
        // of scope before the copy is made.
        TNxPack probe;
        probe.SetHostPaths(true);
        OpenForReading(probe, target);
        for (const auto& s : sources)
            if (probe.CheckFileName(s.name) >= 0) Fail("'" + ToUtf8(s.name) + "' is already in the pack");
    }
    Beside beside(target);
    std::error_code ec;
    // The copy, not the target, is loaded writable and extended; overwrite_existing replaces a
    // leftover file of the same temporary name.
    fs::copy_file(target, beside.Path(), fs::copy_options::overwrite_existing, ec);
    if (ec) Fail("cannot copy '" + target + "': " + ec.message());
    TNxPack pack;
    pack.SetHostPaths(true);
    pack.SetReadOnly(false);
    if (!pack.LoadPack(beside.Path())) Fail("'" + target + "' is not a readable pack");
    AddSources(pack, sources, a.method);
    Finish(pack, beside);
    return 0;
}

int CmdDelete(const Args& a) {
    if (a.rest.size() < 2) throw std::invalid_argument("delete needs PACK and at least one NAME");
    const std::string target = a.rest[0];
    {
        // Opening the target first turns a missing or unreadable pack into a plain error before
        // any copy is made.
        TNxPack probe;
        probe.SetHostPaths(true);
        OpenForReading(probe, target);
    }
    Beside beside(target);
    std::error_code ec;
    fs::copy_file(target, beside.Path(), fs::copy_options::overwrite_existing, ec);
    if (ec) Fail("cannot copy '" + target + "': " + ec.message());
    TNxPack pack;
    pack.SetHostPaths(true);
    pack.SetReadOnly(false);
    if (!pack.LoadPack(beside.Path())) Fail("'" + target + "' is not a readable pack");
    // Names are deleted one by one on the copy. The first missing name stops the command, and
    // because Commit is never reached, none of the earlier deletions reach the target.
    for (size_t i = 1; i < a.rest.size(); ++i)
        if (!pack.DelFile(ToSjis(a.rest[i]))) Fail("no member '" + a.rest[i] + "'");
    Finish(pack, beside);
    return 0;
}

int CmdList(const Args& a) {
    if (a.rest.size() != 1) throw std::invalid_argument("list needs exactly one PACK");
    TNxPack pack;
    pack.SetHostPaths(true);
    OpenForReading(pack, a.rest[0]);
    for (int i = 0; i < pack.GetFileNum(); ++i) {
        std::string name = pack.GetFileName(i);
        if (name.empty()) continue;  // deleted
        if (!a.longList) {
            std::printf("%s\n", ToUtf8(name).c_str());
            continue;
        }
        const TNxFileTable3* e = pack.GetFileEntry(i);
        char crc[8] = "-";
        // The CRC column shows the stored value as four hexadecimal digits only when crcFlag is 1;
        // otherwise it shows '-'.
        if (e->crcFlag == 1) std::snprintf(crc, sizeof crc, "%04X", e->crc);
        // The columns are original size, stored size, method name, CRC, UTC time and name.
        std::printf("%10d %10d %-8s %-4s %s  %s\n", e->size, e->compSize, MethodName(e->method), crc,
                    TimeText(e->time).c_str(), ToUtf8(name).c_str());
    }
    return 0;
}

// A member name as a file name in the output folder: converted to UTF-8;
// empty (with a message) when it does not convert or would leave the folder.
std::string SafeOutputName(const std::string& sjis) {
    std::string name;
    if (!NxSjisToUtf8Exact(sjis, name)) {
        std::fprintf(stderr, "alpack: member '%s' has no valid name, skipped\n", ToUtf8(sjis).c_str());
        return {};
    }
    // A name must become a single file inside the output folder, so separators of either kind and
    // the names '.' and '..' are refused. The empty result tells CmdExtract to count a failure.
    if (name == "." || name == ".." || name.find('/') != std::string::npos || name.find('\\') != std::string::npos) {
        std::fprintf(stderr, "alpack: member '%s' has an unsafe name, skipped\n", name.c_str());
        return {};
    }
    return name;
}

int CmdExtract(const Args& a) {
    if (a.rest.empty()) throw std::invalid_argument("extract needs a PACK");
    TNxPack pack;
    pack.SetHostPaths(true);
    OpenForReading(pack, a.rest[0]);
    std::vector<std::string> patterns;
    // Patterns are converted to Shift-JIS so that WildCardCmp compares them with the stored names
    // in the same encoding.
    for (size_t i = 1; i < a.rest.size(); ++i) patterns.push_back(ToSjis(a.rest[i]));
    const fs::path dir = a.dir.empty() ? fs::path(".") : fs::path(a.dir);
    std::error_code ec;
    // The folder is created only when -C was given; the default '.' must already exist.
    if (!a.dir.empty()) fs::create_directories(dir, ec);
    if (!fs::is_directory(dir)) Fail("'" + a.dir + "' is not a directory");
    Progress bar(pack);
    // used[k] records whether pattern k matched any member, for the 'nothing matches' report at
    // the end.
    std::vector<bool> used(patterns.size(), false);
    int failures = 0;
    for (int i = 0; i < pack.GetFileNum(); ++i) {
        std::string name = pack.GetFileName(i);
        if (name.empty()) continue;
        bool want = patterns.empty();
        // Every pattern is tried without stopping at the first match, so each pattern that matches
        // is marked used. With no patterns, every member is wanted.
        for (size_t k = 0; k < patterns.size(); ++k)
            if (WildCardCmp(patterns[k], name)) want = used[k] = true;
        if (!want) continue;
        const std::string outName = SafeOutputName(name);
        if (outName.empty()) {
            ++failures;
            continue;
        }
        const std::string outPath = (dir / outName).string();
        bar.Label(outName);
        // A refused member counts as a failure, but extraction continues with the remaining
        // members.
        if (!MayWrite(pack, i, outName, a.force)) {
            bar.Done();
            ++failures;
            continue;
        }
        bool ok;
        {
            auto out = TFileStream::Open(outPath, fmCreate);
            if (!out) Fail("cannot create '" + outPath + "'");
            ok = pack.NxfopenToStream(*out, name, true) && out->Flush();
        }
        NxFileTime t;
        // The member's recorded time is copied to the file only after a good write; when
        // GetFileTime fails, the file keeps the time it was written.
        if (ok && pack.GetFileTime(i, &t)) NxSetHostFileTime(outPath, t);
        if (!ok) {
            bar.Done();
            // A partly written file is removed so that a damaged member never leaves output that
            // looks complete.
            fs::remove(outPath, ec);
            std::fprintf(stderr, "alpack: member '%s' is damaged\n", outName.c_str());
            ++failures;
        }
    }
    bar.Done();
    for (size_t k = 0; k < patterns.size(); ++k)
        if (!used[k]) {
            // The index is k + 1 because a.rest[0] is the pack, so pattern k came from a.rest[k +
            // 1]; this shows the UTF-8 argument as the user typed it.
            std::fprintf(stderr, "alpack: nothing matches '%s'\n", a.rest[k + 1].c_str());
            ++failures;
        }
    // Any skipped, refused, damaged or unmatched item makes the exit status 1, even though other
    // members were still written.
    return failures ? 1 : 0;
}

// Standard output as a write-only stream.
class StdoutStream : public TStream {
public:
    // Reading and seeking are not supported and both report 0, so this stream suits only callers
    // that write forward.
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void* buffer, int64_t count) override {
        // Returns the number of bytes fwrite accepted, which falls short of count on a write
        // error.
        return count > 0 ? static_cast<int64_t>(std::fwrite(buffer, 1, static_cast<size_t>(count), stdout)) : 0;
    }
    int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
};

int CmdCat(const Args& a) {
    if (a.rest.size() != 2) throw std::invalid_argument("cat needs PACK and NAME");
    TNxPack pack;
    pack.SetHostPaths(true);
    OpenForReading(pack, a.rest[0]);
    const std::string name = ToSjis(a.rest[1]);
    const int index = pack.CheckFileName(name);
    if (index < 0) Fail("no member '" + a.rest[1] + "'");
    // A refused member returns 1 without writing anything to standard output; MayWrite has already
    // printed the reason.
    if (!MayWrite(pack, index, a.rest[1], a.force)) return 1;
    StdoutStream out;
    // fflush makes a buffered write error show up here, before the exit status is chosen.
    if (!pack.NxfopenToStream(out, name, true) || std::fflush(stdout) != 0)
        Fail("member '" + a.rest[1] + "' is damaged or could not be written");
    return 0;
}

int CmdCheck(const Args& a) {
    if (a.rest.size() != 1) throw std::invalid_argument("check needs exactly one PACK");
    const std::string path = a.rest[0];
    bool damaged = false;
    // The pack CRC of a version 3 file covers the header, the data and the table.
    auto f = TFileStream::Open(path, fmOpenRead);
    if (!f) Fail("cannot open '" + path + "'");
    uint8_t head[16] = {};
    const int64_t fileSize = f->Size();
    if (f->Read(head, 16) != 16) Fail("'" + path + "' is not a pack");
    // Header bytes 6 and 7 hold the version low byte first, so the bytes 0x01 0x03 read as 0x0301.
    const int version = head[6] | head[7] << 8;
    if (version == 0x0300 || version == 0x0301) {
        int32_t dataSize, count;
        // Bytes 8 to 11 give the data size and bytes 12 to 15 the member count; each table entry
        // covers 48 bytes.
        std::memcpy(&dataSize, head + 8, 4);
        std::memcpy(&count, head + 12, 4);
        // Example: a data size of 1000 and 3 members give 16 + 1000 + 144 = 1160 covered bytes,
        // with the 2-byte CRC at offset 1160, so the file must be at least 1162 bytes long.
        const int64_t covered = 16 + int64_t(dataSize) + 48 * int64_t(count);
        uint16_t crc = 0;
        uint8_t stored[2] = {};
        f->SetPosition(0);
        // Negative header fields or a file too short count as damage, not as an error. Otherwise
        // the CRC over the covered bytes is compared with the next two bytes, read low byte first.
        if (dataSize < 0 || count < 0 || covered + 2 > fileSize || !CrcStream(*f, covered, crc) ||
            f->Read(stored, 2) != 2 || crc != (stored[0] | stored[1] << 8)) {
            std::printf("pack CRC: damaged\n");
            damaged = true;
        } else {
            std::printf("pack CRC: ok\n");
        }
    } else {
        // Other versions carry no pack CRC; 0x0200, for example, prints as 'version 2.0'.
        std::printf("pack CRC: none (version %d.%d)\n", version >> 8, version & 0xFF);
    }
    // The raw stream is released before the pack is loaded from the same path.
    f.reset();
    TNxPack pack;
    pack.SetHostPaths(true);
    // A table that will not load ends the check with status 1, after the pack CRC line has already
    // been printed.
    if (!pack.LoadPack(path)) {
        std::printf("table: damaged, members cannot be checked\n");
        return 1;
    }
    int checked = 0;
    for (int i = 0; i < pack.GetFileNum(); ++i) {
        const std::string name = pack.GetFileName(i);
        if (name.empty()) continue;
        ++checked;
        std::string problem = MemberProblem(pack, i);
        if (problem.empty()) {
            // A member that passes MemberProblem is also opened through Nxfopen, so data that
            // passes the CRC check but cannot be decoded is reported too.
            NxFILE* h = pack.Nxfopen(name);
            if (!h) problem = "does not decode";
            pack.Nxfclose(h);
        }
        if (!problem.empty()) {
            std::printf("%s: %s\n", ToUtf8(name).c_str(), problem.c_str());
            damaged = true;
        }
    }
    std::printf("%d members checked%s\n", checked, damaged ? ", damage found" : ", all good");
    return damaged ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Every message the pack component reports overwrites g_lastReport in UTF-8, so only the
    // latest one is kept for AddSources to quote.
    NxSetReportHandler([](const std::string&, const std::string& text) { g_lastReport = ToUtf8(text); });
    std::vector<std::string> args(argv + 1, argv + argc);
    // With no arguments, the usage goes to standard error as a usage error with status 2; when
    // asked for explicitly, it goes to standard output with status 0.
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    const std::string cmd = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    try {
        // Each command is given the option letters it accepts; delete and check take no options at
        // all.
        if (cmd == "create") return CmdCreate(ParseArgs(rest, "m"));
        if (cmd == "add") return CmdAdd(ParseArgs(rest, "m"));
        if (cmd == "delete") return CmdDelete(ParseArgs(rest, ""));
        if (cmd == "list") return CmdList(ParseArgs(rest, "l"));
        if (cmd == "extract") return CmdExtract(ParseArgs(rest, "Cf"));
        if (cmd == "cat") return CmdCat(ParseArgs(rest, "f"));
        if (cmd == "check") return CmdCheck(ParseArgs(rest, ""));
        std::fprintf(stderr, "alpack: unknown command '%s' (see alpack --help)\n", cmd.c_str());
        return 2;
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "alpack: %s (see alpack --help)\n", e.what());
        return 2;
    } catch (const Failure& f) {
        std::fprintf(stderr, "alpack: %s\n", f.reason.c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "alpack: %s\n", e.what());
        return 1;
    }
}
