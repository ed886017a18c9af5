// Maps the system's file names to host paths. Data names are Shift-JIS, use
// "\" as the separator and were authored on a case-insensitive file system;
// the host names files in UTF-8. So each component is converted to UTF-8 and
// matched without regard to ASCII case against what exists. Every file access
// of the game goes through HostPath; tools that take host paths from their
// command line use those as given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// "BGM\Track01.bgm" -> "BGM/Track01.bgm", or "bgm/TRACK01.BGM" when that is
// what exists. Components that exist under no spelling are kept as written
// (so a file about to be created gets the name the caller gave), converted to
// UTF-8; a component that is not valid Shift-JIS is kept byte for byte. A
// component that exists on the host exactly as written (a folder a caller
// took from the host, in UTF-8) is kept as written.
// Absolute names stay absolute; "/" is accepted as a separator too.
std::string HostPath(std::string_view systemName);

// The same, resolved against a base folder (a host path) instead of the
// current directory. An absolute name ignores the base.
std::string HostPathIn(const std::string& baseDir, std::string_view systemName);

// The components of a system name, split at "\" and "/" except where a "\"
// is the second byte of a Shift-JIS double-byte character ("ソ" is 0x83 0x5C).
// Empty components (doubled or trailing separators) are left out.
std::vector<std::string_view> NxSplitSystemName(std::string_view systemName);
