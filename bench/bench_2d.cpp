// A HUD frame through the device's 2D drawing beside a plain GL program that
// draws the same quads with the same states on the same driver. The frame:
// 200 textured shapes, half plain rectangles (the unit quad placed by the
// model matrix), half cropped or turned (written into the 2D ring), then a
// 1024-glyph text in one draw call; glFinish ends it. The peer keeps a ring
// of its own in one buffer object, sends each shape's blend factors,
// texture, colour and matrix, writes its vertices with glBufferSubData
// (re-specifying the buffer when it wraps) and draws them. Draw calls and
// ring wraps per frame are reported as counters.

#include <benchmark/benchmark.h>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_EGL.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;

namespace {

// Side in pixels of both the headless surface and the peer's viewport, so the two benchmarks fill
// the same area.
const u16 kFrameSide = 256;
const u32 kShapes = 200;
const u32 kGlyphs = 1024;
// In the -1 to 1 coordinates of the frame. The peer makes its glyph cells twice this, 0.05 wide
// and high.
const float kTextHeight = 1.0f / 40.0f;
// The peer's ring has the engine's capacity, which keeps the two wraps/frame counters comparable.
const u32 kRingVertices = GFXDevice::k2DRenderingVertexCount;

// One shape of the frame.
struct Shape {
    // Opposite corners, in coordinates that run from -1 to 1 across the surface.
    Vector2 vMin, vMax;
    float fRotation;
    // Fraction of the width cut from the left edge, 0 for none.
    float fCropLeft;
    GFXColor cColour;
    u8 iBlendMode;
};

// Lays the shapes out in 10 rows of 20, filling the surface with small gaps between them. Shape 37
// falls in column 17 of row 1, so its corner is at (0.7, -0.8).
std::vector<Shape> MakeShapes() {
    std::vector<Shape> shapes;
    for (u32 i = 0; i < kShapes; ++i) {
        const float x = -1.0f + float(i % 20) * 0.1f;
        const float y = -1.0f + float(i / 20) * 0.2f;
        // The blend mode cycles through 0, 1 and 2, so no two neighbours share one and each shape
        // needs a blend change.
        Shape shape = {Vector2(x, y), Vector2(x + 0.09f, y + 0.18f), 0.0f, 0.0f, 0x80808080u, u8(i % 3)};
        // Every second shape is cropped or turned, so that it goes through the ring.
        if (i % 2) {
            // Of each four shapes, the second is cropped and the fourth turned: 50 of each in the
            // frame, and none that is both.
            if (i % 4 == 1) shape.fCropLeft = 0.25f;
            else shape.fRotation = 0.3f;
        }
        shapes.push_back(shape);
    }
    return shapes;
}

// An initialised device over a headless pixel buffer, with a picture texture and a font.
struct Fixture {
    ResourceFactory oFactory;
    GFXDevice oDevice;
    GFXTexture* pPicture = nullptr;
    GFXTexture* pGlyphs = nullptr;
    GFXFont* pFont = nullptr;
    std::vector<Shape> aShapes = MakeShapes();
    std::string oText;
    // Set only at the constructor's end. After an early return the object still exists and its
    // destructor still runs, so a benchmark must test this before drawing.
    bool bReady = false;

    Fixture() {
        Kernel* kernel = Kernel::GetInstance();
        // The kernel holds plain pointers into this object, which the destructor clears again, so
        // only one Fixture may live at a time.
        kernel->pGFXDevice = &oDevice;
        kernel->pResourceFactory = &oFactory;
        if (!oDevice.Init(0, 0, kFrameSide, kFrameSide, false, true, 0, false, GFXDeviceGL_EGL::GetHeadlessWindow(),
                          false, false))
            return;
        std::vector<u8> texels(64 * 64 * 4, 200);
        // Every texel is opaque white, so the peer's glyph cells come out as solid squares
        // whatever letter they stand for.
        std::vector<u8> glyphs(256 * 256 * 4, 255);
        // The chain stops at the first failure, leaving the later pointers null, and the
        // destructor skips those.
        if (!GFXTexture::CreateEmpty(pPicture) ||
            !pPicture->CreateColor32(64, 64, GFXTexture::kUsageStatic, 0, texels.data(), GFXTexture::kFormatRGBA,
                                     false) ||
            !GFXTexture::CreateEmpty(pGlyphs) ||
            !pGlyphs->CreateColor32(256, 256, GFXTexture::kUsageStatic, 0, glyphs.data(), GFXTexture::kFormatRGBA,
                                    false) ||
            !GFXFont::Create(GFXFont::kFontTypeTexture, pFont))
            return;
        pFont->StaticFontSetTexture(pGlyphs);
        // Words of six letters with a space after each: i = 6 gives a space, i = 7 an 'h'. The
        // peer draws a quad for the spaces too.
        for (u32 i = 0; i < kGlyphs; ++i) oText += char(i % 7 == 6 ? ' ' : 'a' + i % 26);
        bReady = true;
    }
    ~Fixture() {
        // The font and textures are released while the device is still up; Shutdown comes after
        // them.
        if (pFont) pFont->Release();
        if (pGlyphs) pGlyphs->Release();
        if (pPicture) pPicture->Release();
        oDevice.Shutdown();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pGFXDevice = nullptr;
        kernel->pResourceFactory = nullptr;
    }

    // One HUD frame; counts the ring's wraps.
    void DrawFrame(u32& wraps) {
        oDevice.Draw2DBegin();
        u32 next = oDevice.i2DNextVertex;
        auto countWrap = [&]() {
            // The ring's next index only falls when it starts again from the front, so a lower
            // value than after the previous call means a wrap. A call that leaves the index alone
            // counts nothing.
            if (oDevice.i2DNextVertex < next) ++wraps;
            next = oDevice.i2DNextVertex;
        };
        for (const Shape& s : aShapes) {
            oDevice.Draw2DRectangle(s.vMin, s.vMax, s.fRotation, true, s.cColour, s.iBlendMode, pPicture, s.fCropLeft,
                                    0, 0, 0, 0, 0, 1, 1, 1, 1, 1);
            countWrap();
        }
        oDevice.Draw2DText(Vector2(-1, -1), Vector2(1, 1), 0.0f, oText.c_str(), false, false, pFont, 0x808080FFu, 0,
                           kTextHeight, 1, 4, false, 0, 0, 0xFFFF, 0, 0, 0, 0, 0, 0, 0, false, nullptr);
        countWrap();
        oDevice.Draw2DEnd();
        // Waits until GL has completed the frame, so that the iteration's time covers the
        // rendering and not just the queuing of commands.
        GLCALL(glFinish)();
    }
};

void BM_HUDFrame_Engine(benchmark::State& state) {
    Fixture fixture;
    if (!fixture.bReady) return state.SkipWithError("no device on a headless context");
    u32 wraps = 0;
    u64 frames = 0;
    for (auto _ : state) {
        fixture.DrawFrame(wraps);
        ++frames;
    }
    // Worked out from the scene, not counted at the driver: 200 shapes and one text make 201.
    state.counters["draws/frame"] = double(kShapes + 1);
    // wraps adds up over the whole run, hence the division; the fallback to 1 covers a run without
    // iterations.
    state.counters["wraps/frame"] = double(wraps) / double(frames ? frames : 1);
}

// The peer: the same quads and states straight through GL.
struct PlainRing {
    // Created and deleted by the benchmark function; the struct itself frees nothing.
    GLuint iBuffer = 0;
    u32 iNext = 0;
    u32 iWraps = 0;
    // Room for a full ring at five floats a vertex. The text needs 1024 * 4 * 5 = 20480 of them,
    // so kRingVertices must not drop below 4096.
    float aScratch[kRingVertices * 5];

    // Writes the vertices (x, y, z, u, v) into the ring and returns their first index.
    u32 Write(const float* vertices, u32 count) {
        GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER_ARB, iBuffer);
        // The comparison also wraps when the vertices would end exactly at the ring's end, so the
        // last slot stays unused.
        if (iNext + count >= kRingVertices) {
            // Passing null gives the buffer fresh storage: draws still pending keep the old
            // contents, and the driver need not wait for them before the front is overwritten.
            GLCALL(glBufferDataARB)(GL_ARRAY_BUFFER_ARB, kRingVertices * 20, nullptr, GL_DYNAMIC_DRAW_ARB);
            iNext = 0;
            ++iWraps;
        }
        const u32 first = iNext;
        // A vertex is five floats, 20 bytes, so vertex 8 starts at byte 160.
        GLCALL(glBufferSubDataARB)(GL_ARRAY_BUFFER_ARB, first * 20, count * 20, vertices);
        iNext += count;
        return first;
    }
};

// Sends the colour twice: as the environment constant, which the RGB combiner multiplies with the
// texture, and as the current colour, which the combiner's default alpha sources use.
void SetColour(GFXColor c) {
    const float colour[4] = {GetGFXColorRed(c) / 255.0f, GetGFXColorGreen(c) / 255.0f, GetGFXColorBlue(c) / 255.0f,
                             GetGFXColorAlpha(c) / 255.0f};
    GLCALL(glTexEnvfv)(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
    GLCALL(glColor4f)(colour[0], colour[1], colour[2], colour[3]);
}

// Mode 0 is ordinary alpha blending, mode 1 multiplies what is already there by the source colour,
// and any other value adds the source weighted by its alpha.
void SetBlendMode(u8 mode) {
    if (mode == 0) GLCALL(glBlendFunc)(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    else if (mode == 1) GLCALL(glBlendFunc)(GL_ZERO, GL_SRC_COLOR);
    else GLCALL(glBlendFunc)(GL_SRC_ALPHA, GL_ONE);
}

// Borrows the Fixture for its context, textures, shapes and text, but draws with GL calls of its
// own. The buffer is allocated before the loop, while the states are set anew in every timed
// frame.
void BM_HUDFrame_PlainGL(benchmark::State& state) {
    Fixture fixture;
    if (!fixture.bReady) return state.SkipWithError("no device on a headless context");
    PlainRing ring;
    GLCALL(glGenBuffersARB)(1, &ring.iBuffer);
    GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER_ARB, ring.iBuffer);
    GLCALL(glBufferDataARB)(GL_ARRAY_BUFFER_ARB, kRingVertices * 20, nullptr, GL_DYNAMIC_DRAW_ARB);
    // Corners in fan order, with u and v equal to x and y.
    const float unitQuad[4 * 5] = {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 0, 1};
    u64 frames = 0;
    for (auto _ : state) {
        GLCALL(glViewport)(0, 0, kFrameSide, kFrameSide);
        // With an identity projection, the modelview matrix alone takes the shapes to clip space.
        GLCALL(glMatrixMode)(GL_PROJECTION);
        GLCALL(glLoadIdentity)();
        GLCALL(glDisable)(GL_DEPTH_TEST);
        GLCALL(glDisable)(GL_CULL_FACE);
        GLCALL(glEnable)(GL_BLEND);
        GLCALL(glEnable)(GL_ALPHA_TEST);
        GLCALL(glAlphaFunc)(GL_GREATER, 0.0f);
        GLCALL(glEnable)(GL_TEXTURE_2D);
        GLCALL(glTexEnvi)(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        GLCALL(glTexEnvi)(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
        // Doubling makes 0x80 the neutral colour: 128 / 255 * 2 is about 1, so the texture keeps
        // its brightness.
        GLCALL(glTexEnvi)(GL_TEXTURE_ENV, GL_RGB_SCALE, 2);
        GLCALL(glTexEnvi)(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_CONSTANT);
        GLCALL(glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        GLCALL(glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        GLCALL(glEnableClientState)(GL_VERTEX_ARRAY);
        GLCALL(glEnableClientState)(GL_TEXTURE_COORD_ARRAY);
        GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER_ARB, ring.iBuffer);
        // The pointers are offsets into the buffer bound at this moment, so the ring must be bound
        // first. They stay at the ring's start, and each draw selects its vertices by first index.
        GLCALL(glVertexPointer)(3, GL_FLOAT, 20, nullptr);
        GLCALL(glTexCoordPointer)(2, GL_FLOAT, 20, reinterpret_cast<const void*>(12));
        GLCALL(glBindTexture)(GL_TEXTURE_2D, fixture.pPicture->GetDeviceHandle());
        GLCALL(glMatrixMode)(GL_MODELVIEW);
        for (const Shape& s : fixture.aShapes) {
            SetBlendMode(s.iBlendMode);
            SetColour(s.cColour);
            const float w = s.vMax.x - s.vMin.x;
            const float h = s.vMax.y - s.vMin.y;
            if (s.fRotation == 0.0f && s.fCropLeft == 0.0f) {
                // Column-major scale and translation. For shape 0 the unit corner (1, 1) lands at
                // (-0.91, -0.82).
                const float placed[16] = {w, 0, 0, 0, 0, h, 0, 0, 0, 0, 1, 0, s.vMin.x, s.vMin.y, 0, 1};
                GLCALL(glLoadMatrixf)(placed);
                // Plain rectangles take ring space here as well, so a frame writes 200 * 4 + 4096
                // = 4896 vertices.
                const u32 first = ring.Write(unitQuad, 4);
                GLCALL(glDrawArrays)(GL_TRIANGLE_FAN, GLint(first), 4);
                continue;
            }
            const float cx = (s.vMin.x + s.vMax.x) * 0.5f;
            const float cy = (s.vMin.y + s.vMax.y) * 0.5f;
            // Clockwise about the centre.
            const float c = std::cos(s.fRotation);
            const float n = std::sin(s.fRotation);
            // The last column moves the centre back onto itself after the turn. For a cropped
            // shape the angle is 0 and the matrix becomes the identity.
            const float turned[16] = {c, -n, 0, 0, n, c, 0, 0, 0, 0, 1, 0,
                                      cx - c * cx - n * cy, cy + n * cx - c * cy, 0, 1};
            GLCALL(glLoadMatrixf)(turned);
            // The edge and its u move by the same fraction, so the picture is cut and not
            // squeezed: shape 1 starts at -0.8775 instead of -0.9, with u = 0.25.
            const float left = s.vMin.x + w * s.fCropLeft;
            const float quad[4 * 5] = {left, s.vMin.y, 0, s.fCropLeft, 0, s.vMax.x, s.vMin.y, 0, 1, 0,
                                       s.vMax.x, s.vMax.y, 0, 1, 1, left, s.vMax.y, 0, s.fCropLeft, 1};
            const u32 first = ring.Write(quad, 4);
            GLCALL(glDrawArrays)(GL_TRIANGLE_FAN, GLint(first), 4);
        }
        // The text: one quad per glyph cell, in rows of the same width as the engine's.
        GLCALL(glLoadIdentity)();
        GLCALL(glBindTexture)(GL_TEXTURE_2D, fixture.pGlyphs->GetDeviceHandle());
        SetBlendMode(0);
        SetColour(0x808080FFu);
        const float cell = 2.0f * kTextHeight;
        // 2 / 0.05 gives 40 cells a row, so 1024 glyphs fill 25 rows and 24 cells of the next.
        const u32 perRow = u32(2.0f / cell);
        for (u32 i = 0; i < kGlyphs; ++i) {
            const u8 g = u8(fixture.oText[i]);
            const float x = -1.0f + cell * float(i % perRow);
            // The bottom edge of the cell, rows running downward from the top: 0.95 for the first
            // row.
            const float y = 1.0f - cell * float(i / perRow + 1);
            // The texture is taken as 16 by 16 cells, with row 0 at the high end of v. For 'a'
            // (97) that is column 1, row 6: u = 0.0625, v = 0.5625.
            const float u = float(g % 16) / 16.0f;
            const float v = 1.0f - float(g / 16 + 1) / 16.0f;
            const float c = 1.0f / 16.0f;
            float* q = &ring.aScratch[i * 20];
            const float quad[20] = {x, y, 0, u, v, x, y + cell, 0, u, v + c,
                                    x + cell, y + cell, 0, u + c, v + c, x + cell, y, 0, u + c, v};
            std::memcpy(q, quad, sizeof(quad));
        }
        // The text goes in as one block because the single draw call needs its vertices
        // contiguous.
        const u32 first = ring.Write(ring.aScratch, kGlyphs * 4);
        GLCALL(glDrawArrays)(GL_QUADS, GLint(first), GLsizei(kGlyphs * 4));
        GLCALL(glDisableClientState)(GL_TEXTURE_COORD_ARRAY);
        GLCALL(glDisableClientState)(GL_VERTEX_ARRAY);
        GLCALL(glBindBufferARB)(GL_ARRAY_BUFFER_ARB, 0);
        GLCALL(glFinish)();
        ++frames;
    }
    // Runs while the Fixture still holds the context, which goes only when the function returns.
    GLCALL(glDeleteBuffersARB)(1, &ring.iBuffer);
    state.counters["draws/frame"] = double(kShapes + 1);
    state.counters["wraps/frame"] = double(ring.iWraps) / double(frames ? frames : 1);
}

}  // namespace

BENCHMARK(BM_HUDFrame_Engine)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_HUDFrame_PlainGL)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK_MAIN();
