// Song data of the performance game. Each song lives in the folder
// "Song\<ID>" (ID: two upper-case letters and two digits) and holds data sets
// ("song", "event" .. "event4", each a pack X.pak or else a folder X), the key
// sounds "key.pak" and the music "song.adp" or "song.wav".
//
// A data set's "SONG.ID" names the song and its data version, "Song.txt" is
// the note sheet with the word cues, "Anime.txt" declares the stage pictures,
// character clips and effect sounds and holds the timed stage commands.
//
// Song folders are authored data from outside the game: every parser here
// refuses damaged text with a message naming the file and the line, keeps a
// warning (file and line) for each line it reads but ignores, bounds every
// table, and never throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TFileMan;

// ---- limits of the loaded tables ----
constexpr int kMaxSongNotes = 1023;        // records of Song.txt (table of 1,024)
constexpr int kWordPoolSize = 32768;       // bytes of word text
constexpr int kWordPoolLimit = 32766;      // a text may not take the pool past this
constexpr int kMaxKeyNames = 256;
constexpr int kMaxKeyNameLength = 25;
constexpr int kAnimeTableWords = 16384;
constexpr int kAnimeWriteLimit = 16377;    // no record starts past this position
constexpr size_t kMaxSongTextBytes = 1 << 20;  // Song.txt / Anime.txt / description files
constexpr size_t kMaxSongLineBytes = 4096;
constexpr int kLaneCount = 30;
// Warnings kept per text file; past this one last line counts the rest.
constexpr size_t kMaxSongWarnings = 100;

enum TSongLevel : uint8_t { slNormal = 0, slHard = 1, slEasy = 2 };

// One line of Song.txt.
struct TMusicNote {
    uint32_t time = 1;        // 1/88,200 s from the start of the music, never 0
    int32_t extra = 1;        // thousandths, never 0; no part in play
    int32_t sound = -1;       // key sound number, -1 none
    int32_t lane = -1;        // 0..29, -1 none (then sound is -1 too)
    int32_t textOffset = -1;  // into the word pool, -1 no text
    uint8_t autoPlay = 0;
    int32_t state = 0;        // 0 open, 1 resolved, 5..2 bouncing after a hit
};

// Version from the first line of SONG.ID: exactly 7 characters, digit d at the
// 4th and digits nn at the 6th and 7th give d * 100 + nn; anything else 0.
int SongDataVersion(std::string_view line);
// True when the text is a valid SONG.ID for the song: at least 8 lines, the
// version 100..111 and the second line starting with the ID in upper case.
// version receives the first line's version (100 for an empty file).
bool CheckSongIdText(std::string_view text, std::string_view songId, int& version, std::string& error);
// True for two letters and two digits (either case).
bool SongIdWellFormed(std::string_view songId);

// Lane of a key letter of Song.txt field 4 at Hard (0..29), or -1.
int SongKeyLane(char c);
// The lane as read at a level: Normal and Easy fold every lane onto the home
// row (mod 10; 8 and 9 become 3 and 4).
int FoldLane(int lane, TSongLevel level);

struct TSongSheetConfig {
    int version = 100;
    TSongLevel level = slNormal;
    bool autoMode = false;
    std::vector<std::string> keyNames;  // upper case, "NAME.ADP" / "NAME.WAV"
    std::string fileName = "Song.txt";  // for messages
};

struct TSongSheet {
    std::vector<TMusicNote> notes;
    std::vector<char> words;  // kWordPoolSize bytes once parsed
    int wordPos = 0;
    // Lines read with a fault that does not fail the load, each naming the
    // file and the line, for the error log.
    std::vector<std::string> warnings;
    const char* Word(int32_t offset) const {
        return offset >= 0 && offset < static_cast<int32_t>(words.size()) ? words.data() + offset : "";
    }
};

// Reads a Song.txt. On failure error names the file and the line.
bool ParseSongSheet(std::string_view text, const TSongSheetConfig& config, TSongSheet& sheet,
                    std::string& error);

// ---- Anime.txt ----

enum TAnimeOpcode : int32_t {
    aoBgPic = 1,
    aoBgAnim = 2,
    aoChar = 3,
    aoCharInit = 4,
    aoPos = 5,
    aoWave = 6,
    aoEnd = 7,
};

enum TAnimeRun { arInit = 0, arBefore = 1, arPerform = 2, arAfter = 3 };

// A "[Load]" declaration whose index is in range, as read.
struct TAnimeDecl {
    enum TKind { dkBgPic, dkBgAnim, dkChar, dkCharError, dkCharDesc, dkCharErrorDesc, dkWave } kind;
    int slot = 0;  // picture / animation / sound slot or character slot
    int clip = 0;  // cel clip number (dkChar, dkCharDesc)
    std::string file;                  // file, pattern or description file
    std::string loopWord;              // simple clips
    std::vector<int> durations;        // as written (frames), before defaults
    int tempo = 120;                   // tempo in force at the line
    int line = 0;
};

struct TAnimeScript {
    std::vector<TAnimeDecl> decls;
    std::vector<int32_t> table;  // records {words, time ms, opcode, args...}
    int runStart[4] = {0, 0, 0, 0};
    int runEnd[4] = {0, 0, 0, 0};
    int tempo = 120;
    // Lines that are read but ignored (a declaration's index out of range,
    // an unknown declaration), and timed commands that will do nothing
    // when they run (a slot, character or clip out of range), each naming
    // the file and the line, for the error log.
    std::vector<std::string> warnings;
};

bool ParseAnimeScript(std::string_view text, TAnimeScript& script, std::string& error,
                      std::string_view fileName = "Anime.txt");

// A cel-animation description file ("ECHAR"/"ECERR").
struct TCelDescription {
    std::string image;
    int celWidth = 0, celHeight = 0;
    bool loop = false;
    std::vector<std::pair<int, int>> steps;  // cel number, frames; cel numbers checked by the caller
};
bool ParseCelDescription(std::string_view text, int tempo, TCelDescription& desc, std::string& error,
                         std::string_view fileName);
// Frames of a description duration ("T" beats or "S" milliseconds), at least 1.
int CelDurationFrames(std::string_view field, int tempo);

// ---- a whole song ----

struct TKeySound {
    std::string name;  // upper case
    bool adpcm = false;
    std::vector<uint8_t> bytes;
};

// The encoded bytes of one picture file of the data set that the stage
// decodes itself: a background picture, an animation picture or a cel image.
struct TSongPicture {
    std::string name;  // as the declaration names it
    std::shared_ptr<const std::vector<uint8_t>> bytes;
};
// All stage pictures of one song together (each file is at most the size of
// any other resource of the data set).
constexpr size_t kMaxSongPictureBytes = size_t(256) << 20;

struct TSongLoadConfig {
    int eventNumber = 0;
    TSongLevel level = slNormal;
    bool autoMode = false;
};

struct TSongData {
    std::string id;
    std::string folder;       // host path of the song folder
    std::string dataSetName;  // "song", "event", ..
    int version = 100;
    std::vector<TKeySound> keys;
    TKeySound effects[8];  // effect sound slots of "[Load]" WAVE lines (no bytes: none)
    TSongSheet sheet;
    TAnimeScript anime;
    std::vector<TCelDescription> celDescriptions;  // for dkCharDesc / dkCharErrorDesc, in decl order
    // Every picture file the "[Load]" declarations name, each once (names
    // matched case-insensitively), and per declaration of anime.decls the
    // indexes of its pictures in that list: one for BGPIC, CHAR and CERR, the
    // expanded names (up to 8) for BGANIM, the description's image for ECHAR
    // and ECERR, none for WAVE. The bytes are not decoded here.
    std::vector<TSongPicture> pictures;
    std::vector<std::vector<int>> declPictures;
    std::vector<uint8_t> curtain;                  // "curtain.png", the title card (encoded)
    std::string musicPath;                         // host path of song.adp or song.wav
    bool musicAdpcm = false;
    std::vector<std::string> warnings;  // of Song.txt and Anime.txt (see TAnimeScript)
};

// Data-set name for an event number: 0 and 1 "song", 2..5 "event".."event4";
// "" for any other number.
std::string SongDataSetName(int eventNumber);

// Validity check of the song below root (a host folder; "" for the current
// directory): song.pak or folder song, or with event data event.pak or folder
// event, holding a valid SONG.ID.
bool SongIsValid(const std::string& root, std::string_view songId, bool acceptEvent);

// Opens the song's data set "song" below root in fm: song.pak when that pack
// loads, else the folder song. False when neither is there.
bool OpenSongDataSet(TFileMan& fm, const std::string& root, std::string_view songId);

// Loads everything but the pictures' and sounds' decoding (the pictures'
// bytes are kept for the stage, which decodes them). false with a
// message for authors (naming the file and the line where one is at fault).
// The warnings of the song's text files are also written to the error log.
bool LoadSong(const std::string& root, std::string_view songId, const TSongLoadConfig& config, TSongData& song,
              std::string& error);
