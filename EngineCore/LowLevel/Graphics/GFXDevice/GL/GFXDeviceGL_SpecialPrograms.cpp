// The fixed programs of the drawing that bypasses the material pipeline,
// chosen by a small number.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

namespace Veltane {
namespace EngineCore {

namespace {

#define VP_HEADER                                         \
    "!!ARBvp1.0\n"                                        \
    "ATTRIB aPosition = vertex.position;\n"               \
    "ATTRIB aTexCoord0 = vertex.texcoord[0];\n"           \
    "PARAM uVPModelViewProjRow0 = state.matrix.mvp.row[0];\n" \
    "PARAM uVPModelViewProjRow1 = state.matrix.mvp.row[1];\n" \
    "PARAM uVPModelViewProjRow2 = state.matrix.mvp.row[2];\n" \
    "PARAM uVPModelViewProjRow3 = state.matrix.mvp.row[3];\n"

#define VP_TRANSFORM                                               \
    "DP4 result.position.x, uVPModelViewProjRow0, aPosition;\n"    \
    "DP4 result.position.y, uVPModelViewProjRow1, aPosition;\n"    \
    "DP4 result.position.z, uVPModelViewProjRow2, aPosition;\n"    \
    "DP4 result.position.w, uVPModelViewProjRow3, aPosition;\n"

// Seven blur taps around the scaled coordinates: c holds the tap offsets, its w is expected 0, so the swizzles
// place the offsets along x (horizontal) or y (vertical).
#define VP_BLUR(S3, S2, S1)                                        \
    VP_HEADER                                                      \
    "PARAM uVPCustom0 = program.local[0];\n"                       \
    "PARAM uVPCustom1 = program.local[1];\n"                       \
    "TEMP rUV;\n"                                                  \
    VP_TRANSFORM                                                   \
    "MUL rUV, aTexCoord0, uVPCustom1;\n"                           \
    "SUB result.texcoord[0], rUV, uVPCustom0." S3 ";\n"            \
    "SUB result.texcoord[1], rUV, uVPCustom0." S2 ";\n"            \
    "SUB result.texcoord[2], rUV, uVPCustom0." S1 ";\n"            \
    "MOV result.texcoord[3], rUV;\n"                               \
    "ADD result.texcoord[4], rUV, uVPCustom0." S1 ";\n"            \
    "ADD result.texcoord[5], rUV, uVPCustom0." S2 ";\n"            \
    "ADD result.texcoord[6], rUV, uVPCustom0." S3 ";\n"            \
    "END"

const char kHorizontalBlurVertexProgram[] = VP_BLUR("zwww", "ywww", "xwww");
const char kVerticalBlurVertexProgram[] = VP_BLUR("wzww", "wyww", "wxww");

// Particles and trails: position, coordinates and colour passed through.
const char kPassThroughVertexProgram[] =
    VP_HEADER
    "ATTRIB aColor = vertex.color;\n"
    VP_TRANSFORM
    "MOV result.texcoord[0], aTexCoord0;\n"
    "MOV result.color, aColor;\n"
    "END";

// 2D drawing and post effects: coordinates scaled and offset, the colour the material's emission.
const char kScreenVertexProgram[] =
    VP_HEADER
    "PARAM uVPCustom0 = program.local[0];\n"
    "PARAM uVPCustom1 = program.local[1];\n"
    "PARAM uVPEmissive = state.material.emission;\n"
    VP_TRANSFORM
    "MAD result.texcoord[0], aTexCoord0, uVPCustom1, uVPCustom0;\n"
    "MOV result.color, uVPEmissive;\n"
    "END";

#define FP_HEADER                                 \
    "!!ARBfp1.0\n"                                \
    "OPTION ARB_precision_hint_fastest;\n"        \
    "PARAM uFPCustom0 = program.local[0];\n"      \
    "PARAM uFPCustom1 = program.local[1];\n"      \
    "TEMP rTexel;\n"

#define FP_SAMPLE(T) "TEX rTexel, fragment.texcoord[0], texture[0], " T ";\n"

#define FP_LUMINANCE(T)                                   \
    FP_HEADER FP_SAMPLE(T)                                \
    "DP3 result.color.rgb, rTexel, uFPCustom0;\n"         \
    "MOV result.color.a, uFPCustom0.w;\n"                 \
    "END"

#define FP_MONOCHROME(T)                                          \
    FP_HEADER                                                     \
    "PARAM uFPConstant0 = { 0.299, 0.587, 0.114, 0.0 };\n"        \
    FP_SAMPLE(T)                                                  \
    "DP3 rTexel.x, rTexel, uFPConstant0;\n"                       \
    "MUL result.color.rgb, rTexel.x, uFPCustom0;\n"               \
    "MOV result.color.a, uFPCustom0.w;\n"                         \
    "END"

#define FP_CONTRAST(T)                                            \
    FP_HEADER                                                     \
    "PARAM uFPConstant0 = { 1.0, 1.0, 1.0, 1.0 };\n"              \
    "TEMP rDelta;\n"                                              \
    FP_SAMPLE(T)                                                  \
    "SUB rDelta, rTexel, uFPCustom0;\n"                           \
    "MAD_SAT result.color.rgb, rDelta, uFPCustom1, rTexel;\n"     \
    "MOV result.color.a, uFPConstant0.w;\n"                       \
    "END"

// Seven taps weighted symmetrically by local 0 (x the centre, w the outermost).
#define FP_BLUR(T)                                                                 \
    FP_HEADER                                                                      \
    "TEMP rSum;\n"                                                                 \
    "TEX rTexel, fragment.texcoord[0], texture[0], " T ";\n"                       \
    "MUL rSum.rgb, rTexel, uFPCustom0.w;\n"                                        \
    "TEX rTexel, fragment.texcoord[1], texture[0], " T ";\n"                       \
    "MAD rSum.rgb, rTexel, uFPCustom0.z, rSum;\n"                                  \
    "TEX rTexel, fragment.texcoord[2], texture[0], " T ";\n"                       \
    "MAD rSum.rgb, rTexel, uFPCustom0.y, rSum;\n"                                  \
    "TEX rTexel, fragment.texcoord[3], texture[0], " T ";\n"                       \
    "MAD rSum.rgb, rTexel, uFPCustom0.x, rSum;\n"                                  \
    "TEX rTexel, fragment.texcoord[4], texture[0], " T ";\n"                       \
    "MAD rSum.rgb, rTexel, uFPCustom0.y, rSum;\n"                                  \
    "TEX rTexel, fragment.texcoord[5], texture[0], " T ";\n"                       \
    "MAD rSum.rgb, rTexel, uFPCustom0.z, rSum;\n"                                  \
    "TEX rTexel, fragment.texcoord[6], texture[0], " T ";\n"                       \
    "MAD result.color.rgb, rTexel, uFPCustom0.w, rSum;\n"                          \
    "MOV result.color.a, uFPCustom1.w;\n"                                          \
    "END"

#define FP_PASS_THROUGH(T)                        \
    FP_HEADER FP_SAMPLE(T)                        \
    "MOV result.color.rgb, rTexel;\n"             \
    "MOV result.color.a, uFPCustom0.w;\n"         \
    "END"

// Keeps the channels at or above the threshold of a colour pulled toward its grey by local 1's w.
#define FP_HIGH_PASS(T)                                           \
    FP_HEADER                                                     \
    "TEMP rGrey;\n"                                               \
    "TEMP rMask;\n"                                               \
    FP_SAMPLE(T)                                                  \
    "DP3 rGrey, rTexel, uFPCustom1;\n"                            \
    "LRP rTexel, uFPCustom1.w, rTexel, rGrey;\n"                  \
    "SGE rMask, rTexel, uFPCustom0.x;\n"                          \
    "MUL result.color.rgb, rTexel, rMask;\n"                      \
    "MOV result.color.a, uFPCustom0.w;\n"                         \
    "END"

// Rectangle textures are read at texel coordinates: the normalised ones scaled by the rectangle's size.
#define FP_SATURATION(UV0, T0, UV1, T1)                           \
    FP_HEADER                                                     \
    "TEMP rUV;\n"                                                 \
    "TEMP rSecond;\n"                                             \
    "MUL rUV, fragment.texcoord[0], uFPCustom1;\n"                \
    "TEX rTexel, " UV0 ", texture[0], " T0 ";\n"                  \
    "MUL rUV, fragment.texcoord[0], uFPCustom1.zwxy;\n"           \
    "TEX rSecond, " UV1 ", texture[1], " T1 ";\n"                 \
    "MAD result.color.rgb, uFPCustom0, rTexel, rSecond;\n"        \
    "MOV result.color.a, uFPCustom0.w;\n"                         \
    "END"

// Colour from texture 0, the depth of texture 1 linearised by local 3, faded in and out by locals 0 and 1.
#define FP_DEPTH_BLEND(UV0, T0, UV1, T1)                          \
    "!!ARBfp1.0\n"                                                \
    "OPTION ARB_precision_hint_fastest;\n"                        \
    "PARAM uFPCustom0 = program.local[0];\n"                      \
    "PARAM uFPCustom1 = program.local[1];\n"                      \
    "PARAM uFPCustom2 = program.local[2];\n"                      \
    "PARAM uFPCustom3 = program.local[3];\n"                      \
    "TEMP rUV;\n"                                                 \
    "TEMP rDepth;\n"                                              \
    "TEMP rFade;\n"                                               \
    "MUL rUV, fragment.texcoord[0], uFPCustom2;\n"                \
    "TEX result.color.rgb, " UV0 ", texture[0], " T0 ";\n"       \
    "MUL rUV, fragment.texcoord[0], uFPCustom2.zwxy;\n"           \
    "TEX rDepth, " UV1 ", texture[1], " T1 ";\n"                  \
    "MAD rDepth.x, rDepth.x, uFPCustom3.y, uFPCustom3.x;\n"       \
    "RCP rDepth.x, rDepth.x;\n"                                   \
    "MUL rDepth.x, rDepth.x, uFPCustom3.z;\n"                     \
    "SUB_SAT rFade.x, rDepth.x, uFPCustom1.y;\n"                  \
    "MAD rFade.x, rFade.x, uFPCustom1.x, uFPCustom1.z;\n"         \
    "MUL_SAT rFade.y, rDepth.x, uFPCustom0.x;\n"                  \
    "SUB_SAT rFade.x, rFade.x, rFade.y;\n"                        \
    "MUL result.color.a, rFade.x, uFPCustom0.w;\n"                \
    "END"

#define UV "fragment.texcoord[0]"

// 2D drawing, particles and trails: the texel with its colour doubled, times the vertex colour.
#define FP_TEXTURED_COLOUR(T)                                     \
    "!!ARBfp1.0\n"                                                \
    "OPTION ARB_precision_hint_fastest;\n"                        \
    "PARAM uFPConstant0 = { 2.0, 2.0, 2.0, 1.0 };\n"              \
    "TEMP rTexel;\n"                                              \
    FP_SAMPLE(T)                                                  \
    "MUL rTexel, rTexel, uFPConstant0;\n"                         \
    "MUL_SAT result.color, rTexel, fragment.color;\n"             \
    "END"

// Programs the device never completed: a header alone, which no driver compiles.
const char kHeaderOnly[] = "!!ARBfp1.0\n";

const char kFlatColour[] =
    "!!ARBfp1.0\n"
    "OPTION ARB_precision_hint_fastest;\n"
    "MOV result.color, fragment.color;\n"
    "END";

const char kDoubledColour[] =
    "!!ARBfp1.0\n"
    "OPTION ARB_precision_hint_fastest;\n"
    "PARAM uFPConstant0 = { 2.0, 2.0, 2.0, 1.0 };\n"
    "MUL_SAT result.color, fragment.color, uFPConstant0;\n"
    "END";

// What a fixed fragment program needs of the device.
enum Need : u8 { kAlways = 0, kRect = 1, kFP2 = 2, kRectFP2 = 3 };

struct SpecialFragmentProgram {
    const char* pText;
    Need eNeed;
};

// Indexed by number. Texts not written yet read as empty: their creation is refused without a compile.
const SpecialFragmentProgram kSpecialFragmentPrograms[] = {
    {FP_LUMINANCE("2D"), kAlways},
    {FP_LUMINANCE("RECT"), kRect},
    {FP_MONOCHROME("2D"), kAlways},
    {FP_MONOCHROME("RECT"), kRect},
    {FP_CONTRAST("2D"), kAlways},
    {FP_CONTRAST("RECT"), kRect},
    {FP_BLUR("2D"), kAlways},
    {FP_BLUR("RECT"), kRect},
    {FP_BLUR("2D"), kAlways},
    {FP_BLUR("RECT"), kRect},
    {"", kAlways},  // 10 to 13: edge detection
    {"", kRect},
    {"", kAlways},
    {"", kRect},
    {FP_PASS_THROUGH("2D"), kAlways},
    {FP_PASS_THROUGH("RECT"), kRect},
    {FP_HIGH_PASS("2D"), kAlways},
    {FP_HIGH_PASS("RECT"), kRect},
    {FP_SATURATION(UV, "2D", UV, "2D"), kAlways},
    {FP_SATURATION("rUV", "RECT", UV, "2D"), kRect},
    {FP_SATURATION(UV, "2D", "rUV", "RECT"), kRect},
    {FP_SATURATION("rUV", "RECT", "rUV", "RECT"), kRect},
    {FP_DEPTH_BLEND(UV, "2D", UV, "2D"), kAlways},
    {FP_DEPTH_BLEND("rUV", "RECT", UV, "2D"), kRect},
    {FP_DEPTH_BLEND(UV, "2D", "rUV", "RECT"), kRect},
    {FP_DEPTH_BLEND("rUV", "RECT", "rUV", "RECT"), kRect},
    {kHeaderOnly, kAlways},  // 26 to 28: velocity blur without both rectangle textures
    {kHeaderOnly, kRect},
    {kHeaderOnly, kRect},
    {"", kRectFP2},  // 29: velocity blur
    {"", kAlways},   // 30, 31: distortion
    {"", kRect},
    {"", kAlways},   // 32 to 36: shadow receivers
    {"", kAlways},
    {"", kAlways},
    {"", kFP2},
    {"", kFP2},
    {kHeaderOnly, kFP2},
    {"", kRectFP2},  // 38: ambient occlusion
    {kHeaderOnly, kFP2},
    {"", kRectFP2},  // 40: depth outline
    {"", kAlways},   // 41: ocean
    {FP_TEXTURED_COLOUR("2D"), kAlways},
    {FP_TEXTURED_COLOUR("RECT"), kRect},
    {kFlatColour, kAlways},
    {kDoubledColour, kAlways},
};
constexpr u32 kSpecialFragmentProgramCount = sizeof(kSpecialFragmentPrograms) / sizeof(kSpecialFragmentPrograms[0]);
static_assert(kSpecialFragmentProgramCount == 46, "special fragment programs are numbered 0 to 45");

// The second program generation: room for 128 ALU and 16 TEX instructions, on GL 1.4 or later.
constexpr u32 kFP2MinAluInstructions = 128;
constexpr u32 kFP2MinTexInstructions = 16;
constexpr u32 kFP2MinGLVersion = 14;

constexpr u32 kHorizontalBlurVertexProgramNumber = 1;
constexpr u32 kVerticalBlurVertexProgramNumber = 2;
constexpr u32 kPassThroughVertexProgramNumber = 4;
constexpr u32 kScreenVertexProgramNumber = 5;

}  // namespace

const char* GFXDevice::GenSpecialProgramString_ARBVP(u32 number) const {
    switch (number) {
        case kHorizontalBlurVertexProgramNumber:
            return kHorizontalBlurVertexProgram;
        case kVerticalBlurVertexProgramNumber:
            return kVerticalBlurVertexProgram;
        case kPassThroughVertexProgramNumber:
            return kPassThroughVertexProgram;
        case kScreenVertexProgramNumber:
            return kScreenVertexProgram;
        default:
            return "";
    }
}

const char* GFXDevice::GenSpecialProgramString_ARBFP(u32 number) const {
    if (number >= kSpecialFragmentProgramCount) return "";
    const SpecialFragmentProgram& program = kSpecialFragmentPrograms[number];
    const bool fp2 = oCaps.iFPMaxAluInstructions >= kFP2MinAluInstructions &&
                     oCaps.iFPMaxTexInstructions >= kFP2MinTexInstructions && oCaps.iGLVersion >= kFP2MinGLVersion;
    if ((program.eNeed & kRect) && !oCaps.bTextureRectangle) return nullptr;
    if ((program.eNeed & kFP2) && !fp2) return nullptr;
    return program.pText;
}

}  // namespace EngineCore
}  // namespace Veltane
