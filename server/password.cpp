#include "server/password.h"

#include <sodium.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

bool PasswordLibraryReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string HashPassword(std::string_view password, const TKdfCost& cost) {
    if (!PasswordLibraryReady()) return {};
    if (cost.ops < crypto_pwhash_OPSLIMIT_MIN || cost.ops > crypto_pwhash_OPSLIMIT_MAX) return {};
    size_t mem = cost.mem_kib * 1024;
    if (cost.mem_kib > SIZE_MAX / 1024 || mem < crypto_pwhash_MEMLIMIT_MIN ||
        mem > crypto_pwhash_MEMLIMIT_MAX)
        return {};
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), cost.ops, mem,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    return out;
}

namespace {
std::atomic<uint64_t> g_verifications{0};
}

bool VerifyPassword(std::string_view stored, std::string_view password) {
    if (!PasswordLibraryReady() || stored.empty() || stored.size() >= crypto_pwhash_STRBYTES) return false;
    std::string s(stored);
    g_verifications.fetch_add(1, std::memory_order_relaxed);
    return crypto_pwhash_str_verify(s.c_str(), password.data(), password.size()) == 0;
}

uint64_t PasswordVerifications() { return g_verifications.load(std::memory_order_relaxed); }

struct TPasswordMemo::TImpl {
    std::mutex mu;
    struct TSeen {
        std::string stored, mac;
    };
    std::unordered_map<std::string, TSeen> seen;
};

TPasswordMemo::TPasswordMemo(const TKdfCost& account_cost) : impl_(std::make_shared<TImpl>()) {
    PasswordLibraryReady();
    randombytes_buf(key_, sizeof key_);
    // Nobody knows this password, so the stand-in never matches.
    unsigned char secret[16];
    randombytes_buf(secret, sizeof secret);
    char text[2 * sizeof secret + 1];
    sodium_bin2hex(text, sizeof text, secret, sizeof secret);
    stand_in_ = HashPassword(text, account_cost);
    if (stand_in_.empty()) stand_in_ = HashPassword(text, TKdfCost{});   // a cost out of range: the default one
}

void TPasswordMemo::Refuse(std::string_view password) { VerifyPassword(stand_in_, password); }

std::string TPasswordMemo::Mac(std::string_view password) const {
    unsigned char mac[32];
    crypto_generichash(mac, sizeof mac, reinterpret_cast<const unsigned char*>(password.data()),
                       password.size(), key_, sizeof key_);
    return std::string(reinterpret_cast<char*>(mac), sizeof mac);
}

bool TPasswordMemo::Check(const std::string& user, const std::string& stored, std::string_view password) {
    std::string mac = Mac(password);
    {
        std::lock_guard<std::mutex> lock(impl_->mu);
        auto it = impl_->seen.find(user);
        if (it != impl_->seen.end() && it->second.stored == stored &&
            sodium_memcmp(it->second.mac.data(), mac.data(), mac.size()) == 0)
            return true;
    }
    if (!VerifyPassword(stored, password)) return false;
    std::lock_guard<std::mutex> lock(impl_->mu);
    // Bounded: a flood of distinct accounts only costs a reset of the memo.
    if (impl_->seen.size() >= 100000) impl_->seen.clear();
    impl_->seen[user] = {stored, mac};
    return true;
}
