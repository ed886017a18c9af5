/*
 * Makes a uniquely named folder with mkdtemp under the system temporary folder, throwing on
 * failure, and removes it with its contents on destruction unless Keep was called.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>
#include <vector>

namespace altest {

TTempDir::TTempDir(const std::string& tag) {
    std::string templ = (std::filesystem::temp_directory_path() / (tag + "_XXXXXX")).string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("cannot make a temporary folder from " + templ);
    path_ = buf.data();
}

TTempDir::~TTempDir() {
    if (keep_) return;
    std::error_code ec;
    // Errors are ignored so the destructor never throws.
    std::filesystem::remove_all(path_, ec);
}

}  // namespace altest
