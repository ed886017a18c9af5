// JPEG loading through the IJG library interface, reading our stream in
// blocks of 4096 bytes. Library errors leave by longjmp to the jump point in
// JpegLoad; everything to free lives in a heap job destroyed on every path.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" {
#include <jpeglib.h>
}

#include "engine/raster/decoder_util.h"
#include "engine/raster/decoders.h"
#include "engine/util/guard.h"
#include "engine/util/stream.h"

using namespace nx_decode;

namespace {

constexpr size_t kBlock = 4096;
// A hostile progressive file can hold thousands of tiny scans; real pictures
// have a handful.
constexpr int kMaxScans = 256;

struct TJpegError {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// cinfo, err, src and progress are wired to each other in LoadJpeg. Every library callback finds
// this struct again through cinfo.client_data.
struct TJpegJob {
    jpeg_decompress_struct cinfo;
    TJpegError err;
    jpeg_source_mgr src;
    jpeg_progress_mgr progress;
    TStream* stream = nullptr;
    // Set only after jpeg_create_decompress returns, so the destructor never destroys a struct the
    // library has not set up.
    bool created = false;
    bool started = false;  // a first block was delivered
    // The first failure text wins: Fail does not overwrite it. If it stays null, LoadJpeg reports
    // a generic text.
    const char* message = nullptr;
    JOCTET buffer[kBlock];
    JSAMPLE* row = nullptr;
    TNxRGB* triples = nullptr;
    TOut pix;

    ~TJpegJob() {
        if (created) jpeg_destroy_decompress(&cinfo);
        std::free(row);
        std::free(triples);
    }
};

TJpegJob* JobOf(j_common_ptr c) { return static_cast<TJpegJob*>(c->client_data); }

// Records the message and jumps back to the setjmp in LoadJpeg, which reports the error and
// returns false. Control never returns to the library.
[[noreturn]] void Fail(j_common_ptr c, const char* message) {
    TJpegJob* job = JobOf(c);
    if (!job->message) job->message = message;
    longjmp(job->err.jump, 1);
}

void ErrorExit(j_common_ptr c) { Fail(c, "LoadJpeg Error"); }
void OutputMessage(j_common_ptr) {}
void EmitMessage(j_common_ptr, int) {}

void InitSource(j_decompress_ptr) {}

// Each call refills the whole buffer from the stream. A read of zero or less before any data fails
// the decode as empty input. After data has been delivered, it becomes a two-byte end-of-image
// marker instead.
boolean FillInput(j_decompress_ptr c) {
    TJpegJob* job = JobOf(reinterpret_cast<j_common_ptr>(c));
    int64_t got = NxGuard([&] { return job->stream->Read(job->buffer, kBlock); });
    if (got <= 0) {
        if (!job->started) Fail(reinterpret_cast<j_common_ptr>(c), "Jpeg Error. Imput empty.");
        // Supply an end-of-image marker so that a truncated file still ends.
        job->buffer[0] = 0xFF;
        job->buffer[1] = JPEG_EOI;
        got = 2;
    }
    job->started = true;
    job->src.next_input_byte = job->buffer;
    job->src.bytes_in_buffer = static_cast<size_t>(got);
    return TRUE;
}

void SkipInput(j_decompress_ptr c, long n) {
    if (n <= 0) return;
    TJpegJob* job = JobOf(reinterpret_cast<j_common_ptr>(c));
    // A skip longer than the buffered bytes drops the buffer and refills it. For example, n = 5000
    // with 4096 buffered leaves n = 904, which is then stepped over in the new block. Past the
    // end, each refill yields 2 bytes, so n still shrinks to zero.
    while (n > static_cast<long>(job->src.bytes_in_buffer)) {
        n -= static_cast<long>(job->src.bytes_in_buffer);
        FillInput(c);
    }
    job->src.next_input_byte += n;
    job->src.bytes_in_buffer -= static_cast<size_t>(n);
}

void TermSource(j_decompress_ptr) {}

// The library calls this while decoding. Aborting once the scan number passes kMaxScans bounds the
// work done on progressive files.
void Progress(j_common_ptr c) {
    auto* d = reinterpret_cast<j_decompress_ptr>(c);
    if (d->input_scan_number > kMaxScans) Fail(c, "LoadJpeg Error");
}

// Runs after the jump point is set; holds no objects with destructors.
bool JpegBody(TJpegJob* job, uint8_t** pixels, int* width, int* height, TPixFormat format) {
    j_decompress_ptr c = &job->cinfo;
    jpeg_read_header(c, TRUE);
    // The size is checked before anything is allocated. A rejected size leaves width and height
    // unwritten.
    if (!CheckSize(c->image_width, c->image_height)) return false;
    *width = static_cast<int>(c->image_width);
    *height = static_cast<int>(c->image_height);
    // A null pixels pointer asks only for the dimensions.
    if (!pixels) return true;
    c->out_color_space = JCS_RGB;
    jpeg_start_decompress(c);
    // The output must come back unscaled with three components per pixel, or the call fails.
    if (c->output_components != 3 || c->output_width != c->image_width || c->output_height != c->image_height)
        return false;
    const int w = static_cast<int>(c->output_width), h = static_cast<int>(c->output_height);
    const int bpp = FormatDepth(format);
    // row and triples belong to the job, so an early return or a longjmp after this point still
    // frees them.
    job->row = static_cast<JSAMPLE*>(std::malloc(size_t(w) * 3));
    job->triples = static_cast<TNxRGB*>(std::malloc(size_t(w) * sizeof(TNxRGB)));
    if (!job->row || !job->triples || !job->pix.Begin(pixels, size_t(w) * h * bpp)) {
        job->message = "LoadJpeg MemoryAllocError";
        return false;
    }
    auto to = _RGBTRIPLEcpyToProcTable[format];
    while (c->output_scanline < c->output_height) {
        const int y = static_cast<int>(c->output_scanline);
        JSAMPROW rows[1] = {job->row};
        // Reads one scanline per call. output_scanline gives the destination row, at byte offset y
        // * w * bpp.
        if (jpeg_read_scanlines(c, rows, 1) != 1) return false;
        for (int x = 0; x < w; ++x)
            job->triples[x] = TNxRGB(job->row[3 * x], job->row[3 * x + 1], job->row[3 * x + 2]);
        to(job->pix.Data() + size_t(y) * w * bpp, job->triples, w);
    }
    jpeg_finish_decompress(c);
    job->pix.Commit();
    return true;
}

}  // namespace

bool LoadJpeg(TStream& stream, uint8_t** pixels, int& width, int& height, TPixFormat format) {
    if (!IsValidFormat(format)) return false;
    // A null job from the guarded allocation returns false without setting a load error.
    std::unique_ptr<TJpegJob> job = NxGuard([] { return std::make_unique<TJpegJob>(); });
    if (!job) return false;
    TJpegJob* const J = job.get();
    J->stream = &stream;
    J->cinfo.err = jpeg_std_error(&J->err.pub);
    J->err.pub.error_exit = ErrorExit;
    J->err.pub.output_message = OutputMessage;
    J->err.pub.emit_message = EmitMessage;
    // Set before jpeg_create_decompress, because errors raised during creation also go through
    // ErrorExit and JobOf.
    J->cinfo.client_data = J;
    // JpegBody writes the size through pw and ph. The caller's width and height change only on
    // success.
    int w = 0, h = 0;
    int* const pw = &w;
    int* const ph = &h;
    // Fail jumps back here with a nonzero value. Returning from this frame lets the job's
    // unique_ptr run ~TJpegJob, which frees the row buffers and destroys the decompressor once it
    // was created.
    if (setjmp(J->err.jump)) {
        NxSetLoadError(J->message ? J->message : "LoadJpeg Error");
        return false;
    }
    jpeg_create_decompress(&J->cinfo);
    J->created = true;
    J->cinfo.client_data = J;
    // Caps the library's memory manager at 512 MiB for this decode.
    J->cinfo.mem->max_memory_to_use = 512L * 1024 * 1024;
    J->src.init_source = InitSource;
    J->src.fill_input_buffer = FillInput;
    J->src.skip_input_data = SkipInput;
    J->src.resync_to_restart = jpeg_resync_to_restart;
    J->src.term_source = TermSource;
    // An empty buffer makes the library call FillInput for the first bytes.
    J->src.bytes_in_buffer = 0;
    J->src.next_input_byte = nullptr;
    J->cinfo.src = &J->src;
    J->progress.progress_monitor = Progress;
    J->cinfo.progress = &J->progress;
    if (!JpegBody(J, pixels, pw, ph, format)) {
        NxSetLoadError(J->message ? J->message : "LoadJpeg Error");
        return false;
    }
    width = w;
    height = h;
    return true;
}
