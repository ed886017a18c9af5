// The two exceptions that end game work. Neither is ever shown to the player.
#pragma once

#include <stdexcept>
#include <string>

// A fatal game error: a capacity exceeded, a stack underflow, a broken script
// or picture. The game thread's outermost level catches it and closes the
// game. `Cause` carries a readable reason for logs and tools; what() is
// always "GameErr".
class EGameErr : public std::exception {
public:
    EGameErr() = default;
    explicit EGameErr(std::string cause) : cause_(std::move(cause)) {}
    const char* what() const noexcept override { return "GameErr"; }
    const std::string& Cause() const noexcept { return cause_; }

private:
    std::string cause_;
};

// Orderly unwinding of the game thread at quit.
class EGameEnd : public std::exception {
public:
    const char* what() const noexcept override { return "GameEnd"; }
};
