// The platform's audio codecs, behind a small interface: decoding of
// compressed WAVE data (MS-ADPCM, IMA-ADPCM, A-law, mu-law, GSM, float and
// integer PCM of other widths) through libavcodec, MPEG audio through
// libmpg123, and conversion of channels, rate and sample width through
// libswresample. Encoders for the authoring tools and tests write whole
// files through libsndfile.
//
// Nothing here throws; failures are a null decoder or a false result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A PCM layout: interleaved, 8-bit unsigned or 16-bit signed little-endian.
struct TNxPcmFormat {
    uint16_t Channels = 0;
    uint32_t Rate = 0;
    uint16_t Bits = 0;
    uint32_t BlockAlign() const { return uint32_t(Channels) * (Bits / 8); }
};

// A compressed source, as its WAVE format record describes it.
struct TNxCodecSource {
    uint16_t Tag = 0;  // WAVE format tag (0xFFFE: the sub-format's tag is used)
    uint16_t Channels = 0;
    uint32_t Rate = 0;
    uint32_t AvgBytesPerSec = 0;
    uint16_t BlockAlign = 0;
    uint16_t Bits = 0;
    std::vector<uint8_t> Extra;  // the codec bytes after the 18-byte record
};

// Limits on sources: anything outside is refused before a decoder is made.
constexpr uint16_t kNxCodecMaxChannels = 8;
constexpr uint32_t kNxCodecMaxRate = 192000;

class TNxAudioCodec {
public:
    virtual ~TNxAudioCodec() = default;
    // Decodes n bytes of source data and appends the PCM to out. Sources with
    // blocks are given whole blocks, except with final set, which also
    // flushes whatever the decoder and the converter still hold. False when
    // the data cannot be decoded.
    virtual bool Decode(const uint8_t* in, size_t n, bool final, std::vector<uint8_t>& out) = 0;
    // Forgets every byte given so far, as if the decoder were new.
    virtual bool Reset() = 0;
    // Output bytes expected from `inputBytes` of source data (not less than
    // the decoder produces for well-formed data of a constant bit rate).
    virtual uint64_t EstimateOutput(uint64_t inputBytes) const = 0;
    const TNxPcmFormat& Output() const { return output_; }

protected:
    TNxPcmFormat output_;
};

// The PCM layout the platform suggests for a source: its channels and rate
// at 16 bits (8-bit PCM sources stay 8-bit), each replaced by the wanted
// value where one is given (0 means any). False for a source no decoder
// here takes, or for wanted values outside 1..2 channels, 8 or 16 bits and
// 1..kNxCodecMaxRate Hz.
bool NxSuggestPcm(const TNxCodecSource& source, const TNxPcmFormat& wanted, TNxPcmFormat& output);

// A decoder from source to output (output as given by NxSuggestPcm); null,
// with the cause in error, when the source cannot be decoded.
std::unique_ptr<TNxAudioCodec> NxOpenAudioCodec(const TNxCodecSource& source, const TNxPcmFormat& output,
                                                std::string& error);

// ---- encoders (tools and tests) ----

enum TNxSoundFileKind {
    sfkWavePcm16,    // RIFF WAVE, 16-bit PCM
    sfkWaveMsAdpcm,  // RIFF WAVE, MS-ADPCM (tag 2)
    sfkWaveImaAdpcm, // RIFF WAVE, IMA-ADPCM (tag 0x11)
    sfkMp3,          // MPEG-1/2 layer III, constant bit rate
};

// Encodes interleaved 16-bit PCM into a whole file of the given kind. For
// sfkMp3, quality 0..1 picks the bit rate (higher is better). Empty on
// failure.
std::vector<uint8_t> NxEncodeSoundFile(const int16_t* samples, size_t frames, uint16_t channels, uint32_t rate,
                                       TNxSoundFileKind kind, double quality = 0.5);
