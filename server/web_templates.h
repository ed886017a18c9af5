// The page templates and the stylesheet of server/templates/, built into the
// program (server/CMakeLists.txt turns each file into a string), so alrankd
// needs no files beside it at run time.
#pragma once

#include <string>
#include <string_view>

// The text of the file `name` (e.g. "song.mustache"); empty when there is none.
const std::string& WebTemplate(std::string_view name);
