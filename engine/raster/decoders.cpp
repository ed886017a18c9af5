// Bitmap, alpha-bitmap, palette and GNY loaders.
#include "engine/raster/decoders.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/raster/decoder_util.h"
#include "engine/util/guard.h"
#include "engine/util/stream.h"

using namespace nx_decode;

namespace {
// Because this is thread_local, each thread keeps its own last failure text.
thread_local const char* gLoadError = "";
}

const char* NxLoadError() { return gLoadError; }
void NxSetLoadError(const char* message) { gLoadError = message ? message : ""; }

// --- Output allocation -------------------------------------------------------------

namespace nx_decode {

// Covers three cases. A null slot means the output is not wanted; the call succeeds and Data stays
// null. A filled slot means the caller's block is used and not owned. Otherwise a block is
// allocated (at least 1 byte, so a zero size still gets a real block) and owned until Commit.
bool TOut::Begin(uint8_t** slot, size_t bytes) {
    slot_ = slot;
    if (!slot) return true;
    if (*slot) {
        data_ = *slot;
        return true;
    }
    data_ = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
    own_ = data_ != nullptr;
    return own_;
}

// Hands over only a block this object allocated. A caller's block is already in the slot. Clearing
// own_ stops the destructor from freeing what was handed over.
void TOut::Commit() {
    if (slot_ && own_) *slot_ = data_;
    own_ = false;
}

// Any early return in a loader before Commit lands here, so an owned block is freed and the
// caller's slot is never touched.
TOut::~TOut() {
    if (own_) std::free(data_);
}

// The inputs come from 32-bit fields, so w * h in 64 bits cannot overflow before the comparison.
bool CheckSize(int64_t w, int64_t h) { return w > 0 && h > 0 && w * h <= kNxMaxImagePixels; }

int64_t Remaining(TStream& s) {
    int64_t size = s.Size(), pos = s.Position();
    // Returns -1 when either value is negative or the position is past the end. Loaders treat that
    // as failure, so streams of unknown size are refused.
    return size >= 0 && pos >= 0 && size >= pos ? size - pos : -1;
}

bool ReadAll(TStream& s, void* buf, int64_t n) {
    return NxGuard([&] { return s.Read(buf, n) == n; });
}

}  // namespace nx_decode

// --- Windows bitmaps ---------------------------------------------------------------------

namespace {

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Little-endian reads. The top byte is widened before the shift by 24, so bit 31 does not pass
// through a signed int.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

struct TBmpInfo {
    int width = 0, height = 0;
    bool topDown = false;
    int bits = 0;
    uint32_t compression = 0;
    std::vector<TNxRGBQuad> palette;
    uint32_t masks[3] = {0, 0, 0};
    // Bytes per file row, padded to a multiple of 4 bytes.
    int64_t rowBytes = 0;
};

// Counts the zero bits below the lowest set bit; 0 for an empty mask.
int ShiftOf(uint32_t m) {
    int s = 0;
    while (m && !(m & 1)) {
        m >>= 1;
        ++s;
    }
    return s;
}
// Length of the run of ones starting at the lowest set bit; for 0x7C00 that is 5.
int WidthOf(uint32_t m) {
    m >>= ShiftOf(m);
    int w = 0;
    while (m & 1) {
        m >>= 1;
        ++w;
    }
    return w;
}
// A field of any width scaled to 8 bits.
uint8_t Field(uint32_t v, uint32_t mask) {
    if (!mask) return 0;
    int sh = ShiftOf(mask), w = WidthOf(mask);
    uint32_t f = (v & mask) >> sh;
    // Fields wider than 8 bits keep their top 8 bits; a 10-bit field drops its 2 lowest.
    if (w >= 8) return static_cast<uint8_t>(f >> (w - 8));
    uint32_t r = 0;
    // Narrower fields repeat their bits until at least 8 are present. For a 5-bit field of 16, r =
    // 16 << 5 | 16 = 528, total is 10, and 528 >> 2 gives 132. A field of 31 gives 255, so full
    // scale stays full scale.
    for (int got = 0; got < 8; got += w) r = (r << w) | f;  // replicate the bits
    int total = ((8 + w - 1) / w) * w;
    return static_cast<uint8_t>(r >> (total - 8));
}

// Reads both headers, the palette or masks, and leaves the stream at the
// first pixel row. allowed: which bit counts the caller takes.
bool ReadBmpHeader(TStream& s, TBmpInfo& bi, bool onlyEight) {
    // Remembered so the pixel offset from the file header is measured from where this picture
    // starts, not from the stream's start.
    const int64_t start = s.Position();
    uint8_t fh[14], ih[40];
    if (!ReadAll(s, fh, 14) || fh[0] != 'B' || fh[1] != 'M') return false;
    if (!ReadAll(s, ih, 40)) return false;
    const uint32_t infoSize = U32(ih);
    // The upper bound limits how many extra header bytes are read next.
    if (infoSize < 40 || infoSize > 4096) return false;
    const int32_t w = static_cast<int32_t>(U32(ih + 4)), h = static_cast<int32_t>(U32(ih + 8));
    bi.bits = U16(ih + 14);
    bi.compression = U32(ih + 16);
    uint32_t used = U32(ih + 32);
    // INT32_MIN has no positive counterpart, so it cannot be turned into a height.
    if (h == INT32_MIN) return false;
    bi.width = w;
    bi.topDown = h < 0;
    // A negative height marks rows stored top to bottom.
    bi.height = h < 0 ? -h : h;
    if (!CheckSize(bi.width, bi.height)) return false;
    if (onlyEight && bi.bits != 8) return false;
    // Only uncompressed rows, and bit fields for 16 and 32 bits.
    const bool fields = bi.compression == 3 && (bi.bits == 16 || bi.bits == 32);
    if (bi.compression != 0 && !fields) return false;
    // Header bytes beyond the first 40 are read so the stream reaches the palette or masks. When
    // at least 12 of them exist, they hold the three masks.
    std::vector<uint8_t> extra(infoSize - 40);
    if (!extra.empty() && !ReadAll(s, extra.data(), int64_t(extra.size()))) return false;
    switch (bi.bits) {
    case 1:
    case 4:
    case 8: {
        const uint32_t max = 1u << bi.bits;
        // A count of 0 means a full palette: for example, 16 entries (64 bytes) for 4 bits. A
        // count above 1 << bits is refused.
        if (used == 0) used = max;
        if (used > max) return false;
        std::vector<uint8_t> pal(used * 4);
        if (!ReadAll(s, pal.data(), int64_t(pal.size()))) return false;
        bi.palette.resize(used);
        // Copied bytewise, so each entry keeps the file's order of blue, green, red and reserved.
        std::memcpy(bi.palette.data(), pal.data(), pal.size());
        break;
    }
    case 16:
    case 32:
        if (fields) {
            if (infoSize >= 52) {
                for (int k = 0; k < 3; ++k) bi.masks[k] = U32(extra.data() + 4 * k);
            } else {
                uint8_t m[12];
                if (!ReadAll(s, m, 12)) return false;
                for (int k = 0; k < 3; ++k) bi.masks[k] = U32(m + 4 * k);
            }
            // A zero mask is refused.
            for (uint32_t m : bi.masks)
                if (!m) return false;
        } else if (bi.bits == 16) {
            // Without bit fields, 16 bits uses 5-5-5 masks and 32 bits uses 8-8-8.
            bi.masks[0] = 0x7C00, bi.masks[1] = 0x03E0, bi.masks[2] = 0x001F;
        } else {
            bi.masks[0] = 0xFF0000, bi.masks[1] = 0x00FF00, bi.masks[2] = 0x0000FF;
        }
        break;
    case 24: break;
    default: return false;
    }
    // The rows begin at the offset the file header gives when it points past
    // what was read; otherwise right here.
    const int64_t offBits = U32(fh + 10), here = s.Position();
    // Only seeks forward. If the recorded offset lies at or before the current position, the rows
    // are read from where the stream is. A failed seek fails the header.
    if (start >= 0 && here >= 0 && start + offBits > here && s.Seek(start + offBits, soBeginning) < 0) return false;
    // For example, width 3 at 24 bits is 72 bits, giving (72 + 31) / 32 * 4 = 12 bytes. Width 10
    // at 1 bit gives 4 bytes.
    bi.rowBytes = ((int64_t(bi.width) * bi.bits + 31) / 32) * 4;
    // The rows must all be there before anything is allocated for them.
    const int64_t left = Remaining(s);
    // Checking that every row is present before any allocation keeps a short file from causing a
    // large allocation.
    return left >= 0 && left >= bi.rowBytes * bi.height;
}

// Decodes one file row into quads; false on an index past the palette.
bool BmpRowToQuads(const TBmpInfo& bi, const uint8_t* row, TNxRGBQuad* q) {
    const int n = bi.width;
    const int count = static_cast<int>(bi.palette.size());
    switch (bi.bits) {
    case 1:
    case 4:
    case 8: {
        const int per = 8 / bi.bits, mask = (1 << bi.bits) - 1;
        for (int x = 0; x < n; ++x) {
            // Packed pixels are read from the high bits first. At 4 bits, x = 3 is the low nibble
            // of byte 1.
            int idx = bi.bits == 8 ? row[x] : (row[x / per] >> ((per - 1 - x % per) * bi.bits)) & mask;
            // The palette may have fewer entries than the bit count allows, so each index is
            // checked.
            if (idx >= count) return false;
            q[x] = bi.palette[idx];
            q[x].rgbReserved = 0;
        }
        return true;
    }
    case 16:
    case 32:
        for (int x = 0; x < n; ++x) {
            uint32_t v = bi.bits == 16 ? U16(row + 2 * x) : U32(row + 4 * x);
            // The quad's field order is blue, green, red, reserved, which is why masks[2] comes
            // first.
            q[x] = TNxRGBQuad{Field(v, bi.masks[2]), Field(v, bi.masks[1]), Field(v, bi.masks[0]), 0};
        }
        return true;
    case 24:
        for (int x = 0; x < n; ++x) q[x] = TNxRGBQuad{row[3 * x], row[3 * x + 1], row[3 * x + 2], 0};
        return true;
    }
    return false;
}

}  // namespace

bool LoadBmp(TStream& stream, uint8_t** pixels, int& width, int& height, TPixFormat format) {
    // The format is checked before anything is read, because it indexes the converter table.
    if (!IsValidFormat(format)) return false;
    return NxGuard([&] {
        TBmpInfo bi;
        if (!ReadBmpHeader(stream, bi, false)) return false;
        // The size is stored as soon as the header passes, so a later failure still leaves the
        // size set.
        width = bi.width;
        height = bi.height;
        // A size-only call stops here with the stream at the first pixel row.
        if (!pixels) return true;
        const int bpp = FormatDepth(format);
        TOut out;
        if (!out.Begin(pixels, size_t(bi.width) * bi.height * bpp)) return false;
        std::vector<uint8_t> row(size_t(bi.rowBytes));
        std::vector<TNxRGBQuad> q(size_t(bi.width));
        auto to = _RGBQUADcpyToProcTable[format];
        for (int r = 0; r < bi.height; ++r) {
            if (!ReadAll(stream, row.data(), bi.rowBytes) || !BmpRowToQuads(bi, row.data(), q.data())) return false;
            // Bottom-up files fill the output from its last row, so the output always runs top to
            // bottom.
            const int y = bi.topDown ? r : bi.height - 1 - r;
            to(out.Data() + size_t(y) * bi.width * bpp, q.data(), bi.width);
        }
        // Reached only after every row has decoded. Until then, the TOut destructor frees its
        // block.
        out.Commit();
        return true;
    });
}

bool LoadPalette(TStream& stream, TNxRGBQuad** palette, int& count, uint8_t** indices, int& width, int& height) {
    return NxGuard([&] {
        TBmpInfo bi;
        if (!ReadBmpHeader(stream, bi, true)) return false;
        width = bi.width;
        height = bi.height;
        count = static_cast<int>(bi.palette.size());
        // TOut works on a byte slot, so the palette pointer passes through palSlot and is written
        // back after Commit.
        uint8_t* palSlot = palette ? reinterpret_cast<uint8_t*>(*palette) : nullptr;
        TOut pal, idx;
        if (palette) {
            if (!pal.Begin(&palSlot, bi.palette.size() * sizeof(TNxRGBQuad))) return false;
            std::memcpy(pal.Data(), bi.palette.data(), bi.palette.size() * sizeof(TNxRGBQuad));
        }
        if (indices) {
            if (!idx.Begin(indices, size_t(bi.width) * bi.height)) return false;
            for (int r = 0; r < bi.height; ++r) {
                const int y = bi.topDown ? r : bi.height - 1 - r;
                uint8_t* dst = idx.Data() + size_t(y) * bi.width;
                // The indices are read straight into the output row, and the padding up to
                // rowBytes is skipped with a seek.
                if (!ReadAll(stream, dst, bi.width) || (bi.rowBytes > bi.width && stream.Seek(bi.rowBytes - bi.width, soCurrent) < 0))
                    return false;
            }
        }
        // The palette is handed over only after all index rows have been read, so a failure
        // anywhere leaves neither output allocated.
        pal.Commit();
        idx.Commit();
        if (palette) *palette = reinterpret_cast<TNxRGBQuad*>(palSlot);
        return true;
    });
}

bool LoadAlpha(TStream& stream, uint8_t** bytes, int& width, int& height) {
    return NxGuard([&] {
        TBmpInfo bi;
        if (!ReadBmpHeader(stream, bi, true)) return false;
        width = bi.width;
        height = bi.height;
        if (!bytes) return true;
        uint8_t level[256] = {};
        for (size_t i = 0; i < bi.palette.size(); ++i) {
            const auto& e = bi.palette[i];
            // Each palette entry becomes the average of its three colours; for example, (30, 60,
            // 90) gives 60.
            level[i] = static_cast<uint8_t>((e.rgbBlue + e.rgbGreen + e.rgbRed) / 3);
        }
        const int count = static_cast<int>(bi.palette.size());
        TOut out;
        if (!out.Begin(bytes, size_t(bi.width) * bi.height)) return false;
        std::vector<uint8_t> row(size_t(bi.rowBytes));
        for (int r = 0; r < bi.height; ++r) {
            if (!ReadAll(stream, row.data(), bi.rowBytes)) return false;
            uint8_t* dst = out.Data() + size_t(bi.topDown ? r : bi.height - 1 - r) * bi.width;
            for (int x = 0; x < bi.width; ++x) {
                // An index past the palette is refused rather than mapped to 0.
                if (row[x] >= count) return false;
                dst[x] = level[row[x]];
            }
        }
        out.Commit();
        return true;
    });
}

// --- GNY ---------------------------------------------------------------------------------

bool NxReadGnyKeyTable(TStream& stream, uint8_t out[256]) {
    uint8_t buf[257];
    // Asks for 257 bytes so that a longer source is detected and refused; only exactly 256 bytes
    // are accepted. If the guarded call does not return, the result is -1.
    const int64_t got = NxGuard([&] { return stream.Read(buf, 257); }, int64_t(-1));
    if (got != 256) return false;
    // The table is written to out only on success, so out is unchanged on failure.
    std::memcpy(out, buf, 256);
    return true;
}

bool NxParseGnyKeyTable(const char* hex, uint8_t out[256]) {
    if (!hex) return false;
    uint8_t buf[256];
    int n = 0, half = -1;
    for (const char* p = hex; *p; ++p) {
        const char ch = *p;
        if (ch == ' ' || ch == '\t') continue;
        int v;
        if (ch >= '0' && ch <= '9') v = ch - '0';
        else if (ch >= 'a' && ch <= 'f') v = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F') v = ch - 'A' + 10;
        else return false;
        if (half < 0) {
            half = v;
        } else {
            // Refusing at the 257th byte prevents a write past buf.
            if (n == 256) return false;
            buf[n++] = static_cast<uint8_t>(half << 4 | v);
            half = -1;
        }
    }
    // An odd number of digits leaves a half byte and is refused.
    if (n != 256 || half >= 0) return false;
    std::memcpy(out, buf, 256);
    return true;
}

void NxGnyScramble(uint8_t* data, size_t n, const uint8_t* keyTable, size_t offset) {
    // XOR undoes itself, so this one routine both scrambles and unscrambles. The & 0xFF wraps the
    // key index.
    for (size_t k = 0; k < n; ++k) data[k] ^= keyTable[(offset + k) & 0xFF];
}

bool LoadGny(TStream& stream, uint8_t** pixels, int& width, int& height, TPixFormat format,
             const uint8_t* keyTable) {
    if (!IsValidFormat(format) || !keyTable) return false;
    return NxGuard([&] {
        uint8_t head[8];
        if (!ReadAll(stream, head, 8)) return false;
        // The 8-byte header uses key positions 0 to 7, and the pixel rows continue from position
        // 8.
        NxGnyScramble(head, 8, keyTable, 0);
        const int32_t w = static_cast<int32_t>(U32(head)), h = static_cast<int32_t>(U32(head + 4));
        if (!CheckSize(w, h)) return false;
        width = w;
        height = h;
        if (!pixels) return true;
        const int64_t rowBytes = int64_t(w) * 3;
        const int64_t left = Remaining(stream);
        // All rows of w * 3 bytes must be present before the output is allocated.
        if (left < 0 || left < rowBytes * h) return false;
        const int bpp = FormatDepth(format);
        TOut out;
        if (!out.Begin(pixels, size_t(w) * h * bpp)) return false;
        std::vector<TNxRGB> row(static_cast<size_t>(w));
        auto to = _RGBTRIPLEcpyToProcTable[format];
        size_t key = 8;
        for (int y = 0; y < h; ++y) {
            auto* bytes = reinterpret_cast<uint8_t*>(row.data());
            if (!ReadAll(stream, bytes, rowBytes)) return false;
            NxGnyScramble(bytes, size_t(rowBytes), keyTable, key);
            // The key position carries on across rows modulo 256. With w = 100 (300 bytes per
            // row), row 0 starts at 8 and row 1 at (8 + 300) & 0xFF = 52.
            key = (key + size_t(rowBytes)) & 0xFF;
            // Rows are stored top to bottom with no padding, so row y goes straight to output row
            // y.
            to(out.Data() + size_t(y) * w * bpp, row.data(), w);
        }
        out.Commit();
        return true;
    });
}

// --- White matte -----------------------------------------------------------------------------

const uint8_t* TWhiteMatTable::Get() {
    // A function-local static is initialised once, on the first call, and C++ makes that
    // initialisation thread-safe.
    static const std::unique_ptr<uint8_t[]> table = [] {
        std::unique_ptr<uint8_t[]> t(new uint8_t[256 * 256]);
        for (int a = 0; a < 256; ++a)
            for (int c = 0; c < 256; ++c)
                t[a * 256 + c] = a == 0 ? 0 : static_cast<uint8_t>(255 * (a + c - 255) / a);
        return t;
    }();
    return table.get();
}
