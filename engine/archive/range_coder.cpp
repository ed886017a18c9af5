/*
 * Implements a 32-bit range coder over 257 symbols, driven by an adaptive quasi-static frequency
 * model. TQSModel hands out intervals from cf_ while it gathers counts in newf_, and Rescale turns
 * those counts into the next cf_. For the decoder, Rescale also rebuilds the search table that
 * narrows GetSym's binary search. TRangeEncode and TRangeDecode each own one model, and Initialize
 * must succeed before Encode or Decode. For every symbol both sides look up its interval first and
 * call Update after, in the same order, so the two models stay identical.
 */
#include "engine/archive/range_coder.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

#include "engine/util/guard.h"

namespace {

constexpr int kSymbols = 257;       // 256 byte values and the end symbol
constexpr int kEndSymbol = 256;
constexpr int kLgTotal = 12;        // total frequency 4096
constexpr int kTotal = 1 << kLgTotal;
// The update period starts at (n >> 4) | 2 and doubles at each rescale up to this cap, e.g. 18,
// 36, …, 1152, then 2304 capped to 2000.
constexpr int kTargetRescale = 2000;

// low_ is kept below kTop (31 bits, bit 31 receiving a carry) and range_ above kBottom. low_ >>
// kShiftBits is the byte about to be emitted.
constexpr uint32_t kTop = 0x80000000u;
constexpr uint32_t kBottom = 0x00800000u;
constexpr int kShiftBits = 23;
constexpr int kExtraBits = 7;

struct InitTable {
    uint16_t f[kSymbols];
    // constexpr so the table exists at compile time and the static_assert below can check its sum.
    // f{} zeroes every entry first.
    constexpr InitTable() : f{}
    {
        struct Run { int from, to, freq; };
        constexpr Run runs[] = {
            {0, 0, 1400}, {1, 1, 640}, {2, 2, 320}, {3, 3, 240}, {4, 4, 160},
            {5, 5, 120}, {6, 6, 80}, {7, 7, 64}, {8, 8, 48}, {9, 9, 40},
            {10, 10, 32}, {11, 11, 24}, {12, 15, 20}, {16, 19, 16}, {20, 25, 12},
            {26, 31, 8}, {32, 47, 6}, {48, 63, 5}, {64, 95, 4}, {96, 133, 3},
            {134, 256, 2},
        };
        // The runs cover indices 0 to 256 without overlap, so each symbol gets exactly one nonzero
        // frequency. The end symbol 256 gets 2.
        for (const Run& r : runs)
            for (int i = r.from; i <= r.to; ++i) f[i] = static_cast<uint16_t>(r.freq);
    }
    constexpr int Sum() const
    {
        int s = 0;
        for (int i = 0; i < kSymbols; ++i) s += f[i];
        return s;
    }
};

constexpr InitTable kInit{};
// Reset falls back to equal frequencies when the sum is off, so this check is what keeps the
// shaped table in use.
static_assert(kInit.Sum() == kTotal, "initial frequencies must add up to the total");

}  // namespace

const uint16_t* NxRangeInitFreq() { return kInit.f; }

// ---------------------------------------------------------------- model

bool TQSModel::Init(int n, int lgTotal, bool compress, const uint16_t* initFreq, int targetRescale)
{
    Delete();
    // lgTotal at most 15 keeps the total in a uint16_t cf_ entry. n <= total lets every symbol
    // hold a frequency of at least 1.
    if (n < 2 || lgTotal < 1 || lgTotal > 15 || n > (1 << lgTotal)) return false;
    const bool ok = NxGuard([&] {
        n_ = n;
        total_ = 1 << lgTotal;
        targetRescale_ = targetRescale;
        // For lgTotal 12 the shift is 3, so each of the 512 search slots covers 8 cumulative
        // values.
        searchShift_ = lgTotal - kSearchBits;
        if (searchShift_ < 0) searchShift_ = 0;
        cf_.assign(n + 1, 0);
        newf_.assign(n + 1, 0);
        // cf_[n] is a sentinel that GetFreq reads as the last symbol's upper bound. Rescale never
        // rewrites it.
        cf_[n] = static_cast<uint16_t>(total_);
        cf_[0] = 0;
        if (!compress) {
            // Only the decoder looks symbols up. The last slot holds n - 1, so GetSym's search_[v
            // + 1] read has an upper bound for v = 511.
            search_.assign((1 << kSearchBits) + 1, 0);
            search_[1 << kSearchBits] = static_cast<uint16_t>(n - 1);
        } else {
            search_.clear();
        }
        allocated_ = true;
        Reset(initFreq);
    });
    // When the guarded block fails, the model is left unallocated rather than partly built.
    if (!ok) Delete();
    return ok;
}

void TQSModel::Delete()
{
    cf_.clear();
    cf_.shrink_to_fit();
    newf_.clear();
    newf_.shrink_to_fit();
    search_.clear();
    search_.shrink_to_fit();
    allocated_ = false;
}

void TQSModel::Reset(const uint16_t* initFreq)
{
    // For 257 symbols the first period is 16 | 2 = 18 updates.
    rescale_ = (n_ >> 4) | 2;
    nextLeft_ = 0;
    bool useInit = false;
    if (initFreq) {
        int sum = 0;
        for (int i = 0; i < n_; ++i) sum += initFreq[i];
        useInit = sum == total_;
    }
    if (useInit) {
        for (int i = 0; i < n_; ++i) newf_[i] = initFreq[i];
    } else {
        // Equal split with the remainder on the lowest symbols: 4096 / 257 = 15 rem 241, so
        // symbols 0 to 240 get 16 and the rest get 15.
        int each = total_ / n_;
        int extra = total_ % n_;
        for (int i = 0; i < n_; ++i) newf_[i] = static_cast<uint16_t>(each + (i < extra ? 1 : 0));
    }
    // nextLeft_ is 0 here, so this is a full rescale: cf_ is built from newf_, and newf_ restarts
    // from halved counts.
    Rescale();
}

void TQSModel::Rescale()
{
    // A period whose missing mass does not divide evenly runs in two parts. First, left_ updates
    // add increment_; then nextLeft_ updates add increment_ + 1. This way newf_ regains exactly
    // the halved-off mass.
    if (nextLeft_) {
        ++increment_;
        left_ = nextLeft_;
        nextLeft_ = 0;
        return;
    }
    if (rescale_ < targetRescale_) {
        rescale_ <<= 1;
        if (rescale_ > targetRescale_) rescale_ = targetRescale_;
    }
    // Walking down from the total, c ends at symbol 0's share. It equals newf_[0] only when the
    // gathered counts sum exactly to the total.
    int c = total_;
    int missing = total_;
    for (int i = n_ - 1; i > 0; --i) {
        int f = newf_[i];
        c -= f;
        cf_[i] = static_cast<uint16_t>(c);
        // Halving with | 1 keeps every frequency at least 1, e.g. 16 becomes 9 and 15 becomes 7.
        // missing collects what halving removed.
        f = (f >> 1) | 1;
        missing -= f;
        newf_[i] = static_cast<uint16_t>(f);
    }
    if (c != newf_[0]) {
        char text[64];
        std::snprintf(text, sizeof text, "rescaling left %d total frequency", c);
        throw std::runtime_error(text);
    }
    newf_[0] = static_cast<uint16_t>((newf_[0] >> 1) | 1);
    missing -= newf_[0];
    // For example, missing 2000 with period 36 gives increment 55 and nextLeft 20, so left_ is 16.
    // Then 16 * 55 + 20 * 56 = 2000.
    increment_ = missing / rescale_;
    nextLeft_ = missing % rescale_;
    left_ = rescale_ - nextLeft_;
    if (!search_.empty()) {
        // Each symbol fills the slots its interval touches. Lower symbols are written later, so a
        // shared slot holds the lowest symbol reaching it, which is the start GetSym's binary
        // search needs.
        for (int i = n_; i > 0;) {
            int end = (cf_[i] - 1) >> searchShift_;
            --i;
            for (int v = cf_[i] >> searchShift_; v <= end; ++v) search_[v] = static_cast<uint16_t>(i);
        }
    }
}

// ---------------------------------------------------------------- encoder

bool TRangeEncode::Initialize()
{
    if (initialized_) return true;
    initialized_ = model_.Init(kSymbols, kLgTotal, true, kInit.f, kTargetRescale);
    return initialized_;
}

void TRangeEncode::Release()
{
    model_.Delete();
    initialized_ = false;
}

void TRangeEncode::Reset()
{
    Release();
    Initialize();
}

void TRangeEncode::Normalize()
{
    // A zero range would spin the loop below. The flag makes Encode stop and fail.
    if (range_ == 0) {
        rangeZero_ = true;
        return;
    }
    // carry_ holds the newest unsettled byte and pending_ counts 0xFF bytes behind it. If the top
    // byte is below 0xFF, no carry can reach them, so they are final. If bit 31 is set, a carry
    // arrived, so carry_ + 1 and 0x00s are emitted. Otherwise the byte is 0xFF and is deferred.
    while (range_ <= kBottom) {
        if (low_ < (0xFFu << kShiftBits)) {
            Put(carry_);
            for (; pending_; --pending_) Put(0xFF);
            carry_ = static_cast<uint8_t>(low_ >> kShiftBits);
        } else if (low_ & kTop) {
            Put(static_cast<uint8_t>(carry_ + 1));
            for (; pending_; --pending_) Put(0x00);
            carry_ = static_cast<uint8_t>(low_ >> kShiftBits);
        } else {
            ++pending_;
        }
        range_ <<= 8;
        low_ = (low_ << 8) & (kTop - 1);
        ++byteCount_;
    }
}

void TRangeEncode::EncodeSym(int freq, int cumFreq)
{
    Normalize();
    // r = range / 4096. The interval ending at the total (cum + freq reaching 4096) also takes the
    // rounding remainder, so no part of range_ is left unused.
    uint32_t r = range_ >> kLgTotal;
    uint32_t t = r * static_cast<uint32_t>(cumFreq);
    low_ += t;
    if ((cumFreq + freq) >> kLgTotal) range_ -= t;
    else range_ = r * static_cast<uint32_t>(freq);
}

void TRangeEncode::Finish()
{
    Normalize();
    byteCount_ += 5;
    // t is low_'s top byte, raised by one when its lower 23 bits reach half of byteCount_. A t
    // above 0xFF carries into carry_.
    uint32_t t = low_ >> kShiftBits;
    if ((low_ & (kBottom - 1)) >= (byteCount_ >> 1)) ++t;
    if (t > 0xFF) {
        Put(static_cast<uint8_t>(carry_ + 1));
        for (; pending_; --pending_) Put(0x00);
    } else {
        Put(carry_);
        for (; pending_; --pending_) Put(0xFF);
    }
    Put(static_cast<uint8_t>(t & 0xFF));
    // The last three bytes are the low 24 bits of byteCount_, most significant first.
    Put(static_cast<uint8_t>(byteCount_ >> 16));
    Put(static_cast<uint8_t>(byteCount_ >> 8));
    Put(static_cast<uint8_t>(byteCount_));
}

bool TRangeEncode::Encode(const uint8_t* src, uint8_t* dst, int capacity, int length)
{
    // Empty input writes nothing, not even the end symbol, and succeeds even when uninitialized.
    if (length < 1) {
        outSize_ = 0;
        return true;
    }
    if (!initialized_ || busy_) return false;
    busy_ = true;
    dst_ = dst;
    dstPos_ = 0;
    // A negative capacity acts as 0, so the first Put sets overflow_.
    dstCap_ = capacity < 0 ? 0 : capacity;
    overflow_ = false;
    rangeZero_ = false;
    low_ = 0;
    // carry_ starts at 0 and becomes the stream's first byte, which the decoder skips.
    range_ = kTop;
    carry_ = 0;
    pending_ = 0;
    byteCount_ = 0;
    bool ok = NxGuard([&] {
        // Each byte is coded with the model as it stood before the byte, then counted. The decoder
        // updates in the same order.
        for (int i = 0; i < length && !overflow_ && !rangeZero_; ++i) {
            int f, c;
            model_.GetFreq(src[i], f, c);
            EncodeSym(f, c);
            model_.Update(src[i]);
        }
        int f, c;
        model_.GetFreq(kEndSymbol, f, c);
        EncodeSym(f, c);
        Finish();
    });
    // A truncated or stalled output is a failure, and OutSize reports 0.
    if (overflow_ || rangeZero_) ok = false;
    outSize_ = ok ? dstPos_ : 0;
    dst_ = nullptr;
    busy_ = false;
    return ok;
}

// ---------------------------------------------------------------- decoder

bool TRangeDecode::Initialize()
{
    if (initialized_) return true;
    initialized_ = model_.Init(kSymbols, kLgTotal, false, kInit.f, kTargetRescale);
    return initialized_;
}

void TRangeDecode::Release()
{
    model_.Delete();
    initialized_ = false;
}

void TRangeDecode::Reset()
{
    Release();
    Initialize();
}

void TRangeDecode::Normalize()
{
    if (range_ == 0) {
        rangeZero_ = true;
        return;
    }
    while (range_ <= kBottom) {
        // Each byte is split across two shifts. Its top seven bits enter low_ now, and its lowest
        // bit waits in last_ for the next shift, matching the encoder's 31-bit low_.
        low_ = (low_ << 8) | ((static_cast<uint32_t>(last_) << kExtraBits) & 0xFF);
        last_ = Get();
        low_ |= static_cast<uint32_t>(last_) >> (8 - kExtraBits);
        range_ <<= 8;
    }
}

bool TRangeDecode::Decode(const uint8_t* src, uint8_t* dst, int capacity, int length)
{
    if (length < 1) {
        outSize_ = 0;
        return true;
    }
    if (!initialized_ || busy_) return false;
    busy_ = true;
    src_ = src;
    srcPos_ = 0;
    srcLen_ = length;
    exhausted_ = false;
    rangeZero_ = false;
    step_ = 0;
    Get();  // the encoder's initial carry byte
    last_ = Get();
    low_ = static_cast<uint32_t>(last_) >> (8 - kExtraBits);
    // Starting at range 2^7, the first Normalize shifts in three bytes (2^7, 2^15, 2^23, 2^31),
    // reaching the encoder's starting range.
    range_ = 1u << kExtraBits;
    int written = 0;
    bool ok = NxGuard([&] {
        while (written < capacity && !exhausted_) {
            Normalize();
            if (rangeZero_) break;
            step_ = range_ >> kLgTotal;
            uint32_t v = low_ / step_;
            // Values past 4095 fall in the rounding remainder that the encoder gives to the
            // interval ending at the total. Clamping maps them into that interval.
            if (v >> kLgTotal) v = kTotal - 1;
            int s = model_.GetSym(static_cast<int>(v));
            if (s == kEndSymbol) break;
            dst[written++] = static_cast<uint8_t>(s);
            int f, c;
            model_.GetFreq(s, f, c);
            uint32_t t = step_ * static_cast<uint32_t>(c);
            low_ -= t;
            if (c + f < kTotal) range_ = step_ * static_cast<uint32_t>(f);
            else range_ -= t;
            model_.Update(s);
        }
        int f, c;
        // The end symbol's interval is removed whether the loop stopped on it or on capacity.
        // Normalize then reads the bytes it covers, so running out of input here still fails the
        // call.
        model_.GetFreq(kEndSymbol, f, c);
        uint32_t t = step_ * static_cast<uint32_t>(c);
        low_ -= t;
        if (c + f < kTotal) range_ = step_ * static_cast<uint32_t>(f);
        else range_ -= t;
        Normalize();
    });
    if (exhausted_ || rangeZero_) ok = false;
    outSize_ = ok ? written : 0;
    src_ = nullptr;
    busy_ = false;
    return ok;
}
