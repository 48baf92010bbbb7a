#include "EngineCore/HighLevel/Scene/Scene.h"

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstdlib>
#include <string>

namespace Veltane {
namespace EngineCore {

namespace {

const char* const kNewObjectName = "New Object";
// A numbered name is the base, then " (", the number and ")".
const char* const kNumberOpening = " (";
const u32 kNumberOpeningLength = 2;
const char kNumberClosing = ')';

// Returns the number a name's tail carries after its base, as the unsigned value the numbering compares, or 0
// when the tail is not " (text)". The text is read as a decimal in 64 bits and its low 32 bits kept, so that
// "-1" stands for the largest number and a text past 32 bits wraps instead of overflowing.
u32 TailNumber(const String& name, u32 baseLength) {
    const u32 length = name.GetLength();
    if (length < baseLength + kNumberOpeningLength + 1) return 0;
    const char* tail = name.CStr() + baseLength;
    const u32 tailLength = length - baseLength;
    if (tail[0] != kNumberOpening[0] || tail[1] != kNumberOpening[1] || tail[tailLength - 1] != kNumberClosing)
        return 0;
    const std::string text(tail + kNumberOpeningLength, tailLength - kNumberOpeningLength - 1);
    return static_cast<u32>(static_cast<unsigned long long>(std::strtoll(text.c_str(), nullptr, 10)));
}

// Returns the object's name, or null when it has no edition data.
String* EditionName(Object* object) { return object->pEditionData ? &object->pEditionData->oName : nullptr; }

}  // namespace

String Scene::GenerateValidObjectName(const String& base) {
    if (base.IsEmpty()) return String(kNewObjectName);

    // "Box (2)" is numbered anew from "Box"; a base that is only " (..." leaves nothing to number.
    String candidate = base;
    const u32 length = candidate.GetLength();
    if (length >= 3) {
        for (u32 p = length - 1; p-- > 0;) {
            if (candidate[p] != kNumberOpening[0] || candidate[p + 1] != kNumberOpening[1]) continue;
            candidate = candidate.Left(p);
            break;
        }
    }

    aWorkObjects.RemoveAll(false);
    if (!SearchObjectsWitchNameBeginsWith(Object::kTypeAll, candidate, aWorkObjects, true)) return candidate;

    u32 largest = 0;
    for (u32 i = 0; i < aWorkObjects.GetCount(); ++i) {
        const u32 number = TailNumber(aWorkObjects[i]->pEditionData->oName, candidate.GetLength());
        if (number > largest) largest = number;
    }
    aWorkObjects.RemoveAll(false);
    String name;
    name.Format("%s (%d)", candidate.CStr(), static_cast<int>(largest + 1));
    return name;
}

void Scene::RebuildObjectsNames() {
    for (u32 i = 0; i < oObjects.GetCount(); ++i) {
        Object* object = oObjects.GetValueAt(i);
        String* name = EditionName(object);
        if (name && object->pModel) *name = object->pModel->GetName();
    }
    // The table is kept in ID order; each object finds at least its own name, so each takes a number.
    for (u32 i = 0; i < oObjects.GetCount(); ++i) {
        Object* object = oObjects.GetValueAt(i);
        if (String* name = EditionName(object)) *name = GenerateValidObjectName(*name);
    }
}

ObjectModel* Scene::CreateObjectModel() {
    // The candidates are gathered first: making them sub-objects takes them out of the table being walked.
    Array<Object*> roots;
    for (u32 i = 0; i < oObjects.GetCount(); ++i) {
        Object* object = oObjects.GetValueAt(i);
        const bool temporary = (object->iStatusFlags & Object::kStatusTemporary) || (object->GetID() & kRuntimeObjectIDBit);
        if (temporary || (object->iStatusFlags & Object::kStatusNotInModels) || object->pParent) continue;
        roots.Add(object);
    }

    if (roots.GetCount() == 0) {
        Log::Warning(kLogCategoryDebug, "Cannot create an empty object model");
        return nullptr;
    }
    if (roots.GetCount() == 1) {
        Object* object = roots[0];
        if (object->pModel) {
            Log::Warning(kLogCategoryDebug, "Cannot create an object model for an object that already have one");
            return nullptr;
        }
        if (!object->CreateModel() || !object->pModel) {
            Log::Warning(kLogCategoryDebug, "Cannot create object model : unknown reason");
            return nullptr;
        }
        // The object's link keeps the model's first reference; this one is the caller's.
        object->pModel->AddRef();
        return object->pModel;
    }

    ObjectModelFactory* factory = Kernel::GetInstance()->pObjectModelFactory;
    ObjectModel* model = factory ? factory->CreateObjectModel(Object::kTypeGroup) : nullptr;
    ObjectGroupAttributes* group =
        model && model->GetDefaultObject() ? model->GetDefaultObject()->GetGroupAttributes() : nullptr;
    if (!group) {
        if (model) model->Release();
        Log::Warning(kLogCategoryDebug, "Cannot create object model : unknown reason");
        return nullptr;
    }
    for (u32 i = 0; i < roots.GetCount(); ++i) group->AddSubObject(roots[i], true);
    return model;
}

}  // namespace EngineCore
}  // namespace Veltane
