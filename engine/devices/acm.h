// TNxAcm: the decoder front end of the sound device. It reads a sound file
// from a stream in pieces and hands out PCM on demand, in one of three modes:
//
//   0  pass-through: a PCM WAVE already in the wanted format is copied as is;
//   1  platform decoder: compressed WAVE (MS-ADPCM, IMA-ADPCM, ...) and MPEG
//      audio, decoded by the platform's codec layer (platform/audio_codec.h)
//      and converted to the wanted channels, rate and bits;
//   2  ADP: the game's own 4-bit ADPCM files, decoded here (adp.h).
//
// Wanted values (channels, bits, rate) of 0 mean "any". Every operation
// reports failure by its result and never throws; a failed opening leaves
// the decoder closed. A decoder is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/devices/adp.h"

class TStream;
class TNxAudioCodec;

// The 18-byte format record of a WAVE "fmt " chunk (fields as stored, all
// little-endian in the file). cbSize counts the codec-specific bytes that
// follow the record in the chunk.
struct TWaveFormatEx {
    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;
};

constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatMsAdpcm = 2;
constexpr uint16_t kWaveFormatImaAdpcm = 0x11;
constexpr uint16_t kWaveFormatMpeg = 0x50;        // MPEG layer I/II
constexpr uint16_t kWaveFormatMpegLayer3 = 0x55;  // MPEG layer III

// Size of the area a format is kept in (record plus codec bytes).
constexpr size_t kWaveFormatArea = 256;

// Reads the 18-byte record from the start of a format area of `size` bytes
// (14..kWaveFormatArea; missing fields read as 0).
TWaveFormatEx NxReadWaveFormat(const uint8_t* area, size_t size);
// Writes the record as its 18 stored bytes.
void NxWriteWaveFormat(const TWaveFormatEx& f, uint8_t out[18]);

// Analyses a RIFF WAVE header: the "fmt " chunk (14..capacity bytes) is read
// into format (its size into *formatSize when given), the "data" chunk's
// size and offset are returned. False when the header is malformed, or the
// "data" chunk comes before "fmt " or is empty. A "data" chunk that runs
// past the end of the stream gives the size the stream holds, in whole
// blocks of the format (false when not one is there). The stream position
// is left anywhere.
bool WaveHeaderAnalysis(TStream& stream, uint8_t* format, size_t capacity, uint32_t& dataSize,
                        uint32_t& dataOffset, size_t* formatSize = nullptr);

class TNxAcm {
public:
    enum TMode { amPassThrough = 0, amPlatform = 1, amAdp = 2 };

    TNxAcm();
    ~TNxAcm();
    TNxAcm(const TNxAcm&) = delete;
    TNxAcm& operator=(const TNxAcm&) = delete;

    // Opens a RIFF WAVE file (PCM or compressed) from the stream's start.
    bool OpenWave(TStream* stream, bool realtime, uint16_t channels, uint16_t bits, uint32_t rate);
    // Opens an MPEG audio file that starts with a frame header.
    bool OpenMp3(TStream* stream, bool realtime, uint16_t channels, uint16_t bits, uint32_t rate);
    // Opens a ".adp" file; the output is 16-bit PCM at the file's channels
    // and rate. Refused when other channels are wanted, or another rate
    // together with a depth other than 16 bits. A file shorter than its
    // header promises gives the samples it holds (GetSize counts only those).
    bool OpenAdp(TStream* stream, uint16_t channels, uint16_t bits, uint32_t rate);
    // Opens data of the given format on a stream already positioned at it.
    // format points to a format area of formatSize bytes (18 + cbSize at least
    // for compressed formats).
    bool OpenStream(const uint8_t* format, size_t formatSize, uint32_t dataSize, TStream* stream, bool realtime,
                    uint16_t channels, uint16_t bits, uint32_t rate);

    // Fills buffer with up to n bytes of output; GetLastSize tells how many.
    // False when not open or when reading or decoding fails; true at the end
    // with 0 bytes.
    bool Convert(void* buffer, uint32_t n);
    uint32_t GetLastSize() const { return FLastSize; }
    // Rewinds to the start of the data; the next Convert gives the first
    // samples again.
    bool ReStart();

    // The 18-byte output format (always PCM).
    bool GetFormat(TWaveFormatEx& format) const;
    // Expected total output bytes, and output bytes delivered so far.
    uint32_t GetSize() const { return FOutTotal; }
    uint32_t GetConvSize() const { return FOutDone; }
    bool IsOpen() const { return FOpen; }
    bool IsFinish() const { return FFinish; }
    TMode Mode() const { return FMode; }
    // Silence in the output format: 128 for 8-bit output, 0 otherwise.
    void FillMute(void* buffer, uint32_t n) const;
    void Close();

private:
    bool Open(const uint8_t* format, size_t formatSize, uint32_t dataSize, bool realtime, uint16_t channels,
              uint16_t bits, uint32_t rate);
    bool ReadInput();
    bool ConvertPassThrough(uint8_t* out, uint32_t n);
    bool ConvertDecoded(uint8_t* out, uint32_t n);
    bool DecodeInput();
    void Fail();

    bool FOpen = false;
    TMode FMode = amPassThrough;
    bool FFirst = true;
    bool FFinish = false;
    bool FFlushed = false;  // mode 1: the decoder was given the end of the data
    std::unique_ptr<TNxAudioCodec> FCodec;  // mode 1
    TNxAdpDecoder FAdp;                     // mode 2
    int FAdpChannels = 1;

    std::vector<uint8_t> FIn;   // input buffer; FInUsed bytes hold data, FInPos consumed
    size_t FInUsed = 0;
    size_t FInPos = 0;
    uint32_t FInBlock = 1;      // source block alignment
    uint64_t FInRead = 0;       // input bytes read from the stream
    uint64_t FInTotal = 0;      // input bytes of the whole data

    uint8_t FOutFormat[kWaveFormatArea] = {};
    std::vector<uint8_t> FOut;  // decoded, not yet handed out: [FOutPos, FOut.size())
    size_t FOutPos = 0;
    uint32_t FOutDone = 0;
    uint32_t FOutTotal = 0;

    TStream* FStream = nullptr;
    int64_t FDataStart = 0;
    uint32_t FLastSize = 0;
};
