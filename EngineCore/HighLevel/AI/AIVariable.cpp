#include "EngineCore/HighLevel/AI/AIVariable.h"

#include <new>

#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The top element every new xml value starts with.
const char* const kXMLRootName = "xml";
// The smallest record of a table element: its section's size word.
constexpr u32 kMinElementRecordSize = 4;

}  // namespace

AIVariable::AIVariable() : iType(kTypeNil), iStatus(0) { oValue.pTable = nullptr; oValue.oObject = {0, 0}; }

AIVariable::AIVariable(const AIVariable& other) : AIVariable() { CopyIntoNil(other); }

AIVariable& AIVariable::operator=(const AIVariable& other) {
    if (&other == this) return *this;
    if (iType == kTypeTable || iType == kTypeHashtable) {
        // `other` may be one of our own elements: copy it before our content goes.
        AIVariable copy(other);
        TakeFrom(copy);
        return *this;
    }
    CopyFrom(other);
    return *this;
}

void AIVariable::SetType(Type type) {
    if (type == iType) return;
    FreeValue();
    iType = type;
    CreateValue();
}

void AIVariable::FreeValue() {
    // Scripts may hold handles to a table, hash table or document: they must find nothing once it is gone.
    const void* owned = iType == kTypeTable       ? static_cast<const void*>(oValue.pTable)
                        : iType == kTypeHashtable ? static_cast<const void*>(oValue.pHashTable)
                        : iType == kTypeXML       ? static_cast<const void*>(oValue.pXMLObject)
                                                  : nullptr;
    if (owned) AIStack::ForgetHandlesTo(owned);
    // Element and attribute handles point into the document's nodes, not at the value.
    if (iType == kTypeXML && oValue.pXMLObject) AIStack::ForgetXMLHandlesInto(oValue.pXMLObject->GetDocument());
    switch (iType) {
        case kTypeString:
            oString.Empty();
            break;
        case kTypeTable:
            if (oValue.pTable) oValue.pTable->RemoveAll(true);
            Memory::Free(oValue.pTable);
            break;
        case kTypeHashtable:
            if (oValue.pHashTable) oValue.pHashTable->RemoveAll(true);
            Memory::Free(oValue.pHashTable);
            break;
        case kTypeXML:
            delete oValue.pXMLObject;
            break;
        default:
            break;
    }
    oValue.pTable = nullptr;
    oValue.oObject = {0, 0};
}

void AIVariable::CreateValue() {
    oValue.pTable = nullptr;
    oValue.oObject = {0, 0};
    // When memory is short the value holds no container; every reader checks for null.
    switch (iType) {
        case kTypeTable: {
            Table* table = nullptr;
            if (Memory::Alloc(table, true, __FILE__, __LINE__, 0)) oValue.pTable = table;
            break;
        }
        case kTypeHashtable: {
            HashTable* table = nullptr;
            if (Memory::Alloc(table, true, __FILE__, __LINE__, 0)) oValue.pHashTable = table;
            break;
        }
        case kTypeXML: {
            XMLObject* xml = new (std::nothrow) XMLObject;
            if (xml) xml->GetDocument()->AppendChild(kXMLRootName, nullptr);
            oValue.pXMLObject = xml;
            break;
        }
        default:
            break;
    }
}

void AIVariable::SetXMLValue(const XMLObject* source) {
    if (XMLObject* target = GetXMLObjectValue()) {
        if (!source || source == target) return;
        AIStack::ForgetXMLHandlesInto(target->GetDocument());
        target->GetDocument()->Copy(source->GetDocument());
        return;
    }
    // Emptying a value of another kind could free a source that lies inside it: the copy is made aside first.
    AIVariable copy;
    copy.SetType(kTypeXML);
    if (source && copy.oValue.pXMLObject) copy.oValue.pXMLObject->GetDocument()->Copy(source->GetDocument());
    TakeFrom(copy);
}

void AIVariable::TakeFrom(AIVariable& other) {
    SetType(kTypeNil);
    iType = other.iType;
    oValue = other.oValue;
    if (iType == kTypeString) oString = other.oString;
    other.oString.Empty();
    other.iType = kTypeNil;
    other.oValue.pTable = nullptr;
    other.oValue.oObject = {0, 0};
}

void AIVariable::CopyFrom(const AIVariable& other) {
    SetType(kTypeNil);
    CopyIntoNil(other);
}

void AIVariable::CopyIntoNil(const AIVariable& other) {
    // The plain kinds take their word directly: a table copies every element through here, and creating and
    // freeing an empty value first would cost more than the copy itself.
    switch (other.iType) {
        case kTypeNil:
            break;
        case kTypeNumber:
        case kTypeBoolean:
            iType = other.iType;
            oValue = other.oValue;
            break;
        case kTypeString:
            iType = kTypeString;
            oString = other.oString;
            break;
        case kTypeTable:
            SetType(kTypeTable);
            if (other.oValue.pTable) CopyTableFrom(*other.oValue.pTable);
            break;
        case kTypeObject: {
            iType = kTypeObject;
            oValue.oObject = {0, 0};
            const Object* object = other.GetObjectValue();
            if (object) oValue.oObject = {object->pScene ? object->pScene->iID : 0, object->GetID()};
            break;
        }
        case kTypeHashtable:
            SetType(kTypeHashtable);
            if (oValue.pHashTable && other.oValue.pHashTable) oValue.pHashTable->Copy(*other.oValue.pHashTable);
            break;
        case kTypeXML:
            SetType(kTypeXML);
            if (oValue.pXMLObject && other.oValue.pXMLObject) {
                oValue.pXMLObject->GetDocument()->Copy(other.oValue.pXMLObject->GetDocument());
            }
            break;
        default:
            // Codes above the known kinds are kept and carry nothing.
            iType = other.iType;
            break;
    }
}

void AIVariable::CopyTableFrom(const Table& source) {
    Table* table = oValue.pTable;
    const u32 count = source.GetCount();
    if (!table || count == 0) return;
    // Room for every element at once, each then made a copy in place: one growth, no nil element made first.
    const u32 first = table->AddEmpty(count, false);
    if (first == Table::kInvalidIndex) return;
    AIVariable* elements = table->GetData() + first;
    for (u32 i = 0; i < count; ++i) {
        // Numbers, booleans and strings, the common elements, are copied here without a call.
        const AIVariable& from = source[i];
        AIVariable* to = ::new (static_cast<void*>(elements + i)) AIVariable();
        if (from.iType == kTypeNumber || from.iType == kTypeBoolean) {
            to->iType = from.iType;
            to->oValue = from.oValue;
        } else if (from.iType == kTypeString) {
            to->iType = kTypeString;
            to->oString = from.oString;
        } else {
            to->CopyIntoNil(from);
        }
    }
}

void AIVariable::SetNumberValue(float value) {
    SetType(kTypeNumber);
    oValue.fNumber = value;
}

void AIVariable::SetStringValue(const String& value) {
    SetType(kTypeString);
    // String assignment copies through a temporary when the text is our own, and keeps no buffer for "".
    oString = value;
}

void AIVariable::SetStringValue(const char* value) {
    SetType(kTypeString);
    // Assignment from a text keeps no buffer for "" and copies a text of our own through a temporary.
    oString = value;
}

void AIVariable::SetBooleanValue(bool value) {
    SetType(kTypeBoolean);
    oValue.iBoolean = value ? 1 : 0;
}

void AIVariable::SetTableValue(const Table* source) {
    // Built aside first: `source` may be this value's own array or lie inside it.
    AIVariable table;
    table.SetType(kTypeTable);
    if (source && table.oValue.pTable) table.CopyTableFrom(*source);
    if (iType == kTypeTable && oValue.pTable && table.oValue.pTable) {
        // A table keeps its array: scripts may hold handles to it, which must see the new elements. The old ones
        // go with `table`.
        oValue.pTable->Swap(*table.oValue.pTable);
        return;
    }
    TakeFrom(table);
}

void AIVariable::SetObjectValue(u32 sceneID, u32 objectID) {
    SetType(kTypeObject);
    oValue.oObject = {sceneID, objectID};
}

Object* AIVariable::GetObjectValue() const {
    if (iType != kTypeObject || oValue.oObject.iObjectID == 0) return nullptr;
    const Game* game = Kernel::GetInstance()->pCurrentGame;
    return game ? game->GetObject(oValue.oObject.iObjectID, oValue.oObject.iSceneID) : nullptr;
}

bool AIVariable::Save(File& file) const {
    file << iType;
    return SaveValue(file);
}

bool AIVariable::SaveValue(File& file) const {
    switch (iType) {
        case kTypeNumber:
            file << oValue.fNumber;
            break;
        case kTypeString:
            file << oString;
            break;
        case kTypeBoolean:
            file << static_cast<u8>(oValue.iBoolean ? 1 : 0);
            break;
        case kTypeTable: {
            const u32 count = oValue.pTable ? oValue.pTable->GetCount() : 0;
            file << count;
            for (u32 i = 0; i < count; ++i) {
                if (!file.BeginWriteSection()) continue;
                (*oValue.pTable)[i].Save(file);
                file.EndWriteSection();
            }
            break;
        }
        case kTypeXML: {
            String text;
            if (oValue.pXMLObject) oValue.pXMLObject->DumpToString(text);
            file << text;
            break;
        }
        default:
            break;
    }
    return true;
}

bool AIVariable::Load(File& file) { return LoadRecord(file, 0); }

bool AIVariable::LoadRecord(File& file, u32 depth) {
    u8 type = kTypeNil;
    file >> type;
    SetType(kTypeNil);
    if (depth > kMaxLoadDepth) {
        Log::ErrorF(kLogCategoryLoadSave, "AI variable nested deeper than %u levels: loaded as nil", kMaxLoadDepth);
        return false;
    }
    SetType(static_cast<Type>(type));
    return LoadValueAt(file, depth);
}

bool AIVariable::LoadValue(File& file) { return LoadValueAt(file, 0); }

bool AIVariable::LoadValueAt(File& file, u32 depth) {
    switch (iType) {
        case kTypeNumber:
            file >> oValue.fNumber;
            break;
        case kTypeString: {
            String text;
            file >> text;
            SetStringValue(text);
            break;
        }
        case kTypeBoolean: {
            u8 flag = 0;
            file >> flag;
            oValue.iBoolean = flag != 0 ? 1 : 0;
            break;
        }
        case kTypeTable: {
            u32 count = 0;
            file >> count;
            // Every element takes at least its section's size word: a larger count cannot be real.
            if (static_cast<u64>(count) * kMinElementRecordSize > file.GetReadableSize()) {
                Log::ErrorF(kLogCategoryLoadSave, "AI variable table of %u elements runs past its record", count);
                SetType(kTypeNil);
                return false;
            }
            Table* table = oValue.pTable;
            if (!table || (count && !table->Grow(count))) break;
            for (u32 i = 0; i < count; ++i) {
                if (!file.BeginReadSection()) {
                    // The damaged section ends with the data: nothing more can follow it.
                    file.EndReadSection();
                    break;
                }
                const u32 index = table->AddEmpty(1, true);
                bool whole = index != Table::kInvalidIndex && (*table)[index].LoadRecord(file, depth + 1);
                file.EndReadSection();
                if (!whole) {
                    SetType(kTypeNil);
                    return false;
                }
            }
            break;
        }
        case kTypeXML: {
            String text;
            file >> text;
            XMLObject* xml = oValue.pXMLObject;
            if (text.IsEmpty() || !xml) break;
            AIStack::ForgetXMLHandlesInto(xml->GetDocument());
            const bool parsed = xml->CreateFromString(text.CStr());
            if (!parsed) Log::Warning(kLogCategoryLoadSave, "AI variable holds a damaged xml document: loaded empty");
            // What a failed parse leaves (it keeps the error and writes nothing), or a document without elements,
            // would not survive a save: it becomes a fresh default document.
            if (!parsed || xml->IsEmpty()) {
                SetType(kTypeNil);
                SetType(kTypeXML);
            }
            break;
        }
        default:
            // Object and hash table values are not persistent; unknown codes carry nothing.
            break;
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
