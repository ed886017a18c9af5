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
// How many key derivations VerifyPassword has run in this process (each
// check that got as far as hashing the password).
uint64_t PasswordVerifications();

// Memo of recent successful checks so that a player's repeated uploads do not
// each pay the full key derivation. It keeps, per user, the stored hash string
// and a keyed hash (random key made per process, never written anywhere) of the
// password that matched it; a new stored hash (password changed) misses.
//
// A refused login costs the same key derivation whatever the reason, so the
// answer time does not tell which user IDs exist: Refuse checks the password
// against a stand-in hash of a random password, made once with the cost of
// real accounts.
class TPasswordMemo {
public:
    explicit TPasswordMemo(const TKdfCost& account_cost = {});
    bool Check(const std::string& user, const std::string& stored, std::string_view password);
    // For a login refused without a stored hash to check (an unknown user):
    // the work of a failed check, against the stand-in.
    void Refuse(std::string_view password);

private:
    std::string Mac(std::string_view password) const;
    unsigned char key_[32];
    std::string stand_in_;
    struct TImpl;
    std::shared_ptr<TImpl> impl_;
};
