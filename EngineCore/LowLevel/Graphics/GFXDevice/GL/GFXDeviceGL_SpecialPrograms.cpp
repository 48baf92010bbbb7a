// The fixed programs of the drawing that bypasses the material pipeline,
// chosen by a small number.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Starts the blur, pass-through and screen programs. It must be the first literal of a program,
// since the assembler expects the version tag as the very first characters. The macro leaves the
// string open: more literals follow by concatenation, and the user supplies the END. The matrix
// rows are bound to GL's tracked modelview-projection state, so loading the GL matrices is enough
// and no program local is spent on them. Names declared here must not be declared again in the
// same program.
#define VP_HEADER                                         \
    "!!ARBvp1.0\n"                                        \
    "ATTRIB aPosition = vertex.position;\n"               \
    "ATTRIB aTexCoord0 = vertex.texcoord[0];\n"           \
    "PARAM uVPModelViewProjRow0 = state.matrix.mvp.row[0];\n" \
    "PARAM uVPModelViewProjRow1 = state.matrix.mvp.row[1];\n" \
    "PARAM uVPModelViewProjRow2 = state.matrix.mvp.row[2];\n" \
    "PARAM uVPModelViewProjRow3 = state.matrix.mvp.row[3];\n"

// Multiplies the position by the matrix one row at a time, each DP4 giving one clip coordinate.
// With row 0 = (1, 0, 0, 5) and position (1, 2, 3, 1), x becomes 1 + 5 = 6; the translation counts
// because the position's w is 1, which GL fills in when the vertex array has fewer than four
// components. It needs the row names of VP_HEADER, and it writes no fog coordinate.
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

// The swizzle "zwww" turns local 0 into (z, w, w, w), so with w = 0 the offset moves x alone. With
// local 0 = (1, 2, 3, 0) and a scaled x of 100, sets 0 to 6 carry x = 97, 98, 99, 100, 101, 102,
// 103. The outermost tap comes first because FP_BLUR weighs sets 0 and 6 with its local 0's w and
// set 3 with its x; changing the order here would put the weights on the wrong taps.
const char kHorizontalBlurVertexProgram[] = VP_BLUR("zwww", "ywww", "xwww");
// The same taps turned upright: "wzww" gives (w, z, w, w), so the offset lands in y. With local 0
// = (1, 2, 3, 0) set 0 lies 3 above the centre's negative side, at y - 3, and set 6 at y + 3. A w
// other than 0 would also shift x, and slant the line of taps.
const char kVerticalBlurVertexProgram[] = VP_BLUR("wzww", "wyww", "wxww");

// Grass: each blade sways with the wind. The angle of every position component is wrapped into [-pi, pi) and
// its sine and cosine come from the polynomials of locals 1 and 2 (local 1's x is the cosine's constant term);
// the displacement grows with the blade's v coordinate, so roots stay put.
const char kGrassVertexProgram[] =
    "!!ARBvp1.0\n"
    "ATTRIB aPosition = vertex.position;\n"
    "ATTRIB aColor = vertex.color;\n"
    "ATTRIB aTexCoord0 = vertex.texcoord[0];\n"
    "PARAM uVPModelViewProjRow0 = state.matrix.mvp.row[0];\n"
    "PARAM uVPModelViewProjRow1 = state.matrix.mvp.row[1];\n"
    "PARAM uVPModelViewProjRow2 = state.matrix.mvp.row[2];\n"
    "PARAM uVPModelViewProjRow3 = state.matrix.mvp.row[3];\n"
    "PARAM vWind = program.local[0];\n"
    "PARAM vSin = program.local[1];\n"
    "PARAM vCos = program.local[2];\n"
    "PARAM c0 = { 3.141592, 0.5, 6.283184, 0.159154 };\n"
    "TEMP rA;\n"
    "TEMP rA2;\n"
    "TEMP rA3;\n"
    "TEMP rSin;\n"
    "TEMP rCos;\n"
    "TEMP rD;\n"
    "TEMP rPos;\n"
    "TEMP rClip;\n"
    "ADD rA, aPosition, vWind.x;\n"
    "MAD rA, rA, c0.w, c0.y;\n"
    "FRC rA, rA;\n"
    "MAD rA, rA, c0.z, -c0.x;\n"
    "MUL rA2, rA, rA;\n"
    "MUL rA3, rA2, rA;\n"
    "MAD rSin, rA2, vSin.w, vSin.z;\n"
    "MAD rSin, rSin, rA2, vSin.y;\n"
    "MAD rSin, rSin, rA3, rA;\n"
    "MAD rCos, rA2, vCos.w, vCos.z;\n"
    "MAD rCos, rCos, rA2, vCos.y;\n"
    "MAD rCos, rCos, rA2, vCos.x;\n"
    "MAD rCos, rCos, rA2, vSin.x;\n"
    "MUL rD.x, rCos.x, rSin.z;\n"
    "MUL rD.y, rSin.x, rCos.z;\n"
    "ADD rD.z, vSin.x, -aTexCoord0.x;\n"
    "MUL rD.y, rD.y, rD.z;\n"
    "MAD rD.x, rD.x, aTexCoord0.x, rD.y;\n"
    "MUL rD.x, rD.x, aTexCoord0.y;\n"
    "MUL rD.x, rD.x, vWind.y;\n"
    "ADD rPos.xyz, aPosition, rD.x;\n"
    "MOV rPos.w, aPosition.w;\n"
    "DP4 rClip.x, uVPModelViewProjRow0, rPos;\n"
    "DP4 rClip.y, uVPModelViewProjRow1, rPos;\n"
    "DP4 rClip.z, uVPModelViewProjRow2, rPos;\n"
    "DP4 rClip.w, uVPModelViewProjRow3, rPos;\n"
    "MOV result.position, rClip;\n"
    "MOV result.fogcoord.x, rClip.w;\n"
    "MOV result.color, aColor;\n"
    "MOV result.texcoord[0], aTexCoord0;\n"
    "END";

// Ocean: projective coordinates into the reflection and refraction maps, the normal and the position in ocean
// space for the fragment program, the normal and foam maps laid along the ocean plane, and the squared wave
// height as the foam strength in the colour.
const char kOceanVertexProgram[] =
    "!!ARBvp1.0\n"
    "ATTRIB aPosition = vertex.position;\n"
    "ATTRIB aNormal = vertex.normal;\n"
    "ATTRIB aTexCoord0 = vertex.texcoord[0];\n"
    "PARAM uVPModelViewProjRow0 = state.matrix.mvp.row[0];\n"
    "PARAM uVPModelViewProjRow1 = state.matrix.mvp.row[1];\n"
    "PARAM uVPModelViewProjRow2 = state.matrix.mvp.row[2];\n"
    "PARAM uVPModelViewProjRow3 = state.matrix.mvp.row[3];\n"
    "PARAM uVPTexGen0Row0 = program.local[0];\n"
    "PARAM uVPTexGen0Row1 = program.local[1];\n"
    "PARAM uVPTexGen0Row2 = program.local[2];\n"
    "PARAM uVPTexGen0Row3 = program.local[3];\n"
    "PARAM uVPTexGen1Row0 = program.local[4];\n"
    "PARAM uVPTexGen1Row1 = program.local[5];\n"
    "PARAM uVPTexGen1Row2 = program.local[6];\n"
    "PARAM uVPTexGen1Row3 = program.local[7];\n"
    "PARAM uVPCustom0 = program.local[8];\n"
    "PARAM uVPCustom1 = program.local[9];\n"
    "PARAM uVPConstantUp = { 0.0, 1.0, 0.0, 0.5 };\n"
    "PARAM uVPConstantMisc = { 2.0, 0.0, 0.0, 0.0 };\n"
    "TEMP rClip;\n"
    "TEMP rPos;\n"
    "TEMP rHeight;\n"
    "DP4 rClip.x, uVPModelViewProjRow0, aPosition;\n"
    "DP4 rClip.y, uVPModelViewProjRow1, aPosition;\n"
    "DP4 rClip.z, uVPModelViewProjRow2, aPosition;\n"
    "DP4 rClip.w, uVPModelViewProjRow3, aPosition;\n"
    "MOV result.position, rClip;\n"
    "MOV result.fogcoord.x, rClip.w;\n"
    "DP4 result.texcoord[0].x, uVPTexGen0Row0, aPosition;\n"
    "DP4 result.texcoord[0].y, uVPTexGen0Row1, aPosition;\n"
    "DP4 result.texcoord[0].z, uVPTexGen0Row2, aPosition;\n"
    "DP4 result.texcoord[0].w, uVPTexGen0Row3, aPosition;\n"
    "DP4 result.texcoord[3].x, uVPTexGen1Row0, aPosition;\n"
    "DP4 result.texcoord[3].y, uVPTexGen1Row1, aPosition;\n"
    "DP4 result.texcoord[3].z, uVPTexGen1Row2, aPosition;\n"
    "DP4 result.texcoord[3].w, uVPTexGen1Row3, aPosition;\n"
    "MOV result.texcoord[1], aNormal;\n"
    "ADD rPos.xyz, aPosition, uVPCustom0;\n"
    "MOV rPos.w, aPosition.w;\n"
    "MOV result.texcoord[2], rPos;\n"
    "MUL result.texcoord[4], rPos.xzyw, uVPCustom1.x;\n"
    "MUL result.texcoord[5], rPos.xzyw, uVPCustom1.y;\n"
    "MAX rHeight.x, aPosition.y, uVPConstantMisc.y;\n"
    "MUL rHeight.x, rHeight.x, uVPCustom0.w;\n"
    "MUL result.color, rHeight.x, rHeight.x;\n"
    "END";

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

// Opens the simpler fragment programs with two locals and one temporary. The OPTION line has to
// stay directly after the version tag, before the declarations, as the ARB grammar demands. The
// precision hint lets the driver trade accuracy for speed. A program that expands this macro must
// not declare rTexel, uFPCustom0 or uFPCustom1 again, as a repeated name fails to assemble;
// programs that need more locals write out their own header instead.
#define FP_HEADER                                 \
    "!!ARBfp1.0\n"                                \
    "OPTION ARB_precision_hint_fastest;\n"        \
    "PARAM uFPCustom0 = program.local[0];\n"      \
    "PARAM uFPCustom1 = program.local[1];\n"      \
    "TEMP rTexel;\n"

// Reads unit 0 at coordinate set 0 into rTexel, which the program must have declared before. T is
// the texture target as a string literal, "2D" or "RECT", and has to match the kind of texture
// bound to the unit. The coordinates go in unscaled: for "RECT" they must already be in texels, so
// the right edge of an 800 wide image is 800 and not 1.0.
#define FP_SAMPLE(T) "TEX rTexel, fragment.texcoord[0], texture[0], " T ";\n"

// DP3 spreads one scalar over r, g and b, giving a grey picture. It ignores the fourth component,
// which leaves local 0's w free to carry the output alpha. With weights (0.3, 0.6, 0.1) a texel
// (1.0, 0.5, 0.0) gives 0.3 + 0.3 + 0.0 = 0.6. The weights are the caller's and are not normalised
// here: a sum above 1 brightens the picture.
#define FP_LUMINANCE(T)                                   \
    FP_HEADER FP_SAMPLE(T)                                \
    "DP3 result.color.rgb, rTexel, uFPCustom0;\n"         \
    "MOV result.color.a, uFPCustom0.w;\n"                 \
    "END"

// Here the grey weights are fixed and sum to 1, so a white texel keeps the value 1 and comes out
// as exactly the tint in local 0's rgb. A pure red texel has grey 0.299, and with tint (1.0, 0.8,
// 0.6) becomes about (0.299, 0.239, 0.179). Local 0's w is the output alpha and takes no part in
// the tint.
#define FP_MONOCHROME(T)                                          \
    FP_HEADER                                                     \
    "PARAM uFPConstant0 = { 0.299, 0.587, 0.114, 0.0 };\n"        \
    FP_SAMPLE(T)                                                  \
    "DP3 rTexel.x, rTexel, uFPConstant0;\n"                       \
    "MUL result.color.rgb, rTexel.x, uFPCustom0;\n"               \
    "MOV result.color.a, uFPCustom0.w;\n"                         \
    "END"

// Pushes the texel away from a pivot: result = texel + (texel - local 0) * local 1, clamped to [0,
// 1]. With pivot 0.5 and gain 1, 0.75 becomes 1.0, 0.25 becomes 0.0 and 0.5 stays. A gain of 0
// leaves the picture as it was, and -1 flattens it to the pivot. The output alpha is the constant
// 1, so unlike in the luminance program local 0's w does not reach it.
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

// Copies the colour but takes alpha from local 0's w, so the texture's own alpha has no say in any
// blending that follows. Setting that w to 0.5 fades the whole picture evenly by half under
// ordinary alpha blending.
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

// Edge detection: three taps weighted by local 0 (x the outer pair, y the centre), thresholded by local 2.
#define FP_EDGE(T, OFFSET0, OFFSET2)                              \
    "!!ARBfp1.0\n"                                                \
    "OPTION ARB_precision_hint_fastest;\n"                        \
    "PARAM uFPCustom0 = program.local[0];\n"                      \
    "PARAM uFPCustom1 = program.local[1];\n"                      \
    "PARAM uFPCustom2 = program.local[2];\n"                      \
    "TEMP rUV;\n"                                                 \
    "TEMP rTexel;\n"                                              \
    "TEMP rSum;\n"                                                \
    "ADD rUV, fragment.texcoord[0], uFPCustom1." OFFSET0 ";\n"    \
    "TEX rTexel, rUV, texture[0], " T ";\n"                       \
    "MUL rSum, rTexel, uFPCustom0.x;\n"                           \
    "TEX rTexel, fragment.texcoord[0], texture[1], " T ";\n"      \
    "MAD rSum, rTexel, uFPCustom0.y, rSum;\n"                     \
    "ADD rUV, fragment.texcoord[0], uFPCustom1." OFFSET2 ";\n"    \
    "TEX rTexel, rUV, texture[2], " T ";\n"                       \
    "MAD rSum, rTexel, uFPCustom0.x, rSum;\n"                     \
    "DP3 rSum.x, rSum, uFPCustom2.xxxx;\n"                        \
    "SGE rSum.x, rSum.x, uFPCustom2.y;\n"                         \
    "SUB result.color.rgb, uFPCustom2.z, rSum.x;\n"               \
    "MUL result.color.a, rSum.x, uFPCustom0.w;\n"                 \
    "END"

// Distortion: the coordinates wander by sines and cosines of themselves, less so toward the screen edges.
#define FP_DISTORTION(RECT_SCALE, T)                              \
    "!!ARBfp1.0\n"                                                \
    "OPTION ARB_precision_hint_fastest;\n"                        \
    "PARAM uFPCustom0 = program.local[0];\n"                      \
    "PARAM uFPCustom1 = program.local[1];\n"                      \
    "PARAM uFPCustom2 = program.local[2];\n"                      \
    "TEMP rT;\n"                                                  \
    "TEMP rWave;\n"                                               \
    "TEMP rFade;\n"                                               \
    "TEMP rUV;\n"                                                 \
    "MAD rT, fragment.texcoord[0], uFPCustom0, uFPCustom0.z;\n"   \
    "COS rWave.x, rT.x;\n"                                        \
    "SIN rWave.y, rT.y;\n"                                        \
    "SIN rWave.z, rT.x;\n"                                        \
    "COS rWave.w, rT.y;\n"                                        \
    "ADD rWave.x, rWave.x, rWave.y;\n"                            \
    "ADD rWave.y, rWave.z, rWave.w;\n"                            \
    "MAD rFade, fragment.texcoord[0], uFPCustom1.x, uFPCustom1.y;\n" \
    "ABS_SAT rFade, rFade;\n"                                     \
    "SUB rFade, uFPCustom1.z, rFade;\n"                           \
    "MUL rWave, rWave, rFade;\n"                                  \
    "MOV rUV, fragment.texcoord[0];\n"                            \
    "MAD rUV.xy, rWave, uFPCustom0.w, rUV;\n"                     \
    RECT_SCALE                                                    \
    "TEX result.color, rUV, texture[0], " T ";\n"                 \
    "END"

// Velocity blur: the pixel's position is rebuilt from its depth, taken back to where the previous frame's
// camera saw it, and the colour is smeared along the difference with falling weights that sum to 1.
#define FP_VELOCITY_TAP(I, WEIGHT)                                \
    "MAD rUV.xy, rVelocity, " I ", rCenter;\n"                       \
    "TEX rTexel, rUV, texture[0], RECT;\n"                        \
    "MAD rSum, rTexel, " WEIGHT ", rSum;\n"

// Unit 0 is the colour, scaled to texels by local 0's xy, and unit 1 the depth, scaled by its zw.
// With local 1's z = 1 and w = 2, coordinates in 0 to 1 become -1 to 1. The stored depth is used
// as z unchanged, so the inverse matrix in locals 6 to 9 must expect that range. Each tap moves an
// eighth of the scaled difference: a difference of 0.1, local 1's x = 0.5 and a width of 800 give
// 40 texels, so steps of 5, the last tap at 35. The centre's weight 0.285 starts the sum.
const char kVelocityBlur[] =
    "!!ARBfp1.0\n"
    "OPTION ARB_precision_hint_fastest;\n"
    "PARAM uFPCustom0 = program.local[0];\n"
    "PARAM uFPCustom1 = program.local[1];\n"
    "PARAM mPrevVP0 = program.local[2];\n"
    "PARAM mPrevVP1 = program.local[3];\n"
    "PARAM mPrevVP2 = program.local[4];\n"
    "PARAM mPrevVP3 = program.local[5];\n"
    "PARAM mCurrVPInv0 = program.local[6];\n"
    "PARAM mCurrVPInv1 = program.local[7];\n"
    "PARAM mCurrVPInv2 = program.local[8];\n"
    "PARAM mCurrVPInv3 = program.local[9];\n"
    "PARAM uFPConstant0 = { 0.089, 0.067, 0.044, 0.022 };\n"
    "PARAM uFPConstant1 = { 0.285, 0.213, 0.160, 0.120 };\n"
    "PARAM uFPConstant2 = { 0.125, 1.0, 0.0, 0.0 };\n"
    "TEMP rUV;\n"
    "TEMP rTexel;\n"
    "TEMP rPos;\n"
    "TEMP rWorld;\n"
    "TEMP rPrev;\n"
    "TEMP rVelocity;\n"
    "TEMP rCenter;\n"
    "TEMP rSum;\n"
    "MUL rUV, fragment.texcoord[0], uFPCustom0.zwzw;\n"
    "TEX rTexel, rUV, texture[1], RECT;\n"
    "MAD rPos.xy, fragment.texcoord[0], uFPCustom1.w, -uFPCustom1.z;\n"
    "MOV rPos.z, rTexel.x;\n"
    "MOV rPos.w, uFPCustom1.z;\n"
    "DP4 rWorld.x, mCurrVPInv0, rPos;\n"
    "DP4 rWorld.y, mCurrVPInv1, rPos;\n"
    "DP4 rWorld.z, mCurrVPInv2, rPos;\n"
    "DP4 rWorld.w, mCurrVPInv3, rPos;\n"
    "RCP rWorld.w, rWorld.w;\n"
    "MUL rWorld.xyz, rWorld, rWorld.w;\n"
    "MOV rWorld.w, uFPConstant2.y;\n"
    "DP4 rPrev.x, mPrevVP0, rWorld;\n"
    "DP4 rPrev.y, mPrevVP1, rWorld;\n"
    "DP4 rPrev.w, mPrevVP3, rWorld;\n"
    "RCP rPrev.w, rPrev.w;\n"
    "MUL rPrev.xy, rPrev, rPrev.w;\n"
    "SUB rVelocity.xy, rPos, rPrev;\n"
    "MUL rVelocity.xy, rVelocity, uFPCustom1.x;\n"
    "MUL rVelocity.xy, rVelocity, uFPCustom0;\n"
    "MUL rVelocity.xy, rVelocity, uFPConstant2.x;\n"
    "MUL rCenter, fragment.texcoord[0], uFPCustom0;\n"
    "MOV rUV, rCenter;\n"
    "TEX rTexel, rCenter, texture[0], RECT;\n"
    "MUL rSum, rTexel, uFPConstant1.x;\n"
    FP_VELOCITY_TAP("1.0", "uFPConstant1.y")
    FP_VELOCITY_TAP("2.0", "uFPConstant1.z")
    FP_VELOCITY_TAP("3.0", "uFPConstant1.w")
    FP_VELOCITY_TAP("4.0", "uFPConstant0.x")
    FP_VELOCITY_TAP("5.0", "uFPConstant0.y")
    FP_VELOCITY_TAP("6.0", "uFPConstant0.z")
    FP_VELOCITY_TAP("7.0", "uFPConstant0.w")
    "MOV result.color.rgb, rSum;\n"
    "MOV result.color.a, uFPConstant2.y;\n"
    "END";

// Shadow receivers. Cascade k's map is on unit k, its coordinates in set k with the depth to compare in z; the
// eye-space position comes in set 7. A cascade's result is 1 where the stored depth lies nearer than the
// fragment. In rIn, component k is 1 while the eye depth is below split k: the fragment's cascade is the first
// such k, so its selector is rIn.k - rIn.(k-1).
#define FP_SHADOW_HEADER                                          \
    "!!ARBfp1.0\n"                                                \
    "OPTION ARB_precision_hint_fastest;\n"                        \
    "OPTION ARB_fog_exp;\n"                                       \
    "PARAM uFPCustom0 = program.local[0];\n"                      \
    "PARAM uFPCustom1 = program.local[1];\n"                      \
    "PARAM uFPCustom2 = program.local[2];\n"                      \
    "PARAM c4 = program.local[3];\n"                              \
    "PARAM uFPConstant0 = { 1.0, 0.5, 0.25, 0.125 };\n"           \
    "ATTRIB vPos = fragment.texcoord[7];\n"                       \
    "TEMP rDepth;\n"                                              \
    "TEMP rIn;\n"                                                 \
    "TEMP rShadow;\n"                                             \
    "TEMP rSel;\n"                                                \
    "TEMP rTap;\n"                                                \
    "TEMP rUV;\n"                                                 \
    "TEMP rFade;\n"                                               \
    "MOV rDepth.x, -vPos.z;\n"                                    \
    "SLT rIn, rDepth.x, uFPCustom1;\n"

// K names both the coordinate set and the texture unit, C the component of rShadow that receives
// the result. SLT is strict: a stored 0.4 against a fragment depth of 0.5 gives 1, equal depths
// give 0 and count as lit. No bias is added here, so it has to be in the coordinates or in the
// map. TEX does not divide by w, so the coordinates must arrive already projected.
#define FP_SHADOW_TAP(K, C)                                       \
    "TEX rTap, fragment.texcoord[" K "], texture[" K "], 2D;\n"   \
    "SLT rShadow." C ", rTap.x, fragment.texcoord[" K "].z;\n"

// One filtered tap of cascade K at offset (DX, DY) x c4.x, added with the weight.
#define FP_SHADOW_PCF(K, C, DX, DY, WEIGHT)                       \
    "MOV rUV, fragment.texcoord[" K "];\n"                        \
    "MAD rUV.xy, { " DX ", " DY ", 0.0, 0.0 }, c4.x, rUV;\n"      \
    "TEX rTap, rUV, texture[" K "], 2D;\n"                        \
    "SLT rTap.x, rTap.x, fragment.texcoord[" K "].z;\n"           \
    "MAD rShadow." C ", rTap.x, " WEIGHT ", rShadow." C ";\n"

// Four diagonal taps one step of c4.x away, each weighing 0.25, so the weights sum to 1. If three
// of the four find a nearer occluder the cascade's result is 0.75. The taps add onto rShadow,
// which therefore must be zeroed before the first of them, as FP_SHADOW_FILTERED does; a temporary
// has no defined starting value.
#define FP_SHADOW_PCF4(K, C)                                      \
    FP_SHADOW_PCF(K, C, "1.0", "1.0", "uFPConstant0.z")           \
    FP_SHADOW_PCF(K, C, "-1.0", "1.0", "uFPConstant0.z")          \
    FP_SHADOW_PCF(K, C, "1.0", "-1.0", "uFPConstant0.z")          \
    FP_SHADOW_PCF(K, C, "-1.0", "-1.0", "uFPConstant0.z")

#define FP_SHADOW_PCF8(K, C)                                      \
    FP_SHADOW_PCF(K, C, "1.0", "1.0", "uFPConstant0.w")           \
    FP_SHADOW_PCF(K, C, "-1.0", "1.0", "uFPConstant0.w")          \
    FP_SHADOW_PCF(K, C, "1.0", "-1.0", "uFPConstant0.w")          \
    FP_SHADOW_PCF(K, C, "-1.0", "-1.0", "uFPConstant0.w")         \
    FP_SHADOW_PCF(K, C, "2.0", "0.0", "uFPConstant0.w")           \
    FP_SHADOW_PCF(K, C, "-2.0", "0.0", "uFPConstant0.w")          \
    FP_SHADOW_PCF(K, C, "0.0", "2.0", "uFPConstant0.w")           \
    FP_SHADOW_PCF(K, C, "0.0", "-2.0", "uFPConstant0.w")

// The selectors of cascades 1 to 3 (cascade 0's is rIn.x), and the fade with the eye depth.
#define FP_SHADOW_SELECT                                          \
    "SUB rSel.yzw, rIn, rIn.xxyz;\n"                              \
    "MOV rSel.x, rIn.x;\n"                                        \
    "SUB rFade.x, rDepth.x, uFPCustom2.x;\n"                      \
    "MUL_SAT rFade.x, rFade.x, uFPCustom2.y;\n"                   \
    "SUB rFade.x, uFPConstant0.x, rFade.x;\n"

// The shadow colour where the shadow is near, fading to white; unshadowed fragments are discarded.
#define FP_SHADOW_OUTPUT                                          \
    "SUB rTap.x, rShadow.x, uFPConstant0.y;\n"                    \
    "KIL rTap.x;\n"                                               \
    "LRP result.color, rFade.x, uFPCustom0, uFPConstant0.x;\n"    \
    "END"

// Two cascades: the second takes every fragment beyond the first split.
const char kShadowReceiver2[] =
    FP_SHADOW_HEADER
    FP_SHADOW_TAP("0", "x")
    FP_SHADOW_TAP("1", "y")
    FP_SHADOW_SELECT
    "LRP rShadow.x, rIn.x, rShadow.x, rShadow.y;\n"
    FP_SHADOW_OUTPUT;

// With splits 10, 30 and 100 in local 1 and an eye depth of 20, rIn begins (0, 1, 1) and the
// selector is (0, 1, 0), so the dot product picks cascade 1's result. The splits must ascend,
// otherwise a selector of -1 can appear. Beyond the last split all three selectors are 0, the
// shadow is 0 and the fragment is discarded as unshadowed. DP3 is needed rather than DP4, as
// rShadow's w is not written here.
const char kShadowReceiver3[] =
    FP_SHADOW_HEADER
    FP_SHADOW_TAP("0", "x")
    FP_SHADOW_TAP("1", "y")
    FP_SHADOW_TAP("2", "z")
    FP_SHADOW_SELECT
    "DP3 rShadow.x, rShadow, rSel;\n"
    FP_SHADOW_OUTPUT;

const char kShadowReceiver4[] =
    FP_SHADOW_HEADER
    FP_SHADOW_TAP("0", "x")
    FP_SHADOW_TAP("1", "y")
    FP_SHADOW_TAP("2", "z")
    FP_SHADOW_TAP("3", "w")
    FP_SHADOW_SELECT
    "DP4 rShadow.x, rShadow, rSel;\n"
    FP_SHADOW_OUTPUT;

// Four cascades, each the average of several taps around its coordinates; the fade is weighed by the shadow,
// which is never negative, so the KIL discards nothing.
#define FP_SHADOW_FILTERED(PCF)                                   \
    FP_SHADOW_HEADER                                              \
    "MOV rShadow, 0.0;\n"                                         \
    PCF("0", "x") PCF("1", "y") PCF("2", "z") PCF("3", "w")       \
    FP_SHADOW_SELECT                                              \
    "DP4 rShadow.x, rShadow, rSel;\n"                             \
    "KIL rShadow.x;\n"                                            \
    "MUL rFade.x, rFade.x, rShadow.x;\n"                          \
    "LRP result.color, rFade.x, uFPCustom0, uFPConstant0.x;\n"    \
    "END"

// Depth taps of the rectangle depth texture at the pixel's window position, linearised by local 1.
#define FP_LINEAR_DEPTH_TAP(DX, DY, TARGET)                       \
    "MAD rUV.xy, { " DX ", " DY ", 0.0, 0.0 }, rRadius.x, fragment.position;\n" \
    "TEX rTap, rUV, texture[0], RECT;\n"                          \
    "MAD rTap.x, rTap.x, uFPCustom1.y, uFPCustom1.x;\n"           \
    "RCP " TARGET ", rTap.x;\n"

// Ambient occlusion: sixteen taps in four rings around the pixel, their depths compared with the pixel's; the
// ring averages are weighed, nearer rings less.
#define FP_AO_TAP(DX, DY, C)                                      \
    FP_LINEAR_DEPTH_TAP(DX, DY, "rTap.y")                         \
    "SUB_SAT rTap.y, rCenter.x, rTap.y;\n"                        \
    "MAD rRing." C ", rTap.y, uFPConstant1.x, rRing." C ";\n"

// The radius is 0 for the first tap so that it reads the pixel itself, and becomes local 0's z
// divided by that depth afterwards: 100 gives 10 texels at depth 10 and 2 at depth 50. SUB_SAT
// lets nearer taps alone darken the pixel, each by at most 1. The corner taps at 1.0 weigh 0.47,
// those at 0.31 weigh 1.40, and the four weights sum to 4. If every ring averages 0.1 the sum is
// 0.4; with local 2 = (1, 0) and local 0's w = 1 the output is grey 0.6.
const char kAmbientOcclusion[] =
    "!!ARBfp1.0\n"
    "OPTION ARB_precision_hint_fastest;\n"
    "PARAM uFPCustom0 = program.local[0];\n"
    "PARAM uFPCustom1 = program.local[1];\n"
    "PARAM uFPCustom2 = program.local[2];\n"
    "PARAM uFPConstant0 = { 0.47, 0.99, 1.14, 1.40 };\n"
    "PARAM uFPConstant1 = { 0.25, 1.0, 0.0, 0.0 };\n"
    "TEMP rUV;\n"
    "TEMP rTap;\n"
    "TEMP rCenter;\n"
    "TEMP rRadius;\n"
    "TEMP rRing;\n"
    "MOV rUV, fragment.position;\n"
    "MOV rRadius.x, 0.0;\n"
    FP_LINEAR_DEPTH_TAP("0.0", "0.0", "rCenter.x")
    "RCP rRadius.x, rCenter.x;\n"
    "MUL rRadius.x, rRadius.x, uFPCustom0.z;\n"
    "MOV rRing, 0.0;\n"
    FP_AO_TAP("1.0", "1.0", "x") FP_AO_TAP("-1.0", "1.0", "x") FP_AO_TAP("1.0", "-1.0", "x")
    FP_AO_TAP("-1.0", "-1.0", "x")
    FP_AO_TAP("0.75", "0.0", "y") FP_AO_TAP("-0.75", "0.0", "y") FP_AO_TAP("0.0", "0.75", "y")
    FP_AO_TAP("0.0", "-0.75", "y")
    FP_AO_TAP("0.56", "0.56", "z") FP_AO_TAP("-0.56", "0.56", "z") FP_AO_TAP("0.56", "-0.56", "z")
    FP_AO_TAP("-0.56", "-0.56", "z")
    FP_AO_TAP("0.0", "0.31", "w") FP_AO_TAP("0.0", "-0.31", "w") FP_AO_TAP("0.31", "0.0", "w")
    FP_AO_TAP("-0.31", "0.0", "w")
    "DP4 rRing.x, rRing, uFPConstant0;\n"
    "MUL rRing.x, rRing.x, uFPCustom2.x;\n"
    "MAD_SAT rRing.x, rRing.x, uFPCustom0.w, uFPCustom2.y;\n"
    "SUB result.color.rgb, uFPConstant1.y, rRing.x;\n"
    "MOV result.color.a, uFPConstant1.y;\n"
    "END";

// Depth outline: the pixel's depth against eight neighbours; the summed difference relative to its own depth,
// squared, is the outline's opacity.
#define FP_OUTLINE_TAP(DX, DY)                                    \
    FP_LINEAR_DEPTH_TAP(DX, DY, "rTap.y")                         \
    "SUB rTap.y, rTap.y, rCenter.x;\n"                            \
    "ABS rTap.y, rTap.y;\n"                                       \
    "ADD rSum.x, rSum.x, rTap.y;\n"

// The radius stays 1, so the offsets are whole texels at any distance. The taps start from the
// window position without scaling, which requires the depth texture to line up with the target
// pixel for pixel. With a centre depth of 10, four neighbours at 20 and four at 10, the sum is 40,
// relative to the centre 4, averaged 0.5 and squared 0.25. Squaring holds back small differences:
// 0.1 falls to 0.01. Local 0 gives the line's colour, its w scales the opacity before the clamp to
// 1.
const char kDepthOutline[] =
    "!!ARBfp1.0\n"
    "OPTION ARB_precision_hint_fastest;\n"
    "PARAM uFPCustom0 = program.local[0];\n"
    "PARAM uFPCustom1 = program.local[1];\n"
    "PARAM uFPConstant0 = { 0.125, 1.0, 0.0, 0.0 };\n"
    "TEMP rUV;\n"
    "TEMP rTap;\n"
    "TEMP rCenter;\n"
    "TEMP rRadius;\n"
    "TEMP rSum;\n"
    "MOV rUV, fragment.position;\n"
    "MOV rRadius.x, uFPConstant0.y;\n"
    FP_LINEAR_DEPTH_TAP("0.0", "0.0", "rCenter.x")
    "MOV rSum.x, 0.0;\n"
    FP_OUTLINE_TAP("1.0", "1.0") FP_OUTLINE_TAP("-1.0", "1.0") FP_OUTLINE_TAP("1.0", "-1.0")
    FP_OUTLINE_TAP("-1.0", "-1.0") FP_OUTLINE_TAP("2.0", "0.0") FP_OUTLINE_TAP("-2.0", "0.0")
    FP_OUTLINE_TAP("0.0", "2.0") FP_OUTLINE_TAP("0.0", "-2.0")
    "RCP rCenter.y, rCenter.x;\n"
    "MUL rSum.x, rSum.x, rCenter.y;\n"
    "MUL rSum.x, rSum.x, uFPConstant0.x;\n"
    "MUL rSum.x, rSum.x, rSum.x;\n"
    "MOV result.color.rgb, uFPCustom0;\n"
    "MUL_SAT result.color.a, rSum.x, uFPCustom0.w;\n"
    "END";

// Ocean: the normal map perturbs the vertex normal, less with distance; the reflection and refraction maps are
// read through it and mixed by a Fresnel term, the reflection fading to the far colour; foam lies on top.
const char kOceanFragmentProgram[] =
    "!!ARBfp1.0\n"
    "OPTION ARB_precision_hint_fastest;\n"
    "OPTION ARB_fog_exp;\n"
    "PARAM uFPCustom0 = program.local[0];\n"
    "PARAM uFPCustom1 = program.local[1];\n"
    "PARAM uFPCustom2 = program.local[2];\n"
    "PARAM uFPCustom3 = program.local[3];\n"
    "PARAM uFPConstant0 = { 2.0, -1.0, 1.0, 0.0 };\n"
    "PARAM uFPConstant1 = { 0.25, 0.0003, 0.0, 0.0 };\n"
    "PARAM uFPConstantUp = { 0.0, 1.0, 0.0, 0.0 };\n"
    "TEMP rNormal;\n"
    "TEMP rEye;\n"
    "TEMP rDist;\n"
    "TEMP rUV;\n"
    "TEMP rReflection;\n"
    "TEMP rRefraction;\n"
    "TEMP rFoam;\n"
    "TEMP rK;\n"
    "SUB rEye, uFPCustom0, fragment.texcoord[2];\n"
    "DP3 rDist.x, rEye, rEye;\n"
    "RSQ rDist.y, rDist.x;\n"
    "MUL rEye.xyz, rEye, rDist.y;\n"
    "RCP rDist.x, rDist.y;\n"
    "TEX rNormal, fragment.texcoord[4], texture[2], 2D;\n"
    "MAD rNormal, rNormal.xzyw, uFPConstant0.x, uFPConstant0.y;\n"
    "ADD rNormal, rNormal, fragment.texcoord[1];\n"
    "DP3 rK.x, rNormal, rNormal;\n"
    "RSQ rK.x, rK.x;\n"
    "MUL rNormal.xyz, rNormal, rK.x;\n"
    // The detail kept: 1 near the camera, falling with distance, never below a quarter.
    "MAD_SAT rDist.w, rDist.x, -uFPConstant1.y, uFPConstant0.z;\n"
    "MAX rDist.w, rDist.w, uFPConstant1.x;\n"
    "LRP rNormal.xyz, rDist.w, rNormal, uFPConstantUp;\n"
    "DP3 rK.x, rNormal, rNormal;\n"
    "RSQ rK.x, rK.x;\n"
    "MUL rNormal.xyz, rNormal, rK.x;\n"
    "RCP rUV.w, fragment.texcoord[0].w;\n"
    "MUL rUV, fragment.texcoord[0], rUV.w;\n"
    "MAD rUV.xyz, rNormal.xzyw, uFPCustom3.x, rUV;\n"
    "TEX rReflection, rUV, texture[0], 2D;\n"
    "RCP rK.y, uFPCustom2.z;\n"
    "MUL_SAT rK.y, rDist.x, rK.y;\n"
    "ADD_SAT rK.y, rK.y, uFPCustom1.w;\n"
    "LRP rReflection.rgb, rK.y, rReflection, uFPCustom1;\n"
    "RCP rUV.w, fragment.texcoord[3].w;\n"
    "MUL rUV, fragment.texcoord[3], rUV.w;\n"
    "MAD rUV.xyz, rNormal.xzyw, uFPCustom3.y, rUV;\n"
    "TEX rRefraction, rUV, texture[1], 2D;\n"
    "DP3 rK.z, rNormal, rEye;\n"
    "ABS rK.z, rK.z;\n"
    "SUB rK.z, uFPConstant0.z, rK.z;\n"
    "MAX rK.z, rK.z, uFPConstant0.w;\n"
    "POW rK.z, rK.z, uFPCustom2.x;\n"
    "ADD_SAT rK.z, rK.z, uFPCustom2.y;\n"
    "LRP rReflection.rgb, rK.z, rReflection, rRefraction;\n"
    "TEX rFoam, fragment.texcoord[5], texture[3], 2D;\n"
    "MUL rK.w, rFoam.w, fragment.color.w;\n"
    "LRP result.color.rgb, rK.w, rFoam, rReflection;\n"
    "MOV result.color.a, uFPConstant0.z;\n"
    "END";

// The normalised coordinates, passed to the two-texture macros for a 2D texture; a rectangle one
// gets "rUV" instead. The macros compute rUV before each read either way, from the xy of the size
// local for unit 0 and its zw for unit 1. With sizes (800, 600, 400, 300) the coordinate (0.5,
// 0.5) reads texel (400, 300) of the first rectangle and (200, 150) of the second. FP_SATURATION
// keeps the sizes in local 1, FP_DEPTH_BLEND in local 2.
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

// Outputs the interpolated vertex colour as it is. No texture is read, so whatever is bound to the
// units does not matter, and no locals have to be set.
const char kFlatColour[] =
    "!!ARBfp1.0\n"
    "OPTION ARB_precision_hint_fastest;\n"
    "MOV result.color, fragment.color;\n"
    "END";

// The untextured partner of FP_TEXTURED_COLOUR: rgb is doubled and alpha kept, so a vertex colour
// of 0.5 stands for full brightness. (0.5, 0.25, 0.75, 0.5) gives (1.0, 0.5, 1.0, 0.5), the blue
// being clamped from 1.5.
const char kDoubledColour[] =
    "!!ARBfp1.0\n"
    "OPTION ARB_precision_hint_fastest;\n"
    "PARAM uFPConstant0 = { 2.0, 2.0, 2.0, 1.0 };\n"
    "MUL_SAT result.color, fragment.color, uFPConstant0;\n"
    "END";

// What a fixed fragment program needs of the device.
enum Need : u8 { kAlways = 0, kRect = 1, kFP2 = 2, kRectFP2 = 3 };

// Keeps a program's text and its requirement in one row, so that they cannot drift apart when the
// table is edited. The row's position is the program's number.
struct SpecialFragmentProgram {
    // Points at a literal or constant array with static lifetime. GenSpecialProgramString_ARBFP
    // hands out this very pointer, so nobody may free it or write through it.
    const char* pText;
    // A set of bits, tested one at a time: kRectFP2 is 1 | 2 = 3 and asks for both features. The
    // rows holding kHeaderOnly carry a need too, so number 27 gives null without rectangle
    // textures and the bare header with them.
    Need eNeed;
};

// Indexed by number.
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
    {FP_EDGE("2D", "xyyy", "zyyy"), kAlways},
    {FP_EDGE("RECT", "xyyy", "zyyy"), kRect},
    {FP_EDGE("2D", "wxww", "wzww"), kAlways},
    {FP_EDGE("RECT", "wxww", "wzww"), kRect},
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
    {kVelocityBlur, kRectFP2},
    {FP_DISTORTION("", "2D"), kAlways},
    {FP_DISTORTION("MUL rUV, rUV, uFPCustom2;\n", "RECT"), kRect},
    {kShadowReceiver2, kAlways},
    {kShadowReceiver3, kAlways},
    {kShadowReceiver4, kAlways},
    {FP_SHADOW_FILTERED(FP_SHADOW_PCF4), kFP2},
    {FP_SHADOW_FILTERED(FP_SHADOW_PCF8), kFP2},
    {kHeaderOnly, kFP2},
    {kAmbientOcclusion, kRectFP2},
    {kHeaderOnly, kFP2},
    {kDepthOutline, kRectFP2},
    {kOceanFragmentProgram, kAlways},
    {FP_TEXTURED_COLOUR("2D"), kAlways},
    {FP_TEXTURED_COLOUR("RECT"), kRect},
    {kFlatColour, kAlways},
    {kDoubledColour, kAlways},
};
// Taken from the table itself, so the range check in GenSpecialProgramString_ARBFP follows the
// rows without a second number to maintain.
constexpr u32 kSpecialFragmentProgramCount = sizeof(kSpecialFragmentPrograms) / sizeof(kSpecialFragmentPrograms[0]);
// Stops the build when a row is dropped or added, which would renumber all the rows after it. Two
// rows that trade places still pass, so the order has to be kept by hand. The blur text stands
// twice, at 6 and 7 and again at 8 and 9: its direction comes from the vertex program, yet
// removing the repeat would shift every later number.
static_assert(kSpecialFragmentProgramCount == 46, "special fragment programs are numbered 0 to 45");

// The second program generation: room for 128 ALU and 16 TEX instructions, on GL 1.4 or later.
constexpr u32 kFP2MinAluInstructions = 128;
// Compared separately from the ALU limit: a device with plenty of arithmetic but fewer than 16
// texture reads does not count as second generation.
constexpr u32 kFP2MinTexInstructions = 16;
// The version is written as major times ten plus minor, 14 for GL 1.4, and iGLVersion has to be in
// the same form for the comparison to hold.
constexpr u32 kFP2MinGLVersion = 14;

// Vertex and fragment programs are numbered apart: vertex 1 is the horizontal blur, fragment 1 the
// rectangle luminance. The grass program wraps its angle because its polynomials hold near zero
// only: 4 becomes 4 / 6.283184 + 0.5 = 1.1366, fraction 0.1366, and so -2.283, the same angle one
// turn lower. Local 1's x must be 1, since it also serves in 1 - u when the two sway terms are
// mixed. The resulting shift, scaled by the wind's y, is added equally to x, y and z.
constexpr u32 kGrassVertexProgramNumber = 0;
// Goes with fragment programs 6 to 9, which read the seven coordinate sets that the two blur
// programs write. For the rectangle variants local 1 must scale the coordinates to texels and the
// offsets in local 0 must be in texels as well, because the fragment side does no scaling.
constexpr u32 kHorizontalBlurVertexProgramNumber = 1;
constexpr u32 kVerticalBlurVertexProgramNumber = 2;
// Goes with fragment program 41, and the coordinate sets must agree between the two: 0 reflection,
// 1 normal, 2 position, 3 refraction, 4 normal map, 5 foam. The foam strength travels in the
// colour, whose w the fragment program reads. Heights are clamped at 0 before squaring, since a
// trough of -2 would otherwise foam like a crest of 2. With local 8's w = 0.25 a height of 2 gives
// 0.5, squared 0.25.
constexpr u32 kOceanVertexProgramNumber = 3;
// Needs no locals, as the coordinates and colour are the vertex's own. With a rectangle texture
// the vertices must therefore carry texel coordinates themselves.
constexpr u32 kPassThroughVertexProgramNumber = 4;
// Local 1 scales the coordinates and local 0 is added afterwards, so the offset is in the scaled
// units: scale (800, 600) and offset (10, 0) turn (0.5, 0.5) into (410, 300). The colour is one
// value for the whole draw, read from GL's material emission; vertex colours have no effect.
// Emission starts out black in GL, so it must be set before a program that multiplies by the
// colour, or the picture comes out black.
constexpr u32 kScreenVertexProgramNumber = 5;

}  // namespace

// Picks the text by number alone and asks nothing of the device, so the result is the same on any
// hardware and is not null, even for an unknown number. That differs from the fragment
// counterpart, where null is a possible answer. The pointer refers to static text and stays valid
// for the life of the program.
const char* GFXDevice::GenSpecialProgramString_ARBVP(u32 number) const {
    switch (number) {
        case kGrassVertexProgramNumber:
            return kGrassVertexProgram;
        case kHorizontalBlurVertexProgramNumber:
            return kHorizontalBlurVertexProgram;
        case kVerticalBlurVertexProgramNumber:
            return kVerticalBlurVertexProgram;
        case kOceanVertexProgramNumber:
            return kOceanVertexProgram;
        case kPassThroughVertexProgramNumber:
            return kPassThroughVertexProgram;
        case kScreenVertexProgramNumber:
            return kScreenVertexProgram;
        default:
            return "";
    }
}

// Tells two kinds of refusal apart: a number outside the table gives a non-null literal, while a
// program the device lacks the features for gives null. A caller has to test for null before it
// reads the string.
const char* GFXDevice::GenSpecialProgramString_ARBFP(u32 number) const {
    // Must come before the table is indexed. As the number is unsigned, a negative value converted
    // to it turns into a huge one and is caught by the same test.
    if (number >= kSpecialFragmentProgramCount) return "";
    const SpecialFragmentProgram& program = kSpecialFragmentPrograms[number];
    // All three limits have to be met: 128 ALU, 16 TEX and version 14 just pass, 127 ALU fails
    // whatever the other two are. The limits come from oCaps, so the capabilities must be filled
    // in before this is called; the result is worked out anew on each call.
    const bool fp2 = oCaps.iFPMaxAluInstructions >= kFP2MinAluInstructions &&
                     oCaps.iFPMaxTexInstructions >= kFP2MinTexInstructions && oCaps.iGLVersion >= kFP2MinGLVersion;
    // Masking with one bit lets kRectFP2 be caught here as well as in the next test. Number 29,
    // the velocity blur, is thus refused when either feature is missing, while a kAlways row
    // passes both tests since its bits are 0.
    if ((program.eNeed & kRect) && !oCaps.bTextureRectangle) return nullptr;
    if ((program.eNeed & kFP2) && !fp2) return nullptr;
    // Reached also for the header-only rows, so a non-null result does not promise a program that
    // assembles; the outcome of loading it into GL still has to be checked.
    return program.pText;
}

}  // namespace EngineCore
}  // namespace Veltane
