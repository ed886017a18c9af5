// Feeds arbitrary bytes as a request's header block to the ranking server's
// check of the request limits. Checks that a request it passes has a body
// within the limit and that refusals use only the statuses it names.
#include "server/front_server.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view head(reinterpret_cast<const char*>(data), size);
    constexpr size_t kMaxBody = 4096;
    TRequestHead h = CheckRequestHead(head, kMaxBody);
    if (h.method.size() > 16 || h.path.size() > 200) std::abort();
    switch (h.status) {
    case 0:
        if (h.length > kMaxBody) std::abort();
        break;
    case 400:
    case 411:
    case 413:
    case 415:
        if (h.why.empty()) std::abort();
        break;
    default: std::abort();
    }
    (void)ClientGroup(std::string(head.substr(0, 64)));
    return 0;
}
