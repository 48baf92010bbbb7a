#include "EngineCore/HighLevel/Terrain/TerrainHeightMap.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cmath>

namespace Veltane {
namespace EngineCore {

namespace {

const float kLargestFloat = 3.4028235e38f;
const float kSmallestNormalFloat = 1.1754944e-38f;

// The cell of a fraction across `count` cells (scaled by the count, not the count minus one), clamped into them.
u32 Cell(float scaled, u32 count) {
    if (!(scaled >= 0.0f)) return 0;
    return scaled >= static_cast<float>(count - 1) ? count - 1 : static_cast<u32>(scaled);
}

}  // namespace

TerrainHeightMap::TerrainHeightMap()
    : Resource(kTypeHeightMap), iFirstOption(0), iSecondOption(0), iWidth(0), iHeight(0), iUnitSize(1) {
    SetFlags(kFlagCanBeSaved);
}

TerrainHeightMap::~TerrainHeightMap() { aValues.RemoveAll(true); }

bool TerrainHeightMap::Create(TerrainHeightMap*& resource) {
    resource = new TerrainHeightMap;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate height map.");
    return resource != nullptr;
}

bool TerrainHeightMap::SetSize(u16 width, u16 height) {
    if (width == iWidth && height == iHeight) return true;
    aValues.RemoveAll(false);
    const u32 count = static_cast<u32>(width) * height;
    if (aValues.AddEmpty(count, false) == Array<float, 22>::kInvalidIndex) return false;
    iWidth = width;
    iHeight = height;
    return true;
}

void TerrainHeightMap::SetValue(u16 x, u16 y, float value) {
    if (HasValues() && x < iWidth && y < iHeight) aValues[x + static_cast<u32>(y) * iWidth] = value;
}

void TerrainHeightMap::Clear(float value) {
    for (u32 i = 0; i < aValues.GetCount(); ++i) aValues[i] = value;
}

void TerrainHeightMap::FindValueRange(float& minimum, float& maximum) const {
    minimum = kLargestFloat;
    maximum = kSmallestNormalFloat;
    for (u32 i = 0; i < aValues.GetCount(); ++i) {
        if (aValues[i] < minimum) minimum = aValues[i];
        if (aValues[i] > maximum) maximum = aValues[i];
    }
}

float TerrainHeightMap::GetInterpolatedValue(float u, float v) const {
    // A map with one side 0 counts as sized but has no value to read.
    if (!HasValues()) return 1.0f;
    const float fx = iWidth * u, fy = iHeight * v;
    const u32 x0 = Cell(fx, iWidth), y0 = Cell(fy, iHeight);
    const u32 x1 = x0 + 1 < iWidth ? x0 + 1 : x0, y1 = y0 + 1 < iHeight ? y0 + 1 : y0;
    // Below the first cell the fraction clamps to it; at the last cell the neighbour is the cell itself.
    const float wx1 = x0 != x1 ? (fx > 0.0f ? fx - x0 : 0.0f) : 1.0f;
    const float wy1 = y0 != y1 ? (fy > 0.0f ? fy - y0 : 0.0f) : 1.0f;
    const float wx0 = 1.0f - wx1, wy0 = 1.0f - wy1;
    auto at = [this](u32 x, u32 y) { return aValues[x + y * iWidth]; };
    return at(x0, y0) * wx0 * wy0 + at(x1, y0) * wx1 * wy0 + at(x0, y1) * wx0 * wy1 + at(x1, y1) * wx1 * wy1;
}

bool TerrainHeightMap::Load() {
    File file;
    u8 version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kFileVersion)) return false;
    const bool loaded = LoadContent(file);
    file.Close();
    ClearFlags(kFlagModified);
    return loaded;
}

bool TerrainHeightMap::Reload() {
    aValues.RemoveAll(false);
    return Load();
}

bool TerrainHeightMap::LoadContent(File& file) {
    aValues.RemoveAll(false);
    u32 count = 0;
    file >> iWidth >> iHeight >> iUnitSize >> iFirstOption >> iSecondOption >> count;
    // The count comes from the file: it must be the grid's and fit in what the file still holds, before anything
    // is reserved for it.
    const u64 expected = static_cast<u64>(iWidth) * iHeight;
    if (file.HasReadError() || count != expected || static_cast<u64>(count) * 4 > file.GetReadableSize()) {
        Log::ErrorF(kLogCategoryLoadSave, "Height map '%s' is damaged: %u values for %u x %u", GetName().CStr(),
                    count, static_cast<u32>(iWidth), static_cast<u32>(iHeight));
        iWidth = iHeight = 0;
        return false;
    }
    if (count && aValues.AddEmpty(count, false) == Array<float, 22>::kInvalidIndex) {
        iWidth = iHeight = 0;
        return false;
    }
    for (u32 i = 0; i < count; ++i) file >> aValues[i];
    return !file.HasReadError();
}

bool TerrainHeightMap::Save() {
    File file;
    if (!OpenForSaveAndSaveHeader(file, kFileVersion)) return false;
    SaveContent(file);
    return CloseSavedFile(file, true, nullptr);
}

void TerrainHeightMap::SaveContent(File& file) const {
    file << iWidth << iHeight << iUnitSize << iFirstOption << iSecondOption << aValues.GetCount();
    for (u32 i = 0; i < aValues.GetCount(); ++i) file << aValues[i];
}

}  // namespace EngineCore
}  // namespace Veltane
