// Helpers shared by the picture loaders.
#pragma once

#include <cstddef>
#include <cstdint>

class TStream;

namespace nx_decode {

// One output of a loader under the allocation rule of decoders.h: writes into
// the caller's block, or allocates one that is handed over only on Commit
// and freed otherwise.
class TOut {
public:
    TOut() = default;
    ~TOut();
    TOut(const TOut&) = delete;
    TOut& operator=(const TOut&) = delete;
    // slot may be null (the output is not wanted); false when allocation fails.
    bool Begin(uint8_t** slot, size_t bytes);
    bool Wanted() const { return slot_ != nullptr; }
    uint8_t* Data() const { return data_; }
    void Commit();

private:
    uint8_t** slot_ = nullptr;
    uint8_t* data_ = nullptr;
    bool own_ = false;
};

// Sizes above zero whose pixel count stays within the loaders' bound.
bool CheckSize(int64_t w, int64_t h);
// Bytes left in the stream, or -1 when it cannot tell.
int64_t Remaining(TStream& s);
// Reads exactly n bytes; false on a short read or a stream error.
bool ReadAll(TStream& s, void* buf, int64_t n);

}  // namespace nx_decode

// Records the text NxLoadError reports (a string literal).
void NxSetLoadError(const char* message);
