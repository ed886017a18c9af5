// PNG loading and saving through libpng, reading from and writing to our
// streams. libpng reports errors by longjmp: everything that must be freed
// lives in a heap job whose destructor runs on every path, and the frames a
// longjmp can cross hold no objects with destructors.
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/raster/decoder_util.h"
#include "engine/raster/decoders.h"
#include "engine/util/guard.h"
#include "engine/util/stream.h"

using namespace nx_decode;

namespace {

// Everything a load or save must release, kept on the heap where the libpng error and I/O
// callbacks can reach it, so that a longjmp out of libpng still leaves it owned by the unique_ptr
// in PngLoad or PngSave. Each buffer is stored here the moment it is allocated; message holds the
// text reported when the call fails.
struct TPngJob {
    TStream* stream = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Chooses which libpng destroy call the destructor makes; PngSave sets it before creating the
    // write struct.
    bool writing = false;
    uint8_t* row = nullptr;       // one libpng row
    uint8_t* image = nullptr;     // the whole image (interlaced files)
    png_bytep* rows = nullptr;
    TNxRGBQuad* quads = nullptr;
    const char* message = nullptr;
    TOut pix, alpha;

    ~TPngJob() {
        if (png) {
            if (writing) png_destroy_write_struct(&png, &info);
            else png_destroy_read_struct(&png, &info, nullptr);
        }
        std::free(row);
        std::free(image);
        std::free(rows);
        std::free(quads);
    }
};

// Ends every libpng error by jumping back to the setjmp in PngLoad or PngSave. A message already
// set by the read, write or allocation code is kept; libpng's own text is dropped in favour of the
// generic one.
void PngError(png_structp png, png_const_charp msg) {
    auto* job = static_cast<TPngJob*>(png_get_error_ptr(png));
    if (job && !job->message) job->message = "Png Error";
    (void)msg;
    png_longjmp(png, 1);
}

// Warnings are ignored and decoding goes on.
void PngWarning(png_structp, png_const_charp) {}

// A short read is an error, so libpng never works on partial data; png_error does not return.
void PngRead(png_structp png, png_bytep data, size_t n) {
    auto* job = static_cast<TPngJob*>(png_get_io_ptr(png));
    if (!ReadAll(*job->stream, data, static_cast<int64_t>(n))) {
        job->message = "Png Error. Read Error.";
        png_error(png, "Png Error. Read Error.");
    }
}

// A write counts only when the stream takes all n bytes; otherwise the write message is set before
// png_error jumps out.
void PngWrite(png_structp png, png_bytep data, size_t n) {
    auto* job = static_cast<TPngJob*>(png_get_io_ptr(png));
    const bool ok = NxGuard([&] { return job->stream->Write(data, static_cast<int64_t>(n)) == static_cast<int64_t>(n); });
    if (!ok) {
        job->message = "Png Error. Write Error.";
        png_error(png, "Png Error. Write Error.");
    }
}

// Does nothing: PngWrite hands each block straight to the stream.
void PngFlush(png_structp) {}

// Never returns null: a zero size is raised to one byte so success cannot look like failure, and a
// failed malloc jumps out through png_error. Callers store the result in the job at once so the
// destructor frees it if a later step jumps.
void* Alloc(TPngJob* job, size_t bytes) {
    void* p = std::malloc(bytes ? bytes : 1);
    if (!p) {
        job->message = "LoadPng MemoryAllocError";
        png_error(job->png, "LoadPng MemoryAllocError");
    }
    return p;
}

// The body of a load, called after the jump point is set. It holds no
// objects with destructors, since a libpng error leaves it by longjmp.
bool PngLoadBody(TPngJob* job, uint8_t** pixels, uint8_t** alpha, int* width, int* height, TPixFormat format,
                 bool whiteMat) {
    png_structp png = job->png;
    png_infop info = job->info;
    png_set_read_fn(png, job, PngRead);
    // PngLoad has already read and checked the eight signature bytes.
    png_set_sig_bytes(png, 8);
    // A width or height above 16384 makes libpng fail through PngError before any buffer is sized.
    png_set_user_limits(png, 16384, 16384);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
    if (!CheckSize(w, h)) return false;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    // Both planes null means the caller only wants the size.
    if (!pixels && !alpha) return true;

    png_colorp palette = nullptr;
    int paletteCount = 0;
    if (colour == PNG_COLOR_TYPE_PALETTE) {
        // Only 8-bit palettes are read, since the loop below takes one byte per index.
        if (depth != 8) {
            job->message = "LoadPng Error:Bit Depth.Not Support";
            return false;
        }
        if (!png_get_PLTE(png, info, &palette, &paletteCount) || !palette) return false;
    } else if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) {
        job->message = "LoadPng Error:GrayScale.Not Support";
        return false;
    } else if (colour != PNG_COLOR_TYPE_RGB && colour != PNG_COLOR_TYPE_RGB_ALPHA) {
        return false;
    }
    // 16-bit samples become 8-bit; the pass count is 1 for plain files and more for interlaced
    // ones, which must be read whole.
    png_set_strip_16(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    const int channels = png_get_channels(png, info);
    // Each row must hold w samples of channels bytes: RGB with w = 10 needs at least 30.
    if (rowBytes < size_t(w) * channels) return false;

    const int bpp = FormatDepth(format);
    // The pixel plane is packed at w * bpp bytes per row with no padding; the alpha plane holds
    // one byte per pixel.
    if (!job->pix.Begin(pixels, size_t(w) * h * bpp) || !job->alpha.Begin(alpha, size_t(w) * h)) {
        job->message = "LoadPng MemoryAllocError";
        return false;
    }
    job->quads = static_cast<TNxRGBQuad*>(Alloc(job, size_t(w) * sizeof(TNxRGBQuad)));
    // Interlaced images are read whole into image through the rows pointers; plain ones one row at
    // a time into row.
    if (passes > 1) {
        job->image = static_cast<uint8_t*>(Alloc(job, rowBytes * h));
        job->rows = static_cast<png_bytep*>(Alloc(job, sizeof(png_bytep) * h));
        for (png_uint_32 y = 0; y < h; ++y) job->rows[y] = job->image + rowBytes * y;
        png_read_image(png, job->rows);
    } else {
        job->row = static_cast<uint8_t*>(Alloc(job, rowBytes));
    }

    // The table is indexed by alpha * 256 + channel: a = 128 and r = 10 read entry 32778.
    const uint8_t* wm = whiteMat ? TWhiteMatTable::Get() : nullptr;
    // Only pf32_8888 keeps alpha in the pixel; other formats get 0 in the quad's fourth byte.
    const bool keepAlpha = format == pf32_8888;
    auto to = _RGBQUADcpyToProcTable[format];
    for (png_uint_32 y = 0; y < h; ++y) {
        const uint8_t* src = job->image ? job->rows[y] : job->row;
        if (!job->image) png_read_row(png, job->row, nullptr);
        uint8_t* arow = job->alpha.Wanted() ? job->alpha.Data() + size_t(y) * w : nullptr;
        TNxRGBQuad* q = job->quads;
        for (png_uint_32 x = 0; x < w; ++x) {
            uint8_t r, g, b, a = 255;
            if (colour == PNG_COLOR_TYPE_PALETTE) {
                if (src[x] >= paletteCount) return false;  // index past the palette
                const png_color& e = palette[src[x]];
                r = e.red, g = e.green, b = e.blue;
            } else if (channels == 3) {
                r = src[3 * x], g = src[3 * x + 1], b = src[3 * x + 2];
            } else {
                r = src[4 * x], g = src[4 * x + 1], b = src[4 * x + 2], a = src[4 * x + 3];
                if (wm) {
                    r = wm[a * 256 + r];
                    g = wm[a * 256 + g];
                    b = wm[a * 256 + b];
                }
            }
            q[x] = TNxRGBQuad{b, g, r, static_cast<uint8_t>(keepAlpha && channels == 4 ? a : 0)};
            // a starts at 255, so RGB and palette pixels give an opaque alpha plane.
            if (arow) arow[x] = a;
        }
        if (job->pix.Wanted()) to(job->pix.Data() + size_t(y) * w * bpp, q, static_cast<int>(w));
    }
    // The planes are committed only after the rest of the file has been read without error.
    png_read_end(png, nullptr);
    job->pix.Commit();
    job->alpha.Commit();
    return true;
}

bool PngLoad(TStream& stream, uint8_t** pixels, uint8_t** alpha, int& width, int& height, TPixFormat format,
             bool whiteMat) {
    if (!IsValidFormat(format)) return false;
    uint8_t sig[8];
    if (!ReadAll(stream, sig, 8) || png_sig_cmp(sig, 0, 8) != 0) return false;
    // The job is a local of the function holding the jump point, so its destructor runs on the
    // error return too.
    std::unique_ptr<TPngJob> job = NxGuard([] { return std::make_unique<TPngJob>(); });
    if (!job) return false;
    TPngJob* const J = job.get();
    J->stream = &stream;
    J->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, J, PngError, PngWarning);
    if (!J->png) return false;
    J->info = png_create_info_struct(J->png);
    if (!J->info) return false;
    // pw and ph are fixed before setjmp and keep their values after a longjmp; w and h are read
    // only on success, so the caller's width and height change only then.
    int w = 0, h = 0;
    int* const pw = &w;
    int* const ph = &h;
    // Second return from setjmp: PngError has jumped here.
    if (setjmp(png_jmpbuf(J->png))) {
        NxSetLoadError(J->message ? J->message : "Png Error");
        return false;
    }
    if (!PngLoadBody(J, pixels, alpha, pw, ph, format, whiteMat)) {
        NxSetLoadError(J->message ? J->message : "LoadPng Error");
        return false;
    }
    width = w;
    height = h;
    return true;
}

bool PngSaveBody(TPngJob* job, const uint8_t* pixels, const uint8_t* alpha, int w, int h, TPixFormat format) {
    png_structp png = job->png;
    png_set_write_fn(png, job, PngWrite, PngFlush);
    // An alpha plane makes the file RGBA, otherwise RGB; 8 bits per channel, never interlaced.
    const int channels = alpha ? 4 : 3;
    png_set_IHDR(png, job->info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, job->info);
    const int bpp = FormatDepth(format);
    job->quads = static_cast<TNxRGBQuad*>(Alloc(job, size_t(w) * sizeof(TNxRGBQuad)));
    job->row = static_cast<uint8_t*>(Alloc(job, size_t(w) * channels));
    auto from = _RGBQUADcpyFromProcTable[format];
    // Each packed source row goes to quads, then out in R, G, B order, with alpha taken from the
    // plane rather than from the quads.
    for (int y = 0; y < h; ++y) {
        from(job->quads, pixels + size_t(y) * w * bpp, w);
        uint8_t* o = job->row;
        for (int x = 0; x < w; ++x) {
            *o++ = job->quads[x].rgbRed;
            *o++ = job->quads[x].rgbGreen;
            *o++ = job->quads[x].rgbBlue;
            if (alpha) *o++ = alpha[size_t(y) * w + x];
        }
        png_write_row(png, job->row);
    }
    png_write_end(png, nullptr);
    return true;
}

bool PngSave(TStream& stream, const uint8_t* pixels, const uint8_t* alpha, int width, int height,
             TPixFormat format) {
    if (!IsValidFormat(format) || !pixels || !CheckSize(width, height)) return false;
    std::unique_ptr<TPngJob> job = NxGuard([] { return std::make_unique<TPngJob>(); });
    if (!job) return false;
    TPngJob* const J = job.get();
    J->stream = &stream;
    J->writing = true;
    J->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, J, PngError, PngWarning);
    if (!J->png) return false;
    J->info = png_create_info_struct(J->png);
    if (!J->info) return false;
    // A failed save only returns false; unlike a load it sets no load error.
    if (setjmp(png_jmpbuf(J->png))) return false;
    return PngSaveBody(J, pixels, alpha, width, height, format);
}

}  // namespace

bool LoadPng(TStream& stream, uint8_t** pixels, int& width, int& height, TPixFormat format) {
    return PngLoad(stream, pixels, nullptr, width, height, format, false);
}
bool LoadPng(TStream& stream, uint8_t** pixels, uint8_t** alpha, int& width, int& height, TPixFormat format) {
    return PngLoad(stream, pixels, alpha, width, height, format, false);
}
// The WhiteMat loaders pass true, which only changes RGBA files, through the table lookup in
// PngLoadBody.
bool LoadPngWhiteMat(TStream& stream, uint8_t** pixels, int& width, int& height, TPixFormat format) {
    return PngLoad(stream, pixels, nullptr, width, height, format, true);
}
bool LoadPngWhiteMat(TStream& stream, uint8_t** pixels, uint8_t** alpha, int& width, int& height,
                     TPixFormat format) {
    return PngLoad(stream, pixels, alpha, width, height, format, true);
}

// Reads the signature, the IHDR length and type (offsets 8 and 12), 13 data bytes and the CRC: 8 +
// 4 + 4 + 13 + 4 = 33, with the colour type at 16 + 9 = 25. Gives 1, 3 or 4 channels, and 0 for
// grey or non-PNG data; the bytes stay consumed.
int ChkChannelPng(TStream& stream) {
    uint8_t head[33];
    if (!ReadAll(stream, head, 33) || png_sig_cmp(head, 0, 8) != 0) return 0;
    if (std::memcmp(head + 12, "IHDR", 4) != 0) return 0;
    switch (head[25]) {
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 0;
    }
}

bool SavePng(TStream& stream, const uint8_t* pixels, int width, int height, TPixFormat format) {
    return PngSave(stream, pixels, nullptr, width, height, format);
}
bool SavePng(TStream& stream, const uint8_t* pixels, const uint8_t* alpha, int width, int height,
             TPixFormat format) {
    return PngSave(stream, pixels, alpha, width, height, format);
}
