#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"

#include <cstring>

namespace Veltane {
namespace EngineCore {

GLProc glDriver[kGLSlotCount] = {};

namespace {

const char* const kSeparator = GFXDevice::kLogSeparator;

// The GL name of every slot; null for slot 0 and the reserved slots.
struct EntryPointNames {
    const char* aNames[kGLSlotCount] = {};
    EntryPointNames() {
#define VELTANE_GL_NAME(slot, name, type) aNames[slot] = #name;
        VELTANE_GL_ENTRY_POINTS(VELTANE_GL_NAME)
#undef VELTANE_GL_NAME
    }
};
const EntryPointNames kEntryPointNames;

// One extension and the run of slots its presence binds.
struct ExtensionBinding {
    const char* pName;
    u32 iFirstSlot;
    u32 iLastSlot;
    bool bLogged;
};

const ExtensionBinding kExtensionBindings[] = {
    {"GL_ARB_multitexture", kGLSlot_glActiveTextureARB, kGLSlot_glClientActiveTextureARB, true},
    {"GL_ARB_vertex_buffer_object", kGLSlot_glBindBufferARB, kGLSlot_glGetBufferParameterivARB, true},
    // The program functions serve fragment programs too, yet only the vertex
    // program extension binds them.
    {"GL_ARB_vertex_program", kGLSlot_glBindProgramARB, kGLSlot_glVertexAttribPointerARB, true},
    {"GL_ARB_texture_compression", kGLSlot_glCompressedTexImage2DARB, kGLSlot_glCompressedTexImage2DARB, true},
    {"GL_EXT_framebuffer_object", kGLSlot_glBindFramebufferEXT, kGLSlot_glRenderbufferStorageEXT, true},
    {"GL_EXT_draw_range_elements", kGLSlot_glDrawRangeElementsEXT, kGLSlot_glDrawRangeElementsEXT, true},
    {"GL_ARB_occlusion_query", kGLSlot_glGenQueriesARB, kGLSlot_glGetQueryObjectuivARB, false},
    {"GL_EXT_gpu_program_parameters", kGLSlot_glProgramEnvParameters4fvEXT, kGLSlot_glProgramLocalParameters4fvEXT,
     false},
};

// The platform's addresses do not depend on the context, and looking them up
// by name costs more than the rest of the binding: each is resolved once.
GLProc gResolved[kGLSlotCount] = {};
bool gResolvedOnce[kGLSlotCount] = {};

void BindSlots(u32 first, u32 last) {
    for (u32 slot = first; slot <= last; ++slot) {
        if (!gResolvedOnce[slot]) {
            gResolved[slot] = GFXDeviceGL_EGL::GetProcAddress(kEntryPointNames.aNames[slot]);
            gResolvedOnce[slot] = true;
        }
        glDriver[slot] = gResolved[slot];
    }
}

// The extension string of the current context, or null (no table, no context, or a core profile).
const char* CurrentExtensionString() {
    if (!glDriver[kGLSlot_glGetString]) return nullptr;
    return reinterpret_cast<const char*>(GLCALL(glGetString)(GL_EXTENSIONS));
}

}  // namespace

const char* GFXDeviceDriverGL_GetEntryPointName(u32 slot) {
    return slot < kGLSlotCount ? kEntryPointNames.aNames[slot] : nullptr;
}

bool GFXDeviceDriverGL_InitCore(bool) {
    for (u32 slot = kGLSlotFirstCore; slot <= kGLSlotLastCore; ++slot) glDriver[slot] = nullptr;
    BindSlots(kGLSlotFirstCore, kGLSlotLastCore);
    return true;
}

bool GFXDeviceDriverGL_InitExtensions(bool) {
    // Slots of an earlier binding go first, so that a context with fewer
    // extensions never keeps addresses it does not offer.
    for (u32 slot = kGLSlotFirstExtension; slot < kGLSlotCount; ++slot) glDriver[slot] = nullptr;
    if (!glDriver[kGLSlot_glGetString]) return true;

    Log::Message(kLogCategoryRendering, kSeparator);
    const char* extensions = CurrentExtensionString();
    if (!extensions) return true;
    for (const ExtensionBinding& binding : kExtensionBindings) {
        // A plain substring search, as the extension string has always been read.
        if (!std::strstr(extensions, binding.pName)) continue;
        if (binding.bLogged)
            Log::MessageF(kLogCategoryRendering, "Binding GL functions for extension : %s", binding.pName);
        BindSlots(binding.iFirstSlot, binding.iLastSlot);
    }
    return true;
}

bool QueryGLExtension(const char* name) {
    const char* extensions = CurrentExtensionString();
    if (name && extensions && std::strstr(extensions, name)) {
        Log::MessageF(kLogCategoryDebug, "GL Extension Found : %s", name);
        return true;
    }
    Log::WarningF(kLogCategoryDebug, "GL Extension Not Found : %s", name ? name : "");
    return false;
}

bool QueryWGLExtension(const char* name, void*) {
    Log::WarningF(kLogCategoryDebug, "WGL Extension Not Found : %s", name ? name : "");
    return false;
}

}  // namespace EngineCore
}  // namespace Veltane
