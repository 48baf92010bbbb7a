/*
 * Keeps the shared settings of a ribbon trail, together with one counted reference to its texture,
 * and moves them to and from a file. Load checks the header and hands the body to LoadContent,
 * which passes a stored texture name to ResolveTexture; Save runs the same way through
 * SaveContent. Changes made through the setters raise the modified flag, and only a complete Load
 * clears it here.
 */
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Veltane {
namespace EngineCore {

GFXPolygonTrail::GFXPolygonTrail()
    : Resource(kTypePolygonTrail),
      iTrailFlags(0),
      pTexture(nullptr),
      iStartColor(0x80808080u),
      iMiddleColor(0x80808040u),
      iEndColor(0x80808000u),
      fEndSpacing(0.0f),
      fGenerationStep(0.1f),
      iSegmentMaxCount(32),
      iMiddleTime(127),
      fLifeTime(1.0f) {
    // The default middle time of 127 is what SetSegmentMiddleTime(0.5) stores: 0.5 x 255 = 127.5,
    // truncated.
    SetFlags(kFlagCanBeSaved);
}

GFXPolygonTrail::~GFXPolygonTrail() {
    if (pTexture) pTexture->Release();
}

bool GFXPolygonTrail::Create(GFXPolygonTrail*& resource) {
    resource = new GFXPolygonTrail;
    if (!resource) Log::Error(kLogCategoryNone, "Not enougth memory to allocate polygon trail");
    return resource != nullptr;
}

void GFXPolygonTrail::SetSegmentMiddleTime(float time) {
    // Callers pass 0 to 1; anything else is held at the nearer end rather than wrapped by the conversion.
    const float scaled = time * 255.0f;
    // The negated test also sends NaN to 0, as a NaN must not reach the conversion to u8.
    iMiddleTime = !(scaled > 0.0f) ? 0 : scaled >= 255.0f ? 255 : static_cast<u8>(scaled);
    SetFlags(kFlagModified);
}

void GFXPolygonTrail::SetTexture(GFXTexture* texture) {
    // Setting the same texture again must skip the release, which could drop the last reference to
    // the object about to be kept.
    if (texture != pTexture) {
        if (pTexture) pTexture->Release();
        pTexture = texture;
        if (pTexture) pTexture->AddRef();
    }
    SetFlags(kFlagModified);
}

bool GFXPolygonTrail::SearchReferencedResources(Type filter, Array<ResourceRef, 0>& references, bool onlyModified,
                                                bool) const {
    if (filter != kTypeTexture && filter != kTypeAll) return false;
    return ListReference(pTexture, filter, references, onlyModified);
}

// ---------------------------------------------------------------------------
// The trail file

bool GFXPolygonTrail::Load() {
    File file;
    u8 version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kFileVersion)) return false;
    const bool whole = LoadContent(file);
    // Closed before the result is examined, so a truncated body doesn't leave the file open.
    file.Close();
    if (!whole) return false;
    ClearFlags(kFlagModified);
    return true;
}

bool GFXPolygonTrail::Reload() {
    // The texture has to go first: LoadContent leaves the pointer alone when the stored name is
    // empty, so an old texture would otherwise survive the reload.
    if (pTexture) pTexture->Release();
    pTexture = nullptr;
    // Load clears this flag on success, so the trail stays marked modified only when the read
    // fails.
    SetFlags(kFlagModified);
    return Load();
}

bool GFXPolygonTrail::LoadContent(File& file) {
    // Read into locals: a file cut short changes nothing.
    u32 flags = 0;
    u16 maxCount = 0;
    float lifeTime = 0.0f, step = 0.0f, spacing = 0.0f;
    u8 middleTime = 0;
    GFXColor colors[3] = {0, 0, 0};
    String textureName;
    // The order and the field widths must match SaveContent exactly; changing either side alone
    // shifts all later fields.
    file >> flags >> maxCount >> lifeTime >> middleTime >> step >> colors[0] >> colors[1] >> colors[2] >> spacing >>
        textureName;
    if (file.HasReadError()) {
        Log::ErrorF(kLogCategoryLoadSave, "Truncated polygon trail file '%s'", oName.CStr());
        return false;
    }
    iTrailFlags = flags;
    iSegmentMaxCount = maxCount;
    fLifeTime = lifeTime;
    iMiddleTime = middleTime;
    fGenerationStep = step;
    iStartColor = colors[0];
    iMiddleColor = colors[1];
    iEndColor = colors[2];
    fEndSpacing = spacing;
    if (!textureName.IsEmpty()) ResolveTexture(textureName);
    return true;
}

void GFXPolygonTrail::ResolveTexture(const String& name) {
    // The lookup's result carries a reference of its own, given back below whether or not the
    // texture changed.
    Resource* found = GetPackResource(kTypeTexture, name);
    if (found != pTexture) {
        if (pTexture) pTexture->Release();
        pTexture = static_cast<GFXTexture*>(found);
        if (pTexture) pTexture->AddRef();
    }
    if (found) {
        found->Release();  // the trail holds its own reference
    } else {
        Log::Warning(kLogCategoryLoadSave, "Could not load texture");
    }
}

bool GFXPolygonTrail::Save() {
    File file;
    if (!OpenForSaveAndSaveHeader(file, kFileVersion)) return false;
    SaveContent(file);
    return CloseSavedFile(file, true, "polygon trail");
}

void GFXPolygonTrail::SaveContent(File& file) const {
    // A trail without a texture writes an empty name, which LoadContent takes as nothing to
    // resolve.
    file << iTrailFlags << iSegmentMaxCount << fLifeTime << iMiddleTime << fGenerationStep << iStartColor
         << iMiddleColor << iEndColor << fEndSpacing << (pTexture ? pTexture->GetNameForSave() : String());
}

}  // namespace EngineCore
}  // namespace Veltane
