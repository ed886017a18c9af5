/*
 * Whole-file reads go through stream-buffer iterators, and both writers share one helper that
 * makes the parent folders and then truncates and writes.
 */
#include "tests/support/files.h"

#include <fstream>
#include <iterator>

namespace altest {

namespace {
// Folder-creation errors are ignored; the stream state after close makes a failed open, short
// write or failed flush return false.
bool Write(const std::filesystem::path& p, const char* data, size_t n) {
    std::error_code ec;
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(data, std::streamsize(n));
    out.close();
    return bool(out);
}
}  // namespace

Bytes ReadBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // The extra parentheses keep the line from parsing as a function declaration.
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteBytes(const std::filesystem::path& p, const Bytes& b) {
    return Write(p, reinterpret_cast<const char*>(b.data()), b.size());
}

bool WriteText(const std::filesystem::path& p, const std::string& s) { return Write(p, s.data(), s.size()); }

}  // namespace altest
