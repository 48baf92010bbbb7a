/*
 * Works out what the current OpenGL driver can do and stores it in the device's capability record.
 * The driver's strings give vendor and version, tables of flags then set what such a renderer is
 * assumed to have, and the later steps only take flags away. Hardware renderers have their
 * extensions probed, while software renderers skip that and keep a small fixed set. Limits come
 * last, because a feature already ruled out gets a fixed value instead of a query, and an unusable
 * limit can still clear its feature's flag. The queries read the current GL context, so one must
 * be current throughout.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_DetectCaps.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"

#include <algorithm>
#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

typedef GFXDevice::Caps Caps;
// A pointer to one bool member of the record. It lets the tables below name flags as data, which
// loops then set or clear through caps.*flag.
typedef bool Caps::*CapsFlag;

const char* const kSeparator = GFXDevice::kLogSeparator;

// The vendor string of Mesa's old software renderer. Today's Mesa drivers
// report "Mesa/X.org" or their hardware maker, and run as hardware renderers.
const char* const kMesaSoftwareVendor = "Brian Paul";

// Mesa's rasteriser on the processor. It offers anisotropic filtering, but
// takes its anisotropic samples in a loop that on some pixels runs for
// seconds: one frame of a turning textured cube was seen to take half a
// minute, and the program could not even stop meanwhile. It samples without
// anisotropy.
const char* const kUnboundedAnisotropyRenderer = "llvmpipe";

// Versions are held as major times ten plus minor, so GL 1.4 is 14 and plain integer comparison
// orders them.
const u32 kGLVersion11 = 11;
const u32 kGLVersion12 = 12;
const u32 kGLVersion14 = 14;
const u32 kGLVersion20 = 20;
// Stands for every version text that matches no entry of kVersionNames, so "3.3" and "4.6" both
// become 32. Compare against it only as "newer than 3.1", not as an exact version.
const u32 kGLVersionLatest = 32;
// Below GL 2.0 a native program limit above this is a driver that cannot
// really run programs (an emulation reporting its software limits).
const s32 kMaxTrustedNativeLimitBeforeGL20 = 65534;
// Used in place of the driver's own answer when the renderer is a software one.
const u32 kSoftwareTextureUnits = 2;
const u32 kMaxUsedTextureUnits = 8;
const u32 kMaxUsedImageUnits = 8;
const u32 kFixedWordValue = 16;
// These two codes are stored in the record as they are; they are not GL's own format enums.
const u32 kTextureFormatRGB8 = 1;
const u32 kTextureFormatRGBA8 = 3;

// Pairs a piece of text to look for in the vendor string with the vendor code it stands for.
struct VendorName {
    const char* pName;
    u32 iVendor;
};
// Searched in order, and the first name contained in the vendor string wins. The search is
// case-sensitive, which matters for short names: "NVIDIA Corporation" holds "ati" in its second
// word but does not match "ATI". Check a new short name against the other vendors' full strings.
const VendorName kVendorNames[] = {
    {"Apple", GFXDevice::kVendorApple},         {"ATI", GFXDevice::kVendorATI},
    {kMesaSoftwareVendor, GFXDevice::kVendorMesaSoftware},
    {"Intel", GFXDevice::kVendorIntel},         {"Matrox", GFXDevice::kVendorMatrox},
    {"Microsoft", GFXDevice::kVendorMicrosoft}, {"NVIDIA", GFXDevice::kVendorNVIDIA},
    {"S3", GFXDevice::kVendorS3},               {"SiS", GFXDevice::kVendorSiS},
};

struct VersionName {
    const char* pPrefix;
    u32 iVersion;
};
// Each prefix must be exactly three characters, because DetectVersion compares that many.
const VersionName kVersionNames[] = {{"1.1", 11}, {"1.2", 12}, {"1.3", 13}, {"1.4", 14}, {"1.5", 15},
                                     {"2.0", 20}, {"2.1", 21}, {"3.0", 30}, {"3.1", 31}};

// One extension probe: the names tried in turn and the flags cleared when none is listed.
struct ExtensionProbe {
    // Names after the last one given are null and end the search. A probe with three names fills
    // the array and ends at its bound instead.
    const char* apNames[3];
    // Unused places are null member pointers, which ProbeExtensions skips. A probe may have no
    // flags at all; its outcome then leaves the record alone.
    CapsFlag apFlags[2];
};
// Names within one entry are alternatives, while entries sharing a flag are all required. Texture
// compression, for example, survives only if both GL_ARB_texture_compression and
// GL_EXT_texture_compression_s3tc are listed, and bBGRAPackedPixels needs GL_EXT_bgra plus one of
// the two packed-pixels names.
const ExtensionProbe kExtensionProbes[] = {
    {{"GL_ARB_multitexture"}, {&Caps::bMultitexture}},
    {{"GL_ARB_texture_env_combine", "GL_EXT_texture_env_combine"}, {&Caps::bTextureEnvCombine}},
    {{"GL_ARB_texture_env_add", "GL_EXT_texture_env_add"}, {&Caps::bTextureEnvAdd}},
    {{"GL_EXT_draw_range_elements"}, {&Caps::bDrawRangeElements}},
    {{"GL_EXT_texture_edge_clamp", "GL_SGIS_texture_edge_clamp"}, {&Caps::bEdgeClamp}},
    {{"GL_ARB_texture_border_clamp", "GL_SGIS_texture_border_clamp"}, {&Caps::bBorderClamp, &Caps::bBorderClamp2}},
    {{"GL_ARB_texture_mirrored_repeat", "GL_IBM_texture_mirrored_repeat"}, {&Caps::bMirroredRepeat}},
    {{"GL_ARB_texture_compression"}, {&Caps::bTextureCompression}},
    {{"GL_EXT_texture_compression_s3tc"}, {&Caps::bTextureCompression}},
    {{"GL_EXT_bgra"}, {&Caps::bBGRAPackedPixels}},
    {{"GL_APPLE_packed_pixels", "GL_EXT_packed_pixels"}, {&Caps::bBGRAPackedPixels}},
    {{"GL_ARB_texture_cube_map", "GL_EXT_texture_cube_map"}, {&Caps::bCubeMaps}},
    {{"GL_ARB_texture_rectangle", "GL_EXT_texture_rectangle", "GL_NV_texture_rectangle"}, {&Caps::bTextureRectangle}},
    {{"GL_EXT_texture_lod_bias"}, {&Caps::bLODBias}},
    {{"GL_ARB_pixel_buffer_object", "GL_EXT_pixel_buffer_object"}, {&Caps::bPixelBufferObjects}},
    {{"GL_ARB_vertex_buffer_object"}, {&Caps::bVertexBufferObjects}},
    {{"GL_ARB_vertex_program"}, {&Caps::bVertexPrograms}},
    {{"GL_ARB_fragment_program"}, {&Caps::bFragmentPrograms}},
    {{"GL_EXT_gpu_program_parameters"}, {&Caps::bProgramParameterArrays}},
    {{"GL_ARB_depth_texture"}, {&Caps::bDepthTextures}},
    {{"GL_ARB_shadow"}, {&Caps::bShadowComparison}},
    {{"GL_ARB_fragment_program_shadow"}, {&Caps::bFragmentProgramShadow}},
    {{"GL_SGIS_generate_mipmap"}, {&Caps::bGenerateMipmap}},
    {{"GL_EXT_framebuffer_object"}, {&Caps::bFramebufferObjects}},
    {{"GL_EXT_framebuffer_blit"}, {}},
    {{"GL_EXT_texture_filter_anisotropic"}, {&Caps::bAnisotropicFiltering}},
    {{"GL_ARB_occlusion_query"}, {&Caps::bOcclusionQueries}},
    {{"GL_ARB_draw_buffers"}, {&Caps::bDrawBuffers}},
    {{"GL_ARB_multisample"}, {&Caps::bMultisample}},
    {{"GL_APPLE_pixel_buffer"}, {&Caps::bApplePixelBuffer, &Caps::bApplePixelBuffer2}},
    {{"GL_ARB_texture_float"}, {}},
    {{"GL_ARB_texture_env_crossbar"}, {&Caps::bTextureEnvCrossbar}},
    {{"GL_ATI_meminfo"}, {}},
    {{"GL_AMD_performance_monitor"}, {}},
};

// The flags every renderer has, software or hardware.
const CapsFlag kCommonFlags[] = {&Caps::bMultitexture,      &Caps::bEdgeClamp,          &Caps::bBorderClamp,
                                 &Caps::bBorderClamp2,      &Caps::bMirroredRepeat,     &Caps::bTextureEnvAdd,
                                 &Caps::bTextureEnvCombine, &Caps::bTextureEnvCrossbar, &Caps::bCubeMaps,
                                 &Caps::bQuadPrimitives,    &Caps::bAlwaysTrue1,        &Caps::bAlwaysTrue2,
                                 &Caps::bAlwaysTrue3,       &Caps::bAlwaysTrue4,        &Caps::bAlwaysTrue5};
// What a hardware renderer is assumed to have before its extensions are probed.
const CapsFlag kHardwareFlags[] = {&Caps::bBGRAPackedPixels,    &Caps::bLODBias,           &Caps::bPixelBufferObjects,
                                   &Caps::bOcclusionQueries,    &Caps::bDrawBuffers,       &Caps::bSwapIntervalControl,
                                   &Caps::bHardwareRendering};
// What low render level turns off.
const CapsFlag kFullRenderLevelFlags[] = {
    &Caps::bAnisotropicFiltering, &Caps::bTextureRectangle,      &Caps::bDepthTextures,
    &Caps::bShadowComparison,     &Caps::bMultisample,           &Caps::bVertexPrograms,
    &Caps::bFragmentPrograms,     &Caps::bFragmentProgramShadow, &Caps::bFramebufferObjects,
    &Caps::bProgramParameterArrays, &Caps::bNotLowRenderLevel};

// A GL string, or null when the table or the driver has none.
const char* ReadString(GLenum name) { return reinterpret_cast<const char*>(GLCALL(glGetString)(name)); }

// Starts from 0 because GL leaves the value untouched when it rejects the name, so an unknown
// limit reads as 0. Negative answers also become 0, since a cast would turn -1 into 4294967295.
u32 QueryInteger(GLenum name) {
    GLint value = 0;
    GLCALL(glGetIntegerv)(name, &value);
    return value > 0 ? static_cast<u32>(value) : 0;
}

// Checks both ends of the range and everything between. It relies on the entry points of one
// feature having consecutive slot numbers, so an unrelated slot placed inside such a range would
// become a requirement too.
bool SlotsBound(u32 first, u32 last) {
    for (u32 slot = first; slot <= last; ++slot)
        if (!glDriver[slot]) return false;
    return true;
}

// Keeps at most 63 characters; longer driver texts are cut.
void CopyText(char (&target)[64], const char* text) {
    // A driver may give no string at all: the record then holds an empty text.
    std::strncpy(target, text ? text : "", sizeof(target) - 1);
    // strncpy writes no terminator when the text fills the space it was given, so the last byte is
    // set here in every case.
    target[sizeof(target) - 1] = '\0';
}

// A missing string and an unknown maker both give kVendorOther, which counts as a hardware
// renderer further on.
u32 DetectVendor(const char* vendor) {
    if (!vendor) return GFXDevice::kVendorOther;
    for (const VendorName& entry : kVendorNames)
        if (std::strstr(vendor, entry.pName)) return entry.iVendor;
    return GFXDevice::kVendorOther;
}

// 0 for GL 1.0 or no version string: such a driver cannot run the device.
u32 DetectVersion(const char* version) {
    // The null test must come first, as strncmp may not be given a null pointer.
    if (!version || std::strncmp(version, "1.0", 3) == 0) return 0;
    for (const VersionName& entry : kVersionNames)
        if (std::strncmp(version, entry.pPrefix, 3) == 0) return entry.iVersion;
    // Reached by newer versions and also by any text that does not start with a listed number.
    // Only the first three characters count: "2.1.2 NVIDIA" has already returned 21 above.
    return kGLVersionLatest;
}

// Judges by vendor code alone, so a processor-based renderer under another vendor name takes the
// hardware path.
bool IsSoftwareRenderer(u32 vendor) {
    return vendor == GFXDevice::kVendorMesaSoftware || vendor == GFXDevice::kVendorMicrosoft;
}

// Replaces the version found in the driver's string with 1.1: a software driver reporting 2.1 is
// still recorded as 11. Flags outside the common set, such as programs and framebuffer objects,
// are not turned on here, and no probe follows to change the set.
void SetSoftwareDefaults(Caps& caps) {
    caps.iGLVersion = kGLVersion11;
    for (CapsFlag flag : kCommonFlags) caps.*flag = true;
}

// Needs iVendor and iGLVersion already filled in, as several choices depend on them. What is set
// to false here stays false, because the probes that follow can only clear flags.
void SetHardwareDefaults(Caps& caps, bool bLowRenderLevel) {
    // True for ATI drivers up to GL 1.3. They lose vertex buffer objects and ranged element
    // drawing even if they list the extensions.
    const bool atiBefore14 = caps.iVendor == GFXDevice::kVendorATI && caps.iGLVersion < kGLVersion14;
    for (CapsFlag flag : kCommonFlags) caps.*flag = true;
    for (CapsFlag flag : kHardwareFlags) caps.*flag = true;
    caps.bTextureCompression = !(caps.iVendor == GFXDevice::kVendorS3 && caps.iGLVersion < kGLVersion12);
    caps.bVertexBufferObjects = !atiBefore14;
    // A GL 1.3 driver therefore goes without it even when it lists GL_SGIS_generate_mipmap, while
    // a 1.4 driver keeps it only if that name is listed.
    caps.bGenerateMipmap = caps.iGLVersion >= kGLVersion14;
    // Writes the flags both ways: true at the normal level, false at the low one.
    for (CapsFlag flag : kFullRenderLevelFlags) caps.*flag = !bLowRenderLevel;
    caps.bDrawRangeElements = !bLowRenderLevel && !atiBefore14;
}

// A probe whose names are all missing clears its flags; a found name changes nothing.
void ProbeExtensions(Caps& caps) {
    Log::Message(kLogCategoryDebug, kSeparator);
    Log::Message(kLogCategoryDebug, "GL Extensions :");
    Log::Message(kLogCategoryDebug, kSeparator);
    for (const ExtensionProbe& probe : kExtensionProbes) {
        bool found = false;
        for (const char* name : probe.apNames) {
            // Null marks the end of the names given for this probe.
            if (!name) break;
            if (QueryGLExtension(name)) {
                found = true;
                break;
            }
        }
        if (found) continue;
        // Reached only when no alternative was listed.
        for (CapsFlag flag : probe.apFlags)
            if (flag) caps.*flag = false;
    }
    Log::Message(kLogCategoryDebug, kSeparator);
}

// Ends in one of two states: the flag set with both limits at least 1, or the flag clear with both
// limits 0.
void QueryDrawRangeElementsLimits(Caps& caps) {
    if (caps.bDrawRangeElements && glDriver[kGLSlot_glDrawRangeElementsEXT]) {
        caps.iMaxElementsVertices = QueryInteger(GL_MAX_ELEMENTS_VERTICES);
        caps.iMaxElementsIndices = QueryInteger(GL_MAX_ELEMENTS_INDICES);
        // Both limits must be usable. A driver reporting 4096 vertices but 0 indices falls through
        // and loses the feature.
        if (caps.iMaxElementsVertices >= 1 && caps.iMaxElementsIndices >= 1) return;
    }
    caps.bDrawRangeElements = false;
    caps.iMaxElementsVertices = 0;
    caps.iMaxElementsIndices = 0;
}

// A program limit and its native counterpart, as the driver reports them.
struct ProgramLimit {
    s32 iLimit;
    s32 iNative;
    // The value to stay within: with a limit of 1024 and a native limit of 512 the result is 512.
    // Negative reports are raised to 0 before the cast to unsigned.
    u32 Smaller() const { return static_cast<u32>(std::max(0, std::min(iLimit, iNative))); }
};

// Both values start at 0, so a query that GL rejects leaves a limit that counts as unusable.
ProgramLimit QueryProgramLimit(GLenum target, GLenum limit, GLenum native) {
    ProgramLimit result = {0, 0};
    GLCALL(glGetProgramivARB)(target, limit, &result.iLimit);
    GLCALL(glGetProgramivARB)(target, native, &result.iNative);
    return result;
}

s32 QueryProgramValue(GLenum target, GLenum name) {
    GLint value = 0;
    GLCALL(glGetProgramivARB)(target, name, &value);
    return value;
}

// Clears the flag together with its limits, so that vertex programs marked missing never keep
// limits from a driver that was turned down.
void ClearVertexProgramLimits(Caps& caps) {
    caps.bVertexPrograms = false;
    caps.iVPMaxInstructions = caps.iVPMaxTemporaries = caps.iVPMaxParameters = 0;
    caps.iVPMaxLocalParameters = caps.iVPMaxEnvParameters = 0;
    caps.iVPMaxAddressRegisters = caps.iVPMaxAttributes = 0;
}

// Zero or less is refused at any version. A native limit of 65535 is refused on GL 1.5 (version
// 15) but accepted on GL 2.0 (version 20), while 65534 passes on both.
bool NativeLimitUsable(const ProgramLimit& limit, u32 glVersion) {
    if (limit.iNative < 1) return false;
    return glVersion >= kGLVersion20 || limit.iNative <= kMaxTrustedNativeLimitBeforeGL20;
}

// Reads everything into locals first and writes the record only once the driver's native limits
// have been accepted. Must run before QueryFragmentProgramLimits, which depends on the flag as
// this method leaves it.
void QueryVertexProgramLimits(Caps& caps) {
    // The extension being listed is not enough: the entry points must also have been found, as
    // they are called just below.
    if (!caps.bVertexPrograms || !SlotsBound(kGLSlot_glBindProgramARB, kGLSlot_glVertexAttribPointerARB)) {
        ClearVertexProgramLimits(caps);
        return;
    }
    const GLenum target = GL_VERTEX_PROGRAM_ARB;
    const ProgramLimit instructions =
        QueryProgramLimit(target, GL_MAX_PROGRAM_INSTRUCTIONS_ARB, GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB);
    const ProgramLimit temporaries =
        QueryProgramLimit(target, GL_MAX_PROGRAM_TEMPORARIES_ARB, GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB);
    const ProgramLimit parameters =
        QueryProgramLimit(target, GL_MAX_PROGRAM_PARAMETERS_ARB, GL_MAX_PROGRAM_NATIVE_PARAMETERS_ARB);
    const ProgramLimit addressRegisters = QueryProgramLimit(target, GL_MAX_PROGRAM_ADDRESS_REGISTERS_ARB,
                                                            GL_MAX_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB);
    const ProgramLimit attributes =
        QueryProgramLimit(target, GL_MAX_PROGRAM_ATTRIBS_ARB, GL_MAX_PROGRAM_NATIVE_ATTRIBS_ARB);
    const s32 localParameters = QueryProgramValue(target, GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB);
    const s32 envParameters = QueryProgramValue(target, GL_MAX_PROGRAM_ENV_PARAMETERS_ARB);

    // One bad native limit among these four rejects vertex programs altogether. The parameter
    // limit is not part of the test, so a native value of 0 there leaves programs on with a
    // parameter count of 0.
    const bool usable = NativeLimitUsable(instructions, caps.iGLVersion) &&
                        NativeLimitUsable(temporaries, caps.iGLVersion) &&
                        NativeLimitUsable(attributes, caps.iGLVersion) &&
                        NativeLimitUsable(addressRegisters, caps.iGLVersion);
    if (!usable) {
        ClearVertexProgramLimits(caps);
        return;
    }
    caps.iVPMaxInstructions = instructions.Smaller();
    caps.iVPMaxTemporaries = temporaries.Smaller();
    caps.iVPMaxParameters = parameters.Smaller();
    caps.iVPMaxAddressRegisters = addressRegisters.Smaller();
    caps.iVPMaxAttributes = attributes.Smaller();
    // Local parameters cannot exceed the total: 256 reported locals with a total of 96 are
    // recorded as 96. The environment parameters below are held to the same total.
    caps.iVPMaxLocalParameters = std::min(static_cast<u32>(std::max(0, localParameters)), caps.iVPMaxParameters);
    caps.iVPMaxEnvParameters = std::min(static_cast<u32>(std::max(0, envParameters)), caps.iVPMaxParameters);
}

// Also clears the flag, as its vertex counterpart does.
void ClearFragmentProgramLimits(Caps& caps) {
    caps.bFragmentPrograms = false;
    caps.iFPMaxInstructions = caps.iFPMaxTexInstructions = caps.iFPMaxTexIndirections = 0;
    caps.iFPMaxAluInstructions = caps.iFPMaxTemporaries = caps.iFPMaxParameters = 0;
    caps.iFPMaxLocalParameters = caps.iFPMaxEnvParameters = caps.iFPMaxAttributes = 0;
    caps.iFPMaxTextureCoords = caps.iFPMaxImageUnits = 0;
}

// Has no native-limit test of its own for old drivers. One that fails the vertex test has lost its
// vertex programs by now, and so loses fragment programs here as well.
void QueryFragmentProgramLimits(Caps& caps) {
    // Fragment programs are only drawn beside vertex programs.
    if (!caps.bVertexPrograms) caps.bFragmentPrograms = false;
    // The same range of entry points as for vertex programs, since the ARB program calls serve
    // both and take the target as an argument.
    if (!caps.bFragmentPrograms || !SlotsBound(kGLSlot_glBindProgramARB, kGLSlot_glVertexAttribPointerARB)) {
        ClearFragmentProgramLimits(caps);
        return;
    }
    const GLenum target = GL_FRAGMENT_PROGRAM_ARB;
    // A native count of 0 makes this 0 whatever the other limit says, and that switches fragment
    // programs off at the end of the method.
    caps.iFPMaxInstructions =
        QueryProgramLimit(target, GL_MAX_PROGRAM_INSTRUCTIONS_ARB, GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB).Smaller();
    caps.iFPMaxTexInstructions = QueryProgramLimit(target, GL_MAX_PROGRAM_TEX_INSTRUCTIONS_ARB,
                                                   GL_MAX_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB).Smaller();
    caps.iFPMaxTexIndirections = QueryProgramLimit(target, GL_MAX_PROGRAM_TEX_INDIRECTIONS_ARB,
                                                   GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB).Smaller();
    caps.iFPMaxAluInstructions = QueryProgramLimit(target, GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB,
                                                   GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB).Smaller();
    caps.iFPMaxTemporaries =
        QueryProgramLimit(target, GL_MAX_PROGRAM_TEMPORARIES_ARB, GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB).Smaller();
    caps.iFPMaxParameters =
        QueryProgramLimit(target, GL_MAX_PROGRAM_PARAMETERS_ARB, GL_MAX_PROGRAM_NATIVE_PARAMETERS_ARB).Smaller();
    caps.iFPMaxAttributes =
        QueryProgramLimit(target, GL_MAX_PROGRAM_ATTRIBS_ARB, GL_MAX_PROGRAM_NATIVE_ATTRIBS_ARB).Smaller();
    const s32 localParameters = QueryProgramValue(target, GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB);
    const s32 envParameters = QueryProgramValue(target, GL_MAX_PROGRAM_ENV_PARAMETERS_ARB);
    caps.iFPMaxLocalParameters = std::min(static_cast<u32>(std::max(0, localParameters)), caps.iFPMaxParameters);
    caps.iFPMaxEnvParameters = std::min(static_cast<u32>(std::max(0, envParameters)), caps.iFPMaxParameters);
    // These two are general GL limits rather than limits of a program target, so they are read
    // with the plain integer query.
    caps.iFPMaxTextureCoords = QueryInteger(GL_MAX_TEXTURE_COORDS_ARB);
    caps.iFPMaxImageUnits = QueryInteger(GL_MAX_TEXTURE_IMAGE_UNITS_ARB);
    // The limits stay as read, for the log.
    if (caps.iFPMaxInstructions == 0) caps.bFragmentPrograms = false;
}

// Needs both the entry points and a counter with at least one bit.
void QueryOcclusionQueryBits(Caps& caps) {
    if (!caps.bOcclusionQueries || !SlotsBound(kGLSlot_glGenQueriesARB, kGLSlot_glGetQueryObjectuivARB)) {
        caps.bOcclusionQueries = false;
        return;
    }
    GLint bits = 0;
    GLCALL(glGetQueryivARB)(GL_SAMPLES_PASSED_ARB, GL_QUERY_COUNTER_BITS_ARB, &bits);
    // GL lets a driver accept occlusion queries and still report a counter of 0 bits, which can
    // count no samples. Such a driver is recorded as not having them.
    caps.bOcclusionQueries = bits > 0;
}

// Expects the flags to be settled by the defaults and the probes. The helpers it calls may still
// clear some, so whatever depends on their outcome comes after them.
void QueryLimits(Caps& caps, bool software) {
    // Without the extension there is still the one ordinary draw buffer.
    caps.iMaxDrawBuffers = caps.bDrawBuffers ? QueryInteger(GL_MAX_DRAW_BUFFERS_ARB) : 1;
    if (software)
        caps.iMaxTextureUnits = kSoftwareTextureUnits;
    else
        caps.iMaxTextureUnits = caps.bMultitexture ? QueryInteger(GL_MAX_TEXTURE_UNITS_ARB) : 1;
    caps.iMaxLights = QueryInteger(GL_MAX_LIGHTS);
    caps.iMaxTextureSize = QueryInteger(GL_MAX_TEXTURE_SIZE);
    caps.iMaxPointSize = QueryInteger(GL_POINT_SIZE_MAX_ARB);
    QueryDrawRangeElementsLimits(caps);
    // For cube maps and rectangles a size of 0 marks the feature as missing; for anisotropy the
    // neutral value is 1, meaning ordinary filtering.
    caps.iMaxCubeMapSize = caps.bCubeMaps ? QueryInteger(GL_MAX_CUBE_MAP_TEXTURE_SIZE_ARB) : 0;
    caps.iMaxTextureRectangleSize = caps.bTextureRectangle ? QueryInteger(GL_MAX_RECTANGLE_TEXTURE_SIZE_ARB) : 0;
    caps.iMaxAnisotropy = caps.bAnisotropicFiltering ? QueryInteger(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT) : 1;
    QueryVertexProgramLimits(caps);
    QueryFragmentProgramLimits(caps);
    QueryOcclusionQueryBits(caps);
    // Has to follow QueryFragmentProgramLimits, which may just have cleared bFragmentPrograms;
    // shadow lookups in a fragment program are no use without such programs.
    if (!caps.bFragmentPrograms) caps.bFragmentProgramShadow = false;

    // GL writes two values for this name, the smallest width and then the largest.
    GLfloat lineWidths[2] = {0.0f, 0.0f};
    GLCALL(glGetFloatv)(GL_LINE_WIDTH_RANGE, lineWidths);
    caps.fMinLineWidth = lineWidths[0];
    caps.fMaxLineWidth = lineWidths[1];
    caps.iColor24TextureFormat = kTextureFormatRGB8;
    caps.iColor32TextureFormat = kTextureFormatRGBA8;
    caps.aiFixedAt16[0] = caps.aiFixedAt16[1] = kFixedWordValue;
    // The pipelines address at most eight units.
    caps.iMaxTextureUnits = std::min(caps.iMaxTextureUnits, kMaxUsedTextureUnits);
    // Lowers the value read with the fragment program limits, so a driver reporting 32 image units
    // is recorded, and logged, with 8.
    caps.iFPMaxImageUnits = std::min(caps.iFPMaxImageUnits, kMaxUsedImageUnits);
    caps.iAlwaysZero = 0;
}

// Prints the record as it finally stands, not the raw driver answers: texture units show at most
// 8, and rejected vertex programs show as 0. Call it after QueryLimits.
void LogLimits(const Caps& caps) {
    const int category = kLogCategoryRendering;
    Log::Message(category, "GPU Max Capabilities :");
    Log::Message(category, kSeparator);
    Log::MessageF(category, "GPU Max Texture Units : %d ( 4 recommended ).", caps.iMaxTextureUnits);
    Log::MessageF(category, "GPU Max Hardware Lights : %d", caps.iMaxLights);
    Log::MessageF(category, "GPU Max Draw Buffers : %d", caps.iMaxDrawBuffers);
    Log::Message(category, kSeparator);
    Log::MessageF(category, "GPU Max Texture Size : %d ( %d rectangles, %d cubemaps )", caps.iMaxTextureSize,
                  caps.iMaxTextureRectangleSize, caps.iMaxCubeMapSize);
    Log::MessageF(category, "GPU Max Texture Anisotropy : %d", caps.iMaxAnisotropy);
    Log::MessageF(category, "GPU Max Point Size : %d", caps.iMaxPointSize);
    Log::MessageF(category, "GPU Min Line Width : %.2f", caps.fMinLineWidth);
    Log::MessageF(category, "GPU Max Line Width : %.2f", caps.fMaxLineWidth);
    Log::MessageF(category, "GPU Max Elements Vertices : %d", caps.iMaxElementsVertices);
    Log::MessageF(category, "GPU Max Elements Indices : %d", caps.iMaxElementsIndices);
    Log::Message(category, kSeparator);
    Log::MessageF(category, "GPU Max Vertex Program Instructions : %d", caps.iVPMaxInstructions);
    Log::MessageF(category, "GPU Max Vertex Program Temporaries : %d", caps.iVPMaxTemporaries);
    Log::MessageF(category, "GPU Max Vertex Program Parameters : %d ( %d local, %d env )", caps.iVPMaxParameters,
                  caps.iVPMaxLocalParameters, caps.iVPMaxEnvParameters);
    Log::MessageF(category, "GPU Max Vertex Program Attributes : %d", caps.iVPMaxAttributes);
    Log::MessageF(category, "GPU Max Vertex Program Address Registers : %d", caps.iVPMaxAddressRegisters);
    Log::Message(category, kSeparator);
    Log::MessageF(category, "GPU Max Fragment Program Instructions : %d", caps.iFPMaxInstructions);
    Log::MessageF(category, "GPU Max Fragment Program TEX Instructions : %d", caps.iFPMaxTexInstructions);
    Log::MessageF(category, "GPU Max Fragment Program TEX Indirections : %d", caps.iFPMaxTexIndirections);
    Log::MessageF(category, "GPU Max Fragment Program ALU Instructions : %d", caps.iFPMaxAluInstructions);
    Log::MessageF(category, "GPU Max Fragment Program Temporaries : %d", caps.iFPMaxTemporaries);
    Log::MessageF(category, "GPU Max Fragment Program Parameters : %d ( %d local, %d env )", caps.iFPMaxParameters,
                  caps.iFPMaxLocalParameters, caps.iFPMaxEnvParameters);
    Log::MessageF(category, "GPU Max Fragment Program Attributes : %d", caps.iFPMaxAttributes);
    Log::MessageF(category, "GPU Max Fragment Program Texture Coords : %d", caps.iFPMaxTextureCoords);
    Log::MessageF(category, "GPU Max Fragment Program Image Units : %d", caps.iFPMaxImageUnits);
    Log::Message(category, kSeparator);
}

}  // namespace

// The order of steps is fixed. Vendor and version come before the defaults that branch on them,
// the defaults before the probes that can only clear flags, and all flags before the limits.
bool GFXDeviceGL_DetectCaps(GFXDevice::Caps* caps, void*, bool bLowRenderLevel) {
    Log::Message(kLogCategoryRendering, kSeparator);
    *caps = GFXDevice::Caps();

    const char* vendor = ReadString(GL_VENDOR);
    // The driver may return no string, and %s must not be given a null pointer.
    Log::MessageF(kLogCategoryRendering, "GL Vendor : %s", vendor ? vendor : "");
    caps->iVendor = DetectVendor(vendor);
    const char* renderer = ReadString(GL_RENDERER);
    CopyText(caps->aDeviceName, renderer);
    Log::MessageF(kLogCategoryRendering, "GL Device : %s", renderer ? renderer : "");
    const char* version = ReadString(GL_VERSION);
    CopyText(caps->aDriverVersion, version);
    Log::MessageF(kLogCategoryRendering, "GL Driver : %s", version ? version : "");

    caps->iGLVersion = DetectVersion(version);
    // The vendor code and both driver texts are already in the record here, but no feature flags
    // or limits have been worked out, so a caller should not use them after a false result.
    if (caps->iGLVersion == 0) return false;

    const bool software = IsSoftwareRenderer(caps->iVendor);
    if (software) {
        SetSoftwareDefaults(*caps);
    } else {
        SetHardwareDefaults(*caps, bLowRenderLevel);
        ProbeExtensions(*caps);
        // Comes after the defaults, which would set the flag again, and before QueryLimits, which
        // then records an anisotropy of 1 instead of the driver's maximum.
        if (renderer && std::strstr(renderer, kUnboundedAnisotropyRenderer)) caps->bAnisotropicFiltering = false;
    }
    QueryLimits(*caps, software);
    LogLimits(*caps);
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
