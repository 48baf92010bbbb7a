#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class String;

// One predefined entity: its character and its reference ("&amp;" and so on).
struct XmlEntity {
    char cEntity;
    char szReference[10];
    int iLength;
};

// The five predefined entities, ampersand first so that encoding never meets a reference of its own making.
extern XmlEntity aEntityTable[];

// A table of five entities and the conversions between characters and references; character references are
// decoded whatever the table.
class XMLEntityTable {
public:
    // Number of records of every table.
    static const u32 kEntityCount = 5;

    // Makes a table over five records.
    constexpr explicit XMLEntityTable(XmlEntity* records) : pEntities(records), iCount(kEntityCount) {}

    // Returns the number of records.
    u32 GetSize() const { return iCount; }
    // Returns record `i`, or null when `i` is not below the count.
    XmlEntity* GetEntityAt(unsigned int i) const;
    // Returns the record whose character is `c`, or null.
    XmlEntity* GetEntity(int c) const;
    // Returns the first record whose whole reference begins `s` (which must begin with '&'), or null.
    XmlEntity* GetReference(const char* s) const;
    // Returns how many characters of `s` are entity characters; 0 for null.
    u32 GetEntityCount(const char* s) const;
    // Sets `out` to `in` with every entity character replaced by its reference; `in` and `out` may be one string.
    void Entity2Ref(const String& in, String* out) const;
    // Sets `out` to `in` with every whole reference of the table, and every decimal ("&#9;") or hexadecimal
    // ("&#x41;") character reference, replaced by its character (UTF-8); `in` and `out` may be one string. False,
    // with an error logged and the reference kept as it stands, for a character reference that names no character.
    bool Ref2Entity(const String& in, String* out) const;

private:
    XmlEntity* pEntities;
    u32 iCount;
};

// The table every parse setting and display option uses unless told otherwise.
extern XMLEntityTable entityDefault;

}  // namespace EngineCore
}  // namespace Veltane
