// Pictures of a song's own data set ("songtitle.png", "songdata.png"), for
// the menus that show songs (song select, song ranking).
#pragma once

#include <string>
#include <string_view>

class TNxRGBPanel;

// Loads the named picture of the song's "song" data set below root into the
// panel, which owns and shows it. False, leaving the panel as it was, when
// the song is not valid (event data does not count), its data set cannot be
// opened or the picture cannot be loaded; the cause in *cause when asked for.
bool LoadSongPicture(const std::string& root, std::string_view songId, const std::string& name, TNxRGBPanel& panel,
                     std::string* cause = nullptr);
