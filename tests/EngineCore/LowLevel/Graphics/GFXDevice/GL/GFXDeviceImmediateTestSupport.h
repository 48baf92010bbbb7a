#pragma once

// The immediate drawing tests (particles, trails, curves, the editor's
// markers): a whole device on a headless window, a camera looking down -z,
// and the vertices of the shared buffers read back from their memory copies.

#include "GFXDevice2DTestSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstring>
#include <string>
#include <vector>

namespace Veltane {
namespace EngineCore {
namespace ImmediateTestSupport {

// One vertex of the particle, trail or curve buffer (curves have no texture coordinates: u and v read 0).
struct Vertex {
    Vector3 oPosition;
    u8 aRGBA[4];
    float fU, fV;
};

inline Vertex ReadImmediateVertex(const GFXVertexBuffer* buffer, u32 index) {
    const u8* data = buffer->GetVertexData() + size_t(index) * buffer->GetStride();
    Vertex vertex = {};
    std::memcpy(&vertex.oPosition.x, data + buffer->GetComponentOffset(GFXVertexBuffer::kComponentPosition),
                3 * sizeof(float));
    std::memcpy(vertex.aRGBA, data + buffer->GetComponentOffset(GFXVertexBuffer::kComponentColor), 4);
    const u8 texCoord = buffer->GetComponentOffset(GFXVertexBuffer::kComponentTexCoord0);
    if (texCoord != GFXVertexBuffer::kNoComponent) {
        std::memcpy(&vertex.fU, data + texCoord, sizeof(float));
        std::memcpy(&vertex.fV, data + texCoord + sizeof(float), sizeof(float));
    }
    return vertex;
}

inline std::vector<int> Bytes4(const u8 rgba[4]) { return {rgba[0], rgba[1], rgba[2], rgba[3]}; }

// The device of an immediate drawing test, with a perspective camera at (0, 0, 5) looking down -z.
class ImmediateTest : public Device2DTestSupport::Device2DTest {
protected:
    void OpenWithCamera(u16 width, u16 height) {
        Open(width, height);
        if (HasFatalFailure()) return;
        Matrix44 projection;
        // About 60 degrees top to bottom: tan(0.5) x 5 = 2.7 units either side of the centre at the origin.
        projection.CreatePersp(0.5f, 0.5f, 0.5f, 100.0f);
        oDevice.SetProjMatrix(&projection);
        PlaceCamera(Vector3(0.0f, 0.0f, 5.0f), Quaternion());
        const Matrix44 identity = Matrix44::Identity();
        oDevice.SetModelMatrix(&identity, nullptr);
    }
    // Puts the camera at `eye`, turned by `rotation`.
    void PlaceCamera(const Vector3& eye, const Quaternion& rotation) {
        Matrix44 world;
        world.CreateTransfo(eye, rotation);
        Matrix44 view;
        view.SetAffineInverse(world);
        oDevice.SetViewMatrix(&view, &world);
    }
    // Puts the camera at `eye`, looking at `target` with y up.
    void AimCamera(const Vector3& eye, const Vector3& target) {
        Matrix44 world;
        // The placement's +z points at its target, and the camera looks down its -z.
        world.CreateLookAt(eye, eye + (eye - target), Vector3(0.0f, 1.0f, 0.0f));
        Matrix44 view;
        view.SetAffineInverse(world);
        oDevice.SetViewMatrix(&view, &world);
    }
    // The window pixel (x, y) that a world point is drawn at with the identity model matrix.
    Vector2 Project(const Vector3& point) const {
        const Vector3 eye = oDevice.oInputDatas.mView.TransformVector34(point);
        const Vector4 clip = oDevice.oInputDatas.mProj.TransformVector44(Vector4(eye.x, eye.y, eye.z, 1.0f));
        return Vector2((clip.x / clip.w * 0.5f + 0.5f) * iWidth, (clip.y / clip.w * 0.5f + 0.5f) * iHeight);
    }
    // The pixel at window coordinates, or -1s outside the frame.
    std::vector<int> PixelAt(const Device2DTestSupport::Bytes& frame, int x, int y) const {
        if (x < 0 || y < 0 || x >= int(iWidth) || y >= int(iHeight)) return {-1, -1, -1, -1};
        return Pixel(frame, u32(x), u32(y));
    }
    std::vector<int> PixelAt(const Device2DTestSupport::Bytes& frame, const Vector2& at) const {
        return PixelAt(frame, int(at.x), int(at.y));
    }
    // Clears colour and depth.
    void ClearAll(GFXColor colour) {
        oDevice.SetupViewport();
        oDevice.Clear(true, true, false, colour);
    }
    // The centre of the pixels whose channel `channel` is above `threshold`, and how many there are.
    struct Blob {
        float fX, fY;
        u32 iCount;
    };
    Blob FindBlob(const Device2DTestSupport::Bytes& frame, u32 channel, int threshold) const {
        Blob blob = {0.0f, 0.0f, 0};
        for (u32 y = 0; y < iHeight; ++y)
            for (u32 x = 0; x < iWidth; ++x)
                if (Pixel(frame, x, y)[channel] > threshold) {
                    blob.fX += float(x) + 0.5f;
                    blob.fY += float(y) + 0.5f;
                    ++blob.iCount;
                }
        if (blob.iCount) {
            blob.fX /= float(blob.iCount);
            blob.fY /= float(blob.iCount);
        }
        return blob;
    }
};

}  // namespace ImmediateTestSupport
}  // namespace EngineCore
}  // namespace Veltane
