// The ".adp" sound format: a 16-byte header ("ADP1", samples per channel,
// rate, channels) followed by 4-bit ADPCM data of the OKI kind. Mono bytes
// hold two consecutive samples, low nibble first; stereo bytes hold one
// frame, low nibble left, high nibble right. Output is 16-bit signed PCM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t kAdpHeaderSize = 16;
constexpr int kAdpStepCount = 49;
extern const int16_t kAdpStepTable[kAdpStepCount];
extern const int8_t kAdpIndexChange[8];

struct TAdpHeader {
    uint32_t Samples = 0;   // per channel
    uint32_t Rate = 0;
    uint32_t Channels = 0;  // as stored; anything but 1 decodes as two
};

// Parses the 16 header bytes; false unless they start with "ADP1".
bool NxParseAdpHeader(const uint8_t* bytes, size_t size, TAdpHeader& header);
void NxWriteAdpHeader(const TAdpHeader& header, uint8_t out[kAdpHeaderSize]);

// One channel's decoder state: the last sample and the step index (0..48).
struct TAdpChannel {
    int16_t Sample = 0;
    uint8_t Index = 0;

    // Decodes one nibble and returns the new sample.
    int16_t Decode(unsigned nibble) {
        const unsigned m = nibble & 7;
        const int d = kAdpStepTable[Index] * int(2 * m + 1) * 2;
        int s = (nibble & 8) ? Sample - d : Sample + d;
        s = s < -32768 ? -32768 : (s > 32767 ? 32767 : s);
        Sample = int16_t(s);
        int i = int(Index) + kAdpIndexChange[m];
        Index = uint8_t(i < 0 ? 0 : (i > 48 ? 48 : i));
        return Sample;
    }
};

// Decoder state of both channels.
struct TNxAdpDecoder {
    TAdpChannel Ch[2];

    void Reset() { Ch[0] = Ch[1] = TAdpChannel{}; }
    // Decodes n input bytes into 2 * n 16-bit samples (4 * n bytes): two
    // consecutive mono samples or one stereo frame per byte.
    void Decode(const uint8_t* in, size_t n, bool stereo, int16_t* out);
};

// Encodes interleaved 16-bit PCM (1 or 2 channels) into a whole ".adp" file.
// Each nibble is the one whose decoded sample lies nearest the input, given
// the decoder's state so far. Mono sounds of odd length get one more sample
// (a copy of the last), since a byte holds two. Empty when channels is not
// 1 or 2, rate is 0, or the sound is empty.
std::vector<uint8_t> NxEncodeAdp(const int16_t* samples, size_t frames, int channels, uint32_t rate);
