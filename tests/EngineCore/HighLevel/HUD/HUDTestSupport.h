#pragma once

#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "tests/EngineCore/HighLevel/Game/GameTestSupport.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>

namespace HUDTest {

using namespace Veltane::EngineCore;
using GameTest::LogRecorder;

// A tree that the test owns; released at the end.
struct TreeFixture {
    TreeFixture() : pTree(new HUDTree) {}
    ~TreeFixture() { pTree->Release(); }
    HUDTree* pTree;
};

// A main render target of the given pixel size and a graphics device with the given rotation, in the kernel for
// the life of the object.
struct ScopedViewport {
    ScopedViewport(u16 width, u16 height, s16 rotation = 0) : pTarget(GFXRenderTarget::CreateWindowTarget()) {
        pTarget->GetDeviceContext()->iWidth = width;
        pTarget->GetDeviceContext()->iHeight = height;
        oDevice.oInputDatas.iViewportRotation = rotation;
        Kernel* kernel = Kernel::GetInstance();
        kernel->pMainRenderTarget = pTarget;
        kernel->pGFXDevice = &oDevice;
    }
    ~ScopedViewport() {
        Kernel* kernel = Kernel::GetInstance();
        kernel->pMainRenderTarget = nullptr;
        kernel->pGFXDevice = nullptr;
        pTarget->Release();
    }
    GFXRenderTarget* pTarget;
    GFXDevice oDevice;
};

// A heap that hands out blocks of one size from fixed places (to put objects 2^32 bytes apart) and takes back the
// blocks of that size it is given, handing the last one out again first (to make a new object reuse the address
// of a destroyed one). Everything else goes to the C heap.
struct PlacingHeap {
    static inline size_t iSize = 0;
    static inline void* aPlaces[4] = {};
    static inline u32 iPlaceCount = 0;
    static inline void* pRecycled = nullptr;
    static inline bool bRecycling = false;
    static inline uint8_t* pRegion = nullptr;
    static inline size_t iRegionSize = 0;

    static inline std::vector<void*> aSized;  // blocks of the size handed out while recycling

    static void* Alloc(size_t size) {
        if (size == iSize) {
            if (pRecycled) {
                void* block = pRecycled;
                pRecycled = nullptr;
                return block;
            }
            if (iPlaceCount != 0) return aPlaces[--iPlaceCount];
            if (bRecycling) {
                aSized.push_back(std::malloc(size));
                return aSized.back();
            }
        }
        return std::malloc(size);
    }
    static void Free(void* pointer) {
        const uint8_t* p = static_cast<uint8_t*>(pointer);
        if (pRegion && p >= pRegion && p < pRegion + iRegionSize) return;
        if (bRecycling && pointer && !pRecycled && std::find(aSized.begin(), aSized.end(), pointer) != aSized.end()) {
            pRecycled = pointer;
            return;
        }
        std::free(pointer);
    }

    // Reserves a region and places two blocks of `size` bytes exactly 2^32 bytes apart; false when the address
    // space cannot be had.
    static bool PlaceTwoBlocksApart(size_t size) {
        const size_t page = 65536;
        iRegionSize = (size_t(1) << 32) + page;
        void* region = mmap(nullptr, iRegionSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (region == MAP_FAILED) return false;
        pRegion = static_cast<uint8_t*>(region);
        if (mprotect(pRegion, page, PROT_READ | PROT_WRITE) != 0 ||
            mprotect(pRegion + (size_t(1) << 32), page, PROT_READ | PROT_WRITE) != 0)
            return false;
        iSize = size;
        aPlaces[0] = pRegion + (size_t(1) << 32);
        aPlaces[1] = pRegion;
        iPlaceCount = 2;
        return true;
    }
    // Recycles the next freed block of `size` bytes.
    static void RecycleBlocksOf(size_t size) {
        iSize = size;
        bRecycling = true;
    }
    // Gives everything back.
    static void Clear() {
        if (pRegion) munmap(pRegion, iRegionSize);
        if (pRecycled) std::free(pRecycled);
        pRegion = nullptr;
        pRecycled = nullptr;
        aSized.clear();
        iRegionSize = iSize = 0;
        iPlaceCount = 0;
        bRecycling = false;
    }
};

// Installs the placing heap for the life of the object.
struct ScopedPlacingHeap {
    ScopedPlacingHeap() : pPrevious(Memory::SetHeapFunctions(&PlacingHeap::Alloc, &PlacingHeap::Free)) {}
    ~ScopedPlacingHeap() {
        Memory::SetHeapFunctions(pPrevious, nullptr);
        PlacingHeap::Clear();
    }
    Memory::HeapAllocFunction pPrevious;
};

// Appends a Sleep of the given milliseconds.
inline void AddSleep(HUDAction* action, float milliseconds) {
    action->BeginCommand(HUDAction::kCommandTypeSleep);
    action->PushCommandArgument(milliseconds);
    action->EndCommand();
}

// Appends a command taking one handle.
inline void AddHandleCommand(HUDAction* action, HUDAction::CommandType command, const void* handle) {
    action->BeginCommand(command);
    action->PushCommandArgument(handle);
    action->EndCommand();
}

// Appends a CallAction of another action, without waiting.
inline void AddCall(HUDAction* action, const HUDAction* called) {
    action->BeginCommand(HUDAction::kCommandTypeCallAction);
    action->PushCommandArgument(static_cast<const void*>(called));
    action->PushCommandArgument(false);
    action->EndCommand();
}

}  // namespace HUDTest
