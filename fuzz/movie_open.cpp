// The movie opener on arbitrary files: whatever the container, opening may
// fail; an open movie gives a sound no longer than its limit, a picture of
// a size within the limit, and pictures that come to an end and only move
// forward in time, none standing longer than 5 s, each of which scales into
// a small screen.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/util/stream.h"
#include "platform/video_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemoryStream s(std::vector<uint8_t>(data, data + size));
    std::string error;
    std::unique_ptr<TNxMovie> movie = NxOpenMovie(s, error);
    if (!movie) {
        if (error.empty()) std::abort();
        return 0;
    }
    const TNxMovieInfo& info = movie->Info();
    if (info.width <= 0 || info.height <= 0 || info.width > kNxMovieMaxSide || info.height > kNxMovieMaxSide)
        std::abort();
    if (movie->Sound().size() > size_t(kNxMovieMaxSoundMs * kNxMovieSoundRate / 1000 * 2)) std::abort();
    std::vector<uint8_t> screen(64 * 48 * 4);
    // Asking for the time 5 s past the last request passes at least one
    // picture (no picture stands longer), so this ends.
    int64_t last = -1, asked = 0;
    for (int step = 0; !movie->AtEnd(); ++step) {
        if (step > 4 * int(size) + 64) std::abort();
        asked += 5001;
        movie->ShowTime(asked);
        const int64_t ms = movie->CurrentMs();
        if (ms < last) std::abort();
        last = ms;
        if (ms >= 0) movie->CopyFrame(screen.data(), 64 * 4, 64, 48, TNxMoviePixels::Bgrx32);
    }
    return 0;
}
