/*
 * Implements the Oskava codec as two streaming state machines plus the hash table the encoder
 * searches. Encode fills a sliding window (a history area followed by look-ahead) from the read
 * callback. At each position HushSearch asks the hash table for the longest earlier match, and Run
 * emits a literal or a match item into out_, grouped under 32-bit flag words; whole groups go to
 * the write callback each time the window shifts. Decode reads stored bytes in chunks and expands
 * groups into out_, whose front keeps the last kHistory bytes as the match source, and writes out
 * whenever more than kPendingMax bytes are pending. Both entry points refuse reentrant use through
 * busy_, run under NxGuard and drop their buffers afterwards.
 */
#include "engine/archive/oskava.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/util/guard.h"

namespace {

// kHistory (1536) is larger than kMaxDist (1535), so every match source the encoder may refer to
// still lies in the window after a shift.
constexpr int kHistory = 1536;       // window history kept before the look-ahead
constexpr int kLookAhead = 32768;
constexpr int kWindow = kHistory + kLookAhead;
// A refill happens only once cur_ is more than kRefill past kHistory, so shifting by kRefill
// leaves cur_ at least kHistory + 1 bytes into the window.
constexpr int kRefill = 16384;       // bytes shifted out / read in per refill
// The ring holds one node per inserted position, so a chain only reaches the last 1535 positions,
// the same span as kMaxDist.
constexpr int kNodes = 1535;         // positions the hash table remembers
constexpr int kMaxDist = 1535;
// A match may grow by at most this much between refills; with a look-ahead of 32768 and refills
// every 16384 bytes, at least 8192 bytes stay ahead of cur_ when the source continues.
constexpr int kMaxMatch = 8192;
constexpr int kGoodEnough = 1024;    // stop searching beyond this length
constexpr int kEncOutBuf = 65536;    // holds everything produced between refills

constexpr int kInChunk = 16384;
constexpr int kInMargin = 256;
// The memset after each refill clears 64 bytes past the data. The unread remainder (under
// kInMargin) plus one chunk plus those 64 bytes is exactly kInBuf.
constexpr int kInBuf = kInChunk + kInMargin + 64;  // slack: a group may read past the end
constexpr int kPendingMax = 16384;   // decoder writes out beyond this many bytes
// Room for up to kHistory bytes of kept history, up to kPendingMax pending bytes, one more item of
// up to 65535 bytes, and 16 bytes for the block copies that overshoot n.
constexpr int kOutBuf = kHistory + kPendingMax + 65535 + 16;

// Stores v least significant byte first: 0x80000000 is laid down as 00 00 00 80, the order Decode
// reads the flag back in.
inline void PutLE32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// A non-positive total counts as finished. Otherwise the result truncates, e.g. done 3 of total 8
// gives 37.
inline int Percent(int64_t done, int64_t total)
{
    return total <= 0 ? 100 : static_cast<int>(done * 100 / total);
}

}  // namespace

// ---------------------------------------------------------------- hash table

bool TOskavaHush::Init(int nodeCount)
{
    // One head per possible two-byte key, hence 65536 heads. If either allocation throws, both
    // vectors are emptied so no half-built table remains.
    if (nodeCount < 1) return false;
    if (!NxGuard([&] {
            heads_.assign(65536, -1);
            nodes_.assign(nodeCount, Node{-1, 0, -1, -1});
        })) {
        heads_.clear();
        nodes_.clear();
        return false;
    }
    // The ring starts filling at slot 0.
    next_ = 0;
    return true;
}

void TOskavaHush::Clear()
{
    // Returns to the state Init leaves without reallocating.
    std::fill(heads_.begin(), heads_.end(), -1);
    std::fill(nodes_.begin(), nodes_.end(), Node{-1, 0, -1, -1});
    next_ = 0;
}

// Slots are reused in ring order. The node in slot next_ is the oldest overall, so it is unlinked
// from its own chain before taking the new key. If it had no newer neighbour it was that chain's
// head, and the head moves to its older neighbour. With 3 nodes, inserting the fourth position
// reuses slot 0 and forgets the first position.
void TOskavaHush::Insert(int key, int pos)
{
    int idx = next_;
    Node& nd = nodes_[idx];
    if (nd.key >= 0) {
        if (nd.newer >= 0) nodes_[nd.newer].older = nd.older;
        else heads_[nd.key] = nd.older;
        if (nd.older >= 0) nodes_[nd.older].newer = nd.newer;
    }
    nd.key = key;
    nd.pos = pos;
    nd.newer = -1;
    // The new node becomes the head of its key's chain, which keeps each chain ordered newest to
    // oldest.
    nd.older = heads_[key];
    if (nd.older >= 0) nodes_[nd.older].newer = idx;
    heads_[key] = idx;
    if (++next_ == static_cast<int>(nodes_.size())) next_ = 0;
}

// ---------------------------------------------------------------- encoder

void TOskavaEncode::HushSearch(int& bestLen, int& bestDist) const
{
    // With fewer than 2 bytes left there is no two-byte key and no match of the minimum length 2.
    bestLen = 0;
    bestDist = 0;
    int r = srcSize_ - pos_;
    if (r < 2) return;
    int maxLen = std::min(r, kMaxMatch);
    const uint8_t* p = window_.data() + cur_;
    int key = p[0] | (p[1] << 8);
    for (int node = hush_.First(key); node >= 0; node = hush_.Next(node)) {
        int d = pos_ - hush_.At(node).pos;
        // Chains run newest first, so distances grow along them. Nodes outside the encodable range
        // are skipped. Because only a strictly longer length replaces the best, the nearest of
        // equal-length matches is kept.
        if (d > kMaxDist || d < 1) continue;
        const uint8_t* q = p - d;
        // The bucket is exact on the key, so the first two bytes are known to match.
        int len = 2;
        while (len + 8 <= maxLen) {
            uint64_t a, b;
            std::memcpy(&a, p + len, 8);
            std::memcpy(&b, q + len, 8);
            if (a != b) {
                // Both words are loaded little-endian, so the lowest set bit of the XOR lies in
                // the first differing byte. For example, a first difference in the third byte of
                // the block sets a bit in 16..23, and 2 is added.
                len += __builtin_ctzll(a ^ b) >> 3;
                goto counted;
            }
            len += 8;
        }
        while (len < maxLen && p[len] == q[len]) ++len;
    counted:
        if (len > bestLen) {
            bestLen = len;
            bestDist = d;
            // Once a match is longer than kGoodEnough, the rest of the chain is not searched.
            if (len > kGoodEnough) break;
        }
    }
}

bool TOskavaEncode::Flush(const NxWriteFn& write, int upTo)
{
    // The buffer holds bytes flushed_ .. produced_. After handing the first upTo bytes to write,
    // the remaining produced_ - flushed_ bytes are moved to the front, keeping buffer offsets
    // equal to produced_ - flushed_.
    if (upTo <= 0) return true;
    if (!write(out_.data(), upTo)) return false;
    flushed_ += upTo;
    int rest = (produced_ - flushed_);
    std::memmove(out_.data(), out_.data() + upTo, rest);
    return true;
}

bool TOskavaEncode::Encode(int srcSize, int outLimit, const NxReadFn& read, const NxWriteFn& write,
                           const NxProgressFn& progress)
{
    // An empty source succeeds with an output size of 0 without calling read or write.
    if (srcSize == 0) {
        outSize_ = 0;
        return true;
    }
    if (busy_ || srcSize < 0) return false;
    busy_ = true;
    // Exceptions from the callbacks or from allocation become a plain false here.
    const bool ok = NxGuard([&] { return Run(srcSize, outLimit, read, write, progress); });
    if (!ok) outSize_ = 0;
    window_.clear();
    window_.shrink_to_fit();
    out_.clear();
    out_.shrink_to_fit();
    // Replaces the full node ring with a one-node table so the encoder holds little memory between
    // calls.
    hush_.Init(1);
    busy_ = false;
    return ok;
}

bool TOskavaEncode::Run(int srcSize, int outLimit, const NxReadFn& read, const NxWriteFn& write,
                        const NxProgressFn& progress)
{
    srcSize_ = srcSize;
    // The 8 extra bytes cover the 8-byte compares and the second key byte read at the last valid
    // position.
    window_.assign(kWindow + 8, 0);
    out_.assign(kEncOutBuf, 0);
    if (!hush_.Init(kNodes)) return false;
    hush_.Clear();

    int first = std::min(srcSize, kLookAhead);
    if (!read(window_.data() + kHistory, first)) return false;
    int readTotal = first;
    int validEnd = kHistory + first;
    cur_ = kHistory;
    pos_ = 0;
    flushed_ = 0;
    // Offset 0 is reserved for the first group's flag word. It is filled in when the group closes.
    produced_ = 4;          // the first flag word's place
    int flagAt = 0;         // buffer offset of the open group's flag word
    uint32_t flag = 0;
    uint32_t bit = 0x80000000u;
    int items = 0;
    uint8_t* w = window_.data();

    while (pos_ < srcSize) {
        int len, dist;
        HushSearch(len, dist);
        uint8_t* o = out_.data() + (produced_ - flushed_);
        if (len >= 2) {
            flag |= bit;
            // Lengths 2..14 become codes 1..13 (len - 1); 15..255 become code 14 plus one length
            // byte; longer lengths become code 15 plus two bytes, low byte first. For example, len
            // 300 gives code 15 followed by 0x2C 0x01.
            int lc = len <= 14 ? len - 1 : (len <= 255 ? 14 : 15);
            // Distances 1..10 become codes 0..9. Larger distances become 10 + (dist >> 8),
            // followed by the low byte. For example, dist 700 gives code 12 and byte 0xBC, which
            // decodes to (12 - 10) * 256 + 188 = 700. The largest distance, 1535, gives code 15.
            int dc = dist <= 10 ? dist - 1 : 10 + (dist >> 8);
            int n = 0;
            o[n++] = static_cast<uint8_t>((lc << 4) | dc);
            if (lc == 14) {
                o[n++] = static_cast<uint8_t>(len);
            } else if (lc == 15) {
                o[n++] = static_cast<uint8_t>(len);
                o[n++] = static_cast<uint8_t>(len >> 8);
            }
            if (dc >= 10) o[n++] = static_cast<uint8_t>(dist);
            produced_ += n;
            // Every position a match covers is inserted, so later searches can start inside it.
            for (int k = 0; k < len; ++k) {
                const uint8_t* p = w + cur_ + k;
                hush_.Insert(p[0] | (p[1] << 8), pos_ + k);
            }
            cur_ += len;
            pos_ += len;
        } else {
            const uint8_t* p = w + cur_;
            hush_.Insert(p[0] | (p[1] << 8), pos_);
            *o = p[0];
            ++produced_;
            ++cur_;
            ++pos_;
        }
        bit >>= 1;
        ++items;
        // A group closes after 32 items or at the end of the input. A new flag word is reserved
        // only while input remains, so no empty group follows the last one.
        if (items == 32 || pos_ >= srcSize) {
            PutLE32(out_.data() + flagAt, flag);
            if (pos_ < srcSize) {
                flagAt = produced_ - flushed_;
                produced_ += 4;
                flag = 0;
                bit = 0x80000000u;
                items = 0;
            }
        }
        // The limit counts flag words too. It is checked after every item, so the output never
        // passes outLimit by more than one item.
        if (produced_ > outLimit) return false;
        if (pos_ >= srcSize) break;
        // The window is shifted and refilled. Then everything before the open group's flag word is
        // written out; that word is still being filled, so it stays buffered and ends up at offset
        // 0.
        if (cur_ - kHistory >= kRefill + 1) {
            std::memmove(w, w + kRefill, validEnd - kRefill);
            cur_ -= kRefill;
            validEnd -= kRefill;
            int n = std::min(kRefill, srcSize - readTotal);
            if (n > 0) {
                if (!read(w + validEnd, n)) return false;
                validEnd += n;
                readTotal += n;
            }
            if (!Flush(write, flagAt)) return false;
            flagAt = 0;
            if (progress) progress(Percent(pos_, srcSize));
        }
    }
    // Whatever remains, including the last flag word, goes out here. outSize_ is the total output.
    if (!Flush(write, produced_ - flushed_)) return false;
    outSize_ = produced_;
    if (progress) progress(100);
    return true;
}

// ---------------------------------------------------------------- decoder

bool TOskavaDecode::Decode(int storedSize, int size, const NxReadFn& read, const NxWriteFn& write,
                           const NxProgressFn& progress)
{
    // Nothing stored is only complete when nothing is expected either.
    if (storedSize == 0) return size == 0;
    // Reentrant calls and negative sizes are refused without touching the streams.
    if (busy_ || storedSize < 0 || size < 0) return false;
    busy_ = true;
    const bool ok = NxGuard([&] { return Run(storedSize, size, read, write, progress); });
    in_.clear();
    in_.shrink_to_fit();
    out_.clear();
    out_.shrink_to_fit();
    busy_ = false;
    return ok;
}

bool TOskavaDecode::Run(int storedSize, int size, const NxReadFn& read, const NxWriteFn& write,
                        const NxProgressFn& progress)
{
    // The input buffer is zero-filled, so the slack past the first chunk holds defined bytes.
    in_.assign(kInBuf, 0);
    out_.resize(kOutBuf);
    uint8_t* const inBase = in_.data();
    uint8_t* const outBase = out_.data();

    int inRead = std::min(storedSize, kInChunk);
    if (!read(inBase, inRead)) return false;
    const uint8_t* ip = inBase;
    const uint8_t* iend = inBase + inRead;

    uint8_t* op = outBase;          // next output byte
    int64_t produced = 0;
    int64_t written = 0;
    uint32_t flag = 0;
    uint32_t bit = 0;               // 0: the next item starts a new group
    // Refill once fewer than kInMargin unread bytes remain and input is left.
    auto refillPoint = [&] {
        // While stored bytes remain unread, the refill point sits kInMargin before the end of the
        // loaded data. After the last chunk it lies beyond anything ip reaches, so no further
        // refill happens.
        return inRead < storedSize ? iend - kInMargin : iend + kInBuf;
    };
    const uint8_t* refillAt = refillPoint();

    while (produced < size) {
        // The check runs only at the top of each item. One item consumes at most a 4-byte flag
        // word plus 32 literal bytes, far less than kInMargin, so an item never starts without its
        // bytes loaded.
        if (ip > refillAt) {
            size_t unread = static_cast<size_t>(iend - ip);
            std::memmove(inBase, ip, unread);
            int n = std::min(kInChunk, storedSize - inRead);
            if (!read(inBase + unread, n)) return false;
            inRead += n;
            ip = inBase;
            iend = inBase + unread + n;
            std::memset(inBase + unread + n, 0, 64);
            refillAt = refillPoint();
            // Bytes consumed are the bytes read minus those still unread in the buffer.
            if (progress) progress(Percent(inRead - (iend - ip), storedSize));
        }
        if (bit == 0) {
            flag = static_cast<uint32_t>(ip[0]) | (static_cast<uint32_t>(ip[1]) << 8) |
                   (static_cast<uint32_t>(ip[2]) << 16) | (static_cast<uint32_t>(ip[3]) << 24);
            ip += 4;
            bit = 0x80000000u;
        }
        if (!(flag & bit)) {
            // A run of literals: every clear bit from here to the next set
            // bit (or the end of the group).
            uint32_t rest = flag & (bit | (bit - 1));
            // rest holds the flag bits from the current bit downward. The run is the distance to
            // the highest set bit in rest: bit 0x80000000 (clz 0) with the next set bit at
            // 0x08000000 (clz 4) gives a run of 4. With no set bit, all remaining bits are
            // literals, e.g. bit 0x00000004 gives 3.
            int run = rest ? __builtin_clz(rest) - __builtin_clz(bit) : __builtin_ctz(bit) + 1;
            // The run is cut to the bytes still expected, so the last group may end early.
            run = static_cast<int>(std::min<int64_t>(run, size - produced));
            std::memcpy(op, ip, 32);  // run <= 32; both buffers have the slack
            op += run;
            ip += run;
            produced += run;
            // Shifting a 32-bit value by 32 is undefined, so a full run clears bit directly.
            bit = run >= 32 ? 0 : bit >> run;
        } else {
            int token = *ip++;
            int lc = token >> 4;
            int dc = token & 15;
            int len;
            // The encoder never emits code 0, but it decodes as a length of 1.
            if (lc == 0) len = 1;
            else if (lc < 14) len = lc + 1;
            else if (lc == 14) len = *ip++;
            else {
                len = ip[0] | (ip[1] << 8);
                ip += 2;
            }
            int dist = dc < 10 ? dc + 1 : (dc - 10) * 256 + *ip++;
            // A distance may not reach before the first output byte. A valid stream's largest
            // distance (1535) always lies within the kHistory bytes kept at the front.
            if (dist < 1 || dist > produced) return false;
            int n = static_cast<int>(std::min<int64_t>(len, size - produced));
            const uint8_t* from = op - dist;
            // Block copies are correct only when the block is no longer than the distance, because
            // source and destination overlap. Short distances are copied one byte at a time so the
            // pattern repeats, e.g. dist 1 repeats one byte n times. The block loops can overshoot
            // n by up to 15 bytes into the slack.
            if (dist >= 16) {
                for (int k = 0; k < n; k += 16) std::memcpy(op + k, from + k, 16);
            } else if (dist >= 8) {
                for (int k = 0; k < n; k += 8) std::memcpy(op + k, from + k, 8);
            } else {
                for (int k = 0; k < n; ++k) op[k] = from[k];
            }
            op += n;
            produced += n;
            bit >>= 1;
        }
        if (ip > iend) return false;  // read past the stored bytes
        int64_t pending = produced - written;
        // Everything pending is written. Then up to kHistory of the newest bytes move to the front
        // to stay available as match sources.
        if (pending > kPendingMax) {
            if (!write(op - pending, static_cast<int>(pending))) return false;
            written = produced;
            int keep = static_cast<int>(std::min<int64_t>(op - outBase, kHistory));
            std::memmove(outBase, op - keep, keep);
            op = outBase + keep;
        }
    }
    int64_t pending = produced - written;
    // The tail that never passed kPendingMax is written here.
    if (pending > 0 && !write(op - pending, static_cast<int>(pending))) return false;
    if (progress) progress(Percent(inRead - (iend - ip), storedSize));
    return true;
}
