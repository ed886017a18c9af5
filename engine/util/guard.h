// The library's one guard against exceptions. Library calls never let an
// exception escape: they fail with false, null or 0 instead. NxGuard runs a
// callable and turns any exception it throws into that failure value.
//
//   ok = NxGuard([&] { return decoder.Run(...); });          // false on a throw
//   p  = NxGuard([&] { return new T(...); });                // null on a throw
//   r  = NxGuard([&] { return s.Seek(pos, soBeginning); }, int64_t(-1));
//   NxGuard([&] { OnError(*this, mes); }, false, "TFileMan"); // void: true when it ran
//
// With a caption the cause (the exception's text, or `unknownCause` for an
// exception that is not a std::exception) is reported through NxReport
// first. Without one the guard is silent: the building blocks that only turn
// an exception into a short count or a false leave the report to the
// caller, which knows what failed.
//
// TNxGuardOnce is the guard of a boundary that runs handlers again and again
// and must not throw (a notification thread's loop, a timer's thread): it
// reports the first failure with its cause and only counts the later ones,
// so a handler that fails on every event neither ends the thread nor floods
// the report handler.
#pragma once

#include <atomic>
#include <exception>
#include <type_traits>
#include <utility>

#include "engine/util/report.h"

// NxReport for places that must not throw: what a report handler throws is
// dropped, since there is nobody left to report it to.
inline void NxReportNoThrow(const char* caption, const char* text) noexcept {
    try {
        NxReport(caption, text);
    } catch (...) {
        // A report handler that throws cannot be reported to.
    }
}

namespace nx_guard_detail {
// Runs fn; on an exception calls failed(cause) (cause is null for one that
// is not a std::exception) and returns the failure value.
template <class Fn, class OnFail, class R = std::invoke_result_t<Fn&>,
          class Out = std::conditional_t<std::is_void_v<R>, bool, R>>
Out Run(Fn& fn, Out failure, OnFail&& failed) noexcept {
    try {
        if constexpr (std::is_void_v<R>) {
            fn();
            return true;
        } else {
            return fn();
        }
    } catch (const std::exception& e) {
        failed(e.what());
    } catch (...) {
        failed(nullptr);
    }
    return failure;
}
}  // namespace nx_guard_detail

template <class Fn, class R = std::invoke_result_t<Fn&>, class Out = std::conditional_t<std::is_void_v<R>, bool, R>>
Out NxGuard(Fn&& fn, Out failed = Out{}, const char* caption = nullptr,
            const char* unknownCause = "unknown exception") noexcept {
    return nx_guard_detail::Run(fn, std::move(failed), [&](const char* cause) noexcept {
        if (caption) NxReportNoThrow(caption, cause ? cause : unknownCause);
    });
}

class TNxGuardOnce {
public:
    explicit TNxGuardOnce(const char* caption) noexcept : caption_(caption) {}
    TNxGuardOnce(const TNxGuardOnce&) = delete;
    TNxGuardOnce& operator=(const TNxGuardOnce&) = delete;

    template <class Fn, class R = std::invoke_result_t<Fn&>,
              class Out = std::conditional_t<std::is_void_v<R>, bool, R>>
    Out Run(Fn&& fn, Out failed = Out{}) noexcept {
        return nx_guard_detail::Run(fn, std::move(failed), [this](const char* cause) noexcept {
            if (failures_.fetch_add(1, std::memory_order_relaxed) == 0)
                NxReportNoThrow(caption_, cause ? cause : "unknown exception");
        });
    }
    // How many runs failed, the reported one included.
    unsigned Failures() const noexcept { return failures_.load(std::memory_order_relaxed); }

private:
    const char* caption_;
    std::atomic<unsigned> failures_{0};
};
