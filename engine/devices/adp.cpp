/*
 * Reads and writes the ".adp" header, decodes its nibble bytes into 16-bit PCM, and encodes PCM
 * into a whole file. The encoder steps the same TAdpChannel::Decode the decoder uses, so its
 * channel state follows what a decoder rebuilds from the nibbles.
 */
#include "engine/devices/adp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

const int16_t kAdpStepTable[kAdpStepCount] = {
    16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,  45,   50,   55,   60,   66,   73,
    80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209, 230,  253,  279,  307,  337,  371,
    408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};
// Indexed by a nibble's low three bits: magnitudes 0 to 3 lower the step index by one, and 4 to 7
// raise it by 2, 4, 6 or 8.
const int8_t kAdpIndexChange[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

namespace {
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
}  // namespace

// The fields are read little-endian at offsets 4, 8 and 12; their values are not checked.
bool NxParseAdpHeader(const uint8_t* bytes, size_t size, TAdpHeader& header) {
    if (size < kAdpHeaderSize || std::memcmp(bytes, "ADP1", 4) != 0) return false;
    header.Samples = Get32(bytes + 4);
    header.Rate = Get32(bytes + 8);
    header.Channels = Get32(bytes + 12);
    return true;
}

void NxWriteAdpHeader(const TAdpHeader& header, uint8_t out[kAdpHeaderSize]) {
    std::memcpy(out, "ADP1", 4);
    Put32(out + 4, header.Samples);
    Put32(out + 8, header.Rate);
    Put32(out + 12, header.Channels);
}

// out must hold 2 * n samples. Mono runs both nibbles through Ch[0], low first, so the state
// carries from sample to sample.
void TNxAdpDecoder::Decode(const uint8_t* in, size_t n, bool stereo, int16_t* out) {
    if (stereo) {
        for (size_t i = 0; i < n; ++i) {
            out[2 * i] = Ch[0].Decode(in[i] & 0x0F);
            out[2 * i + 1] = Ch[1].Decode(in[i] >> 4);
        }
    } else {
        for (size_t i = 0; i < n; ++i) {
            out[2 * i] = Ch[0].Decode(in[i] & 0x0F);
            out[2 * i + 1] = Ch[0].Decode(in[i] >> 4);
        }
    }
}

namespace {
// The nibble whose decoded sample comes nearest target; the channel state
// advances with it.
unsigned EncodeOne(TAdpChannel& ch, int target) {
    unsigned best = 0;
    int bestErr = 1 << 30;
    // Each candidate runs on a copy, so only the chosen nibble advances the real state; on equal
    // error the lower nibble wins.
    for (unsigned n = 0; n < 16; ++n) {
        TAdpChannel trial = ch;
        const int err = std::abs(trial.Decode(n) - target);
        if (err < bestErr) {
            bestErr = err;
            best = n;
        }
    }
    ch.Decode(best);
    return best;
}
}  // namespace

std::vector<uint8_t> NxEncodeAdp(const int16_t* samples, size_t frames, int channels, uint32_t rate) {
    if ((channels != 1 && channels != 2) || rate == 0 || frames == 0 || frames > 0xFFFFFFFEu) return {};
    // For example, 5 mono frames give 6 samples in 3 bytes, while 5 stereo frames give 5 bytes.
    const size_t count = channels == 1 ? frames + (frames & 1) : frames;
    const size_t dataBytes = channels == 1 ? count / 2 : count;
    std::vector<uint8_t> out(kAdpHeaderSize + dataBytes);
    NxWriteAdpHeader(TAdpHeader{uint32_t(count), rate, uint32_t(channels)}, out.data());
    TAdpChannel ch[2];
    uint8_t* data = out.data() + kAdpHeaderSize;
    if (channels == 2) {
        for (size_t i = 0; i < frames; ++i) {
            const unsigned lo = EncodeOne(ch[0], samples[2 * i]);
            const unsigned hi = EncodeOne(ch[1], samples[2 * i + 1]);
            data[i] = uint8_t(lo | hi << 4);
        }
    } else {
        for (size_t i = 0; i < dataBytes; ++i) {
            // b stops at the last frame: with 5 mono frames, byte 2 encodes sample 4 twice.
            const size_t a = 2 * i, b = std::min(2 * i + 1, frames - 1);
            const unsigned lo = EncodeOne(ch[0], samples[a]);
            const unsigned hi = EncodeOne(ch[0], samples[b]);
            data[i] = uint8_t(lo | hi << 4);
        }
    }
    return out;
}
