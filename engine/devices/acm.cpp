#include "engine/devices/acm.h"

#include <algorithm>
#include <cstring>
#include <string>
#include "engine/util/guard.h"
#include "engine/util/log.h"
#include "engine/util/stream.h"
#include "platform/audio_codec.h"

namespace {

// Input is read four seconds at a time, but never more than this at once:
// the byte rate of a compressed format comes from the file.
constexpr size_t kMaxInputBuffer = size_t(1) << 20;
constexpr uint32_t kMaxOutputTotal = 0xFFFFFFFFu;

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Reads exactly n bytes; false on a short read or a stream error.
bool ReadExact(TStream& s, void* buffer, int64_t n) {
    return NxGuard([&] { return s.Read(buffer, n) == n; });
}

bool SeekTo(TStream& s, int64_t pos) {
    return NxGuard([&] { return s.Seek(pos, soBeginning) == pos; });
}

int64_t SizeOf(TStream& s) { return NxGuard([&] { return s.Size(); }, int64_t(-1)); }

TWaveFormatEx PcmFormat(uint16_t channels, uint32_t rate, uint16_t bits) {
    TWaveFormatEx f;
    f.wFormatTag = kWaveFormatPcm;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.nBlockAlign = uint16_t(channels * (bits / 8));
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    f.wBitsPerSample = bits;
    f.cbSize = 0;
    return f;
}

// MPEG audio frame header tables: [version][layer] bit rates in kbit/s for
// indices 1..14, and sample rates per version.
constexpr uint16_t kMpeg1Rates[3][14] = {
    {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // layer I
    {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // layer II
    {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // layer III
};
constexpr uint16_t kMpeg2Rates[3][14] = {
    {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},  // layer I
    {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},       // layers II and III
    {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
constexpr uint32_t kMpegSampleRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

}  // namespace

TWaveFormatEx NxReadWaveFormat(const uint8_t* area, size_t size) {
    uint8_t rec[18] = {};
    std::memcpy(rec, area, std::min<size_t>(size, 18));
    TWaveFormatEx f;
    f.wFormatTag = Get16(rec);
    f.nChannels = Get16(rec + 2);
    f.nSamplesPerSec = Get32(rec + 4);
    f.nAvgBytesPerSec = Get32(rec + 8);
    f.nBlockAlign = Get16(rec + 12);
    f.wBitsPerSample = Get16(rec + 14);
    f.cbSize = Get16(rec + 16);
    return f;
}

void NxWriteWaveFormat(const TWaveFormatEx& f, uint8_t out[18]) {
    Put16(out, f.wFormatTag);
    Put16(out + 2, f.nChannels);
    Put32(out + 4, f.nSamplesPerSec);
    Put32(out + 8, f.nAvgBytesPerSec);
    Put16(out + 12, f.nBlockAlign);
    Put16(out + 14, f.wBitsPerSample);
    Put16(out + 16, f.cbSize);
}

bool WaveHeaderAnalysis(TStream& stream, uint8_t* format, size_t capacity, uint32_t& dataSize, uint32_t& dataOffset,
                        size_t* formatSize) {
    const int64_t size = SizeOf(stream);
    if (size < 12 || !SeekTo(stream, 0)) return false;
    uint8_t head[12];
    if (!ReadExact(stream, head, 12)) return false;
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return false;
    const uint64_t end = uint64_t(Get32(head + 4)) + 8;

    bool haveFormat = false, haveData = false;
    uint32_t foundSize = 0;
    uint64_t foundOffset = 0;
    uint64_t offset = 12;
    while (!haveData && offset < end) {
        uint8_t chunk[8];
        if (int64_t(offset) + 8 > size || !SeekTo(stream, int64_t(offset)) || !ReadExact(stream, chunk, 8))
            return false;
        const uint32_t chunkSize = Get32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (chunkSize < 14 || chunkSize > capacity) return false;
            if (!ReadExact(stream, format, chunkSize)) return false;
            if (formatSize) *formatSize = chunkSize;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // The data chunk ends the walk; a format after it is not seen.
            if (!haveFormat) return false;
            foundOffset = offset + 8;
            foundSize = chunkSize;
            haveData = true;
        }
        offset += 8 + uint64_t(chunkSize) + (chunkSize & 1);
    }
    if (!haveFormat || !haveData || foundSize == 0 || foundOffset > 0xFFFFFFFFu) return false;
    // A data chunk that runs past the end of the file (a cut-off download,
    // a writer that never came back to fix the size) plays the samples that
    // are there: the size shrinks to what the file holds, in whole blocks.
    if (foundOffset + foundSize > uint64_t(size)) {
        const uint64_t held = uint64_t(size) - std::min<uint64_t>(foundOffset, uint64_t(size));
        const uint16_t block = NxReadWaveFormat(format, std::min<size_t>(capacity, 18)).nBlockAlign;
        foundSize = uint32_t(block > 1 ? held / block * block : held);
        if (foundSize == 0) return false;
    }
    dataSize = foundSize;
    dataOffset = uint32_t(foundOffset);
    return true;
}

TNxAcm::TNxAcm() = default;

TNxAcm::~TNxAcm() { Close(); }

void TNxAcm::Close() {
    FOpen = false;
    FCodec.reset();
    FIn.clear();
    FIn.shrink_to_fit();
    FOut.clear();
    FOut.shrink_to_fit();
    FInUsed = FInPos = 0;
    FInRead = FInTotal = 0;
    FInBlock = 1;
    FOutPos = 0;
    FOutDone = FOutTotal = 0;
    FFinish = false;
    FFirst = true;
    FFlushed = false;
    FLastSize = 0;
    FStream = nullptr;
    std::memset(FOutFormat, 0, sizeof FOutFormat);
}

void TNxAcm::Fail() { Close(); }

bool TNxAcm::OpenWave(TStream* stream, bool realtime, uint16_t channels, uint16_t bits, uint32_t rate) {
    Close();
    if (!stream) return false;
    uint8_t format[kWaveFormatArea] = {};
    size_t formatSize = 0;
    uint32_t dataSize = 0, dataOffset = 0;
    if (!WaveHeaderAnalysis(*stream, format, sizeof format, dataSize, dataOffset, &formatSize)) return false;
    if (!SeekTo(*stream, dataOffset)) return false;
    return OpenStream(format, formatSize, dataSize, stream, realtime, channels, bits, rate);
}

bool TNxAcm::OpenMp3(TStream* stream, bool realtime, uint16_t channels, uint16_t bits, uint32_t rate) {
    Close();
    if (!stream) return false;
    const int64_t size = SizeOf(*stream);
    uint8_t h[4];
    if (size <= 128 || !SeekTo(*stream, 0) || !ReadExact(*stream, h, 4)) return false;
    const int version = (h[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5, 1 reserved
    const int layer = (h[1] >> 1) & 3;    // 3 layer I, 2 layer II, 1 layer III
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    if (h[0] != 0xFF || layer == 0 || version == 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;
    const int layerRow = 3 - layer;  // 0 layer I .. 2 layer III
    const uint32_t kbps = (version == 3 ? kMpeg1Rates : kMpeg2Rates)[layerRow][bitrateIndex - 1];
    const uint32_t sampleRate = kMpegSampleRates[version == 3 ? 0 : version == 2 ? 1 : 2][rateIndex];
    const uint16_t mpegChannels = (h[3] >> 6) == 3 ? 1 : 2;

    // An MPEG layer III format record with its 12 codec bytes.
    uint8_t format[30] = {};
    TWaveFormatEx f;
    f.wFormatTag = kWaveFormatMpegLayer3;
    f.nChannels = mpegChannels;
    f.nSamplesPerSec = sampleRate;
    f.nAvgBytesPerSec = kbps * 1000 / 8;
    f.nBlockAlign = 1;
    f.wBitsPerSample = 0;
    f.cbSize = 12;
    NxWriteWaveFormat(f, format);
    Put16(format + 18, 1);                                   // id: MPEG
    Put32(format + 20, 2);                                   // flags: padding off
    Put16(format + 24, uint16_t(kbps * 144000 / sampleRate));       // block size
    Put16(format + 26, 1);                                   // frames per block
    Put16(format + 28, 1393);                                // codec delay

    // A trailing 128-byte tag is no audio.
    int64_t end = size;
    uint8_t tag[3];
    if (!SeekTo(*stream, size - 128) || !ReadExact(*stream, tag, 3)) return false;
    if (std::memcmp(tag, "TAG", 3) == 0) end -= 128;
    // The decoder gets the data from the first frame header on: it needs
    // the whole first frame (and the encoder's information frame, when the
    // file starts with one).
    if (end > int64_t(kMaxOutputTotal) || !SeekTo(*stream, 0)) return false;
    return OpenStream(format, sizeof format, uint32_t(end), stream, realtime, channels, bits, rate);
}

bool TNxAcm::OpenAdp(TStream* stream, uint16_t channels, uint16_t bits, uint32_t rate) {
    Close();
    if (!stream) return false;
    uint8_t head[kAdpHeaderSize];
    TAdpHeader h;
    if (!SeekTo(*stream, 0) || !ReadExact(*stream, head, sizeof head) || !NxParseAdpHeader(head, sizeof head, h))
        return false;
    const uint16_t outChannels = h.Channels == 1 ? 1 : 2;
    // The output is always 16-bit PCM at the file's channels and rate. A
    // caller wanting other channels is refused, and so is one wanting
    // another rate together with a depth other than 16 bits.
    if (channels && channels != outChannels) return false;
    if (rate && rate != h.Rate && bits && bits != 16) return false;
    if (h.Rate == 0 || h.Rate > kNxCodecMaxRate) return false;
    // A mono byte holds two samples: an odd count ends in the low nibble of
    // a last byte. A file shorter than its header promises plays the
    // samples it holds, so the totals count only those.
    const int64_t size = SizeOf(*stream);
    if (size < int64_t(kAdpHeaderSize)) return false;
    const uint64_t held = uint64_t(size) - kAdpHeaderSize;
    const uint64_t wanted = outChannels == 1 ? (uint64_t(h.Samples) + 1) / 2 : uint64_t(h.Samples);
    const uint64_t dataBytes = std::min(wanted, held);
    const uint64_t samples = outChannels == 1 ? std::min<uint64_t>(h.Samples, dataBytes * 2) : dataBytes;
    const uint64_t outBytes = uint64_t(outChannels) * samples * 2;
    if (dataBytes == 0 || outBytes > kMaxOutputTotal) return false;

    FStream = stream;
    FDataStart = int64_t(kAdpHeaderSize);
    FMode = amAdp;
    FAdpChannels = outChannels;
    uint8_t rec[18];
    NxWriteWaveFormat(PcmFormat(outChannels, h.Rate, 16), rec);
    std::memcpy(FOutFormat, rec, sizeof rec);
    FOutTotal = uint32_t(outBytes);
    FInTotal = dataBytes;
    FInBlock = 1;
    // Four seconds of ADPCM, or the whole data when shorter.
    FIn.resize(size_t(std::min<uint64_t>({uint64_t(2) * outChannels * h.Rate, dataBytes, kMaxInputBuffer})));
    FOpen = true;
    FFirst = true;
    if (!ReadInput()) {
        Fail();
        return false;
    }
    return true;
}

bool TNxAcm::OpenStream(const uint8_t* format, size_t formatSize, uint32_t dataSize, TStream* stream, bool realtime,
                        uint16_t channels, uint16_t bits, uint32_t rate) {
    Close();
    if (!stream || !format || formatSize < 14) return false;
    FStream = stream;
    if (!Open(format, formatSize, dataSize, realtime, channels, bits, rate)) {
        Fail();
        return false;
    }
    return true;
}

// The realtime flag asked the original platform for a low-latency
// conversion; the codecs here always decode as fast as they are asked.
bool TNxAcm::Open(const uint8_t* format, size_t formatSize, uint32_t dataSize, bool /*realtime*/, uint16_t channels,
                  uint16_t bits, uint32_t rate) {
    FDataStart = NxGuard([&] { return FStream->Position(); }, int64_t(-1));
    if (FDataStart < 0 || dataSize == 0) return false;
    const TWaveFormatEx src = NxReadWaveFormat(format, formatSize);
    if (src.nChannels == 0 || src.nChannels > kNxCodecMaxChannels || src.nSamplesPerSec == 0 ||
        src.nSamplesPerSec > kNxCodecMaxRate)
        return false;

    const bool passThrough = src.wFormatTag == kWaveFormatPcm && (channels == 0 || channels == src.nChannels) &&
                             (rate == 0 || rate == src.nSamplesPerSec) && (bits == 0 || bits == src.wBitsPerSample);
    if (passThrough) {
        if (src.wBitsPerSample == 0 || src.wBitsPerSample % 8 != 0 || src.wBitsPerSample > 32 ||
            src.nBlockAlign != src.nChannels * (src.wBitsPerSample / 8))
            return false;
        TWaveFormatEx out = src;
        out.cbSize = 0;
        uint8_t rec[18];
        NxWriteWaveFormat(out, rec);
        std::memcpy(FOutFormat, rec, sizeof rec);
        FMode = amPassThrough;
        FOutTotal = dataSize;
        FInTotal = dataSize;
        FOpen = true;
        FFirst = true;
        return true;
    }

    TNxCodecSource source;
    source.Tag = src.wFormatTag;
    source.Channels = src.nChannels;
    source.Rate = src.nSamplesPerSec;
    source.AvgBytesPerSec = src.nAvgBytesPerSec;
    source.BlockAlign = src.nBlockAlign;
    source.Bits = src.wBitsPerSample;
    if (formatSize > 18) {
        const size_t extra = std::min<size_t>(src.cbSize, formatSize - 18);
        source.Extra.assign(format + 18, format + 18 + extra);
    }
    TNxPcmFormat out;
    if (!NxSuggestPcm(source, TNxPcmFormat{channels, rate, bits}, out)) return false;
    std::string why;
    FCodec = NxOpenAudioCodec(source, out, why);
    if (!FCodec) {
        NxLog("sound: cannot decode format " + std::to_string(source.Tag) + ": " + why);
        return false;
    }
    const uint64_t total = FCodec->EstimateOutput(dataSize);
    if (total == 0 || total > kMaxOutputTotal) return false;

    uint8_t rec[18];
    NxWriteWaveFormat(PcmFormat(out.Channels, out.Rate, out.Bits), rec);
    std::memcpy(FOutFormat, rec, sizeof rec);
    FMode = amPlatform;
    FOutTotal = uint32_t(total);
    FInTotal = dataSize;
    FInBlock = std::max<uint32_t>(1, src.nBlockAlign);
    // Four seconds of input in whole blocks: at least one block, at most
    // the cap (and no more than the data).
    uint64_t want = std::min<uint64_t>(uint64_t(src.nAvgBytesPerSec) * 4, kMaxInputBuffer);
    want = std::min<uint64_t>(want, (uint64_t(dataSize) + FInBlock - 1) / FInBlock * FInBlock);
    want = want / FInBlock * FInBlock;
    FIn.resize(size_t(std::max<uint64_t>(want, FInBlock)));
    FOpen = true;
    FFirst = true;
    return ReadInput();
}

// Moves unconsumed input to the front and fills the rest of the buffer from
// the stream (never past the data). False on a short read.
bool TNxAcm::ReadInput() {
    if (FInPos > 0) {
        std::memmove(FIn.data(), FIn.data() + FInPos, FInUsed - FInPos);
        FInUsed -= FInPos;
        FInPos = 0;
    }
    const uint64_t room = FIn.size() - FInUsed;
    const uint64_t want = std::min<uint64_t>(room, FInTotal - FInRead);
    if (want == 0) return true;
    if (!ReadExact(*FStream, FIn.data() + FInUsed, int64_t(want))) return false;
    FInUsed += size_t(want);
    FInRead += want;
    return true;
}

bool TNxAcm::Convert(void* buffer, uint32_t n) {
    FLastSize = 0;
    if (!FOpen || (!buffer && n)) return false;
    const uint32_t room = FOutTotal - FOutDone;
    n = std::min(n, room);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const bool ok = FMode == amPassThrough ? ConvertPassThrough(out, n) : ConvertDecoded(out, n);
    FOutDone += FLastSize;
    FFirst = false;
    if (FOutDone >= FOutTotal) FFinish = true;
    // A sound that cannot be read further ends here rather than being
    // tried again on every refill.
    if (!ok) FFinish = true;
    return ok;
}

bool TNxAcm::ConvertPassThrough(uint8_t* out, uint32_t n) {
    if (n == 0) return true;
    const int64_t got = NxGuard([&] { return FStream->Read(out, n); }, int64_t(-1));
    if (got <= 0) return false;
    FLastSize = uint32_t(got);
    FInRead += uint64_t(got);
    return got == int64_t(n);
}

bool TNxAcm::DecodeInput() {
    const size_t avail = FInUsed - FInPos;
    const uint8_t* in = FIn.data() + FInPos;
    if (FMode == amAdp) {
        // Only the first decoding after opening or restarting starts from
        // silence; one Convert may decode several input buffers.
        if (FFirst) FAdp.Reset();
        FFirst = false;
        const size_t at = FOut.size();
        FOut.resize(at + avail * 4);
        FAdp.Decode(in, avail, FAdpChannels == 2, reinterpret_cast<int16_t*>(FOut.data() + at));
        FInPos += avail;
        return true;
    }
    const bool final = FInRead == FInTotal;
    const size_t take = final ? avail : avail / FInBlock * FInBlock;
    if (!FCodec->Decode(in, take, final, FOut)) return false;
    FInPos += take;
    if (final) FFlushed = true;
    return true;
}

bool TNxAcm::ConvertDecoded(uint8_t* out, uint32_t n) {
    uint32_t delivered = 0;
    bool ok = true;
    while (delivered < n) {
        if (FOutPos < FOut.size()) {
            const size_t take = std::min<size_t>(n - delivered, FOut.size() - FOutPos);
            std::memcpy(out + delivered, FOut.data() + FOutPos, take);
            FOutPos += take;
            delivered += uint32_t(take);
            continue;
        }
        FOut.clear();
        FOutPos = 0;
        if (!ReadInput()) {
            ok = false;
            break;
        }
        const bool inputLeft = FInPos < FInUsed;
        if (!inputLeft && (FMode == amAdp || FFlushed)) break;
        if (!DecodeInput()) {
            ok = false;
            break;
        }
    }
    FLastSize = delivered;
    if (ok && FInPos == FInUsed && FInRead == FInTotal && FOutPos == FOut.size() &&
        (FMode == amAdp || FFlushed))
        FFinish = true;
    return ok;
}

bool TNxAcm::ReStart() {
    if (!FOpen) return false;
    if (!SeekTo(*FStream, FDataStart)) return false;
    FInUsed = FInPos = 0;
    FInRead = 0;
    FOut.clear();
    FOutPos = 0;
    FOutDone = 0;
    FLastSize = 0;
    FFinish = false;
    FFirst = true;
    FFlushed = false;
    if (FMode == amPassThrough) return true;
    if (FMode == amAdp) FAdp.Reset();
    if (FCodec && !FCodec->Reset()) return false;
    return ReadInput();
}

bool TNxAcm::GetFormat(TWaveFormatEx& format) const {
    if (!FOpen) return false;
    format = NxReadWaveFormat(FOutFormat, 18);
    return true;
}

void TNxAcm::FillMute(void* buffer, uint32_t n) const {
    if (!buffer) return;
    const uint16_t bits = Get16(FOutFormat + 14);
    std::memset(buffer, bits == 8 ? 128 : 0, n);
}
