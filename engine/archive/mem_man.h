// The tracking memory manager. Blocks and objects are made through it and
// recorded with their size and the code that asked for them; releasing checks
// the record, and whatever is still recorded when the manager goes away is
// reported (newest first) through OnError / OnNotRelease. Nothing throws out
// of the manager: failures give null or leave things as they were, plus a
// one-line message when OnError is assigned.
//
// Messages: "AllocErr Call(%08x)", "CreateErr Call(%08x)",
// "CreateVCLErr Call(%08x)", "Pointer is not found Delete(%08x)",
// "TypeDiffers %08x:Create(%08x) Delete(%08x)", "NotRelease %08x:Call(%08x)".
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "engine/archive/call_site.h"
#include "engine/util/guard.h"

enum TMemKind : uint8_t {
    mkOuter = 0,   // registered from outside (AddPtr)
    mkObject = 1,  // Create / CreateVCL
    mkBlock = 3,   // Alloc
};

struct TMemPointer {
    uint8_t kind = mkOuter;
    void* pointer = nullptr;
    uint32_t callSite = 0;  // 0 while OnError is not assigned
    uint32_t size = 0;
};

class TMemMan {
public:
    using TErrorEvent = std::function<void(TMemMan& sender, const std::string& mes)>;
    using TPointerEvent = std::function<void(TMemMan& sender, const TMemPointer& memPointer)>;

    TMemMan() = default;
    ~TMemMan();
    TMemMan(const TMemMan&) = delete;
    TMemMan& operator=(const TMemMan&) = delete;

    TErrorEvent OnError;
    TPointerEvent OnAddPointer;
    TPointerEvent OnNotRelease;

    // count elements of T, zero-filled; released with Free.
    template <class T>
    [[gnu::noinline]] T* Alloc(size_t count) {
        return static_cast<T*>(AllocBlock(count, sizeof(T), Site(AL_CALL_SITE())));
    }
    template <class T>
    [[gnu::noinline]] void Free(T*& p) {
        if (!p) return;
        if (Release(p, mkBlock, Site(AL_CALL_SITE()))) {
            std::free(const_cast<void*>(static_cast<const void*>(p)));
            p = nullptr;
        }
    }
    // A new T built from args; released with Delete.
    template <class T, class... Args>
    [[gnu::noinline]] T* Create(Args&&... args) {
        return Make<T>("CreateErr", Site(AL_CALL_SITE()), std::forward<Args>(args)...);
    }
    // The same for components that belong to the game's window; kept apart
    // for its own message.
    template <class T, class... Args>
    [[gnu::noinline]] T* CreateVCL(Args&&... args) {
        return Make<T>("CreateVCLErr", Site(AL_CALL_SITE()), std::forward<Args>(args)...);
    }
    template <class T>
    [[gnu::noinline]] void Delete(T*& p) {
        if (!p) return;
        if (Release(p, mkObject, Site(AL_CALL_SITE()))) {
            delete p;
            p = nullptr;
        }
    }
    // Tracks an object made elsewhere: release it with Delete when it came
    // from new, with Free when it came from malloc.
    template <class T>
    [[gnu::noinline]] void AddPtr(T* p) {
        AddPointerList({mkOuter, const_cast<void*>(static_cast<const void*>(p)), Site(AL_CALL_SITE()), 0});
    }

    bool AddPointerList(const TMemPointer& record);
    // Removes the first record of pointer; refuses (false, with a message)
    // when it is unknown or was made by the other kind of call.
    bool DelPointerList(const void* pointer, uint8_t kind, uint32_t callSite);

    const std::vector<TMemPointer>& Pointers() const { return list_; }

private:
    uint32_t Site(uint32_t site) const { return OnError ? site : 0; }
    void Error(const std::string& mes);
    void* AllocBlock(size_t count, size_t elementSize, uint32_t site);
    bool Release(const void* p, uint8_t kind, uint32_t site) { return DelPointerList(p, kind, site); }

    template <class T, class... Args>
    T* Make(const char* what, uint32_t site, Args&&... args) {
        T* p = NxGuard([&] { return new T(std::forward<Args>(args)...); });
        if (!p || !AddPointerList({mkObject, static_cast<void*>(p), site, static_cast<uint32_t>(sizeof(T))})) {
            delete p;
            Error(std::string(what) + " Call(" + NxHex8(site) + ")");
            return nullptr;
        }
        return p;
    }

    std::vector<TMemPointer> list_;
};
