// Replays inputs through a fuzz target without libFuzzer: every file named on
// the command line, or found in a folder named there, is fed once to
// LLVMFuzzerTestOneInput. An empty input is always tried first. Used by CTest
// to keep the targets building and their seed corpora passing.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static void RunFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

int main(int argc, char** argv) {
    LLVMFuzzerTestOneInput(nullptr, 0);
    int n = 1;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path p(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(p, ec)) {
            for (auto& e : std::filesystem::recursive_directory_iterator(p, ec))
                if (e.is_regular_file()) { RunFile(e.path()); ++n; }
        } else if (std::filesystem::is_regular_file(p, ec)) {
            RunFile(p); ++n;
        }
    }
    std::printf("replayed %d inputs\n", n);
    return 0;
}
