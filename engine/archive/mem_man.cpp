#include "engine/archive/mem_man.h"

#include <exception>

#include "engine/util/guard.h"

TMemMan::~TMemMan() {
    if (!OnError && !OnNotRelease) return;
    // What a handler throws is shown, the way an unhandled exception would
    // be, and the loop goes on.
    for (size_t i = list_.size(); i-- > 0;) {
        const TMemPointer rec = list_[i];
        NxGuard(
            [&] {
                if (OnError) Error("NotRelease " + NxHex8(NxPtr32(rec.pointer)) + ":Call(" + NxHex8(rec.callSite) + ")");
                if (OnNotRelease) OnNotRelease(*this, rec);
            },
            false, "TMemMan");
    }
}

void TMemMan::Error(const std::string& mes) {
    if (OnError) OnError(*this, mes);
}

bool TMemMan::AddPointerList(const TMemPointer& record) {
    if (!NxGuard([&] { list_.push_back(record); })) return false;
    if (!NxGuard([&] {
            if (OnAddPointer) OnAddPointer(*this, record);
        })) {
        // The caller gives the pointer back when this fails, so its record
        // must not stay behind to be reported as a leak. The handler may have
        // added records of its own: remove the newest record of this pointer,
        // which is ours.
        for (size_t i = list_.size(); i-- > 0;) {
            if (list_[i].pointer == record.pointer) {
                list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
        return false;
    }
    return true;
}

bool TMemMan::DelPointerList(const void* pointer, uint8_t kind, uint32_t callSite) {
    for (size_t i = 0; i < list_.size(); ++i) {
        if (list_[i].pointer != pointer) continue;
        if (list_[i].kind != mkOuter && list_[i].kind != kind) {
            Error("TypeDiffers " + NxHex8(NxPtr32(pointer)) + ":Create(" + NxHex8(list_[i].callSite) + ") Delete(" +
                  NxHex8(callSite) + ")");
            return false;
        }
        list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
    }
    Error("Pointer is not found Delete(" + NxHex8(callSite) + ")");
    return false;
}

void* TMemMan::AllocBlock(size_t count, size_t elementSize, uint32_t site) {
    void* p = nullptr;
    // Sizes are recorded in 32 bits: larger requests fail like any other.
    if (elementSize > 0 && count <= 0xFFFFFFFFu / elementSize) p = std::calloc(count ? count : 1, elementSize);
    if (!p || !AddPointerList({mkBlock, p, site, static_cast<uint32_t>(count * elementSize)})) {
        std::free(p);
        Error("AllocErr Call(" + NxHex8(site) + ")");
        return nullptr;
    }
    return p;
}
