#pragma once

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include "tests/EngineCore/HighLevel/AI/AIStackTestSupport.h"
#include "tests/EngineCore/LowLevel/Core/FileTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

namespace ObjectRecordTest {

using namespace Veltane::EngineCore;
using ByteVector = std::vector<u8>;

// The log lines a test reports, as the AI stack tests collect them.
using AIStackTest::LogLines;

// Little-endian bytes of a record built by hand, field by field.
struct Bytes {
    ByteVector v;
    Bytes& U8(u8 value) {
        v.push_back(value);
        return *this;
    }
    Bytes& U16(u16 value) { return U8(u8(value)).U8(u8(value >> 8)); }
    Bytes& U32(u32 value) { return U16(u16(value)).U16(u16(value >> 16)); }
    Bytes& F32(float value) {
        u32 bits;
        std::memcpy(&bits, &value, sizeof(bits));
        return U32(bits);
    }
    Bytes& Vec(float x, float y, float z) { return F32(x).F32(y).F32(z); }
    Bytes& Str(const std::string& text) {
        U32(u32(text.size()));
        v.insert(v.end(), text.begin(), text.end());
        return *this;
    }
    Bytes& Raw(const ByteVector& bytes) {
        v.insert(v.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // A section: its content size, then the content.
    Bytes& Section(const ByteVector& content) { return U32(u32(content.size())).Raw(content); }
};

// The fields of a record that the tests vary; the defaults are those of a new object.
struct RecordFields {
    u32 iType = 0;
    u8 iVersion = Object::kRecordVersion;
    u32 iID = 7;
    u32 iStatus = Object::kStatusVisible;
    float fActivation = 100.0f;
    float fNear = 100.0f;
    float fFar = 125.0f;
    float fFade = 0.5f;
    u32 iTransformFlags = Transform::kDefaultFlags;
    float fTranslationX = 1.0f;
    float fScale = 1.0f;
    float fShearX = 0.0f;
    std::string sModel;
    ByteVector aTail;  // controllers' and blocks' parts, as they stand
};

// A record written field by field as each version lays it out, independently of the engine's writer.
inline ByteVector RecordBytes(const RecordFields& f) {
    Bytes b;
    b.U32(f.iType).U8(f.iVersion).U8(0).U16(0).U32(f.iID).U32(f.iStatus);
    if (f.iVersion <= 16) b.Str("legacy name");
    if (f.iVersion >= 21) b.F32(f.fActivation);
    if (f.iVersion >= 22) b.F32(f.fNear);
    if (f.iVersion >= 26) b.F32(f.fFar).F32(f.fFade);
    if (f.iVersion >= 10) b.U32(f.iTransformFlags);
    b.Vec(f.fTranslationX, 0, 0).F32(0).F32(0).F32(0).F32(1).Vec(f.fScale, f.fScale, f.fScale);
    if (f.iVersion >= 35) b.Vec(f.fShearX, 0, 0);
    b.Str(f.sModel).Section({});
    return b.Raw(f.aTail).v;
}

// A light's part: type, colour, flags and, when given, the two extra values.
inline ByteVector LightPart(u32 type, u32 colour, u32 flags, bool withExtras) {
    Bytes content;
    content.U32(type).U32(colour).U32(flags);
    if (withExtras) content.F32(2.0f).F32(4.0f);
    return Bytes().Section(content.v).v;
}

// A group's part holding the given sub-object records.
inline ByteVector GroupPart(const std::vector<ByteVector>& records) {
    Bytes content;
    content.U32(u32(records.size()));
    for (const ByteVector& record : records) content.Section(record);
    return Bytes().Section(content.v).v;
}

// Returns the record Object::Save writes for `object`.
inline ByteVector Saved(Object* object) {
    FileTest::MemoryFile file(true);
    object->Save(file);
    return file.Bytes();
}

// Loads `bytes` as a whole record into a new object (null when Load reports false, the object then released).
inline Object* Loaded(const ByteVector& bytes, bool* loadResult = nullptr) {
    FileTest::MemoryFile file(true);
    file.Load(bytes);
    Object* object = ObjectTest::NewObject(0);
    const bool loaded = object->Load(file);
    if (loadResult) *loadResult = loaded;
    return object;
}

// A light object of that type and colour.
inline Object* NewLight(u32 type, u32 colour) {
    Object* object = ObjectTest::NewObject(Object::kTypeLight);
    auto* light = static_cast<ObjectLightAttributes*>(object->GetAttributes(Object::kTypeLight));
    light->iLightType = type;
    light->iColor = colour;
    return object;
}

// A shape whose mesh instance holds a colour buffer without vertices: the instance cannot write its part.
inline Object* ShapeThatCannotBeWritten(u32 id) {
    Object* shape = ObjectTest::NewObject(Object::kTypeShape, id);
    auto* block = static_cast<ObjectShapeAttributes*>(shape->GetAttributes(Object::kTypeShape));
    block->CreateMeshInstance(nullptr);
    GFXVertexBuffer* colours = nullptr;
    GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatC, GFXVertexBuffer::kUsageStatic, 0, colours);
    block->GetMeshInstance()->SetColorVB(0, colours);
    colours->Release();
    return shape;
}

// Returns the object's light block.
inline ObjectLightAttributes* LightOf(const Object* object) {
    return static_cast<ObjectLightAttributes*>(object->GetAttributes(Object::kTypeLight));
}

// A resource factory that hands out the AI models the test registers, and an object model factory, installed in
// the kernel while it lives.
struct Factories {
    Factories() {
        ObjectTest::SharedFactory();
        Kernel* kernel = Kernel::GetInstance();
        pPreviousResources = kernel->pResourceFactory;
        pPreviousModels = kernel->pObjectModelFactory;
        kernel->pResourceFactory = &oResources;
        kernel->pObjectModelFactory = &oModels;
    }
    ~Factories() {
        for (AIModel* model : aAIModels) model->Release();
        Kernel* kernel = Kernel::GetInstance();
        kernel->pResourceFactory = pPreviousResources;
        kernel->pObjectModelFactory = pPreviousModels;
    }
    // An AI model of that name, registered under it; the factories keep it until they go.
    AIModel* AIModelNamed(const char* name) {
        AIModel* model = nullptr;
        AIModel::Create(model);
        model->SetName(String(name));
        oResources.AddPersistantResource(model);
        aAIModels.push_back(model);
        return model;
    }

    ResourceFactory oResources;
    ObjectModelFactory oModels;
    std::vector<AIModel*> aAIModels;
    ResourceFactory* pPreviousResources;
    ObjectModelFactory* pPreviousModels;
};

}  // namespace ObjectRecordTest
