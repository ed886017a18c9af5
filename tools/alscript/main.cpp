// alscript: compiles scenario sources, lists compiled scripts and runs scenes
// headless with a JSON trace.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/archive/file_man.h"
#include "engine/util/report.h"
#include "script/script_compiler.h"
#include "script/script_files.h"
#include "script/script_runner.h"

namespace {

const char kUsage[] =
    "usage:\n"
    "  alscript compile SOURCE... -o DIR\n"
    "      compile scenario sources (UTF-8) into DIR/Scene.tbl and DIR/scrNNNN.anx\n"
    "  alscript disasm FILE.anx\n"
    "      list a compiled script: offsets, instructions, operands, jump targets,\n"
    "      block names and texts\n"
    "  alscript run DIR|PAK SCENE [--deliver V,V,...] [--max-steps N]\n"
    "      run SCENE headless and print a JSON trace, one object per line;\n"
    "      --deliver gives the results of choices, maps and performances in order\n"
    "      (0 once exhausted); --max-steps bounds the instructions (default 100000)\n"
    "  alscript --help\n";

// Exit status 2 covers usage and I/O failures; compile errors return 1 instead.
int Fail(const std::string& why) {
    std::cerr << "alscript: " << why << "\n";
    return 2;
}

bool ReadFile(const std::string& path, std::string& out) {
    // Binary mode keeps the bytes unchanged, and the whole file is read through rdbuf.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

int Compile(int argc, char** argv) {
    std::vector<std::string> sources;
    std::string outDir;
    // -o may appear anywhere and the last one wins. Every other argument, including anything that
    // starts with '-', is taken as a source.
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0) {
            if (i + 1 >= argc) return Fail("-o needs a directory");
            outDir = argv[++i];
        } else {
            sources.push_back(argv[i]);
        }
    }
    if (sources.empty() || outDir.empty()) return Fail("compile needs SOURCE... -o DIR");
    TScriptCompiler compiler;
    // Every source is added before Build, and one unreadable file stops the run before anything is
    // compiled.
    for (const auto& path : sources) {
        std::string text;
        if (!ReadFile(path, text)) return Fail("cannot read " + path);
        compiler.AddSource(path, text);
    }
    std::map<std::string, std::vector<uint8_t>> files;
    if (!compiler.Build(files)) {
        for (const auto& e : compiler.Errors()) std::cerr << e << "\n";
        return 1;
    }
    std::error_code ec;
    // A failure to create the directory is kept in ec rather than reported. It then shows up as a
    // "cannot write" failure on the first file.
    std::filesystem::create_directories(outDir, ec);
    for (const auto& [name, bytes] : files) {
        const std::string path = (std::filesystem::path(outDir) / name).string();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) return Fail("cannot write " + path);
    }
    return 0;
}

int Disasm(int argc, char** argv) {
    // Exactly one file argument is allowed. On failure DisassembleScript leaves its error text in
    // listing.
    if (argc != 3) return Fail("disasm needs one FILE.anx");
    std::string bytes;
    if (!ReadFile(argv[2], bytes)) return Fail(std::string("cannot read ") + argv[2]);
    std::string listing;
    if (!DisassembleScript(std::vector<uint8_t>(bytes.begin(), bytes.end()), listing))
        return Fail(std::string(argv[2]) + ": " + listing);
    std::cout << listing;
    return 0;
}

// Base 10, and the whole string must be used up: "12x" fails, "-5" gives -5. errno catches values
// out of the int64 range.
bool ParseInt(const std::string& s, int64_t& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtoll(s.c_str(), &end, 10);
    return errno == 0 && *end == 0;
}

int Run(int argc, char** argv) {
    if (argc < 4) return Fail("run needs DIR|PAK SCENE");
    const std::string where = argv[2];
    const std::string scene = argv[3];
    TTraceOptions options;
    for (int i = 4; i < argc; ++i) {
        const std::string a = argv[i];
        // A repeated --deliver appends to the list, and each comma-separated item must fit int32.
        // An option given last with no value falls through to the unknown-argument error.
        if (a == "--deliver" && i + 1 < argc) {
            std::stringstream ss(argv[++i]);
            std::string item;
            while (std::getline(ss, item, ',')) {
                int64_t v;
                if (!ParseInt(item, v) || v < INT32_MIN || v > INT32_MAX) return Fail("bad --deliver value '" + item + "'");
                options.deliver.push_back(int32_t(v));
            }
        } else if (a == "--max-steps" && i + 1 < argc) {
            int64_t v;
            if (!ParseInt(argv[++i], v) || v < 0) return Fail("bad --max-steps value");
            options.maxSteps = v;
        } else {
            return Fail("unknown argument '" + a + "'");
        }
    }
    std::error_code ec;
    std::unique_ptr<TScriptFiles> files;
    TFileMan man;
    // A directory serves script files directly. A regular file is opened as a pack through man,
    // and files reads through it.
    if (std::filesystem::is_directory(where, ec)) {
        files = std::make_unique<TScriptDirFiles>(where);
    } else if (std::filesystem::is_regular_file(where, ec)) {
        if (!man.InitPack(where)) return Fail(where + ": not a usable pack");
        files = std::make_unique<TScriptFileManFiles>(man);
    } else {
        return Fail(where + ": no such directory or pack");
    }
    std::string error;
    // The trace goes to stdout; on failure error holds the message, which is sent to stderr with
    // exit status 2.
    if (!RunSceneTrace(*files, scene, options, std::cout, error)) return Fail(error);
    std::cout.flush();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Engine reports go to stderr, so stdout carries only listings and traces.
    NxSetReportHandler([](const std::string& caption, const std::string& text) {
        std::cerr << caption << ": " << text << "\n";
    });
    if (argc < 2) {
        std::cerr << kUsage;
        return 2;
    }
    const std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        std::cout << kUsage;
        return 0;
    }
    if (cmd == "compile") return Compile(argc, argv);
    if (cmd == "disasm") return Disasm(argc, argv);
    if (cmd == "run") return Run(argc, argv);
    std::cerr << kUsage;
    return 2;
}
