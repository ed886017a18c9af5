// Maps the system's file names to host paths. Data names use "\" as the
// separator and were authored on a case-insensitive file system, so each
// component is matched without regard to ASCII case against what exists.
// Every file access of the game and the tools goes through HostPath.
#pragma once

#include <string>
#include <string_view>

// "BGM\Track01.bgm" -> "BGM/Track01.bgm", or "bgm/TRACK01.BGM" when that is
// what exists. Components that exist under no spelling are kept as written
// (so a file about to be created gets the name the caller gave). Absolute
// names stay absolute; "/" is accepted as a separator too.
std::string HostPath(std::string_view systemName);

// The same, resolved against a base folder (a host path) instead of the
// current directory. An absolute name ignores the base.
std::string HostPathIn(const std::string& baseDir, std::string_view systemName);
