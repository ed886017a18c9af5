/*
 * Measures and shows the frame rate. TFrameMeter spreads frame counts over five 250 ms buckets.
 * TFpsCounter saves the screen corner it covers, tones it and writes the value on it, and Restore
 * puts the saved corner back after presenting. Create must come first so that FSave exists.
 */
#include "app/fps_meter.h"

#include <cstdio>

#include "platform/font.h"

void TFrameMeter::Reset(int64_t t) {
    start.fill(0);
    count.fill(0);
    current = 0;
    start[0] = t;
    result = 0;
}

int TFrameMeter::Count(int64_t t) {
    // Example: with the bucket starting at 1000, t=1100 adds to it. At t=1260 the next bucket
    // starts at 1250 with this frame, and the result becomes the sum of the other four buckets,
    // that is, the frames of the last full second.
    const int64_t d = t - start[size_t(current)];
    if (d >= 0 && d < 1000) {
        if (d < 250) {
            ++count[size_t(current)];
        } else {
            const int next = (current + 1) % 5;
            start[size_t(next)] = start[size_t(current)] + 250;
            count[size_t(next)] = 1;
            current = next;
            int sum = 0;
            for (int i = 0; i < 5; ++i)
                if (i != current) sum += count[size_t(i)];
            result = sum > 999 ? 999 : sum;
        }
    } else {
        // A time before the bucket's start, or a gap of a second or more, restarts counting in
        // this bucket with a result of 0.
        start[size_t(current)] = t;
        count[size_t(current)] = 1;
        result = 0;
    }
    return result;
}

TFpsCounter::TFpsCounter(bool shown) : FShown(shown) {}

TFpsCounter::~TFpsCounter() = default;

bool TFpsCounter::Create(TBitDepth depth) {
    if (FShown && !FFont) {
        TNxFontDesc desc;
        desc.Name = kNxFaceMsGothic;
        desc.Height = -24;
        FFont = GetNonAntiAliasedFont(desc);
    }
    // FSave is remade on every call so a change of work depth gets a matching buffer.
    FSave.Release();
    FSave.SetBitDepth(depth);
    FSave.SetPixFormat(depth == bd32 ? pf32_888 : pf24_888);
    FSave.Resize(kArea.Width(), kArea.Height());
    return FSave.Create();
}

void TFpsCounter::Release() { FSave.Release(); }

void TFpsCounter::Draw(TNxRGBBits& target, TNxRectSet& dirty) {
    if (!FShown) return;
    // The corner is saved before it is toned so that Restore can put back the untouched picture.
    FSave.Draw(0, 0, target, kArea.left, 0, kArea.Width(), kArea.Height());
    target.ToneChange(kArea.left, 0, kArea.right - 1, kArea.bottom - 1, 0x404040);
    if (FFont && FFont->IsUsable()) {
        char text[16];
        std::snprintf(text, sizeof text, "%2d FPS", FMeter.result);
        const int w = FFont->TextExtent(text).cx;
        TNxTextSurface surf;
        surf.Bits = target.PixelAddr(kArea.left, 0);
        surf.Width = kArea.Width();
        surf.Height = kArea.Height();
        surf.Stride = target.Pitch();
        surf.BytesPerPixel = target.Bpp();
        // The black copy is drawn one pixel right and down, under the white one, as a shadow. Its
        // right edge sits near x=634 whatever the width.
        FFont->TextOut(surf, 635 - w - kArea.left, 1, text, 0x000000);
        FFont->TextOut(surf, 634 - w - kArea.left, 0, text, 0xFFFFFF);
    }
    dirty.UnionRect(kArea);
    // Recorded for Stale, so an unchanged frame whose count differs is still redrawn.
    FDrawnValue = FMeter.result;
}

void TFpsCounter::Restore(TNxRGBBits& target) {
    if (FShown) target.Draw(kArea.left, 0, FSave, 0, 0, kArea.Width(), kArea.Height());
}
