/*
 * Writes an output's recording as a 16-bit stereo PCM WAVE file with a 44-byte header, and picks
 * which output kind NewAudioOut returns. Open writes a header claiming zero frames, Write appends
 * raw frames and counts them, and Close seeks back to rewrite the header with the real count, so
 * the sizes are only right after Close. Once any write fails, failed_ stays set and each later
 * call reports it.
 */
#include "platform/audio_out.h"

#include "platform/null/null_audio_out.h"
#include "platform/sdl/sdl_audio_out.h"

#include <bit>
#include <cstring>

namespace {

void PutU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Bytes per frame: 2 channels of 2 bytes, so 4.
constexpr int kBlockAlign = kAudioOutChannels * 2;

void MakeHeader(uint8_t h[44], uint64_t frames) {
    // Sizes beyond 4 GiB cannot be expressed: the header then claims the most it can.
    const uint64_t data64 = frames * kBlockAlign;
    // The clamp keeps the RIFF size, data + 36, within 32 bits: 0xFFFFFFD3 + 36 = 0xFFFFFFF7.
    const uint32_t data = data64 > 0xFFFFFFD3u ? 0xFFFFFFD3u : uint32_t(data64);
    std::memcpy(h, "RIFF", 4);
    PutU32(h + 4, data + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutU32(h + 16, 16);
    PutU16(h + 20, 1);
    PutU16(h + 22, kAudioOutChannels);
    PutU32(h + 24, kAudioOutRate);
    // Byte rate: 44100 frames a second times 4 bytes is 176400.
    PutU32(h + 28, kAudioOutRate * kBlockAlign);
    PutU16(h + 32, kBlockAlign);
    PutU16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    PutU32(h + 40, data);
}

}  // namespace

TWaveFileWriter::~TWaveFileWriter() { Close(); }

bool TWaveFileWriter::Open(const std::string& path) {
    Close();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) return false;
    frames_ = 0;
    failed_ = false;
    uint8_t h[44];
    MakeHeader(h, 0);
    if (std::fwrite(h, 1, sizeof h, file_) != sizeof h) failed_ = true;
    return !failed_;
}

bool TWaveFileWriter::Write(const int16_t* frames, int count) {
    // With no frames to write, the result only tells whether a file is open.
    if (!file_ || count <= 0) return file_ != nullptr;
    // The file is little-endian; so is every machine this builds for.
    static_assert(std::endian::native == std::endian::little);
    const size_t n = size_t(count) * kAudioOutChannels;
    if (std::fwrite(frames, sizeof(int16_t), n, file_) != n) failed_ = true;
    frames_ += uint64_t(count);
    return !failed_;
}

bool TWaveFileWriter::Close() {
    // Already closed: the outcome of the last file is returned again.
    if (!file_) return !failed_;
    uint8_t h[44];
    MakeHeader(h, frames_);
    // The header at offset 0 is rewritten now that frames_ is known.
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, file_) != sizeof h) failed_ = true;
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    return !failed_;
}

std::unique_ptr<TAudioOut> NewAudioOut(bool null) { return null ? NewNullAudioOut() : NewSdlAudioOut(); }
