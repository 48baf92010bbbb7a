// The program caches: every vertex and fragment program the device uses is
// compiled once, kept under its identifier or number, and found again by a
// binary search. The front ends dispatch on the back end; only the OpenGL
// bodies compile anything, and no back end here links programs.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

#include <cstdint>
#include <initializer_list>

namespace Veltane {
namespace EngineCore {

namespace {

// Program memory is accounted under the "Shaders" category.
constexpr u8 kShaderMemoryCategory = 19;

// Two ids stand for no program: 0, which a context holds when nothing is selected, and
// kFailedProgram, which a cache entry keeps after a failed compilation. The destroy loops skip
// both, so neither the memory account nor the driver is asked to release something that was not
// made.
bool IsLiveProgram(u32 id) { return id != 0 && id != GFXDevice::kFailedProgram; }

}  // namespace

bool GFXDevice::CompileVertexProgram(VertexProgram& program, const char* text) {
    switch (eDriver) {
        case kDriverGL:
            return CompileVertexProgram_GL(program, text);
        default:
            return false;
    }
}

bool GFXDevice::CompileFragmentProgram(FragmentProgram& program, const char* text) {
    switch (eDriver) {
        case kDriverGL:
            return CompileFragmentProgram_GL(program, text);
        default:
            return false;
    }
}

bool GFXDevice::CreateGenericVertexProgram(u32 identifier) {
    switch (eDriver) {
        case kDriverGL:
            return CreateGenericVertexProgram_GL(identifier);
        default:
            return false;
    }
}

// True promises more than a compilation: SetupSpecialLinkedProgram then looks the number up again
// in aSpecialVertexPrograms, so a back end has to store the entry there before it reports success.
bool GFXDevice::CreateSpecialVertexProgram(u32 number) {
    switch (eDriver) {
        case kDriverGL:
            return CreateSpecialVertexProgram_GL(number);
        default:
            return false;
    }
}

// Takes the id kept in a cache entry, not the number or identifier the entry is filed under.
// DestroyVertexPrograms does the memory accounting and empties the cache around this call.
bool GFXDevice::DestroyVertexProgram(u32 id) {
    switch (eDriver) {
        case kDriverGL:
            return DestroyVertexProgram_GL(id);
        default:
            return false;
    }
}

bool GFXDevice::CreateGenericFragmentProgram(u32 identifier) {
    switch (eDriver) {
        case kDriverGL:
            return CreateGenericFragmentProgram_GL(identifier);
        default:
            return false;
    }
}

bool GFXDevice::CreateSpecialFragmentProgram(u32 number) {
    switch (eDriver) {
        case kDriverGL:
            return CreateSpecialFragmentProgram_GL(number);
        default:
            return false;
    }
}

bool GFXDevice::DestroyFragmentProgram(u32 id) {
    switch (eDriver) {
        case kDriverGL:
            return DestroyFragmentProgram_GL(id);
        default:
            return false;
    }
}

// No back end of this player links programs: every linked operation is refused, whatever the back end.
bool GFXDevice::CreateGenericLinkedProgram(u64) { return false; }
bool GFXDevice::CreateSpecialLinkedProgram(u64) { return false; }
bool GFXDevice::DestroyLinkedProgram(u32) { return false; }

// Makes a pair of special programs current by writing their ids into the context, creating each on
// first use. The ids are written as the steps go, so a false return has still changed the context
// and the caller should not draw with it.
bool GFXDevice::SetupSpecialLinkedProgram(u32 vertexNumber, u32 fragmentNumber) {
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context) return false;

    const VertexProgram* vertex = aSpecialVertexPrograms.Get(vertexNumber);
    if (!vertex && CreateSpecialVertexProgram(vertexNumber)) vertex = aSpecialVertexPrograms.Get(vertexNumber);
    context->iVertexProgram = vertex ? vertex->iId : 0;
    if (!vertex) return false;

    // A number whose compilation failed before stays failed: nothing is current, as on the first attempt.
    const FragmentProgram* fragment = aSpecialFragmentPrograms.Get(fragmentNumber);
    // A failed entry is still found by Get, so a broken program is not compiled again on each
    // draw; only a number with no entry reaches the creation.
    if (!fragment && CreateSpecialFragmentProgram(fragmentNumber))
        fragment = aSpecialFragmentPrograms.Get(fragmentNumber);
    const bool usable = fragment && fragment->iId != kFailedProgram;
    context->iFragmentProgram = usable ? fragment->iId : 0;
    if (!usable) return false;

    // Without linked programs the two ids in the context are all a draw needs.
    if (!HasLinkedPrograms()) return true;
    // The fragment number fills the high 32 bits and the vertex number the low ones: vertex 1 with
    // fragment 6 gives 0x600000001. The cast must come before the shift, since a 32-bit value
    // cannot be shifted by 32.
    const u64 key = u64(fragmentNumber) << 32 | vertexNumber;
    LinkedProgram* linked = aSpecialLinkedPrograms.Get(key);
    if (!linked && CreateSpecialLinkedProgram(key)) linked = aSpecialLinkedPrograms.Get(key);
    return BindLinkedProgram(context->apLinkedProgramParams, linked);
}

// Word 0 carries the program's id widened to pointer size, not an address to follow; words 1 to 3
// point at the program's parameter tables without copying them.
bool GFXDevice::BindLinkedProgram(void* (&words)[4], const LinkedProgram* linked) {
    // Cleared before the null test, so a refused pair does not leave the previous program's words
    // behind.
    for (void*& word : words) word = nullptr;
    if (!linked) return false;
    words[0] = reinterpret_cast<void*>(uintptr_t(linked->iId));
    for (u32 i = 0; i < 3; ++i) words[i + 1] = linked->apParameterTables[i];
    return true;
}

void GFXDevice::DestroyVertexPrograms() {
    for (IntegerHashTable<VertexProgram>* cache : {&aGenericVertexPrograms, &aSpecialVertexPrograms}) {
        for (u32 i = 0; i < cache->GetCount(); ++i) {
            const VertexProgram& program = cache->GetValueAt(i);
            if (!IsLiveProgram(program.iId)) continue;
            // The account is reduced by the entry's own text length, so that field must still hold
            // the amount that was added for it.
            Memory::RemoveDeviceAlloc(kShaderMemoryCategory, program.iTextLength);
            DestroyVertexProgram(program.iId);
        }
        // Emptied only after the walk, which indexes the entries. Failed entries go too, so their
        // numbers can be compiled afresh.
        cache->RemoveAll(false);
    }
}

void GFXDevice::DestroyFragmentPrograms() {
    for (IntegerHashTable<FragmentProgram>* cache : {&aGenericFragmentPrograms, &aSpecialFragmentPrograms}) {
        for (u32 i = 0; i < cache->GetCount(); ++i) {
            const FragmentProgram& program = cache->GetValueAt(i);
            if (!IsLiveProgram(program.iId)) continue;
            Memory::RemoveDeviceAlloc(kShaderMemoryCategory, program.iTextLength);
            DestroyFragmentProgram(program.iId);
        }
        cache->RemoveAll(false);
    }
}

void GFXDevice::DestroyLinkedPrograms() {
    // Linked programs carry no memory accounting here, unlike the other two kinds.
    for (IntegerHashTable64<LinkedProgram>* cache : {&aGenericLinkedPrograms, &aSpecialLinkedPrograms}) {
        for (u32 i = 0; i < cache->GetCount(); ++i)
            if (IsLiveProgram(cache->GetValueAt(i).iId)) DestroyLinkedProgram(cache->GetValueAt(i).iId);
        cache->RemoveAll(false);
    }
}

// Compiles nothing itself: the caches are left empty, and the next set-up that misses a special
// program creates it again.
bool GFXDevice::ReloadShaders() {
    DestroyVertexPrograms();
    DestroyFragmentPrograms();
    DestroyLinkedPrograms();
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
