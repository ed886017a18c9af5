/*
 * Implements the block-sorting codec. Each block goes through a Burrows-Wheeler transform built on
 * an induced-sorting suffix array, then move-to-front, then the range coder, and is framed with a
 * four-byte header. TZarnithEncode::Run keeps one TMTFEncode and one TRangeEncode for the whole
 * run, so their state flows from block to block. It falls back to a stored block when coding does
 * not shrink the data. TZarnithDecode::Run undoes the stages in reverse with the same persistent
 * state. After a stored block both sides reset the coder's model so they stay in step.
 */
#include "engine/archive/zarnith.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/util/guard.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The decode block limit matches the 1 to 32768 L allowed by the header. The input buffer holds
// any S a u16 header can give.
constexpr int kMaxDecodeBlock = 32768;
constexpr int kDecodeInBuf = 65540;

inline int Percent(int64_t done, int64_t total)
{
    // A non-positive total reports 100 instead of dividing by zero.
    return total <= 0 ? 100 : static_cast<int>(done * 100 / total);
}

// Suffix array by induced sorting. s[0..n) holds values in [0, K) and ends
// with a unique smallest 0; SA receives the n suffix starts in order. The
// reduced problem of each level lives in the upper part of SA.
void SaIs(const int* s, int* SA, int n, int K, std::vector<int>& workBuf)
{
    // One suffix, the sentinel, needs no sorting.
    if (n == 1) {
        SA[0] = 0;
        return;
    }
    std::vector<int> ownWork;
    int* st;
    // The caller's buffer is reused when large enough. Recursive calls pass an empty vector, so
    // each level below owns its array.
    if (static_cast<int>(workBuf.size()) >= n) {
        st = workBuf.data();
    } else {
        ownWork.resize(n);
        st = ownWork.data();
    }
    // st[i] = character * 2 + type, type 1 when suffix i is S-type (smaller
    // than suffix i + 1): one load gives both in the induction passes.
    st[n - 1] = s[n - 1] * 2 + 1;
    for (int i = n - 2; i >= 0; --i) {
        // Suffix i is S-type when its character is smaller than the next one, or equal to it with
        // the next suffix S-type. The last suffix (the sentinel) counts as S.
        int type = (s[i] < s[i + 1] || (s[i] == s[i + 1] && (st[i + 1] & 1))) ? 1 : 0;
        st[i] = s[i] * 2 + type;
    }
    // LMS means an S-type position whose left neighbour is L-type. Position 0 never qualifies.
    auto isLms = [st](int i) { return i > 0 && (st[i] & 1) && !(st[i - 1] & 1); };

    std::vector<int> count(K, 0), bkt(K);
    for (int i = 0; i < n; ++i) ++count[s[i]];
    auto bucketStarts = [&] {
        int sum = 0;
        for (int c = 0; c < K; ++c) { bkt[c] = sum; sum += count[c]; }
    };
    auto bucketEnds = [&] {
        int sum = 0;
        for (int c = 0; c < K; ++c) { sum += count[c]; bkt[c] = sum; }
    };
    int* const b = bkt.data();
    // The left-to-right pass places L-type predecessors at bucket starts, and the right-to-left
    // pass places S-type ones at bucket ends. Entries of -1 and 0 give j < 0 and are skipped.
    auto induce = [&] {
        bucketStarts();
        for (int i = 0; i < n; ++i) {
            int j = SA[i] - 1;
            if (j >= 0) {
                int v = st[j];
                if (!(v & 1)) SA[b[v >> 1]++] = j;
            }
        }
        bucketEnds();
        for (int i = n - 1; i >= 0; --i) {
            int j = SA[i] - 1;
            if (j >= 0) {
                int v = st[j];
                if (v & 1) SA[--b[v >> 1]] = j;
            }
        }
    };

    // Stage 1: sort the LMS substrings.
    bucketEnds();
    std::fill(SA, SA + n, -1);
    for (int i = 1; i < n; ++i)
        if (isLms(i)) SA[--bkt[s[i]]] = i;
    induce();

    int n1 = 0;
    for (int i = 0; i < n; ++i)
        if (isLms(SA[i])) SA[n1++] = SA[i];
    std::fill(SA + n1, SA + n, -1);
    int name = 0, prev = -1;
    // Adjacent sorted LMS substrings are compared by character and type until a difference or the
    // next LMS position. Equal substrings share a name. LMS positions are at least two apart, so
    // n1 + pos / 2 is distinct for each and stays below n.
    for (int i = 0; i < n1; ++i) {
        int pos = SA[i];
        bool diff = false;
        for (int d = 0; d < n; ++d) {
            if (prev == -1 || st[pos + d] != st[prev + d]) {
                diff = true;
                break;
            }
            if (d > 0 && (isLms(pos + d) || isLms(prev + d))) break;
        }
        if (diff) {
            ++name;
            prev = pos;
        }
        SA[n1 + pos / 2] = name - 1;
    }
    // Moving the names to the tail keeps them in text order. This forms the reduced string s1 in
    // SA[n - n1, n).
    for (int i = n - 1, j = n - 1; i >= n1; --i)
        if (SA[i] >= 0) SA[j--] = SA[i];

    // Stage 2: order the LMS suffixes, recursing while names repeat.
    int* SA1 = SA;
    int* s1 = SA + n - n1;
    // Distinct names already order the LMS suffixes, so inverting s1 is enough. Repeated names
    // need the reduced string sorted recursively over an alphabet of name symbols.
    if (name < n1) {
        std::vector<int> none;
        SaIs(s1, SA1, n1, name, none);
    } else {
        for (int i = 0; i < n1; ++i) SA1[s1[i]] = i;
    }

    // Stage 3: induce the full order from the sorted LMS suffixes. The work
    // array of this level is still intact (recursion used its own).
    for (int i = 1, j = 0; i < n; ++i)
        if (isLms(i)) s1[j++] = i;
    for (int i = 0; i < n1; ++i) SA1[i] = s1[SA1[i]];
    std::fill(SA + n1, SA + n, -1);
    bucketEnds();
    // From the highest rank down, each target slot lies at or above i, so no unmoved entry is
    // overwritten. Clearing SA[i] first leaves -1 wherever nothing lands.
    for (int i = n1 - 1; i >= 0; --i) {
        int j = SA[i];
        SA[i] = -1;
        SA[--bkt[s[j]]] = j;
    }
    induce();
}

}  // namespace

// ---------------------------------------------------------------- BWT

bool TBWTEncode::Alloc()
{
    if (!NxGuard([&] {
            // One extra entry holds the sentinel appended to the text.
            text_.resize(kMaxBlock + 1);
            sa_.resize(kMaxBlock + 1);
            work_.resize(kMaxBlock + 1);
            fail_.resize(kMaxBlock);
        })) {
        Free();
        return false;
    }
    return true;
}

void TBWTEncode::Free()
{
    text_ = {};
    sa_ = {};
    work_ = {};
    fail_ = {};
}

bool TBWTEncode::Encode(const uint8_t* block, uint8_t* out, int L)
{
    if (L < 1 || L > kMaxBlock) return false;
    if (static_cast<int>(text_.size()) < L + 1 && !Alloc()) return false;

    bool same = true;
    for (int i = 1; i < L && same; ++i) same = block[i] == block[0];
    // All rotations are equal, so ties by start put rotation 0 first. The index is 0 and the
    // output is the block itself.
    if (same) {
        out[0] = out[1] = 0;
        std::memset(out + 2, block[0], L);
        return true;
    }

    // Least rotation m (two-pointer scan). Rotated to it, a block that is not
    // periodic is a Lyndon word, and the order of a Lyndon word's rotations
    // is the order of its suffixes. When the scan finds two equal rotations
    // the block is u repeated L / p times; its sorted rotations are those of
    // u, each repeated, in start order.
    auto leastRotation = [block](int p, bool& periodic) {
        int i = 0, j = 1, k = 0;
        periodic = false;
        while (i < p && j < p) {
            // k reaching p means rotations i and j match in full, so the block repeats with a
            // period dividing p.
            if (k == p) {
                periodic = true;
                break;
            }
            int a = i + k, b = j + k;
            if (a >= p) a -= p;
            if (b >= p) b -= p;
            const uint8_t x = block[a], y = block[b];
            if (x == y) {
                ++k;
                continue;
            }
            // On a mismatch at offset k, the larger candidate and the k starts after it cannot be
            // least, so they are skipped.
            if (x > y) i += k + 1; else j += k + 1;
            if (i == j) ++j;
            k = 0;
        }
        return std::min(i, j);
    };
    int p = L;
    bool periodic;
    int m = leastRotation(L, periodic);
    if (periodic) {
        // Shortest period via the prefix function; it divides L here.
        int* pi = fail_.data();
        pi[0] = 0;
        for (int x = 1, k = 0; x < L; ++x) {
            while (k > 0 && block[x] != block[k]) k = pi[k - 1];
            if (block[x] == block[k]) ++k;
            pi[x] = k;
        }
        // For example, with "abab", pi[3] = 2, so p = 2 and reps = 2.
        p = L - pi[L - 1];
        if (L % p != 0) p = L;
        m = leastRotation(p, periodic);
    }
    const int reps = L / p;

    int* text = text_.data();
    for (int t = 0, src = m; t < p; ++t) {
        // The least rotation of one period is shifted up by 1, so the appended 0 is a unique
        // smallest sentinel over an alphabet of 257.
        text[t] = block[src] + 1;
        if (++src == p) src = 0;
    }
    text[p] = 0;
    SaIs(text, sa_.data(), p + 1, 257, work_);

    uint8_t* o = out + 2;
    int index = 0;
    for (int q = 0; q < p; ++q) {
        // sa_[0] is the sentinel and is skipped. Rank q maps back to rotation start r, whose last
        // byte is the one before r cyclically. For "abab", ranks give r = 0 and r = 1, emitting
        // "bb" then "aa", with index 0.
        int r = m + sa_[q + 1];
        if (r >= p) r -= p;
        // Each period rotation stands for reps equal rotations that sort together by start.
        // Rotation 0 is the first of its group, so its row is q * reps.
        if (r == 0) index = q * reps;
        uint8_t last = block[r == 0 ? p - 1 : r - 1];
        if (reps == 1) *o++ = last;
        else {
            std::memset(o, last, reps);
            o += reps;
        }
    }
    // The primary index is stored little-endian. The largest row, 65535, still fits.
    out[0] = static_cast<uint8_t>(index);
    out[1] = static_cast<uint8_t>(index >> 8);
    return true;
}

bool TBWTDecode::Alloc()
{
    return NxGuard([&] { next_.resize(TBWTEncode::kMaxBlock); });
}

void TBWTDecode::Free() { next_ = {}; }

bool TBWTDecode::Decode(const uint8_t* in, uint8_t* out, int inLen)
{
    if (inLen < 3 || inLen > TBWTEncode::kMaxBlock + 2) return false;
    const int L = inLen - 2;
    const int index = in[0] | (in[1] << 8);
    // The index must name one of the L rows.
    if (index >= L) return false;
    if (static_cast<int>(next_.size()) < L && !Alloc()) return false;
    const uint8_t* b = in + 2;
    int end[256] = {};
    for (int x = 0; x < L; ++x) ++end[b[x]];
    for (int c = 1; c < 256; ++c) end[c] += end[c - 1];
    uint32_t* T = next_.data();
    // Filling from the back keeps equal bytes in order. T[k] is the row whose last byte sits at
    // position k of the sorted first column, matching the tie rule by start.
    for (int x = L - 1; x >= 0; --x) T[--end[b[x]]] = static_cast<uint32_t>(x);
    // Rotation 0's first byte is the first-column byte of its row, and following T from there
    // yields the text forward.
    uint32_t p = T[index];
    for (int x = 0; x < L; ++x) {
        out[x] = b[p];
        p = T[p];
    }
    return true;
}

// ---------------------------------------------------------------- MTF

void TMTFEncode::Reset()
{
    for (int i = 0; i < 256; ++i) list_[i] = static_cast<uint8_t>(i);
}

// Position of c in the list; c is always present.
static inline int MtfFind(const uint8_t* list, uint8_t c)
{
#if defined(__SSE2__)
    const __m128i key = _mm_set1_epi8(static_cast<char>(c));
    for (int off = 0;; off += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(list + off));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, key)));
        // The list holds all 256 values, so c is found by offset 240 at the latest, and no load
        // reads past the list.
        if (mask) return off + __builtin_ctz(mask);
    }
#else
    int i = 0;
    while (list[i] != c) ++i;
    return i;
#endif
}

void TMTFEncode::Encode(uint8_t* buf, int n)
{
    uint8_t* list = list_;
    for (int x = 0; x < n; ++x) {
        const uint8_t c = buf[x];
        // A repeat of the front byte codes as 0 with no list change.
        if (list[0] == c) {
            buf[x] = 0;
            continue;
        }
        const int i = MtfFind(list, c);
        // Both branches shift list[0, i) up by one. Short shifts use a loop, longer ones memmove.
        if (i < 16) {
            for (int k = i; k > 0; --k) list[k] = list[k - 1];
        } else {
            std::memmove(list + 1, list, i);
        }
        list[0] = c;
        buf[x] = static_cast<uint8_t>(i);
    }
}

void TMTFDecode::Reset()
{
    for (int i = 0; i < 256; ++i) list_[i] = static_cast<uint8_t>(i);
}

void TMTFDecode::Decode(uint8_t* buf, int n)
{
    uint8_t* list = list_;
    for (int x = 0; x < n; ++x) {
        const int i = buf[x];
        // Rank i gives back the byte at list[i], then the list moves exactly as the encoder's did.
        const uint8_t c = list[i];
        if (i < 16) {
            for (int k = i; k > 0; --k) list[k] = list[k - 1];
        } else {
            std::memmove(list + 1, list, i);
        }
        list[0] = c;
        buf[x] = c;
    }
}

// ---------------------------------------------------------------- encoder

bool TZarnithEncode::Encode(int srcSize, int outLimit, const NxReadFn& read, const NxWriteFn& write,
                            const NxProgressFn& progress)
{
    // An empty source succeeds with no output, before the busy check.
    if (srcSize == 0) {
        outSize_ = 0;
        return true;
    }
    if (busy_ || srcSize < 0) return false;
    busy_ = true;
    const bool ok = NxGuard([&] { return Run(srcSize, outLimit, read, write, progress); });
    if (!ok) outSize_ = 0;
    busy_ = false;
    return ok;
}

bool TZarnithEncode::Run(int srcSize, int outLimit, const NxReadFn& read, const NxWriteFn& write,
                         const NxProgressFn& progress)
{
    const int B = blockLen_;
    // out holds the 4-byte header plus 2 * B + 4 bytes of coder room.
    std::vector<uint8_t> in(B), trans(B + 2), out(2 * B + 4 + 4);
    TBWTEncode bwt;
    TMTFEncode mtf;
    TRangeEncode rc;
    // The transform, list and model persist across blocks. Each block after the first sees the
    // previous block's move-to-front list and coder model.
    if (!bwt.Alloc() || !rc.Initialize()) return false;

    int consumed = 0;
    int64_t total = 0;
    while (consumed < srcSize) {
        const int L = std::min(B, srcSize - consumed);
        if (!read(in.data(), L)) return false;
        consumed += L;
        if (!bwt.Encode(in.data(), trans.data(), L)) return false;
        mtf.Encode(trans.data(), L + 2);
        uint8_t* payload = out.data() + 4;
        int S;
        // A coded block is kept only when strictly shorter than L + 2 bytes. That keeps S below L
        // + 6, so the decoder can tell it from a stored block. For L 32768, a stored block has S
        // 32774.
        if (rc.Encode(trans.data(), payload, 2 * B + 4, L + 2) && rc.OutSize() < L + 2) {
            S = rc.OutSize() + 4;
        } else {
            S = L + 6;
            std::memcpy(payload, trans.data(), L + 2);
            // A failed Encode may already have updated the model, so the model is reset. The
            // decoder resets at the matching stored block.
            rc.Reset();
            if (!rc.Initialized()) return false;
        }
        total += S;
        // The limit is checked before writing, so no block past outLimit is written.
        if (total > outLimit) return false;
        out[0] = static_cast<uint8_t>(S);
        out[1] = static_cast<uint8_t>(S >> 8);
        out[2] = static_cast<uint8_t>(L);
        out[3] = static_cast<uint8_t>(L >> 8);
        if (!write(out.data(), S)) return false;
        if (progress) progress(Percent(consumed, srcSize));
    }
    outSize_ = static_cast<int>(total);
    return true;
}

// ---------------------------------------------------------------- decoder

bool TZarnithDecode::Decode(int storedSize, int size, const NxReadFn& read, const NxWriteFn& write,
                            const NxProgressFn& progress)
{
    // Nothing stored is only complete when nothing is expected either.
    if (storedSize == 0) return size == 0;
    if (busy_ || storedSize < 0 || size < 0) return false;
    busy_ = true;
    const bool ok = NxGuard([&] { return Run(storedSize, size, read, write, progress); });
    busy_ = false;
    return ok;
}

bool TZarnithDecode::Run(int storedSize, int size, const NxReadFn& read, const NxWriteFn& write,
                         const NxProgressFn& progress)
{
    std::vector<uint8_t> in(kDecodeInBuf), trans(kMaxDecodeBlock + 2), out(kMaxDecodeBlock);
    TBWTDecode ibwt;
    TMTFDecode mtf;
    TRangeDecode rd;
    if (!ibwt.Alloc() || !rd.Initialize()) return false;

    int64_t consumed = 0;
    int64_t produced = 0;
    for (;;) {
        // For example, 3 bytes remaining cannot hold a block header.
        if (storedSize - consumed < 4) return false;  // no room for a block header
        if (!read(in.data(), 2)) return false;
        const int S = in[0] | (in[1] << 8);
        // S must cover its own header and fit in what remains of the stored stream.
        if (S < 4 || S > storedSize - consumed) return false;
        if (!read(in.data() + 2, S - 2)) return false;
        consumed += S;
        const int L = in[2] | (in[3] << 8);
        if (L < 1 || L > kMaxDecodeBlock) return false;
        const uint8_t* payload = in.data() + 4;
        // S exactly L + 6 marks a stored block, carrying the L + 2 transformed bytes raw.
        if (S == L + 6) {
            std::memcpy(trans.data(), payload, L + 2);
            rd.Reset();
            if (!rd.Initialized()) return false;
        } else if (!rd.Decode(payload, trans.data(), L + 2, S - 4) || rd.OutSize() != L + 2) {
            return false;
        }
        // The stages are undone in reverse: move-to-front first, then the inverse transform.
        mtf.Decode(trans.data(), L + 2);
        if (!ibwt.Decode(trans.data(), out.data(), L + 2)) return false;
        int n = L;
        // Output is cut at size. For example, a final block of L 100 with 40 bytes still expected
        // writes 40.
        if (produced + n > size) n = static_cast<int>(size - produced);
        if (n > 0 && !write(out.data(), n)) return false;
        produced += n;
        if (progress) progress(Percent(consumed, storedSize));
        // Decoding stops once size bytes are produced. Any stored bytes after that block are not
        // read.
        if (produced >= size) return true;
    }
}
