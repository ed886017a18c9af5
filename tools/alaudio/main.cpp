// alaudio: looks at, decodes and makes the game's sound files.
//
//   alaudio info FILE              format, channels, rate and length
//   alaudio decode FILE OUT.wav    what the game would play, as 16-bit PCM WAVE
//   alaudio encode-adp IN OUT.adp  a WAVE (or MP3) file as ".adp"
//
// Files are told apart by their first bytes ("RIFF", "ADP1", an MPEG frame
// header), not by their names, and decoded through the game's own decoder
// (TNxAcm), so "decode" gives exactly the samples the game would hand the
// sound device. Output files are written beside their final name and
// renamed into place.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/devices/acm.h"
#include "engine/devices/adp.h"
#include "engine/util/stream.h"
#include "platform/durable_file.h"

namespace {

// Each command reads the whole file into memory, recognises its kind from its first four bytes,
// and opens TNxAcm on it. DecodeAll then fills one buffer of the size the decoder reports. info
// prints the source's own description next to the decoder's output format and length. decode
// widens the output to 16 bits and puts a 44-byte WAVE header in front. encode-adp asks the
// decoder for 16-bit samples and hands them to NxEncodeAdp. main picks a command only by exact
// argument count; anything else prints the usage to standard error and exits 2.
const char* const kUsage =
    "usage: alaudio COMMAND ...\n"
    "  info FILE               format, channels, rate, bits and length of a sound file\n"
    "  decode FILE OUT.wav     decode as the game does; write 16-bit PCM WAVE\n"
    "  encode-adp IN OUT.adp   encode a sound file (WAVE of any kind the game reads, or MP3)\n"
    "                          as .adp ADPCM: same rate, mono or stereo, 16-bit source\n"
    "  --help                  this text\n"
    "Sound files: RIFF WAVE (PCM, MS-ADPCM, IMA-ADPCM, ...), MPEG audio, .adp.\n"
    "Exit status: 0 success, 1 the file cannot be read, decoded or written, 2 bad usage.\n";

enum TKind { skUnknown, skWave, skMp3, skAdp };

const char* KindName(TKind k) {
    switch (k) {
    case skWave: return "WAVE";
    case skMp3: return "MPEG audio";
    case skAdp: return "ADP";
    default: return "unknown";
    }
}

// Rewinds before reading, so it works on a stream already read from. A file shorter than four
// bytes is unknown. The MPEG test is the frame sync: 0xFF followed by a byte whose top three bits
// are set. It is checked after the two tags.
TKind Sniff(TStream& s) {
    uint8_t h[4] = {};
    s.Seek(0, soBeginning);
    if (s.Read(h, 4) != 4) return skUnknown;
    if (std::memcmp(h, "RIFF", 4) == 0) return skWave;
    if (std::memcmp(h, "ADP1", 4) == 0) return skAdp;
    if (h[0] == 0xFF && (h[1] & 0xE0) == 0xE0) return skMp3;
    return skUnknown;
}

// Names the WAVE format tag for info. A tag with no name prints as 0x and four upper-case hex
// digits.
std::string FormatName(uint16_t tag) {
    switch (tag) {
    case kWaveFormatPcm: return "PCM";
    case kWaveFormatMsAdpcm: return "MS-ADPCM";
    case 3: return "IEEE float";
    case 6: return "A-law";
    case 7: return "mu-law";
    case kWaveFormatImaAdpcm: return "IMA-ADPCM";
    case 0x31: return "GSM 6.10";
    case kWaveFormatMpeg: return "MPEG layer I/II";
    case kWaveFormatMpegLayer3: return "MPEG layer III";
    case 0xFFFE: return "extensible";
    default: {
        char b[16];
        std::snprintf(b, sizeof b, "0x%04X", tag);
        return b;
    }
    }
}

// The decoder is given the stream's raw pointer. Because acm is declared after stream, it is
// destroyed first.
struct TOpened {
    std::unique_ptr<TMemoryStream> stream;
    TKind kind = skUnknown;
    TNxAcm acm;
};

// Reads the file and opens the decoder on it the way the game does: no
// wanted format. cause receives the reason on failure.
bool OpenSound(const std::string& path, TOpened& o, std::string& cause, uint16_t wantChannels = 0,
               uint16_t wantBits = 0) {
    o.stream = std::make_unique<TMemoryStream>();
    // The comma expression stores the reason and then returns false.
    if (!o.stream->LoadFromFile(path)) return cause = "cannot read the file", false;
    o.kind = Sniff(*o.stream);
    bool ok = false;
    switch (o.kind) {
    case skWave: ok = o.acm.OpenWave(o.stream.get(), false, wantChannels, wantBits, 0); break;
    case skMp3: ok = o.acm.OpenMp3(o.stream.get(), false, wantChannels, wantBits, 0); break;
    case skAdp: ok = o.acm.OpenAdp(o.stream.get(), wantChannels, wantBits, 0); break;
    default: return cause = "not a sound file (no RIFF, ADP1 or MPEG header)", false;
    }
    // The reason names the kind, for example "damaged or unsupported WAVE file".
    if (!ok) cause = std::string("damaged or unsupported ") + KindName(o.kind) + " file";
    return ok;
}

// Decodes everything as the game makes a whole-sound buffer: GetSize bytes,
// converted in one go.
bool DecodeAll(TNxAcm& acm, std::vector<uint8_t>& out) {
    // The buffer starts at the decoder's reported size. The loop stops when the buffer is full,
    // the decoder is finished, or a call yields no bytes. The buffer is then cut to what was
    // produced. A sound that yields no bytes counts as a failure.
    out.assign(acm.GetSize(), 0);
    uint32_t done = 0;
    while (done < out.size() && !acm.IsFinish()) {
        if (!acm.Convert(out.data() + done, uint32_t(out.size()) - done)) return false;
        if (acm.GetLastSize() == 0) break;
        done += acm.GetLastSize();
    }
    out.resize(done);
    return done > 0;
}

// Builds the 44-byte little-endian PCM header. put writes the n low bytes of v, low byte first.
// For stereo at 44100 Hz the byte rate is 44100*2*2 = 176400 and the block align is 4. The RIFF
// size is 36 plus the data size.
std::vector<uint8_t> WaveFile(const std::vector<uint8_t>& pcm16, uint16_t channels, uint32_t rate) {
    std::vector<uint8_t> out(44);
    auto put = [&out](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) out[at + i] = uint8_t(v >> (8 * i));
    };
    std::memcpy(&out[0], "RIFF", 4);
    put(4, uint32_t(36 + pcm16.size()), 4);
    std::memcpy(&out[8], "WAVEfmt ", 8);
    put(16, 16, 4);
    put(20, 1, 2);
    put(22, channels, 2);
    put(24, rate, 4);
    put(28, rate * channels * 2, 4);
    put(32, channels * 2u, 2);
    put(34, 16, 2);
    std::memcpy(&out[36], "data", 4);
    put(40, uint32_t(pcm16.size()), 4);
    out.insert(out.end(), pcm16.begin(), pcm16.end());
    return out;
}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (DurableReplaceFile(path, bytes.data(), bytes.size()))
        return true;
    std::fprintf(stderr, "alaudio: cannot write %s\n", path.c_str());
    return false;
}

int Fail(const std::string& path, const std::string& cause) {
    std::fprintf(stderr, "alaudio: %s: %s\n", path.c_str(), cause.c_str());
    return 1;
}

// Rate and channels come from the WAVE header when there is one, and fall back to the decoder's
// output format otherwise. For ADP only the 4-bit depth is known beforehand. The sound is decoded
// in full to count frames as bytes divided by block align. For example, 88200 bytes at block align
// 4 and 22050 Hz give 22050 frames and "length: 1.000 s". A zero block align or rate prints 0.
int Info(const std::string& path) {
    TOpened o;
    std::string cause;
    if (!OpenSound(path, o, cause)) return Fail(path, cause);
    // The source's own description.
    std::string format = KindName(o.kind);
    uint32_t srcRate = 0;
    uint16_t srcChannels = 0, srcBits = 0;
    if (o.kind == skWave) {
        uint8_t fmt[kWaveFormatArea];
        uint32_t size = 0, offset = 0;
        WaveHeaderAnalysis(*o.stream, fmt, sizeof fmt, size, offset);
        const TWaveFormatEx f = NxReadWaveFormat(fmt, sizeof fmt);
        format += " " + FormatName(f.wFormatTag);
        srcRate = f.nSamplesPerSec;
        srcChannels = f.nChannels;
        srcBits = f.wBitsPerSample;
    } else if (o.kind == skAdp) {
        format += " 4-bit ADPCM";
        srcBits = 4;
    }
    TWaveFormatEx out;
    o.acm.GetFormat(out);
    if (!srcRate) srcRate = out.nSamplesPerSec;
    if (!srcChannels) srcChannels = out.nChannels;
    std::vector<uint8_t> pcm;
    if (!DecodeAll(o.acm, pcm)) return Fail(path, "the sound data cannot be decoded");
    const uint64_t frames = out.nBlockAlign ? pcm.size() / out.nBlockAlign : 0;
    std::printf("format: %s\n", format.c_str());
    std::printf("channels: %u\n", srcChannels);
    std::printf("rate: %u\n", srcRate);
    if (srcBits) std::printf("bits: %u\n", srcBits);
    std::printf("output: PCM %u-bit, %u channel%s, %u Hz%s\n", out.wBitsPerSample, out.nChannels,
                out.nChannels == 1 ? "" : "s", out.nSamplesPerSec,
                o.acm.Mode() == TNxAcm::amPassThrough ? " (passed through)" : "");
    std::printf("frames: %llu\n", static_cast<unsigned long long>(frames));
    std::printf("length: %.3f s\n", out.nSamplesPerSec ? double(frames) / out.nSamplesPerSec : 0.0);
    return 0;
}

// 8-bit output (only from 8-bit PCM passed through) widened to 16 bits.
std::vector<uint8_t> To16(const std::vector<uint8_t>& pcm, uint16_t bits) {
    if (bits == 16) return pcm;
    std::vector<uint8_t> out(pcm.size() * 2);
    for (size_t i = 0; i < pcm.size(); ++i) {
        const int16_t v = int16_t((int(pcm[i]) - 128) * 256);
        out[2 * i] = uint8_t(v);
        out[2 * i + 1] = uint8_t(uint16_t(v) >> 8);
    }
    return out;
}

int Decode(const std::string& path, const std::string& outPath) {
    TOpened o;
    std::string cause;
    if (!OpenSound(path, o, cause)) return Fail(path, cause);
    TWaveFormatEx f;
    std::vector<uint8_t> pcm;
    if (!o.acm.GetFormat(f) || !DecodeAll(o.acm, pcm)) return Fail(path, "the sound data cannot be decoded");
    // Only 8- and 16-bit output is accepted; To16 handles both.
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16)
        return Fail(path, "the game cannot play " + std::to_string(f.wBitsPerSample) + "-bit samples");
    return Write(outPath, WaveFile(To16(pcm, f.wBitsPerSample), f.nChannels, f.nSamplesPerSec)) ? 0 : 1;
}

int EncodeAdp(const std::string& path, const std::string& outPath) {
    TOpened o;
    std::string cause;
    // Ask for 16-bit samples; more than two channels are mixed down to two.
    if (!OpenSound(path, o, cause, 0, 16) && !OpenSound(path, o, cause, 2, 16)) return Fail(path, cause);
    TWaveFormatEx f;
    std::vector<uint8_t> pcm;
    if (!o.acm.GetFormat(f) || !DecodeAll(o.acm, pcm)) return Fail(path, "the sound data cannot be decoded");
    if (f.wBitsPerSample != 16 || (f.nChannels != 1 && f.nChannels != 2))
        return Fail(path, "no 16-bit mono or stereo samples");
    // The decoded bytes are taken as native-order 16-bit samples, and an odd last byte is dropped.
    // The frame count passed on is samples divided by channels.
    std::vector<int16_t> samples(pcm.size() / 2);
    std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
    const std::vector<uint8_t> adp = NxEncodeAdp(samples.data(), samples.size() / f.nChannels, f.nChannels,
                                                 f.nSamplesPerSec);
    // An empty encoding counts as a failure, status 1.
    if (adp.empty()) return Fail(path, "nothing to encode");
    return Write(outPath, adp) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // -h is accepted as well as --help, and only as the sole argument.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args.size() == 2 && args[0] == "info") return Info(args[1]);
    if (args.size() == 3 && args[0] == "decode") return Decode(args[1], args[2]);
    if (args.size() == 3 && args[0] == "encode-adp") return EncodeAdp(args[1], args[2]);
    std::fputs(kUsage, stderr);
    return 2;
}
