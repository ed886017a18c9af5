// Adaptive order-0 range coder for byte strings: a 32-bit coder that carries
// through a count of pending bytes, driven by a quasi-static frequency model
// over 257 symbols (the byte values and an end symbol 256). The block-sorting
// codec runs it once per block and keeps the model between blocks; the save
// files run it once over the whole image.
//
// Encoder and decoder must make exactly the same arithmetic and the same model
// updates, so none of the constants below may change.
#pragma once

#include <cstdint>
#include <vector>

// Quasi-static frequency model: the frequencies used for coding (cf) change
// only at rescales; the counts gathered since the last rescale (newf) become
// the next cf.
class TQSModel {
public:
    static constexpr int kSearchBits = 9;  // search table has 2^9 + 1 entries

    // n symbols, total frequency 2^lgTotal. compress = true builds no search
    // table (the encoder never looks a symbol up). initFreq may be null.
    bool Init(int n, int lgTotal, bool compress, const uint16_t* initFreq, int targetRescale);
    // Back to initFreq, or to equal frequencies when it is null or its sum
    // does not equal the total.
    void Reset(const uint16_t* initFreq);
    void Delete();
    bool Allocated() const { return allocated_; }

    void GetFreq(int sym, int& freq, int& cumFreq) const
    {
        cumFreq = cf_[sym];
        freq = cf_[sym + 1] - cf_[sym];
    }
    int GetSym(int cumValue) const
    {
        int v = cumValue >> searchShift_;
        int lo = search_[v];
        int hi = search_[v + 1] + 1;
        while (lo + 1 < hi) {
            int mid = (lo + hi) >> 1;
            if (cumValue < cf_[mid]) hi = mid; else lo = mid;
        }
        return lo;
    }
    // Counts one occurrence of sym; rescales first when the period is over.
    // Throws std::runtime_error on an internal inconsistency.
    void Update(int sym)
    {
        if (left_ <= 0) Rescale();
        --left_;
        newf_[sym] = static_cast<uint16_t>(newf_[sym] + increment_);
    }

private:
    void Rescale();

    int n_ = 0;
    int total_ = 0;
    std::vector<uint16_t> cf_;
    std::vector<uint16_t> newf_;
    std::vector<uint16_t> search_;
    int searchShift_ = 0;
    int rescale_ = 0;
    int targetRescale_ = 0;
    int increment_ = 0;
    int left_ = 0;
    int nextLeft_ = 0;
    bool allocated_ = false;
};

// The initial frequencies of the 257 symbols (sum 4096), shaped for
// move-to-front output where small values dominate.
const uint16_t* NxRangeInitFreq();

class TRangeEncode {
public:
    bool Initialize();
    void Release();
    void Reset();  // model back to the initial frequencies
    bool Initialized() const { return initialized_; }

    // Encodes length bytes of src and the end symbol into dst (capacity
    // bytes). False when the output does not fit (OutSize 0) or the coder is
    // not initialized. length < 1 succeeds with nothing written.
    bool Encode(const uint8_t* src, uint8_t* dst, int capacity, int length);
    int OutSize() const { return outSize_; }

private:
    void Normalize();
    void EncodeSym(int freq, int cumFreq);
    void Finish();
    void Put(uint8_t b)
    {
        if (dstPos_ < dstCap_) dst_[dstPos_++] = b;
        else overflow_ = true;
    }

    TQSModel model_;
    bool initialized_ = false;
    bool busy_ = false;
    int outSize_ = 0;
    bool overflow_ = false;
    bool rangeZero_ = false;
    uint8_t* dst_ = nullptr;
    int dstPos_ = 0;
    int dstCap_ = 0;
    uint32_t low_ = 0;
    uint32_t range_ = 0;
    uint8_t carry_ = 0;
    int pending_ = 0;
    uint32_t byteCount_ = 0;
};

class TRangeDecode {
public:
    bool Initialize();
    void Release();
    void Reset();
    bool Initialized() const { return initialized_; }

    // Reads at most length bytes of src and writes at most capacity bytes to
    // dst, stopping at the end symbol. False when the input runs out first.
    bool Decode(const uint8_t* src, uint8_t* dst, int capacity, int length);
    int OutSize() const { return outSize_; }

private:
    uint8_t Get()
    {
        if (srcPos_ < srcLen_) return src_[srcPos_++];
        exhausted_ = true;
        return 0;
    }
    void Normalize();

    TQSModel model_;
    bool initialized_ = false;
    bool busy_ = false;
    int outSize_ = 0;
    bool exhausted_ = false;
    bool rangeZero_ = false;
    const uint8_t* src_ = nullptr;
    int srcPos_ = 0;
    int srcLen_ = 0;
    uint32_t low_ = 0;
    uint32_t range_ = 0;
    uint32_t step_ = 0;
    uint8_t last_ = 0;
};
