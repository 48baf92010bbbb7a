// 2D drawing: the bracket, the three blend modes and the shapes that the HUD,
// fades and masks draw over the frame. Shapes take the ordinary draw path:
// state is requested in the current context, vertices go into the shared 2D
// ring, and each shape costs one draw call. The ring is appended to so that
// the shapes of a frame stay valid while they are drawn; only a wrap discards.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

// Turns a line, rectangle, ellipse or round rectangle, given by corners in a space running from -1
// to 1 on both axes, into state requests on the current context and a short run of vertices.
// Draw2DBegin comes first: it sets the projection, the unlit state and the vertex source that the
// shapes rely on, and Draw2DEnd releases them. Between the two, a rectangle, ellipse or round
// rectangle goes through Setup2DShape, then Lock2DVertices, Write2DVertex and Draw2DVertices in
// that order, sharing i2DFirstVertex and i2DNextVertex as the position in the ring. A line does a
// shorter setup of its own, and a plain rectangle draws a static quad instead of writing vertices.
typedef GFXDeviceContext Context;
typedef GFXVertexBuffer VB;

// Tolerance below which a rotation, crop or offset counts as zero and a scale as one.
// Compute2DModelMatrix and the plain test of Draw2DRectangle must share it, because DrawUnitQuad
// relies on the matrix being identity whenever the rectangle is judged unrotated.
const float kEpsilon = 1e-6f;

// 2D blend modes.
const u8 kBlendModeAlpha = 0;
const u8 kBlendModeMultiply = 1;
const u8 kBlendModeAdd = 2;
const u8 kOpaqueAlpha = 255;

// Vertices per shape.
const u32 kLineVertices = 2;
const u32 kRectangleVertices = 4;
const u32 kOutlineVertices = 5;  // the outline closes on its first corner
// Both forms use the same count: a filled ellipse is its centre plus 33 rim points, an outline is
// the 33 rim points plus a repeat of the first.
const u32 kEllipseVertices = 34;
// A full turn is 32 steps of pi/16, and the 33rd point falls on the first again.
const u32 kEllipseRimVertices = 33;
// Centre, 4 corners of 9 points and the closing point: 1 + 36 + 1 = 38. The outline has no centre,
// hence 37. These counts must match the number of emit calls in Draw2DRoundRectangle, since the
// lock is sized from them.
const u32 kRoundRectangleVertices = 38;
const u32 kRoundOutlineVertices = 37;
// Eight steps of pi/16 make a quarter turn, so nine points include both ends of the arc.
const u32 kCornerPoints = 9;
const u32 kCorners = 4;

// The rims advance by pi/16, in single precision.
const float kRimStep = 0.19634955f;
// The polynomial sine of the round corners: 4/pi, 4/pi^2 and the correction weight.
const float kFastSinLinear = 1.2732395f;
const float kFastSinQuadratic = 0.4052847f;
const float kFastSinCorrection = 0.225f;
const float kHalfPi = 1.5707964f;
const float kPi = 3.1415927f;
const float kTwoPi = 6.2831855f;

// Screen rotations the 2D projection honours, in degrees.
const s16 kQuarterTurn = 90;
const s16 kHalfTurn = 180;

// The special programs of 2D drawing and the local parameters of the vertex program.
const u32 k2DVertexProgram = 5;
const u32 k2DFragmentProgram = 42;
// Chosen by Setup2DProgram for textures that are not a power of two, whose coordinates are in
// texels; the one above serves the others.
const u32 k2DRectangleFragmentProgram = 43;
const u32 kTexCoordOffsetParam = 0;
const u32 kTexCoordScaleParam = 1;
const u8 kTexCoordOffsetTag = 'A';
const u8 kTexCoordScaleTag = 'B';

// The minifying filter without mipmaps: linear.
const u32 kMinLinear = 0x1A;

// Stores a stage request and marks the stage changed only when the value differs; true when it did.
template <class T, class V>
bool RequestStage(Context::TextureStage& stage, T& field, V value, u32 dirtyBit) {
    // A false return means that nothing was stored. Unlike the texture and sampling helpers below,
    // this one does not cover the stage: the caller collects the results and calls CoverStage
    // itself, otherwise the dirty bit may sit on a stage that the next apply does not walk.
    if (field == T(value)) return false;
    field = T(value);
    stage.iDirtyFlags |= dirtyBit;
    return true;
}

// A changed stage is walked by the next apply: the count covers it.
void CoverStage(Context& context, u32 stage) {
    if (context.iTextureStageCount < stage + 1) context.iTextureStageCount = stage + 1;
}

// Gives a stage a 2D texture (0: none), covering the stage when its texture changes.
void SetStageTexture(Context& context, u32 index, u32 name, bool powerOfTwo) {
    Context::TextureStage& stage = context.aTextureStages[index];
    // The name alone decides whether anything changes, so the power-of-two and cube flags are
    // rewritten only along with a new name.
    if (stage.iTexture == name) return;
    stage.iTexture = name;
    stage.bPowerOfTwo = powerOfTwo ? 1 : 0;
    stage.bCubeMap = 0;
    CoverStage(context, index);
}

// Switches a stage off when it holds a texture.
void SwitchStageOff(Context& context, u32 index) {
    if (context.aTextureStages[index].iTexture != 0) SetStageTexture(context, index, 0, true);
}

// Requests a sampling value of stage 0, which reaches GL only when the stage is walked.
void RequestSampling(Context& context, u32& field, u32 value) {
    if (field == value) return;
    field = value;
    CoverStage(context, 0);
}

// Clamping as the round rectangle wants it: lo wins when the bounds cross.
float ClampInto(float value, float lo, float hi) {
    if (value <= lo) return lo;
    if (value >= hi) return hi;
    return value;
}

// Parabola through 0, pi/2 and pi, then a weighted correction towards the true sine. It holds for
// x from -pi to pi only. For x = pi/4 the parabola gives 0.75 and the correction brings it to
// about 0.7078, against a true 0.7071.
float FastSin(float x) {
    const float y = kFastSinLinear * x - kFastSinQuadratic * x * std::fabs(x);
    return kFastSinCorrection * (y * std::fabs(y) - y) + y;
}

// Cosine as the sine a quarter turn further on. The sum is brought back by a full turn once it
// passes pi, because FastSin is valid only up to there.
float FastCos(float x) {
    float shifted = x + kHalfPi;
    if (shifted > kPi) shifted -= kTwoPi;
    return FastSin(shifted);
}

// Elements 12 and 13 hold the translation, so in a product the rightmost matrix acts on the point
// first. Compute2DModelMatrix is written in that order.
Matrix44 Translation(float x, float y) {
    Matrix44 m = Matrix44::Identity();
    m.m[12] = x;
    m.m[13] = y;
    return m;
}

// Scales x about the origin and leaves y alone, which is enough to correct for the viewport's
// aspect.
Matrix44 ScaleX(float factor) {
    Matrix44 m = Matrix44::Identity();
    m.m[0] = factor;
    return m;
}

// The z turn of the 2D space: a positive angle maps (x, y) to (x cos a + y sin a, -x sin a + y cos a).
Matrix44 Turn(const Matrix44& base, float angle) {
    Quaternion q;
    q.SetAngles(0.0f, 0.0f, angle);
    Matrix44 m = base;
    m.Rotate(q);
    return m;
}

// The corner box of a rectangle after its crops, with the texture bounds of its edges.
struct CroppedBox {
    float fLeft, fRight, fBottom, fTop;
    float fLeftU, fRightU, fBottomV, fTopV;
};

// Texture coordinates address a rectangle texture in texels.
void ScaleForTexels(const GFXTexture* texture, float& u, float& v) {
    // Without a texture, or with a power-of-two one, coordinates stay normalised. Otherwise u =
    // 0.5 on a texture 640 wide becomes 320.
    if (!texture || texture->IsPowerOfTwo()) return;
    u *= float(texture->GetWidth());
    v *= float(texture->GetHeight());
}

// Crops are fractions of the full side, measured inwards from the edge they name, and the texture
// bounds move by the same fraction so that the image is cut rather than squeezed. With x from 0 to
// 2, cropLeft 0.25, scaleU 1 and offsetU 0, the left edge moves to 0.5 and its u to 0.25. The
// bounds come out already in texels for a rectangle texture.
CroppedBox CropBox(const Vector2& minCorner, const Vector2& maxCorner, const GFXTexture* texture, float cropLeft,
                   float cropRight, float cropTop, float cropBottom, float offsetU, float offsetV, float scaleU,
                   float scaleV) {
    const float w = maxCorner.x - minCorner.x;
    const float h = maxCorner.y - minCorner.y;
    CroppedBox box;
    box.fLeft = minCorner.x + w * cropLeft;
    box.fRight = maxCorner.x - w * cropRight;
    box.fBottom = minCorner.y + h * cropBottom;
    box.fTop = maxCorner.y - h * cropTop;
    box.fLeftU = scaleU * cropLeft + offsetU;
    box.fRightU = scaleU * (1.0f - cropRight) + offsetU;
    box.fBottomV = scaleV * cropBottom + offsetV;
    box.fTopV = scaleV * (1.0f - cropTop) + offsetV;
    ScaleForTexels(texture, box.fLeftU, box.fBottomV);
    ScaleForTexels(texture, box.fRightU, box.fTopV);
    return box;
}

// The plain rectangle: the static unit quad placed by the model matrix, no vertex written.
void DrawUnitQuad(GFXDevice& device, const Vector2& minCorner, float w, float h, bool filled) {
    GFXVertexBuffer* quad = device.p2DQuadBuffer;
    // The outline needs a fifth vertex to return to the first corner; the fan does not.
    if (quad) quad->SetUsedVertexCount(filled ? kRectangleVertices : kOutlineVertices);
    device.SetVertexSource(quad);
    device.SetupVPU_Streams();
    Matrix44& model = device.oInputDatas.mModel;
    // The translation is overwritten and the scale multiplied in, which is right only on the
    // identity matrix that Setup2DShape leaves for an unrotated shape. The matrices were already
    // set up there, so they must be set up again after this change.
    model.m[12] = minCorner.x;
    model.m[13] = minCorner.y;
    if (std::fabs(w - 1.0f) >= kEpsilon) model.m[0] *= w;
    if (std::fabs(h - 1.0f) >= kEpsilon) model.m[5] *= h;
    device.SetupRS_Matrices();
    device.oInputDatas.iPrimitiveType = filled ? GFXDevice::kPrimitiveTriangleFan : GFXDevice::kPrimitiveLineStrip;
    device.DrawPrimitives();
    // Puts the ring back as the vertex source. The other shapes do not bind it themselves and
    // would otherwise draw from the quad.
    device.SetVertexSource(device.p2DRenderingBuffer);
    device.SetupVPU_Streams();
}

}  // namespace

// Maps a 2D blend mode to the two blend factors. Alpha gives source x alpha + frame x (1 - alpha),
// multiply gives frame x source colour, add gives source x alpha + frame. An unknown mode keeps
// the factors already requested. Blending itself is not enabled here: Setup2DBlending and
// Draw2DLine request it beforehand.
void GFXDevice_Draw2D_SetupAlphaBlending(unsigned char blendMode) {
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context) return;
    u32 source, destination;
    switch (blendMode) {
        case kBlendModeAlpha:
            source = Context::kSrcAlpha;
            destination = Context::kOneMinusSrcAlpha;
            break;
        case kBlendModeMultiply:
            source = Context::kZero;
            destination = Context::kSrcColor;
            break;
        case kBlendModeAdd:
            source = Context::kSrcAlpha;
            destination = Context::kOne;
            break;
        default:
            return;
    }
    context->Request(context->eBlendSrc, source, Context::kDirtyBlendSrc);
    context->Request(context->eBlendDst, destination, Context::kDirtyBlendDst);
}

// Opens the bracket: clears the lights, sets view and projection, binds the ring and requests the
// state common to the shapes. What varies from shape to shape (texture, sampling, blending,
// colour) is requested again by the shape itself. Returns false only when a special program cannot
// be created on a device without fixed-function stages.
bool GFXDevice::Draw2DBegin() {
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (context) context->Reset();
    InputDatas& in = oInputDatas;
    in.aDirectionalLights.RemoveAll(false);
    in.aPointLights.RemoveAll(false);
    in.aPassDirectionalLights.RemoveAll(false);
    in.aPassPointLights.RemoveAll(false);

    in.mView.SetIdentity();
    in.mViewInv.SetIdentity();
    // With the identity view, shape coordinates run from -1 to 1 on both axes whatever the
    // viewport's size. This is why round and turned shapes must bring in the aspect themselves.
    in.mProj.CreateOrtho(Vector2(-1.0f, -1.0f), Vector2(1.0f, 1.0f), -1.0f, 1.0f);
    // Only a quarter turn either way and a half turn are handled; another value, 0 included,
    // leaves the projection upright.
    if (in.iViewportRotation == kQuarterTurn) in.mProj = Turn(in.mProj, kHalfPi);
    else if (in.iViewportRotation == kHalfTurn) in.mProj = Turn(in.mProj, kPi);
    else if (in.iViewportRotation == -kQuarterTurn) in.mProj = Turn(in.mProj, -kHalfPi);

    // Binds the ring once for the whole bracket, so that a shape has only to lock, write and draw.
    SetupImmediateSources(p2DRenderingBuffer, nullptr);

    if (context) {
        context->Request(context->eFillMode, Context::kArgConstant, Context::kDirtyFillMode);
        context->Request(context->eShadeModel, Context::kShadeSmooth, Context::kDirtyShadeModel);
        context->Request(context->bAlphaTest, oCaps.aiUnusedByGL[5] == 0, Context::kDirtyAlphaTest);
        context->Request(context->fAlphaRef, 0.0f, Context::kDirtyAlphaRef);
        context->Request(context->bColorWrite, true, Context::kDirtyColorWrite);
        context->Request(context->bDepthTest, false, Context::kDirtyDepthTest);
        context->Request(context->bDepthWrite, false, Context::kDirtyDepthWrite);
        context->Request(context->bLighting, false, Context::kDirtyLighting);
        context->Request(context->bBlend, true, Context::kDirtyBlend);
        context->Request(context->eBlendSrc, Context::kSrcAlpha, Context::kDirtyBlendSrc);
        context->Request(context->eBlendDst, Context::kOneMinusSrcAlpha, Context::kDirtyBlendDst);
        context->Request(context->bCullFace, false, Context::kDirtyCullFace);
        context->Request(context->bFog, false, Context::kDirtyFog);
        context->Request(context->bColorMaterial, false, Context::kDirtyColorMaterial);
        context->Request(context->bNormalize, false, Context::kDirtyNormalize);
        context->Request(context->bPolygonOffset, false, Context::kDirtyPolygonOffset);
        // Draw2DEnd takes this back, so that lines drawn outside the bracket are not smoothed.
        // Smoothed edges need blending, which is why Setup2DShape does not treat an outline as
        // opaque.
        context->Request2(context->bLineSmooth, true, Context::kDirty2LineSmooth);
    }

    if (!oCaps.bAlwaysTrue1) {
        // No fixed-function stages: the 2D programs must exist before any shape is drawn.
        if (!CreateSpecialVertexProgram(k2DVertexProgram) || !CreateSpecialFragmentProgram(k2DFragmentProgram))
            return false;
    } else if (context && oCaps.bTextureEnvCombine) {
        // The texel times twice the constant colour: the half-scale colour of 2D drawing.
        Context::TextureStage& stage = context->aTextureStages[0];
        // Only the colour is doubled; the alpha operation below is the plain product, so alpha
        // keeps its full scale.
        bool changed = RequestStage(stage, stage.eColorOp, Context::kOne, Context::kStageColorOp);
        // The results are gathered with |= and not with a short-circuiting ||, which would skip
        // the remaining requests as soon as one had changed.
        changed |= RequestStage(stage, stage.aeColorArg[0], Context::kArgTexture, Context::kStageColorArg0);
        changed |= RequestStage(stage, stage.aeColorArg[1], Context::kArgConstant, Context::kStageColorArg1);
        changed |= RequestStage(stage, stage.eAlphaOp, Context::kZero, Context::kStageAlphaOp);
        changed |= RequestStage(stage, stage.aeAlphaArg[0], Context::kArgTexture, Context::kStageAlphaArg0);
        changed |= RequestStage(stage, stage.aeAlphaArg[1], Context::kArgConstant, Context::kStageAlphaArg1);
        if (changed) CoverStage(*context, 0);
        const u32 units = oCaps.iMaxTextureUnits < Context::kMaxTextureStages ? oCaps.iMaxTextureUnits
                                                                              : Context::kMaxTextureStages;
        // Stage 0 alone textures the shapes. A texture left on a higher stage by earlier drawing
        // would be combined into them.
        for (u32 i = 1; i < units; ++i) SwitchStageOff(*context, i);
    } else if (context && oCaps.bCombinerNeverSet) {
        Context::TextureStage& stage = context->aTextureStages[0];
        if (RequestStage(stage, stage.eColorOp, Context::kOne, Context::kStageColorOp)) CoverStage(*context, 0);
    }

    if (context) {
        Setup2DSampling(true, true, true);
        Context::TextureStage& stage = context->aTextureStages[0];
        bool changed = RequestStage(stage, stage.bUseTextureMatrix, false, Context::kStageTextureMatrix);
        changed |= RequestStage(stage, stage.eTexGen, Context::kTexGenNone, Context::kStageTexGen);
        if (changed) CoverStage(*context, 0);
    }
    // Set only on success: the false return above leaves the flag as it was.
    bIn2D = true;
    return true;
}

// Closes the bracket: ends line smoothing, drops the index, vertex and colour sources and the
// material, then cleans up. Later drawing must set its own sources.
bool GFXDevice::Draw2DEnd() {
    if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent())
        context->Request2(context->bLineSmooth, false, Context::kDirty2LineSmooth);
    SetIndexSource(nullptr);
    SetVertexSource(nullptr);
    SetColorSource(nullptr);
    SetMaterial(nullptr);
    PostDrawCleanup();
    bIn2D = false;
    return true;
}

// 2D colours are half-scale: 128 stands for full intensity. Where the combine stage, a program or
// the bCombinerNeverSet path is available the colour passes unchanged; otherwise the doubling is
// done here, so 100 becomes 200, and 128 or more becomes 255 instead of overflowing the byte.
// Alpha is not doubled.
GFXColor GFXDevice::Prepare2DColor(GFXColor colour) const {
    if (oCaps.bTextureEnvCombine || oCaps.bFragmentPrograms || oCaps.bCombinerNeverSet) return colour;
    u8 channels[3] = {GetGFXColorRed(colour), GetGFXColorGreen(colour), GetGFXColorBlue(colour)};
    for (u8& channel : channels) channel = channel >= 128 ? 255 : u8(channel * 2);
    return MakeGFXColor(channels[0], channels[1], channels[2], GetGFXColorAlpha(colour));
}

// Sends the shape's colour to each place the pipeline may read it from: the current colour, the
// emissive material and the texture factor, the constant that stage 0 multiplies with under
// texture combine. The vertices carry no colour of their own.
void GFXDevice::Request2DColor(GFXColor colour) {
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context) return;
    context->Request(context->cCurrentColor, colour, Context::kDirtyCurrentColor);
    context->Request(context->cMaterialEmissive, colour, Context::kDirtyMaterialEmissive);
    // The texture factor has no dirty bit: it reaches GL with the stages walked, so a new one walks stage 0.
    if (context->cTextureFactor == colour) return;
    context->cTextureFactor = colour;
    CoverStage(*context, 0);
}

// Turns a shape about the centre of its box. The vertices are written in their final, unrotated
// place, so no rotation means identity. With aspect 0.5 and a quarter turn, a point 0.1 to the
// right of the centre is stretched to 0.2, turned to (0, -0.2) and keeps x = 0 when scaled back.
// The aspect is a divisor here and must not be zero.
Matrix44 GFXDevice::Compute2DModelMatrix(const Vector2& minCorner, const Vector2& maxCorner, float rotation) const {
    if (std::fabs(rotation) < kEpsilon) return Matrix44::Identity();
    // x is divided by the aspect before the turn and multiplied after it, so that the shape turns in pixels.
    const float aspect = oInputDatas.fViewportAspect;
    const float cx = (minCorner.x + maxCorner.x) * 0.5f;
    const float cy = (minCorner.y + maxCorner.y) * 0.5f;
    const Matrix44 squeeze = std::fabs(1.0f / aspect - 1.0f) >= kEpsilon ? ScaleX(1.0f / aspect) : Matrix44::Identity();
    // Read from right to left: centre to the origin, x divided by the aspect, turn, x multiplied
    // by the aspect, back to the centre.
    return Translation(cx, cy) * Turn(ScaleX(aspect), rotation) * squeeze * Translation(-cx, -cy);
}

void GFXDevice::Setup2DTexture(const GFXTexture* texture) {
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context) return;
    // A shape without texture samples the dummy, so the texel-times-colour setup of stage 0 serves
    // it too. If there is no dummy either, the stage keeps the texture it has.
    if (!texture) texture = pDummyTexture;
    if (!texture) return;
    SetStageTexture(*context, 0, texture->GetDeviceHandle(), texture->IsPowerOfTwo());
}

void GFXDevice::Setup2DSampling(bool clampU, bool clampV, bool filtered) {
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context) return;
    Context::TextureStage& stage = context->aTextureStages[0];
    RequestSampling(*context, stage.eAddressU, clampU ? Context::kWrapClampEdge : Context::kWrapRepeat);
    RequestSampling(*context, stage.eAddressV, clampV ? Context::kWrapClampEdge : Context::kWrapRepeat);
    RequestSampling(*context, stage.eMinFilter, filtered ? kMinLinear : u32(Context::kMinNearest));
    RequestSampling(*context, stage.eMagFilter, filtered ? Context::kMagLinear : Context::kMagNearest);
}

// Blending for a shape that is not opaque. It turns blending and the alpha test back on, since an
// opaque shape before it may have switched them off, then sets the factors and decides whether
// stage 1 takes part.
void GFXDevice::Setup2DBlending(u8 blendMode) {
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context) return;
    context->Request(context->bBlend, true, Context::kDirtyBlend);
    context->Request(context->bAlphaTest, oCaps.aiUnusedByGL[5] == 0, Context::kDirtyAlphaTest);
    GFXDevice_Draw2D_SetupAlphaBlending(blendMode);
    if (!oCaps.bTextureEnvCombine || oCaps.iMaxTextureUnits < 2) return;
    if (blendMode != kBlendModeMultiply || !pDummyTexture) {
        // Stage 1 serves multiplying shapes only; left on, it would fade the next translucent
        // shape towards white.
        SwitchStageOff(*context, 1);
        return;
    }
    // previous x alpha + white x (1 - alpha): the transparent parts of a multiplying shape leave the frame as it is.
    SetStageTexture(*context, 1, pDummyTexture->GetDeviceHandle(), true);
    Context::TextureStage& stage = context->aTextureStages[1];
    // The third colour argument is the weight, taken from the previous stage's alpha. A channel of
    // 0.2 at alpha 0.5 gives 0.2 x 0.5 + 1 x 0.5 = 0.6, the factor by which the frame is
    // multiplied; at alpha 0 the factor is 1.
    bool changed = RequestStage(stage, stage.eColorOp, Context::kDstColor, Context::kStageColorOp);
    changed |= RequestStage(stage, stage.aeColorArg[0], Context::kArgPrevious, Context::kStageColorArg0);
    changed |= RequestStage(stage, stage.aeColorArg[1], Context::kArgTexture, Context::kStageColorArg1);
    changed |= RequestStage(stage, stage.aeColorArg[2], Context::kArgPrevious, Context::kStageColorArg2);
    changed |= RequestStage(stage, stage.eAlphaOp, Context::kSrcAlpha, Context::kStageAlphaOp);
    changed |= RequestStage(stage, stage.aeAlphaArg[0], Context::kArgPrevious, Context::kStageAlphaArg0);
    if (changed) CoverStage(*context, 1);
}

// Links the 2D vertex program with the fragment program that suits the texture's addressing.
// Devices with fixed-function stages need none and succeed at once. A false return makes
// Setup2DShape, and with it the shape, fail before any vertex is locked.
bool GFXDevice::Setup2DProgram(const GFXTexture* texture) {
    if (oCaps.bAlwaysTrue1) return true;
    if (!texture) texture = pDummyTexture;
    const bool rectangle = texture && !texture->IsPowerOfTwo();
    if (!SetupSpecialLinkedProgram(k2DVertexProgram, rectangle ? k2DRectangleFragmentProgram : k2DFragmentProgram))
        return false;
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context) return true;
    // The program's texture offset and scale: coordinates pass unchanged.
    context->SetVertexLocal(kTexCoordOffsetParam, 0.0f, 0.0f, 0.0f, 0.0f, kTexCoordOffsetTag);
    context->SetVertexLocal(kTexCoordScaleParam, 1.0f, 1.0f, 1.0f, 1.0f, kTexCoordScaleTag);
    return true;
}

// Requests what a rectangle, ellipse or round rectangle needs before its vertices are written:
// matrix, texture, sampling, blending, then program or colour. The incoming colour is half-scale;
// it goes through Prepare2DColor only on the fixed-function path, and a program receives it as
// given.
bool GFXDevice::Setup2DShape(const Vector2& minCorner, const Vector2& maxCorner, float rotation, bool filled,
                             GFXColor colour, u8 blendMode, const GFXTexture* texture, u8 clampU, u8 clampV,
                             u8 filtered) {
    oInputDatas.mModel = Compute2DModelMatrix(minCorner, maxCorner, rotation);
    SetupRS_Matrices();
    Setup2DTexture(texture);
    Setup2DSampling(clampU != 0, clampV != 0, filtered != 0);
    // A shape may skip blending only if no pixel can be translucent: alpha mode, filled, full
    // alpha, and a texture format without alpha. If a multiplying shape left stage 1 on, it does
    // no harm here: at alpha 1 it passes the previous colour unchanged.
    const bool opaque = blendMode == kBlendModeAlpha && filled && GetGFXColorAlpha(colour) == kOpaqueAlpha &&
                        (!texture || !FormatHasAlpha(texture->GetFormat()));
    if (opaque) {
        if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent()) {
            context->Request(context->bBlend, false, Context::kDirtyBlend);
            context->Request(context->bAlphaTest, false, Context::kDirtyAlphaTest);
        }
    } else {
        Setup2DBlending(blendMode);
    }
    if (!oCaps.bAlwaysTrue1) {
        if (!Setup2DProgram(texture)) return false;
    } else {
        colour = Prepare2DColor(colour);
    }
    Request2DColor(colour);
    return true;
}

// Reserves a run of vertices in the ring and returns where to write it, or null when there is no
// buffer, the count is zero or too large, or the lock fails. The shapes then draw nothing and
// still return true. A successful lock must be followed by Draw2DVertices, which unlocks the
// buffer and moves the position on.
u8* GFXDevice::Lock2DVertices(u32 count) {
    GFXVertexBuffer* buffer = p2DRenderingBuffer;
    if (!buffer || count == 0) return nullptr;
    const u32 capacity = buffer->GetVertexCount();
    // The sum is made in 64 bits so that it cannot wrap. The comparison is strict: with capacity
    // 100 and next vertex 90, a run of 9 is appended, while a run of 10 starts again at 0.
    const bool append = u64(i2DNextVertex) + count < capacity;
    i2DFirstVertex = append ? i2DNextVertex : 0;
    // The lock does not check its range: a run longer than the ring is refused here.
    if (count > capacity) return nullptr;
    // Appending promises not to touch vertices that earlier draws may still be reading. A run that
    // starts over at 0 cannot promise that, so it discards the old contents instead.
    if (!buffer->Lock(VB::kLockModeWrite, i2DFirstVertex, count,
                      append ? VB::kLockOptionNoOverwrite : VB::kLockOptionDiscard))
        return nullptr;
    return buffer->GetLockPointer();
}

// Index counts from the start of the locked run, not of the ring. Offsets and stride come from the
// buffer, so its layout may change as long as it keeps a three-float position and a two-float
// texture coordinate. Call it only after Lock2DVertices has succeeded: the buffer is not tested
// here.
void GFXDevice::Write2DVertex(u8* data, u32 index, float x, float y, float u, float v) const {
    const GFXVertexBuffer* buffer = p2DRenderingBuffer;
    u8* vertex = data + size_t(index) * buffer->GetStride();
    const float position[3] = {x, y, 0.0f};
    const float texCoord[2] = {u, v};
    std::memcpy(vertex + buffer->GetComponentOffset(VB::kComponentPosition), position, sizeof(position));
    std::memcpy(vertex + buffer->GetComponentOffset(VB::kComponentTexCoord0), texCoord, sizeof(texCoord));
}

void GFXDevice::Draw2DVertices(u32 count, u32 primitiveType) {
    // The buffer must be unlocked before GL draws from it. The count must be the one that was
    // locked, as the next run is placed right after it.
    p2DRenderingBuffer->Unlock();
    i2DNextVertex = i2DFirstVertex + count;
    oInputDatas.iPrimitiveType = primitiveType;
    DrawPrimitives();
}

// Draws with the dummy texture and an identity matrix, since the end points are already in the 2D
// space. Blending is requested here because an opaque shape before it may have turned it off.
bool GFXDevice::Draw2DLine(const Vector2& from, const Vector2& to, GFXColor colour, u8 blendMode) {
    oInputDatas.mModel.SetIdentity();
    SetupRS_Matrices();
    Setup2DTexture(nullptr);
    if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent())
        context->Request(context->bBlend, true, Context::kDirtyBlend);
    GFXDevice_Draw2D_SetupAlphaBlending(blendMode);
    Request2DColor(Prepare2DColor(colour));
    u8* data = Lock2DVertices(kLineVertices);
    if (!data) return true;
    Write2DVertex(data, 0, from.x, from.y, 0.0f, 0.0f);
    Write2DVertex(data, 1, to.x, to.y, 0.0f, 0.0f);
    Draw2DVertices(kLineVertices, kPrimitiveLineList);
    return true;
}

bool GFXDevice::Draw2DRectangle(const Vector2& minCorner, const Vector2& maxCorner, float rotation, bool filled,
                                GFXColor colour, u8 blendMode, const GFXTexture* texture, float cropLeft,
                                float cropRight, float cropTop, float cropBottom, float offsetU, float offsetV,
                                float scaleU, float scaleV, u8 clampU, u8 clampV, u8 filtered) {
    const float w = maxCorner.x - minCorner.x;
    const float h = maxCorner.y - minCorner.y;
    // The static quad has fixed coordinates, so it fits only an unrotated, uncropped rectangle
    // showing the whole texture once. A rectangle texture is excluded because its coordinates must
    // be scaled to texels.
    const bool plain = std::fabs(rotation) < kEpsilon && std::fabs(cropLeft) < kEpsilon &&
                       std::fabs(cropRight) < kEpsilon && std::fabs(cropTop) < kEpsilon &&
                       std::fabs(cropBottom) < kEpsilon && std::fabs(offsetU) < kEpsilon &&
                       std::fabs(offsetV) < kEpsilon && std::fabs(scaleU - 1.0f) < kEpsilon &&
                       std::fabs(scaleV - 1.0f) < kEpsilon && (!texture || texture->IsPowerOfTwo());
    if (!Setup2DShape(minCorner, maxCorner, rotation, filled, colour, blendMode, texture, clampU, clampV, filtered))
        return false;
    if (plain) {
        DrawUnitQuad(*this, minCorner, w, h, filled);
        return true;
    }

    const u32 count = filled ? kRectangleVertices : kOutlineVertices;
    u8* data = Lock2DVertices(count);
    if (!data) return true;
    const CroppedBox box = CropBox(minCorner, maxCorner, texture, cropLeft, cropRight, cropTop, cropBottom, offsetU,
                                   offsetV, scaleU, scaleV);
    // Corners run counter-clockwise from the bottom left, an order that suits both the fan and the
    // line strip. The model matrix applies any rotation, so the corners stay unturned here.
    Write2DVertex(data, 0, box.fLeft, box.fBottom, box.fLeftU, box.fBottomV);
    Write2DVertex(data, 1, box.fRight, box.fBottom, box.fRightU, box.fBottomV);
    Write2DVertex(data, 2, box.fRight, box.fTop, box.fRightU, box.fTopV);
    Write2DVertex(data, 3, box.fLeft, box.fTop, box.fLeftU, box.fTopV);
    if (!filled) Write2DVertex(data, 4, box.fLeft, box.fBottom, box.fLeftU, box.fBottomV);
    Draw2DVertices(count, filled ? kPrimitiveTriangleFan : kPrimitiveLineStrip);
    return true;
}

// The four unnamed parameters are the crops, which an ellipse ignores. The texture is laid over
// the bounding box, so the rim touches the middle of each of its sides.
bool GFXDevice::Draw2DEllipsoid(const Vector2& minCorner, const Vector2& maxCorner, float rotation, bool filled,
                                GFXColor colour, u8 blendMode, const GFXTexture* texture, float, float, float, float,
                                float offsetU, float offsetV, float scaleU, float scaleV, u8 clampU, u8 clampV,
                                u8 filtered) {
    if (!Setup2DShape(minCorner, maxCorner, rotation, filled, colour, blendMode, texture, clampU, clampV, filtered))
        return false;
    u8* data = Lock2DVertices(kEllipseVertices);
    if (!data) return true;
    const float rx = (maxCorner.x - minCorner.x) * 0.5f;
    const float ry = (maxCorner.y - minCorner.y) * 0.5f;
    const float cx = maxCorner.x - rx;
    const float cy = maxCorner.y - ry;
    u32 index = 0;
    if (filled)
        Write2DVertex(data, index++, (minCorner.x + maxCorner.x) * 0.5f, (minCorner.y + maxCorner.y) * 0.5f,
                      scaleU * 0.5f + offsetU, scaleV * 0.5f + offsetV);
    // The rim starts at the right end of the horizontal axis and runs counter-clockwise; its last vertex closes it.
    for (u32 i = 0; i < kEllipseRimVertices; ++i) {
        // At i = 8 the angle is pi/2: the point is the top of the ellipse, (cx, cy + ry), with u
        // 0.5 and v 1 before scale and offset.
        const float angle = float(i) * kRimStep;
        const float c = float(std::cos(double(angle)));
        const float s = float(std::sin(double(angle)));
        Write2DVertex(data, index++, rx * c + cx, ry * s + cy, scaleU * (0.5f * c + 0.5f) + offsetU,
                      scaleV * (0.5f * s + 0.5f) + offsetV);
    }
    // Repeats the first rim point exactly, free of the rounding of the 33rd, and brings the
    // outline to the locked count.
    if (!filled) Write2DVertex(data, index++, cx + rx, cy, scaleU + offsetU, scaleV * 0.5f + offsetV);
    Draw2DVertices(kEllipseVertices, filled ? kPrimitiveTriangleFan : kPrimitiveLineStrip);
    return true;
}

bool GFXDevice::Draw2DRoundRectangle(const Vector2& minCorner, const Vector2& maxCorner, float rotation, bool filled,
                                     GFXColor colour, u8 blendMode, const GFXTexture* texture, float cropLeft,
                                     float cropRight, float cropTop, float cropBottom, float offsetU, float offsetV,
                                     float scaleU, float scaleV, u8 clampU, u8 clampV, u8 filtered,
                                     float cornerRadius) {
    const float w = maxCorner.x - minCorner.x;
    const float h = maxCorner.y - minCorner.y;
    // Also turns away boxes whose corners are swapped. The test must precede emit, which divides
    // by both sides.
    if (w < kEpsilon || h < kEpsilon) return true;
    if (!Setup2DShape(minCorner, maxCorner, rotation, filled, colour, blendMode, texture, clampU, clampV, filtered))
        return false;
    const u32 count = filled ? kRoundRectangleVertices : kRoundOutlineVertices;
    u8* data = Lock2DVertices(count);
    if (!data) return true;

    // Radii along x and y that make the corners round in pixels, limited to half the smaller side.
    const float aspect = oInputDatas.fViewportAspect;
    // The limit keeps large radii in check. With aspect 0.5, w = 1, h = 2 and radius 0.2, half is
    // 0.25, rX is min(0.1, 0.25) = 0.1 and rY is 0.2.
    const float half = 0.5f * std::fmin(w * aspect, h);
    float rX, rY;
    if (w <= h) {
        rX = std::fmin(aspect * cornerRadius, half);
        rY = rX / aspect;
    } else {
        rY = std::fmin(cornerRadius, half);
        rX = rY * aspect;
    }
    const CroppedBox box = CropBox(minCorner, maxCorner, texture, cropLeft, cropRight, cropTop, cropBottom, offsetU,
                                   offsetV, scaleU, scaleV);
    // Texture coordinates come from the point before the crop box clamps it.
    u32 index = 0;
    // Writes the next vertex, so the order of the calls is the order of the rim. Position and
    // texture coordinate are clamped to matching edges of the crop box: with minCorner.x 0, w 1
    // and cropLeft 0.25, a point at x = 0.1 moves to 0.25 and its u of 0.1 to 0.25 as well.
    // Scaling to texels comes before the clamp because the box's bounds are already in texels.
    auto emit = [&](float x, float y) {
        float u = scaleU * (x - minCorner.x) / w + offsetU;
        float v = scaleV * (y - minCorner.y) / h + offsetV;
        ScaleForTexels(texture, u, v);
        Write2DVertex(data, index++, ClampInto(x, box.fLeft, box.fRight), ClampInto(y, box.fBottom, box.fTop),
                      ClampInto(u, box.fLeftU, box.fRightU), ClampInto(v, box.fBottomV, box.fTopV));
    };
    // Hub of the fan. It is clamped like the rim, so heavy crops cannot leave it outside the box.
    if (filled) emit((minCorner.x + maxCorner.x) * 0.5f, (minCorner.y + maxCorner.y) * 0.5f);
    // Corners follow one another counter-clockwise from the top right. The straight sides need no
    // points of their own: each is the segment from the last point of one corner to the first of
    // the next.
    for (u32 corner = 0; corner < kCorners; ++corner) {
        for (u32 j = 0; j < kCornerPoints; ++j) {
            const float theta = float(j) * kRimStep;
            // Theta stays between 0 and pi/2, well inside the range of the polynomial sine.
            const float c = FastCos(theta);
            const float s = FastSin(theta);
            // Sine and cosine trade places from corner to corner so that every arc runs the same
            // way round. The top right goes from the right side to the top, and the top left
            // carries on from the top to the left side.
            switch (corner) {
                case 0:  // top right
                    emit(maxCorner.x - rX + rX * c, maxCorner.y - rY + rY * s);
                    break;
                case 1:  // top left
                    emit(minCorner.x + rX - rX * s, maxCorner.y - rY + rY * c);
                    break;
                case 2:  // bottom left
                    emit(minCorner.x + rX - rX * c, minCorner.y + rY - rY * s);
                    break;
                default:  // bottom right
                    emit(maxCorner.x - rX + rX * s, minCorner.y + rY - rY * c);
                    break;
            }
        }
    }
    // The point where the top right corner began, at theta 0; it closes the fan or the outline.
    emit(maxCorner.x, maxCorner.y - rY);
    Draw2DVertices(count, filled ? kPrimitiveTriangleFan : kPrimitiveLineStrip);
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
