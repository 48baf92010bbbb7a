/*
 * Keeps a table of named values of sixteen possible types and saves it to, or loads it from, a
 * binary file. An Entry is a type code plus raw storage, where SetType ends the old value and
 * starts the new one. VisitType turns a code met at run time into a compile-time type, so that
 * copying, destroying, writing and reading share one list. Save writes a header, a count and one
 * section per entry; Load empties the table and rebuilds it section by section. Both clear the
 * modified flag only after they succeeded in full.
 */
#include "EngineCore/EditionLevel/EditionData.h"

#include <cstring>
#include <new>

#include "EngineCore/EditionLevel/EditionRecordReads.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

namespace {

using EditionRecordReads::Fits;
using EditionRecordReads::ReadString;

// Write buffer reserved for an edition file being saved: the whole file is built in memory.
const u32 kSaveReserve = 1048576;

// The type code of each value type.
template <class T>
struct TypeCode;
// The general template stays undefined, so a type outside the list below fails to compile.
#define VELTANE_EDITION_TYPE_CODE(Type, Code) \
    template <>                               \
    struct TypeCode<Type> {                   \
        static const u8 kCode = Code;         \
    };
// These pairs must agree with the cases of VisitType: SetValue takes the code from here, while
// destruction picks the type from there. A mismatch would run the destructor of another type.
VELTANE_EDITION_TYPE_CODE(String, EditionData::kTypeString)
VELTANE_EDITION_TYPE_CODE(u8, EditionData::kTypeUInt8)
VELTANE_EDITION_TYPE_CODE(u16, EditionData::kTypeUInt16)
VELTANE_EDITION_TYPE_CODE(u32, EditionData::kTypeUInt32)
VELTANE_EDITION_TYPE_CODE(s8, EditionData::kTypeInt8)
VELTANE_EDITION_TYPE_CODE(s16, EditionData::kTypeInt16)
VELTANE_EDITION_TYPE_CODE(s32, EditionData::kTypeInt32)
VELTANE_EDITION_TYPE_CODE(float, EditionData::kTypeFloat32)
VELTANE_EDITION_TYPE_CODE(Array<String>, EditionData::kTypeArrayOfString)
VELTANE_EDITION_TYPE_CODE(Array<u8>, EditionData::kTypeArrayOfUInt8)
VELTANE_EDITION_TYPE_CODE(Array<u16>, EditionData::kTypeArrayOfUInt16)
VELTANE_EDITION_TYPE_CODE(Array<u32>, EditionData::kTypeArrayOfUInt32)
VELTANE_EDITION_TYPE_CODE(Array<s8>, EditionData::kTypeArrayOfInt8)
VELTANE_EDITION_TYPE_CODE(Array<s16>, EditionData::kTypeArrayOfInt16)
VELTANE_EDITION_TYPE_CODE(Array<s32>, EditionData::kTypeArrayOfInt32)
VELTANE_EDITION_TYPE_CODE(Array<float>, EditionData::kTypeArrayOfFloat32)
#undef VELTANE_EDITION_TYPE_CODE

// Names a value type for a visitor.
template <class T>
struct TypeTag {
    // The tag is empty, so a visitor learns the type through decltype(tag)::Type without a value
    // being built.
    typedef T Type;
};

// Calls `visit` with the tag of the value type of a code; nothing for a code without a value. The one place that
// lists the codes: releasing, copying, writing and reading a value all go through it.
template <class Visitor>
void VisitType(u8 type, Visitor&& visit) {
    // kTypeNone has no case and does nothing, like an unknown code, so callers preset the result
    // they want then. A new type needs a case here, a TypeCode line and a VELTANE_EDITION_TYPE
    // line.
    switch (type) {
        case EditionData::kTypeString: visit(TypeTag<String>()); break;
        case EditionData::kTypeUInt8: visit(TypeTag<u8>()); break;
        case EditionData::kTypeUInt16: visit(TypeTag<u16>()); break;
        case EditionData::kTypeUInt32: visit(TypeTag<u32>()); break;
        case EditionData::kTypeInt8: visit(TypeTag<s8>()); break;
        case EditionData::kTypeInt16: visit(TypeTag<s16>()); break;
        case EditionData::kTypeInt32: visit(TypeTag<s32>()); break;
        case EditionData::kTypeFloat32: visit(TypeTag<float>()); break;
        case EditionData::kTypeArrayOfString: visit(TypeTag<Array<String>>()); break;
        case EditionData::kTypeArrayOfUInt8: visit(TypeTag<Array<u8>>()); break;
        case EditionData::kTypeArrayOfUInt16: visit(TypeTag<Array<u16>>()); break;
        case EditionData::kTypeArrayOfUInt32: visit(TypeTag<Array<u32>>()); break;
        case EditionData::kTypeArrayOfInt8: visit(TypeTag<Array<s8>>()); break;
        case EditionData::kTypeArrayOfInt16: visit(TypeTag<Array<s16>>()); break;
        case EditionData::kTypeArrayOfInt32: visit(TypeTag<Array<s32>>()); break;
        case EditionData::kTypeArrayOfFloat32: visit(TypeTag<Array<float>>()); break;
        default: break;
    }
}

bool HasValue(u8 type) {
    bool has = false;
    VisitType(type, [&](auto) { has = true; });
    return has;
}

// Values in the file, by type: numbers little-endian through the file's operators, a string as its length and
// bytes, an array as its count and its elements.
template <class T>
void WriteValue(File& file, const T& value) {
    file << value;
}

template <class T>
void WriteValue(File& file, const Array<T>& values) {
    // ReadValue expects the count first, as a u32. An Array<u16> holding 5 and 7 takes 4 + 2 * 2 =
    // 8 bytes.
    file << values.GetCount();
    for (u32 i = 0; i < values.GetCount(); ++i) file << values[i];
}

// The fewest bytes a value of the type takes in the file.
template <class T>
u32 SmallestSize() {
    return sizeof(T);
}

template <>
u32 SmallestSize<String>() {
    // Only the length is certain, as the text may be empty. An array that claims 1000 strings
    // therefore needs at least 4000 bytes left in the section.
    return sizeof(u32);
}

// Reads a value into `value`; false, with nothing more read, when it does not fit the bytes left in the section.
template <class T>
bool ReadValue(File& file, T& value) {
    if (!Fits(file, sizeof(T))) return false;
    file >> value;
    return true;
}

template <>
bool ReadValue<String>(File& file, String& value) {
    return ReadString(file, value);
}

template <class T>
bool ReadValue(File& file, Array<T>& values) {
    // The size test below multiplies in 64 bits: 0x80000000 elements of two bytes would wrap to 0
    // in 32 bits and pass.
    u32 count = 0;
    if (!ReadValue(file, count)) return false;
    // The count is checked against the bytes left before anything is reserved for it.
    if (!Fits(file, static_cast<u64>(count) * SmallestSize<T>())) return false;
    values.RemoveAll(false);
    const u32 first = values.AddEmpty(count, true);
    if (first == Array<T>::kInvalidIndex) return false;
    for (u32 i = 0; i < count; ++i) {
        // A string can still fail here, because the size test counted only its length field. The
        // array is then left half filled, and LoadEntry discards it.
        if (!ReadValue(file, values[i])) return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry

EditionData::Entry::Entry() : iType(kTypeNone) { std::memset(aSlot, 0, sizeof(aSlot)); }

EditionData::Entry::~Entry() { SetType(kTypeNone); }

// The copy starts without a value because the assignment begins by clearing its target, and would
// otherwise destroy an object that was never built.
EditionData::Entry::Entry(const Entry& other) : iType(kTypeNone) {
    std::memset(aSlot, 0, sizeof(aSlot));
    *this = other;
}

EditionData::Entry& EditionData::Entry::operator=(const Entry& other) {
    // Without this test the next step would destroy the very value about to be copied.
    if (&other == this) return *this;
    SetType(kTypeNone);
    VisitType(other.iType, [&](auto tag) {
        typedef typename decltype(tag)::Type T;
        SetValue(other.Slot<T>());
    });
    return *this;
}

void EditionData::Entry::SetType(u8 type) {
    if (!HasValue(type)) type = kTypeNone;
    // The same type keeps its live object, so setting a u32 over a u32 simply assigns and does not
    // rebuild the slot.
    if (type == iType) return;
    // The order matters: the old object is destroyed while iType still names it, then the code
    // changes, and then the new object is built.
    VisitType(iType, [&](auto tag) {
        typedef typename decltype(tag)::Type T;
        Slot<T>().~T();
    });
    std::memset(aSlot, 0, sizeof(aSlot));
    iType = type;
    VisitType(iType, [&](auto tag) {
        typedef typename decltype(tag)::Type T;
        // The parentheses value-initialize, so numbers start at 0.
        new (aSlot) T();
    });
}

template <class T>
T& EditionData::Entry::Slot() {
    // T is not compared with iType here, so the caller must know that the slot holds a T, from
    // SetType, a comparison or VisitType. The launder is needed because placement new built the
    // object inside raw storage.
    static_assert(sizeof(T) <= kSlotSize, "every value fits the slot");
    return *std::launder(reinterpret_cast<T*>(aSlot));
}

template <class T>
const T& EditionData::Entry::Slot() const {
    return *std::launder(reinterpret_cast<const T*>(aSlot));
}

template <class T>
void EditionData::Entry::SetValue(const T& value) {
    SetType(TypeCode<T>::kCode);
    Slot<T>() = value;
}

template <class T>
const T& EditionData::Entry::GetValue() const {
    // Another type is not converted: an entry holding the u8 value 5 gives 0 when read as u32. The
    // empty value is static because a reference to it is returned.
    static const T kEmpty = T();
    return iType == TypeCode<T>::kCode ? Slot<T>() : kEmpty;
}

// ---------------------------------------------------------------------------
// Table

EditionData::EditionData() : iFlags(0), iFileKind(static_cast<u8>(Kernel::GetInstance()->iDefaultHeaderKind)) {}

EditionData::~EditionData() { RemoveAllEntries(); }

void EditionData::SetModified(bool modified) {
    if (modified) {
        iFlags |= kFlagModified;
    } else {
        iFlags &= ~kFlagModified;
    }
}

bool EditionData::AddEntry(const String& name) {
    if (!oEntries.AddEmpty(name)) return false;
    SetModified(true);
    return true;
}

void EditionData::RemoveEntry(const String& name) {
    oEntries.Remove(name);
    SetModified(true);
}

void EditionData::RemoveAllEntries() {
    // Clearing an empty table changes nothing, so it must not mark the table modified.
    if (oEntries.GetCount() == 0) return;
    SetModified(true);
    oEntries.RemoveAll(true);
}

template <class T>
bool EditionData::GetEntryValue(const String& name, T& value) const {
    const Entry* entry = oEntries.Get(name);
    if (!entry) return false;
    // True means only that the name exists; if the entry holds another type, the caller's value is
    // overwritten with an empty one.
    value = entry->GetValue<T>();
    return true;
}

template <class T>
bool EditionData::SetEntryValue(const String& name, const T& value) {
    Entry* entry = oEntries.Get(name);
    // A missing name is not created here, so AddEntry must come first. An existing entry takes the
    // new type whatever it held.
    if (!entry) return false;
    entry->SetValue(value);
    SetModified(true);
    return true;
}

// The four members of each type: the entry's setter and getter, the table's getter and setter by name.
#define VELTANE_EDITION_TYPE(Name, Type, Argument, Result)                                                        \
    void EditionData::Entry::SetValueAs##Name(Argument value) { SetValue<Type>(value); }                          \
    Result EditionData::Entry::GetValueAs##Name() const { return GetValue<Type>(); }                              \
    bool EditionData::GetEntryValueAs##Name(const String& name, Type& value) const {                              \
        return GetEntryValue(name, value);                                                                        \
    }                                                                                                             \
    bool EditionData::SetEntryValueAs##Name(const String& name, Argument value) { return SetEntryValue<Type>(name, value); }
// Numbers pass by value, strings and arrays by const reference. The template bodies live in this
// source file, so other sources use these plain members instead.
VELTANE_EDITION_TYPE(String, String, const String&, const String&)
VELTANE_EDITION_TYPE(UInt8, u8, u8, u8)
VELTANE_EDITION_TYPE(UInt16, u16, u16, u16)
VELTANE_EDITION_TYPE(UInt32, u32, u32, u32)
VELTANE_EDITION_TYPE(Int8, s8, s8, s8)
VELTANE_EDITION_TYPE(Int16, s16, s16, s16)
VELTANE_EDITION_TYPE(Int32, s32, s32, s32)
VELTANE_EDITION_TYPE(Float32, float, float, float)
VELTANE_EDITION_TYPE(ArrayOfString, Array<String>, const Array<String>&, const Array<String>&)
VELTANE_EDITION_TYPE(ArrayOfUInt8, Array<u8>, const Array<u8>&, const Array<u8>&)
VELTANE_EDITION_TYPE(ArrayOfUInt16, Array<u16>, const Array<u16>&, const Array<u16>&)
VELTANE_EDITION_TYPE(ArrayOfUInt32, Array<u32>, const Array<u32>&, const Array<u32>&)
VELTANE_EDITION_TYPE(ArrayOfInt8, Array<s8>, const Array<s8>&, const Array<s8>&)
VELTANE_EDITION_TYPE(ArrayOfInt16, Array<s16>, const Array<s16>&, const Array<s16>&)
VELTANE_EDITION_TYPE(ArrayOfInt32, Array<s32>, const Array<s32>&, const Array<s32>&)
VELTANE_EDITION_TYPE(ArrayOfFloat32, Array<float>, const Array<float>&, const Array<float>&)
#undef VELTANE_EDITION_TYPE

// ---------------------------------------------------------------------------
// Files

bool EditionData::OpenForSave(const String& path, File& file, bool binary) {
    if (path.IsEmpty()) {
        Log::Warning(kLogCategoryLoadSave, "Trying to save an edition file with no file name");
        return false;
    }
    return file.OpenForSave(path.CStr(), binary, kSaveReserve);
}

bool EditionData::OpenForSaveAndSaveHeader(const String& path, File& file, u8 version) {
    if (!OpenForSave(path, file, true)) return false;
    Resource::WriteFileHeader(file, iFileKind, version);
    return true;
}

bool EditionData::OpenForLoad(const String& path, File& file, bool binary) {
    if (path.IsEmpty()) {
        Log::Warning(kLogCategoryLoadSave, "Trying to load a edition file with an empty name");
        return false;
    }
    if (!file.OpenForLoad(path.CStr(), binary, "", false, nullptr, false)) return false;
    // An empty file is closed here and so looks like a missing one to Load, which warns only when
    // the file was left open.
    if (file.GetDataSize() == 0) {
        file.Close();
        return false;
    }
    return true;
}

bool EditionData::OpenForLoadAndCheckHeader(const String& path, File& file, u8& version, u8) {
    if (!OpenForLoad(path, file, true)) return false;
    u8 kind = 0;
    // A bad header returns with the file still open, which is how Load tells a corrupted file from
    // a missing one.
    if (!Resource::ReadFileHeader(file, kind, version)) return false;
    // The kind found in the file replaces the kernel's default taken by the constructor, so a
    // later Save writes the same kind back.
    iFileKind = kind;
    return true;
}

bool EditionData::Save(const String& path) {
    File file;
    if (!OpenForSaveAndSaveHeader(path, file, kVersion)) return false;
    SaveContent(file);
    // Closing writes the file out; a lost write or a refused file leaves the table to be saved again.
    file.Close();
    if (file.HasWriteError()) return false;
    SetModified(false);
    return true;
}

bool EditionData::Load(const String& path) {
    RemoveAllEntries();
    File file;
    u8 version = 0;
    if (!OpenForLoadAndCheckHeader(path, file, version, kVersion)) {
        // A missing file is the common case (nothing was kept for the resource) and says nothing.
        if (file.IsOpen()) Log::WarningF(kLogCategoryLoadSave, "Trying to load corrupted edition file '%s'", path.CStr());
        return false;
    }
    const bool whole = LoadContent(file);
    file.Close();
    // Entries that could be read stay in the table, and the modified flag LoadEntry set for them
    // stays too.
    if (!whole) {
        Log::ErrorF(kLogCategoryLoadSave, "Edition file '%s' is damaged or cut short", path.CStr());
        return false;
    }
    SetModified(false);
    return true;
}

bool EditionData::SaveContent(File& file) const {
    file << oEntries.GetCount();
    for (u32 i = 0; i < oEntries.GetCount(); ++i) {
        const Entry& entry = oEntries.GetValueAt(i);
        file.BeginWriteSection();
        file << oEntries.GetKeyAt(i) << entry.iType;
        // An entry without a value writes nothing more than its name and code.
        VisitType(entry.iType, [&](auto tag) {
            typedef typename decltype(tag)::Type T;
            WriteValue(file, entry.Slot<T>());
        });
        file.EndWriteSection();
    }
    return !file.HasWriteError();
}

bool EditionData::LoadContent(File& file) {
    u32 count = 0;
    if (!ReadValue(file, count)) return false;
    bool whole = true;
    // The count is not trusted: the entries end where the data does, each section checked as it is entered.
    for (u32 i = 0; i < count; ++i) {
        const bool entered = file.BeginReadSection();
        // LoadEntry stands left of the && so that it still runs after an earlier failure. With
        // three entries and the second damaged, the first and third load in full and the answer is
        // false.
        if (entered) whole = LoadEntry(file) && whole;
        file.EndReadSection();
        // A damaged entry is passed over, but a section that cannot be entered ends the load.
        if (!entered) return false;
    }
    return whole;
}

bool EditionData::LoadEntry(File& file) {
    String name;
    u8 type = kTypeNone;
    if (!ReadString(file, name) || !ReadValue(file, type)) return false;
    u32 index = 0;
    // A name met again keeps its first entry; the later section is skipped.
    if (!oEntries.SearchInsertionIndex(name, index)) return true;
    if (!oEntries.AddEmpty(name)) return false;
    SetModified(true);
    // The search gave the place where the name belongs, so after AddEmpty the same index reaches
    // the new entry without a second search.
    Entry& entry = oEntries.GetValueAt(index);
    // This stays true for a code without a value: the entry keeps its name, has no value and
    // counts as read.
    bool read = true;
    VisitType(type, [&](auto tag) {
        typedef typename decltype(tag)::Type T;
        // The slot must hold a built T before ReadValue can fill it.
        entry.SetType(TypeCode<T>::kCode);
        read = ReadValue(file, entry.Slot<T>());
    });
    // A value cut by its section is not kept in part: the entry stays without one.
    if (!read) entry.SetType(kTypeNone);
    return read;
}

}  // namespace EngineCore
}  // namespace Veltane
