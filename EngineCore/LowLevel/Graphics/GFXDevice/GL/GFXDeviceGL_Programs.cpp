// OpenGL bodies of the program caches: compiling ARB program texts, reading
// back what the driver made of them, and filling the caches.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"

#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

constexpr u8 kShaderMemoryCategory = 19;

// Every statistic keeps the low 16 bits of what the driver reports.
u16 ProgramValue(GLenum target, GLenum name) {
    GLint value = 0;
    GLCALL(glGetProgramivARB)(target, name, &value);
    return u16(u32(value));
}

// Loads the text into a new program bound on the target. Returns the error position (-1 when none) and whether
// the driver keeps it within its native limits; a program with an error is deleted, with the warning logged.
bool LoadProgram(GLenum target, const char* text, u32& id, bool& underLimits, int logCategory, const char* kind) {
    // Loading binds on the target: the contexts' record of their bound program no longer holds.
    GFXDeviceContext::ForgetProgramBindings_GL();
    GLuint name = 0;
    GLCALL(glGenProgramsARB)(1, &name);
    id = name;
    GLCALL(glBindProgramARB)(target, name);
    GLCALL(glProgramStringARB)(target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(std::strlen(text)), text);
    GLint errorPosition = -1;
    GLint native = -1;
    GLCALL(glGetIntegerv)(GL_PROGRAM_ERROR_POSITION_ARB, &errorPosition);
    GLCALL(glGetProgramivARB)(target, GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB, &native);
    underLimits = native == 1;
    if (errorPosition == -1) return true;
    const GLubyte* error = GLCALL(glGetString)(GL_PROGRAM_ERROR_STRING_ARB);
    Log::WarningF(logCategory, "%s Program Compilation error (%#.8x) : \"%s\" (line %d)", kind, id,
                  error ? reinterpret_cast<const char*>(error) : "", errorPosition);
    GLCALL(glBindProgramARB)(target, 0);
    GLCALL(glDeleteProgramsARB)(1, &name);
    // The refused text also raised a GL error; it is reported here, not by the next call that checks errors.
    GLCALL(glGetError)();
    return false;
}

// Keeps a compiled program under its key. A key already cached keeps its program, and the new one is deleted
// rather than left behind unnamed.
template <class Program>
bool CacheProgram(IntegerHashTable<Program>& cache, u32 key, const Program& program) {
    if (cache.Add(key, program)) {
        Memory::AddDeviceAlloc(kShaderMemoryCategory, program.iTextLength);
        return true;
    }
    u32 id = program.iId;
    GLCALL(glDeleteProgramsARB)(1, &id);
    GFXDeviceContext::ForgetProgramBindings_GL();
    return false;
}

}  // namespace

bool GFXDevice::CompileVertexProgram_GL(VertexProgram& program, const char* text) {
    const GLenum target = GL_VERTEX_PROGRAM_ARB;
    bool underLimits = false;
    if (!LoadProgram(target, text, program.iId, underLimits, kLogCategoryDebug, "Vertex")) return false;
    // A vertex program beyond the native limits still runs, only slower.
    if (!underLimits) Log::Warning(kLogCategoryDebug, "Vertex Program under native limits ");
    program.iInstructions = ProgramValue(target, GL_PROGRAM_INSTRUCTIONS_ARB);
    program.iTemporaries = ProgramValue(target, GL_PROGRAM_TEMPORARIES_ARB);
    program.iParameters = ProgramValue(target, GL_PROGRAM_PARAMETERS_ARB);
    program.iAttributes = ProgramValue(target, GL_PROGRAM_ATTRIBS_ARB);
    program.iTextLength = ProgramValue(target, GL_PROGRAM_LENGTH_ARB);
    GLCALL(glBindProgramARB)(target, 0);
    return true;
}

bool GFXDevice::CompileFragmentProgram_GL(FragmentProgram& program, const char* text) {
    const GLenum target = GL_FRAGMENT_PROGRAM_ARB;
    bool underLimits = false;
    if (!LoadProgram(target, text, program.iId, underLimits, kLogCategoryRendering, "Fragment")) return false;
    if (!underLimits) {
        // A fragment program beyond the native limits would not run at all.
        Log::Warning(kLogCategoryRendering, "Fragment Program under native limits");
        GLCALL(glBindProgramARB)(target, 0);
        GLCALL(glDeleteProgramsARB)(1, &program.iId);
        return false;
    }
    program.iAluInstructions = ProgramValue(target, GL_PROGRAM_ALU_INSTRUCTIONS_ARB);
    program.iTexInstructions = ProgramValue(target, GL_PROGRAM_TEX_INSTRUCTIONS_ARB);
    program.iTexIndirections = ProgramValue(target, GL_PROGRAM_TEX_INDIRECTIONS_ARB);
    program.iTemporaries = ProgramValue(target, GL_PROGRAM_TEMPORARIES_ARB);
    program.iParameters = ProgramValue(target, GL_PROGRAM_PARAMETERS_ARB);
    program.iAttributes = ProgramValue(target, GL_PROGRAM_ATTRIBS_ARB);
    program.iTextLength = ProgramValue(target, GL_PROGRAM_LENGTH_ARB);
    return true;
}

bool GFXDevice::CreateGenericVertexProgram_GL(u32 identifier) {
    if (!oCaps.bVertexPrograms) return false;
    VertexProgram program = VertexProgram();
    const char* text = GenGenericProgramString_ARBVP(identifier, &program.iPaletteSize);
    // A refused text is not remembered: the next draw with the identifier tries again.
    if (!text || !CompileVertexProgram(program, text)) return false;
    Log::MessageF(kLogCategoryRendering, "Created generic vertex program %d : %#.8x (Ins:%d, Par:%d, Tmp:%d, Mat:%d)",
                  program.iId, identifier, program.iInstructions, program.iParameters, program.iTemporaries,
                  program.iPaletteSize);
    return CacheProgram(aGenericVertexPrograms, identifier, program);
}

bool GFXDevice::CreateGenericFragmentProgram_GL(u32 identifier) {
    if (!oCaps.bFragmentPrograms) return false;
    FragmentProgram program = FragmentProgram();
    const char* text = GenGenericProgramString_ARBFP(identifier);
    if (!text || !CompileFragmentProgram(program, text)) return false;
    Log::MessageF(kLogCategoryRendering,
                  "Created generic fragment program : %#.8x (ALUIns:%d, TEXIns:%d, TEXInd:%d, Par:%d, Att:%d, Tmp:%d)",
                  identifier, program.iAluInstructions, program.iTexInstructions, program.iTexIndirections,
                  program.iParameters, program.iAttributes, program.iTemporaries);
    return CacheProgram(aGenericFragmentPrograms, identifier, program);
}

bool GFXDevice::CreateSpecialVertexProgram_GL(u32 number) {
    if (!oCaps.bVertexPrograms) return false;
    if (aSpecialVertexPrograms.Get(number)) return true;
    // A number without a program has an empty text, which fails to compile (and is tried again next time).
    VertexProgram program = VertexProgram();
    if (!CompileVertexProgram(program, GenSpecialProgramString_ARBVP(number))) return false;
    Log::MessageF(kLogCategoryRendering, "Created special vertex program %d : %#.8x (Ins:%d, Par:%d, Tmp:%d)",
                  program.iId, number, program.iInstructions, program.iParameters, program.iTemporaries);
    return CacheProgram(aSpecialVertexPrograms, number, program);
}

bool GFXDevice::CreateSpecialFragmentProgram_GL(u32 number) {
    if (!oCaps.bFragmentPrograms) return false;
    if (const FragmentProgram* cached = aSpecialFragmentPrograms.Get(number)) return cached->iId != kFailedProgram;
    const char* text = GenSpecialProgramString_ARBFP(number);
    if (!text || !*text) return false;
    FragmentProgram program = FragmentProgram();
    if (!CompileFragmentProgram(program, text)) {
        // Remembered, so that the warning and the compile are not repeated at every draw.
        program = FragmentProgram();
        program.iId = kFailedProgram;
        aSpecialFragmentPrograms.Add(number, program);
        return false;
    }
    Log::MessageF(kLogCategoryRendering,
                  "Created special fragment program : %#.8x (ALUIns:%d, TEXIns:%d, TEXInd:%d, Par:%d, Att:%d, Tmp:%d)",
                  number, program.iAluInstructions, program.iTexInstructions, program.iTexIndirections,
                  program.iParameters, program.iAttributes, program.iTemporaries);
    return CacheProgram(aSpecialFragmentPrograms, number, program);
}

bool GFXDevice::DestroyVertexProgram_GL(u32 id) {
    if (id == 0) return true;
    GLCALL(glDeleteProgramsARB)(1, &id);
    // A later program may take the name again: what the contexts recorded under it is no longer true.
    GFXDeviceContext::ForgetProgramBindings_GL();
    return true;
}

bool GFXDevice::DestroyFragmentProgram_GL(u32 id) {
    if (id == 0) return true;
    GLCALL(glDeleteProgramsARB)(1, &id);
    // A later program may take the name again: what the contexts recorded under it is no longer true.
    GFXDeviceContext::ForgetProgramBindings_GL();
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
