/*
 * Plays one movie in a single-panel 640x480 form and keeps the picture in step with a clock fed by
 * the sound's play position. Open reads the file and hands its decoded sound to TMovieSound as one
 * device buffer, then drops the sound from the movie. Play starts the clock and the sound and
 * shows the first picture. Each Step asks the clock for the time, lets the movie pick the frame
 * due then, and copies that frame into the panel's picture, which DrawFrame can copy on to a
 * target. End stops playback and posts 0, whether the movie finished, the mouse was pressed or a
 * key skipped it. Load must come before Open, and Open before Play.
 */
#include "menus/movie_unit.h"

#include <algorithm>
#include <cstring>

#include "adventure/support_picture.h"
#include "engine/devices/dsound.h"
#include "engine/panels/panel.h"
#include "engine/raster/rgb_bits.h"
#include "engine/util/log.h"
#include "engine/util/stream.h"
#include "platform/host_path.h"
#include "platform/input_map.h"
#include "platform/video_codec.h"

namespace {

// Both the panel's size and the area DrawFrame copies.
constexpr int kW = 640;
constexpr int kH = 480;

// One root panel filling the screen; it takes keys and routes its mouse and key events to the
// names registered in Handlers.
constexpr TNxFormItem kForm[] = {
    {pkPanel, "MoviePanel", nullptr, 0, 0, kW, kH, nullptr, "KeyControl",
     "OnMouseDown=MoviePanelMouseDown OnKeyDown=MoviePanelKeyDown"},
};

}  // namespace

std::span<const TNxFormItem> MovieForm() { return kForm; }

// ---- clock ----

void TMovieClock::Start(uint32_t gameMs) {
    // Movie time 0 is anchored at the given game time, so until a sound position arrives Now
    // returns the game milliseconds elapsed since Start.
    FBase = 0;
    FBaseGame = gameMs;
    FLast = 0;
}

// Example: a sound position of 1500 ms read at game time 10000 becomes the base; if the sound then
// stops and the game clock reads 10200, t is 1500 + 200 = 1700.
int64_t TMovieClock::Now(int64_t soundMs, uint32_t gameMs) {
    int64_t t;
    if (soundMs >= 0) {
        t = soundMs;
        FBase = soundMs;
        FBaseGame = gameMs;
    } else {
        // The game clock's step since the last sound time, as a signed
        // difference (a clock reset must not read as four billion ms).
        t = FBase + int64_t(int32_t(gameMs - FBaseGame));
    }
    // The maximum makes the result monotonic, so a sound position that lags an earlier estimate
    // cannot move the movie back to frames already shown.
    FLast = std::max(FLast, t);
    return FLast;
}

// ---- sound ----

TMovieSound::~TMovieSound() { Stop(); }

bool TMovieSound::Prepare(TDSound* device, const std::vector<int16_t>& pcm, int32_t volume) {
    // Any earlier buffer goes first, so a failed Prepare leaves no buffer and Playing reports
    // false.
    Stop();
    // Two bytes per 16-bit sample, counted in 64 bits so the checks below cannot overflow; under 4
    // bytes is less than one stereo frame, and the upper bound keeps the size within the uint32_t
    // the device takes.
    const uint64_t bytes = uint64_t(pcm.size()) * 2;
    if (!device || !device->Enabled() || bytes < 4 || bytes > 0x0FFFFFFF) return false;
    FBuffer.reset(device->CreateBuffer(2, kNxMovieSoundRate, 16, uint32_t(bytes), false, false, false));
    // A buffer that cannot be filled is dropped, so Play fails and PositionMs reports -1, which
    // hands timing to the game clock.
    if (!FBuffer || !FBuffer->WriteBuffer(0, pcm.data(), uint32_t(bytes))) {
        FBuffer.reset();
        return false;
    }
    FBuffer->SetVolume(volume);
    return true;
}

bool TMovieSound::Play() { return FBuffer && FBuffer->Play(false); }

void TMovieSound::Stop() {
    if (!FBuffer) return;
    FBuffer->Stop();
    FBuffer.reset();
}

bool TMovieSound::Playing() const { return FBuffer && FBuffer->IsPlay(); }

int64_t TMovieSound::PositionMs() const {
    if (!Playing()) return -1;
    // Four bytes per 16-bit stereo frame; at 44100 Hz a position of 176400 bytes is 44100 frames,
    // that is 1000 ms.
    return int64_t(FBuffer->GetPosition() / 4) * 1000 / kNxMovieSoundRate;
}

// ---- the unit ----

TMovieUnit::TMovieUnit(const TScreenContext& context) : TFormScreen("MovieUnit", kForm), FServices(context.services) {}

TMovieUnit::~TMovieUnit() { Release(); }

TNxFormHandlers TMovieUnit::Handlers() {
    TNxFormHandlers h;
    h.Add("MoviePanelMouseDown", NxMethod(this, &TMovieUnit::MoviePanelMouseDown))
        .Add("MoviePanelKeyDown", NxMethod(this, &TMovieUnit::MoviePanelKeyDown));
    return h;
}

bool TMovieUnit::Load(const TMovieArgs& args) {
    // Releasing first means a second Load drops any movie still playing.
    Release();
    FArgs = args;
    if (!LoadForm(nullptr, FLoadError)) return false;
    // If the panel's picture cannot be made, the form is released again, so FormLoaded stays false
    // and Open refuses.
    if (!CreatePanelBuffer(*FormTop(), false, &FLoadError)) {
        ReleaseForm();
        return false;
    }
    return true;
}

void TMovieUnit::Release() {
    FPlaying = false;
    FSound.Stop();
    // The movie is reset before FSource, the stream it was opened on.
    FMovie.reset();
    FSource.reset();
    // The panel picture is released only while the form is loaded, since FormTop needs it.
    if (FormLoaded()) ReleasePanelPicture(*FormTop());
    ReleaseForm();
}

bool TMovieUnit::Open() {
    if (!FormLoaded()) return false;
    // A game folder without the movie simply has none: nothing to report.
    FSource = TFileStream::Open(HostPath(FArgs.file), fmOpenRead);
    if (!FSource) return false;
    std::string error;
    FMovie = NxOpenMovie(*FSource, error);
    if (!FMovie) {
        NxLog("movie " + FArgs.file + ": " + error);
        FSource.reset();
        return false;
    }
    // Without a sound device (tests) the game's clock runs the picture.
    TDSound* device = FServices.SoundDevice();
    // A sound that cannot be prepared is only logged: PositionMs then returns -1 and the clock
    // runs on the game's milliseconds.
    if (device && !FMovie->Sound().empty() && !FSound.Prepare(device, FMovie->Sound(), FServices.MovieVolume()))
        NxLog("movie " + FArgs.file + ": its sound cannot be played; the picture runs on the game's clock");
    // The samples are no longer needed once they are in the buffer, or once they have failed to
    // get there.
    FMovie->DropSound();
    const double rate = FMovie->Info().frameRate;
    // Frame period in whole milliseconds, e.g. 29.97 frames per second gives 33; rates below 1,
    // zero included, fall back to 40 ms.
    FPeriodMs = rate >= 1 ? int64_t(1000 / rate) : 40;
    return true;
}

void TMovieUnit::Play() {
    if (!FMovie) return;
    FClock.Start(FServices.Millis());
    FSound.Play();
    // FPlaying must be set before Step(0), which returns at once otherwise.
    FPlaying = true;
    // The first picture is there before the first frame step.
    Step(0);
}

int64_t TMovieUnit::StreamMs() { return FClock.Now(FSound.PositionMs(), FServices.Millis()); }

const TNxRGBBits* TMovieUnit::Picture() const { return FormLoaded() ? FormTop()->Image() : nullptr; }

int64_t TMovieUnit::PictureMs() const { return FMovie ? FMovie->CurrentMs() : -1; }

// The tick count is unused: time comes from the clock, so a late or missed step only passes over
// frames.
void TMovieUnit::Step(int) {
    if (!FPlaying || !FMovie) return;
    const int64_t t = StreamMs();
    // A frame is copied only when ShowTime reports true for time t.
    if (FMovie->ShowTime(t)) {
        TNxRGBBits* pic = FormTop()->Image();
        if (pic && pic->Created()) {
            // Three bytes per pixel take 24-bit BGR; any other depth takes 32-bit BGRX.
            const TNxMoviePixels layout = pic->Bpp() == 3 ? TNxMoviePixels::Bgr24 : TNxMoviePixels::Bgrx32;
            FMovie->CopyFrame(pic->Bits(), pic->Pitch(), pic->Width(), pic->Height(), layout);
            FFresh = true;
            // Panel mode marks the panel changed, while direct mode relies on FFresh, set just
            // above.
            if (FArgs.panelMode) FormTop()->SetModify();
        }
    }
    // The last picture stands for one frame period; the sound may run on.
    if (FMovie->AtEnd() && !FSound.Playing() && t >= FMovie->CurrentMs() + FPeriodMs) End();
}

// With whole false, only a picture not yet drawn is copied; whole forces a copy. Either way FFresh
// is cleared.
bool TMovieUnit::DrawFrame(TNxRGBBits& target, bool whole) {
    const TNxRGBBits* pic = Picture();
    if (!pic || !pic->Created() || (!whole && !FFresh)) return false;
    FFresh = false;
    // With the same pixel format and room for 640x480, rows are copied one by one because the two
    // pitches may differ; otherwise ConvertCopy converts the format.
    if (target.PixFormat() == pic->PixFormat() && target.Width() >= kW && target.Height() >= kH) {
        for (int y = 0; y < kH; ++y) std::memcpy(target.PixelAddr(0, y), pic->PixelAddr(0, y), size_t(kW) * pic->Bpp());
        return true;
    }
    return target.ConvertCopy(0, 0, *pic, 0, 0, kW, kH);
}

void TMovieUnit::End() {
    // The FPlaying guard means that a skip after the end, or a second press, posts only once.
    if (!FPlaying) return;
    FPlaying = false;
    FSound.Stop();
    FServices.Post(0);
}

void TMovieUnit::MoviePanelMouseDown(TNxRGBPanel*, TMouseButton, TShiftState, int, int) { End(); }

void TMovieUnit::MoviePanelKeyDown(TNxRGBPanel*, uint16_t& key, TShiftState) {
    if (!FPlaying || (key != vkSpace && key != vkReturn)) return;
    // Keys count only after kKeySkipMs of movie time, read from the same clock that drives the
    // picture.
    if (StreamMs() >= kKeySkipMs) End();
}
