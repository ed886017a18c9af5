/*
 * Builds picture files as byte vectors for test fixtures, and checks screen captures against
 * golden PNG files. MakeBmp writes a Windows bitmap by hand, using the little-endian Put16 and
 * Put32 for the header fields and padding each row. MakePng drives libpng and gathers its output
 * in memory through a write callback. ReadCapture decodes a PNG through the engine's LoadPng and
 * reorders each pixel's blue-green-red bytes to red-green-blue. CompareGolden either writes the
 * golden picture, when AL_UPDATE_GOLDEN is set, or counts the compared pixels that differ from it.
 */
#include "tests/support/pictures.h"

#include <png.h>

#include <cstdlib>

#include "engine/raster/decoders.h"
#include "engine/util/stream.h"

namespace altest {

// Little-endian, low byte first, and only the low 16 bits of v: 0x1234 gives 34 12.
void Put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
// Four bytes, low first, through two Put16 calls: 0x00112233 gives 33 22 11 00.
void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

Bytes MakeBmp(int bits, int w, int h, const std::vector<Bytes>& rows, const std::vector<uint32_t>& palette,
              bool topDown, uint32_t used) {
    // Rows are padded to whole 32-bit words: w = 5 at 24 bits is 120 bits, (120 + 31) / 32 = 4
    // words, so 16 bytes.
    const int rowBytes = ((w * bits + 31) / 32) * 4;
    Bytes b = {'B', 'M'};
    // Pixels start after the 14-byte file header, the 40-byte info header and 4 bytes per palette
    // entry; two entries give 62.
    const uint32_t off = 14 + 40 + uint32_t(palette.size()) * 4;
    // File size; the two reserved 16-bit words follow, written as one zero 32-bit value.
    Put32(b, off + rowBytes * h);
    Put32(b, 0);
    Put32(b, off);
    Put32(b, 40);
    Put32(b, uint32_t(w));
    // A negative height marks rows stored top down; the cast keeps the two's-complement bits.
    Put32(b, uint32_t(topDown ? -h : h));
    Put16(b, 1);
    Put16(b, uint16_t(bits));
    Put32(b, 0);
    Put32(b, uint32_t(rowBytes * h));
    Put32(b, 2835);
    Put32(b, 2835);
    // Colours used; 0 leaves the count to the bit depth. The important-colours field after it is
    // 0.
    Put32(b, used);
    Put32(b, 0);
    for (uint32_t c : palette) Put32(b, c);
    for (int r = 0; r < h; ++r) {
        // rows must hold h entries; bottom-up files take the last given row first, and each copy
        // is zero-padded or cut to rowBytes.
        Bytes row = rows[size_t(topDown ? r : h - 1 - r)];
        row.resize(size_t(rowBytes), 0);
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

Bytes MakePng(int w, int h, int depth, int colour, const std::vector<Bytes>& rows,
              const std::vector<TPngColour>& palette, bool interlace) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Each chunk libpng produces is appended to out; the flush callback does nothing.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep d, size_t n) {
            auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), d, d + n);
        },
        [](png_structp) {});
    // Turns off libpng's check that palette indices fall within the palette.
    png_set_check_for_invalid_index(png, 0);
    png_set_IHDR(png, info, w, h, depth, colour, interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> pal;
    for (const auto& c : palette) pal.push_back({c.red, c.green, c.blue});
    if (!pal.empty()) png_set_PLTE(png, info, pal.data(), int(pal.size()));
    png_write_info(png, info);
    // For Adam7 libpng wants every row once per pass (seven passes) and picks out each pass's
    // pixels itself; without interlacing there is one pass.
    const int passes = png_set_interlace_handling(png);
    for (int p = 0; p < passes; ++p)
        for (int y = 0; y < h; ++y) png_write_row(png, const_cast<png_bytep>(rows[size_t(y)].data()));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

TCapture ReadCapture(const std::filesystem::path& file) {
    TCapture pic;
    auto in = TFileStream::Open(file.string(), fmOpenRead);
    if (!in) return pic;
    uint8_t* pixels = nullptr;
    int w = 0, h = 0;
    // Any decode failure yields an empty capture, and the buffer is freed even then.
    if (!LoadPng(*in, &pixels, w, h, pf24_888) || !pixels) {
        std::free(pixels);
        return pic;
    }
    pic.w = w, pic.h = h;
    pic.rgb.resize(size_t(w * h * 3));
    for (size_t i = 0; i < pic.rgb.size(); i += 3) {  // stored blue, green, red
        pic.rgb[i] = pixels[i + 2];
        pic.rgb[i + 1] = pixels[i + 1];
        pic.rgb[i + 2] = pixels[i];
    }
    std::free(pixels);
    return pic;
}

std::string CompareGolden(const TCapture& cap, const std::filesystem::path& golden,
                          const std::function<bool(int x, int y)>& compared) {
    // An empty capture fails before the golden file is read or written.
    if (cap.Empty()) return "no capture";
    // Update mode is on whenever the variable is set, whatever its value.
    if (std::getenv("AL_UPDATE_GOLDEN")) {
        std::vector<uint8_t> bgr(size_t(cap.w) * cap.h * 3);
        for (int y = 0; y < cap.h; ++y)
            for (int x = 0; x < cap.w; ++x) {
                // Left-out pixels become magenta; the blue byte is written first, the order
                // ReadCapture expects back.
                const uint32_t c = compared(x, y) ? cap.At(x, y) : 0xFF00FF;
                uint8_t* p = &bgr[(size_t(y) * cap.w + x) * 3];
                p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16);
            }
        std::error_code ec;
        std::filesystem::create_directories(golden.parent_path(), ec);
        auto out = TFileStream::Open(golden.string(), fmCreate);
        // Errors from create_directories are ignored; a folder that could not be made shows up as
        // a failed open here.
        if (!out || !SavePng(*out, bgr.data(), cap.w, cap.h, pf24_888)) return "cannot write " + golden.string();
        // A freshly written golden picture counts as a match.
        return {};
    }
    const TCapture want = ReadCapture(golden);
    if (want.Empty()) return "missing " + golden.string() + " (run once with AL_UPDATE_GOLDEN=1)";
    if (want.w != cap.w || want.h != cap.h) return "size differs from " + golden.string();
    int differ = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < cap.h; ++y)
        for (int x = 0; x < cap.w; ++x)
            if (compared(x, y) && cap.At(x, y) != want.At(x, y) && differ++ == 0) firstX = x, firstY = y;
    if (!differ) return {};
    return std::to_string(differ) + " pixels differ from " + golden.string() + ", the first at " +
           std::to_string(firstX) + "," + std::to_string(firstY);
}

std::string CompareGolden(const TCapture& cap, const std::filesystem::path& golden, TSkipRect skip) {
    return CompareGolden(cap, golden, [&](int x, int y) {
        // The rectangle is half-open: skip {0, 0, 32, 32} leaves out x and y from 0 to 31, and a
        // zero-size rectangle leaves out nothing.
        return !(x >= skip.x && x < skip.x + skip.w && y >= skip.y && y < skip.y + skip.h);
    });
}

}  // namespace altest
