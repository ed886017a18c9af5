/*
 * Loads a named picture of a song into a panel: the song is checked with event data refused, its
 * "song" data set is opened in a file manager local to this call, and the panel loader reads the
 * picture from it.
 */
#include "performance/song_picture.h"

#include "adventure/support_picture.h"
#include "engine/archive/file_man.h"
#include "performance/song_data.h"

bool LoadSongPicture(const std::string& root, std::string_view songId, const std::string& name, TNxRGBPanel& panel,
                     std::string* cause) {
    // Writes the cause only when the caller gave somewhere to put it.
    const auto fail = [cause](const char* why) {
        if (cause) *cause = why;
        return false;
    };
    if (!SongIsValid(root, songId, false)) return fail("Song Invalid");
    TFileMan fm;
    if (!OpenSongDataSet(fm, root, songId)) return fail("FileOpen Error");
    return SetPanelPicture(panel, name, fm, cause);
}
