// The editor's grid and points in OpenGL's immediate mode: the context's
// cached state is brought into GL first, then the vertices go to GL one call
// each. Meant for the editor's few hundred lines and points.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceStageRequests.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"

#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

typedef GFXDeviceContext Context;

// Grid colours: every tenth line and the plain axes darker (76 / 255), the other lines lighter.
const float kDarkGrey = 0.29803923f;
const float kLightGrey = 0.4f;
const s32 kDarkLineEvery = 10;

void Grey(float level) { GLCALL(glColor4f)(level, level, level, 1.0f); }

void Line(float x0, float y0, float z0, float x1, float y1, float z1) {
    GLCALL(glVertex3f)(x0, y0, z0);
    GLCALL(glVertex3f)(x1, y1, z1);
}

// The state both markers draw under, sent to GL before the immediate calls: untextured, depth-tested, unlit,
// unblended, not culled, without fog; the grid takes its colours per line, the points the current colour.
void PrepareMarkers(GFXDevice& device, bool colourMaterial, GFXColor pointColour) {
    device.SetupViewport();
    device.SetupRS();
    Context* context = Context::GetCurrent();
    if (!context) return;
    GFXDeviceStageRequests::SwitchStagesOff(*context, 0, device.oCaps.iMaxTextureUnits);
    context->Request(context->bDepthTest, true, Context::kDirtyDepthTest);
    context->Request(context->bLighting, false, Context::kDirtyLighting);
    context->Request(context->bBlend, false, Context::kDirtyBlend);
    context->Request(context->bCullFace, false, Context::kDirtyCullFace);
    context->Request(context->bFog, false, Context::kDirtyFog);
    if (colourMaterial) context->Request(context->bColorMaterial, true, Context::kDirtyColorMaterial);
    else context->Request(context->cCurrentColor, pointColour, Context::kDirtyCurrentColor);
    // The immediate calls read no array: a colour stream left by the last draw must not keep the apply from
    // sending the current colour.
    std::memset(context->apStreamData, 0, sizeof(context->apStreamData));
    std::memset(context->aiStreamBuffer, 0, sizeof(context->aiStreamBuffer));
    context->ApplyChanges();
}

}  // namespace

bool GFXDevice::DrawGrid_GL(float cellSize, u32 cellCount, bool highlightAxes) {
    if (!glDriver[kGLSlot_glColor4f]) return false;
    PrepareMarkers(*this, true, 0);

    // The count is taken as signed: one above 2^31 - 1 draws no line.
    const s32 n = s32(cellCount);
    const float e = float(n) * cellSize;
    GLCALL(glBegin)(GL_LINES);
    for (s32 i = 1; i <= n; ++i) {
        const float d = float(i) * cellSize;
        Grey(i % kDarkLineEvery == 0 ? kDarkGrey : kLightGrey);
        // Each line runs from an axis outward: the lines at +-d across the square are two halves.
        Line(0, 0, d, e, 0, d);
        Line(d, 0, 0, d, 0, e);
        Line(0, 0, -d, -e, 0, -d);
        Line(-d, 0, 0, -d, 0, -e);
        Line(0, 0, -d, e, 0, -d);
        Line(d, 0, 0, d, 0, -e);
        Line(0, 0, d, -e, 0, d);
        Line(-d, 0, 0, -d, 0, e);
    }
    Grey(kDarkGrey);
    Line(0, 0, 0, -e, 0, 0);
    Line(0, 0, 0, 0, 0, -e);
    if (highlightAxes) GLCALL(glColor4f)(1.0f, 0.0f, 0.0f, 1.0f);
    Line(0, 0, 0, e, 0, 0);
    if (highlightAxes) {
        GLCALL(glColor4f)(0.0f, 1.0f, 0.0f, 1.0f);
        Line(0, 0, 0, 0, e, 0);
        GLCALL(glColor4f)(0.0f, 0.0f, 1.0f, 1.0f);
    }
    Line(0, 0, 0, 0, 0, e);
    GLCALL(glEnd)();

    // The colours went to GL past the context. Under colour material the context keeps no record of the
    // current colour, so the next apply sends its own again.
    if (Context* context = Context::GetCurrent()) context->Request(context->cCurrentColor, 0, Context::kDirtyCurrentColor);
    return true;
}

bool GFXDevice::DrawPoints_GL(const void* points, u32 count, u32 stride, GFXColor colour, u32 pointSize) {
    if (!glDriver[kGLSlot_glVertex3f]) return false;
    PrepareMarkers(*this, false, colour);
    GLCALL(glPointSize)(float(pointSize));
    GLCALL(glBegin)(GL_POINTS);
    const u8* point = static_cast<const u8*>(points);
    for (u32 k = 0; k < count; ++k, point += stride) {
        float xyz[3];
        std::memcpy(xyz, point, sizeof(xyz));
        GLCALL(glVertex3f)(xyz[0], xyz[1], xyz[2]);
    }
    GLCALL(glEnd)();
    GLCALL(glPointSize)(1.0f);
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
