#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The palette of new layers, by index modulo 4; every fourth layer then shifts green and blue.
const GFXColor kLayerPalette[4] = {0x575757FFu, 0x57CC57FFu, 0x5757CCFFu, 0x575700FFu};
const u32 kLayerGreenStep = 35;
const u32 kLayerBlueStep = 51;
// The lightness band a layer colour must stay in, and how far a colour outside it is pulled back.
const u32 kDarkestLightness = 15;
const u32 kLightestLightness = 220;
const u8 kLightnessNudge = 16;

GFXColor PaletteColor(u32 index) {
    const GFXColor base = kLayerPalette[index % 4];
    const u32 step = index / 4;
    const u8 green = static_cast<u8>(GetGFXColorGreen(base) + kLayerGreenStep * step);
    const u8 blue = static_cast<u8>(GetGFXColorBlue(base) + kLayerBlueStep * step);
    return MakeGFXColor(GetGFXColorRed(base), green, blue, GetGFXColorAlpha(base));
}

// Returns the index of the object's first entry in the list, or the count.
u32 FindObject(const Array<Object*, 0>& objects, const Object* object) {
    u32 i = 0;
    while (i < objects.GetCount() && objects[i] != object) ++i;
    return i;
}

}  // namespace

GFXColor SceneEditionManager::NormalizeLayerColor(GFXColor colour) {
    u8 red = GetGFXColorRed(colour);
    u8 green = GetGFXColorGreen(colour);
    u8 blue = GetGFXColorBlue(colour);
    const u32 high = red > green ? (red > blue ? red : blue) : (green > blue ? green : blue);
    const u32 low = red < green ? (red < blue ? red : blue) : (green < blue ? green : blue);
    const u32 lightness = ((high + low) * 240 + 256) >> 9;
    if (GetGFXColorAlpha(colour) == 255 && lightness >= kDarkestLightness && lightness <= kLightestLightness) {
        return colour;
    }
    // Below the band every channel is under 31, above it over 214: the nudge cannot wrap.
    if (lightness < kDarkestLightness) {
        red += kLightnessNudge;
        green += kLightnessNudge;
        blue += kLightnessNudge;
    } else if (lightness > kLightestLightness) {
        red -= kLightnessNudge;
        green -= kLightnessNudge;
        blue -= kLightnessNudge;
    }
    return MakeGFXColor(red, green, blue, 255);
}

bool SceneEditionManager::AddLayer(u16& index) {
    const u32 count = aLayers.GetCount();
    // Index 0xFFFF means "no layer": 65535 layers is as many as can be named or stored.
    if (count >= kNoLayer) {
        Log::Warning(kLogCategoryNone, "Cannot add an editor layer: the scene has as many as can be indexed");
        return false;
    }
    if (aLayers.AddEmpty(1, true) == Array<Layer, 0>::kInvalidIndex) return false;
    Layer& layer = aLayers[count];
    layer.iColor = PaletteColor(count);
    layer.iFlags = 0;
    index = static_cast<u16>(count);
    return true;
}

void SceneEditionManager::RenumberLayerObjects(u16 first, u16 last) {
    for (u32 l = first; l <= last && l < aLayers.GetCount(); ++l) {
        const Array<Object*, 0>& objects = aLayers[l].aObjects;
        for (u32 i = 0; i < objects.GetCount(); ++i) {
            if (objects[i] && objects[i]->pEditionData) objects[i]->pEditionData->SetLayer(static_cast<u16>(l));
        }
    }
}

void SceneEditionManager::RemoveLayer(u16 index) {
    if (index == iDefaultLayer || index >= aLayers.GetCount()) return;
    Array<Object*, 0>& removed = aLayers[index].aObjects;
    Array<Object*, 0>& fallback = aLayers[iDefaultLayer].aObjects;
    for (u32 i = 0; i < removed.GetCount(); ++i) {
        Object* object = removed[i];
        if (!object || !object->pEditionData) continue;
        // A list that cannot grow loses the object from every layer rather than keep it in the one that goes.
        const bool moved = fallback.Add(object) != Array<Object*, 0>::kInvalidIndex;
        object->pEditionData->SetLayer(moved ? iDefaultLayer : kNoLayer);
    }
    aLayers.RemoveAt(index, 1);
    if (index < iDefaultLayer) --iDefaultLayer;
    RenumberLayerObjects(index, kNoLayer);
}

void SceneEditionManager::RemoveAllLayers() {
    // The same result as removing each other layer in index order, in one pass: removing them one by one would
    // move the layer list once per layer, and a scene may have thousands.
    Array<Object*, 0>& kept = aLayers[iDefaultLayer].aObjects;
    for (u32 l = 0; l < aLayers.GetCount(); ++l) {
        if (l == iDefaultLayer) continue;
        const Array<Object*, 0>& objects = aLayers[l].aObjects;
        for (u32 i = 0; i < objects.GetCount(); ++i) {
            Object* object = objects[i];
            if (!object || !object->pEditionData) continue;
            const bool moved = kept.Add(object) != Array<Object*, 0>::kInvalidIndex;
            object->pEditionData->SetLayer(moved ? iDefaultLayer : kNoLayer);
        }
    }
    const u32 after = aLayers.GetCount() - iDefaultLayer - 1;
    aLayers.RemoveAt(iDefaultLayer + 1, after);
    aLayers.RemoveAt(0, iDefaultLayer);
    iDefaultLayer = 0;
    RenumberLayerObjects(0, kNoLayer);
}

void SceneEditionManager::SwapLayers(u16 a, u16 b) {
    const u32 count = aLayers.GetCount();
    if (a >= count || b >= count) return;
    if (a != b) {
        Layer& first = aLayers[a];
        Layer& second = aLayers[b];
        first.oName.Swap(second.oName);
        first.aObjects.Swap(second.aObjects);
        const GFXColor colour = first.iColor;
        first.iColor = second.iColor;
        second.iColor = colour;
        const u32 flags = first.iFlags;
        first.iFlags = second.iFlags;
        second.iFlags = flags;
    }
    RenumberLayerObjects(a, a);
    RenumberLayerObjects(b, b);
}

bool SceneEditionManager::SetLayerName(u16 index, const String& name) {
    if (index >= aLayers.GetCount()) return false;
    aLayers[index].oName = name;
    return true;
}

String SceneEditionManager::GetLayerName(u16 index) const {
    return index < aLayers.GetCount() ? aLayers[index].oName : String();
}

bool SceneEditionManager::SetLayerColor(u16 index, GFXColor colour) {
    if (index >= aLayers.GetCount()) return false;
    aLayers[index].iColor = NormalizeLayerColor(colour);
    return true;
}

bool SceneEditionManager::SetLayerFlag(u16 index, u32 bit, bool on) {
    if (index >= aLayers.GetCount()) return false;
    if (on)
        aLayers[index].iFlags |= bit;
    else
        aLayers[index].iFlags &= ~bit;
    return true;
}

bool SceneEditionManager::GetLayerFlag(u16 index, u32 bit) const {
    return index < aLayers.GetCount() && (aLayers[index].iFlags & bit) != 0;
}

Object* SceneEditionManager::GetLayerObjectAt(u16 index, u32 i) const {
    if (index >= aLayers.GetCount() || i >= aLayers[index].aObjects.GetCount()) return nullptr;
    return aLayers[index].aObjects[i];
}

bool SceneEditionManager::SetDefaultLayer(u16 index) {
    // A default past the last layer would make RemoveLayer, and so Clear, file objects on a layer that does not
    // exist.
    if (index >= aLayers.GetCount()) return false;
    iDefaultLayer = index;
    return true;
}

u16 SceneEditionManager::GetObjectLayer(const Object* object) const {
    return object && object->pEditionData ? object->pEditionData->iLayer : iDefaultLayer;
}

bool SceneEditionManager::SetObjectLayer(Object* object, u16 layer) {
    if (!object || !object->pEditionData) return false;
    ObjectEditionData& record = *object->pEditionData;
    const u32 count = aLayers.GetCount();
    if (record.iLayer == layer) {
        // A copied record names its source's layer without being in its list: the scene adding the copy to that
        // layer must still file it.
        if (layer >= count || FindObject(aLayers[layer].aObjects, object) < aLayers[layer].aObjects.GetCount()) {
            return true;
        }
    } else if (record.iLayer < count) {
        Array<Object*, 0>& objects = aLayers[record.iLayer].aObjects;
        objects.RemoveAt(FindObject(objects, object), 1);
    }
    // A record never names a layer it is not in: an index past the last layer means none.
    if (layer >= count || aLayers[layer].aObjects.Add(object) == Array<Object*, 0>::kInvalidIndex) {
        record.SetLayer(kNoLayer);
        return layer >= count;
    }
    record.SetLayer(layer);
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
