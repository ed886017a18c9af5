#include "server/password.h"

#include <sodium.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

bool PasswordLibraryReady() {
    // A function-local static runs sodium_init once, even with many threads. A negative result
    // means libsodium failed to start.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string HashPassword(std::string_view password, const TKdfCost& cost) {
    if (!PasswordLibraryReady()) return {};
    // An out-of-range cost returns an empty string, which callers treat as failure.
    if (cost.ops < crypto_pwhash_OPSLIMIT_MIN || cost.ops > crypto_pwhash_OPSLIMIT_MAX) return {};
    size_t mem = cost.mem_kib * 1024;
    // Checking mem_kib against SIZE_MAX/1024 catches a product that overflowed in the line above.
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
    // A stored hash too long to fit libsodium's buffer with its terminating NUL can never match.
    if (!PasswordLibraryReady() || stored.empty() || stored.size() >= crypto_pwhash_STRBYTES) return false;
    // Copied to get the NUL-terminated string that crypto_pwhash_str_verify reads.
    std::string s(stored);
    // Counts real hash checks only; memo hits in Check skip this.
    g_verifications.fetch_add(1, std::memory_order_relaxed);
    return crypto_pwhash_str_verify(s.c_str(), password.data(), password.size()) == 0;
}

uint64_t PasswordVerifications() { return g_verifications.load(std::memory_order_relaxed); }

THashSlots::THashSlots(int slots, std::chrono::milliseconds wait)
    : slots_(slots > 0 ? slots : std::max(1, static_cast<int>(std::thread::hardware_concurrency()))), wait_(wait) {}

THashSlots::TTicket THashSlots::Take() {
    std::unique_lock<std::mutex> lock(mu_);
    // Gives up after wait_ with an empty ticket, which the caller turns into a busy answer.
    if (!free_.wait_for(lock, wait_, [&] { return held_ < slots_; })) return TTicket();
    peak_ = std::max(peak_, ++held_);
    return TTicket(this);
}

void THashSlots::Give() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        --held_;
    }
    free_.notify_one();
}

int THashSlots::Peak() const {
    std::lock_guard<std::mutex> lock(mu_);
    return peak_;
}

THashSlots::TTicket& THashSlots::TTicket::operator=(TTicket&& o) noexcept {
    if (this != &o) {
        // Before taking over the other ticket's slot, this one returns its own slot, so no slot is
        // lost.
        if (owner_) owner_->Give();
        owner_ = o.owner_;
        o.owner_ = nullptr;
    }
    return *this;
}

THashSlots::TTicket::~TTicket() {
    if (owner_) owner_->Give();
}

struct TPasswordMemo::TImpl {
    std::mutex mu;
    struct TSeen {
        std::string stored, mac;
    };
    std::unordered_map<std::string, TSeen> seen;
};

TPasswordMemo::TPasswordMemo(const TKdfCost& account_cost, int hash_slots, std::chrono::milliseconds hash_wait)
    : slots_(std::make_shared<THashSlots>(hash_slots, hash_wait)), impl_(std::make_shared<TImpl>()) {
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

TCheck TPasswordMemo::Verify(const std::string& stored, std::string_view password) {
    THashSlots::TTicket slot = slots_->Take();
    if (!slot) return TCheck::ckBusy;
    return VerifyPassword(stored, password) ? TCheck::ckMatch : TCheck::ckMismatch;
}

TCheck TPasswordMemo::Refuse(std::string_view password) {
    return Verify(stand_in_, password) == TCheck::ckBusy ? TCheck::ckBusy : TCheck::ckMismatch;
}

std::string TPasswordMemo::Mac(std::string_view password) const {
    unsigned char mac[32];
    crypto_generichash(mac, sizeof mac, reinterpret_cast<const unsigned char*>(password.data()),
                       password.size(), key_, sizeof key_);
    return std::string(reinterpret_cast<char*>(mac), sizeof mac);
}

TCheck TPasswordMemo::Check(const std::string& user, const std::string& stored, std::string_view password) {
    std::string mac = Mac(password);
    {
        std::lock_guard<std::mutex> lock(impl_->mu);
        auto it = impl_->seen.find(user);
        // A memo hit needs the same stored hash, so a new password or hash voids the old entry.
        // sodium_memcmp compares the digests in constant time.
        if (it != impl_->seen.end() && it->second.stored == stored &&
            sodium_memcmp(it->second.mac.data(), mac.data(), mac.size()) == 0)
            return TCheck::ckMatch;
    }
    // Only matches are remembered, so a wrong password always costs a full hash.
    if (TCheck c = Verify(stored, password); c != TCheck::ckMatch) return c;
    std::lock_guard<std::mutex> lock(impl_->mu);
    // Bounded: a flood of distinct accounts only costs a reset of the memo.
    if (impl_->seen.size() >= 100000) impl_->seen.clear();
    impl_->seen[user] = {stored, mac};
    return TCheck::ckMatch;
}
