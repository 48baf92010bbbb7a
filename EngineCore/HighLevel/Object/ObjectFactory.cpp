#include "EngineCore/HighLevel/Object/ObjectFactory.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <new>

namespace Veltane {
namespace EngineCore {

namespace {

const char* const kSourceFile = "EngineCore/HighLevel/Object/ObjectFactory";
const char* const kDumpRule = "========================";

}  // namespace

ObjectFactory::ObjectFactory() {
    if (!oPool.Init(0)) return;
    for (u32 i = 0; i < kPoolCapacity; ++i) ::new (oPool.GetPayloadAt(i)) Object;
}

ObjectFactory::~ObjectFactory() {
    if (!oPool.IsInitialized()) return;
    for (u32 i = 0; i < kPoolCapacity; ++i) static_cast<Object*>(oPool.GetPayloadAt(i))->~Object();
    oPool.Shutdown();
}

Object* ObjectFactory::CreateObject(u32 type, u32 id) {
    // A pooled object is already built: it was rebuilt when it came back.
    Object* object = static_cast<Object*>(oPool.Take());
    if (!object) {
        void* memory = Memory::OptimizedMalloc(static_cast<u32>(sizeof(Object)), 0, kSourceFile, __LINE__);
        if (!memory) return nullptr;
        object = ::new (memory) Object;
    }
    object->CreateAttributes(type);
    if (id) object->SetID(id);
    return object;
}

Object* ObjectFactory::CreateObject(ObjectModel* model, u32 id) {
    Object* object = CreateObject(0u, id);
    const Object* source = model ? model->GetDefaultObject() : nullptr;
    if (object && source) object->Copy(*source, true);
    return object;
}

Object* ObjectFactory::CreateObject(const Object* source, u32 id) {
    if (!source) return nullptr;
    Object* object = CreateObject(source->iType, id);
    if (object) object->Copy(*source, true);
    return object;
}

u32 ObjectFactory::RecursivelyAssignID(Object* object, u32 firstID) {
    object->SetID(firstID);
    u32 nextID = firstID + 1;
    const ObjectGroupAttributes* group = object->GetGroupAttributes();
    if (!group) return nextID;
    for (u32 i = 0; i < group->GetSubObjectCount(); ++i) nextID = RecursivelyAssignID(group->GetSubObjectAt(i), nextID);
    return nextID;
}

bool ObjectFactory::RemoveObject(Object* object) {
    if (!oPool.Owns(object)) {
        FreeObject(object);
        return true;
    }
    oPool.Give(object);
    object->~Object();
    ::new (object) Object;
    return true;
}

void ObjectFactory::FreeObject(Object* object) {
    if (!object) return;
    object->~Object();
    Memory::OptimizedFree(object, static_cast<u32>(sizeof(Object)));
}

void ObjectFactory::DumpContent() const {
    Log::Message(kLogCategoryNone, kDumpRule);
    Log::Message(kLogCategoryNone, "Dumping Object Factory :");
    Log::Message(kLogCategoryNone, kDumpRule);
    Log::MessageF(kLogCategoryNone, "%d Objects :", static_cast<int>(oPool.GetUsedCount()));
    for (void* node = oPool.GetFirstUsed(); node; node = oPool.GetNextUsed(node)) {
        const Object* object = static_cast<const Object*>(node);
        Log::MessageF(kLogCategoryNone, "    -> '%s' (%d)", object->GetEditionName(),
                      static_cast<int>(object->GetRefCount()));
    }
    Log::Message(kLogCategoryNone, kDumpRule);
}

}  // namespace EngineCore
}  // namespace Veltane
