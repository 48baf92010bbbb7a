/*
 * Edits the terrain's material and vegetation layers by index and keeps two views of their
 * coverage in step: the chunk list and masks in a layer, and the tables in the chunks, which are
 * keyed by layer index. As those keys are positions in the layer arrays, removing or swapping a
 * layer rewrites the chunk tables too. The influence calls enter or drop a chunk on both sides,
 * and an anchor is accepted only once the chunk has its entry for the layer. Section loading adds
 * and drops layers through the same methods.
 */
#include "EngineCore/HighLevel/Terrain/Terrain.h"


#include <cstring>

namespace Veltane {
namespace EngineCore {

// The material and vegetation layers of the terrain and the chunk tables that follow their indices: a chunk's
// material table lists the material layers covering it, its vegetation table holds its anchors per vegetation layer.

namespace {

// With 127 on both sides, 1 is stored as 127 and −1 as −127; −128 is not produced.
const float kAxisScale = 127.0f;
const float kScaleToByte = 255.0f;

// An axis component × 127 as a signed byte, truncated toward zero; components are expected in [−1, 1], and one
// beyond is held at the nearest end rather than wrapped (NaN gives 0).
s8 AxisByte(float component) {
    // For example 0.5 gives 63.5 and is stored as 63, −0.5 is stored as −63, and 1.2 gives 152.4,
    // which is held at 127.
    const float scaled = component * kAxisScale;
    // The negated comparison also lets NaN in, which then fails the inner test and leaves as 0.
    // Nothing outside the byte's range may reach the cast at the end, where its result would be
    // undefined.
    if (!(scaled > -kAxisScale)) return scaled <= -kAxisScale ? -127 : 0;
    if (scaled >= kAxisScale) return 127;
    return static_cast<s8>(scaled);
}

// The anchor scale as its colour's alpha byte: at most 1, × 255, truncated, held to 0..255 (NaN gives 0).
u8 ScaleByte(float scale) {
    // NaN fails this comparison and passes through unchanged; the negated test two lines down
    // turns it into 0.
    const float clamped = scale > 1.0f ? 1.0f : scale;
    // A scale of 0.5 gives 127.5, stored as 127; 3 is first cut to 1 and gives 255; −2 gives −510
    // and is stored as 0.
    const float scaled = clamped * kScaleToByte;
    if (!(scaled > 0.0f)) return 0;
    return scaled >= kScaleToByte ? 255 : static_cast<u8>(scaled);
}

// Removes the key's entry and numbers the later keys one lower: they stay ascending and distinct.
template <class Value>
void RemoveKeyAndRenumber(IntegerHashTable<Value, 22>& table, u32 removed) {
    // The entry goes before the renumbering, otherwise the next key could be lowered onto it and
    // stand twice. With keys 1, 3, 4 and 3 removed, 1 and 4 are left, and 4 becomes 3.
    table.Remove(removed);
    // The keys are lowered in place, so the values stay at their positions and keep belonging to
    // the same layers.
    Array<u32, 22>& keys = table.GetKeys();
    for (u32 k = 0; k < keys.GetCount(); ++k) {
        if (keys[k] > removed) --keys[k];
    }
}

// Moves the material table entry under `from` to `to` unless `to` is present already.
void MoveMaterialEntry(IntegerHashTable<TerrainChunk::MaterialInfos, 22>& table, u32 from, u32 to) {
    const TerrainChunk::MaterialInfos* source = table.Get(from);
    if (!source) return;
    // Copied before the removal, because `source` points into the table and its entry is gone
    // after Remove.
    const TerrainChunk::MaterialInfos value = *source;
    table.Remove(from);
    table.Add(to, value);
}

// Stores the four values of a range field of layer `index`; nothing for an index out of range.
template <class Layer, u8 C>
void SetRangeAt(Array<Layer, C>& layers, u32 index, float (Layer::*field)[4], float a, float b, float c, float d) {
    if (index >= layers.GetCount()) return;
    // The member pointer picks the array inside the layer, so one helper serves the slope and
    // height ranges of both layer types. The four values are stored as given, neither ordered nor
    // clamped.
    float* range = layers[index].*field;
    range[0] = a, range[1] = b, range[2] = c, range[3] = d;
}

// Sets or clears one flag bit of material layer `index`; nothing for an index out of range.
void SetMaterialFlagAt(Array<TerrainMaterialLayer, 22>& layers, u32 index, u8 bit, bool on) {
    if (index >= layers.GetCount()) return;
    u8& flags = layers[index].iFlags;
    // Only the given bit changes. The casts bring the result back to 8 bits, as the operators
    // compute in int.
    flags = on ? static_cast<u8>(flags | bit) : static_cast<u8>(flags & ~bit);
}

}  // namespace

// Exchanges two elements in place. Both indices must be in range and must differ, since memcpy
// does not allow overlapping ranges; the swap methods test this before they call.
template <class Element, u8 C>
void Terrain::SwapElements(Array<Element, C>& elements, u32 a, u32 b) {
    // The layers hold references and tables: exchanged as bytes, no copy is made and no reference moves.
    alignas(Element) unsigned char held[sizeof(Element)];
    void* first = static_cast<void*>(&elements[a]);
    void* second = static_cast<void*>(&elements[b]);
    // No constructor, assignment or destructor runs, so reference counts stay as they are. This
    // works only while no element type keeps a pointer into itself.
    std::memcpy(held, first, sizeof(Element));
    std::memcpy(first, second, sizeof(Element));
    std::memcpy(second, held, sizeof(Element));
}

// The template's body is in this source file, so the instance for road layers, which
// SwapRoadLayers uses from another one, has to be emitted here. The material and vegetation
// instances come from the calls below.
template void Terrain::SwapElements(Array<TerrainRoadLayer, 22>&, u32, u32);

// ---------------------------------------------------------------------------
// Material layers

bool Terrain::AddMaterialLayer(u32& index) {
    // `index` is written only on success, so after a failure the caller's value is unchanged. No
    // chunk table names the new layer yet; AddChunkMaterialLayerInfluence or the section loading
    // enters it.
    const u32 added = aMaterialLayers.AddEmpty(1, true);
    if (added == Array<TerrainMaterialLayer, 22>::kInvalidIndex) return false;
    index = added;
    return true;
}

// Visits the table of every chunk, because one that lacks this layer may still hold later keys
// that must move down. Removing layer 1 of 4 turns keys 2 and 3 into 1 and 2, the places their
// records take in the array.
void Terrain::RemoveMaterialLayerAt(u32 index) {
    if (index >= aMaterialLayers.GetCount()) return;
    for (u32 c = 0; c < aChunks.GetCount(); ++c) RemoveKeyAndRenumber(aChunks[c].oMaterialTable, index);
    aMaterialLayers.RemoveAt(index, 1);
}

// Runs from the last layer down, so that no removal has later records to move or later keys to
// lower. The test comes before the decrement, which keeps the unsigned counter from wrapping when
// there are no layers.
void Terrain::RemoveAllMaterialLayers() {
    for (u32 i = aMaterialLayers.GetCount(); i-- > 0;) RemoveMaterialLayerAt(i);
}

void Terrain::SwapMaterialLayers(u32 a, u32 b) {
    const u32 count = aMaterialLayers.GetCount();
    if (a == b || a >= count || b >= count) return;
    // Every chunk's table follows the records, so that it keeps matching the chunk lists.
    for (u32 c = 0; c < aChunks.GetCount(); ++c) {
        IntegerHashTable<TerrainChunk::MaterialInfos, 22>& table = aChunks[c].oMaterialTable;
        // A chunk under both layers or under neither has the same set of keys after the exchange
        // and is left alone. One under a single layer changes its key: when 2 and 5 are swapped,
        // keys 0, 2 become 0, 5.
        const bool hasA = table.Get(a) != nullptr, hasB = table.Get(b) != nullptr;
        if (hasA && !hasB) MoveMaterialEntry(table, a, b);
        else if (hasB && !hasA) MoveMaterialEntry(table, b, a);
    }
    SwapElements(aMaterialLayers, a, b);
}

// Enters the coverage on both sides, first the layer's key in the chunk's table, then the chunk in
// the layer's list and masks. True means that both sides hold it.
bool Terrain::AddChunkMaterialLayerInfluence(u32 chunk, u32 layer) {
    if (chunk >= aChunks.GetCount() || layer >= aMaterialLayers.GetCount()) return false;
    IntegerHashTable<TerrainChunk::MaterialInfos, 22>& table = aChunks[chunk].oMaterialTable;
    if (!table.Add(layer, 0)) return false;
    TerrainMaterialLayer& material = aMaterialLayers[layer];
    // A chunk that already has its mask is not added to the layer a second time. When the addition
    // fails, the key is taken out again, so that the chunk does not name a layer that does not
    // list it.
    if (material.oMasks.Get(chunk) || TerrainMaskMap::AddChunk(material.aChunks, material.oMasks, chunk)) return true;
    table.Remove(layer);
    return false;
}

// Only a bad layer index ends the call. A chunk index out of range skips just the table, and the
// layer is still asked to drop that chunk from its list and masks.
void Terrain::RemoveChunkMaterialLayerInfluence(u32 chunk, u32 layer) {
    if (layer >= aMaterialLayers.GetCount()) return;
    if (chunk < aChunks.GetCount()) aChunks[chunk].oMaterialTable.Remove(layer);
    TerrainMaskMap::RemoveChunk(aMaterialLayers[layer].aChunks, aMaterialLayers[layer].oMasks, chunk);
}

void Terrain::SetMaterialLayerNameAt(u32 index, const String& name) {
    SetField(aMaterialLayers, index, &TerrainMaterialLayer::oName, name);
}

// The operator is kept in one byte, so the values of the enumeration have to fit in 0 to 255.
void Terrain::SetMaterialLayerOperatorAt(u32 index, Operator op) {
    SetField(aMaterialLayers, index, &TerrainMaterialLayer::iOperator, static_cast<u8>(op));
}

void Terrain::SetMaterialLayerColorAt(u32 index, GFXColor color) {
    SetField(aMaterialLayers, index, &TerrainMaterialLayer::iColor, color);
}

void Terrain::SetMaterialLayerAlbedoMapNameAt(u32 index, const String& name) {
    SetField(aMaterialLayers, index, &TerrainMaterialLayer::oAlbedoMapName, name);
}

void Terrain::SetMaterialLayerNormalMapNameAt(u32 index, const String& name) {
    SetField(aMaterialLayers, index, &TerrainMaterialLayer::oNormalMapName, name);
}

void Terrain::SetMaterialLayerUVScaleAt(u32 index, const Vector2& scale) {
    SetField(aMaterialLayers, index, &TerrainMaterialLayer::vUVScale, scale);
}

void Terrain::SetMaterialLayerUVOffsetAt(u32 index, const Vector2& offset) {
    SetField(aMaterialLayers, index, &TerrainMaterialLayer::vUVOffset, offset);
}

void Terrain::SetMaterialLayerRelaxingIterationsAt(u32 index, u16 iterations) {
    SetField(aMaterialLayers, index, &TerrainMaterialLayer::iRelaxingIterations, iterations);
}

void Terrain::SetMaterialLayerSlopeRangeAt(u32 index, float a, float b, float c, float d) {
    SetRangeAt(aMaterialLayers, index, &TerrainMaterialLayer::afSlopeRange, a, b, c, d);
}

void Terrain::SetMaterialLayerHeightRangeAt(u32 index, float a, float b, float c, float d) {
    SetRangeAt(aMaterialLayers, index, &TerrainMaterialLayer::afHeightRange, a, b, c, d);
}

void Terrain::SetMaterialLayerSoftnessAt(u32 index, float softness) {
    SetField(aMaterialLayers, index, &TerrainMaterialLayer::fSoftness, softness);
}

void Terrain::SetMaterialLayerUseTerrainUVSpaceAt(u32 index, bool on) {
    SetMaterialFlagAt(aMaterialLayers, index, TerrainMaterialLayer::kFlagUseTerrainUVSpace, on);
}

void Terrain::SetMaterialLayerDisappearUnderRoadsAt(u32 index, bool on) {
    SetMaterialFlagAt(aMaterialLayers, index, TerrainMaterialLayer::kFlagDisappearUnderRoads, on);
}

// ---------------------------------------------------------------------------
// Vegetation layers

bool Terrain::AddVegetationLayer(u32& index) {
    const u32 added = aVegetationLayers.AddEmpty(1, true);
    if (added == Array<TerrainVegetationLayer, 22>::kInvalidIndex) return false;
    index = added;
    return true;
}

// A removed entry takes its anchors with it, while the entries of later layers keep theirs under a
// key one lower.
void Terrain::RemoveVegetationLayerAt(u32 index) {
    if (index >= aVegetationLayers.GetCount()) return;
    // Every chunk, not only those of the chunk lists: an entry a chunk record holds for a layer that does not list
    // the chunk must not pass to the next layer.
    for (u32 c = 0; c < aChunks.GetCount(); ++c) RemoveKeyAndRenumber(aChunks[c].oVegetationTable, index);
    aVegetationLayers.RemoveAt(index, 1);
}

void Terrain::RemoveAllVegetationLayers() {
    for (u32 i = aVegetationLayers.GetCount(); i-- > 0;) RemoveVegetationLayerAt(i);
}

void Terrain::SwapVegetationLayers(u32 a, u32 b) {
    const u32 count = aVegetationLayers.GetCount();
    // Equal indices are let through: the loop and the exchange then do nothing, but the layer's
    // instances are still cleared at the end.
    if (a >= count || b >= count) return;
    for (u32 c = 0; c < aChunks.GetCount() && a != b; ++c) {
        IntegerHashTable<TerrainChunk::VegetationInfos, 22>& table = aChunks[c].oVegetationTable;
        TerrainChunk::VegetationInfos* entryA = table.Get(a);
        TerrainChunk::VegetationInfos* entryB = table.Get(b);
        // Entries present on both sides keep their own sort positions; a moved entry starts a new one.
        if (entryA && entryB) entryA->aAnchors.Swap(entryB->aAnchors);
        else if (entryA || entryB) {
            const u32 from = entryA ? a : b;
            // The missing key gets an empty entry, which trades its empty list for the anchors;
            // the old entry is then removed with nothing in it. The anchors are handed over by a
            // swap instead of being added one by one.
            if (!table.AddEmpty(from == a ? b : a)) continue;
            // Both entries are looked up again, because the insertion may have moved the table's
            // contents and left entryA and entryB pointing at old places.
            table.Get(from == a ? b : a)->aAnchors.Swap(table.Get(from)->aAnchors);
            table.Remove(from);
        }
    }
    if (a != b) SwapElements(aVegetationLayers, a, b);
    aVegetationLayers[a].aInstances.RemoveAll(true);
    aVegetationLayers[b].aInstances.RemoveAll(true);
}

// Works like the material version, but the chunk's entry starts as an empty anchor list that
// AddChunkVegetationAnchor can then fill.
bool Terrain::AddChunkVegetationLayerInfluence(u32 chunk, u32 layer) {
    if (chunk >= aChunks.GetCount() || layer >= aVegetationLayers.GetCount()) return false;
    IntegerHashTable<TerrainChunk::VegetationInfos, 22>& table = aChunks[chunk].oVegetationTable;
    if (!table.AddEmpty(layer)) return false;
    TerrainVegetationLayer& vegetation = aVegetationLayers[layer];
    if (vegetation.oMasks.Get(chunk) || TerrainMaskMap::AddChunk(vegetation.aChunks, vegetation.oMasks, chunk))
        return true;
    table.Remove(layer);
    return false;
}

// As with materials, a chunk index out of range still reaches the layer's own list. Removing the
// table entry also discards the chunk's anchors for this layer.
void Terrain::RemoveChunkVegetationLayerInfluence(u32 chunk, u32 layer) {
    if (layer >= aVegetationLayers.GetCount()) return;
    if (chunk < aChunks.GetCount()) aChunks[chunk].oVegetationTable.Remove(layer);
    TerrainMaskMap::RemoveChunk(aVegetationLayers[layer].aChunks, aVegetationLayers[layer].oMasks, chunk);
}

bool Terrain::AddChunkVegetationAnchor(u32 chunk, u32 layer, const Vector3& position, const Vector3& xAxis,
                                       const Vector3& yAxis, const Vector3& zAxis, float scale, GFXColor color) {
    if (chunk >= aChunks.GetCount()) return false;
    // The lookup stands in for a check of the layer index: without an entry, made by an influence
    // call or by loading, the anchor is refused.
    TerrainChunk::VegetationInfos* entry = aChunks[chunk].oVegetationTable.Get(layer);
    if (!entry) return false;
    // The empty braces zero the fields that are not assigned below.
    TerrainChunk::EntityAnchor anchor = {};
    anchor.vPosition = position;
    for (int k = 0; k < 3; ++k) {
        anchor.aXAxis[k] = AxisByte(xAxis[k]);
        anchor.aYAxis[k] = AxisByte(yAxis[k]);
        anchor.aZAxis[k] = AxisByte(zAxis[k]);
    }
    // The low byte of the colour gives way to the scale, so the caller's own alpha is lost:
    // 0x336699FF with a scale of 0.5 becomes 0x3366997F.
    anchor.iColor = (color & ~0xFFu) | ScaleByte(scale);
    return entry->aAnchors.Add(anchor) != Array<TerrainChunk::EntityAnchor, 22>::kInvalidIndex;
}

void Terrain::ClearChunkVegetationAnchorList(u32 chunk, u32 layer) {
    if (chunk >= aChunks.GetCount()) return;
    TerrainChunk::VegetationInfos* entry = aChunks[chunk].oVegetationTable.Get(layer);
    // Only the anchors go. The entry stays, so the chunk remains covered by the layer and can take
    // new anchors.
    if (entry) entry->aAnchors.RemoveAll(false);
}

void Terrain::SetVegetationLayerTypeAt(u32 index, u8 type) {
    SetField(aVegetationLayers, index, &TerrainVegetationLayer::iType, type);
}

// The model goes through the layer's own method instead of a plain field write; an index out of
// range is ignored.
void Terrain::SetVegetationLayerMeshModelAt(u32 index, ObjectModel* model) {
    if (index < aVegetationLayers.GetCount()) aVegetationLayers[index].SetMeshModel(model);
}

void Terrain::SetVegetationLayerGrassTextureAt(u32 index, GFXTexture* texture) {
    if (index < aVegetationLayers.GetCount()) aVegetationLayers[index].SetGrassTexture(texture);
}

void Terrain::SetVegetationLayerGrassTextureFilteringModeAt(u32 index, u8 mode) {
    SetField(aVegetationLayers, index, &TerrainVegetationLayer::iGrassTextureFilteringMode, mode);
}

void Terrain::SetVegetationLayerGrassAlphaRefAt(u32 index, float value) {
    SetField(aVegetationLayers, index, &TerrainVegetationLayer::fGrassAlphaRef, value);
}

// The four values land in elements 0 to 3 in argument order, and an index out of range changes
// nothing.
void Terrain::SetVegetationLayerGrassSlopeRangeAt(u32 index, float a, float b, float c, float d) {
    SetRangeAt(aVegetationLayers, index, &TerrainVegetationLayer::afGrassSlopeRange, a, b, c, d);
}

void Terrain::SetVegetationLayerGrassHeightRangeAt(u32 index, float a, float b, float c, float d) {
    SetRangeAt(aVegetationLayers, index, &TerrainVegetationLayer::afGrassHeightRange, a, b, c, d);
}

void Terrain::SetVegetationLayerGrassWindAmplitudeAt(u32 index, float value) {
    SetField(aVegetationLayers, index, &TerrainVegetationLayer::fGrassWindAmplitude, value);
}

void Terrain::SetVegetationLayerGrassWindSpeedAt(u32 index, float value) {
    SetField(aVegetationLayers, index, &TerrainVegetationLayer::fGrassWindSpeed, value);
}

void Terrain::SetVegetationLayerGrassAlbedoMapMixAt(u32 index, float value) {
    SetField(aVegetationLayers, index, &TerrainVegetationLayer::fGrassAlbedoMapMix, value);
}

void Terrain::SetVegetationLayerGrassLightMapMixAt(u32 index, float value) {
    SetField(aVegetationLayers, index, &TerrainVegetationLayer::fGrassLightMapMix, value);
}

void Terrain::SetVegetationLayerScaleRandomFactorAt(u32 index, float value) {
    SetField(aVegetationLayers, index, &TerrainVegetationLayer::fScaleRandomFactor, value);
}

void Terrain::SetVegetationLayerGrassViewDistanceAt(u32 index, float value) {
    SetField(aVegetationLayers, index, &TerrainVegetationLayer::fGrassViewDistance, value);
}

void Terrain::SetVegetationLayerGrassDensityAt(u32 index, float value) {
    SetField(aVegetationLayers, index, &TerrainVegetationLayer::fGrassDensity, value);
}

void Terrain::SetVegetationLayerGrassColorAt(u32 index, GFXColor color) {
    SetField(aVegetationLayers, index, &TerrainVegetationLayer::iGrassColor, color);
}

void Terrain::SetVegetationLayerGrassSizeAt(u32 index, const Vector2& size) {
    SetField(aVegetationLayers, index, &TerrainVegetationLayer::vGrassSize, size);
}

}  // namespace EngineCore
}  // namespace Veltane
