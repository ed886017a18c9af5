// Headless run of a scene with a line-per-event JSON trace, as a controller
// would drive the engine with every presentation request completing at once.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "script/script_files.h"

struct TTraceOptions {
    std::vector<int32_t> deliver;  // results handed to waits, in order; then 0
    int64_t maxSteps = 100000;     // instructions before the run ends with "limit"
};

// Writes the trace to out. Returns false (with a one-line reason) only when
// the scene table cannot be used; whatever the script does is part of the
// trace.
bool RunSceneTrace(TScriptFiles& files, const std::string& scene, const TTraceOptions& options, std::ostream& out,
                   std::string& error);
