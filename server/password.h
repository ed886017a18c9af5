// Password hashing for ranking accounts: Argon2id through libsodium, stored
// as the self-describing string libsodium makes (algorithm, cost, salt and
// hash), so a later change of the cost setting keeps old hashes valid.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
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

// Caps the key derivations running at once: each holds its memory cost (19
// MiB by default) for tens of milliseconds, so a burst of logins must not run
// them all together. A caller waits up to `wait` for a free slot.
class THashSlots {
public:
    // slots 0: one per processor core.
    explicit THashSlots(int slots = 0, std::chrono::milliseconds wait = std::chrono::milliseconds(1000));
    THashSlots(const THashSlots&) = delete;
    THashSlots& operator=(const THashSlots&) = delete;

    // A slot while it lives; false when none came free in time.
    class TTicket {
    public:
        TTicket() = default;
        explicit TTicket(THashSlots* owner) : owner_(owner) {}
        TTicket(TTicket&& o) noexcept : owner_(o.owner_) { o.owner_ = nullptr; }
        TTicket& operator=(TTicket&& o) noexcept;
        ~TTicket();
        explicit operator bool() const { return owner_ != nullptr; }

    private:
        THashSlots* owner_ = nullptr;
    };
    TTicket Take();
    int slots() const { return slots_; }
    // The most slots held at once so far.
    int Peak() const;

private:
    void Give();
    const int slots_;
    const std::chrono::milliseconds wait_;
    mutable std::mutex mu_;
    std::condition_variable free_;
    int held_ = 0, peak_ = 0;
};

// Memo of recent successful checks so that a player's repeated uploads do not
// each pay the full key derivation. It keeps, per user, the stored hash string
// and a keyed hash (random key made per process, never written anywhere) of the
// password that matched it; a new stored hash (password changed) misses.
//
// A refused login costs the same key derivation whatever the reason, so the
// answer time does not tell which user IDs exist: Refuse checks the password
// against a stand-in hash of a random password, made once with the cost of
// real accounts.
//
// Every key derivation takes a slot of `slots` first; when none comes free
// in time the answer is ckBusy and no check ran.
enum class TCheck { ckMatch, ckMismatch, ckBusy };

class TPasswordMemo {
public:
    explicit TPasswordMemo(const TKdfCost& account_cost = {}, int hash_slots = 0,
                           std::chrono::milliseconds hash_wait = std::chrono::milliseconds(1000));
    TCheck Check(const std::string& user, const std::string& stored, std::string_view password);
    // A check against a stored hash without the memo (a disabled account is
    // checked like any other, so it costs the same).
    TCheck Verify(const std::string& stored, std::string_view password);
    // For a login refused without a stored hash to check (an unknown user):
    // the work of a failed check, against the stand-in.
    TCheck Refuse(std::string_view password);
    THashSlots& slots() { return *slots_; }

private:
    std::string Mac(std::string_view password) const;
    unsigned char key_[32];
    std::string stand_in_;
    std::shared_ptr<THashSlots> slots_;
    struct TImpl;
    std::shared_ptr<TImpl> impl_;
};
