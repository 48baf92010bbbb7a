// What the editor draws for the scene as a whole: the ground grid under the
// geometry, the boxes of the sectors, the navigation mesh with the paths of
// the objects walking it, and the terrain's selected chunks, painted masks and
// roads. Indices kept by the editor's selections or by a path may outlive what
// they named (a chunk removed, a mesh rebuilt): each is checked where it is
// read, and one that names nothing draws nothing.
#include "EngineCore/EditionLevel/Rendering/RendererEditionManager.h"

#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Navigation/NAVController.h"
#include "EngineCore/HighLevel/Navigation/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {

typedef SceneEditionManager E;
typedef SceneNavigationManager::Node NavNode;

const u32 kAllTypes = 0x7FFFFFFF;
const u8 kSectorOpacity = 0x33;
const GFXColor kChunkCornersColour = 0x218851FF;
const GFXColor kMaskPreviewColour = 0x000000C0;
const GFXColor kRoadCrossColour = 0x8080807F;
const GFXColor kRoadEdgeColour = 0x808022FF;
const GFXColor kRoadControlColour = 0x802280FF;
const GFXColor kRoadCentreColour = 0x228080FF;
const GFXColor kRoadPointColour = 0x8022807F;
const GFXColor kSelectedRoadPointColour = 0x800000FF;
const GFXColor kPathColour = 0xFF00FFFF;
const u32 kPaintModeMask = 4;
const u32 kRoadSamplesPerSpan = 8;
const u32 kPathLinesPerSpan = 5;
// The device draws eight lines a cell every frame: a count read from a damaged scene (up to 2^31 - 1) would stall
// the editor. Seen from where its inner cells show, a grid of a thousand cells a side fades into lines closer than
// a pixel long before its edge.
const u32 kMaxGridCells = 1000;

// The navigation mesh is drawn in five passes, a node by the first whose test it meets.
const u32 kNavPassCount = 5;
const u32 kNavBatch = 64;
struct NavPass {
    GFXColor iColour;
    u32 iPointSize;
};
const NavPass kNavPasses[kNavPassCount] = {
    {0xFF0000FF, 5},  // selected
    {0xFF00FFFF, 7},  // occupied
    {0x404040FF, 3},  // disabled
    {0xFFFF00FF, 3},  // inner
    {0x00FF00FF, 5},  // border
};

u32 NavPassOf(const NavNode& node) {
    if (node.iSelected & 0x01) return 0;
    if (node.iFlags & SceneNavigationManager::kFlagOccupied) return 1;
    if (node.iFlags & SceneNavigationManager::kFlagDisabled) return 2;
    return (node.iFlags & SceneNavigationManager::kFlagBorder) ? 4 : 3;
}

// Leaves the device drawing untextured, unlit, unfogged and unskinned geometry of the first subset of the mesh.
void SetupFlatDraw(GFXDevice* device, GFXMesh* mesh) {
    device->oInputDatas.bDrawFog = false;
    device->RemoveAllLights();
    device->oInputDatas.aSkinningMatrices.RemoveAll(false);
    GFXMeshSubset* subset = mesh->GetSubsetAt(0);
    device->oInputDatas.iPrimitiveType = subset->GetPrimitiveType();
    device->SetVertexSource(subset->GetVB());
    device->SetIndexSource(subset->GetIB());
    device->SetColorSource(nullptr);
}

// The vertex that mask cell (x, y) colours on a chunk of that many cells a side; the masks are painted at 32
// cells, so coarser chunks take one cell of each 2 x 2 or 4 x 4 block. kNone for a resolution without mapping, and
// for a cell of a mask larger than that (a damaged file), whose column would run on into the next row of vertices.
const u32 kNone = 0xFFFFFFFFu;
u32 MaskCellVertex(u8 resolution, u32 x, u32 y) {
    u32 shift = 0;
    switch (resolution) {
        case 32:
            break;
        case 16:
            shift = 1;
            break;
        case 8:
            shift = 2;
            break;
        default:
            return kNone;
    }
    const u32 column = x >> shift, row = y >> shift;
    return column <= resolution && row <= resolution ? column + (resolution + 1u) * row : kNone;
}

// Writes the mask's values, halved, into all four bytes of the colour of the vertices they map to. Cells that
// map past the buffer's vertices (a mask finer than the chunk, a mesh with fewer vertices) are left out.
void WriteMaskColours(GFXVertexBuffer* buffer, const TerrainMaskMap& mask, u8 resolution) {
    u8* data = buffer->GetLockPointer();
    const u32 stride = buffer->GetStride();
    const u32 offset = buffer->GetComponentOffset(GFXVertexBuffer::kComponentColor);
    const u32 vertices = buffer->GetVertexCount();
    const u32 n = mask.GetSize();
    const u8* values = mask.GetValues();
    if (!data || offset == GFXVertexBuffer::kNoComponent || offset + 4 > stride) return;
    for (u32 x = 0; x < n; ++x) {
        for (u32 y = 0; y < n; ++y) {
            const u32 vertex = MaskCellVertex(resolution, x, y);
            if (vertex >= vertices) continue;
            std::memset(data + vertex * stride + offset, values[y * n + x] >> 1, 4);
        }
    }
}

// The largest vertex count of the mesh's subsets: the draw reads one colour per vertex of every subset.
u32 ColourCountFor(const GFXMesh* mesh) {
    u32 count = 0;
    for (u32 i = 0; i < mesh->GetSubsetCount(); ++i) {
        const GFXVertexBuffer* vertices = mesh->GetSubsetAt(i)->GetVB();
        if (vertices && vertices->GetVertexCount() > count) count = vertices->GetVertexCount();
    }
    return count;
}

// The mesh a chunk object draws, when the object is a shape with at least one subset.
GFXMesh* ChunkMesh(const Object* object) {
    if (!object || !(object->iType & Object::kTypeShape)) return nullptr;
    const auto* shape = static_cast<const ObjectShapeAttributes*>(object->GetAttributes(Object::kTypeShape));
    GFXMesh* mesh = shape ? shape->GetMesh() : nullptr;
    return mesh && mesh->GetSubsetCount() > 0 ? mesh : nullptr;
}

// Entry k of the preview buffers with room for `count` colours: made when the list ends there, grown when a
// bigger chunk comes to use it. Null when it cannot be made or grown.
GFXVertexBuffer* PreviewBuffer(Array<GFXVertexBuffer*, 0>& buffers, u32 k, u32 count) {
    if (k < buffers.GetCount()) {
        GFXVertexBuffer* buffer = buffers[k];
        if (buffer->GetVertexCount() < count && !buffer->Resize(count)) return nullptr;
        return buffer;
    }
    GFXVertexBuffer* buffer = nullptr;
    const bool made = GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatC, GFXVertexBuffer::kUsageDynamic, count,
                                              buffer);
    if (made && buffers.Add(buffer) != Array<GFXVertexBuffer*, 0>::kInvalidIndex) return buffer;
    if (buffer) buffer->Release();
    return nullptr;
}

// The side offset of a road of half width `width` along the segment a-b: the direction turned a quarter about
// the vertical.
Vector3 RoadSide(const Vector3& a, const Vector3& b, float width) {
    const Vector3 d = (b - a).GetNormalized();
    return Vector3(d.z, 0.0f, -d.x) * width;
}

// Queues one road: its edges and cross lines, the control polygon, the centre line and the control points.
void QueueRoad(RendererEditionManager& manager, const Curve3& road, float width) {
    const u32 count = road.GetPointCount();
    if (count >= 2) {
        const u32 samples = kRoadSamplesPerSpan * (count - 1);
        auto sample = [&road, samples](u32 j) { return road.Evaluate(float(j) / float(samples)); };
        Vector3 a = sample(0), b = sample(1);
        Vector3 side = RoadSide(a, b, width);
        for (u32 k = 1; k <= samples; ++k) {
            const Vector3 c = k < samples ? sample(k + 1) : b;
            const Vector3 sideB = k < samples ? RoadSide(b, c, width) : side;
            manager.QueryDraw3DLine(a - side, a + side, kRoadCrossColour);
            manager.QueryDraw3DLine(a - side, b - sideB, kRoadEdgeColour);
            manager.QueryDraw3DLine(a + side, b + sideB, kRoadEdgeColour);
            a = b;
            b = c;
            side = sideB;
        }
        for (u32 i = 1; i < count; ++i) manager.QueryDraw3DLine(road.GetPoint(i - 1), road.GetPoint(i), kRoadControlColour);
        Vector3 previous = sample(0);
        for (u32 k = 1; k <= samples; ++k) {
            const Vector3 next = sample(k);
            manager.QueryDraw3DLine(previous, next, kRoadCentreColour);
            previous = next;
        }
    }
    for (u32 i = 0; i < count; ++i) manager.QueryDraw3DSphere(road.GetPoint(i), 0.05f, kRoadPointColour);
}

// The road a selected road point names, or null when the code outlived it.
const Vector3* RoadPoint(const Terrain& terrain, u32 code) {
    u32 layer, road, point;
    E::DecodeTerrainRoadPoint(code, layer, road, point);
    if (code == E::kNoRoadPoint || layer >= terrain.aRoadLayers.GetCount()) return nullptr;
    const Array<Curve3, 22>& curves = terrain.aRoadLayers[layer].aCurves;
    if (road >= curves.GetCount() || point >= curves[road].GetPointCount()) return nullptr;
    return &curves[road].GetPoint(point);
}

}  // namespace

bool RendererEditionManager::DrawGrid(Scene* scene) {
    SceneEditionManager* edition = scene ? scene->pEditionManager : nullptr;
    GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    if (!edition || !device || !edition->TestDisplayFilter(E::kDisplayGrid)) return true;
    const Matrix44 identity = Matrix44::Identity();
    device->SetModelMatrix(&identity, nullptr);
    device->SetColorBufferAcces(true);
    device->SetDepthBufferAcces(true, true);
    device->SetMaterial(nullptr);
    device->oInputDatas.bDrawFog = false;
    device->RemoveAllLights();
    device->oInputDatas.aSkinningMatrices.RemoveAll(false);
    device->SetVertexSource(nullptr);
    device->SetIndexSource(nullptr);
    device->SetColorSource(nullptr);
    // A count of 2^31 or more is taken as signed by the device and draws no line, as it always has.
    u32 cells = edition->GetGridCellCount();
    if (cells > kMaxGridCells && cells <= 0x7FFFFFFFu) cells = kMaxGridCells;
    device->DrawGrid(edition->GetGridCellSize(), cells, edition->TestDisplayFilter(E::kDisplayGridOption));
    return true;
}

bool RendererEditionManager::DrawSectors(Scene* scene) {
    SceneEditionManager* edition = scene ? scene->pEditionManager : nullptr;
    const SceneSectorManager* sectors = scene ? scene->pSectorManager : nullptr;
    GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    GFXMaterial* material = apMaterials[kSelfLitGreenMaterial];
    if (!edition || !sectors || !device || !bResourcesComplete || !edition->TestDisplayFilter(E::kDisplaySectors))
        return true;
    device->SetColorBufferAcces(true);
    device->SetDepthBufferAcces(true, false);
    device->SetMaterial(material);
    // A faint green seen from inside and out, so that boxes neither hide each other nor vanish around the camera.
    material->SetOpacity(kSectorOpacity);
    material->SetDoubleSided(true);
    material->SetUseDepthWrite(false);
    SetupFlatDraw(device, apMeshes[kBoxMeshC]);

    auto draw = [sectors, device](u32 index) {
        if (index >= sectors->GetSectorCount()) return;  // outside the tree, or a tree rebuilt since
        const Box& box = sectors->GetSector(index).oBox;
        const Vector3 size = box.max - box.min, centre = box.GetCentre();
        Matrix44 model = Matrix44::Identity();
        model.m[0] = size.x;
        model.m[5] = size.y;
        model.m[10] = size.z;
        model.m[12] = centre.x;
        model.m[13] = centre.y;
        model.m[14] = centre.z;
        device->SetModelMatrix(&model, nullptr);
        device->Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f);
    };
    const Terrain* terrain = scene->pTerrain;
    if (edition->GetSelectedTerrainChunkCount() > 0) {
        for (u32 i = 0; i < edition->GetSelectedTerrainChunkCount(); ++i) {
            const u32 chunk = edition->GetSelectedTerrainChunkAt(i);
            if (!terrain || chunk >= terrain->GetChunkCount()) continue;
            if (const Object* object = terrain->GetChunkAt(chunk).pObject) draw(object->iSector);
        }
    } else if (Object* object = edition->GetFirstSelectedObject(kAllTypes, false)) {
        for (; object; object = edition->GetNextSelectedObject(object, kAllTypes, false)) draw(object->iSector);
    } else {
        for (u32 i = 0; i < sectors->GetSectorCount(); ++i)
            if (sectors->GetSector(i).iFirstChild == SceneSectorManager::kNoSector) draw(i);
    }

    material->SetOpacity(255);
    material->SetDoubleSided(false);
    material->SetUseDepthWrite(true);
    return true;
}

bool RendererEditionManager::DrawNavMesh(Scene* scene) {
    SceneEditionManager* edition = scene ? scene->pEditionManager : nullptr;
    const SceneNavigationManager* navigation = scene ? scene->pNavigationManager : nullptr;
    GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    if (!edition || !navigation || !device || !bResourcesComplete ||
        !edition->TestDisplayFilter(E::kDisplayNavigation))
        return true;
    device->SetColorBufferAcces(true);
    device->SetDepthBufferAcces(true, false);
    device->SetMaterial(apMaterials[kSelfLitGreenMaterial]);
    SetupFlatDraw(device, apMeshes[kBoxMeshC]);
    const Matrix44 identity = Matrix44::Identity();
    device->SetModelMatrix(&identity, nullptr);

    const NavNode* nodes = navigation->aNodes.GetData();
    const u32 count = navigation->aNodes.GetCount();
    float batch[kNavBatch * 3];
    for (u32 pass = 0; pass < kNavPassCount; ++pass) {
        const NavPass& style = kNavPasses[pass];
        u32 filled = 0;
        for (u32 i = 0; i < count; ++i) {
            if (NavPassOf(nodes[i]) != pass) continue;
            const Vector3& p = nodes[i].vPosition;
            batch[3 * filled] = p.x;
            batch[3 * filled + 1] = p.y;
            batch[3 * filled + 2] = p.z;
            if (++filled < kNavBatch) continue;
            device->DrawPoints(batch, filled, sizeof(float) * 3, style.iColour, style.iPointSize);
            filled = 0;
        }
        device->DrawPoints(batch, filled, sizeof(float) * 3, style.iColour, style.iPointSize);
    }

    for (u32 i = 0; i < scene->oObjects.GetCount(); ++i) {
        Object* object = scene->oObjects.GetValueAt(i);
        if (!object) break;
        if (object->iStatusFlags & Object::kControllerNAV) DrawObjectNavPath(object, scene);
    }
    return true;
}

bool RendererEditionManager::DrawObjectNavPath(Object* object, Scene* scene) {
    SceneEditionManager* edition = scene ? scene->pEditionManager : nullptr;
    const SceneNavigationManager* navigation = scene ? scene->pNavigationManager : nullptr;
    if (!object || !(object->iStatusFlags & Object::kControllerNAV) || !object->pNAVController || !edition ||
        !navigation || !edition->TestDisplayFilter(E::kDisplayNavigation))
        return true;
    const Array<u32>& path = object->pNAVController->aPath;
    const u32 n = path.GetCount();
    if (n < 2) return true;
    // A path kept across a rebuild of the mesh names nodes that moved or went: draw none of it.
    for (u32 i = 0; i < n; ++i)
        if (!navigation->IsValidNode(path[i])) return true;
    auto at = [navigation, &path](u32 k) { return navigation->aNodes[path[k]].vPosition; };
    for (u32 i = 1; i < n; ++i) {
        const Vector3 p1 = at(i - 1), p2 = at(i);
        const Vector3 p0 = i > 1 ? at(i - 2) : p1;
        const Vector3 p3 = i < n - 1 ? at(i + 1) : p2;
        // Smooth across the ground, straight in height.
        auto curve = [&](float t) {
            return Vector3(Math::EvaluateCatmullRom(p0.x, p1.x, p2.x, p3.x, t), p1.y + t * (p2.y - p1.y),
                           Math::EvaluateCatmullRom(p0.z, p1.z, p2.z, p3.z, t));
        };
        Vector3 previous = curve(0.0f);
        for (u32 step = 1; step <= kPathLinesPerSpan; ++step) {
            const Vector3 next = curve(float(step) / float(kPathLinesPerSpan));
            QueryDraw3DLine(previous, next, kPathColour);
            previous = next;
        }
    }
    return true;
}

bool RendererEditionManager::DrawTerrainGizmos(Scene* scene) {
    SceneEditionManager* edition = scene ? scene->pEditionManager : nullptr;
    Terrain* terrain = scene ? scene->pTerrain : nullptr;
    if (!edition || !terrain) return false;
    const u32 chunkCount = terrain->GetChunkCount();
    for (u32 i = 0; i < edition->GetSelectedTerrainChunkCount(); ++i) {
        const u32 chunk = edition->GetSelectedTerrainChunkAt(i);
        if (chunk >= chunkCount) continue;
        const Box& box = terrain->GetChunkAt(chunk).oBoundingBox;
        QueryDraw3DAABoxCorners(box.min, box.max, kChunkCornersColour);
    }

    // The painted masks of the selected material layers over the selected chunks, as vertex colours of the
    // chunks' own geometry. Only the three resolutions the masks map onto are previewed.
    GFXDevice* device = Kernel::GetInstance()->pGFXDevice;
    const u8 resolution = terrain->iChunkSize;
    if (edition->GetPaintMode() == kPaintModeMask && device && pRenderer &&
        MaskCellVertex(resolution, 0, 0) != kNone) {
        device->SetColorBufferAcces(true);
        device->SetDepthBufferAcces(true, false);
        device->oInputDatas.aSkinningMatrices.RemoveAll(false);
        device->RemoveAllLights();
        u32 k = 0;
        for (u32 l = 0; l < edition->GetSelectedTerrainMaterialLayerCount(); ++l) {
            const u32 layer = edition->GetSelectedTerrainMaterialLayerAt(l);
            if (layer >= terrain->aMaterialLayers.GetCount()) continue;
            const TerrainMaterialLayer& material = terrain->aMaterialLayers[layer];
            for (u32 c = 0; c < edition->GetSelectedTerrainChunkCount(); ++c) {
                const u32 chunk = edition->GetSelectedTerrainChunkAt(c);
                if (chunk >= chunkCount) continue;
                Object* object = terrain->GetChunkAt(chunk).pObject;
                const TerrainMaskMap* mask = material.oMasks.Get(chunk);
                GFXMesh* mesh = ChunkMesh(object);
                if (!mask || !mesh) continue;
                GFXVertexBuffer* colours = PreviewBuffer(aTerrainGizmoBuffers, k, ColourCountFor(mesh));
                if (!colours || !colours->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0)) continue;
                WriteMaskColours(colours, *mask, resolution);
                colours->Unlock();
                ++k;
                pRenderer->DrawShapeObjectGeometry(scene->GetActiveCamera(), object, kMaskPreviewColour, false, true,
                                                   false, false, false, 1.0f, colours);
            }
        }
    }

    // Without a selected road layer the roads and their selected points stay hidden.
    if (edition->GetSelectedTerrainRoadLayerCount() == 0) return false;
    for (u32 l = 0; l < edition->GetSelectedTerrainRoadLayerCount(); ++l) {
        const u32 layer = edition->GetSelectedTerrainRoadLayerAt(l);
        if (layer >= terrain->aRoadLayers.GetCount()) continue;
        const TerrainRoadLayer& roads = terrain->aRoadLayers[layer];
        for (u32 r = 0; r < roads.aCurves.GetCount(); ++r) QueueRoad(*this, roads.aCurves[r], roads.fInnerWidth);
    }
    for (u32 i = 0; i < edition->GetSelectedTerrainRoadPointCount(); ++i)
        if (const Vector3* point = RoadPoint(*terrain, edition->GetSelectedTerrainRoadPointAt(i)))
            QueryDraw3DSphere(*point, 0.2f, kSelectedRoadPointColour);
    return false;
}

}  // namespace EngineCore
}  // namespace Veltane
