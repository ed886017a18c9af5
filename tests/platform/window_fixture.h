// Shared pieces of the window tests: an environment variable set for one
// scope, opening an SDL window on the dummy video driver, and the names of
// the two windows in parameterised tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/window.h"

namespace windowtest {

// Sets (or unsets, for nullopt) an environment variable until the end of
// the scope, then puts it back as it was.
class TScopedEnv {
public:
    TScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* v = std::getenv(name)) old_ = v;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~TScopedEnv() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Opens an SDL window on the dummy video driver, whatever SDL_VIDEODRIVER says.
inline bool OpenOnDummyDriver(TWindow& win, const TWindowOptions& o) {
    TScopedEnv driver("SDL_VIDEODRIVER", std::string("dummy"));
    return win.Open(o);
}

// Parameter true: the SDL window; false: the in-memory one.
inline std::string WindowName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Sdl" : "Null"; }

}  // namespace windowtest
