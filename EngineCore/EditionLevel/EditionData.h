#pragma once

#include <cstddef>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class File;

// Editing data kept beside a resource in its own ".edf" file: a table of named,
// typed values that only the editor fills. The runtime player never makes one.
class EditionData {
public:
    // Type codes of an entry's value. An array's code is its element's plus 15; the codes between and above
    // carry no value.
    enum EntryType : u8 {
        kTypeNone = 0,
        kTypeString = 1,
        kTypeUInt8 = 2,
        kTypeUInt16 = 3,
        kTypeUInt32 = 4,
        kTypeInt8 = 5,
        kTypeInt16 = 6,
        kTypeInt32 = 7,
        kTypeFloat32 = 8,
        kTypeArrayOfString = 16,
        kTypeArrayOfUInt8 = 17,
        kTypeArrayOfUInt16 = 18,
        kTypeArrayOfUInt32 = 19,
        kTypeArrayOfInt8 = 20,
        kTypeArrayOfInt16 = 21,
        kTypeArrayOfInt32 = 22,
        kTypeArrayOfFloat32 = 23,
    };

    // Version of the edition file this build writes; every version is read the same way.
    static constexpr u8 kVersion = 1;
    // Flag bit set by every change and cleared by a successful Save or Load.
    static constexpr u32 kFlagModified = 0x1;

    // One named value: a type code and the value it owns. A getter of another type than the stored one yields an
    // empty value (0, an empty string or array): the slot is only ever read as what it holds.
    class Entry {
    public:
        // Type 0, no value.
        Entry();
        // Releases the value.
        ~Entry();
        // Copies the other entry's type and value.
        Entry(const Entry& other);
        // Replaces the type and value with copies of the other entry's.
        Entry& operator=(const Entry& other);

        // Returns the type code.
        u8 GetType() const { return iType; }
        // Changes the type code: the old value is released and the new one is zero or empty. Setting the code the
        // entry already has changes nothing; a code without a value is kept as type 0.
        void SetType(u8 type);

        // Setters: each sets the type of its name, then stores a copy of the value (an array keeps its block
        // when it is large enough).
        void SetValueAsString(const String& value);
        void SetValueAsUInt8(u8 value);
        void SetValueAsUInt16(u16 value);
        void SetValueAsUInt32(u32 value);
        void SetValueAsInt8(s8 value);
        void SetValueAsInt16(s16 value);
        void SetValueAsInt32(s32 value);
        void SetValueAsFloat32(float value);
        void SetValueAsArrayOfString(const Array<String>& value);
        void SetValueAsArrayOfUInt8(const Array<u8>& value);
        void SetValueAsArrayOfUInt16(const Array<u16>& value);
        void SetValueAsArrayOfUInt32(const Array<u32>& value);
        void SetValueAsArrayOfInt8(const Array<s8>& value);
        void SetValueAsArrayOfInt16(const Array<s16>& value);
        void SetValueAsArrayOfInt32(const Array<s32>& value);
        void SetValueAsArrayOfFloat32(const Array<float>& value);

        // Getters: the value when the entry holds that type, else an empty one.
        const String& GetValueAsString() const;
        u8 GetValueAsUInt8() const;
        u16 GetValueAsUInt16() const;
        u32 GetValueAsUInt32() const;
        s8 GetValueAsInt8() const;
        s16 GetValueAsInt16() const;
        s32 GetValueAsInt32() const;
        float GetValueAsFloat32() const;
        const Array<String>& GetValueAsArrayOfString() const;
        const Array<u8>& GetValueAsArrayOfUInt8() const;
        const Array<u16>& GetValueAsArrayOfUInt16() const;
        const Array<u32>& GetValueAsArrayOfUInt32() const;
        const Array<s8>& GetValueAsArrayOfInt8() const;
        const Array<s16>& GetValueAsArrayOfInt16() const;
        const Array<s32>& GetValueAsArrayOfInt32() const;
        const Array<float>& GetValueAsArrayOfFloat32() const;

    private:
        friend class EditionData;

        // Room for the largest value: a string or an array.
        static constexpr size_t kSlotSize =
            sizeof(String) > sizeof(Array<String>) ? sizeof(String) : sizeof(Array<String>);

        // The slot read as the value type T; only for the type the entry holds.
        template <class T>
        T& Slot();
        template <class T>
        const T& Slot() const;
        // Sets the type of T and stores a copy of the value.
        template <class T>
        void SetValue(const T& value);
        // The value when the entry holds a T, else an empty T.
        template <class T>
        const T& GetValue() const;

        alignas(void*) unsigned char aSlot[kSlotSize];
        u8 iType;
    };

    // An empty table; the file kind is the kernel's.
    EditionData();
    // Frees every entry.
    virtual ~EditionData();

    // Returns whether the table changed since it was last saved or loaded.
    bool IsModified() const { return (iFlags & kFlagModified) != 0; }
    // Sets or clears the modified flag.
    void SetModified(bool modified);
    // Returns the kind of header magic the file is written with: 1 "QmP", 2 "QmI", 3 "QmX".
    u8 GetFileKind() const { return iFileKind; }

    // Returns the number of entries.
    u32 GetEntryCount() const { return oEntries.GetCount(); }
    // Returns the named entry, or null.
    const Entry* GetEntry(const String& name) const { return oEntries.Get(name); }
    // Adds an entry of type 0 under the name; false, with nothing changed, when the name is taken.
    bool AddEntry(const String& name);
    // Removes the named entry when there is one; the table counts as modified in every case.
    void RemoveEntry(const String& name);
    // Removes every entry and frees the storage; an empty table stays unmodified.
    void RemoveAllEntries();

    // Getters by name: false, `value` untouched, when no entry has the name; otherwise `value` receives a copy
    // of the entry's value as the entry getter of that type yields it.
    bool GetEntryValueAsString(const String& name, String& value) const;
    bool GetEntryValueAsUInt8(const String& name, u8& value) const;
    bool GetEntryValueAsUInt16(const String& name, u16& value) const;
    bool GetEntryValueAsUInt32(const String& name, u32& value) const;
    bool GetEntryValueAsInt8(const String& name, s8& value) const;
    bool GetEntryValueAsInt16(const String& name, s16& value) const;
    bool GetEntryValueAsInt32(const String& name, s32& value) const;
    bool GetEntryValueAsFloat32(const String& name, float& value) const;
    bool GetEntryValueAsArrayOfString(const String& name, Array<String>& value) const;
    bool GetEntryValueAsArrayOfUInt8(const String& name, Array<u8>& value) const;
    bool GetEntryValueAsArrayOfUInt16(const String& name, Array<u16>& value) const;
    bool GetEntryValueAsArrayOfUInt32(const String& name, Array<u32>& value) const;
    bool GetEntryValueAsArrayOfInt8(const String& name, Array<s8>& value) const;
    bool GetEntryValueAsArrayOfInt16(const String& name, Array<s16>& value) const;
    bool GetEntryValueAsArrayOfInt32(const String& name, Array<s32>& value) const;
    bool GetEntryValueAsArrayOfFloat32(const String& name, Array<float>& value) const;

    // Setters by name: false when no entry has the name (none is made); otherwise the entry takes the type and
    // a copy of the value and the table counts as modified.
    bool SetEntryValueAsString(const String& name, const String& value);
    bool SetEntryValueAsUInt8(const String& name, u8 value);
    bool SetEntryValueAsUInt16(const String& name, u16 value);
    bool SetEntryValueAsUInt32(const String& name, u32 value);
    bool SetEntryValueAsInt8(const String& name, s8 value);
    bool SetEntryValueAsInt16(const String& name, s16 value);
    bool SetEntryValueAsInt32(const String& name, s32 value);
    bool SetEntryValueAsFloat32(const String& name, float value);
    bool SetEntryValueAsArrayOfString(const String& name, const Array<String>& value);
    bool SetEntryValueAsArrayOfUInt8(const String& name, const Array<u8>& value);
    bool SetEntryValueAsArrayOfUInt16(const String& name, const Array<u16>& value);
    bool SetEntryValueAsArrayOfUInt32(const String& name, const Array<u32>& value);
    bool SetEntryValueAsArrayOfInt8(const String& name, const Array<s8>& value);
    bool SetEntryValueAsArrayOfInt16(const String& name, const Array<s16>& value);
    bool SetEntryValueAsArrayOfInt32(const String& name, const Array<s32>& value);
    bool SetEntryValueAsArrayOfFloat32(const String& name, const Array<float>& value);

    // Opens `file` for saving under the path with a 1 MiB buffer; false, with a warning, for an empty path.
    bool OpenForSave(const String& path, File& file, bool binary);
    // OpenForSave in binary, then writes the magic of the file kind and the version byte.
    bool OpenForSaveAndSaveHeader(const String& path, File& file, u8 version);
    // Opens the file at the path for loading; false for an empty path (with a warning), a file that cannot be
    // opened or an empty one.
    bool OpenForLoad(const String& path, File& file, bool binary);
    // OpenForLoad in binary, then reads the header: false for another magic than the three. Takes the file kind
    // of the magic and gives the version read; any version is accepted.
    bool OpenForLoadAndCheckHeader(const String& path, File& file, u8& version, u8 currentVersion);

    // Writes the table into the file at the path; false, with the table still counting as modified, when the
    // file cannot be opened or written out.
    bool Save(const String& path);
    // Empties the table and reads the file at the path. False when the file is missing, not an edition file or
    // damaged; what was read before the damage stays in the table.
    bool Load(const String& path);
    // Writes the entry count and one section per entry at the cursor; false when a write was lost.
    bool SaveContent(File& file) const;
    // Reads the entry count and the entries at the cursor into the table, each through its section. False when
    // the data ends inside an entry or a value does not fit its section; the entries read stay.
    bool LoadContent(File& file);

private:
    EditionData(const EditionData&) = delete;
    EditionData& operator=(const EditionData&) = delete;

    // Reads one entry inside its open section; false when a part of it does not fit the section.
    bool LoadEntry(File& file);
    // The named entry's value copied into `value`; false when there is no such entry.
    template <class T>
    bool GetEntryValue(const String& name, T& value) const;
    // The named entry set to the value; false when there is no such entry.
    template <class T>
    bool SetEntryValue(const String& name, const T& value);

    StringHashTable<Entry, 0> oEntries;  // by name, in key order
    u32 iFlags;                          // kFlagModified
    u8 iFileKind;                        // header magic the file is written with
};

}  // namespace EngineCore
}  // namespace Veltane
