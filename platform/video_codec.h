// The platform's movie decoding, behind a small interface: a container
// (MPEG system streams, and whatever else libavformat opens) read from one
// of our streams, its first picture stream decoded frame by frame and
// scaled to the size and pixel layout a caller asks for, and its first
// sound stream decoded whole into 44100 Hz 16-bit stereo PCM when the movie
// is opened.
//
// libavformat, libavcodec, libavutil, libswscale and libswresample are not
// linked: they are opened by name at the first movie, so a game that never
// plays one never loads them. Without them every open fails with "the movie
// decoding libraries cannot be loaded".
//
// Nothing here throws; failures are a null movie or a false result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TStream;

// Limits on what a movie may ask for: larger pictures are refused, longer
// sound is cut there (the picture then goes on silently).
constexpr int kNxMovieMaxSide = 4096;
constexpr int64_t kNxMovieMaxSoundMs = 5 * 60 * 1000;
// The sound's layout: 44100 Hz, 16-bit, stereo, interleaved.
constexpr uint32_t kNxMovieSoundRate = 44100;

// Pixel layouts a frame can be copied into: blue, green, red (and an unused
// fourth byte), as the game's 24- and 32-bit pictures keep them.
enum class TNxMoviePixels { Bgr24, Bgrx32 };

struct TNxMovieInfo {
    int width = 0;  // the picture as stored
    int height = 0;
    double frameRate = 0;    // frames per second as the stream declares it (0 unknown)
    int64_t durationMs = 0;  // as the container declares it (0 unknown)
};

class TNxMovie {
public:
    virtual ~TNxMovie() = default;
    const TNxMovieInfo& Info() const { return FInfo; }
    // The whole sound from the movie's time 0 (silence before the sound's
    // first sample), interleaved stereo samples; empty when the movie has
    // none or it cannot be decoded.
    const std::vector<int16_t>& Sound() const { return FSound; }
    // Frees the sound once the caller has taken its copy.
    void DropSound() { std::vector<int16_t>().swap(FSound); }

    // Makes the picture of time ms (the last one that starts at or before
    // it) current, decoding one picture ahead; the pictures passed over on
    // the way are decoded but never scaled. True when the current picture
    // changed. Time only moves forward: an earlier ms changes nothing.
    virtual bool ShowTime(int64_t ms) = 0;
    // The start of the current picture (-1 before the first).
    virtual int64_t CurrentMs() const = 0;
    // No picture follows the current one (the stream ended, or the rest
    // cannot be decoded).
    virtual bool AtEnd() const = 0;
    // Scales the current picture into w x h pixels at bits (rows pitch
    // bytes apart, pitch may be negative); false when there is none.
    virtual bool CopyFrame(uint8_t* bits, int pitch, int w, int h, TNxMoviePixels layout) = 0;

protected:
    TNxMovieInfo FInfo;
    std::vector<int16_t> FSound;
};

// Opens a movie read from source (which must outlive the movie; it is read
// from its start, twice: once for the sound, then for the pictures). Null,
// with the cause in error, when the libraries cannot be loaded, the data is
// not a container the libraries know, it has no picture stream, or its
// pictures are larger than kNxMovieMaxSide.
std::unique_ptr<TNxMovie> NxOpenMovie(TStream& source, std::string& error);
