// Compression ratio and speed of the pack codecs and the range coder against
// zlib (levels 6 and 9) and bzip2 (level 9), on one corpus generated here:
// text, a 640x480 24-bit bitmap, a WAVE file and some binary records. Each
// file is coded on its own, as a pack member is.
//
// After the benchmarks a table lists ratio and MB/s per codec, and the speed
// ratios that matter: Zarnith against bzip2 (encode and decode) and Oskava
// decode against zlib inflate.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <time.h>
#include <vector>

#include "engine/archive/oskava.h"
#include "engine/archive/range_coder.h"
#include "engine/archive/zarnith.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian, as the BMP and WAVE headers below need: low byte first, so 0x1234 appends 0x34
// then 0x12.
void Put16(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v)
{
    // Low half first, so Put32(b, 54) appends 36 00 00 00.
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// Script-like text: lines of words with a skewed frequency, some Shift-JIS.
Bytes MakeText(size_t n)
{
    static const char* words[] = {
        "the", "lantern", "amber", "song", "night", "river", "and", "of", "light", "a",
        "quiet", "stage", "plays", "score", "she", "he", "was", "to", "in", "that",
        "with", "for", "on", "voice", "rain", "window", "morning", "street", "piano", "hand",
        "\x82\xa0", "\x82\xa2", "\x82\xa4", "\x82\xa6", "\x82\xa8", "\x82\xa9", "\x82\xad", "\x82\xcc",
    };
    // Count of table entries (38), used to fold the geometric draws back into range.
    constexpr int kWords = sizeof words / sizeof words[0];
    std::mt19937 rng(1);
    // With p = 0.12 most draws are small, so the first words of the table are the most frequent;
    // draws of 38 or more wrap round through the modulo.
    std::geometric_distribution<int> pick(0.12);
    Bytes b;
    int col = 0;
    // A line breaks after 60 columns, or at random about once in 23 words, with CRLF; otherwise
    // about one separator in nine is a comma.
    while (b.size() < n) {
        const char* w = words[pick(rng) % kWords];
        b.insert(b.end(), w, w + std::strlen(w));
        col += static_cast<int>(std::strlen(w)) + 1;
        if (col > 60 || rng() % 23 == 0) {
            b.push_back('\r');
            b.push_back('\n');
            col = 0;
        } else {
            b.push_back(rng() % 9 == 0 ? ',' : ' ');
        }
    }
    // The last word may overshoot n; trimming makes the size exact, and may cut a word, including
    // a two-byte one, in half.
    b.resize(n);
    return b;
}

// A 640x480 24-bit bottom-up bitmap: sky gradient, flat shapes, light grain.
Bytes MakeBitmap()
{
    // A row is 1920 bytes, already a multiple of four, so the rows need no padding.
    const int w = 640, h = 480, row = w * 3;
    Bytes b;
    b.push_back('B');
    b.push_back('M');
    // File size: the 54-byte header (14 file bytes plus 40 info bytes) plus 1920 x 480 = 921600
    // pixel bytes, 921654 in all.
    Put32(b, 54 + row * h);
    Put32(b, 0);
    // Pixels start right after the header; the next field is the info header's own size, 40.
    Put32(b, 54);
    Put32(b, 40);
    Put32(b, w);
    // A positive height marks the rows as stored bottom-up.
    Put32(b, h);
    Put16(b, 1);
    Put16(b, 24);
    // No compression, then the pixel data size and 2835 pixels per metre, about 72 dpi, in both
    // directions.
    Put32(b, 0);
    Put32(b, row * h);
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, 0);
    Put32(b, 0);
    std::mt19937 rng(2);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Gradient per row: at y = 240, r = 40 + 75 = 115, g = 60 + 60 = 120 and blue = 200 -
            // 40 = 160.
            int r = 40 + y * 150 / h, g = 60 + y * 120 / h, bl = 200 - y * 80 / h;
            int dx = x - 420, dy = y - 300;
            if (dx * dx + dy * dy < 90 * 90) r = 250, g = 220, bl = 120;  // lantern
            if (y < 120 && x > 60 && x < 300) r = 30, g = 30, bl = 45;     // building
            if ((x / 40 + y / 40) % 7 == 0) g += 20;                        // pattern
            // The same grain in -2..2 goes on all three channels; the clamp keeps each sum within
            // a byte.
            int grain = static_cast<int>(rng() % 5) - 2;
            // Pixels are stored blue, green, red, the BMP order.
            b.push_back(static_cast<uint8_t>(std::clamp(bl + grain, 0, 255)));
            b.push_back(static_cast<uint8_t>(std::clamp(g + grain, 0, 255)));
            b.push_back(static_cast<uint8_t>(std::clamp(r + grain, 0, 255)));
        }
    }
    return b;
}

// 16-bit stereo 22050 Hz WAVE: a few notes with decay and a little noise.
Bytes MakeWave(int seconds)
{
    // Four bytes per frame (two 16-bit channels), so 12 seconds give 264600 frames and 1058400
    // data bytes.
    const int rate = 22050, frames = rate * seconds;
    Bytes b;
    for (char c : std::string("RIFF")) b.push_back(c);
    // The RIFF size counts everything after its own 8 bytes: 36 header bytes plus the data.
    Put32(b, 36 + frames * 4);
    for (char c : std::string("WAVEfmt ")) b.push_back(c);
    Put32(b, 16);
    // Format tag 1 (PCM), 2 channels, the rate, 88200 bytes per second, block align 4, 16 bits per
    // sample.
    Put16(b, 1);
    Put16(b, 2);
    Put32(b, rate);
    Put32(b, rate * 4);
    Put16(b, 4);
    Put16(b, 16);
    for (char c : std::string("data")) b.push_back(c);
    Put32(b, frames * 4);
    std::mt19937 rng(3);
    const double notes[] = {261.6, 329.6, 392.0, 523.3, 440.0, 349.2};
    for (int i = 0; i < frames; ++i) {
        // Each note lasts half a second (11025 frames) and the six notes repeat; t restarts with
        // every note, so each decays from full strength.
        int n = (i / (rate / 2)) % 6;
        double t = (i % (rate / 2)) / double(rate);
        double env = std::exp(-3.0 * t);
        double v = env * (0.5 * std::sin(2 * M_PI * notes[n] * i / rate) +
                          0.2 * std::sin(4 * M_PI * notes[n] * i / rate));
        // Noise in -32..31 is added; casting to uint16_t keeps the two's-complement bits of
        // negative samples.
        int l = static_cast<int>(v * 12000) + static_cast<int>(rng() % 64) - 32;
        int r = static_cast<int>(v * 10000) + static_cast<int>(rng() % 64) - 32;
        Put16(b, static_cast<uint16_t>(l));
        Put16(b, static_cast<uint16_t>(r));
    }
    return b;
}

// Binary records: a table of small structs with counters, flags and names.
Bytes MakeBinary(size_t n)
{
    std::mt19937 rng(4);
    Bytes b;
    uint32_t id = 1000;
    while (b.size() < n) {
        // Each record is 4+4+2+2+12+8 = 32 bytes: id, a count, a flag, two zero bytes, a
        // zero-filled name, then eight bytes of which about two-thirds are zero.
        Put32(b, id++);
        Put32(b, rng() % 300);
        Put16(b, static_cast<uint16_t>(rng() % 4));
        Put16(b, 0);
        char name[12] = {};
        std::snprintf(name, sizeof name, "Ev%05u", static_cast<unsigned>(rng() % 2000));
        b.insert(b.end(), name, name + 12);
        for (int k = 0; k < 8; ++k) b.push_back(static_cast<uint8_t>(rng() % 3 ? 0 : rng()));
    }
    // 400 KB is a multiple of 32, so this trim cuts nothing.
    b.resize(n);
    return b;
}

struct Corpus {
    std::vector<Bytes> files;
    size_t total = 0;
    Corpus()
    {
        // Sizes: 1228800 bytes of text, 921654 of bitmap, 1058444 of WAVE (44-byte header) and
        // 409600 of records, 3618498 bytes in all.
        files.push_back(MakeText(1200 * 1024));
        files.push_back(MakeBitmap());
        files.push_back(MakeWave(12));
        files.push_back(MakeBinary(400 * 1024));
        for (auto& f : files) total += f.size();
    }
};

const Corpus& TheCorpus()
{
    // Built once on first use and shared by every benchmark and by the table.
    static Corpus c;
    return c;
}

// A codec as the benchmark drives it: compress one file, expand it again.
struct Codec {
    const char* name;
    bool (*encode)(const Bytes& src, Bytes& dst);
    // size is the original length; every decode below fails unless its output comes out at exactly
    // that length.
    bool (*decode)(const Bytes& src, Bytes& dst, size_t size);
};

// The pack coders pull input and push output through callbacks: the reader hands out the next n
// source bytes, the writer appends to dst.
template <class Enc>
bool StreamEncode(const Bytes& src, Bytes& dst)
{
    Enc enc;
    size_t pos = 0;
    dst.clear();
    return enc.Encode(
        static_cast<int>(src.size()), 0x7FFFFFFF,
        [&](uint8_t* b, int n) {
            std::memcpy(b, src.data() + pos, n);
            pos += n;
            return true;
        },
        [&](const uint8_t* b, int n) {
            dst.insert(dst.end(), b, b + n);
            return true;
        });
}

template <class Dec>
bool StreamDecode(const Bytes& src, Bytes& dst, size_t size)
{
    Dec dec;
    size_t pos = 0, out = 0;
    dst.resize(size);
    return dec.Decode(
               static_cast<int>(src.size()), static_cast<int>(size),
               [&](uint8_t* b, int n) {
                   // Reading past the packed data fails the decode instead of running off the end.
                   if (pos + n > src.size()) return false;
                   std::memcpy(b, src.data() + pos, n);
                   pos += n;
                   return true;
               },
               [&](const uint8_t* b, int n) {
                   std::memcpy(dst.data() + out, b, n);
                   out += n;
                   return true;
               }) &&
           out == size;
}

bool RangeEncode(const Bytes& src, Bytes& dst)
{
    TRangeEncode enc;
    if (!enc.Initialize()) return false;
    // The range coder writes into a fixed buffer of twice the input plus 64 bytes; dst is then cut
    // to OutSize.
    dst.resize(src.size() * 2 + 64);
    if (!enc.Encode(src.data(), dst.data(), static_cast<int>(dst.size()), static_cast<int>(src.size())))
        return false;
    dst.resize(enc.OutSize());
    return true;
}

bool RangeDecode(const Bytes& src, Bytes& dst, size_t size)
{
    TRangeDecode dec;
    if (!dec.Initialize()) return false;
    dst.resize(size);
    return dec.Decode(src.data(), dst.data(), static_cast<int>(size), static_cast<int>(src.size())) &&
           dec.OutSize() == static_cast<int>(size);
}

template <int Level>
bool ZlibEncode(const Bytes& src, Bytes& dst)
{
    // compressBound gives zlib's worst-case size, so compress2 has room for any input; n then
    // comes back as the real size.
    uLongf n = compressBound(src.size());
    dst.resize(n);
    if (compress2(dst.data(), &n, src.data(), src.size(), Level) != Z_OK) return false;
    dst.resize(n);
    return true;
}

bool ZlibDecode(const Bytes& src, Bytes& dst, size_t size)
{
    dst.resize(size);
    // n goes in as the capacity and comes back as the length produced.
    uLongf n = size;
    return uncompress(dst.data(), &n, src.data(), src.size()) == Z_OK && n == size;
}

bool Bzip2Encode(const Bytes& src, Bytes& dst)
{
    // Room for the input plus 1% plus 600 bytes, bzip2's stated worst case.
    unsigned n = static_cast<unsigned>(src.size() + src.size() / 100 + 600);
    dst.resize(n);
    if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(dst.data()), &n,
                                 const_cast<char*>(reinterpret_cast<const char*>(src.data())),
                                 static_cast<unsigned>(src.size()), 9, 0, 0) != BZ_OK)
        return false;
    dst.resize(n);
    return true;
}

bool Bzip2Decode(const Bytes& src, Bytes& dst, size_t size)
{
    dst.resize(size);
    unsigned n = static_cast<unsigned>(size);
    return BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(dst.data()), &n,
                                      const_cast<char*>(reinterpret_cast<const char*>(src.data())),
                                      static_cast<unsigned>(src.size()), 0, 0) == BZ_OK &&
           n == size;
}

// Every zarnith encoder variant is paired with the one decoder, so each variant's output must
// decode with TZarnithDecode.
const Codec kCodecs[] = {
    {"oskava", StreamEncode<TOskavaEncode>, StreamDecode<TOskavaDecode>},
    {"zarnith", StreamEncode<TZarnithEncode>, StreamDecode<TZarnithDecode>},
    {"zarnith-le", StreamEncode<TZarnithLEEncode>, StreamDecode<TZarnithDecode>},
    {"zarnith-mini", StreamEncode<TZarnithMiniEncode>, StreamDecode<TZarnithDecode>},
    {"range", RangeEncode, RangeDecode},
    {"zlib-6", ZlibEncode<6>, ZlibDecode},
    {"zlib-9", ZlibEncode<9>, ZlibDecode},
    {"bzip2-9", Bzip2Encode, Bzip2Decode},
};

struct Result {
    double ratio = 0;
    double encMBs = 0;
    double decMBs = 0;
};
// Filled by the benchmarks and read by PrintTable after all have run; a codec whose benchmark was
// filtered out or skipped keeps zeros.
std::map<std::string, Result> gResults;

// Rates use the thread's CPU time: the machine may be shared with other work.
double CpuNow()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

void BM_Encode(benchmark::State& state, const Codec* c)
{
    const Corpus& corpus = TheCorpus();
    std::vector<Bytes> packed(corpus.files.size());
    size_t packedTotal = 0;
    // Timed around the whole state loop, so secs covers all state.iterations() passes.
    double t0 = CpuNow();
    for (auto _ : state) {
        // Reset each pass; the total of the last pass gives the ratio.
        packedTotal = 0;
        for (size_t i = 0; i < corpus.files.size(); ++i) {
            if (!c->encode(corpus.files[i], packed[i])) {
                state.SkipWithError("encode failed");
                return;
            }
            packedTotal += packed[i].size();
        }
    }
    double secs = CpuNow() - t0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.total));
    Result& r = gResults[c->name];
    // Packed bytes over original bytes: 0.25 means a quarter of the size.
    r.ratio = double(packedTotal) / corpus.total;
    // For example, 10 iterations over the 3618498-byte corpus in 2 s of CPU give about 18.1 MB/s.
    r.encMBs = state.iterations() * corpus.total / secs / 1e6;
    state.counters["ratio"] = r.ratio;
}

void BM_Decode(benchmark::State& state, const Codec* c)
{
    const Corpus& corpus = TheCorpus();
    std::vector<Bytes> packed(corpus.files.size()), out(corpus.files.size());
    // Packing happens before the clock starts, so only decoding is measured.
    for (size_t i = 0; i < corpus.files.size(); ++i) {
        if (!c->encode(corpus.files[i], packed[i])) {
            state.SkipWithError("encode failed");
            return;
        }
    }
    double t0 = CpuNow();
    for (auto _ : state) {
        for (size_t i = 0; i < corpus.files.size(); ++i) {
            if (!c->decode(packed[i], out[i], corpus.files[i].size())) {
                state.SkipWithError("decode failed");
                return;
            }
        }
    }
    double secs = CpuNow() - t0;
    for (size_t i = 0; i < corpus.files.size(); ++i) {
        // The round trip is checked after timing, on the output of the last pass.
        if (out[i] != corpus.files[i]) {
            state.SkipWithError("round trip differs");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.total));
    // Only decMBs is written, so the ratio and encode speed from BM_Encode are kept.
    gResults[c->name].decMBs = state.iterations() * corpus.total / secs / 1e6;
}

void PrintTable()
{
    const Corpus& corpus = TheCorpus();
    std::printf("\nCorpus: %zu files, %.2f MB (text, 640x480x24 bitmap, WAVE, binary)\n",
                corpus.files.size(), corpus.total / 1e6);
    std::printf("%-14s %8s %12s %12s\n", "codec", "ratio", "enc MB/s", "dec MB/s");
    for (const Codec& c : kCodecs) {
        const Result& r = gResults[c.name];
        std::printf("%-14s %8.3f %12.1f %12.1f\n", c.name, r.ratio, r.encMBs, r.decMBs);
    }
    // A zero denominator, from a run that was skipped or not selected, prints 0 instead of
    // dividing by zero.
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    const Result& bz = gResults["bzip2-9"];
    const Result& zl = gResults["zlib-6"];
    // A ratio above 1 means the first codec is the faster.
    std::printf("\nSpeed ratios (target >= 1.0 for Zarnith vs bzip2, >= 2.0 for Oskava decode vs zlib):\n");
    for (const char* z : {"zarnith", "zarnith-le", "zarnith-mini"}) {
        const Result& r = gResults[z];
        std::printf("  %-13s encode / bzip2-9 encode = %5.2f   decode / bzip2 decode = %5.2f\n", z,
                    ratio(r.encMBs, bz.encMBs), ratio(r.decMBs, bz.decMBs));
    }
    std::printf("  %-13s decode / zlib inflate   = %5.2f\n", "oskava",
                ratio(gResults["oskava"].decMBs, zl.decMBs));
}

}  // namespace

int main(int argc, char** argv)
{
    for (const Codec& c : kCodecs) {
        // Encode and decode of each codec are separate benchmarks of at least 0.5 s each; &c
        // points into the namespace-scope table, so it lives as long as the program.
        benchmark::RegisterBenchmark((std::string("Encode/") + c.name).c_str(), BM_Encode, &c)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
        benchmark::RegisterBenchmark((std::string("Decode/") + c.name).c_str(), BM_Decode, &c)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The table is built from gResults after Shutdown, so it shows only what the selected
    // benchmarks recorded.
    PrintTable();
    return 0;
}
