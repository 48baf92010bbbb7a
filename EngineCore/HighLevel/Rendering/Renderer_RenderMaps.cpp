// Drawing that leaves the ordinary frame path: the cameras' render maps, drawn
// before the main view, and the off-screen views, which wrap whole frames in a
// changed viewport, camera rotation, field of view or tile and put them back.
#include "EngineCore/HighLevel/Rendering/Renderer.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>
#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

const float kPi = 3.14159265358979f;
// A bloom intensity above this makes each tile rebuild the effect buffers, which keep the last tile's glow.
const float kNoBloom = 0.000001f;
// The field of view of a cube face: a quarter turn across the face.
const float kCubeFaceFieldOfView = 0.7853982f;
// A heading quaternion this short keeps its raw value.
const float kNoHeading = 0.000001f;
// Number of cube faces and panorama views.
const u8 kCubeFaceCount = 6;
const u32 kPanoramaViews = 4;

ObjectCameraAttributes* CameraBlock(Object* camera) {
    return camera ? static_cast<ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera)) : nullptr;
}

// The scene's active camera when it has a camera block, else null.
Object* ActiveCameraOf(Scene* scene) {
    Object* camera = scene ? scene->GetActiveCamera() : nullptr;
    return CameraBlock(camera) ? camera : nullptr;
}

bool HasVisibleParent(const Object* object) {
    const bool hasParent = (object->iStatusFlags & Object::kStatusHasParent) && object->pParent;
    return !hasParent || object->pParent->IsVisible();
}

// The target's viewport, kept to be put back whatever the draw did with it.
class SavedViewport {
public:
    explicit SavedViewport(GFXRenderTarget* target) : pTarget(target) {
        std::memcpy(afViewport, target->afViewport, sizeof(afViewport));
    }
    ~SavedViewport() { std::memcpy(pTarget->afViewport, afViewport, sizeof(afViewport)); }
    SavedViewport(const SavedViewport&) = delete;
    SavedViewport& operator=(const SavedViewport&) = delete;

private:
    GFXRenderTarget* pTarget;
    float afViewport[4];
};

void SetViewport(GFXRenderTarget* target, float x, float y, float width, float height) {
    target->afViewport[0] = x;
    target->afViewport[1] = y;
    target->afViewport[2] = width;
    target->afViewport[3] = height;
}

// The camera's rotation in its parent's space and its field of view, kept to be put back.
class SavedCameraView {
public:
    explicit SavedCameraView(Object* camera)
        : pCamera(camera), oRotation(camera->oTransform.GetRotation(kParentSpace)),
          fFieldOfView(CameraBlock(camera)->fFieldOfView) {}
    ~SavedCameraView() {
        pCamera->oTransform.SetRotation(oRotation, kParentSpace);
        CameraBlock(pCamera)->fFieldOfView = fFieldOfView;
        pCamera->Update(true);
    }
    SavedCameraView(const SavedCameraView&) = delete;
    SavedCameraView& operator=(const SavedCameraView&) = delete;

    const Quaternion& GetRotation() const { return oRotation; }

private:
    Object* pCamera;
    Quaternion oRotation;
    float fFieldOfView;
};

Quaternion AnglesRotation(float x, float y, float z) {
    Quaternion rotation;
    rotation.SetAngles(x, y, z);
    return rotation;
}

}  // namespace

// Render maps -------------------------------------------------------------------------------------------------------

bool Renderer::SupportsRenderMaps() const {
    return pGFXDevice && pGFXDevice->IsInitialized() && pGFXDevice->eDriver == GFXDevice::kDriverGL;
}

u8 Renderer::GetUpsideDownValue() const {
    // Those back ends address textures from the top row: their maps are drawn upside down to be read the same.
    return (pGFXDevice->eDriver == GFXDevice::kDriverD3D || pGFXDevice->eDriver == GFXDevice::kDriverGX) ? 1 : 0;
}

void Renderer::BeginRenderMapTarget(GFXRenderMap* map, GFXRenderTarget* target, bool desiredSize,
                                    RenderMapTarget& draw) {
    draw.pMap = map;
    draw.pTarget = target;
    draw.fSavedWidth = target->afViewport[2];
    draw.fSavedHeight = target->afViewport[3];
    const bool framebufferObjects = pGFXDevice->oCaps.bFramebufferObjects;
    if (desiredSize && framebufferObjects) map->AdjustSizeToDesiredSize();
    else map->AdjustSizeToFrameBuffer(target->GetWidth(), target->GetHeight());
    // Without framebuffer objects AdjustSizeToDesiredSize was not tried: a map bigger than the target could not be
    // copied whole from it.
    draw.bDirect = framebufferObjects && map->GetColorTexture() && map->GetDepthTexture() &&
                   pGFXDevice->EnableRenderToTexture(map->GetColorTexture(), map->GetDepthTexture());
    if (!draw.bDirect && desiredSize && framebufferObjects)
        map->AdjustSizeToFrameBuffer(target->GetWidth(), target->GetHeight());

    if (draw.bDirect) {
        target->afViewport[2] = 1.0f;
        target->afViewport[3] = 1.0f;
        return;
    }
    // The picture takes the lower-left part of the frame that the texture can hold.
    const GFXTexture* texture = map->GetColorTexture();
    const float width = texture ? float(texture->GetWidth()) / float(target->GetWidth()) : 1.0f;
    const float height = texture ? float(texture->GetHeight()) / float(target->GetHeight()) : 1.0f;
    target->afViewport[2] = width < 1.0f ? width : 1.0f;
    target->afViewport[3] = height < 1.0f ? height : 1.0f;
}

void Renderer::EndRenderMapTarget(const RenderMapTarget& draw, bool drawn) {
    if (draw.bDirect) {
        pGFXDevice->DisableRenderToTexture();
    } else if (drawn && draw.pMap->GetColorTexture()) {
        draw.pTarget->CopyToTexture(draw.pMap->GetColorTexture());
    }
    draw.pTarget->afViewport[2] = draw.fSavedWidth;
    draw.pTarget->afViewport[3] = draw.fSavedHeight;
}

bool Renderer::PrepareRenderMaps() {
    GFXRenderTarget* target = pGFXDevice ? pGFXDevice->GetRenderTarget() : nullptr;
    if (!pScene || !SupportsRenderMaps() || !target || target->GetWidth() == 0 || target->GetHeight() == 0)
        return true;
    const Scene::ObjectFastAccessCache::ObjectTable& cameras =
        pScene->oFastAccessCache.GetTable(Scene::ObjectFastAccessCache::kCameras);
    for (u32 i = 0; i < cameras.GetCount(); ++i) {
        Object* camera = cameras.GetValueAt(i);
        const ObjectCameraAttributes* block = CameraBlock(camera);
        GFXRenderMap* map = block ? block->GetRenderMap() : nullptr;
        if (!map || !(camera->iStatusFlags & Object::kStatusVisible) || !HasVisibleParent(camera)) continue;
        if (!map->GetColorTexture()) continue;
        DrawRenderMap(camera, target);
    }
    return true;
}

void Renderer::DrawRenderMap(Object* camera, GFXRenderTarget* target) {
    ObjectCameraAttributes* block = CameraBlock(camera);
    RenderMapTarget draw;
    BeginRenderMapTarget(block->GetRenderMap(), target, false, draw);
    const float savedAspectScale = block->fAspectRatioScale;
    // Straight into the square texture, the camera's aspect (taken from the target) must come back to 1.
    if (draw.bDirect) {
        const float height = float(target->GetHeight());
        block->fAspectRatioScale *= height > 0.0f ? float(target->GetWidth()) / height : 0.0f;
    }
    const bool begun = pGFXDevice->BeginScene(true);
    if (begun) {
        pGFXDevice->oInputDatas.bRenderUpsideDown = GetUpsideDownValue() != 0;
        Draw(camera, nullptr);
        pGFXDevice->oInputDatas.bRenderUpsideDown = false;
        pGFXDevice->EndScene();
    }
    EndRenderMapTarget(draw, begun);
    block->fAspectRatioScale = savedAspectScale;
}

// Off-screen views --------------------------------------------------------------------------------------------------

bool Renderer::DrawTile(Scene* scene, float x0, float y0, float x1, float y1, bool clear) {
    GFXRenderTarget* target = pGFXDevice ? pGFXDevice->GetRenderTarget() : nullptr;
    Object* camera = ActiveCameraOf(scene);
    if (!target || !camera) return false;
    ObjectCameraAttributes* block = CameraBlock(camera);
    pGFXDevice->SetTileOffsetAndScale(Vector2(x0, y0), Vector2(x1 - x0, y1 - y0));
    bool drawn = false;
    {
        SavedViewport viewport(target);
        SetViewport(target, 0.0f, 0.0f, 1.0f, 1.0f);
        block->oProjectionTile = Vector4(x0, y0, x1, y1);
        drawn = Draw(scene, clear);
        block->oProjectionTile = Vector4(0.0f, 0.0f, 1.0f, 1.0f);
    }
    pGFXDevice->SetTileOffsetAndScale(Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f));
    return drawn;
}

bool Renderer::DrawToPixelBuffer(Scene* scene, u16 width, u16 height, GFXPixelBuffer* buffer) {
    GFXRenderTarget* target = pGFXDevice ? pGFXDevice->GetRenderTarget() : nullptr;
    if (!target) return false;
    // The buffer is written up to width x height pixels: a smaller one would be written past its end.
    if (!buffer || u64(buffer->GetPixelCount()) < u64(width) * height) {
        Log::ErrorF(kLogCategoryRendering, "Cannot draw %ux%u pixels into a pixel buffer of %u pixels", width, height,
                    buffer ? buffer->GetPixelCount() : 0u);
        return false;
    }
    SavedViewport viewport(target);
    const u16 targetWidth = target->GetWidth();
    const u16 targetHeight = target->GetHeight();
    if (targetWidth == 0 || targetHeight == 0) return false;
    if (width <= targetWidth && height <= targetHeight) {
        SetViewport(target, 0.0f, 0.0f, float(width) / targetWidth, float(height) / targetHeight);
        if (!Draw(scene, true)) return false;
        return target->CopyToPixelBuffer(buffer, 0, 0, width, height);
    }
    return DrawPixelBufferTiles(scene, width, height, buffer, target);
}

bool Renderer::DrawPixelBufferTiles(Scene* scene, u16 width, u16 height, GFXPixelBuffer* buffer,
                                    GFXRenderTarget* target) {
    const u32 tileWidth = target->GetWidth();
    const u32 tileHeight = target->GetHeight();
    const u32 across = (width + tileWidth - 1) / tileWidth;
    const u32 down = (height + tileHeight - 1) / tileHeight;
    GFXPixelBuffer* tile = nullptr;
    if (!GFXPixelBuffer::Create(tileWidth * tileHeight, buffer->GetPixelFormat(), tile)) {
        if (tile) tile->Release();
        return false;
    }
    const u32 pixelBytes = buffer->GetBytesPerPixel();
    const bool bloom = scene && scene->fBloomExposure > kNoBloom;
    SetViewport(target, 0.0f, 0.0f, 1.0f, 1.0f);

    bool result = true;
    for (u32 i = 0; result && i < across; ++i) {
        for (u32 j = 0; result && j < down; ++j) {
            if (bloom) {
                target->EnableFSFXSupport(false);
                target->EnableFSFXSupport(true);
            }
            const float x0 = float(i) / across, y0 = float(j) / down;
            const float x1 = float(i + 1) / across, y1 = float(j + 1) / down;
            // A tile left out would leave its part of the picture unwritten: the draw fails.
            if (!DrawTile(scene, x0, y0, x1, y1, true) ||
                !target->CopyToPixelBuffer(tile, 0, 0, u16(tileWidth), u16(tileHeight))) {
                result = false;
                break;
            }
            const bool destination = buffer->Lock(3, 0, 0);
            const bool source = tile->Lock(GFXPixelBuffer::kLockModeRead, 0, 0);
            if (destination && source) {
                // The columns and rows past the picture's size are dropped.
                const u32 firstColumn = i * tileWidth;
                const u32 columns = width - firstColumn < tileWidth ? width - firstColumn : tileWidth;
                for (u32 r = 0; r < tileHeight && j * tileHeight + r < height; ++r) {
                    const u64 to = (u64(j * tileHeight + r) * width + firstColumn) * pixelBytes;
                    const u64 from = u64(r) * tileWidth * pixelBytes;
                    std::memcpy(buffer->GetLockedData() + to, tile->GetLockedData() + from, columns * pixelBytes);
                }
            } else {
                result = false;
            }
            if (destination) buffer->Unlock();
            if (source) tile->Unlock();
        }
    }
    tile->Release();
    return result;
}

bool Renderer::DrawCubeFace(Scene* scene, u8 face, bool clear) {
    GFXRenderTarget* target = pGFXDevice ? pGFXDevice->GetRenderTarget() : nullptr;
    Object* camera = ActiveCameraOf(scene);
    if (!target || !camera || face >= kCubeFaceCount) return false;
    const float halfPi = kPi * 0.5f;
    const Quaternion faces[kCubeFaceCount] = {
        AnglesRotation(0.0f, 0.0f, 0.0f),  AnglesRotation(0.0f, halfPi, 0.0f), AnglesRotation(0.0f, kPi, 0.0f),
        AnglesRotation(0.0f, -halfPi, 0.0f), AnglesRotation(halfPi, 0.0f, 0.0f), AnglesRotation(-halfPi, 0.0f, 0.0f)};
    SavedCameraView view(camera);
    SavedViewport viewport(target);
    SetViewport(target, 0.0f, 0.0f, 1.0f, 1.0f);
    camera->oTransform.SetRotation(faces[face], kParentSpace);
    camera->Update(true);
    CameraBlock(camera)->fFieldOfView = kCubeFaceFieldOfView;
    return Draw(scene, clear);
}

bool Renderer::DrawPanoramic(Scene* scene, bool clear) {
    GFXRenderTarget* target = pGFXDevice ? pGFXDevice->GetRenderTarget() : nullptr;
    Object* camera = ActiveCameraOf(scene);
    if (!target || !camera || target->GetWidth() == 0) return false;
    SavedCameraView view(camera);
    SavedViewport viewport(target);
    // The camera's heading alone: its turn about the vertical axis.
    const Quaternion& q = view.GetRotation();
    Quaternion heading(0.0f, q.y, 0.0f, q.w);
    const float length = std::sqrt(q.y * q.y + q.w * q.w);
    if (length > kNoHeading) heading = Quaternion(0.0f, q.y / length, 0.0f, q.w / length);
    const float angles[kPanoramaViews] = {0.0f, kPi * 0.5f, kPi, 4.712389f};
    const float fieldOfView = std::atan(4.0f * float(target->GetHeight()) / float(target->GetWidth()));

    bool any = false;
    for (u32 k = 0; k < kPanoramaViews; ++k) {
        SetViewport(target, float(k) * 0.25f, 0.0f, 0.25f, 1.0f);
        camera->oTransform.SetRotation(AnglesRotation(0.0f, angles[k], 0.0f), kParentSpace);
        camera->oTransform.Rotate(heading, kLocalSpace);
        camera->Update(true);
        CameraBlock(camera)->fFieldOfView = fieldOfView;
        if (Draw(scene, k == 0 ? clear : false)) any = true;
    }
    return any;
}

}  // namespace EngineCore
}  // namespace Veltane
