// The folder of the player's own files (settings, the system save and the
// save slots). Empty means the current directory, which is the game's own
// folder; start-up sets another one when that folder cannot be written (an
// installed game), and every reader and writer of those files asks here.
#pragma once

#include <string>

void SetUserFolder(std::string folder);
std::string UserFolder();
// name inside the user folder, as a host path.
std::string UserFilePath(const std::string& name);
