/*
 * Routes GL calls through one process-wide table of function pointers, glDriver, and builds its
 * slot numbers, pointer types and names from a single macro list, so that the three cannot drift
 * apart. GFXDeviceDriverGL_InitCore fills the core slots and has to run first, because
 * GFXDeviceDriverGL_InitExtensions and QueryGLExtension read the extension string through the
 * table's own glGetString slot. With that slot empty, InitExtensions still clears the extension
 * slots, binds none and returns true. The result therefore says nothing about what was bound; only
 * the slots do. GLCALL reads the slot at the moment of the call, so a rebinding takes effect at
 * once for every caller.
 */
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

#include <GL/gl.h>
#include <GL/glext.h>

namespace Veltane {
namespace EngineCore {

// The GL functions the device calls, with their slot in glDriver. Core
// functions take their type from the GL 1.1 declarations, extension functions
// from the extension header's pointer types.
#define VELTANE_GL_CORE_ENTRY_POINTS(X)                                                                    \
    X(1, glAlphaFunc, decltype(&::glAlphaFunc))                                                            \
    X(2, glArrayElement, decltype(&::glArrayElement))                                                      \
    X(3, glBegin, decltype(&::glBegin))                                                                    \
    X(4, glBindTexture, decltype(&::glBindTexture))                                                        \
    X(5, glBlendFunc, decltype(&::glBlendFunc))                                                            \
    X(6, glClear, decltype(&::glClear))                                                                    \
    X(7, glClearColor, decltype(&::glClearColor))                                                          \
    X(8, glClearDepth, decltype(&::glClearDepth))                                                          \
    X(9, glClearStencil, decltype(&::glClearStencil))                                                      \
    X(10, glColor4f, decltype(&::glColor4f))                                                               \
    X(11, glColor4ub, decltype(&::glColor4ub))                                                             \
    X(12, glColorMask, decltype(&::glColorMask))                                                           \
    X(13, glColorMaterial, decltype(&::glColorMaterial))                                                   \
    X(14, glColorPointer, decltype(&::glColorPointer))                                                     \
    X(15, glCopyTexSubImage2D, decltype(&::glCopyTexSubImage2D))                                           \
    X(16, glCopyTexImage2D, decltype(&::glCopyTexImage2D))                                                 \
    X(17, glCullFace, decltype(&::glCullFace))                                                             \
    X(18, glDeleteTextures, decltype(&::glDeleteTextures))                                                 \
    X(19, glDepthFunc, decltype(&::glDepthFunc))                                                           \
    X(20, glDepthMask, decltype(&::glDepthMask))                                                           \
    X(21, glDisable, decltype(&::glDisable))                                                               \
    X(22, glDisableClientState, decltype(&::glDisableClientState))                                         \
    X(23, glDrawArrays, decltype(&::glDrawArrays))                                                         \
    X(24, glDrawBuffer, decltype(&::glDrawBuffer))                                                         \
    X(25, glDrawElements, decltype(&::glDrawElements))                                                     \
    X(26, glEnable, decltype(&::glEnable))                                                                 \
    X(27, glEnableClientState, decltype(&::glEnableClientState))                                           \
    X(28, glEnd, decltype(&::glEnd))                                                                       \
    X(29, glFinish, decltype(&::glFinish))                                                                 \
    X(30, glFlush, decltype(&::glFlush))                                                                   \
    X(31, glFogf, decltype(&::glFogf))                                                                     \
    X(32, glFogfv, decltype(&::glFogfv))                                                                   \
    X(33, glGenTextures, decltype(&::glGenTextures))                                                       \
    X(34, glGetBooleanv, decltype(&::glGetBooleanv))                                                       \
    X(35, glGetError, decltype(&::glGetError))                                                             \
    X(36, glGetFloatv, decltype(&::glGetFloatv))                                                           \
    X(37, glGetIntegerv, decltype(&::glGetIntegerv))                                                       \
    X(38, glGetTexLevelParameteriv, decltype(&::glGetTexLevelParameteriv))                                 \
    X(39, glGetTexLevelParameterfv, decltype(&::glGetTexLevelParameterfv))                                 \
    X(40, glGetString, decltype(&::glGetString))                                                           \
    X(41, glHint, decltype(&::glHint))                                                                     \
    X(42, glIsEnabled, decltype(&::glIsEnabled))                                                           \
    X(43, glLightf, decltype(&::glLightf))                                                                 \
    X(44, glLightfv, decltype(&::glLightfv))                                                               \
    X(45, glLightModelfv, decltype(&::glLightModelfv))                                                     \
    X(46, glLightModeli, decltype(&::glLightModeli))                                                       \
    X(47, glLineWidth, decltype(&::glLineWidth))                                                           \
    X(48, glLoadIdentity, decltype(&::glLoadIdentity))                                                     \
    X(49, glLoadMatrixf, decltype(&::glLoadMatrixf))                                                       \
    X(50, glMaterialfv, decltype(&::glMaterialfv))                                                         \
    X(51, glMateriali, decltype(&::glMateriali))                                                           \
    X(52, glMultMatrixf, decltype(&::glMultMatrixf))                                                       \
    X(53, glMatrixMode, decltype(&::glMatrixMode))                                                         \
    X(54, glNormalPointer, decltype(&::glNormalPointer))                                                   \
    X(55, glOrtho, decltype(&::glOrtho))                                                                   \
    X(56, glPixelStorei, decltype(&::glPixelStorei))                                                       \
    X(57, glPointSize, decltype(&::glPointSize))                                                           \
    X(58, glPolygonMode, decltype(&::glPolygonMode))                                                       \
    X(59, glPolygonOffset, decltype(&::glPolygonOffset))                                                   \
    X(60, glPopAttrib, decltype(&::glPopAttrib))                                                           \
    X(61, glPopMatrix, decltype(&::glPopMatrix))                                                           \
    X(62, glPushAttrib, decltype(&::glPushAttrib))                                                         \
    X(63, glPushMatrix, decltype(&::glPushMatrix))                                                         \
    X(64, glReadBuffer, decltype(&::glReadBuffer))                                                         \
    X(65, glReadPixels, decltype(&::glReadPixels))                                                         \
    X(66, glStencilMask, decltype(&::glStencilMask))                                                       \
    X(67, glShadeModel, decltype(&::glShadeModel))                                                         \
    X(68, glTexCoordPointer, decltype(&::glTexCoordPointer))                                               \
    X(69, glTexEnvf, decltype(&::glTexEnvf))                                                               \
    X(70, glTexEnvfv, decltype(&::glTexEnvfv))                                                             \
    X(71, glTexEnvi, decltype(&::glTexEnvi))                                                               \
    X(72, glTexEnviv, decltype(&::glTexEnviv))                                                             \
    X(73, glTexGenfv, decltype(&::glTexGenfv))                                                             \
    X(74, glTexGeni, decltype(&::glTexGeni))                                                               \
    X(75, glTexImage2D, decltype(&::glTexImage2D))                                                         \
    X(76, glTexParameterfv, decltype(&::glTexParameterfv))                                                 \
    X(77, glTexParameteri, decltype(&::glTexParameteri))                                                   \
    X(78, glTexSubImage2D, decltype(&::glTexSubImage2D))                                                   \
    X(79, glVertex3f, decltype(&::glVertex3f))                                                             \
    X(80, glVertexPointer, decltype(&::glVertexPointer))                                                   \
    X(81, glViewport, decltype(&::glViewport))

#define VELTANE_GL_EXTENSION_ENTRY_POINTS(X)                                                               \
    X(82, glActiveTextureARB, PFNGLACTIVETEXTUREARBPROC)                                                   \
    X(83, glClientActiveTextureARB, PFNGLCLIENTACTIVETEXTUREARBPROC)                                       \
    X(84, glBindBufferARB, PFNGLBINDBUFFERARBPROC)                                                         \
    X(85, glBufferDataARB, PFNGLBUFFERDATAARBPROC)                                                         \
    X(86, glBufferSubDataARB, PFNGLBUFFERSUBDATAARBPROC)                                                   \
    X(87, glDeleteBuffersARB, PFNGLDELETEBUFFERSARBPROC)                                                   \
    X(88, glGenBuffersARB, PFNGLGENBUFFERSARBPROC)                                                         \
    X(89, glGetBufferSubDataARB, PFNGLGETBUFFERSUBDATAARBPROC)                                             \
    X(90, glIsBufferARB, PFNGLISBUFFERARBPROC)                                                             \
    X(91, glMapBufferARB, PFNGLMAPBUFFERARBPROC)                                                           \
    X(92, glUnmapBufferARB, PFNGLUNMAPBUFFERARBPROC)                                                       \
    X(93, glGetBufferParameterivARB, PFNGLGETBUFFERPARAMETERIVARBPROC)                                     \
    X(94, glBindProgramARB, PFNGLBINDPROGRAMARBPROC)                                                       \
    X(95, glDeleteProgramsARB, PFNGLDELETEPROGRAMSARBPROC)                                                 \
    X(96, glDisableVertexAttribArrayARB, PFNGLDISABLEVERTEXATTRIBARRAYARBPROC)                             \
    X(97, glEnableVertexAttribArrayARB, PFNGLENABLEVERTEXATTRIBARRAYARBPROC)                               \
    X(98, glGenProgramsARB, PFNGLGENPROGRAMSARBPROC)                                                       \
    X(99, glGetProgramivARB, PFNGLGETPROGRAMIVARBPROC)                                                     \
    X(100, glProgramLocalParameter4fvARB, PFNGLPROGRAMLOCALPARAMETER4FVARBPROC)                            \
    X(101, glProgramStringARB, PFNGLPROGRAMSTRINGARBPROC)                                                  \
    X(102, glVertexAttribPointerARB, PFNGLVERTEXATTRIBPOINTERARBPROC)                                      \
    X(103, glCompressedTexImage2DARB, PFNGLCOMPRESSEDTEXIMAGE2DARBPROC)                                    \
    X(104, glBindFramebufferEXT, PFNGLBINDFRAMEBUFFEREXTPROC)                                              \
    X(105, glBindRenderbufferEXT, PFNGLBINDRENDERBUFFEREXTPROC)                                            \
    X(106, glDeleteFramebuffersEXT, PFNGLDELETEFRAMEBUFFERSEXTPROC)                                        \
    X(107, glDeleteRenderbuffersEXT, PFNGLDELETERENDERBUFFERSEXTPROC)                                      \
    X(108, glCheckFramebufferStatusEXT, PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC)                                \
    X(109, glFramebufferTexture2DEXT, PFNGLFRAMEBUFFERTEXTURE2DEXTPROC)                                    \
    X(110, glFramebufferRenderbufferEXT, PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC)                              \
    X(111, glGenFramebuffersEXT, PFNGLGENFRAMEBUFFERSEXTPROC)                                              \
    X(112, glGenRenderbuffersEXT, PFNGLGENRENDERBUFFERSEXTPROC)                                            \
    X(113, glRenderbufferStorageEXT, PFNGLRENDERBUFFERSTORAGEEXTPROC)                                      \
    X(114, glDrawRangeElementsEXT, PFNGLDRAWRANGEELEMENTSEXTPROC)                                          \
    X(119, glGenQueriesARB, PFNGLGENQUERIESARBPROC)                                                        \
    X(120, glDeleteQueriesARB, PFNGLDELETEQUERIESARBPROC)                                                  \
    X(121, glIsQueryARB, PFNGLISQUERYARBPROC)                                                              \
    X(122, glBeginQueryARB, PFNGLBEGINQUERYARBPROC)                                                        \
    X(123, glEndQueryARB, PFNGLENDQUERYARBPROC)                                                            \
    X(124, glGetQueryivARB, PFNGLGETQUERYIVARBPROC)                                                        \
    X(125, glGetQueryObjectivARB, PFNGLGETQUERYOBJECTIVARBPROC)                                            \
    X(126, glGetQueryObjectuivARB, PFNGLGETQUERYOBJECTUIVARBPROC)                                          \
    X(127, glProgramEnvParameters4fvEXT, PFNGLPROGRAMENVPARAMETERS4FVEXTPROC)                              \
    X(128, glProgramLocalParameters4fvEXT, PFNGLPROGRAMLOCALPARAMETERS4FVEXTPROC)

// Each user of the list passes its own macro as X, taking slot, name and type, and picks what it
// needs. Nothing is put between entries, so X must supply its own separator: a comma inside the
// enum, a semicolon for statements and typedefs. The .cpp turns the name into a string and looks
// the address up by it, so an entry has to be spelled exactly as GL exports it.
#define VELTANE_GL_ENTRY_POINTS(X) VELTANE_GL_CORE_ENTRY_POINTS(X) VELTANE_GL_EXTENSION_ENTRY_POINTS(X)

// An entry point as the table stores it; callers cast it back to its own type.
typedef void (*GLProc)();

// The slot of each entry point, and its function type (GLProc_glClear, ...).
enum GLDriverSlot {
// X(6, glClear, ...) becomes "kGLSlot_glClear = 6,". The number is written out in the entry, so
// moving a line within the list does not change its slot. Uniqueness is not enforced, since C++
// lets two enumerators share a value: a repeated number would compile, both functions would use
// one table element, and the entry listed later would overwrite the name used for the lookup.
#define VELTANE_GL_SLOT(slot, name, type) kGLSlot_##name = slot,
    // The expansion ends with the comma after slot 128, which leads straight into the bounds
    // written by hand below. The enum is unscoped on purpose of use: its values convert implicitly
    // to u32 for BindSlots and index the arrays directly, and the enumerators land in the
    // EngineCore namespace, where GLCALL looks for them by their full path.
    VELTANE_GL_ENTRY_POINTS(VELTANE_GL_SLOT)
#undef VELTANE_GL_SLOT
    kGLSlotFirstCore = 1,
    // Inclusive, and equal to the number of the last core entry, glViewport; the loops in
    // GFXDeviceDriverGL_InitCore run up to and including it. Slots 1 to 81 have no gaps, so each
    // of them has a name to look up. Slot 82 is already taken by glActiveTextureARB, so another
    // core function cannot simply be appended: the numbers after it and the bounds below would
    // have to move as well.
    kGLSlotLastCore = 81,
    // Must stay one above kGLSlotLastCore. GFXDeviceDriverGL_InitExtensions nulls everything from
    // here up to kGLSlotCount before it binds: a lower value would wipe core slots that InitCore
    // has just filled, and a higher one would leave addresses from an earlier context in the slots
    // it skips. The range 82 to 128 holds 47 slots, of which 43 have a function and 4 are
    // reserved.
    kGLSlotFirstExtension = 82,
    // No list entry uses a number from here through kGLSlotLastReserved, so these slots have
    // neither an enumerator for GLCALL nor a name. A run in the extension binding table must not
    // cross them, because BindSlots would then pass a null name to the address lookup. The
    // existing runs keep clear: glDrawRangeElementsEXT ends at 114 and the occlusion queries begin
    // at 119.
    kGLSlotFirstReserved = 115,
    // Inclusive, so the gap is four slots wide: 115, 116, 117 and 118. Nothing ties these bounds
    // to the list, so giving one of the numbers to a function means adjusting them by hand too.
    kGLSlotLastReserved = 118,
    // One past the highest slot, 128, because slots are used directly as indices and the unused
    // slot 0 takes an element too. It sizes glDriver as well as the name and address cache arrays
    // in the .cpp, and it is the limit that GFXDeviceDriverGL_GetEntryPointName checks against. An
    // entry numbered 129 needs this raised to 130 first; otherwise filling the name table would
    // write past its end.
    kGLSlotCount = 129
};
// X(6, glClear, ...) becomes "typedef decltype(&::glClear) GLProc_glClear;". The operand of
// decltype is never evaluated, so it yields the exact signature, calling convention included,
// without itself referring to the function at link time. The typedef is what makes a table call
// valid: a function pointer may be stored as GLProc and cast back unchanged, but calling it
// through the wrong type is undefined behaviour.
#define VELTANE_GL_PROC_TYPE(slot, name, type) typedef type GLProc_##name;
// Slot and type come from the same entry, so GLCALL cannot pair one function's address with
// another's signature as long as the numbers are unique. A name missing from the list fails to
// compile, as neither its typedef nor its enumerator exists. Whether a slot is bound is not
// checked, though: GLCALL would call through null. Callers have to know that the extension was
// present or test the slot first, as CurrentExtensionString does with glGetString.
VELTANE_GL_ENTRY_POINTS(VELTANE_GL_PROC_TYPE)
#undef VELTANE_GL_PROC_TYPE

// The process-wide entry points: slot 0 and the reserved slots 115 to 118 stay
// null, core slots are filled for every context, extension slots only when the
// context lists their extension.
extern GLProc glDriver[kGLSlotCount];

// Calls a GL function through the table: GLCALL(glClear)(GL_COLOR_BUFFER_BIT).
#define GLCALL(name)                                                           \
    (reinterpret_cast<::Veltane::EngineCore::GLProc_##name>(                   \
        ::Veltane::EngineCore::glDriver[::Veltane::EngineCore::kGLSlot_##name]))

// Returns the GL name of a slot ("glClear"), or null for slot 0, a reserved slot or one out of range.
const char* GFXDeviceDriverGL_GetEntryPointName(u32 slot);
// Clears the core slots, then stores the 81 core entry points of the current platform; always true.
bool GFXDeviceDriverGL_InitCore(bool);
// Clears every extension slot, then binds those whose extension the current context lists; always true.
bool GFXDeviceDriverGL_InitExtensions(bool);
// Returns whether the current context's extension string contains the name, logging whether it was found.
bool QueryGLExtension(const char* name);
// Always false: there is no WGL here; logs that the name was not found.
bool QueryWGLExtension(const char* name, void* deviceContext);

}  // namespace EngineCore
}  // namespace Veltane
