// Password hashing for ranking accounts: Argon2id through libsodium, stored
// as the self-describing string libsodium makes (algorithm, cost, salt and
// hash), so a later change of the cost setting keeps old hashes valid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct TKdfCost {
    uint64_t ops = 2;                 // passes over memory
    size_t mem_kib = 19 * 1024;       // memory per hash, in KiB
};

// Starts libsodium; false when it cannot (no randomness source).
bool PasswordLibraryReady();

// The stored form of password; empty when hashing fails (cost out of range,
// out of memory).
std::string HashPassword(std::string_view password, const TKdfCost& cost);
// True when password matches the stored form.
bool VerifyPassword(std::string_view stored, std::string_view password);

// Memo of recent successful checks so that a player's repeated uploads do not
// each pay the full key derivation. It keeps, per user, the stored hash string
// and a keyed hash (random key made per process, never written anywhere) of the
// password that matched it; a new stored hash (password changed) misses.
class TPasswordMemo {
public:
    TPasswordMemo();
    bool Check(const std::string& user, const std::string& stored, std::string_view password);

private:
    std::string Mac(std::string_view password) const;
    unsigned char key_[32];
    struct TImpl;
    std::shared_ptr<TImpl> impl_;
};
