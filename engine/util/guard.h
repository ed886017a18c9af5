// The library's one guard against exceptions. Library calls never let an
// exception escape: they fail with false, null or 0 instead. NxGuard runs a
// callable and turns any exception it throws into that failure value.
//
//   ok = NxGuard([&] { return decoder.Run(...); });          // false on a throw
//   p  = NxGuard([&] { return new T(...); });                // null on a throw
//   r  = NxGuard([&] { return s.Seek(pos, soBeginning); }, int64_t(-1));
//   NxGuard([&] { OnError(*this, mes); }, false, "TFileMan"); // void: true when it ran
//
// With a caption the cause (the exception's text, or "unknown exception") is
// reported through NxReport first. Without one the guard is silent: the
// building blocks that only turn an exception into a short count or a false
// leave the report to the caller, which knows what failed.
#pragma once

#include <exception>
#include <type_traits>
#include <utility>

#include "engine/util/report.h"

namespace nx_guard_detail {
inline void Report(const char* caption, const char* cause) noexcept {
    if (!caption) return;
    try {
        NxReport(caption, cause);
    } catch (...) {
        // A report handler that throws cannot be reported to.
    }
}
}  // namespace nx_guard_detail

template <class Fn, class R = std::invoke_result_t<Fn&>, class Out = std::conditional_t<std::is_void_v<R>, bool, R>>
Out NxGuard(Fn&& fn, Out failed = Out{}, const char* caption = nullptr) noexcept {
    try {
        if constexpr (std::is_void_v<R>) {
            fn();
            return true;
        } else {
            return fn();
        }
    } catch (const std::exception& e) {
        nx_guard_detail::Report(caption, e.what());
    } catch (...) {
        nx_guard_detail::Report(caption, "unknown exception");
    }
    return failed;
}
